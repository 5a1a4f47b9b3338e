/* A program that uses every instruction class the translator handles; the host runs it
 * compiled and interpreted and compares the whole machine state, and checks results[]. */
#include "psx_guest.h"

u32 rt_div(s32 a, s32 b, u32* hi);
u32 rt_divu(u32 a, u32 b, u32* hi);
u32 rt_mult(s32 a, s32 b, u32* hi);
u32 rt_multu(u32 a, u32 b, u32* hi);
u32 rt_sllv(u32 v, u32 s);
u32 rt_srlv(u32 v, u32 s);
u32 rt_srav(u32 v, u32 s);
u32 rt_link(s32 x);
u32 rt_jalr(u32 x);
u32 rt_critical(void);
void rt_unaligned(u8* p);
u32 rt_gte(u32 v);
u32 rt_absorb_slot0(u32* p);
void rt_absorb_evict(void);
u32 rt_credit_calls(u32* p);
u32 rt_steady(u8* dst, const u8* src, u32 n);
u32 rt_steady_two(u32* words, u8* bytes, const u8* src, u32 n);

u32 results[64];
u8 scratch[64] __attribute__((aligned(4)));
u32 absorb_ticks; /* compared with the interpreter's run, not with a fixed value */
u32 credit_ticks; /* the same */
u32 steady_ticks[2]; /* the same */
u8 steady_src[256] __attribute__((aligned(4)));
u8 steady_dst[256] __attribute__((aligned(4)));

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

__attribute__((noinline)) static u32 pick(u32 k, u32 x) {
    switch (k) {
    case 0: return x + 1;
    case 1: return x * 3;
    case 2: return x ^ 0x5A5A;
    case 3: return x >> 3;
    case 4: return x - 7;
    case 5: return ~x;
    case 6: return x << 5;
    case 7: return x | 0x8000;
    default: return 0;
    }
}

__attribute__((noinline)) static u32 twice(u32 x) { return x * 2; }

int main(void) {
    u32 hi = 0;
    int i = 0;
    results[i++] = rt_div(7, 0, &hi);          results[i++] = hi;
    results[i++] = rt_div(-7, 0, &hi);         results[i++] = hi;
    results[i++] = rt_div((s32)0x80000000, -1, &hi); results[i++] = hi;
    results[i++] = rt_div(-7, 2, &hi);         results[i++] = hi;
    results[i++] = rt_divu(7, 0, &hi);         results[i++] = hi;
    results[i++] = rt_divu(0xFFFFFFF0u, 3, &hi); results[i++] = hi;
    results[i++] = rt_mult(-3, 0x40000000, &hi); results[i++] = hi;
    results[i++] = rt_multu(0xFFFFFFFFu, 0xFFFFFFFFu, &hi); results[i++] = hi;
    results[i++] = rt_sllv(1, 33);
    results[i++] = rt_srlv(0x80000000u, 63);
    results[i++] = rt_srav(0x80000000u, 36);
    results[i++] = rt_link(-1);
    results[i++] = rt_link(5);
    results[i++] = rt_jalr(20);
    results[i++] = twice(results[0]);
    results[i++] = rt_critical();
    for (int k = 0; k < 8; ++k) scratch[k] = (u8)(0x11 * (k + 1));
    for (int k = 16; k < 40; ++k) scratch[k] = 0xEE;
    rt_unaligned(scratch);
    results[i++] = *(u32*)&scratch[16];
    results[i++] = *(u32*)&scratch[20];
    results[i++] = *(u32*)&scratch[24];
    results[i++] = *(u32*)&scratch[28];
    results[i++] = *(u32*)&scratch[32];
    results[i++] = *(u32*)&scratch[36];
    results[i++] = (u32)fib(12);
    u32 acc = 0;
    for (u32 k = 0; k < 40; ++k) acc = acc * 31u + pick(k & 7u, k * 0x1234u);
    results[i++] = acc;
    volatile s8 sb = -5; volatile s16 sh = -300; volatile u16 uh = 0xFFFE; volatile u8 ub = 0xF0;
    results[i++] = (u32)(s32)sb + (u32)(s32)sh + uh + ub;
    results[i++] = rt_gte(3);
    (void)rt_credit_calls((u32*)scratch); /* cold: each miss takes the credit */
    credit_ticks = rt_credit_calls((u32*)scratch);
    (void)rt_absorb_slot0((u32*)scratch);
    rt_absorb_evict();
    absorb_ticks = rt_absorb_slot0((u32*)scratch);
    for (u32 k = 0; k < sizeof steady_src; ++k) steady_src[k] = (u8)(k * 37u + 11u);
    steady_ticks[0] = rt_steady(steady_dst, steady_src, sizeof steady_src);
    /* into the scratchpad: every store of the byte loop goes through the bus */
    steady_ticks[1] = rt_steady((u8*)0x1F800100, steady_src, sizeof steady_src);
    /* above the stack's top: the last store reaches the RAM mirror at 0x80200000, a page the
     * plain stores leave to the bus */
    steady_ticks[1] += rt_steady((u8*)0x801FFF01, steady_src, sizeof steady_src);
    steady_ticks[1] += rt_steady_two((u32*)0x80079D24, steady_dst, steady_src, 16);
    tty_puts("recomp mix done\n");
    return i;
}
