/* Cases where the console's interpreter has rules of its own. */
#include "isa_cases.h"

#define DIV2(insn, a, b, hi, lo)                                                     \
    __asm__ volatile(".set noreorder\n\t" insn " $0, %2, %3\n\tmfhi %0\n\tmflo %1\n\t" \
                     "nop\n\tnop\n\t.set reorder"                                    \
                     : "=&r"(hi), "=&r"(lo)                                          \
                     : "r"(a), "r"(b))

static volatile isa_u32 s_word = 0x12345678u;

/* lw v0, 0(a0); addu v1, v0, $0; jr ra; nop */
static const isa_u32 k_kernel_stub[4] = {0x8C820000u, 0x00401821u, 0x03E00008u, 0x00000000u};

/* A multiplier wait while a load's absorb credit is being spent: the wait takes the credit, so
 * the instructions after it are charged their cycle again. The device read first (I_STAT) puts
 * every pending cycle into the counter, which the multiplier's readiness is measured against. */
static isa_u32 __attribute__((noinline)) wait_in_load_credit(volatile isa_u32* p) {
    isa_u32 r, t;
    __asm__ volatile(".set noreorder\n\tlui %1, 0x1F80\n\tlw %1, 0x1070(%1)\n\tnop\n\t"
                     "mult %2, %3\n\tlw %1, 0(%4)\n\tmflo %0\n\t"
                     "addiu %0, %0, 1\n\taddiu %0, %0, 1\n\taddiu %0, %0, 1\n\taddu %0, %0, %1\n\t"
                     ".set reorder"
                     : "=&r"(r), "=&r"(t)
                     : "r"(3u), "r"(5u), "r"(p)
                     : "hi", "lo", "memory");
    return r;
}

int isa_run_console_only(isa_u32* out) {
    int n = 0;
    static const isa_u32 dividends[] = {7u, 0xFFFFFFF9u, 0u, 0x80000000u, 0xFFFFFFFFu};
    unsigned i;
    isa_u32 hi, lo, r;
    for (i = 0; i < sizeof dividends / sizeof dividends[0]; ++i) {
        DIV2("div", dividends[i], 0u, hi, lo);
        out[n++] = hi;
        out[n++] = lo;
        DIV2("divu", dividends[i], 0u, hi, lo);
        out[n++] = hi;
        out[n++] = lo;
    }
    DIV2("div", 0x80000000u, 0xFFFFFFFFu, hi, lo);
    out[n++] = hi;
    out[n++] = lo;

    /* No overflow traps. */
    __asm__ volatile("add %0, %1, %2" : "=r"(r) : "r"(0x7FFFFFFFu), "r"(1u));
    out[n++] = r;
    __asm__ volatile("addi %0, %1, 1" : "=r"(r) : "r"(0x7FFFFFFFu));
    out[n++] = r;
    __asm__ volatile("sub %0, %1, %2" : "=r"(r) : "r"(0x80000000u), "r"(1u));
    out[n++] = r;

    /* Twice, so that the second call runs from the instruction cache. */
    for (i = 0; i < 2; ++i) out[n++] = wait_in_load_credit(&s_word);

    /* Load delay in the kernel area: run a stub copied to 0x80000400, entered
     * by a plain jump with ra set by hand. */
    {
        volatile isa_u32* dst = (volatile isa_u32*)0x80000400u;
        register isa_u32 v0 __asm__("$2") = 0xAAAA5555u;
        register isa_u32 v1 __asm__("$3") = 0;
        register volatile isa_u32* a0 __asm__("$4") = &s_word;
        register isa_u32 t9 __asm__("$25") = 0x80000400u;
        for (i = 0; i < 4; ++i) dst[i] = k_kernel_stub[i];
        __asm__ volatile(".set noreorder\n\tbgezal $0, 1f\n\tnop\n1:\n\taddiu $31, $31, 16\n\t"
                         "jr %3\n\tnop\n\tnop\n\t.set reorder"
                         : "+r"(v0), "+r"(v1)
                         : "r"(a0), "r"(t9)
                         : "$31", "memory");
        out[n++] = v1; /* the old v0: the loaded value shows one instruction late */
        out[n++] = v0;
    }

    return n;
}
