// SPDX-License-Identifier: BSL-1.0

// The switch of tasks.c on ARMv7-M (Cortex-M3), Thumb-2, without a floating
// point unit: the AAPCS's callee-saved registers r4 to r11 and the return
// address, on the stack.
        .syntax unified
        .thumb
        .text

// void tasks_switch(void **save, void *stack)
        .global tasks_switch
        .type tasks_switch, %function
        .thumb_func
tasks_switch:
        push    {r4-r11, lr}
        mov     r2, sp
        str     r2, [r0]
        mov     sp, r1
        pop     {r4-r11, pc}
        .size tasks_switch, . - tasks_switch

// void *tasks_first_frame(void *top): a frame of tasks_switch whose return
// address is tasks_entry, below TOP aligned to 8 bytes, as the AAPCS wants
// the stack at a call.
        .global tasks_first_frame
        .type tasks_first_frame, %function
        .thumb_func
tasks_first_frame:
        bic     r0, r0, #7
        sub     r0, r0, #36
        ldr     r1, =tasks_entry
        str     r1, [r0, #32]
        bx      lr
        .size tasks_first_frame, . - tasks_first_frame

// A task's first instructions: no return address, so that an unwinder stops
// at tasks_begin.
        .type tasks_entry, %function
        .thumb_func
tasks_entry:
        mov     lr, #0
        b.w     tasks_begin
        .size tasks_entry, . - tasks_entry

        .section .note.GNU-stack, "", %progbits
