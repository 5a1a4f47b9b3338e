/* TTY output through the mailbox and the memory routines freestanding code still needs
 * (gcc emits memcpy/memset calls for struct copies and large initialisers). */
#include "psx_guest.h"

/* Word copies through an aliasing-safe type. */
typedef u32 __attribute__((may_alias)) u32_alias;

#define TTY_LEN (*(volatile u32*)PSX_MAILBOX_TTY_LEN_ADDR)
#define TTY_BUF ((volatile char*)PSX_MAILBOX_TTY_ADDR)

void tty_putc(char c) {
    /* The length word is both fill count and write index, so it stays between 0 and
       PSX_MAILBOX_TTY_SIZE. */
    u32 n = TTY_LEN;
    if (n >= PSX_MAILBOX_TTY_SIZE) return; /* full: drop, never write past the buffer */
    /* The character goes in before the length is raised, so the count never covers a byte that is
       not yet written. */
    TTY_BUF[n] = c;
    TTY_LEN = n + 1;
}

void tty_puts(const char* s) {
    while (*s) tty_putc(*s++);
}

void tty_print_hex(u32 value, int digits) {
    if (digits < 1) digits = 1;
    if (digits > 8) digits = 8;
    /* Highest digit first; digits above the requested width are dropped: value 0x1234 with 2
       digits prints "34". */
    for (int i = digits - 1; i >= 0; --i) {
        u32 nib = (value >> (i * 4)) & 0xF;
        tty_putc((char)(nib < 10 ? '0' + nib : 'A' + nib - 10));
    }
}

void tty_print_udec(u32 value) {
    /* Ten characters hold the largest u32, 4294967295. Digits come out lowest first and are
       printed backwards; the do-while makes 0 print "0". */
    char buf[10];
    int n = 0;
    do {
        buf[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) tty_putc(buf[--n]);
}

void tty_print_dec(s32 value) {
    if (value < 0) {
        tty_putc('-');
        tty_print_udec(0u - (u32)value); /* INT_MIN has no positive s32 */
    } else {
        tty_print_udec((u32)value);
    }
}

void* memcpy(void* dst, const void* src, size_t n) {
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    /* Word loads and stores fault on unaligned MIPS addresses, so one unaligned pointer sends the
       whole copy through the byte loop. */
    if ((((u32)d | (u32)s) & 3) == 0) {
        while (n >= 4) {
            *(u32_alias*)d = *(const u32_alias*)s;
            d += 4;
            s += 4;
            n -= 4;
        }
    }
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    u8* d = (u8*)dst;
    const u8* s = (const u8*)src;
    if (d == s || n == 0) return dst;
    /* memcpy here copies upwards, which also suits an overlap with dst below src. Only a dst
       inside the source range needs the downward loop. */
    if (d < s || d >= s + n) return memcpy(dst, src, n);
    while (n--) d[n] = s[n];
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    u8* d = (u8*)dst;
    u8 b = (u8)c;
    while (n && ((u32)d & 3)) {
        *d++ = b;
        --n;
    }
    /* Repeats the byte in all four lanes: 0xAB becomes 0xABABABAB. */
    u32 w = b * 0x01010101u;
    while (n >= 4) {
        *(u32_alias*)d = w;
        d += 4;
        n -= 4;
    }
    while (n--) *d++ = b;
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const u8* x = (const u8*)a;
    const u8* y = (const u8*)b;
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
