/* R3000A instruction cases. Every case writes its results in a fixed order,
 * so two builds of this file can be compared word by word. */
#include "isa_cases.h"

/* Executes single instructions and short sequences through inline assembly and appends what they
   leave in registers or memory to one table of words. The operand-pair cases come first, then
   immediates and one-register branches, then four helpers for unaligned access, plain loads and
   stores, load timing and delay slots. Each helper writes from the position it is given and
   returns its word count, which the caller adds to its own. A word has no label, only its
   position, so a case added, removed or moved shifts the words after it. */
static const isa_u32 k_vals[] = {
    0x00000000u, 0x00000001u, 0x00000002u, 0x00000007u, 0x7FFFFFFFu, 0x80000000u,
    0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFF9u, 0x12345678u, 0x0000FFFFu, 0xFFFF8000u,
    0x000007FFu, 0x00000800u, 0x00100000u, 0x89ABCDEFu,
};
/* The cast to int matches the signed loop counters that are compared with it. */
#define NVALS ((int)(sizeof k_vals / sizeof k_vals[0]))

/* The mnemonic is pasted into the template and both operands are forced into registers. volatile
   keeps the compiler from dropping or merging the instruction. */
#define RRR(insn, a, b)                                                              \
    ({                                                                               \
        isa_u32 r_;                                                                  \
        __asm__ volatile(insn " %0, %1, %2" : "=r"(r_) : "r"(a), "r"(b));            \
        r_;                                                                          \
    })
/* The "i" constraint needs a compile-time constant, because the value is encoded in the
   instruction itself. It must therefore fit the field: 16 bits for arithmetic and logic, 0..31 for
   shifts. */
#define RRI(insn, a, imm)                                                            \
    ({                                                                               \
        isa_u32 r_;                                                                  \
        __asm__ volatile(insn " %0, %1, %2" : "=r"(r_) : "r"(a), "i"(imm));          \
        r_;                                                                          \
    })

/* hi then lo of a multiply or divide. */
#define MULDIV(insn, a, b, hi, lo)                                                   \
    __asm__ volatile(".set noreorder\n\t" insn " %2, %3\n\tmfhi %0\n\tmflo %1\n\t"     \
                     "nop\n\tnop\n\t.set reorder"                                    \
                     : "=&r"(hi), "=&r"(lo)                                          \
                     : "r"(a), "r"(b))

/* 1 when taken (the delay slot ran, the fall-through did not), 2 when not
 * taken (both ran). */
#define BRANCH2(insn, a, b)                                                          \
    ({                                                                               \
        isa_u32 r_;                                                                  \
        __asm__ volatile(".set noreorder\n\t" insn " %1, %2, 1f\n\t"                 \
                         "addiu %0, $0, 1\n\taddiu %0, %0, 1\n1:\n\t.set reorder"    \
                         : "=&r"(r_)                                                 \
                         : "r"(a), "r"(b));                                          \
        r_;                                                                          \
    })
/* For branches that test one register against zero, with the same codes as BRANCH2. With a =
   0xFFFFFFFF, bltz gives 1 and bgez gives 2. */
#define BRANCH1(insn, a)                                                             \
    ({                                                                               \
        isa_u32 r_;                                                                  \
        __asm__ volatile(".set noreorder\n\t" insn " %1, 1f\n\t"                     \
                         "addiu %0, $0, 1\n\taddiu %0, %0, 1\n1:\n\t.set reorder"    \
                         : "=&r"(r_)                                                 \
                         : "r"(a));                                                  \
        r_;                                                                          \
    })
/* Linking branch: the taken/not-taken code in the low half, and in the high
 * half the distance from a first link to the test branch's link (12 when
 * the test branch wrote ra, 0 when it did not). */
