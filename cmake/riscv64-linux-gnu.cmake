# SPDX-License-Identifier: BSL-1.0

# 64-bit little-endian RISC-V, weakly ordered memory.
set(target_triple riscv64-linux-gnu)
set(target_processor riscv64)
set(target_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
