// Per-instruction cycle helpers: absorb-or-charge, load costs, the pending-load commit, the RAM
// fast path and the unaligned merges, plus the batched charge.
#include <gtest/gtest.h>

#include <cstring>

#include "core/timing/cycles.h"
#include "core/bus/memory.h"
#include "support/core_time_fake_devices.h"

using core_time_test::FakeDeviceScope;

namespace {

CPUState fresh_ctx() {
    CPUState c;
    std::memset(&c, 0, sizeof c);
    c.load_delay_reg = 0x20;
    return c;
}

void put_ram_word(uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; i++) g_psx_ram[offset + i] = (uint8_t)(v >> (8 * i));
}

struct CycleTest : ::testing::Test {
    FakeDeviceScope scope; // no device event: the horizon stays 0x4000 ahead
    CPUState ctx = fresh_ctx();
    void SetUp() override {
        psx_load_delay_set(1);
        psx_devices_service_to_now(); // sets the first horizon
    }
    void TearDown() override { psx_load_delay_set(-1); }
    // Cycles an operation costs, batch included.
    template <class F>
    uint64_t cost(F&& f) {
        const uint64_t before = psx_get_cycle_count();
        f();
        return psx_get_cycle_count() - before;
    }
};

constexpr uint32_t kSp = 1u << 29;

TEST_F(CycleTest, LoadCostsFollowTheLoadDelayModel) {
    // A load after a non-load: 1 for the instruction, 7 for the bus.
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80001000, 8, kSp); }), 8u);
    EXPECT_EQ(ctx.load_delay_reg, 8);
    // A load right after a load into another register: 1 + 5.
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80001004, 9, kSp); }), 6u);
    EXPECT_EQ(ctx.load_delay_reg, 9);
    EXPECT_EQ(ctx.read_absorb[8], 0) << "the bus was taken: the committed credit is dropped";
    // Half loads cost the same.
    EXPECT_EQ(cost([&] { psx_cyc_load_half(&ctx, 0x80001008, 10, kSp); }), 6u);
}

TEST_F(CycleTest, CommittedLoadAbsorbsFollowingInstructions) {
    psx_cyc_step(&ctx, 0);
    psx_cyc_load_word(&ctx, 0x80001000, 8, kSp);
    // The next step charges (nothing absorbs yet), then commits r8 with credit 5.
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 2); }), 1u);
    EXPECT_EQ(ctx.read_absorb[8], 5);
    EXPECT_EQ(ctx.read_absorb_which, 8);
    EXPECT_EQ(ctx.read_fudge, 8);
    for (int i = 0; i < 5; i++) EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 3); }), 0u) << i;
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 3); }), 1u);
}

TEST_F(CycleTest, TouchingTheLoadedRegisterEndsTheAbsorb) {
    psx_cyc_step(&ctx, 0);
    psx_cyc_load_word(&ctx, 0x80001000, 8, kSp);
    psx_cyc_step(&ctx, 0); // commit
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 8); }), 0u) << "absorbed first, then cleared";
    EXPECT_EQ(ctx.read_absorb[8], 0);
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);
}

TEST_F(CycleTest, LoadIntoPendingTargetMovesCreditToSlotZero) {
    psx_cyc_step(&ctx, 0);
    psx_cyc_load_word(&ctx, 0x80001000, 8, kSp);
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80001004, 8, kSp); }), 6u);
    EXPECT_EQ(ctx.read_fudge, 0);
    EXPECT_EQ(ctx.read_absorb[8], 0);
    EXPECT_EQ(ctx.load_delay_reg, 8);
    EXPECT_EQ(ctx.load_delay_absorb, 5u);
}

TEST_F(CycleTest, CommitCombinesAbsorbIndexesWithOr) {
    ctx.read_absorb_which = 1;
    ctx.read_absorb[1] = 3;
    ctx.load_delay_reg = 2;
    ctx.load_delay_absorb = 5;
    psx_cyc_step(&ctx, 0);
    EXPECT_EQ(ctx.read_absorb[1], 2);
    EXPECT_EQ(ctx.read_absorb[2], 5);
    EXPECT_EQ(ctx.read_absorb_which, 3);
    EXPECT_EQ(ctx.load_delay_reg, 0x20);
    // Without a pending load slot 32 receives the byte and the index is unchanged.
    ctx.load_delay_absorb = 0x107;
    psx_cyc_step(&ctx, 0);
    EXPECT_EQ(ctx.read_absorb[32], 7);
    EXPECT_EQ(ctx.read_absorb_which, 3);
    EXPECT_EQ(ctx.read_fudge, 0x20);
}