#define BRANCH_LINK(insn, a)                                                         \
    ({                                                                               \
        isa_u32 r_, d_;                                                              \
        __asm__ volatile(".set noreorder\n\t"                                        \
                         "bgezal $0, 2f\n\tnop\n2:\n\t"                              \
                         "move %1, $31\n\t"                                          \
                         insn " %2, 3f\n\t"                                          \
                         "addiu %0, $0, 1\n\t"                                       \
                         "addiu %0, %0, 1\n3:\n\t"                                   \
                         "subu %1, $31, %1\n\t.set reorder"                          \
                         : "=&r"(r_), "=&r"(d_)                                      \
                         : "r"(a)                                                    \
                         : "$31");                                                   \
        (d_ << 16) | r_;                                                             \
    })

/* Word alignment makes b + k below have a known offset k within a word. volatile makes the C
   stores and reads really happen around the assembly. */
static volatile isa_u32 s_buf[4];

/* Writes 32 words: four for each of 4 offsets, then 8 unaligned loads, then two for each of 4
   unaligned stores. The expected values assume little-endian memory. */
static int unaligned_cases(isa_u32* out) {
    int n = 0;
    const isa_u32 reg = 0xAABBCCDDu;
    volatile unsigned char* b = (volatile unsigned char*)s_buf;
    int k;
    for (k = 0; k < 4; ++k) {
        isa_u32 r;
        s_buf[0] = 0x11223344u;
        /* lwl and lwr stay inside the aligned word that holds their address, so no byte of this
           neighbour should appear in a result. */
        s_buf[1] = 0x55667788u;
        /* The partial loads merge into the old register, hence "+r" and a fresh start value before
           each. At k = 1, lwl gives 0x3344CCDD and lwr gives 0xAA112233. */
        r = reg;
        __asm__ volatile("lwl %0, 0(%1)" : "+r"(r) : "r"(b + k) : "memory");
        out[n++] = r;
        r = reg;
        __asm__ volatile("lwr %0, 0(%1)" : "+r"(r) : "r"(b + k) : "memory");
        out[n++] = r;
        __asm__ volatile("swl %0, 0(%1)" : : "r"(reg), "r"(b + k) : "memory");
        out[n++] = s_buf[0];
        /* swl has changed the word, so it is restored to let the next result show swr alone. At k
           = 1, swl leaves 0x1122AABB and swr leaves 0xBBCCDD44. */
        s_buf[0] = 0x11223344u;
        __asm__ volatile("swr %0, 0(%1)" : : "r"(reg), "r"(b + k) : "memory");
        out[n++] = s_buf[0];
    }
    /* An unaligned word through the lwr/lwl pair at every offset of two words. */
    s_buf[0] = 0x44332211u;
    s_buf[1] = 0x88776655u;
    /* The third word is needed because offsets 5 to 7 read past the second: k = 7 takes bytes 7 to
       10 and gives 0xBBAA9988. */
    s_buf[2] = 0xCCBBAA99u;
    for (k = 0; k < 8; ++k) {
        /* Starting from 0 makes a lost half visible as zero bytes. lwl has to merge with what lwr
           loaded just before it; at k = 1 the pair gives 0x55443322. */
        isa_u32 r = 0;
        __asm__ volatile("lwr %0, 0(%1)\n\tlwl %0, 3(%1)" : "+r"(r) : "r"(b + k) : "memory");
        out[n++] = r;
    }
    /* And stored back unaligned through swr/swl. */
    for (k = 0; k < 4; ++k) {
        /* Both words are cleared so that bytes from the previous offset can't remain. At k = 1 the
           store leaves 0xADBEEF00 and 0x000000DE; at k = 0 the second word stays 0. */
        s_buf[0] = 0;
        s_buf[1] = 0;
        __asm__ volatile("swr %0, 0(%1)\n\tswl %0, 3(%1)" : : "r"(0xDEADBEEFu), "r"(b + k) : "memory");
        out[n++] = s_buf[0];
        out[n++] = s_buf[1];
    }
    return n;
}

