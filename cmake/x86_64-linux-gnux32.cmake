# SPDX-License-Identifier: BSL-1.0

# x86_64 with 32-bit pointers (x32). Built only: qemu-user has no x32
# emulator and the host kernel refuses x32 programs, so nothing runs.
set(target_triple x86_64-linux-gnux32)
set(target_package g++-x86-64-linux-gnux32)
set(target_processor x32)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
