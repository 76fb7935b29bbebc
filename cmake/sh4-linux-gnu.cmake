# SPDX-License-Identifier: BSL-1.0

# 32-bit little-endian SuperH (SH-4), whose biggest alignment is 4. Built
# only: qemu-sh4 7.2 runs no program at all (one that returns 3 crashes), so
# no emulator is named and nothing runs.
set(target_triple sh4-linux-gnu)
set(target_processor sh4)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
