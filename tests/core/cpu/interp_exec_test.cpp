// Interpreter semantics with instruction words poked into RAM. Expected
// values are derived by hand from the R3000A definition, or from the
// interpreter's own rules where it deviates (no overflow traps, load delay
// only in the kernel area and ROM, division by zero results).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/timing/cycles.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "support/interp_asm.h"

using namespace interp_asm;

namespace {

constexpr uint32_t kCode = 0x80012000u;   // game RAM: loads write at once
constexpr uint32_t kKernel = 0x80000400u; // kernel area: loads are delayed
constexpr uint32_t kData = 0x80020000u;
constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, V0 = 2, V1 = 3, A0 = 4, RA = 31;

class Interp : public ::testing::Test {
protected:
    CPUState c{};

    void SetUp() override {
        psx_harness_reset(&c);
        g_psx_icache_active = 0; // cycle tests turn it on themselves
    }

    static uint8_t* ram() { return memory_get_ram_ptr(); }
    // Writes straight into the RAM array, past the bus and its cycle charges. The mask drops the
    // segment bits, so 0x80012000 and 0xA0012000 reach the same word.
    static void poke(uint32_t addr, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            std::memcpy(ram() + (addr & 0x1FFFFFu), &w, 4);
            addr += 4;
        }
    }
    // The mask also clears the two low address bits, so the result is the whole aligned word
    // around addr.
    static uint32_t peek(uint32_t addr) {
        uint32_t w;
        std::memcpy(&w, ram() + (addr & 0x1FFFFCu), 4);
        return w;
    }

    // Executes the word at pc; returns the interpreter's result.
    int exec(uint32_t pc, uint32_t* next = nullptr) {
        uint32_t n = 0;
        // Cleared for each instruction, so that a test sees only a report made by this call and
        // not one left by an earlier case.
        g_unsupported_seen = 0;
        // The word is fetched by its RAM offset, but the full pc is passed on, because the segment
        // and area still decide about caching, load delay and link addresses.
        const int r = exec_one_fetched(&c, pc, fetch_word(pc & 0x1FFFFFu), &n);
        if (next) *next = n;
        return r;
    }

    // Runs count top-level instructions from pc, following control transfers.
    uint32_t run(uint32_t pc, int count) {
        // A branch and its delay slot run inside one exec call and count as one instruction here.
        // When exec returns nonzero the next pc comes from c.pc, otherwise from next.
        for (int i = 0; i < count; ++i) {
            uint32_t next;
            pc = exec(pc, &next) ? c.pc : next;
        }
        return pc;
    }

    uint64_t cycles() {
        return psx_get_cycle_count();
    }
};

// One operation with two inputs and the value expected in t2. Immediate forms ignore rt, and
// shifts by a constant take their input from rt.
struct AluCase {
    const char* name;
    uint32_t insn; // rs = t0, rt = t1, destination t2
    uint32_t rs, rt, expect;
};

TEST_F(Interp, AluShiftAndCompareResults) {
    const AluCase cases[] = {
        {"addu wraps", addu(T2, T0, T1), 0x7FFFFFFF, 1, 0x80000000},
        {"add has no overflow trap", add(T2, T0, T1), 0x7FFFFFFF, 1, 0x80000000},
        {"sub has no overflow trap", sub(T2, T0, T1), 0x80000000, 1, 0x7FFFFFFF},
        {"subu wraps", subu(T2, T0, T1), 0, 1, 0xFFFFFFFF},
        {"and", and_(T2, T0, T1), 0xF0F0F0F0, 0xFF00FF00, 0xF000F000},
        {"or", or_(T2, T0, T1), 0xF0F0F0F0, 0xFF00FF00, 0xFFF0FFF0},
        {"xor", xor_(T2, T0, T1), 0xF0F0F0F0, 0xFF00FF00, 0x0FF00FF0},
        {"nor", nor(T2, T0, T1), 0xF0F0F0F0, 0xFF00FF00, 0x000F000F},
        {"slt min < max", slt(T2, T0, T1), 0x80000000, 0x7FFFFFFF, 1},
        {"slt max < min", slt(T2, T0, T1), 0x7FFFFFFF, 0x80000000, 0},
        {"slt -1 < 0", slt(T2, T0, T1), 0xFFFFFFFF, 0, 1},
        {"slt equal", slt(T2, T0, T1), 5, 5, 0},
        {"sltu 0x80000000 < 0x7FFFFFFF", sltu(T2, T0, T1), 0x80000000, 0x7FFFFFFF, 0},
        {"sltu 0 < ~0", sltu(T2, T0, T1), 0, 0xFFFFFFFF, 1},
        {"sltu equal", sltu(T2, T0, T1), 5, 5, 0},
        {"sll 31", sll(T2, T1, 31), 0, 1, 0x80000000},
        {"srl 31", srl(T2, T1, 31), 0, 0x80000000, 1},
        {"sra 31", sra(T2, T1, 31), 0, 0x80000000, 0xFFFFFFFF},
        {"sra positive", sra(T2, T1, 30), 0, 0x40000000, 1},
        {"sllv uses low 5 bits", sllv(T2, T1, T0), 33, 1, 2},
        {"srlv by 63", srlv(T2, T1, T0), 0x3F, 0x80000000, 1},
        {"srav by 4", srav(T2, T1, T0), 4, 0x80000000, 0xF8000000},
        {"addiu wraps", addiu(T2, T0, 1), 0x7FFFFFFF, 0, 0x80000000},
        {"addi has no overflow trap", addi(T2, T0, 1), 0x7FFFFFFF, 0, 0x80000000},
        {"addiu sign-extends", addiu(T2, T0, -1), 0, 0, 0xFFFFFFFF},
        {"slti 0 < -1", slti(T2, T0, -1), 0, 0, 0},
        {"slti -2 < -1", slti(T2, T0, -1), 0xFFFFFFFE, 0, 1},
        {"sltiu imm sign-extended", sltiu(T2, T0, -1), 0, 0, 1},
        {"sltiu ~0 < ~0", sltiu(T2, T0, -1), 0xFFFFFFFF, 0, 0},
        {"sltiu 0x7FFF < 0xFFFF8000", sltiu(T2, T0, 0x8000), 0x7FFF, 0, 1},
        {"andi zero-extends", andi(T2, T0, 0x8000), 0xFFFFFFFF, 0, 0x8000},
        {"ori zero-extends", ori(T2, T0, 0xFFFF), 0x80000000, 0, 0x8000FFFF},
        {"xori zero-extends", xori(T2, T0, 0xFFFF), 0xFFFFFFFF, 0, 0xFFFF0000},
        {"lui", lui(T2, 0x8001), 0, 0, 0x80010000},
    };
    for (const AluCase& k : cases) {
        SCOPED_TRACE(k.name);
        poke(kCode, {k.insn});
        c.gpr[T0] = k.rs;
        c.gpr[T1] = k.rt;
        // A marker that is no expected result, so an instruction that fails to write t2 cannot
        // pass by chance.
        c.gpr[T2] = 0xDEADBEEF;
        // CAUSE is compared before and after: together with the plain step to kCode + 4 this shows
        // that 0x7FFFFFFF + 1 in add, addi or sub's counterpart raises no overflow exception.
        const uint32_t cause = c.cop0[13];
        uint32_t next = 0;
        EXPECT_EQ(exec(kCode, &next), 0);
        EXPECT_EQ(next, kCode + 4);
        EXPECT_EQ(c.gpr[T2], k.expect);
        EXPECT_EQ(c.cop0[13], cause);
    }
}

