/* Shell: linked and entered at 0x30000, stored at ROM offset 0xA500, at most 0x13D44 bytes.
 * It runs only before the boot program starts (the program owns this RAM): nothing the kernel
 * uses later lives here. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(shell_main)
SECTIONS
{
  . = 0x80030000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) *(.sdata .sdata.*) . = ALIGN(4); }
  __shell_image_end = .;
  .bss (NOLOAD) : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment .note .note.* .pdr .mdebug.* .gnu.attributes .MIPS.abiflags .reginfo .eh_frame) }
}
ASSERT(SIZEOF(.bss) == 0, "the shell has no zero-filled variables")
ASSERT(__shell_image_end <= 0x80043D44, "shell image exceeds 0x13D44 bytes")
