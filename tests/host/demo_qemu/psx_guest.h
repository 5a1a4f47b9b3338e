/* Stand-in for the guest runtime header when the demo source is built as a Linux program for
 * qemu-mipsel: the TTY becomes standard output. */
#ifndef PSX_GUEST_H
#define PSX_GUEST_H
#include <stdio.h>

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;

static inline void tty_putc(char c) { putchar(c); }
static inline void tty_puts(const char* s) { fputs(s, stdout); }
static inline void tty_print_hex(u32 v, int digits) { printf("%0*X", digits, v); }
static inline void tty_print_dec(s32 v) { printf("%d", v); }
static inline void tty_print_udec(u32 v) { printf("%u", v); }

#endif