// Both an ALU result and a loaded word are aimed at register 0, since the two write registers by
// different routes. Each would leave a nonzero value if it were stored.
TEST_F(Interp, RegisterZeroStaysZero) {
    poke(kCode, {addiu(0, 0, 5), lw(0, 0, T0)});
    c.gpr[T0] = kData;
    poke(kData, {0x12345678});
    run(kCode, 2);
    EXPECT_EQ(c.gpr[0], 0u);
}

// Operands in t0 and t1 with the expected HI and LO. For a division HI is the remainder and LO the
// quotient.
struct MulDivCase {
    const char* name;
    uint32_t insn;
    uint32_t a, b, hi, lo;
};

// Division never traps. By zero, the remainder is the dividend and the quotient is all ones, or 1
// for a negative signed dividend. The one signed overflow, 0x80000000 / -1, gives the dividend
// back with remainder 0. Signed division truncates toward zero: -7 / 2 is -3 with remainder -1.
TEST_F(Interp, MultiplyAndDivideResults) {
    const MulDivCase cases[] = {
        {"mult -1*-1", mult(T0, T1), 0xFFFFFFFF, 0xFFFFFFFF, 0, 1},
        {"mult min*min", mult(T0, T1), 0x80000000, 0x80000000, 0x40000000, 0},
        {"mult -2*3", mult(T0, T1), 0xFFFFFFFE, 3, 0xFFFFFFFF, 0xFFFFFFFA},
        {"mult 3*-2", mult(T0, T1), 3, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFA},
        {"mult max*max", mult(T0, T1), 0x7FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF, 1},
        {"multu ~0*~0", multu(T0, T1), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1},
        {"multu min*2", multu(T0, T1), 0x80000000, 2, 1, 0},
        {"div min/-1", div_(T0, T1), 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {"div 7/0", div_(T0, T1), 7, 0, 7, 0xFFFFFFFF},
        {"div -7/0", div_(T0, T1), 0xFFFFFFF9, 0, 0xFFFFFFF9, 1},
        {"div 0/0", div_(T0, T1), 0, 0, 0, 0xFFFFFFFF},
        {"div -7/2 truncates", div_(T0, T1), 0xFFFFFFF9, 2, 0xFFFFFFFF, 0xFFFFFFFD},
        {"div 7/-2", div_(T0, T1), 7, 0xFFFFFFFE, 1, 0xFFFFFFFD},
        {"divu 7/0", divu(T0, T1), 7, 0, 7, 0xFFFFFFFF},
        {"divu ~0/2", divu(T0, T1), 0xFFFFFFFF, 2, 1, 0x7FFFFFFF},
        {"divu min/~0", divu(T0, T1), 0x80000000, 0xFFFFFFFF, 0x80000000, 0},
    };
    for (const MulDivCase& k : cases) {
        SCOPED_TRACE(k.name);
        // MFHI and MFLO follow directly, so each case checks the HI and LO fields and also the way
        // they are read back into registers.
        poke(kCode, {k.insn, mfhi(T2), mflo(T3)});
        c.gpr[T0] = k.a;
        c.gpr[T1] = k.b;
        run(kCode, 3);
        EXPECT_EQ(c.hi, k.hi);
        EXPECT_EQ(c.lo, k.lo);
        EXPECT_EQ(c.gpr[T2], k.hi);
        EXPECT_EQ(c.gpr[T3], k.lo);
    }
    // Two different values show that MTHI and MTLO do not write each other's register.
    poke(kCode, {mthi(T0), mtlo(T1)});
    c.gpr[T0] = 0x11111111;
    c.gpr[T1] = 0x22222222;
    run(kCode, 2);
    EXPECT_EQ(c.hi, 0x11111111u);
    EXPECT_EQ(c.lo, 0x22222222u);
}

// A branch with its operands and whether it must be taken. Branches that compare with zero ignore
// rt.
struct BranchCase {
    const char* name;
    uint32_t insn;
    uint32_t rs, rt;
    bool taken;
};

TEST_F(Interp, ConditionalBranchesRunTheDelaySlotThenBranch) {
    const BranchCase cases[] = {
        {"beq equal", beq(T0, T1, 4), 3, 3, true},
        {"beq differ", beq(T0, T1, 4), 3, 4, false},
        {"bne differ", bne(T0, T1, 4), 3, 4, true},
        {"bne equal", bne(T0, T1, 4), 3, 3, false},
        {"blez 0", blez(T0, 4), 0, 0, true},
        {"blez min", blez(T0, 4), 0x80000000, 0, true},
        {"blez 1", blez(T0, 4), 1, 0, false},
        {"bgtz 0", bgtz(T0, 4), 0, 0, false},
        {"bgtz max", bgtz(T0, 4), 0x7FFFFFFF, 0, true},
        {"bltz -1", bltz(T0, 4), 0xFFFFFFFF, 0, true},
        {"bltz 0", bltz(T0, 4), 0, 0, false},
        {"bgez 0", bgez(T0, 4), 0, 0, true},
        {"bgez -1", bgez(T0, 4), 0xFFFFFFFF, 0, false},
    };
    for (const BranchCase& k : cases) {
        SCOPED_TRACE(k.name);
        // The delay slot adds one to t3, so a slot that was skipped or run twice shows up as 0 or
        // 2.
        poke(kCode, {k.insn, addiu(T3, T3, 1)});
        c.gpr[T0] = k.rs;
        c.gpr[T1] = k.rt;
        c.gpr[T3] = 0;
        // The result is 1 for an untaken branch as well: the delay slot has already run, so c.pc
        // must be followed past it in either case.
        EXPECT_EQ(exec(kCode), 1);
        EXPECT_EQ(c.gpr[T3], 1u) << "delay slot ran";
        // The offset counts words from the delay slot: 4 words are 16 bytes, so a taken branch
        // lands on kCode + 20. An untaken one goes on at kCode + 8.
        EXPECT_EQ(c.pc, k.taken ? kCode + 4 + 16 : kCode + 8);
    }
    // Backward offset.
    poke(kCode, {beq(0, 0, -2), NOP});
    exec(kCode);
    // An offset of -2 words is 8 bytes back from the delay slot, one word before the branch
    // itself.
    EXPECT_EQ(c.pc, kCode + 4 - 8);
}

// The return address is written whether or not the branch is taken, and it points past the delay
// slot.
TEST_F(Interp, LinkingBranchesAlwaysLink) {
    poke(kCode, {bgezal(T0, 4), NOP});
    c.gpr[T0] = 0xFFFFFFFF; // not taken
    exec(kCode);
    EXPECT_EQ(c.gpr[RA], kCode + 8);
    EXPECT_EQ(c.pc, kCode + 8);

    poke(kCode, {bltzal(T0, 4), NOP});
    // Cleared because r31 still holds the same link value from the first half. t0 is still -1, so
    // this branch is taken.
    c.gpr[RA] = 0;
    exec(kCode);
    EXPECT_EQ(c.gpr[RA], kCode + 8);
    EXPECT_EQ(c.pc, kCode + 20);
}

TEST_F(Interp, JumpsAndCalls) {
    // J keeps the segment of the delay slot's address.
    poke(kCode, {j(0x00034560), NOP});
    exec(kCode);
    // The top four bits come from the address of the delay slot, 0x80012004, and the rest from the
    // instruction.
    EXPECT_EQ(c.pc, 0x80034560u);

    // JAL into interpretable RAM continues there, linked.
    poke(0x80012100, {NOP});
    poke(kCode, {jal(0x00012100), addiu(T3, 0, 7)});
    EXPECT_EQ(exec(kCode), 1);
    EXPECT_EQ(c.pc, 0x80012100u);
    EXPECT_EQ(c.gpr[RA], kCode + 8);
    // The delay slot of a call must have run before execution goes on in the callee.
    EXPECT_EQ(c.gpr[T3], 7u);

    // JAL to a kernel address with no compiled code to run: a non-local call
    // that comes straight back, execution continues after the delay slot.
    poke(kCode, {jal(0x000000A0), NOP});
    uint32_t next = 0;
    // Zero here, unlike for the JAL above: the call is already over when exec returns, so the
    // caller simply continues at next.
    EXPECT_EQ(exec(kCode, &next), 0);
    EXPECT_EQ(next, kCode + 8);

    // JALR with rd = 0 links into r31, otherwise into rd.
    poke(kCode, {jalr(0, T0), NOP});
    c.gpr[T0] = 0x80012100;
    c.gpr[RA] = 0;
    EXPECT_EQ(exec(kCode), 1);
    EXPECT_EQ(c.gpr[RA], kCode + 8);
    EXPECT_EQ(c.pc, 0x80012100u);
    poke(kCode, {jalr(5, T0), NOP});
    exec(kCode);
    // Register 5 starts at another value than the link, so the match shows that rd was used and
    // not only r31.
    EXPECT_EQ(c.gpr[5], kCode + 8);

    // JR reads its target before the delay slot changes the register.
    poke(kCode, {jr(T0), addiu(T0, 0, 0)});
    c.gpr[T0] = 0x80012200;
    exec(kCode);
    // The slot sets t0 to 0. Reading the target after the slot would end at address 0.
    EXPECT_EQ(c.pc, 0x80012200u);
}

// The jump in the slot is not carried out. It is reported with its own address and word, and the
// outer branch still goes to kCode + 20 and not to 0x80030000.
TEST_F(Interp, BranchInDelaySlotIsReportedButTheBranchCompletes) {
    poke(kCode, {beq(0, 0, 4), j(0x00030000)});
    c.pc = 0;
    EXPECT_EQ(exec(kCode), 1);
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_EQ(g_unsupported_pc, kCode + 4);
    EXPECT_EQ(g_unsupported_insn, j(0x00030000));
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(c.pc, kCode + 20);
}

// exec returns nonzero but leaves c.pc alone, so a caller has to look at g_unsupported_seen before
// it follows c.pc. Each such instruction adds one to the abort counter and names the decoding
// level that refused it.
TEST_F(Interp, UnsupportedInstructionsChangeNothing) {
    struct Case {
        uint32_t insn;
        const char* reason;
    } cases[] = {
        {0x44000000u, "primary opcode"},   // COP1
        {0xFC000000u, "primary opcode"},   // opcode 63
        {r_type(0x01, T0, T1, T2), "SPECIAL funct"},
        {i_type(1, T0, 2, 4), "REGIMM rt"},
        {(0x10u << 26) | (1u << 21), "COP0 op"},
        {(0x12u << 26) | (1u << 21), "COP2 op"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reason);
        poke(kCode, {k.insn});
        // A marker value that no instruction here would produce, to show that c.pc is not written.
        c.pc = 0x12345678;
        const uint64_t aborts = g_dirty_ram_aborts;
        EXPECT_EQ(exec(kCode), 1);
        EXPECT_EQ(g_unsupported_seen, 1);
        EXPECT_EQ(g_unsupported_pc, kCode);
        EXPECT_EQ(g_unsupported_insn, k.insn);
        EXPECT_EQ(std::string(g_unsupported_reason), k.reason);
        EXPECT_EQ(c.pc, 0x12345678u);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
    }
}

// Memory is little-endian: in 0x80818283 the byte at offset 0 is 0x83, the byte at offset 3 is
// 0x80 and the halfword at offset 2 is 0x8081. Each of them has its top bit set, so a wrong
// extension is visible.
TEST_F(Interp, LoadsExtendAndStoresWriteTheirWidth) {
    poke(kData, {0x80818283u, 0x00000000u});
    struct Case {
        uint32_t insn;
        uint32_t expect;
    } loads[] = {
        {lb(T2, 0, T0), 0xFFFFFF83}, {lbu(T2, 0, T0), 0x83},      {lb(T2, 3, T0), 0xFFFFFF80},
        {lh(T2, 0, T0), 0xFFFF8283}, {lhu(T2, 2, T0), 0x8081},    {lw(T2, 0, T0), 0x80818283},
    };
    for (const auto& k : loads) {
        poke(kCode, {k.insn});
        c.gpr[T0] = kData;
        exec(kCode);
        EXPECT_EQ(c.gpr[T2], k.expect) << std::hex << k.insn;
    }
    poke(kCode, {sb(T1, 5, T0), sh(T1, 6, T0)});
    c.gpr[T1] = 0xAABBCCDD;
    run(kCode, 2);
    // The word starts at 0. SB puts DD in byte 1, giving 0x0000DD00, and SH puts CCDD in the upper
    // half, while byte 0 stays 0.
    EXPECT_EQ(peek(kData + 4), 0xCCDDDD00u);
    poke(kCode, {sw(T1, 4, T0)});
    exec(kCode);
    EXPECT_EQ(peek(kData + 4), 0xAABBCCDDu);
}

// The tables are indexed by the byte offset in the word. At offset 1, LWL puts the low two memory
// bytes into the top of the register (0x3344CCDD), and LWR puts the upper three into its low end
// (0xAA112233). SWL writes the upper half of the register to the low half of the word
// (0x1122AABB), and SWR writes its low three bytes above memory byte 0 (0xBBCCDD44).
TEST_F(Interp, UnalignedWordMergesAtEveryOffset) {
    const uint32_t mem = 0x11223344u, reg = 0xAABBCCDDu;
    const uint32_t lwl_expect[4] = {0x44BBCCDD, 0x3344CCDD, 0x223344DD, 0x11223344};
    const uint32_t lwr_expect[4] = {0x11223344, 0xAA112233, 0xAABB1122, 0xAABBCC11};
    const uint32_t swl_expect[4] = {0x112233AA, 0x1122AABB, 0x11AABBCC, 0xAABBCCDD};
    const uint32_t swr_expect[4] = {0xAABBCCDD, 0xBBCCDD44, 0xCCDD3344, 0xDD223344};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        c.gpr[T0] = kData;
        poke(kData, {mem});
        poke(kCode, {lwl(T2, k, T0)});
        c.gpr[T2] = reg;
        exec(kCode);
        EXPECT_EQ(c.gpr[T2], lwl_expect[k]);
        poke(kCode, {lwr(T2, k, T0)});
        c.gpr[T2] = reg;
        exec(kCode);
        EXPECT_EQ(c.gpr[T2], lwr_expect[k]);
        poke(kCode, {swl(T1, k, T0)});
        c.gpr[T1] = reg;
        exec(kCode);
        EXPECT_EQ(peek(kData), swl_expect[k]);
        // SWL has just changed the word, so it is set back before SWR merges into it.
        poke(kData, {mem});
        poke(kCode, {swr(T1, k, T0)});
        exec(kCode);
        EXPECT_EQ(peek(kData), swr_expect[k]);
    }
    // An unaligned pair assembles the word at any address.
    poke(kData, {0x44332211u, 0x88776655u});
    // For the word at kData + 1, LWR takes the bytes 22 33 44 into the low three places. LWL at
    // kData + 4 adds 55 on top. All four bytes are replaced, so the old register value does not
    // matter.
    poke(kCode, {lwr(T2, 1, T0), lwl(T2, 4, T0)});
    run(kCode, 2);
    EXPECT_EQ(c.gpr[T2], 0x55443322u);
}

