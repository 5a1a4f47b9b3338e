// GTE register file: read and write rules of every register, through the CPUState backing
// and through the unpacked register file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/gte/gte.h"
#include "core/gte/gte_internal.h"

namespace {

using PSXVarnok::GTE::GTEState;

// Drives one table of register writes and expected reads through two views of the GTE registers:
// the raw cop2 word arrays inside CPUState and the unpacked GTEState. A case starts from a zeroed
// state, applies its writes in order and then checks its reads, so both paths have to give the
// same answers. The later tests fill the raw arrays with words that break the register rules and
// check that a data write, a control write or the explicit canonicalize call repairs them, while
// reads apply the rules on their own. A round trip through unpack and pack ties the two views
// together.
enum Kind { DATA, CTRL };

// Applied in list order, which matters for FIFO pushes and for registers that change each other,
// such as 28 and 9..11.
struct Write {
    Kind kind;
    uint32_t reg;
    uint32_t value;
};
// expect is the full 32-bit word, so it checks the extension in the high half as well as the low
// 16 bits.
struct Read {
    Kind kind;
    uint32_t reg;
    uint32_t expect;
};
struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<Read> reads;
};

// IR to colour divides by 128 and clamps: 0x0100 and 0x017F both give 2, while 0x7FFF gives 255
// and is held to 31. The other way, 0x1234 splits into the 5-bit fields 0x14, 0x11 and 0x04, each
// shifted left by 7 into IR1..IR3.
const std::vector<Case>& cases() {
    // Data register 31 counts the leading bits equal to bit 31 of register 30: eight zeros in
    // 0x00F00000, eight ones in 0xFF0F0000, and the whole 32 for both 0 and 0xFFFFFFFF.
    static const std::vector<Case> k = {
        // 16-bit registers that read back zero-extended
        {"VZ0 zero-extends", {{DATA, 1, 0xFFFF8000}}, {{DATA, 1, 0x00008000}}},
        {"VZ1 zero-extends", {{DATA, 3, 0x1234ABCD}}, {{DATA, 3, 0x0000ABCD}}},
        {"VZ2 zero-extends", {{DATA, 5, 0xFFFFFFFF}}, {{DATA, 5, 0x0000FFFF}}},
        {"OTZ zero-extends", {{DATA, 7, 0xFFFF8001}}, {{DATA, 7, 0x00008001}}},
        {"SZ0..SZ3 zero-extend",
         {{DATA, 16, 0xFFFF8000}, {DATA, 17, 0x00017FFF}, {DATA, 18, 0xFFFFFFFF}, {DATA, 19, 0x80000001}},
         {{DATA, 16, 0x8000}, {DATA, 17, 0x7FFF}, {DATA, 18, 0xFFFF}, {DATA, 19, 0x0001}}},
        // IR registers sign-extend
        {"IR0 sign-extends", {{DATA, 8, 0x00008000}}, {{DATA, 8, 0xFFFF8000}}},
        {"IR1 sign-extends", {{DATA, 9, 0xFFFF8000}}, {{DATA, 9, 0xFFFF8000}}},
        {"IR2 drops the high half", {{DATA, 10, 0x12347FFF}}, {{DATA, 10, 0x00007FFF}}},
        {"IR3 sign-extends", {{DATA, 11, 0x0000FFFF}}, {{DATA, 11, 0xFFFFFFFF}}},
        // IRGB/ORGB follow IR1..IR3
        {"IR1 0x0F80 gives colour 31",
         {{DATA, 10, 0}, {DATA, 11, 0}, {DATA, 9, 0x0F80}},
         {{DATA, 28, 0x001F}, {DATA, 29, 0x001F}}},
        {"negative IR1 gives colour 0",
         {{DATA, 10, 0}, {DATA, 11, 0}, {DATA, 9, 0xFFFFFFFF}},
         {{DATA, 28, 0}, {DATA, 29, 0}}},
        {"IR saturates at 31 and truncates by 128",
         {{DATA, 9, 0x7FFF}, {DATA, 10, 0x0100}, {DATA, 11, 0x017F}},
         {{DATA, 28, 31u | (2u << 5) | (2u << 10)}, {DATA, 29, 31u | (2u << 5) | (2u << 10)}}},
        {"IRGB 0x7FFF expands to IR 0x0F80",
         {{DATA, 28, 0x7FFF}},
         {{DATA, 9, 0x0F80}, {DATA, 10, 0x0F80}, {DATA, 11, 0x0F80}, {DATA, 28, 0x7FFF}, {DATA, 29, 0x7FFF}}},
        {"IRGB keeps 15 bits",
         {{DATA, 28, 0xFFFF1234}},
         {{DATA, 9, 0x14u << 7}, {DATA, 10, 0x11u << 7}, {DATA, 11, 0x04u << 7}, {DATA, 28, 0x1234},
          {DATA, 29, 0x1234}}},
        {"ORGB write is ignored",
         {{DATA, 9, 0x0F80}, {DATA, 10, 0}, {DATA, 11, 0}, {DATA, 29, 0x7FFF}},
         {{DATA, 29, 0x001F}, {DATA, 28, 0x001F}, {DATA, 10, 0}}},
        // Screen FIFO
        {"SXYP pushes the FIFO",
         {{DATA, 15, 0x00010002}, {DATA, 15, 0x00030004}, {DATA, 15, 0x00050006}},
         {{DATA, 12, 0x00010002}, {DATA, 13, 0x00030004}, {DATA, 14, 0x00050006}, {DATA, 15, 0x00050006}}},
        {"SXY2 also sets SXYP without a push",
         {{DATA, 12, 0x11111111}, {DATA, 13, 0x22222222}, {DATA, 14, 0x33333333}},
         {{DATA, 12, 0x11111111}, {DATA, 13, 0x22222222}, {DATA, 14, 0x33333333}, {DATA, 15, 0x33333333}}},
        // Leading-sign count
        {"LZCS 0x00F00000 counts 8", {{DATA, 30, 0x00F00000}}, {{DATA, 31, 8}, {DATA, 30, 0x00F00000}}},
        {"LZCS 0 counts 32", {{DATA, 30, 0}}, {{DATA, 31, 32}}},
        {"LZCS -1 counts 32", {{DATA, 30, 0xFFFFFFFF}}, {{DATA, 31, 32}}},
        {"LZCS 0xFF0F0000 counts 8 ones", {{DATA, 30, 0xFF0F0000}}, {{DATA, 31, 8}}},
        {"LZCS 0x80000000 counts 1", {{DATA, 30, 0x80000000}}, {{DATA, 31, 1}}},
        {"LZCS 1 counts 31", {{DATA, 30, 1}}, {{DATA, 31, 31}}},
        {"LZCR write is ignored", {{DATA, 30, 0x00F00000}, {DATA, 31, 3}}, {{DATA, 31, 8}}},
        // Registers stored as written
        {"RES1 reads 0", {{DATA, 23, 0x12345678}}, {{DATA, 23, 0}}},
        {"plain data registers",
         {{DATA, 0, 0x80017FFF}, {DATA, 6, 0xDEADBEEF}, {DATA, 20, 0x01020304}, {DATA, 24, 0x80000000},
          {DATA, 27, 0xFFFFFFFF}},
         {{DATA, 0, 0x80017FFF}, {DATA, 6, 0xDEADBEEF}, {DATA, 20, 0x01020304}, {DATA, 24, 0x80000000},
          {DATA, 27, 0xFFFFFFFF}}},
        {"data register 32 is nothing", {{DATA, 32, 0x12345678}}, {{DATA, 32, 0}, {DATA, 0, 0}}},
        // Control registers
        {"FLAG keeps bits 12..30", {{CTRL, 31, 0xFFFFFFFF}}, {{CTRL, 31, 0x7FFFF000}}},
        {"H zero-extends", {{CTRL, 26, 0xFFFF8000}}, {{CTRL, 26, 0x00008000}}},
        {"RT33, L33, LB3 zero-extend",
         {{CTRL, 4, 0xFFFF8000}, {CTRL, 12, 0x1234FFFF}, {CTRL, 20, 0x80000001}},
         {{CTRL, 4, 0x8000}, {CTRL, 12, 0xFFFF}, {CTRL, 20, 0x0001}}},
        {"ZSF3 sign-extends", {{CTRL, 29, 0xFFFF8000}}, {{CTRL, 29, 0xFFFF8000}}},
        {"DQA and ZSF4 sign-extend",
         {{CTRL, 27, 0x00008000}, {CTRL, 30, 0x12347FFF}},
         {{CTRL, 27, 0xFFFF8000}, {CTRL, 30, 0x00007FFF}}},
        {"plain control registers",
         {{CTRL, 0, 0x80017FFF}, {CTRL, 5, 0xFFFFFFFF}, {CTRL, 24, 0x80000000}, {CTRL, 28, 0x12345678}},
         {{CTRL, 0, 0x80017FFF}, {CTRL, 5, 0xFFFFFFFF}, {CTRL, 24, 0x80000000}, {CTRL, 28, 0x12345678}}},
        {"control register 32 is nothing", {{CTRL, 32, 0x12345678}}, {{CTRL, 32, 0}, {CTRL, 0, 0}}},
    };
    return k;
}

