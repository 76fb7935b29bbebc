# SPDX-License-Identifier: BSL-1.0

# 32-bit little-endian MIPS, o32 ABI, weakly ordered memory.
set(target_triple mipsel-linux-gnu)
set(target_processor mipsel)
set(target_qemu qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
