# SPDX-License-Identifier: BSL-1.0

# 64-bit little-endian Arm, weakly ordered memory.
set(target_triple aarch64-linux-gnu)
set(target_processor aarch64)
set(target_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
