// SPDX-License-Identifier: BSL-1.0

// The first instructions on qemu's ppce500 machine, which enters the
// program's ELF entry in supervisor mode through a TLB entry of its own:
// maps 64 MB of RAM at 0 and the control block (CCSR, at physical
// 0xF_E000_0000) at 0xE000_0000, uncached and guarded, enables the floating
// point unit, sets the stack, the thread pointer and the small data base,
// and calls board_start.
        .text
        .global _start
        .type _start, @function
_start:
        // TLB1 entry 0: RAM, 64 MB (page size code 16), executable and
        // writable by the supervisor, never evicted.
        lis     3, 0x1000
        mtspr   624, 3                  // MAS0: TLB1, entry 0
        lis     3, 0xc000
        ori     3, 3, 16 << 7
        mtspr   625, 3                  // MAS1: valid, protected, 64 MB
        li      3, 0
        mtspr   626, 3                  // MAS2: at 0
        li      3, 0x15
        mtspr   627, 3                  // MAS3: physical 0, SX SW SR
        li      3, 0
        mtspr   944, 3                  // MAS7: physical high bits
        isync
        tlbwe
        isync
        // TLB1 entry 1: the CCSR, 1 MB (code 10), cache-inhibited, guarded.
        lis     3, 0x1001
        mtspr   624, 3
        lis     3, 0xc000
        ori     3, 3, 10 << 7
        mtspr   625, 3
        lis     3, 0xe000
        ori     3, 3, 0xa
        mtspr   626, 3
        lis     3, 0xe000
        ori     3, 3, 0x15
        mtspr   627, 3
        li      3, 0xf
        mtspr   944, 3
        isync
        tlbwe
        isync
        // MSR[FP]
        mfmsr   3
        ori     3, 3, 0x2000
        mtmsr   3
        isync
        lis     1, __stack_top@ha
        addi    1, 1, __stack_top@l
        li      0, 0
        stwu    0, -16(1)               // the back chain ends here
        // The thread pointer, 0x7000 past the start of the one block of
        // thread-local storage: the toolchain's own runtime keeps its record
        // there, where the program is built without the module.
        lis     2, (__tls_block + 0x7000)@ha
        addi    2, 2, (__tls_block + 0x7000)@l
        lis     13, _SDA_BASE_@ha
        addi    13, 13, _SDA_BASE_@l
        bl      board_start
        b       .
        .size _start, . - _start

        .section .note.GNU-stack, "", @progbits
