# SPDX-License-Identifier: BSL-1.0

# uClibc-ng, the C library of Buildroot's default toolchains, built from
# Debian's uclibc-source by scripts/uclibc-ng into its cache (built once,
# then reused), under the stand-in C++ toolchain of foreign-libc.cmake: it
# stands for a Buildroot toolchain, whose C++ runtime is built for uClibc-ng.
# A target's toolchain file sets what foreign-libc.cmake asks but the C
# library's folders and loader, which are the build's, and
#   uclibc_ng_arch    the processor as scripts/uclibc-ng names it;
#   uclibc_ng_loader  the loader's file name in the build's lib/;
#   uclibc_ng_no_pie  ON where programs must not be position-independent
#                     (optional);
# and then includes this file.
#
# What this stand-in alone needs beside foreign-libc.cmake's:
# - the C++ headers, configured for glibc, name quick_exit, at_quick_exit
#   and __locale_t, which uClibc-ng built without locales lacks: every C++
#   compile takes the declarations of tests/support/uclibc_ng/cxx_headers.h;
# - qemu-ppc crashes uClibc-ng's position-independent programs (a C
#   "hello world" too): uclibc_ng_no_pie links every program without;
# - linked dynamically, uClibc-ng's pthread_exit and cancellation load
#   libgcc_s.so.1 for the forced unwind, and the stand-in has none built for
#   uClibc-ng: such a program aborts ("libgcc_s.so.1 must be installed for
#   pthread_cancel to work"), and the tests that need it skip (the fault
#   DYNAMIC_PTHREAD_EXIT) unless the build links its programs -static, which
#   takes the unwinder from the archive.
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/uclibc-ng ${uclibc_ng_arch}
  OUTPUT_VARIABLE uclibc_ng OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(foreign_libc_include ${uclibc_ng}/include)
set(foreign_libc_lib ${uclibc_ng}/lib)
set(foreign_libc_loader ${uclibc_ng}/lib/${uclibc_ng_loader})
set(foreign_libc_rpath ${uclibc_ng}/lib)
set(foreign_libc_more_specs "
*cc1plus:
+ -include ${CMAKE_CURRENT_LIST_DIR}/../tests/support/uclibc_ng/cxx_headers.h
")
if(uclibc_ng_no_pie)
  string(APPEND foreign_libc_more_specs "
*self_spec:
+ %{!shared:%{!r:-no-pie}}
")
endif()
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
  list(APPEND EH_GLOBALS_EMULATOR_FAULTS DYNAMIC_PTHREAD_EXIT)
endif()
# Its fork resets the stdio locks alone: a child forked while another thread
# holds malloc's lock inherits it held.
list(APPEND EH_GLOBALS_EMULATOR_FAULTS FORK_WHILE_ALLOCATING)
include(${CMAKE_CURRENT_LIST_DIR}/foreign-libc.cmake)
