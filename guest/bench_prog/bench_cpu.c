/* CPU-bound program for the whole-system benchmark: integer mixing, block copies, multiply and
 * divide, and calls through a small call tree, in rounds; about 20 guest seconds in all. The
 * result is a checksum every route must agree on. */
#include "psx_guest.h"

#define WORDS 2048
#define ROUNDS 880

static u32 s_src[WORDS];
static u32 s_dst[WORDS];
static u8 s_bytes[WORDS];

/* Calls the compiler keeps: a leaf, a caller of the leaf, and a recursive one. */
static __attribute__((noinline)) u32 mix(u32 a, u32 b) {
    a ^= b + 0x9E3779B9u + (a << 6) + (a >> 2);
    return (a << 5) | (a >> 27);
}

static __attribute__((noinline)) u32 mix_row(const u32* p, int n, u32 acc) {
    int i;
    for (i = 0; i < n; ++i) acc = mix(acc, p[i]);
    return acc;
}

static __attribute__((noinline)) u32 gcd(u32 a, u32 b) { return b == 0 ? a : gcd(b, a % b); }

static __attribute__((noinline)) u32 fill(u32 seed) {
    int i;
    for (i = 0; i < WORDS; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s_src[i] = seed;
        s_bytes[i] = (u8)(seed >> 24);
    }
    return seed;
}

static __attribute__((noinline)) u32 arith(u32 acc) {
    int i;
    for (i = 0; i < WORDS; ++i) {
        const s32 x = (s32)s_src[i] >> 4;
        const s32 d = (s32)(s_src[(i + 1) & (WORDS - 1)] & 0xFFFu) + 3;
        acc += (u32)(x / d) - (u32)(x % d);
        acc ^= (u32)((s32)(s16)s_src[i] * (s32)(s16)(s_src[i] >> 16));
        acc += (u32)(((unsigned long long)s_src[i] * acc) >> 32);
    }
    return acc;
}

static __attribute__((noinline)) u32 bytes_pass(u32 acc) {
    int i;
    u32 hist[16] = {0};
    for (i = 0; i < WORDS; ++i) ++hist[s_bytes[i] & 15u];
    for (i = 0; i < 16; ++i) acc = acc * 31u + hist[i];
    return acc;
}

int main(void) {
    u32 seed = 0x12345678u, acc = 1;
    int round, k;
    for (round = 0; round < ROUNDS; ++round) {
        seed = fill(seed);
        for (k = 0; k < 4; ++k) {
            memcpy(s_dst, s_src, sizeof s_src);
            memmove(s_dst + 1, s_dst, sizeof s_dst - 4);
            memcpy((u8*)s_src + 1, (u8*)s_dst + 3, 1024);
        }
        acc = mix_row(s_dst, WORDS, acc);
        acc = arith(acc);
        acc = bytes_pass(acc);
        for (k = 1; k < 64; ++k) acc += gcd(s_src[k] | 1u, (u32)k * 2654435761u | 1u);
    }
    tty_puts("bench_cpu: ");
    tty_print_hex(acc, 8);
    tty_putc('\n');
    return (int)(acc & 0x7FFFFFFF);
}
