// The block-edge horizon: generated code's block end takes its quickest outcome while the cycle
// counter is below the horizon, so every write that lowers the service horizon, raises or unmasks
// a line, raises or unmasks a software interrupt, turns on a quick-check switch, takes charging
// off its plain road or starts precise slicing must pull it in. Each row of the table starts from a
// quiet machine whose horizon lets the next edges through, makes one such write, and requires that
// the quick edge no longer answers where the full check and the flush's catch-up would act.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_slice.h"
#include "core/exec/lockstep.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/sched/irq_quick.h"
#include "core/sched/scheduler.h"
#include "core/timing/cycles.h"
#include "overlay/overlay.h"
#include "core/timing/idle_skip.h"
#include "state/state.h"
#include "support/interp_asm.h"
#include "support/sched_machine.h"

namespace {

bool soft_raised(const CPUState* c) { return (c->cop0[PSX_COP0_SR] & c->cop0[PSX_COP0_CAUSE] & 0x300u) != 0; }

// What the horizon stands for: below it no catch-up is due, no quick-check switch is on, no line
// is pending and enabled, no software interrupt is raised and enabled, charging is plain and no
// precise slice runs (the block end then goes on past the next head's slice gate and plain test).
bool horizon_sound(const CPUState* c)
{
    if (psx_cycle_count >= g_psx_edge_horizon) return true;
    return g_psx_irq_quick_off == 0 && (i_stat & i_mask) == 0 && (g_psx_slow_paths & PSX_SLOW_EDGE_HORIZON) == 0 &&
           !soft_raised(c) && psx_next_service_cycle != 0 && psx_cycle_count < psx_next_service_cycle;
}

// The state the quick edge must not pass: a catch-up due or the check's light outcome refused.
bool edge_must_act(const CPUState* c)
{
    return g_psx_irq_quick_off != 0 || (i_stat & i_mask) != 0 || (g_psx_slow_paths & PSX_SLOW_EDGE_HORIZON) != 0 ||
           soft_raised(c) || psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle;
}

// One instruction through the interpreter at a RAM address.
void interpret(CPUState* c, uint32_t insn)
{
    uint32_t next = 0;
    exec_one_fetched(c, 0x80010000u, insn, &next);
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
        psx_edge_horizon_refresh(&ctx);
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
             psx_edge_horizon_refresh(c);
             c->write32(0x1F801074u, 1u << PSX_IRQ_DMA);
         }},
        {"a device unmasks a pending line",
         [](CPUState* c) {
             i_stat = 1u << PSX_IRQ_SIO;
             psx_edge_horizon_refresh(c);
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
        // Software interrupt 0 raised or unmasked while interrupts are off: nothing is delivered,
        // and a later RFE that turns them on does not touch the horizon.
        {"the interpreter raises a software interrupt",
         [](CPUState* c) {
             c->cop0[PSX_COP0_SR] = 0x500u;
             psx_edge_horizon_refresh(c);
             c->gpr[8] = 0x100u;
             interpret(c, interp_asm::mtc0(8, PSX_COP0_CAUSE));
         }},
        {"the interpreter unmasks a raised software interrupt",
         [](CPUState* c) {
             c->cop0[PSX_COP0_SR] = 0x400u;
             c->cop0[PSX_COP0_CAUSE] = 0x100u;
             psx_edge_horizon_refresh(c);
             c->gpr[8] = 0x500u;
             interpret(c, interp_asm::mtc0(8, PSX_COP0_SR));
         }},
        {"a thread comes back with a software interrupt raised",
         [](CPUState* c) {
             constexpr uint32_t kTcb = 0x80100000u;
             sched_test::poke(kTcb + 0x88u, {0x80010000u, 0, 0, 0x500u, 0x100u});  // pc, HI, LO, SR, CAUSE
             psx_restore_context_from_tcb(c, kTcb);
         }},
        {"an overlay shard's block end after it raised a software interrupt",
         [](CPUState* c) {
             c->cop0[PSX_COP0_SR] = 0x500u;
             c->cop0[PSX_COP0_CAUSE] = 0x100u;  // the shard's own MTC0
             overlay_ci_at_wrapper(c, 0x80100000u);
         }},
    };
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        TearDown();
        SetUp();
        quiet();
        ASSERT_LT(psx_cycle_count, g_psx_edge_horizon) << "the quiet machine must let edges through";
        ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_CHARGED));
        w.write(&ctx);
        EXPECT_TRUE(edge_must_act(&ctx)) << "the writer changed nothing the edge tests";
        EXPECT_TRUE(horizon_sound(&ctx));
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
        EXPECT_TRUE(horizon_sound(&ctx)) << "step " << k;
        EXPECT_LE(g_psx_edge_horizon, psx_next_service_cycle);
        psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_CHARGED);
        EXPECT_TRUE(horizon_sound(&ctx)) << "step " << k;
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