// The same three words run at both bases. The first ADDU sits directly behind the load and sees
// the old v0 in the kernel area but the new one in game RAM. The second ADDU sees the loaded value
// in both.
TEST_F(Interp, LoadDelayOnlyInTheKernelAreaAndRom) {
    poke(kData, {0x12345678u});
    for (uint32_t base : {kKernel, kCode}) {
        SCOPED_TRACE(std::hex);
        poke(base, {lw(V0, 0, T0), addu(V1, V0, 0), addu(A0, V0, 0)});
        c.gpr[T0] = kData;
        // The old value must differ from the loaded one, or the delay could not be seen.
        c.gpr[V0] = 0xAAAA5555u;
        run(base, 3);
        EXPECT_EQ(c.gpr[V1], base == kKernel ? 0xAAAA5555u : 0x12345678u) << std::hex << base;
        EXPECT_EQ(c.gpr[A0], 0x12345678u);
        EXPECT_EQ(c.gpr[V0], 0x12345678u);
    }
    // ROM code (the word is handed over directly: the interpreter never fetches ROM).
    c.gpr[V0] = 0xAAAA5555u;
    uint32_t next;
    // The pending load is kept in the CPU state between these calls, so the three words must be
    // executed in sequence on the same c. t0 still holds kData from the loop above.
    exec_one_fetched(&c, 0xBFC00100u, lw(V0, 0, T0), &next);
    exec_one_fetched(&c, 0xBFC00104u, addu(V1, V0, 0), &next);
    exec_one_fetched(&c, 0xBFC00108u, addu(A0, V0, 0), &next);
    EXPECT_EQ(c.gpr[V1], 0xAAAA5555u);
    EXPECT_EQ(c.gpr[A0], 0x12345678u);
}