TEST(GteRegisters, BackingReadsFollowWrites) {
    for (const Case& c : cases()) {
        // A new zeroed state per case: rows that read a register they never wrote, such as data 0
        // after a write to 32, depend on it.
        CPUState ctx{};
        // Data and control registers share their numbers, so kind has to pick the accessor: 31 is
        // the leading-sign count on one side and FLAG on the other.
        for (const Write& w : c.writes) {
            if (w.kind == DATA)
                gte_write_data(&ctx, w.reg, w.value);
            else
                gte_write_ctrl(&ctx, w.reg, w.value);
        }
        for (const Read& r : c.reads) {
            const uint32_t got = r.kind == DATA ? gte_read_data(&ctx, r.reg) : gte_read_ctrl(&ctx, r.reg);
            EXPECT_EQ(got, r.expect) << c.name << ": " << (r.kind == DATA ? "data " : "ctrl ") << r.reg;
        }
    }
}

// Runs the same table without the cop2 arrays, so a rule changed in just one of the two paths
// fails in one of the two tests.
TEST(GteRegisters, UnpackedFileFollowsTheSameRules) {
    for (const Case& c : cases()) {
        GTEState s{};
        for (const Write& w : c.writes) {
            if (w.kind == DATA)
                PSXVarnok::GTE::gte_mtc2(s, w.reg, w.value);
            else
                PSXVarnok::GTE::gte_ctc2(s, w.reg, w.value);
        }
        for (const Read& r : c.reads) {
            const uint32_t got =
                r.kind == DATA ? PSXVarnok::GTE::gte_mfc2(s, r.reg) : PSXVarnok::GTE::gte_cfc2(s, r.reg);
            EXPECT_EQ(got, r.expect) << c.name << ": " << (r.kind == DATA ? "data " : "ctrl ") << r.reg;
        }
    }
}

