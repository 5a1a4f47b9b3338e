// The interrupt check's quickest outcome: with the quick-check word following its switches, the
// inline light check must decide, count and change exactly what the full light procedure does, in
// every combination of switches, pending lines, SR and the periodic-poll count.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sched/exceptions.h"
#include "core/timing/idle_skip.h"
#include "core/sched/interrupts.h"
#include "core/sched/irq_quick.h"
#include "core/exec/lockstep.h"
#include "state/state.h"

namespace {

// The word as the switches' own values make it.
uint32_t from_switches()
{
    uint32_t w = 0;
    if (g_psx_in_exception) w |= PSX_IRQ_QUICK_IN_EXCEPTION;
    if (g_psx_defer_switch_pending) w |= PSX_IRQ_QUICK_DEFER_SWITCH;
    if (g_psx_netplay_active) w |= PSX_IRQ_QUICK_NETPLAY;
    if (g_ls_suppress_record) w |= PSX_IRQ_QUICK_LS_SUPPRESS;
    if (g_idle_skip_enabled) w |= PSX_IRQ_QUICK_IDLE_WATCH;
    return w;
}

struct Outcome {
    int done;
    uint64_t entry, fast_sr, fast_none;
    uint32_t maintenance;
    int32_t suppress;
    bool operator==(const Outcome& o) const
    {
        return done == o.done && entry == o.entry && fast_sr == o.fast_sr && fast_none == o.fast_none &&
               maintenance == o.maintenance && suppress == o.suppress;
    }
};

Outcome observe(int done)
{
    psx_irq_counts_fold();
    return {done, g_psx_irq_path_entry, g_psx_irq_path_fast_sr, g_psx_irq_path_fast_none, g_psx_irq_fast_maintenance,
            g_ls_suppress_record};
}

class IrqQuick : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_psx_in_exception = 0;
        g_psx_defer_switch_pending = 0;
        psx_irq_quick_note(PSX_IRQ_QUICK_IN_EXCEPTION | PSX_IRQ_QUICK_DEFER_SWITCH, 0);
        psx_netplay_set_active(0);
        ls_suppress_record_set(0);
        psx_idle_skip_set_enabled(0);
        i_stat = i_mask = 0;
    }
};

