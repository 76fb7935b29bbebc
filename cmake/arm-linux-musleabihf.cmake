# SPDX-License-Identifier: BSL-1.0

# 32-bit little-endian Arm (ARMv7, hard float, EHABI) over musl, Debian's
# multiarch musl 1.2.3 for armhf (musl-dev:armhf), under the stand-in C++
# toolchain of foreign-libc.cmake: Debian's cross GCC for arm-linux-gnueabihf
# and its C++ runtime's support archive. qemu-arm runs the programs, through
# musl's loader.
set(target_triple arm-linux-musleabihf)
set(target_processor arm)
set(target_qemu qemu-arm)
set(target_package musl-dev:armhf g++-arm-linux-gnueabihf)
set(foreign_libc_gcc arm-linux-gnueabihf-gcc)
set(foreign_libc_include /usr/include/arm-linux-musleabihf)
set(foreign_libc_lib /usr/lib/arm-linux-musleabihf)
set(foreign_libc_loader /lib/ld-musl-armhf.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/foreign-libc.cmake)