TEST(GteRegisters, OutOfRangeWritesChangeNothing) {
    CPUState ctx{};
    for (int i = 0; i < 32; ++i) {
        ctx.cop2_data[i] = 0;
        ctx.cop2_ctrl[i] = 0;
    }
    // Taken after the clear and before the bad writes. Comparing whole arrays shows that a number
    // past 31 is not wrapped onto a lower register, as 32 to 0 or 99 to 3.
    CPUState before = ctx;
    gte_write_data(&ctx, 32, 0xFFFFFFFF);
    gte_write_ctrl(&ctx, 99, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(ctx.cop2_data, before.cop2_data, sizeof ctx.cop2_data), 0);
    EXPECT_EQ(std::memcmp(ctx.cop2_ctrl, before.cop2_ctrl, sizeof ctx.cop2_ctrl), 0);
}

// A backing filled by a savestate may hold any words; writes and the explicit call fix it.
void fill_non_canonical(CPUState& ctx) {
    // Register r gets 0xFFFF8000 + r, for example 0xFFFF801B for 27. The set high half is wrong
    // for a zero-extended register, while bit 15 makes it right for a sign-extended one.
    for (int i = 0; i < 32; ++i) {
        ctx.cop2_data[i] = 0xFFFF0000u | (0x8000u + static_cast<uint32_t>(i));
        ctx.cop2_ctrl[i] = 0xFFFF0000u | (0x8000u + static_cast<uint32_t>(i));
    }
    // Word 31 keeps 0xFFFF801F from the loop, so it can only become 8 by being counted again from
    // this word.
    ctx.cop2_data[30] = 0x00F00000;  // LZCS
}