static int load_store_cases(isa_u32* out) {
    int n = 0;
    volatile unsigned char* b = (volatile unsigned char*)s_buf;
    int k;
    /* The bytes in address order are 01, 7F, FF, 80, two with the sign bit clear and two with it
       set. At k = 3, lb gives 0xFFFFFF80 and lbu gives 0x00000080. */
    s_buf[0] = 0x80FF7F01u;
    s_buf[1] = 0x00008001u;
    for (k = 0; k < 4; ++k) {
        isa_u32 r;
        __asm__ volatile("lb %0, 0(%1)" : "=r"(r) : "r"(b + k) : "memory");
        out[n++] = r;
        __asm__ volatile("lbu %0, 0(%1)" : "=r"(r) : "r"(b + k) : "memory");
        out[n++] = r;
    }
    /* Steps by 2 because lh and lhu need an even address. At k = 2 they give 0xFFFF80FF and
       0x000080FF. */
    for (k = 0; k < 4; k += 2) {
        isa_u32 r;
        __asm__ volatile("lh %0, 0(%1)" : "=r"(r) : "r"(b + k) : "memory");
        out[n++] = r;
        __asm__ volatile("lhu %0, 0(%1)" : "=r"(r) : "r"(b + k) : "memory");
        out[n++] = r;
    }
    /* Only the low byte and low half of the register are stored, and the bytes around them must
       survive: the words become 0x80FFCD01 and 0xABCD8001. */
    __asm__ volatile("sb %0, 1(%1)\n\tsh %0, 6(%1)" : : "r"(0x1234ABCDu), "r"(b) : "memory");
    out[n++] = s_buf[0];
    out[n++] = s_buf[1];
    return n;
}

/* Loads followed by instructions that do not read the loaded register for a while, then do,
 * with an instruction-cache line starting at each distance after the load (the leading nops
 * shift the sequence inside its aligned line); each twice, the second time from a warm cache. */
#define LOAD_RUN(pad)                                                                       \
    for (k = 0; k < 2; ++k) {                                                               \
    __asm__ volatile(".set noreorder\n\t.align 4\n\t" pad                                   \
                     "lw %0, 0(%2)\n\taddiu %1, $0, 1\n\taddiu %1, %1, 2\n\tlw %1, 4(%2)\n\t" \
                     "addiu %0, %0, 3\n\taddu %0, %0, %1\n\taddiu %1, %1, 1\n\tsll %1, %1, 1\n\t"  \
                     "lbu %1, 8(%2)\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\taddu %0, %0, %1\n\t"  \
                     "lhu %1, 10(%2)\n\tsll %0, %0, 1\n\txor %0, %0, %1\n\t.set reorder"              \
                     : "=&r"(a), "=&r"(b)                                                   \
                     : "r"(w)                                                               \
                     : "memory");                                                           \
    out[n++] = a;                                                                           \
    out[n++] = b;                                                                           \
    }

/* LOAD_RUN uses out, n, k, w, a and b by name, so these must exist here under those names. Padding
   and cache state may change timing but not values: all eight runs should give a = 0x66663D52 and
   b = 0x00005A3C. */
static int load_run_cases(isa_u32* out) {
    static isa_u32 w[3] = {0x11111111u, 0x22222222u, 0x5A3C0F81u};
    int n = 0, k;
    isa_u32 a, b;
    /* Zero to three nops put the sequence at each of the four word positions of a 16-byte line. */
    LOAD_RUN("")
    LOAD_RUN("nop\n\t")
    LOAD_RUN("nop\n\tnop\n\t")
    LOAD_RUN("nop\n\tnop\n\tnop\n\t")
    return n;
}
#undef LOAD_RUN

/* Hand-counted byte distances are used below, so adding or removing an instruction inside those
   sequences means changing the 20 or the 24 as well. */