TEST_F(Interp, DelayedLoadFeedsAnLwrIntoTheSameRegister) {
    poke(kData, {0x11223344u, 0xAABBCCDDu});
    poke(kKernel, {lw(5, 0, T0), lwr(5, 5, T0)});
    c.gpr[T0] = kData;
    c.gpr[5] = 0x99999999u;
    // The two NOPs give the delayed results time to reach the register before it is checked.
    poke(kKernel + 8, {NOP, NOP});
    run(kKernel, 4);
    // LWR at offset 1 keeps the top byte of the loaded value, not of the old one.
    EXPECT_EQ(c.gpr[5], 0x11AABBCCu);
}

TEST_F(Interp, SecondDelayedLoadToTheSameRegisterWins) {
    // The second load brings back the register's old value: it must still
    // replace the first load's pending value.
    poke(kData, {0x11111111u, 0x22222222u});
    poke(kKernel, {lw(V0, 0, T0), lw(V0, 4, T0), NOP, NOP});
    c.gpr[T0] = kData;
    // Equal to the second word on purpose. Code that decides by whether the register's value has
    // changed would take this load for no load at all and let 0x11111111 through.
    c.gpr[V0] = 0x22222222u;
    run(kKernel, 4);
    EXPECT_EQ(c.gpr[V0], 0x22222222u);

    poke(kKernel, {lw(V0, 0, T0), lw(V0, 4, T0), addu(V1, V0, 0), NOP});
    c.gpr[V0] = 0x33333333u;
    run(kKernel, 4);
    // The ADDU is in the second load's delay slot. It sees neither loaded word but the value from
    // before both, because the second load cancels the first one's pending write.
    EXPECT_EQ(c.gpr[V1], 0x33333333u);
    EXPECT_EQ(c.gpr[V0], 0x22222222u);
}

