/* Fixed RAM words through which guest test programs report to the host.
 * Plain macros: guest C, guest assembly (.S) and host C/C++ all include this file.
 *
 * TTY: the program appends text bytes at PSX_MAILBOX_TTY_ADDR and keeps the number of bytes
 * written in the u32 at PSX_MAILBOX_TTY_LEN_ADDR; bytes past the buffer are dropped, so the count
 * never exceeds PSX_MAILBOX_TTY_SIZE.
 * Exit: when main returns, crt0 stores its return value at PSX_MAILBOX_EXIT_VALUE_ADDR, then
 * PSX_MAILBOX_EXIT_MAGIC at PSX_MAILBOX_EXIT_MAGIC_ADDR, then spins in place. A host that sees
 * the magic can trust the value. crt0 clears the count and the magic word on entry. */
#ifndef PSX_GUEST_MAILBOX_H
#define PSX_GUEST_MAILBOX_H

/* Unsigned constants in C, bare numbers for the assembler. */
#ifdef __ASSEMBLER__
#define PSX_MB_U32(x) x
#else
#define PSX_MB_U32(x) x##u
#endif

#define PSX_MAILBOX_TTY_ADDR        PSX_MB_U32(0x80008000)
#define PSX_MAILBOX_TTY_SIZE        PSX_MB_U32(4096)
#define PSX_MAILBOX_TTY_LEN_ADDR    PSX_MB_U32(0x80009000)
#define PSX_MAILBOX_EXIT_MAGIC_ADDR PSX_MB_U32(0x80009004)
#define PSX_MAILBOX_EXIT_VALUE_ADDR PSX_MB_U32(0x80009008)
#define PSX_MAILBOX_EXIT_MAGIC      PSX_MB_U32(0x54495845) /* "EXIT" as a little-endian word */

/* Offset of a mailbox address in the 2 MiB RAM array, for hosts that index RAM directly. */
#define PSX_MAILBOX_RAM_OFFSET(addr) ((addr) & PSX_MB_U32(0x1FFFFF))

/* Layout of a guest program built by the toolchain. */
#define PSX_GUEST_STACK_TOP  PSX_MB_U32(0x801FFF00)
#define PSX_GUEST_TEXT_BASE  PSX_MB_U32(0x80010000)
#define PSX_GUEST_TEXT_LIMIT PSX_MB_U32(0x80038000) /* text ends at or below this address */

#endif