static int delay_slot_cases(isa_u32* out) {
    int n = 0;
    isa_u32 r, t;
    /* A jump's delay slot runs before the target. */
    __asm__ volatile(".set noreorder\n\tli %0, 0\n\tj 1f\n\taddiu %0, %0, 5\n\taddiu %0, %0, 100\n1:\n\t"
                     ".set reorder"
                     : "=&r"(r));
    /* 5 when the slot ran and the jump skipped the +100; 105 would mean the jump fell through. */
    out[n++] = r;
    /* A branch reads its operands before the delay slot changes them. */
    __asm__ volatile(".set noreorder\n\tli %0, 3\n\tli %1, 0\n\tbeq %0, $0, 1f\n\tli %0, 0\n\tli %1, 7\n1:\n\t"
                     ".set reorder"
                     : "=&r"(r), "=&r"(t));
    /* The branch sees 3 and is not taken, then the slot clears r. The pair is therefore 0 and 7; t
       would stay 0 if the branch had seen the slot's value. */
    out[n++] = r;
    out[n++] = t;
    /* JR reads its target before the delay slot overwrites the register. */
    __asm__ volatile(".set noreorder\n\tbgezal $0, 2f\n\tnop\n2:\n\taddiu %1, $31, 20\n\t"
                     "li %0, 0\n\tjr %1\n\tli %1, 0\n\taddiu %0, %0, 50\n\taddiu %0, %0, 1\n\t"
                     ".set reorder"
                     : "=&r"(r), "=&r"(t)
                     :
                     : "$31");
    /* bgezal on $0 puts the address of label 2 in ra, and 20 bytes on is the final +1. Jumping
       there skips the +50, so r is 1. */
    out[n++] = r;
    /* JALR into rd other than ra: the callee returns through that register. */
    {
        /* Receives the return address that jalr would otherwise put in ra. The target, 24 bytes
           after label 2, is the jr that goes back through it. */
        isa_u32 u;
        __asm__ volatile(".set noreorder\n\tbgezal $0, 2f\n\tnop\n2:\n\taddiu %1, $31, 24\n\t"
                         "li %0, 0\n\tjalr %2, %1\n\taddiu %0, %0, 1\n\tb 3f\n\taddiu %0, %0, 2\n\t"
                         "jr %2\n\taddiu %0, %0, 4\n3:\n\t.set reorder"
                         : "=&r"(r), "=&r"(t), "=&r"(u)
                         :
                         : "$31");
    }
    /* The three delay slots run in the order +1, +4, +2, which gives 7. */
    out[n++] = r;
    return n;
}

/* Writes 5923 words with the present values and cases, within ISA_MAX_RESULTS (8192). Nothing here
   checks the size of out, so the caller must provide the room and additions must be counted. */