// A misaligned access, or a jump to a misaligned address, with the expected exception code: 4 for
// loads and jump targets, 5 for stores.
struct AdelCase {
    const char* name;
    uint32_t insn;
    uint32_t base;
    uint32_t code;
};

TEST_F(Interp, MisalignedAccessesRaiseAddressErrors) {
    const AdelCase cases[] = {
        {"lw +2", lw(T2, 2, T0), kData, 4},
        {"lh +1", lh(T2, 1, T0), kData, 4},
        {"lhu +3", lhu(T2, 3, T0), kData, 4},
        {"sh +1", sh(T1, 1, T0), kData, 5},
        {"sw +2", sw(T1, 2, T0), kData, 5},
        {"jr to bit 1", jr(T0), 0x80012102, 4},
        {"jalr to bit 0", jalr(RA, T0), 0x80012101, 4},
    };
    for (const AdelCase& k : cases) {
        // The second value also has bit 22 set, which moves the exception vector from 0x80000080
        // in RAM to 0xBFC00180 in ROM.
        for (uint32_t sr : {0x00000401u, 0x00400401u}) {
            SCOPED_TRACE(k.name);
            poke(kCode, {k.insn, NOP});
            poke(kData, {0x5A5A5A5Au});
            c.gpr[T0] = k.base;
            c.gpr[T1] = 0xFFFFFFFF;
            c.gpr[T2] = 0x77777777;
            c.cop0[12] = sr;
            c.cop0[13] = 0x80000300u; // stale BD and software bits
            EXPECT_EQ(exec(kCode), 1);
            // Opcode 0 means JR or JALR here, where the bad address is the register itself. For
            // loads and stores it is the base plus the offset, which is small and positive in all
            // these cases.
            const uint32_t addr = (k.insn >> 26) == 0 ? k.base : k.base + (k.insn & 0xFFFF);
            EXPECT_EQ(c.cop0[8], addr);
            // The stale BD bit is cleared since the fault is not in a delay slot, and the two
            // software bits are kept. A load gives 0x310 and a store 0x314.
            EXPECT_EQ(c.cop0[13], 0x00000300u | (k.code << 2));
            // For the two jumps as well, EPC is the address of the jump and not its bad target.
            EXPECT_EQ(c.cop0[14], kCode);
            // Entering an exception shifts the low six mode bits of SR left by two: 0x401 becomes
            // 0x404, so interrupts are off in the handler. The higher bits are kept.
            EXPECT_EQ(c.cop0[12], (sr & ~0x3Fu) | 0x4u);
            EXPECT_EQ(c.pc, (sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u);
            // A faulting access has no side effect: the load's destination and the word in memory
            // keep their old values.
            EXPECT_EQ(c.gpr[T2], 0x77777777u);
            EXPECT_EQ(peek(kData), 0x5A5A5A5Au);
        }
    }
    // SB has no alignment rule.
    poke(kCode, {sb(T1, 1, T0)});
    c.gpr[T0] = kData;
    c.gpr[T1] = 0xEE;
    uint32_t next;
    EXPECT_EQ(exec(kCode, &next), 0);
    // Only byte 1 changes, from 5A to EE, in the word left by the loop above.
    EXPECT_EQ(peek(kData), 0x5A5AEE5Au);
}

// The fault belongs to the slot, but EPC must point at the branch so that a return runs both
// again. This holds even for the BNE here, which compares register 0 with itself and is never
// taken.
TEST_F(Interp, AddressErrorInADelaySlotIsTakenAtTheBranch) {
    const uint32_t branches[] = {beq(0, 0, 8), bne(0, 0, 8), j(0x00030000), jal(0x00012100), jr(T1)};
    for (uint32_t b : branches) {
        SCOPED_TRACE(std::hex);
        poke(kCode, {b, lw(T2, 2, T0)});
        poke(0x80012100, {NOP});
        c.gpr[T0] = kData;
        c.gpr[T1] = 0x80012100;
        c.cop0[12] = 0x401;
        c.cop0[13] = 0;
        EXPECT_EQ(exec(kCode), 1) << b;
        // The exception vector replaces the branch target: the branch must not overwrite c.pc
        // after its slot has faulted.
        EXPECT_EQ(c.pc, 0x80000080u) << b;
        EXPECT_EQ(c.cop0[14], kCode) << "EPC at the branch " << b;
        EXPECT_EQ(c.cop0[13], 0x80000000u | (4u << 2)) << "BD set " << b;
        EXPECT_EQ(c.cop0[8], kData + 2) << b;
    }
}

TEST_F(Interp, Cop0MovesAndRfe) {
    poke(kCode, {mtc0(T0, 13)});
    c.gpr[T0] = 0xFFFFFFFF;
    c.cop0[13] = 0;
    exec(kCode);
    // All ones are written over a zero register, so whatever appears is exactly the writable part.
    EXPECT_EQ(c.cop0[13], 0x300u) << "only bits 8 and 9 of CAUSE are writable";

    poke(kCode, {mtc0(T0, 12), mfc0(T2, 12)});
    c.gpr[T0] = 0x12345678;
    run(kCode, 2);
    EXPECT_EQ(c.cop0[12], 0x12345678u);
    EXPECT_EQ(c.gpr[T2], 0x12345678u);
    EXPECT_EQ(c.load_delay_reg, T2) << "MFC0 arms the cycle model's load delay";
    EXPECT_EQ(c.load_delay_absorb, 0u);

    poke(kCode, {rfe()});
    c.cop0[12] = 0x0000003C;
    exec(kCode);
    // RFE copies bits 2 to 5 down to bits 0 to 3 and leaves bits 4 and 5 alone: from 0x3C the low
    // four bits become 0xF and 0x30 stays.
    EXPECT_EQ(c.cop0[12], 0x3Fu);
}

// These two calls are carried out by the interpreter itself: there is no jump to the exception
// vector and execution goes on at the next word. a0 = 1 clears the interrupt enable bit and
// returns 1 in v0, as interrupts were on. a0 = 2 sets both bits of 0x401, also when SR was 0.
TEST_F(Interp, CriticalSectionSyscalls) {
    poke(kCode, {syscall_()});
    c.gpr[A0] = 1;
    c.cop0[12] = 0x401;
    uint32_t next;
    EXPECT_EQ(exec(kCode, &next), 0);
    EXPECT_EQ(next, kCode + 4);
    EXPECT_EQ(c.cop0[12], 0x400u);
    EXPECT_EQ(c.gpr[V0], 1u);
    c.gpr[A0] = 2;
    c.cop0[12] = 0;
    EXPECT_EQ(exec(kCode, &next), 0);
    EXPECT_EQ(c.cop0[12], 0x401u);
}

// One bit per register that an instruction reads or writes, as the cycle model sees it. Linking
// forms include r31. A load names only its base and not its destination, while a store names both
// of its registers. MTC0 and SYSCALL name none.
TEST_F(Interp, RoleMasks) {
    EXPECT_EQ(psx_cyc_dep_res_mask(addu(T2, T0, T1)), (1u << T0) | (1u << T1) | (1u << T2));
    EXPECT_EQ(psx_cyc_dep_res_mask(sll(T2, T1, 3)), (1u << T1) | (1u << T2));
    EXPECT_EQ(psx_cyc_dep_res_mask(jal(0x1000)), 1u << 31);
    EXPECT_EQ(psx_cyc_dep_res_mask(bgezal(T0, 1)), (1u << T0) | (1u << 31));
    EXPECT_EQ(psx_cyc_dep_res_mask(bgez(T0, 1)), 1u << T0);
    EXPECT_EQ(psx_cyc_dep_res_mask(lw(T2, 0, T0)), 1u << T0);
    EXPECT_EQ(psx_cyc_dep_res_mask(sw(T2, 0, T0)), (1u << T0) | (1u << T2));
    EXPECT_EQ(psx_cyc_dep_res_mask(lui(T2, 1)), 1u << T2);
    EXPECT_EQ(psx_cyc_dep_res_mask(mfhi(T2)), 1u << T2);
    EXPECT_EQ(psx_cyc_dep_res_mask(mthi(T0)), 1u << T0);
    EXPECT_EQ(psx_cyc_dep_res_mask(mult(T0, T1)), (1u << T0) | (1u << T1));
    EXPECT_EQ(psx_cyc_dep_res_mask(jalr(RA, T0)), (1u << T0) | (1u << RA));
    EXPECT_EQ(psx_cyc_dep_res_mask(mtc0(T0, 12)), 0u);
    EXPECT_EQ(psx_cyc_dep_res_mask(syscall_()), 0u);
}

// A short sequence and its total cost. The sums in the table follow the instructions in order, one
// term for each, or for each group.
struct CycleCase {
    const char* name;
    std::initializer_list<uint32_t> code;
    uint64_t cycles;
};

// Worked through for the longest case: the load costs 8, the first NOP 1, the next five nothing,
// and the last NOP 1 again, 10 in all. In the last case the ADDU that reads v0 is still free, but
// it ends the credit, so the NOP behind it pays 1.
TEST_F(Interp, CycleCostsWithTheInstructionCacheOff) {
    // Loads cost one step plus 7 (5 right after another load); the five
    // instructions after a load's commit absorb their cycle.
    const CycleCase cases[] = {
        {"one alu", {addu(T2, T0, T1)}, 1},
        {"alu then load", {addu(T2, T0, T1), lw(V0, 0, T0)}, 1 + 8},
        {"load then load", {lw(V0, 0, T0), lw(V1, 4, T0)}, 8 + 6},
        {"absorbed after a load", {lw(V0, 0, T0), addu(T2, T0, T1), addu(T3, T0, T1)}, 8 + 1 + 0},
        {"five absorbed",
         {lw(V0, 0, T0), NOP, NOP, NOP, NOP, NOP, NOP, NOP},
         8 + 1 + 0 + 0 + 0 + 0 + 0 + 1},
        {"touching the register ends the credit",
         {lw(V0, 0, T0), NOP, addu(T2, V0, 0), NOP},
         8 + 1 + 0 + 1},
    };
    for (const CycleCase& k : cases) {
        SCOPED_TRACE(k.name);
        // A full reset for each case, because a load leaves credit and delay state in c that would
        // make the next case cheaper. The cache model is then switched off again, so that only
        // execution costs are counted.
        psx_harness_reset(&c);
        g_psx_icache_active = 0;
        c.gpr[T0] = kData;
        uint32_t a = kCode;
        for (uint32_t w : k.code) {
            poke(a, {w});
            a += 4;
        }
        poke(a, {NOP});
        const uint64_t before = cycles();
        run(kCode, static_cast<int>(k.code.size()));
        EXPECT_EQ(cycles() - before, k.cycles);
    }
}

TEST_F(Interp, InstructionFetchRefillCosts) {
    // SetUp switched the model off after the reset. The tags are still the invalid ones from that
    // reset, so the first fetch meets a cold line.
    g_psx_icache_active = 1;
    poke(kCode, {NOP, NOP, NOP, NOP});
    uint64_t t = cycles();
    exec(kCode + 8); // word 2 of a cold line: refill 5, step 1
    EXPECT_EQ(cycles() - t, 6u);
    t = cycles();
    exec(kCode + 12); // now valid
    EXPECT_EQ(cycles() - t, 1u);
    t = cycles();
    exec(kCode); // words before the refill point stayed invalid
    // Refill from word 0 costs 7 and the step 1. It covers the whole line, so word 1 is a hit
    // afterwards.
    EXPECT_EQ(cycles() - t, 8u);
    t = cycles();
    exec(kCode + 4);
    EXPECT_EQ(cycles() - t, 1u);
    for (int i = 0; i < 2; ++i) { // uncached: always 4
        t = cycles();
        // The same RAM word as kCode, which is cached by now, but reached through the uncached
        // segment: 4 for the fetch and 1 for the step, the second time as well.
        exec(0xA0012000u);
        EXPECT_EQ(cycles() - t, 5u);
    }
}

} // namespace

