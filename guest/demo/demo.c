/* Demo workload: a few integer computations, printed through the TTY.
 * Every input comes from one LCG (x = x * 1103515245 + 12345 mod 2^32) so that a host program
 * can recompute the expected lines on its own. Returns 0 when the program's self-checks pass. */
#include "psx_guest.h"

#define CRC_BYTES 4096
#define SORT_WORDS 512
#define PRIME_LIMIT 20000
#define MULDIV_ROUNDS 1000

static u32 lcg_state;

static u32 lcg(void) {
    lcg_state = lcg_state * 1103515245u + 12345u;
    return lcg_state;
}

/* Reflected CRC-32 (polynomial 0xEDB88320), table driven. */
static u32 crc_table[256];

static void crc_init(void) {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc_table[i] = c;
    }
}

static u32 crc32(const u8* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    while (n--) c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static u8 crc_buf[CRC_BYTES];
static u32 sort_buf[SORT_WORDS];
static u8 composite[PRIME_LIMIT];

static void line_hex(const char* label, u32 v) {
    tty_puts(label);
    tty_print_hex(v, 8);
    tty_putc('\n');
}

/* Built into the game the workload is one of its functions; built alone it is the program. */
#ifndef DEMO_WORKLOAD_ENTRY
#define DEMO_WORKLOAD_ENTRY main
#endif
int DEMO_WORKLOAD_ENTRY(void) {
    int failures = 0;
    crc_init();

    /* The check value of the CRC-32 definition. */
    if (crc32((const u8*)"123456789", 9) != 0xCBF43926u) ++failures;

    lcg_state = 1;
    for (u32 i = 0; i < CRC_BYTES; ++i) crc_buf[i] = (u8)(lcg() >> 24);
    tty_puts("crc32 of 4096 bytes (seed 1): ");
    tty_print_hex(crc32(crc_buf, CRC_BYTES), 8);
    tty_putc('\n');

    /* Insertion sort of signed words; the checksum weights each word by its position. */
    lcg_state = 2;
    for (u32 i = 0; i < SORT_WORDS; ++i) sort_buf[i] = lcg();
    for (u32 i = 1; i < SORT_WORDS; ++i) {
        s32 v = (s32)sort_buf[i];
        u32 j = i;
        while (j > 0 && (s32)sort_buf[j - 1] > v) {
            sort_buf[j] = sort_buf[j - 1];
            --j;
        }
        sort_buf[j] = (u32)v;
    }
    u32 weighted = 0;
    for (u32 i = 0; i < SORT_WORDS; ++i) {
        weighted += sort_buf[i] * (i + 1);
        if (i && (s32)sort_buf[i - 1] > (s32)sort_buf[i]) ++failures;
    }
    tty_puts("sort of 512 words (seed 2): min ");
    tty_print_dec((s32)sort_buf[0]);
    tty_puts(" max ");
    tty_print_dec((s32)sort_buf[SORT_WORDS - 1]);
    tty_puts(" weighted ");
    tty_print_hex(weighted, 8);
    tty_putc('\n');

    /* Sieve of Eratosthenes. */
    u32 count = 0, last = 0;
    for (u32 i = 2; i < PRIME_LIMIT; ++i) {
        if (composite[i]) continue;
        ++count;
        last = i;
        for (u32 j = i * i; j < PRIME_LIMIT; j += i) composite[j] = 1;
    }
    tty_puts("primes below 20000: ");
    tty_print_udec(count);
    tty_puts(" last ");
    tty_print_udec(last);
    tty_putc('\n');

    /* Multiplier and divider: signed and unsigned 32x32->64 products, signed and unsigned
     * quotients and remainders. Divisors are never 0 and never -1. */
    lcg_state = 3;
    u32 prod_hi = 0, prod_lo = 0, uprod_hi = 0, quot = 0, rem = 0, uquot = 0;
    for (u32 i = 0; i < MULDIV_ROUNDS; ++i) {
        u32 a = lcg();
        u32 b = lcg();
        long long sp = (long long)(s32)a * (s32)b;
        unsigned long long up = (unsigned long long)a * b;
        prod_hi += (u32)((unsigned long long)sp >> 32);
        prod_lo ^= (u32)sp;
        uprod_hi += (u32)(up >> 32);
        s32 d = (s32)(b >> 16) + 1; /* 1..65536 */
        if (b & 0x100) d = -d;
        if (d == -1) d = 3; /* INT_MIN / -1 has no defined C result */
        quot += (u32)((s32)a / d);
        rem ^= (u32)((s32)a % d);
        uquot += a / ((b >> 20) + 1) + a % ((b & 0xFFF) + 1);
    }
    line_hex("muldiv signed product high sum: ", prod_hi);
    line_hex("muldiv signed product low xor: ", prod_lo);
    line_hex("muldiv unsigned product high sum: ", uprod_hi);
    line_hex("muldiv signed quotient sum: ", quot);
    line_hex("muldiv signed remainder xor: ", rem);
    line_hex("muldiv unsigned quotient+remainder sum: ", uquot);

    tty_puts(failures ? "self-check failed\n" : "self-check passed\n");
    return failures;
}
