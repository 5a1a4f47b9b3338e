/* Kernel: code and constants in the window 0x500-0x4B9F, copied there from ROM offset
 * 0x1E4D4 by the reset code. Its variables lie outside the window (a store into it would
 * count as a kernel-body change). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_kstart)
SECTIONS
{
  . = 0x80000500;
  .text : {
    KEEP(*(.text.start))
    . = 0x20;
    KEEP(*(.text.anchor))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  }
  __kernel_image_end = .;
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = 0x80004E00;
  .bss (NOLOAD) : { *(.sbss .sbss.*) *(.scommon) *(.bss .bss.*) *(COMMON) . = ALIGN(4); }
  __kernel_bss_end = .;
  /DISCARD/ : { *(.comment .note .note.* .pdr .mdebug.* .gnu.attributes .MIPS.abiflags .reginfo .eh_frame) }
}
ASSERT(deliver_event_ret == 0x80000530, "DeliverEvent anchor moved")
ASSERT(SIZEOF(.data) == 0, "kernel variables must be zero-initialised (.bss), not .data")
ASSERT(__kernel_image_end <= 0x80004BA0, "kernel image exceeds 0x46A0 bytes")
ASSERT(__kernel_bss_end <= 0x80006000, "kernel variables run into those of the pad and card services")