TEST_F(IrqQuick, LightCheckMatchesTheFullLightProcedureInEveryState)
{
    CPUState ctx;
    std::memset(&ctx, 0, sizeof ctx);
    struct Lines {
        uint32_t stat, mask, sr, cause;
    } const lines[] = {
        {0, 0, 0x401u, 0},          // nothing pending
        {1, 1, 0x401u, 0},          // pending and enabled: the full check
        {1, 1, 0x400u, 0},          // pending, masked by SR
        {1, 0, 0x401u, 0},          // raised, not enabled
        {0, 0, 0x101u, 0x100u},     // software interrupt
        {0, 0, 0x001u, 0x100u},     // software bit raised, not enabled
        {0, 0, 0x201u, 0x200u},     // software interrupt 1
        {0, 0, 0x101u, 0x200u},     // software interrupt 1 raised, only 0 enabled
        {2, 2, 0x400u, 0x300u},     // pending masked by SR beside both software bits
    };
    // What the rule says, worked out here and not through the check's own helpers: a light outcome
    // needs no handler, no deferred switch, no netplay and no periodic poll due; then either a line
    // is pending and enabled while SR keeps it off the CPU (IEc and IM2 not both set), or nothing
    // is pending and enabled at all (no line, no software interrupt 0 or 1 raised in CAUSE and
    // enabled in SR) and no idle-skip watch runs.
    auto rule = [](int in_exc, int defer, int netplay, int32_t idle, const Lines& l, uint32_t maintenance) {
        if (in_exc || defer || netplay || ((maintenance + 1u) % 0x4000u) == 0) return 0;
        if (l.stat & l.mask) return (l.sr & 1u) && (l.sr & 0x400u) ? 0 : 1;
        const bool sw0 = (l.cause & 0x100u) && (l.sr & 0x100u), sw1 = (l.cause & 0x200u) && (l.sr & 0x200u);
        return !sw0 && !sw1 && idle == 0 ? 1 : 0;
    };
    int cases = 0, light = 0;
    for (int in_exc = 0; in_exc < 2; ++in_exc)
        for (int defer = 0; defer < 2; ++defer)
            for (int netplay = 0; netplay < 2; ++netplay)
                for (int32_t suppress : {0, 2})
                    for (int32_t idle : {-1, 0, 1})
                        for (const Lines& l : lines)
                            for (uint32_t maintenance : {0u, 0x3FFEu, 0x3FFFu}) {
                                g_psx_in_exception = in_exc;
                                g_psx_defer_switch_pending = defer;
                                psx_irq_quick_note(PSX_IRQ_QUICK_IN_EXCEPTION, in_exc);
                                psx_irq_quick_note(PSX_IRQ_QUICK_DEFER_SWITCH, defer);
                                psx_netplay_set_active(netplay);
                                psx_idle_skip_set_enabled(idle);
                                i_stat = l.stat;
                                i_mask = l.mask;
                                ctx.cop0[PSX_COP0_SR] = l.sr;
                                ctx.cop0[PSX_COP0_CAUSE] = l.cause;
                                ASSERT_EQ(g_psx_irq_quick_off, from_switches());

                                g_psx_irq_path_entry = g_psx_irq_path_fast_sr = g_psx_irq_path_fast_none = 7;
                                g_psx_irq_fast_maintenance = maintenance;
                                psx_irq_counts_derive();
                                ls_suppress_record_set(suppress);
                                const Outcome full = observe(psx_check_interrupts_light_rest(&ctx));

                                g_psx_irq_path_entry = g_psx_irq_path_fast_sr = g_psx_irq_path_fast_none = 7;
                                g_psx_irq_fast_maintenance = maintenance;
                                psx_irq_counts_derive();
                                ls_suppress_record_set(suppress);
                                const Outcome quick = observe(psx_check_interrupts_light(&ctx));

                                const int want = rule(in_exc, defer, netplay, idle, l, maintenance);
                                EXPECT_EQ(full.done, want)
                                    << "in_exc " << in_exc << " defer " << defer << " netplay " << netplay
                                    << " idle " << idle << " stat " << l.stat << " mask " << l.mask << " sr "
                                    << l.sr << " cause " << l.cause << " maintenance " << maintenance;
                                light += want;
                                EXPECT_TRUE(quick == full)
                                    << "in_exc " << in_exc << " defer " << defer << " netplay " << netplay
                                    << " suppress " << suppress << " idle " << idle << " stat " << l.stat << " mask "
                                    << l.mask << " sr " << l.sr << " cause " << l.cause << " maintenance "
                                    << maintenance;
                                ++cases;
                            }
    // The quiet state (every switch zero, nothing pending, not due for the polls) is done inline.
    TearDown();
    ctx.cop0[PSX_COP0_SR] = 0x401u;
    g_psx_irq_fast_maintenance = 5;
    g_psx_irq_path_fast_none = 0;
    psx_irq_counts_derive();
    EXPECT_EQ(psx_check_interrupts_light(&ctx), 1);
    psx_irq_counts_fold();
    EXPECT_EQ(g_psx_irq_path_fast_none, 1u);
    EXPECT_EQ(g_psx_irq_fast_maintenance, 6u);
    // Both outcomes occur in the table, so neither side of the comparison can be constant.
    EXPECT_GT(light, 0);
    EXPECT_LT(light, cases);
}

TEST_F(IrqQuick, WordFollowsTheSwitchesThroughTheirWriters)
{
    psx_idle_skip_set_enabled(0);
    EXPECT_EQ(g_psx_irq_quick_off, 0u);
    ls_suppress_begin();
    ls_suppress_begin();
    EXPECT_EQ(g_psx_irq_quick_off, PSX_IRQ_QUICK_LS_SUPPRESS);
    ls_suppress_end();
    EXPECT_EQ(g_psx_irq_quick_off, PSX_IRQ_QUICK_LS_SUPPRESS) << "one suppression left";
    ls_suppress_end();
    EXPECT_EQ(g_psx_irq_quick_off, 0u);
    ls_suppress_end();  // never below zero
    EXPECT_EQ(g_ls_suppress_record, 0);
    EXPECT_EQ(g_psx_irq_quick_off, 0u);

    ls_suppress_begin();
    interrupts_resync_after_restore();
    EXPECT_EQ(g_ls_suppress_record, 0);
    EXPECT_EQ(g_psx_irq_quick_off, from_switches());

    psx_idle_skip_set_enabled(-1);  // not decided: watched until it is
    EXPECT_EQ(g_psx_irq_quick_off, PSX_IRQ_QUICK_IDLE_WATCH);
    psx_idle_skip_is_enabled();     // decides from the environment
    EXPECT_EQ(g_psx_irq_quick_off, from_switches());

    psx_netplay_set_active(1);
    EXPECT_EQ(g_psx_irq_quick_off & PSX_IRQ_QUICK_NETPLAY, PSX_IRQ_QUICK_NETPLAY);
    psx_netplay_set_active(0);
    psx_exceptions_reset_state();
    EXPECT_EQ(g_psx_irq_quick_off, from_switches());
}

}  // namespace
