# SPDX-License-Identifier: BSL-1.0

# A board without an operating system, its programs run by CTest under
# qemu-system. Each board's toolchain file sets
#   target_triple     the toolchain's triple, which prefixes its tools;
#   target_processor  the processor, as CMAKE_SYSTEM_PROCESSOR names it;
#   target_package    the Debian packages of its toolchain, C library and
#                     emulator;
#   board             the board's support in tests/boards/<board>/ (startup,
#                     linker script, what the C library leaves to the board),
#                     and board_flags, board_link_flags its compiler's and
#                     linker's options;
#   board_emulator    the command that runs a program given last;
# and then includes this file. scripts/targets reads target_triple and
# target_package from the file's text.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
set(CMAKE_C_COMPILER ${target_triple}-gcc)
set(CMAKE_CXX_COMPILER ${target_triple}-g++)
set(CMAKE_C_FLAGS_INIT "${board_flags}")
set(CMAKE_CXX_FLAGS_INIT "${board_flags}")
set(CMAKE_ASM_FLAGS_INIT "${board_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${board_link_flags}")
set(CMAKE_CROSSCOMPILING_EMULATOR ${board_emulator})
set(EH_GLOBALS_BOARD ${board} CACHE INTERNAL "the board's support folder")
set(EH_GLOBALS_BOARD_EMULATOR "${board_emulator}" CACHE INTERNAL
  "the emulator's command for a program given last (scripts/bench)")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
