/* CPU-bound integer kernel for the interpreter benchmark: table fill, loads
 * and stores, branches, multiply and divide, a bitwise CRC and a sort. */
#include "psx_guest.h"

/* Fills two tables from a fixed-seed generator in each of 40 rounds, then folds divide, multiply,
   CRC and sort results into acc. The return value thus stays the same from run to run. */
#define N 1024

static u32 s_data[N];
static u16 s_half[N];

static u32 crc32_bits(const u8* p, u32 len) {
    u32 crc = 0xFFFFFFFFu;
    u32 i;
    int b;
    for (i = 0; i < len; ++i) {
        crc ^= p[i];
        /* The mask 0 - (crc & 1) is all ones or zero, so the polynomial is applied without a
           branch. */
        for (b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static void insertion_sort(u32* a, int n) {
    int i, j;
    for (i = 1; i < n; ++i) {
        const u32 v = a[i];
        for (j = i - 1; j >= 0 && a[j] > v; --j) a[j + 1] = a[j];
        a[j + 1] = v;
    }
}

int main(void) {
    u32 seed = 12345u, acc = 0;
    int round, i;
    for (round = 0; round < 40; ++round) {
        for (i = 0; i < N; ++i) {
            seed = seed * 1103515245u + 12345u;
            s_data[i] = seed >> 8;
            s_half[i] = (u16)(seed >> 3);
        }
        for (i = 0; i < N; ++i) {
            const s32 x = (s32)s_data[i] - 0x400000;
            /* Adding 1 keeps d within 1..1024, so the divisions below never divide by zero. */
            const s32 d = (s32)(s_half[i] & 0x3FF) + 1;
            acc += (u32)(x / d) ^ (u32)(x % d);
            acc += (u32)((s32)s_half[i] * x);
            if (acc & 0x100u)
                acc = (acc << 3) | (acc >> 29);
            else
                acc -= s_data[(i * 7) & (N - 1)];
        }
        acc ^= crc32_bits((const u8*)s_data, N * 4);
        /* Only the first 256 words are sorted, after the CRC has read them in generated order. */
        insertion_sort(s_data, 256);
        acc += s_data[0] + s_data[255];
    }
    return (int)(acc & 0x7FFFFFFF);
}
