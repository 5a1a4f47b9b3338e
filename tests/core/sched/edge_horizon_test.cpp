// The block-edge horizon: generated code's block end takes its quickest outcome while the cycle
// counter is below the horizon, so every write that lowers the service horizon, raises or unmasks
// a line, turns on a quick-check switch, takes charging off its plain road or starts precise
// slicing must pull it in. Each row of the table starts from a
// quiet machine whose horizon lets the next edges through, makes one such write, and requires that
// the quick edge no longer answers where the full check and the flush's catch-up would act.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "core/bus/memory.h"
#include "core/cpu/interp_slice.h"
#include "core/exec/lockstep.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/sched/irq_quick.h"
#include "core/timing/cycles.h"
#include "core/timing/idle_skip.h"
#include "state/state.h"
#include "support/sched_machine.h"

namespace {

// What the horizon stands for: below it no catch-up is due, no quick-check switch is on, no line
// is pending and enabled, charging is plain and no precise slice runs (the block end then goes on
// past the next head's slice gate and plain test).
bool horizon_sound()
{
    if (psx_cycle_count >= g_psx_edge_horizon) return true;
    return g_psx_irq_quick_off == 0 && (i_stat & i_mask) == 0 && (g_psx_slow_paths & PSX_SLOW_EDGE_HORIZON) == 0 &&
           psx_next_service_cycle != 0 && psx_cycle_count < psx_next_service_cycle;
}

// The state the quick edge must not pass: a catch-up due or the check's light outcome refused.
bool edge_must_act()
{
    return g_psx_irq_quick_off != 0 || (i_stat & i_mask) != 0 || (g_psx_slow_paths & PSX_SLOW_EDGE_HORIZON) != 0 ||
           psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle;
}

struct Writer {
    const char* name;
    std::function<void(CPUState*)> write;
};

class EdgeHorizon : public ::testing::Test {
protected:
    CPUState ctx{};
    void SetUp() override
    {
        sched_test::reset(&ctx);
        psx_idle_skip_set_enabled(0);
        ctx.cop0[PSX_COP0_SR] = 0x401u;
    }
    void TearDown() override
    {
        psx_netplay_set_active(0);
        ls_suppress_record_set(0);
        psx_idle_skip_set_enabled(0);
        psx_exceptions_reset_state();
        psx_cyc_set_local_acc(nullptr);
        psx_cyc_set_conservative(0);
        psx_precise_slice_set(0);
        i_stat = i_mask = 0;
        psx_edge_horizon_pull();
    }
    // A quiet machine with devices caught up and the horizon set from it.
    void quiet()
    {
        i_stat = 0;
        i_mask = 0;
        psx_irq_refresh_cause_ip2();
        psx_advance_cycles(100);
        psx_devices_service_to_now();
        psx_edge_horizon_refresh();
    }
};

TEST_F(EdgeHorizon, EveryWriterOfItsConditionsPullsItIn)
{
    const Writer kWriters[] = {
        {"a device raises an enabled line", [](CPUState*) { i_mask = 1u << PSX_IRQ_TIMER1; psx_irq_raise(PSX_IRQ_TIMER1, 0); }},
        {"the VBLANK event raises line 0",
         [](CPUState*) {
             i_mask = 1u;
             interrupts_set_cycles_since_vblank(vblank_cycles - 1u);
             interrupts_advance_cycles(1u);
         }},
        {"the guest unmasks a pending line through the bus",
         [](CPUState* c) {
             i_stat = 1u << PSX_IRQ_DMA;  // pending but masked: quiet
             psx_edge_horizon_refresh();
             c->write32(0x1F801074u, 1u << PSX_IRQ_DMA);
         }},
        {"a device unmasks a pending line",
         [](CPUState*) {
             i_stat = 1u << PSX_IRQ_SIO;
             psx_edge_horizon_refresh();
             psx_irq_unmask(1u << PSX_IRQ_SIO);
         }},
        {"a state load brings a pending line",
         [](CPUState*) {
             const uint8_t snap[12] = {4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
             interrupts_snapshot_read(snap, sizeof snap);
         }},
        {"a handler starts running", [](CPUState*) { PSX_IRQ_QUICK_SET(g_psx_in_exception, PSX_IRQ_QUICK_IN_EXCEPTION, 1); }},
        {"a thread switch is deferred",
         [](CPUState*) { PSX_IRQ_QUICK_SET(g_psx_defer_switch_pending, PSX_IRQ_QUICK_DEFER_SWITCH, 1); }},
        {"netplay starts", [](CPUState*) { psx_netplay_set_active(1); }},
        {"lockstep suppresses a record", [](CPUState*) { ls_suppress_begin(); }},
        {"the idle skip goes on", [](CPUState*) { psx_idle_skip_set_enabled(1); }},
        {"a local accumulator takes the charges", [](CPUState*) { static uint32_t acc = 0; psx_cyc_set_local_acc(&acc); }},
        {"conservative stepping goes on", [](CPUState*) { psx_cyc_set_conservative(1); }},
        {"precise slicing goes on", [](CPUState*) { psx_precise_slice_set(1); }},
        {"the cycle state is resynced after a restore", [](CPUState* c) { psx_cycles_resync_after_restore(c); }},
        {"the cycle state is reset for boot", [](CPUState*) { psx_cycles_reset_for_boot(); }},
    };
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        TearDown();
        SetUp();
        quiet();
        ASSERT_LT(psx_cycle_count, g_psx_edge_horizon) << "the quiet machine must let edges through";
        ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_CHARGED));
        w.write(&ctx);
        EXPECT_TRUE(edge_must_act()) << "the writer changed nothing the edge tests";
        EXPECT_TRUE(horizon_sound());
        EXPECT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_CHARGED));
    }
}