TEST_F(CycleTest, StepMaskClearsOnlyNamedRegistersAboveBitZero) {
    struct Case {
        uint32_t mask;
        uint32_t cleared; // registers expected at 0 afterwards (slot 0 is the absorbing one)
    } cases[] = {
        {0, 0},
        {1, 0},
        {1u << 5, 1u << 5},
        {1u | (1u << 3) | (1u << 31), (1u << 3) | (1u << 31)},
        {0xFFFFFFFFu, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) {
        ctx = fresh_ctx();
        std::memset(ctx.read_absorb, 9, sizeof ctx.read_absorb);
        psx_cyc_step(&ctx, c.mask);
        EXPECT_EQ(ctx.read_absorb[0], 8) << "mask " << std::hex << c.mask;
        for (int r = 1; r < 32; r++)
            EXPECT_EQ(ctx.read_absorb[r], ((c.cleared >> r) & 1) ? 0 : 9) << "mask " << std::hex << c.mask << " r" << r;
    }
}

TEST_F(CycleTest, RamFastPathAndSlowPathRouting) {
    put_ram_word(0, 0xDEADBEEF);
    put_ram_word(0x1FFFFC, 0x01234567);
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0xA01FFFFC, 3, 0), 0x01234567u);
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x00600000, 3, 0), 0xDEADBEEFu) << "third RAM mirror";
    EXPECT_EQ(psx_cyc_load_half(&ctx, 0x801FFFFE, 3, 0), 0x0123u);
    // Not RAM: the bus serves these, so the word at RAM offset 0 must not come back.
    for (uint32_t a : {0x1F800000u, 0xBFC00000u, 0x80800000u}) {
        EXPECT_NE(psx_cyc_load_word(&ctx, a, 3, 0), 0xDEADBEEFu) << std::hex << a;
        EXPECT_NE(psx_cyc_load_half(&ctx, a, 3, 0), 0xBEEFu) << std::hex << a;
    }
}

TEST_F(CycleTest, LoadDelayOffChargesNothingOnTheFastPath) {
    psx_load_delay_set(0);
    ctx.load_delay_reg = 7;
    ctx.load_delay_absorb = 3;
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80000100, 9, kSp); }), 0u);
    EXPECT_EQ(ctx.load_delay_reg, 7);
    EXPECT_EQ(ctx.load_delay_absorb, 3u);
}

TEST_F(CycleTest, UnalignedLoadMergesAtEveryAlignment) {
    put_ram_word(0x1000, 0x44332211); // bytes 11 22 33 44
    const uint32_t old = 0xAABBCCDD;
    const uint32_t lwl[4] = {0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211};
    const uint32_t lwr[4] = {0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44};
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(psx_lwl(&ctx, 0x80001000 + k, old, 4, 0), lwl[k]) << k;
        EXPECT_EQ(psx_lwr(&ctx, 0x80001000 + k, old, 4, 0), lwr[k]) << k;
    }
}

uint32_t s_word;
uint32_t s_last_addr;
uint32_t fake_read32(uint32_t a) {
    s_last_addr = a;
    return s_word;
}
void fake_write32(uint32_t a, uint32_t v) {
    s_last_addr = a;
    s_word = v;
}

TEST_F(CycleTest, UnalignedStoreMergesAtEveryAlignment) {
    ctx.read32 = fake_read32;
    ctx.write32 = fake_write32;
    const uint32_t value = 0x11223344;
    const uint32_t swl[4] = {0xAABBCC11, 0xAABB1122, 0xAA112233, 0x11223344};
    const uint32_t swr[4] = {0x11223344, 0x223344DD, 0x3344CCDD, 0x44BBCCDD};
    for (uint32_t k = 0; k < 4; k++) {
        s_word = 0xAABBCCDD;
        EXPECT_EQ(cost([&] { psx_swl(&ctx, 0x80002000 + k, value); }), 0u);
        EXPECT_EQ(s_word, swl[k]) << k;
        EXPECT_EQ(s_last_addr, 0x80002000u);
        s_word = 0xAABBCCDD;
        psx_swr(&ctx, 0x80002000 + k, value);
        EXPECT_EQ(s_word, swr[k]) << k;
    }
}

// ---- the batched charge ----

TEST_F(CycleTest, ChargesBatchUpToSixtyFourCycles) {
    const uint64_t start = psx_cycle_count;
    for (int i = 0; i < 63; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, start);
    EXPECT_EQ(g_psx_cyc_batch, 63u);
    EXPECT_EQ(psx_get_cycle_count(), start + 63);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, start + 64);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(CycleTest, BatchLimitIsTheDistanceToANearHorizon) {
    psx_next_service_cycle = psx_cycle_count + 10;
    const uint64_t start = psx_cycle_count;
    for (int i = 0; i < 9; i++) psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    EXPECT_EQ(psx_cycle_count, start);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, start + 10);
}

TEST_F(CycleTest, ChargeIntoAnEmptyBatchOpensItOrGoesStraightToTheCounter) {
    // Horizon 10 cycles ahead: a charge below 10 opens the batch with it; 10 or more reaches the
    // opening size and goes to the counter at once. The limit is the opening size either way.
    struct Case { uint32_t n; uint32_t batch; uint64_t counted; };
    const Case cases[] = {{1, 1, 0}, {9, 9, 0}, {10, 0, 10}, {25, 0, 25}};
    for (const Case& c : cases) {
        psx_cyc_batch_flush();
        const uint64_t start = psx_cycle_count;
        psx_next_service_cycle = start + 10;
        psx_cyc_charge(c.n);
        EXPECT_EQ(g_psx_cyc_batch, c.batch) << c.n;
        EXPECT_EQ(g_psx_cyc_batch_limit, 10u) << c.n;
        EXPECT_EQ(psx_cycle_count, start + c.counted) << c.n;
        EXPECT_EQ(psx_get_cycle_count(), start + c.n) << c.n;
    }
}

