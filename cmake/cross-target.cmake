# SPDX-License-Identifier: BSL-1.0

# A Linux target built with Debian's cross toolchain, its programs run by
# CTest through an emulator. Each target's toolchain file, named after its
# triple, sets
#   target_triple     the toolchain's triple, which prefixes its tools;
#   target_processor  the processor, as CMAKE_SYSTEM_PROCESSOR names it;
#   target_package    the compiler's Debian package, where it is not
#                     g++-<triple> (optional);
#   target_qemu       the qemu-user program for the processor, which runs the
#                     target's programs unless the file sets
#                     CMAKE_CROSSCOMPILING_EMULATOR itself after this one
#                     (target_root and target_loader are set by then);
#                     scripts/bench counts the target's instructions with it
#                     either way. Unset where no emulator runs the target: its
#                     presets build and run nothing;
#   EH_GLOBALS_EMULATOR_FAULTS  what the emulator cannot run, its own faults:
#                     THREAD_CANCEL, FORK_WITH_THREADS, THREAD_CHURN,
#                     RANDOM_FLOWS, NESTED_CATCH_UNOPTIMIZED and
#                     FORK_WHILE_TRANSLATING, met inside
#                     a test (and DYNAMIC_PTHREAD_EXIT, which
#                     uclibc-ng.cmake's stand-in C++ toolchain adds);
#                     STATIC_PROGRAMS and STATIC_GOOGLETEST, before main;
# and then includes this file. scripts/targets reads target_triple,
# target_package and target_qemu from the file's text, to install the
# toolchain's packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
set(CMAKE_C_COMPILER ${target_triple}-gcc)
set(CMAKE_CXX_COMPILER ${target_triple}-g++)

# The target root, where the emulator finds the target's dynamic loader at
# the path the compiler links programs with (target_loader): the first
# folder above one of the compiler's library folders that holds it. The
# loader's name is the one every target's programs share, where the C
# library's varies (libc.so.6.1 on Alpha).
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} "-###" -x c /dev/null -o /dev/null
  ERROR_VARIABLE target_driver)
string(REGEX MATCH "-dynamic-linker ([^ ]+)" target_loader "${target_driver}")
set(target_loader ${CMAKE_MATCH_1})
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
  OUTPUT_VARIABLE target_dirs)
string(REGEX MATCH "libraries: =([^\n]*)" target_dirs "${target_dirs}")
string(REPLACE ":" ";" target_dirs "${CMAKE_MATCH_1}")
unset(target_root)
foreach(dir IN LISTS target_dirs)
  get_filename_component(root "${dir}/.." ABSOLUTE)
  if(target_loader AND EXISTS "${root}${target_loader}")
    set(target_root ${root})
    break()
  endif()
endforeach()
if(NOT target_root)
  message(FATAL_ERROR "${target_triple}: no folder of the compiler's holds "
    "its dynamic loader ${target_loader}")
endif()
# scripts/bench runs the target's programs under its emulator with it.
set(EH_GLOBALS_TARGET_ROOT ${target_root} CACHE INTERNAL "the target root")
if(target_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${target_qemu} -L ${target_root})
endif()

# Added to the roots given (-DCMAKE_FIND_ROOT_PATH=...), so that a consumer
# finds what is installed into a staging root beside the target's own.
list(APPEND CMAKE_FIND_ROOT_PATH ${target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
