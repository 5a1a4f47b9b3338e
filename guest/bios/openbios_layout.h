/* Fixed addresses of the open BIOS: ROM placement, low-RAM kernel data and the TTY ring.
 * Plain macros: the BIOS (C and assembly), the ROM builder and host tests include this file. */
#ifndef OPENBIOS_LAYOUT_H
#define OPENBIOS_LAYOUT_H

#ifdef __ASSEMBLER__
#define OB_U32(x) x
#else
#define OB_U32(x) x##u
#endif

#define OB_ROM_BYTES            OB_U32(0x80000)
/* Reset code from the start of the ROM, then the pad and card services (OB_SVC_ROM), up to
 * the shell. */
#define OB_RESET_MAX            OB_U32(0xA500)
/* Shell: stored at ROM offset 0xA500 (physical 0x1FC0A500), linked and entered at 0x30000. */
#define OB_SHELL_ROM_OFFSET     OB_U32(0xA500)
#define OB_SHELL_RAM            OB_U32(0x80030000)
#define OB_SHELL_MAX            OB_U32(0x13D44)
/* Kernel: stored at ROM offset 0x1E4D4, linked at RAM 0x500 (0x500-0x4B9F). */
#define OB_KERNEL_ROM_OFFSET    OB_U32(0x1E4D4)
#define OB_KERNEL_RAM           OB_U32(0x80000500)
#define OB_KERNEL_MAX           OB_U32(0x46A0)
/* Optional embedded PS-X EXE: a 16-byte header ("OBEX", byte size, two zero words), then the
 * file. */
#define OB_EMBED_ROM_OFFSET     OB_U32(0x24000)
#define OB_EMBED_MAGIC          OB_U32(0x5845424F) /* "OBEX" */
#define OB_EMBED_MAX            (OB_ROM_BYTES - OB_EMBED_ROM_OFFSET - 16)

/* Kernel variables live outside the kernel window, below the test mailbox at 0x8000: first
 * the B and C call tables at fixed addresses (the BIOS profile names them), then the rest,
 * then from OB_SVC_VARS those of the pad and card services; the kernel clears all of them
 * (OB_KERNEL_BSS to OB_KERNEL_BSS_END) at boot. */
#define OB_B_TABLE              OB_U32(0x80004C00)
#define OB_B_COUNT              OB_U32(0x60)
#define OB_C_TABLE              OB_U32(0x80004D80)
#define OB_C_COUNT              OB_U32(0x20)
#define OB_KERNEL_BSS           OB_U32(0x80004C00)
#define OB_KERNEL_VARS          OB_U32(0x80004E00)
/* Return address inside the kernel's DeliverEvent after it called an event handler. */
#define OB_DELIVER_EVENT_RET    OB_U32(0x80000530)
#define OB_KERNEL_BSS_END       OB_U32(0x80006F00)
#define OB_EXC_STACK_TOP        OB_U32(0x80007FF0) /* 0x1000-byte exception stack below it */

/* TTY ring: every byte the kernel's putchar sends to the TTY (LF goes out as CR LF).
 * Word 0 magic, word 1 bytes written so far (wraps the buffer, not the count), then the
 * buffer: byte k of the output is at buffer[k % OB_TTY_RING_BYTES]. It fills the free low RAM
 * between the test mailbox (0x8000-0x900B) and the words kept free for game patches at
 * 0xDF80, so a long report keeps as much of its end as the kernel's area allows. */
#define OB_TTY_RING             OB_U32(0x80009010)
#define OB_TTY_RING_MAGIC       OB_U32(0x52595454) /* "TTYR" */
#define OB_PATCH_AREA           OB_U32(0x8000DF80)
#define OB_TTY_RING_BYTES       (OB_PATCH_AREA - OB_TTY_RING - 8) /* 0x4F68 */

/* Kernel heap: control blocks. */
#define OB_KHEAP                OB_U32(0x8000E000)
#define OB_KHEAP_BYTES          OB_U32(0x2000)

/* Pad, memory-card and "bu" services: their code runs from the ROM (first ROM part, after
 * the reset code), entered once by the kernel at boot to fill their call-table entries; their
 * variables in the kernel's low RAM after its own (0x6000-0x6EFF). A booted program owns RAM
 * from 0x10000 up, so nothing it loads or writes there can reach them. */
#define OB_SVC_ROM              OB_U32(0xBFC01000)
#define OB_SVC_VARS             OB_U32(0x80006000)

/* Shell response word. */
#define OB_SHELL_RESPONSE       OB_U32(0x8000DFFC)

/* Default boot configuration. */
#define OB_DEFAULT_TCBS         4
#define OB_DEFAULT_EVENTS       16
#define OB_DEFAULT_STACK        OB_U32(0x801FFF00)

#endif
