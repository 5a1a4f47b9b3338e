/* Guest side of the tiny runtime's test: number printing (checked by the host), memory
 * routines checked here against byte-by-byte loops with guard bytes around every
 * destination, the start-up state crt0 leaves, and a TTY overflow at the end. */
#include "psx_guest.h"

/* Only the address matters: main compares it with the $gp register to see that start-up loaded it. */
extern char _gp[];
/* Nothing in this file writes to initialised or zeroed, so main's check near the end still sees
   what start-up left in both. */
static u32 initialised = 0xCAFEF00Du;
static u8 zeroed[1000];

static u8 dst[64], ref[64], src[64];

/* Neighbouring bytes differ, so a copy off by one byte shows up. With seed 1 the bytes run 1, 38,
   75; at i = 8 the sum 1 + 296 + 1 = 298 is cut to 42. */
static void fill(u8* p, u32 n, u32 seed) {
    for (u32 i = 0; i < n; ++i) p[i] = (u8)(seed + i * 37u + (i >> 3));
}

static int same(const u8* a, const u8* b, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

/* On failure a, b and n are the destination offset, source offset and length of the first failing
   case. The host compares whole lines, so a FAIL line fails its test too. */
static void report(const char* what, int bad, u32 a, u32 b, u32 n) {
    tty_puts(what);
    if (!bad) {
        tty_puts(" ok\n");
        return;
    }
    tty_puts(" FAIL ");
    tty_print_udec(a);
    tty_putc(' ');
    tty_print_udec(b);
    tty_putc(' ');
    tty_print_udec(n);
    tty_putc('\n');
}

int main(void) {
    tty_print_hex(0x1A2B3C4Du, 8); tty_putc('\n');
    tty_print_hex(0xABCu, 3); tty_putc('\n');
    /* Digit counts that do not suit the value: 2 digits of 0xABC keep the low "BC", 0 digits still
       print "5", and 12 digits stop at "12345678". */
    tty_print_hex(0xABCu, 2); tty_putc('\n');
    tty_print_hex(0x5u, 0); tty_putc('\n');
    tty_print_hex(0x12345678u, 12); tty_putc('\n');
    tty_print_hex(0u, 4); tty_putc('\n');
    tty_print_dec(0); tty_putc(' ');
    tty_print_dec(-7); tty_putc(' ');
    tty_print_dec(2147483647); tty_putc(' ');
    tty_print_dec(-2147483647 - 1); tty_putc('\n');
    tty_print_udec(0u); tty_putc(' ');
    tty_print_udec(4294967295u); tty_putc('\n');

    int bad = 0;
    u32 fa = 0, fb = 0, fn = 0;
    /* Offsets 0 to 3 on both sides cover every pairing of word alignments. Testing bad in all
       three loops keeps the first failing case in fa, fb and fn. */
    for (u32 d = 0; d < 4 && !bad; ++d)
        for (u32 s = 0; s < 4 && !bad; ++s)
            for (u32 n = 0; n <= 40 && !bad; ++n) {
                fill(dst, 64, 1); fill(ref, 64, 1); fill(src, 64, 99);
                for (u32 i = 0; i < n; ++i) ref[8 + d + i] = src[s + i];
                if (memcpy(dst + 8 + d, src + s, n) != dst + 8 + d || !same(dst, ref, 64)) bad = 1, fa = d, fb = s, fn = n;
            }
    report("memcpy", bad, fa, fb, fn);

    bad = 0;
    for (u32 d = 0; d < 12 && !bad; ++d)
        for (u32 s = 0; s < 12 && !bad; ++s)
            for (u32 n = 0; n <= 40 && !bad; ++n) {
                /* Going through tmp gives the right answer for overlap in either direction. The
                   last byte touched is 8 + 11 + 39 = 58, inside the 64. */
                u8 tmp[64];
                fill(dst, 64, 5);
                fill(ref, 64, 5);
                for (u32 i = 0; i < n; ++i) tmp[i] = ref[8 + s + i];
                for (u32 i = 0; i < n; ++i) ref[8 + d + i] = tmp[i];
                if (memmove(dst + 8 + d, dst + 8 + s, n) != dst + 8 + d || !same(dst, ref, 64)) bad = 1, fa = d, fb = s, fn = n;
            }
    report("memmove", bad, fa, fb, fn);

    bad = 0;
    for (u32 d = 0; d < 4 && !bad; ++d)
        for (u32 n = 0; n <= 40 && !bad; ++n) {
            fill(dst, 64, 7); fill(ref, 64, 7);
            for (u32 i = 0; i < n; ++i) ref[8 + d + i] = 0xA5;
            /* memset stores only the low byte of its value, so 0x1A5 must write 0xA5. */
            if (memset(dst + 8 + d, 0x1A5, n) != dst + 8 + d || !same(dst, ref, 64)) bad = 1, fa = d, fn = n;
        }
    report("memset", bad, fa, 0, fn);

    bad = !(memcmp("abc", "abd", 3) < 0 && memcmp("abd", "abc", 3) > 0 && memcmp("abc", "abd", 2) == 0 &&
            memcmp("\x01", "\xFF", 1) < 0 && memcmp("x", "y", 0) == 0);
    report("memcmp", bad, 0, 0, 0);
    bad = !(strlen("") == 0 && strlen("hello") == 5);
    report("strlen", bad, 0, 0, 0);

    bad = initialised != 0xCAFEF00Du;
    for (u32 i = 0; i < sizeof zeroed; ++i) bad |= zeroed[i] != 0;
    report("data and bss", bad, 0, 0, 0);
    u32 sp, gp;
    __asm__ volatile("move %0, $sp\n\tmove %1, $gp" : "=r"(sp), "=r"(gp));
    bad = !(sp < PSX_GUEST_STACK_TOP && sp > PSX_GUEST_STACK_TOP - 0x1000 && gp == (u32)_gp);
    report("sp and gp", bad, sp, gp, 0);

    /* The buffer holds 4096 bytes; the rest must be dropped. */
    for (int i = 0; i < 5000; ++i) tty_putc('Z');
    return -5;
}