namespace {

// Every instruction clears exactly the absorb counters of the registers its
// roles name (the role tables), and register 0's counter survives.
TEST_F(Interp, CycleStepClearsTheCountersOfTheNamedRegisters) {
    const uint32_t insns[] = {
        sll(T2, T1, 3),     srl(T2, T1, 3),    sra(T2, T1, 3),    sllv(T2, T1, T0), srlv(T2, T1, T0),
        srav(T2, T1, T0),   jr(T0),            jalr(T3, T0),      mfhi(T2),         mflo(T2),
        mthi(T0),           mtlo(T0),          mult(T0, T1),      multu(T0, T1),    div_(T0, T1),
        divu(T0, T1),       add(T2, T0, T1),   addu(T2, T0, T1),  sub(T2, T0, T1),  subu(T2, T0, T1),
        and_(T2, T0, T1),   or_(T2, T0, T1),   xor_(T2, T0, T1),  nor(T2, T0, T1),  slt(T2, T0, T1),
        sltu(T2, T0, T1),   bltz(T0, 4),       bgez(T0, 4),       bltzal(T0, 4),    bgezal(T0, 4),
        j(0x00012100),      jal(0x00012100),   beq(T0, T1, 4),    bne(T0, T1, 4),   blez(T0, 4),
        bgtz(T0, 4),        addi(T2, T0, 1),   addiu(T2, T0, 1),  slti(T2, T0, 1),  sltiu(T2, T0, 1),
        andi(T2, T0, 1),    ori(T2, T0, 1),    xori(T2, T0, 1),   lui(T2, 1),       sb(T1, 0, T0),
        sh(T1, 0, T0),      swl(T1, 0, T0),    sw(T1, 0, T0),     swr(T1, 0, T0),   mtc0(T1, 3),
        addu(T2, 0, T1),    sll(0, 0, 0),
    };
    for (uint32_t insn : insns) {
        SCOPED_TRACE(::testing::Message() << std::hex << insn);
        // The NOP fills the delay slot for the branches and jumps. It names only register 0, so it
        // clears no counter that the test expects to survive.
        poke(kCode, {insn, NOP});
        poke(0x80012100, {NOP});
        // Serves as jump target and as store address, so it must be word aligned: otherwise JR, SH
        // or SW would raise an address error.
        c.gpr[T0] = 0x80012100;
        c.gpr[T1] = 1;
        // There are 33 counters: one for each register and slot 32, which stands for no register.
        for (int r = 0; r < 33; ++r) c.read_absorb[r] = 9;
        c.read_absorb_which = 32; // slot 32 absorbs: nothing is charged
        c.load_delay_reg = 0x20;
        c.load_delay_absorb = 9;
        exec(kCode);
        // Bit 0 is dropped because register 0's counter is never cleared, even when an instruction
        // such as NOP names that register.
        const uint32_t mask = psx_cyc_dep_res_mask(insn) & ~1u;
        EXPECT_EQ(c.read_absorb[0], 9);
        // For addu t2, t0, t1 the mask has bits 8, 9 and 10, so those three counters must be 0 and
        // the other 28 still 9. Checking the untouched ones catches an instruction that clears too
        // much.
        for (int r = 1; r < 32; ++r)
            EXPECT_EQ(c.read_absorb[r], (mask >> r) & 1u ? 0 : 9) << "register " << r;
    }
}

} // namespace
