# SPDX-License-Identifier: BSL-1.0

# 32-bit little-endian Arm, ARMv5 (armel: soft float, no dmb, each fence a
# call of __sync_synchronize), weakly ordered memory, with the Arm
# exception-handling ABI (EHABI).
set(target_triple arm-linux-gnueabi)
set(target_processor armel)
set(target_qemu qemu-arm)
set(EH_GLOBALS_EMULATOR_FAULTS FORK_WHILE_TRANSLATING)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
