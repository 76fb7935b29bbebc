# SPDX-License-Identifier: BSL-1.0

# 64-bit little-endian MIPS, n64 ABI, weakly ordered memory.
set(target_triple mips64el-linux-gnuabi64)
set(target_processor mips64el)
set(target_qemu qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