// Looks at the stored words and not at the read functions, which apply the rules themselves and
// would hide a word that was left raw.
void expect_canonical(const CPUState& ctx) {
    const uint32_t* d = ctx.cop2_data;
    const uint32_t* c = ctx.cop2_ctrl;
    for (int r : {1, 3, 5, 7, 16, 17, 18, 19}) EXPECT_EQ(d[r] >> 16, 0u) << "data " << r;
    for (int r : {8, 9, 10, 11}) EXPECT_EQ(d[r], 0xFFFF0000u | (0x8000u + r)) << "data " << r;
    // The fill makes these two differ, 0xFFFF800F against 0xFFFF800E.
    EXPECT_EQ(d[15], d[14]);
    EXPECT_EQ(d[23], 0u);
    EXPECT_EQ(d[28], 0u);  // IR1..IR3 negative: colour 0
    EXPECT_EQ(d[29], 0u);
    EXPECT_EQ(d[31], 8u);
    for (int r : {4, 12, 20, 26}) EXPECT_EQ(c[r], 0x8000u + r) << "ctrl " << r;
    // The filled words are already right here; the check catches a pass that clears the high half
    // of a signed register.
    for (int r : {27, 29, 30}) EXPECT_EQ(c[r], 0xFFFF0000u | (0x8000u + r)) << "ctrl " << r;
    // untouched words keep their value
    EXPECT_EQ(d[0], 0xFFFF8000u);
    EXPECT_EQ(c[28], 0xFFFF801Cu);
}

TEST(GteRegisters, WritesCanonicalizeTheWholeBackingFirst) {
    CPUState ctx{};
    fill_non_canonical(ctx);
    // Register 6 is not among those checked by expect_canonical, so the corrections seen there
    // must come from the pass over the other words, control registers included.
    gte_write_data(&ctx, 6, 0x01020304);
    expect_canonical(ctx);
    EXPECT_EQ(ctx.cop2_data[6], 0x01020304u);

    // A second filled state is needed: the first is canonical by now and would pass whatever the
    // control write did.
    CPUState ctx2{};
    fill_non_canonical(ctx2);
    gte_write_ctrl(&ctx2, 5, 7);
    expect_canonical(ctx2);
    EXPECT_EQ(ctx2.cop2_ctrl[5], 7u);
}

TEST(GteRegisters, CanonicalizeAfterStateLoad) {
    CPUState ctx{};
    fill_non_canonical(ctx);
    gte_canonicalize_cpu_state(&ctx);
    expect_canonical(ctx);
}

TEST(GteRegisters, ReadsApplyTheRulesToARawBacking) {
    CPUState ctx{};
    fill_non_canonical(ctx);
    EXPECT_EQ(gte_read_data(&ctx, 1), 0x8001u);
    EXPECT_EQ(gte_read_data(&ctx, 9), 0xFFFF8009u);
    // Stored word 15 is 0xFFFF800F, so the mirror of word 14 is made by the read.
    EXPECT_EQ(gte_read_data(&ctx, 15), ctx.cop2_data[14]);
    EXPECT_EQ(gte_read_data(&ctx, 23), 0u);
    EXPECT_EQ(gte_read_data(&ctx, 31), 8u);
    EXPECT_EQ(gte_read_ctrl(&ctx, 26), 0x801Au);
    EXPECT_EQ(gte_read_ctrl(&ctx, 27), 0xFFFF801Bu);
    // FLAG reads as stored
    EXPECT_EQ(gte_read_ctrl(&ctx, 31), 0xFFFF801Fu);
}

TEST(GteRegisters, UnpackPackRoundTripsACanonicalBacking) {
    CPUState ctx{};
    for (int i = 0; i < 32; ++i) {
        // Unsigned products wrap modulo 2^32 and give each register its own bit pattern, so a lost
        // or swapped field shows up.
        ctx.cop2_data[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
        ctx.cop2_ctrl[i] = 0x85EBCA6Bu * static_cast<uint32_t>(i + 7);
    }
    gte_canonicalize_cpu_state(&ctx);
    // FLAG is cut to bits 12..30 by hand, the same bits a control write to 31 keeps.
    ctx.cop2_ctrl[31] &= 0x7FFFF000u;
    GTEState s;
    PSXVarnok::GTE::gte_unpack(ctx.cop2_data, ctx.cop2_ctrl, s);
    // Separate output arrays, so a word that packing skipped cannot match merely because the
    // source still held it.
    uint32_t d[32], c[32];
    PSXVarnok::GTE::gte_pack(s, d, c);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(d[i], ctx.cop2_data[i]) << "data " << i;
        EXPECT_EQ(c[i], ctx.cop2_ctrl[i]) << "ctrl " << i;
    }
}

}  // namespace
