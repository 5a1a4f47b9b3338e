/* Shell: linked and entered at 0x30000, stored at ROM offset 0xA500, at most 0x13D44 bytes.
 * The pad and card services share its window from 0x38000 (above the game text window); their
 * variables lie in low RAM (OB_SVC_VARS). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(shell_main)
SECTIONS
{
  . = 0x80030000;
  .text : {
    KEEP(*(.text.start))
    *shell.c.o(.text .text.* .rodata .rodata.* .data .data.* .sdata .sdata.*)
    . = 0x8000;
    KEEP(*(.text.svc_entry))
    *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) *(.sdata .sdata.*)
    . = ALIGN(4);
  }
  __shell_image_end = .;
  .bss 0x8000A200 (NOLOAD) : { __svc_bss_start = .; *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) . = ALIGN(4); __svc_bss_end = .; }
  /DISCARD/ : { *(.comment .note .note.* .pdr .mdebug.* .gnu.attributes .MIPS.abiflags .reginfo .eh_frame) }
}
ASSERT(svc_install == 0x80038000, "the services' entry moved")
ASSERT(__svc_bss_end <= 0x8000DF80, "the services' variables run into 0xDF80")
ASSERT(__shell_image_end <= 0x80043D44, "shell image exceeds 0x13D44 bytes")
