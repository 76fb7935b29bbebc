# SPDX-License-Identifier: BSL-1.0

# Cortex-M3 (ARMv7-M, no floating point unit) on qemu-system-arm's
# mps2-an385 board, over picolibc with its own startup and linker script,
# output and exit status through semihosting.
set(target_triple arm-none-eabi)
set(target_processor arm)
set(target_package gcc-arm-none-eabi picolibc-arm-none-eabi libstdc++-arm-none-eabi-picolibc qemu-system-arm)
set(board mps2-an385-picolibc)
set(board_flags "-mcpu=cortex-m3 -mthumb --specs=picolibcpp.specs")
# The board's 4 MB of flash at 0 and of RAM at 0x20000000.
set(board_link_flags "-Wl,-z,noexecstack --oslib=semihost --crt0=semihost -Wl,--defsym=__flash=0x0,--defsym=__flash_size=0x400000,--defsym=__ram=0x20000000,--defsym=__ram_size=0x400000")
set(board_emulator qemu-system-arm -M mps2-an385 -nographic -monitor none -serial none -semihosting-config enable=on,target=native -kernel)
# The FreeRTOS kernel's port for the board, tests/boards' FreeRTOS cases.
set(EH_GLOBALS_FREERTOS_PORT GCC_ARM_CM3)
include(${CMAKE_CURRENT_LIST_DIR}/board-target.cmake)
