# SPDX-License-Identifier: BSL-1.0

# x86_64 over uClibc-ng 1.0.35, built with the host's GCC, under the
# stand-in C++ toolchain of uclibc-ng.cmake. The host kernel runs the
# programs, through uClibc-ng's loader.
set(target_triple x86_64-linux-uclibc)
set(target_processor x86_64)
set(target_qemu qemu-x86_64)
set(target_package uclibc-source linux-libc-dev)
set(foreign_libc_gcc gcc)
set(uclibc_ng_arch x86_64)
set(uclibc_ng_loader ld64-uClibc.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/uclibc-ng.cmake)
