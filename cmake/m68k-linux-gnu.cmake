# SPDX-License-Identifier: BSL-1.0

# 32-bit big-endian m68k, strongly ordered, whose biggest alignment is 2.
set(target_triple m68k-linux-gnu)
set(target_processor m68k)
set(target_qemu qemu-m68k)
set(EH_GLOBALS_EMULATOR_FAULTS THREAD_CHURN)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