int isa_run_common(isa_u32* out) {
    int n = 0, i, k;
    for (i = 0; i < NVALS; ++i) {
        for (k = 0; k < NVALS; ++k) {
            const isa_u32 a = k_vals[i], b = k_vals[k];
            isa_u32 hi, lo;
            out[n++] = RRR("addu", a, b);
            out[n++] = RRR("subu", a, b);
            out[n++] = RRR("and", a, b);
            out[n++] = RRR("or", a, b);
            out[n++] = RRR("xor", a, b);
            out[n++] = RRR("nor", a, b);
            out[n++] = RRR("slt", a, b);
            out[n++] = RRR("sltu", a, b);
            /* The operands are swapped so that a is the shift count, of which the hardware uses
               the low five bits: 0xFFFFFFF9 shifts by 25 and 0x80000000 by 0. */
            out[n++] = RRR("sllv", b, a);
            out[n++] = RRR("srlv", b, a);
            out[n++] = RRR("srav", b, a);
            MULDIV("mult", a, b, hi, lo);
            out[n++] = hi;
            out[n++] = lo;
            MULDIV("multu", a, b, hi, lo);
            out[n++] = hi;
            out[n++] = lo;
            /* MIPS does not define the result of dividing by zero or of 0x80000000 / -1, whose
               quotient 2^31 does not fit. Those pairs write no words, so the pairs do not all take
               the same space in the table. */
            if (b != 0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) {
                /* The $0 destination makes the assembler emit the bare divide instead of its macro
                   with added checks. */
                MULDIV("div $0,", a, b, hi, lo);
                out[n++] = hi;
                out[n++] = lo;
            }
            /* Unsigned division has no overflow case: 0x80000000 by 0xFFFFFFFF is simply quotient
               0, remainder 0x80000000. */
            if (b != 0) {
                MULDIV("divu $0,", a, b, hi, lo);
                out[n++] = hi;
                out[n++] = lo;
            }
            /* The values in k_vals are all different, so beq is taken exactly when i equals k. */
            out[n++] = BRANCH2("beq", a, b);
            out[n++] = BRANCH2("bne", a, b);
        }
    }
    for (i = 0; i < NVALS; ++i) {
        const isa_u32 a = k_vals[i];
        out[n++] = RRI("addiu", a, 0);
        out[n++] = RRI("addiu", a, 1);
        out[n++] = RRI("addiu", a, -1);
        out[n++] = RRI("addiu", a, -32768);
        out[n++] = RRI("addiu", a, 32767);
        out[n++] = RRI("slti", a, 0);
        out[n++] = RRI("slti", a, -1);
        out[n++] = RRI("slti", a, 32767);
        out[n++] = RRI("slti", a, -32768);
        /* sltiu sign-extends its immediate and then compares unsigned, so -1 stands for 0xFFFFFFFF
           and every other value is below it. */
        out[n++] = RRI("sltiu", a, 0);
        out[n++] = RRI("sltiu", a, -1);
        out[n++] = RRI("sltiu", a, 32767);
        out[n++] = RRI("sltiu", a, -32768);
        /* The logical immediates are zero-extended instead: 0xFFFFFFFF and 0x8001 gives
           0x00008001. */
        out[n++] = RRI("andi", a, 0xFFFF);
        out[n++] = RRI("andi", a, 0x8001);
        out[n++] = RRI("ori", a, 0xFFFF);
        out[n++] = RRI("ori", a, 0x1234);
        out[n++] = RRI("xori", a, 0xFFFF);
        out[n++] = RRI("xori", a, 0x8000);
        out[n++] = RRI("sll", a, 0);
        out[n++] = RRI("sll", a, 1);
        out[n++] = RRI("sll", a, 31);
        out[n++] = RRI("srl", a, 1);
        out[n++] = RRI("srl", a, 16);
        out[n++] = RRI("srl", a, 31);
        /* sra fills with the sign bit where srl fills with zeros: 0x80000000 shifted by 31 gives
           0xFFFFFFFF here and 1 there. */
        out[n++] = RRI("sra", a, 1);
        out[n++] = RRI("sra", a, 16);
        out[n++] = RRI("sra", a, 31);
        out[n++] = BRANCH1("blez", a);
        out[n++] = BRANCH1("bgtz", a);
        out[n++] = BRANCH1("bltz", a);
        out[n++] = BRANCH1("bgez", a);
        /* These write ra whether taken or not, so the high half is 12 both ways: 0x000C0001 when
           taken, 0x000C0002 when not. */
        out[n++] = BRANCH_LINK("bltzal", a);
        out[n++] = BRANCH_LINK("bgezal", a);
    }
    {
        isa_u32 r;
        __asm__ volatile("lui %0, 0x8001" : "=r"(r));
        out[n++] = r;
        __asm__ volatile("lui %0, 0xFFFF" : "=r"(r));
        out[n++] = r;
    }
    /* n must be advanced by each helper's count before the next call, or the next helper would
       overwrite its words. */
    n += unaligned_cases(out + n);
    n += load_store_cases(out + n);
    n += load_run_cases(out + n);
    n += delay_slot_cases(out + n);
    return n;
}
