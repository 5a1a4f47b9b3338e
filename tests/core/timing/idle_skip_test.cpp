// Idle skip observation: which loops are recognised and how far a skip goes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/timing/cycles.h"
#include "core/timing/cycles_test_hooks.h"
#include "core/timing/idle_skip.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"

namespace {

uint32_t g_next_event = 10000;
uint32_t q_next() { return g_next_event; }
uint32_t q_none(uint32_t) { return 0xFFFFFFFFu; }
uint32_t q_none0() { return 0xFFFFFFFFu; }
void adv(uint32_t) {}
void svc() {}

const PsxCatchupDevices k_devices = {q_next, adv, svc, q_none, adv, q_none, adv, q_none0,
                                     q_none, q_none, adv, q_none, adv, q_none0, svc};

constexpr uint32_t kPc = 0x80012340u;

class IdleSkip : public ::testing::Test {
protected:
    CPUState ctx{};
    void SetUp() override {
        psx_cycles_set_test_devices(&k_devices);
        psx_cycles_reset_for_boot();
        i_mask = 0;
        psx_idle_skip_set_enabled(1);
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        g_next_event = 10000;
        psx_idle_skip_reset_observation();
    }
    void TearDown() override {
        psx_cycles_set_test_devices(nullptr);
        psx_idle_skip_set_enabled(-1);
    }
    // n observations spaced by period; step(i) runs before each one.
    void observe(int n, uint32_t period, const std::function<void(int)>& step = nullptr) {
        for (int i = 0; i < n; ++i) {
            psx_advance_cycles(period);
            if (step) step(i);
            psx_idle_note_check(&ctx, kPc);
        }
    }
};

TEST_F(IdleSkip, RegisterNeutralLoopSkipsToTheEventOnTheSixthObservation) {
    observe(5, 300);
    EXPECT_EQ(g_idle_skip_count, 0u);
    const uint64_t before = psx_get_cycle_count();
    observe(1, 300);
    const uint64_t after_charge = before + 300;
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 10200u) << "34 iterations of 300";
    EXPECT_EQ(psx_get_cycle_count(), after_charge + 10200u);
    EXPECT_EQ(g_idle_skip_last_pc, kPc);
    EXPECT_EQ(g_idle_skip_last_quantum, 300u);
    // Four more matching observations are needed before the next skip.
    observe(3, 300);
    EXPECT_EQ(g_idle_skip_count, 1u);
    observe(1, 300);
    EXPECT_EQ(g_idle_skip_count, 2u);
}

TEST_F(IdleSkip, CountdownRegisterIsLoweredAndLeftAtOne) {
    ctx.gpr[9] = 25; // holds 20 at the sixth observation
    observe(6, 300, [&](int i) {
        if (i >= 1) --ctx.gpr[9]; // the loop counts t1 down once per iteration
    });
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 5700u) << "19 iterations";
    EXPECT_EQ(ctx.gpr[9], 1u);
}

TEST_F(IdleSkip, LoopsThatAreNeverSkipped) {
    struct Case {
        const char* what;
        uint32_t period;
        uint32_t start_t1;
        std::function<void(CPUState&, int)> step;
        uint32_t next_event;
    } cases[] = {
        {"stores", 300, 0, [](CPUState&, int) { ++g_guest_store_count; }, 10000},
        {"register access", 300, 0, [](CPUState&, int) { ++g_mmio_access_count; }, 10000},
        {"period 0", 0, 0, nullptr, 10000},
        {"period above 32768", 32769, 0, nullptr, 10000000},
        {"two registers", 300, 0, [](CPUState& c, int) { ++c.gpr[8]; ++c.gpr[9]; }, 10000},
        {"HI changes", 300, 0, [](CPUState& c, int) { ++c.hi; }, 10000},
        {"count by -2", 300, 100, [](CPUState& c, int) { c.gpr[9] -= 2; }, 10000},
        {"count up", 300, 100, [](CPUState& c, int) { ++c.gpr[9]; }, 10000},
        {"too far", 300, 0, nullptr, 2000000},
    };
    for (const Case& k : cases) {
        SetUp();
        ctx = CPUState{};
        ctx.gpr[9] = k.start_t1;
        g_next_event = k.next_event;
        observe(12, k.period, [&](int i) {
            if (k.step) k.step(ctx, i);
        });
        EXPECT_EQ(g_idle_skip_count, 0u) << k.what;
    }
}

TEST_F(IdleSkip, CountdownHoldingOneOrZeroSkipsNothing) {
    // The sixth observation is the first that may skip; the register then
    // holds start - 5.
    for (uint32_t start : {6u, 5u}) {
        SetUp();
        ctx = CPUState{};
        ctx.gpr[9] = start;
        observe(6, 300, [&](int i) {
            if (i >= 1) --ctx.gpr[9];
        });
        EXPECT_EQ(ctx.gpr[9], start - 5);
        EXPECT_EQ(g_idle_skip_count, 0u) << start;
    }
}

TEST_F(IdleSkip, EventWithinOnePeriodIsLeftToTheLoop) {
    g_next_event = 250;
    observe(12, 300);
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, DisabledOrSuppressedObservesNothing) {
    psx_idle_skip_set_enabled(0);
    observe(12, 300);
    EXPECT_EQ(g_idle_skip_count, 0u);
    psx_idle_skip_set_enabled(1);
    g_idle_note_suppress = 1;
    observe(12, 300);
    g_idle_note_suppress = 0;
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, StateLoadForgetsTheLoop) {
    observe(5, 300);
    psx_idle_skip_reset_observation();
    observe(1, 300);
    EXPECT_EQ(g_idle_skip_count, 0u);
}

} // namespace
