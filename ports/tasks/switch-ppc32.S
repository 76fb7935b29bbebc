// SPDX-License-Identifier: BSL-1.0

// The switch of tasks.c on 32-bit PowerPC (SVR4 ABI, with a floating point
// unit, as e500mc has): the callee-saved r14 to r31 and f14 to f31, the
// condition register and the return address, in a 240-byte frame.
        .text

// void tasks_switch(void **save, void *stack)
        .global tasks_switch
        .type tasks_switch, @function
tasks_switch:
        stwu    1, -240(1)
        mflr    0
        stw     0, 12(1)
        mfcr    0
        stw     0, 8(1)
        stmw    14, 16(1)
        .irp    n, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        stfd    \n, 88+8*(\n-14)(1)
        .endr
        stw     1, 0(3)
        mr      1, 4
        .irp    n, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        lfd     \n, 88+8*(\n-14)(1)
        .endr
        lmw     14, 16(1)
        lwz     0, 8(1)
        mtcr    0
        lwz     0, 12(1)
        mtlr    0
        addi    1, 1, 240
        blr
        .size tasks_switch, . - tasks_switch

// void *tasks_first_frame(void *top): a frame of tasks_switch whose return
// address is tasks_entry, over a last frame that ends the back chain, below
// TOP aligned to 16 bytes.
        .global tasks_first_frame
        .type tasks_first_frame, @function
tasks_first_frame:
        rlwinm  3, 3, 0, 0, 27
        addi    3, 3, -16
        li      0, 0
        stw     0, 0(3)
        stw     0, 4(3)
        addi    5, 3, -240
        stw     3, 0(5)
        stw     0, 8(5)
        lis     4, tasks_entry@ha
        addi    4, 4, tasks_entry@l
        stw     4, 12(5)
        mr      3, 5
        blr
        .size tasks_first_frame, . - tasks_first_frame

// A task's first instructions: no return address, so that an unwinder stops
// at tasks_begin.
        .type tasks_entry, @function
tasks_entry:
        li      0, 0
        mtlr    0
        b       tasks_begin
        .size tasks_entry, . - tasks_entry

        .section .note.GNU-stack, "", @progbits