// The horizon stays below the next catch-up however the catch-up moves it, and an edge whose
// flush charged cycles up to the catch-up takes the full road, which catches the devices up.
TEST_F(EdgeHorizon, FollowsTheServiceHorizon)
{
    quiet();
    for (int k = 0; k < 200; ++k) {
        ++g_psx_cyc_bb_defer;
        psx_cyc_charge(37u);
        --g_psx_cyc_bb_defer;
        psx_cyc_batch_flush();
        EXPECT_TRUE(horizon_sound()) << "step " << k;
        EXPECT_LE(g_psx_edge_horizon, psx_next_service_cycle);
        psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_CHARGED);
        EXPECT_TRUE(horizon_sound()) << "step " << k;
    }
    // Charged past the service horizon behind the edge's back: the edge makes the catch-up.
    const uint64_t due = psx_next_service_cycle;
    psx_cycle_count = due;
    ASSERT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_CHARGED));
    psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_CHARGED);
    EXPECT_GT(psx_next_service_cycle, due) << "the edge caught the devices up";
    EXPECT_LT(psx_cycle_count, g_psx_edge_horizon) << "and set the horizon again";
    // Nothing charged since the last flush: no catch-up, as the flush would have made none.
    psx_cycle_count = psx_next_service_cycle;
    const uint64_t kept = psx_next_service_cycle;
    psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_NONE);
    EXPECT_EQ(psx_next_service_cycle, kept);
}

// Software interrupts and the periodic polls sit beside the horizon: each refuses the quick edge
// on its own, with the horizon far ahead.
TEST_F(EdgeHorizon, SoftwareInterruptsAndPollsRefuseTheQuickEdge)
{
    quiet();
    ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE));
    EXPECT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_FLUSHED)) << "charging not plain";
    ctx.cop0[PSX_COP0_SR] |= 0x100u;
    ctx.cop0[PSX_COP0_CAUSE] |= 0x100u;
    EXPECT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE));
    ctx.cop0[PSX_COP0_CAUSE] &= ~0x100u;
    ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE));
    g_psx_irq_fast_maintenance = 0x3FFFu;
    EXPECT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE));
    g_psx_irq_fast_maintenance = 0x3FFEu;
    EXPECT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE));
}

}  // namespace
