# SPDX-License-Identifier: BSL-1.0

# 64-bit big-endian PowerPC, ELFv1 ABI (a function's symbol is its descriptor
# in .opd, calls go through the TOC), weakly ordered memory.
set(target_triple powerpc64-linux-gnu)
set(target_processor ppc64)
set(target_qemu qemu-ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
