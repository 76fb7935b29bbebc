# SPDX-License-Identifier: BSL-1.0

# 32-bit big-endian PowerPC, an e500mc core, on qemu-system-ppc's ppce500
# machine, without an operating system: Debian's powerpc-linux-gnu compiler,
# freestanding over newlib, which scripts/newlib builds once, with its C++
# runtime's support archive (libsupc++) and its unwinder; the board's start,
# system calls and linker script in tests/boards/ppce500-newlib. Its own
# C++ headers are glibc's configuration: tests/boards/ppce500-newlib/include
# gives them the one glibc header they ask for.
set(target_triple powerpc-linux-gnu)
set(target_processor powerpc)
set(target_package g++-powerpc-linux-gnu newlib-source qemu-system-ppc)
set(board ppce500-newlib)
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/newlib
  OUTPUT_VARIABLE newlib OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${target_triple}-g++ -print-file-name=include
  OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(
  COMMAND ${target_triple}-g++ -print-file-name=libsupc++.a
  OUTPUT_VARIABLE supcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
set(cxx_include /usr/${target_triple}/include/c++/12)
set(board_flags "-mcpu=e500mc -mlong-double-64 -fno-pic -nostdinc -isystem ${cxx_include} -isystem ${cxx_include}/${target_triple} -isystem ${compiler_include} -isystem ${newlib}/include -isystem ${CMAKE_CURRENT_LIST_DIR}/../tests/boards/ppce500-newlib/include")
# One segment: start.S maps the RAM writable and executable as one.
set(board_link_flags "-static -nostdlib -nostartfiles -Wl,--eh-frame-hdr -Wl,--gc-sections -Wl,--no-warn-rwx-segments")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-Wl,--start-group ${supcxx} -lgcc -lgcc_eh ${newlib}/lib/libc.a -Wl,--end-group")
set(CMAKE_C_STANDARD_LIBRARIES_INIT "${CMAKE_CXX_STANDARD_LIBRARIES_INIT}")
set(board_emulator qemu-system-ppc -M ppce500 -cpu e500mc -m 128 -nodefaults -nographic -serial stdio -monitor none -kernel)
include(${CMAKE_CURRENT_LIST_DIR}/board-target.cmake)
