# SPDX-License-Identifier: BSL-1.0

# Cortex-M3 (ARMv7-M, no floating point unit) on qemu-system-arm's
# mps2-an385 board, over newlib (not newlib-nano, whose C++ runtime cannot
# unwind through its throw), with a startup and linker script of the board's
# (tests/boards/mps2-an385-newlib), output and exit through semihosting.
set(target_triple arm-none-eabi)
set(target_processor arm)
set(target_package gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm)
set(board mps2-an385-newlib)
set(board_flags "-mcpu=cortex-m3 -mthumb")
set(board_link_flags "-Wl,-z,noexecstack --specs=rdimon.specs -Wl,--gc-sections")
set(board_emulator qemu-system-arm -M mps2-an385 -nographic -monitor none -serial none -semihosting-config enable=on,target=native -kernel)
include(${CMAKE_CURRENT_LIST_DIR}/board-target.cmake)