// While a software interrupt stays raised and enabled, the full road's refresh keeps the horizon
// at 0, so the RFE that turns interrupts on finds the next block end on the full road; once the
// handler clears it, the refresh lets edges through again. The periodic polls sit beside the
// horizon and refuse the quick edge on their own.
TEST_F(EdgeHorizon, SoftwareInterruptsHoldTheHorizonAndPollsRefuseTheQuickEdge)
{
    quiet();
    ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE));
    EXPECT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_FLUSHED)) << "charging not plain";
    ctx.cop0[PSX_COP0_SR] = 0x500u;
    ctx.gpr[8] = 0x100u;
    interpret(&ctx, interp_asm::mtc0(8, PSX_COP0_CAUSE));
    for (int k = 0; k < 3; ++k) {
        psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_NONE);
        EXPECT_EQ(g_psx_edge_horizon, 0u) << "edge " << k;
        EXPECT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE)) << "edge " << k;
    }
    ctx.cop0[PSX_COP0_CAUSE] = 0;  // the handler acknowledges it
    psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_NONE);
    ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE));
    // The count the polls fall due at, and the quick edges that count up to it.
    psx_irq_counts_fold();
    g_psx_irq_fast_maintenance = 0x3FFDu;
    psx_irq_counts_derive();
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE)) << k;
        psx_block_edge_quick_done();
    }
    EXPECT_FALSE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE)) << "the 0x4000th check makes the polls";
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x3FFFu);
    uint64_t entry = 0, none = 0;
    psx_interrupt_check_path_diag(&entry, nullptr, &none, nullptr, nullptr, nullptr);
    psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_NONE);  // the full check, with the polls
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x4000u);
    uint64_t entry2 = 0, none2 = 0;
    psx_interrupt_check_path_diag(&entry2, nullptr, &none2, nullptr, nullptr, nullptr);
    EXPECT_EQ(entry2, entry + 1);
    EXPECT_EQ(none2, none + 1);
    ASSERT_TRUE(psx_block_edge_quick(&ctx, PSX_EDGE_PLAIN_NONE)) << "then the next 0x3FFF are quick again";
    // The one-step form counts the same and, refused at the polls, leaves the countdown as the
    // test alone would.
    psx_irq_counts_fold();
    g_psx_irq_fast_maintenance = 0x7FFDu;
    psx_irq_counts_derive();
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(psx_block_edge_take(PSX_EDGE_PLAIN_NONE)) << k;
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(psx_block_edge_take(PSX_EDGE_PLAIN_NONE)) << "refused at the polls, " << k;
        EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x7FFFu) << "a refused edge counts nothing";
    }
    EXPECT_FALSE(psx_block_edge_take(PSX_EDGE_FLUSHED));
    psx_block_edge(&ctx, 0x80010000u, PSX_EDGE_PLAIN_NONE);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x8000u);
    ASSERT_TRUE(psx_block_edge_take(PSX_EDGE_PLAIN_NONE));
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x8001u);
}

}  // namespace
