# SPDX-License-Identifier: BSL-1.0
# 32-bit big-endian MIPS, o32 ABI, weakly ordered memory.
set(target_triple mips-linux-gnu)
set(target_processor mips)
set(target_qemu qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
