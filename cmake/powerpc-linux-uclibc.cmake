# SPDX-License-Identifier: BSL-1.0

# 32-bit big-endian PowerPC over uClibc-ng 1.0.35, built with Debian's cross
# GCC, under the stand-in C++ toolchain of uclibc-ng.cmake: a Buildroot
# board's C library. qemu-ppc runs the programs, linked without
# position-independence.
set(target_triple powerpc-linux-uclibc)
set(target_processor powerpc)
set(target_qemu qemu-ppc)
set(target_package uclibc-source linux-libc-dev-powerpc-cross g++-powerpc-linux-gnu)
set(foreign_libc_gcc powerpc-linux-gnu-gcc)
set(uclibc_ng_arch powerpc)
set(uclibc_ng_loader ld-uClibc.so.1)
set(uclibc_ng_no_pie ON)
include(${CMAKE_CURRENT_LIST_DIR}/uclibc-ng.cmake)
