# SPDX-License-Identifier: BSL-1.0

# 64-bit big-endian SPARC; Linux runs it in total store order.
set(target_triple sparc64-linux-gnu)
set(target_processor sparc64)
set(target_qemu qemu-sparc64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
