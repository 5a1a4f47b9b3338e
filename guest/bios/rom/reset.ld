/* Reset code: the start of the ROM, up to the shell image at offset 0xA500. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)
SECTIONS
{
  . = 0xBFC00000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.*) }
  __reset_end = .;
  .data : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment .note .note.* .pdr .mdebug.* .gnu.attributes .MIPS.abiflags .reginfo .eh_frame) }
}
ASSERT(SIZEOF(.data) == 0, "the reset code has no writable data")
ASSERT(__reset_end <= 0xBFC0A500, "reset code runs into the shell image")
