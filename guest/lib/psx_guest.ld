/* Guest programs: one contiguous image from the load address (text, read-only data, data),
 * then .bss, which crt0 clears. The build passes __psx_load_address and __psx_text_limit;
 * the defaults are the game text window 0x80010000-0x80037FFF. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

/* Code and data in separate segments: the packer checks only executable segments against the
 * text limit, so data and .bss may lie beyond it. */
PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = DEFINED(__psx_load_address) ? __psx_load_address : 0x80010000;
  __text_start = .;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  } :text
  __text_end = .;

  .rodata : ALIGN(4) { *(.rodata .rodata.*) } :data
  .data : ALIGN(4) {
    *(.data .data.*)
    *(.sdata .sdata.*)
    . = ALIGN(4);
  }
  _gp = ALIGN(16) + 0x7FF0;

  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.sbss .sbss.*)
    *(.scommon)
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } :data
  _end = .;

  /DISCARD/ : {
    *(.eh_frame .eh_frame_hdr .comment .note .note.* .pdr .mdebug.* .gnu.attributes .MIPS.abiflags .reginfo)
  }
}

ASSERT(__text_end <= (DEFINED(__psx_text_limit) ? __psx_text_limit : 0x80038000),
       "guest text runs past the text limit")
