# SPDX-License-Identifier: BSL-1.0

# x86_64 over musl, Debian's musl 1.2.3 (musl-dev), under the stand-in C++
# toolchain of foreign-libc.cmake: the host's GCC and its C++ runtime's
# support archive. The host kernel runs the programs, through musl's loader.
set(target_triple x86_64-linux-musl)
set(target_processor x86_64)
set(target_qemu qemu-x86_64)
set(target_package musl-dev)
set(foreign_libc_gcc gcc)
set(foreign_libc_include /usr/include/x86_64-linux-musl)
set(foreign_libc_lib /usr/lib/x86_64-linux-musl)
set(foreign_libc_loader /lib/ld-musl-x86_64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/foreign-libc.cmake)