TEST_F(CycleTest, ReachedHorizonFlushesEveryCharge) {
    scope.devices.timers.event_in = 1; // the catch-up keeps the horizon one cycle ahead
    scope.devices.timers.reload = 1;
    psx_devices_service_to_now(); // nothing to catch up: only the horizon moves
    ASSERT_EQ(psx_next_service_cycle, psx_cycle_count + 1);
    for (int i = 0; i < 10; i++) {
        const uint64_t before = psx_cycle_count;
        psx_cyc_charge(1);
        EXPECT_EQ(g_psx_cyc_batch, 0u) << i;
        EXPECT_EQ(psx_cycle_count, before + 1) << i;
    }
}

TEST_F(CycleTest, DeferredBatchOnlyGrowsUntilFlushed) {
    g_psx_cyc_bb_defer = 1;
    const uint64_t start = psx_cycle_count;
    for (int i = 0; i < 100; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, start);
    EXPECT_EQ(g_psx_cyc_batch, 100u);
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, start + 100);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(CycleTest, LocalAccumulatorTakesChargesAndFlushesWithTheBatch) {
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(3); // into the batch
    g_psx_cyc_bb_defer = 0;
    uint32_t acc = 0;
    psx_cyc_set_local_acc(&acc);
    const uint64_t start = psx_cycle_count;
    psx_cyc_charge(10);
    psx_cyc_charge(20);
    EXPECT_EQ(acc, 30u);
    EXPECT_EQ(psx_get_cycle_count(), start + 33);
    psx_cyc_batch_flush();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc) << "re-armed after the flush";
    EXPECT_EQ(psx_cycle_count, start + 33);
    // Past 0x0FFFFFFF the held value is charged and the accumulator restarts with the new charge.
    acc = 0x0FFFFFF0;
    psx_cyc_charge(0x20);
    EXPECT_EQ(psx_cycle_count, start + 33 + 0x0FFFFFF0);
    EXPECT_EQ(acc, 0x20u);
    psx_cyc_set_local_acc(nullptr);
}

TEST_F(CycleTest, AdvanceMergesTheBatchAndIgnoresZero) {
    psx_next_service_cycle = 0; // a catch-up would move this
    const uint64_t start = psx_cycle_count;
    psx_advance_cycles(0);
    EXPECT_EQ(psx_cycle_count, start);
    EXPECT_EQ(psx_next_service_cycle, 0u) << "a zero charge with an empty batch changes nothing";
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(7);
    g_psx_cyc_bb_defer = 0;
    psx_advance_cycles(0);
    EXPECT_EQ(psx_cycle_count, start + 7);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// The charge native code flushes through: with no batch open it goes to the counter and catches
// the devices up exactly when the horizon is reached; every other mode keeps its own path.
TEST_F(CycleTest, AdvanceWithNoBatchChargesTheCounterAndServicesAtTheHorizon) {
    const uint64_t start = psx_cycle_count;
    psx_next_service_cycle = start + 10;
    psx_advance_cycles(9);
    EXPECT_EQ(psx_cycle_count, start + 9);
    EXPECT_EQ(psx_next_service_cycle, start + 10) << "below the horizon: no catch-up";
    psx_advance_cycles(1);
    EXPECT_EQ(psx_cycle_count, start + 10);
    EXPECT_EQ(psx_next_service_cycle, start + 10 + 0x4000) << "at the horizon: caught up, horizon moved";
    EXPECT_EQ(g_psx_cyc_batch, 0u);

    psx_cyc_set_in_device_service(1); // charges during a catch-up never trigger one
    psx_next_service_cycle = psx_cycle_count;
    psx_advance_cycles(3);
    EXPECT_EQ(psx_cycle_count, start + 13);
    EXPECT_EQ(psx_next_service_cycle, start + 10);
    psx_cyc_set_in_device_service(0);
    psx_advance_cycles(2);
    EXPECT_EQ(psx_cycle_count, start + 15);
    EXPECT_EQ(psx_next_service_cycle, start + 15 + 0x4000);
}

TEST_F(CycleTest, OverflowingBatchIsChargedInTwoAdditions) {
    const uint64_t start = psx_cycle_count;
    g_psx_cyc_batch = 0xFFFFFFF0u;
    psx_advance_cycles(0x20);
    EXPECT_EQ(psx_cycle_count, start + 4294967312ull);
    g_psx_cyc_batch = 0xFFFFFFF0u;
    psx_cyc_charge(0x20);
    EXPECT_EQ(psx_cycle_count, start + 2 * 4294967312ull);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(CycleTest, ChargesDuringDeviceServiceOnlyAddToTheCounter) {
    psx_cyc_set_in_device_service(1);
    const uint64_t start = psx_cycle_count;
    psx_cyc_charge(5);
    EXPECT_EQ(psx_cycle_count, start + 5);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    psx_cyc_set_in_device_service(0);
}

} // namespace
