# SPDX-License-Identifier: BSL-1.0

# 64-bit little-endian PowerPC, ELFv2 ABI, weakly ordered memory.
set(target_triple powerpc64le-linux-gnu)
set(target_processor ppc64le)
set(target_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
