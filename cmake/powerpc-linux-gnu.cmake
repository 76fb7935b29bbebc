# 32-bit big-endian PowerPC, SVR4 ABI, with Debian's cross toolchain; programs
# built for it run under qemu-ppc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

# The target root: the folder above the one that holds the target's libc.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
  OUTPUT_VARIABLE target_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(target_root "${target_libc}" DIRECTORY)
get_filename_component(target_root "${target_root}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${target_root})
set(EH_GLOBALS_EMULATOR_FAULTS THREAD_CANCEL FORK_WITH_THREADS)

set(CMAKE_FIND_ROOT_PATH ${target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
