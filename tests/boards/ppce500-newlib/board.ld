/* SPDX-License-Identifier: BSL-1.0 */

/* qemu's ppce500 machine: the program linked at 1 MB, in the 64 MB of RAM
   that start.S maps; the stack at the top of them, 1 MB, and the heap from
   the end of the bss up to the stack. */
ENTRY(_start)
SECTIONS {
  . = 0x100000;
  __executable_start = .;
  .text : { *(.text .text.*) KEEP(*(.init)) KEEP(*(.fini)) }
  __etext = .;
  .rodata : { *(.rodata .rodata.*) }
  .eh_frame_hdr : { __eh_frame_hdr_start = .; *(.eh_frame_hdr) }
  .eh_frame : { KEEP(*(.eh_frame)) }
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .init_array : {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array))
    PROVIDE_HIDDEN(__preinit_array_end = .);
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    PROVIDE_HIDDEN(__init_array_end = .);
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
    KEEP(*(.fini_array))
    PROVIDE_HIDDEN(__fini_array_end = .);
  }
  .data : { *(.data .data.*) *(.got2) *(.got) }
  /* The one block of thread-local storage, in place: the initialised part,
     then room for the rest, which the bss's clear zeroes. */
  .tdata : { __tls_block = .; *(.tdata .tdata.*) }
  .tbss : { *(.tbss .tbss.*) }
  .sdata : { *(.sdata .sdata.*) }
  PROVIDE(_SDA_BASE_ = ADDR(.sdata) + 0x8000);
  .bss : {
    __bss_start = .;
    . += SIZEOF(.tbss);
    *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  end = .;
  __stack_top = 0x4000000;
  __heap_limit = __stack_top - 0x100000;
}
