# SPDX-License-Identifier: BSL-1.0

# 64-bit big-endian IBM Z.
set(target_triple s390x-linux-gnu)
set(target_processor s390x)
set(target_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
