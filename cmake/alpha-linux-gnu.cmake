# SPDX-License-Identifier: BSL-1.0

# 64-bit little-endian Alpha, the most weakly ordered memory (fences are mb).
set(target_triple alpha-linux-gnu)
set(target_processor alpha)
set(target_qemu qemu-alpha)
set(EH_GLOBALS_EMULATOR_FAULTS STATIC_PROGRAMS NESTED_CATCH_UNOPTIMIZED)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
