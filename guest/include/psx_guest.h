/* Tiny freestanding runtime for guest programs: TTY output through the mailbox and the
 * memory/string routines the compiler may call on its own. */
#ifndef PSX_GUEST_H
#define PSX_GUEST_H

#include "psx_mailbox.h"

typedef __SIZE_TYPE__ size_t;
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;

#ifdef __cplusplus
extern "C" {
#endif

void tty_putc(char c);
void tty_puts(const char* s);             /* no newline added */
void tty_print_hex(u32 value, int digits); /* upper case, zero-padded to digits (1..8), no prefix */
void tty_print_dec(s32 value);
void tty_print_udec(u32 value);

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);

#ifdef __cplusplus
}
#endif

#endif
