// Multiplier/divider and GTE latencies and stalls against the timing tables.
#include <gtest/gtest.h>

#include "core/timing/cycles.h"
#include "core/exec/interp_harness.h"
#include "core/cpu/muldiv.h"

namespace {

// The signed latency steps up once rs needs more than 11 bits and again past 20, and negative
// values are bounded as if inverted. So -0x800 inverts to 0x7FF and still costs 7, while -0x801
// inverts to 0x800 and costs 10.
TEST(MulDivTiming, SignedLatencyByOperandMagnitude) {
    struct {
        int32_t rs;
        uint32_t cycles;
    } cases[] = {
        {0, 7},        {1, 7},         {0x7FF, 7},       {0x800, 10},         {0xFFFFF, 10},
        {0x100000, 14}, {0x7FFFFFFF, 14}, {-1, 7},        {-0x800, 7},         {-0x801, 10},
        {-0x100000, 10}, {-0x100001, 14}, {INT32_MIN, 14},
    };
    for (const auto& k : cases) EXPECT_EQ(psx_mult_latency_s(k.rs), k.cycles) << k.rs;
}

// The bounds match the signed ones for non-negative values, but the top bit is plain magnitude
// here: 0xFFFFFFFF costs 14, where the signed form takes the same bits as -1 and costs 7.
TEST(MulDivTiming, UnsignedLatencyByOperandMagnitude) {
    struct {
        uint32_t rs;
        uint32_t cycles;
    } cases[] = {
        {0, 7}, {0x7FF, 7}, {0x800, 10}, {0xFFFFF, 10}, {0x100000, 14}, {0xFFFFFFFFu, 14},
    };
    for (const auto& k : cases) EXPECT_EQ(psx_mult_latency_u(k.rs), k.cycles) << k.rs;
}

TEST(MulDivTiming, GteCommandLatencyTable) {
    const struct {
        uint32_t cmd;
        uint32_t cycles;
    } table[] = {
        {0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7},
        {0x13, 18}, {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16}, {0x1C, 10}, {0x1E, 13},
        {0x20, 29}, {0x28, 4},  {0x29, 7},  {0x2A, 16}, {0x2D, 4},  {0x2E, 4},  {0x30, 22},
        {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
    };
    for (const auto& k : table) {
        EXPECT_EQ(psx_gte_cmd_latency(k.cmd), k.cycles) << k.cmd;
    }
    int nonzero = 0;
    // Sweeping all 64 command values catches a stray non-zero entry that the rows above would not
    // name.
    for (uint32_t cmd = 0; cmd < 64; ++cmd) nonzero += psx_gte_cmd_latency(cmd) != 0;
    EXPECT_EQ(nonzero, 24) << "every other command is 0";
    // Only the low six bits select the entry.
    EXPECT_EQ(psx_gte_cmd_latency(0x0180030u), 22u);
}

class Stall : public ::testing::Test {
protected:
    CPUState c{};
    void SetUp() override {
        psx_harness_reset(&c);
        psx_cyc_batch_flush();
    }
    uint64_t now() { return psx_get_cycle_count(); }
};

TEST_F(Stall, MfloWaitsForTheResult) {
    // The tests measure from a baseline, so they hold wherever the cycle counter stands.
    const uint64_t t0 = now();
    psx_muldiv_set(&c, 1);
    psx_muldiv_stall(&c); // one cycle early: free
    EXPECT_EQ(now(), t0);
    // The ready cycle now equals the current count although no time was charged, so the forgiven
    // cycle is not left owing.
    EXPECT_EQ(c.muldiv_ready_cycle, psx_cycle_count);

    // The free cycle is not deducted from longer waits: 2 costs 2, not 1.
    psx_muldiv_set(&c, 2);
    psx_muldiv_stall(&c); // two cycles early: charged
    EXPECT_EQ(now(), t0 + 2);

    psx_muldiv_set(&c, PSX_DIV_LATENCY);
    psx_muldiv_stall(&c);
    EXPECT_EQ(now(), t0 + 2 + 37);

    psx_muldiv_stall(&c); // ready: nothing
    EXPECT_EQ(now(), t0 + 39);
}

// The wait is taken out of the credit of the register named by read_absorb_which: 5 - 3 leaves 2,
// then a wait of 10 stops at 0.
TEST_F(Stall, MfloWaitEatsTheAbsorbCredit) {
    c.read_absorb_which = 4;
    c.read_absorb[4] = 5;
    psx_muldiv_set(&c, 3);
    psx_muldiv_stall(&c);
    EXPECT_EQ(c.read_absorb[4], 2);
    psx_muldiv_set(&c, 10);
    psx_muldiv_stall(&c);
    EXPECT_EQ(c.read_absorb[4], 0) << "not below 0";
}

TEST_F(Stall, BackToBackGteCommandsWaitForEachOther) {
    const uint64_t t0 = now();
    psx_gte_set(&c, 14);
    EXPECT_EQ(now(), t0);
    psx_gte_set(&c, 22);
    EXPECT_EQ(now(), t0 + 14) << "the second waits out the first";
    // The second latency counts from the end of the wait, not from the moment of issue, so the
    // total is 14 + 22 = 36.
    EXPECT_EQ(c.gte_ready_cycle, psx_cycle_count + 22);
    psx_gte_stall(&c);
    EXPECT_EQ(now(), t0 + 14 + 22);
    psx_gte_stall(&c);
    EXPECT_EQ(now(), t0 + 36);
}

TEST_F(Stall, GteReadTurnsTheWaitIntoLoadCredit) {
    psx_gte_set(&c, 3);
    const uint64_t t0 = now();
    psx_gte_read(&c, 7);
    EXPECT_EQ(now(), t0 + 3);
    EXPECT_EQ(c.load_delay_absorb, 3u);
    EXPECT_EQ(c.load_delay_reg, 7);
    // With nothing left to wait for, the second read replaces the earlier credit of 3 with 0 and
    // moves it to register 9.
    psx_gte_read(&c, 9);
    EXPECT_EQ(now(), t0 + 3);
    EXPECT_EQ(c.load_delay_absorb, 0u);
    EXPECT_EQ(c.load_delay_reg, 9);
}

} // namespace
