# SPDX-License-Identifier: BSL-1.0

# A Linux target built with Debian's cross toolchain, its programs run by
# CTest through an emulator. Each target's toolchain file, named after its
# triple, sets
#   target_triple     the toolchain's triple, which prefixes its tools;
#   target_processor  the processor, as CMAKE_SYSTEM_PROCESSOR names it;
#   target_qemu       the qemu-user program for the processor, which runs the
#                     target's programs unless the file sets
#                     CMAKE_CROSSCOMPILING_EMULATOR itself after this one
#                     (target_root is set by then); scripts/bench counts the
#                     target's instructions with it either way;
#   EH_GLOBALS_EMULATOR_FAULTS  what the emulator cannot run, its own faults:
#                     THREAD_CANCEL, FORK_WITH_THREADS;
# and then includes this file. scripts/targets reads target_triple and
# target_qemu from the file's text, to install the toolchain's packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
set(CMAKE_C_COMPILER ${target_triple}-gcc)
set(CMAKE_CXX_COMPILER ${target_triple}-g++)

# The target root: the folder above the one that holds the target's libc.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
  OUTPUT_VARIABLE target_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(target_root "${target_libc}" DIRECTORY)
get_filename_component(target_root "${target_root}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${target_qemu} -L ${target_root})

# Added to the roots given (-DCMAKE_FIND_ROOT_PATH=...), so that a consumer
# finds what is installed into a staging root beside the target's own.
list(APPEND CMAKE_FIND_ROOT_PATH ${target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
