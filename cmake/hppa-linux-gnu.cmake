# SPDX-License-Identifier: BSL-1.0

# 32-bit big-endian PA-RISC, weakly ordered memory under PA-RISC 2.0 (GCC makes
# each fence an ldcw), its stack growing upward.
set(target_triple hppa-linux-gnu)
set(target_processor hppa)
set(target_qemu qemu-hppa)
set(EH_GLOBALS_EMULATOR_FAULTS STATIC_GOOGLETEST RANDOM_FLOWS)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
