// Precise geometry shadows: the GTE's projection through a GTE store to the GPU's vertex lookup,
// generation invalidation, suppression, the lookup's acceptance rules and the ALU rule table.
#include <gtest/gtest.h>

#include "core/gte/gte.h"
#include "gpu/pgxp.h"
#include "support/ws_fixture.h"

namespace {
using namespace ws_test;

class Pgxp : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(0.5f);
        pgxp_invalidate_all();
    }
    void TearDown() override {
        pgxp_set_enabled(0);
        pgxp_set_cpu_mode(0);
        WsTest::TearDown();
    }
    static uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
        return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
    }
    static uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
        return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
    }
};

TEST_F(Pgxp, ProjectionReachesTheVertexLookup) {
    CPUState cpu{};
    memory_attach_cpu(&cpu);
    // Identity rotation, no translation, H = 256, offsets (160, 120); V0 = (102, 50, 1024):
    // n = H / SZ3 = 0.25 exactly, x = 160 + 25.5, y = 120 + 12.5.
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    for (uint32_t r = 5; r <= 7; ++r) gte_write_ctrl(&cpu, r, 0);
    gte_write_ctrl(&cpu, 24, 160u << 16);
    gte_write_ctrl(&cpu, 25, 120u << 16);
    gte_write_ctrl(&cpu, 26, 256);
    gte_write_data(&cpu, 0, 50u << 16 | 102u);
    gte_write_data(&cpu, 1, 1024);
    gte_execute(&cpu, 0x00080001u);  // RTPS, sf = 1
    const uint32_t raw = gte_read_data(&cpu, 14);
    EXPECT_EQ(raw, 132u << 16 | 185u);
    // The game stores SXY2 into a packet (SWC2), the GPU later reads it back from there.
    const uint32_t addr = 0x80008004u;
    set_ram32(addr, raw);
    gte_precision_store_word(addr, 14);
    int32_t x = 0, y = 0;
    uint16_t w = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(addr, raw, 185, 132, &x, &y, &w), 2);
    EXPECT_EQ(x, (int32_t)(185.5 * 65536));
    EXPECT_EQ(y, (int32_t)(132.5 * 65536));
    EXPECT_EQ(w, 1024);
    // An integer store of the same word (a register without a shadow) kills the precision.
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 8, 4), addr, raw);
    EXPECT_EQ(pgxp_get_precise_vertex(addr, raw, 185, 132, &x, &y, &w), 0);
    EXPECT_EQ(x, 185 << 16);
    // Restore the shadow, then one invalidate ends it too.
    gte_precision_store_word(addr, 14);
    EXPECT_EQ(pgxp_get_precise_vertex(addr, raw, 185, 132, &x, &y, &w), 2);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_get_precise_vertex(addr, raw, 185, 132, &x, &y, &w), 0);
}

TEST_F(Pgxp, LookupAcceptanceRules) {
    CPUState cpu{};
    const uint32_t addr = 0x80009000u, raw = 20u << 16 | 10u;
    auto seed = [&](double px, double py) {
        pgxp_test_seed_gte_sxy(2, raw, (int32_t)(px * 65536), (int32_t)(py * 65536), 0, 1);
        psx_pgxp_cop2(&cpu, i_type(0x3A, 0, 14, 0), raw, addr);  // SWC2 of SXY2
    };
    uint64_t before[10], after[10];
    int32_t x, y;
    uint16_t w;
    struct {
        double px, py;
        float tolerance;
        int want, counter;  // counter index that moves
    } cases[] = {
        {10.25, 20.0, 0.5f, 2, 1},   // dataflow hit
        {10.75, 20.0, 0.5f, 0, 6},   // tolerance reject
        {10.75, 20.0, -1.0f, 2, 1},  // negative tolerance: no test
        {11.2, 20.0, 0.5f, 0, 5},    // truncates to 11: trunc reject
        {10.0, 20.25, 0.5f, 2, 1},   // the same rules on y: a hit
        {10.0, 20.75, 0.5f, 0, 6},   // tolerance reject on y
        {10.0, 20.75, -1.0f, 2, 1},  // no test on y either
        {10.0, 21.2, 0.5f, 0, 5},    // trunc reject on y
    };
    for (const auto& c : cases) {
        seed(c.px, c.py);
        pgxp_set_tolerance(c.tolerance);
        pgxp_get_stats(before);
        EXPECT_EQ(pgxp_get_precise_vertex(addr, raw, 10, 20, &x, &y, &w), c.want) << c.px << "," << c.py;
        pgxp_get_stats(after);
        EXPECT_EQ(after[c.counter], before[c.counter] + 1) << c.px << "," << c.py;
    }
    // A different vertex word at the address: value mismatch, then the integer fallback.
    seed(10.25, 20.0);
    pgxp_get_stats(before);
    EXPECT_EQ(pgxp_get_precise_vertex(addr, raw + 1, 11, 20, &x, &y, &w), 0);
    pgxp_get_stats(after);
    EXPECT_EQ(after[4], before[4] + 1);
    // A byte store into the word kills the touched half only.
    seed(10.25, 20.5);
    psx_pgxp_store(&cpu, i_type(0x28, 0, 0, 0), addr + 2, 0x14);
    EXPECT_EQ(pgxp_get_precise_vertex(addr, raw, 10, 20, &x, &y, &w), 0);
    int32_t gx = 0;
    uint16_t flags = 0;
    psx_pgxp_load(&cpu, i_type(0x21, 0, 9, 0), addr, 10);  // LH of the low half survives
    EXPECT_TRUE(pgxp_test_get_reg(9, &gx, nullptr, &flags));
    EXPECT_EQ(flags & 1, 1);
    EXPECT_EQ(gx, (int32_t)(10.25 * 65536));
}

