# SPDX-License-Identifier: BSL-1.0

# 32-bit big-endian PowerPC, SVR4 ABI, weakly ordered memory.
set(target_triple powerpc-linux-gnu)
set(target_processor powerpc)
set(target_qemu qemu-ppc)
set(EH_GLOBALS_EMULATOR_FAULTS THREAD_CANCEL)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
