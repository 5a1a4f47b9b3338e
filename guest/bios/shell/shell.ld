/* Shell: linked and entered at 0x30000, stored at ROM offset 0xA500, at most 0x13D44 bytes.
 * The pad and card services share its window: code from 0x40000 (above the game text window),
 * variables in its last page from 0x43000 (OB_SVC_RAM, OB_SVC_VARS). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(shell_main)
SECTIONS
{
  . = 0x80030000;
  .text : {
    KEEP(*(.text.start))
    *shell.c.o(.text .text.* .rodata .rodata.* .data .data.* .sdata .sdata.*)
    . = 0x10000;
    KEEP(*(.text.svc_entry))
    *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) *(.sdata .sdata.*)
    . = ALIGN(4);
  }
  __shell_image_end = .;
  .bss 0x80043000 (NOLOAD) : { __svc_bss_start = .; *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) . = ALIGN(4); __svc_bss_end = .; }
  /DISCARD/ : { *(.comment .note .note.* .pdr .mdebug.* .gnu.attributes .MIPS.abiflags .reginfo .eh_frame) }
}
ASSERT(svc_install == 0x80040000, "the services' entry moved")
ASSERT(__shell_image_end <= 0x80043000, "the services' code runs into their variables")
ASSERT(__svc_bss_end <= 0x80043D44, "the services' variables exceed the shell window")
ASSERT(__shell_image_end <= 0x80043D44, "shell image exceeds 0x13D44 bytes")
