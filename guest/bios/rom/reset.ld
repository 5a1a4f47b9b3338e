/* First ROM part: the reset code from the start of the ROM, then from ROM offset 0x1000 the
 * pad, memory-card and "bu" services, which run from the ROM (a program owns RAM from 0x10000
 * up and may overwrite anything there) with their variables in the kernel's low RAM at
 * 0x6000-0x6EFF (OB_SVC_ROM, OB_SVC_VARS). The part ends before the shell image at 0xA500. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)
SECTIONS
{
  . = 0xBFC00000;
  .text : {
    KEEP(*(.text.start))
    *reset.S.o(.text .text.* .rodata .rodata.*)
    __reset_end = .;
    . = 0x1000;
    KEEP(*(.text.svc_entry))
    *(.text .text.*) *(.rodata .rodata.*)
    . = ALIGN(4);
  }
  __rom_part_end = .;
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .bss 0x80006000 (NOLOAD) : { __svc_bss_start = .; *(.sbss .sbss.*) *(.scommon) *(.bss .bss.*) *(COMMON) . = ALIGN(4); __svc_bss_end = .; }
  /DISCARD/ : { *(.comment .note .note.* .pdr .mdebug.* .gnu.attributes .MIPS.abiflags .reginfo .eh_frame) }
}
ASSERT(SIZEOF(.data) == 0, "the ROM part has no initialised writable data (variables go in .bss)")
ASSERT(__reset_end <= 0xBFC01000, "reset code runs into the services")
ASSERT(svc_install == 0xBFC01000, "the services' entry moved")
ASSERT(__rom_part_end <= 0xBFC0A500, "the services run into the shell image")
ASSERT(__svc_bss_end <= 0x80006F00, "the services' variables run into the exception stack")
