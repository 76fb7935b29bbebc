# SPDX-License-Identifier: BSL-1.0
# 32-bit little-endian Arm (ARMv7, hard float), weakly ordered memory, with
# the Arm exception-handling ABI (EHABI).
set(target_triple arm-linux-gnueabihf)
set(target_processor arm)
set(target_qemu qemu-arm)
set(EH_GLOBALS_EMULATOR_FAULTS FORK_WITH_THREADS)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