TEST_F(Pgxp, SuppressionDefersAndWrapZeroes) {
    pgxp_test_seed_gte_sxy(0, 5, 5 << 16, 0, 0, 1);
    const uint32_t g = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_FALSE(pgxp_test_active());
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(pgxp_suppress_end(), 1);  // back to 0: enabled
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    EXPECT_TRUE(pgxp_test_active());
    pgxp_test_set_generation(0xFFFFFFFFu);
    pgxp_test_seed_gte_sxy(0, 5, 5 << 16, 0, 0, 1);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    uint32_t raw = 1;
    int32_t live = 1;
    pgxp_test_get_gte_sxy(0, &raw, nullptr, nullptr, nullptr, &live);
    EXPECT_EQ(raw, 0u);
    EXPECT_EQ(live, 0);
}

TEST_F(Pgxp, AluRuleTable) {
    CPUState cpu{};
    const int32_t X = 0x00058000, Y = 0x0003C000;  // 5.5 and 3.75
    const uint32_t v1 = 3u << 16 | 5u;
    struct Case {
        const char* what;
        int cpu_mode;
        uint32_t word, result, a, b;
        uint32_t dst;
        uint16_t flags;  // expected valid bits
        int32_t x, y;
    } cases[] = {
        {"addu move", 0, r_type(1, 0, 3, 0, 0x21), v1, v1, 0, 3, 3, X, Y},
        {"lui", 0, i_type(0x0F, 0, 4, 0x1234), 0x12340000u, 0, 0, 4, 3, 0, 0x12340000},
        {"ori high", 1, i_type(0x0D, 5, 6, 0x10), 7u << 16 | 0x10, 7u << 16, 0x10, 6, 3,
         0x100000, 0x70000},
        {"sll 16", 1, r_type(0, 1, 7, 16, 0x00), 5u << 16, v1, 16, 7, 3, 0, X},
        {"sra 16", 1, r_type(0, 1, 8, 16, 0x03), 3u, v1, 16, 8, 3, Y, 0},
        {"addiu", 1, i_type(0x09, 1, 9, 2), v1 + 2, v1, 2, 9, 3, X + 0x20000, Y},
        {"addu two", 1, r_type(1, 1, 10, 0, 0x21), v1 * 2, v1, v1, 10, 3, 2 * X, 2 * Y},
        {"addiu no cpu mode", 0, i_type(0x09, 1, 11, 2), v1 + 2, v1, 2, 11, 0, 0, 0},
        {"xor", 1, r_type(1, 1, 12, 0, 0x26), 0, v1, v1, 12, 0, 0, 0},
    };
    for (const Case& c : cases) {
        pgxp_set_cpu_mode(c.cpu_mode);
        pgxp_test_set_reg(1, v1, X, Y, 3);
        pgxp_test_set_reg(5, 7u << 16, 0, 0x70000, 2);
        psx_pgxp_alu(&cpu, c.word, c.result, c.a, c.b);
        int32_t x = -1, y = -1;
        uint16_t flags = 0xFF;
        ASSERT_TRUE(pgxp_test_get_reg(c.dst, &x, &y, &flags)) << c.what;
        EXPECT_EQ(flags & 3, c.flags) << c.what;
        if (c.flags & 1) {
            EXPECT_EQ(x, c.x) << c.what;
        }
        if (c.flags & 2) {
            EXPECT_EQ(y, c.y) << c.what;
        }
    }
}

}  // namespace
