# SPDX-License-Identifier: BSL-1.0

# 32-bit little-endian x86. The host kernel runs its programs; qemu-i386 hangs
# as soon as a program starts a thread, with or without this library (it runs
# scripts/bench's steady paths, which start none). The target's dynamic
# loader runs them with the target root's libraries.
set(target_triple i686-linux-gnu)
set(target_processor i686)
set(target_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-with-loader.sh
  ${target_root}${target_loader} ${target_root}/lib)
