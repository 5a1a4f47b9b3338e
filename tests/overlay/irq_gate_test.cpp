// The interrupt-check gate behind the shards' check slots: which step takes a check, with the
// common case (every switch off, nothing pending) and each switch that sends a check past it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bus/memory.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "overlay/overlay.h"

namespace {

struct Counts {
    uint64_t unit = 0, supp = 0, none = 0, sr = 0, deliv = 0, enter = 0;
    bool operator==(const Counts& o) const
    {
        return unit == o.unit && supp == o.supp && none == o.none && sr == o.sr && deliv == o.deliv &&
               enter == o.enter;
    }
};

Counts read_counts()
{
    Counts c;
    overlay_loader_get_ci_skip_diag(&c.unit, &c.supp, &c.none, &c.sr, &c.deliv, &c.enter);
    return c;
}

Counts delta(const Counts& a, const Counts& b)
{
    return {b.unit - a.unit, b.supp - a.supp, b.none - a.none, b.sr - a.sr, b.deliv - a.deliv, b.enter - a.enter};
}

void reset_switches()
{
    overlay_loader_set_irq_suppress(0, 0);
    overlay_loader_set_irq_budget(0);
    overlay_loader_set_irq_cdrom(0, 0);
    g_call_unit_depth = 0;
}

struct IrqGate : ::testing::Test {
    CPUState ctx{};
    uint32_t saved_stat = 0, saved_mask = 0;
    uint64_t saved_cycles = 0;
    void SetUp() override
    {
        saved_stat = i_stat;
        saved_mask = i_mask;
        saved_cycles = psx_cycle_count;
        reset_switches();
        ctx.cop0[PSX_COP0_SR] = 0x401u;
    }
    void TearDown() override
    {
        reset_switches();
        i_stat = saved_stat;
        i_mask = saved_mask;
        psx_cycle_count = saved_cycles;
    }
};

// Each row runs `checks` checks through one wrapper from fresh switches and expects the counts.
TEST_F(IrqGate, EachStepTakesTheCheckInOrder)
{
    struct Row {
        const char* what;
        int unit_depth, suppress;
        uint32_t rate, budget;
        int cdrom_only;
        uint32_t stat, mask, sr;
        int checks;
        bool at;
        Counts want;
    };
    const Row rows[] = {
        {"quiet: nothing pending", 0, 0, 0, 0, 0, 0, 0xFF, 0x401, 3, true, {0, 0, 3, 0, 0, 0}},
        {"quiet, plain wrapper", 0, 0, 0, 0, 0, 0x4, 0x0, 0x401, 2, false, {0, 0, 2, 0, 0, 0}},
        {"unit deferral wins over everything", 1, 1, 0, 0, 1, 0x4, 0x4, 0x0, 2, true, {2, 0, 0, 0, 0, 0}},
        {"suppression, no rate limit", 0, 1, 0, 0, 0, 0, 0, 0x401, 4, true, {0, 4, 0, 0, 0, 0}},
        {"rate limit 3: the third and sixth pass", 0, 1, 3, 0, 0, 0, 0, 0x401, 6, true, {0, 4, 2, 0, 0, 0}},
        {"CD-ROM only pending is suppressed", 0, 0, 0, 0, 1, 0x4, 0x4, 0x401, 2, true, {0, 2, 0, 0, 0, 0}},
        {"CD-ROM and more pending goes on to SR", 0, 0, 0, 0, 1, 0x5, 0x5, 0x400, 1, true, {0, 0, 0, 1, 0, 0}},
        {"pending, interrupts disabled", 0, 0, 0, 0, 0, 0x1, 0x1, 0x400, 2, true, {0, 0, 0, 2, 0, 0}},
        {"pending, hardware line masked", 0, 0, 0, 0, 0, 0x1, 0x1, 0x001, 1, false, {0, 0, 0, 1, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_switches();
        if (r.suppress) overlay_loader_set_irq_suppress(1, r.rate);
        if (r.budget) overlay_loader_set_irq_budget(r.budget);
        overlay_loader_set_irq_cdrom(r.cdrom_only, 0);
        g_call_unit_depth = r.unit_depth;
        i_stat = r.stat;
        i_mask = r.mask;
        ctx.cop0[PSX_COP0_SR] = r.sr;
        const Counts before = read_counts();
        for (int k = 0; k < r.checks; ++k) {
            if (r.at) overlay_ci_at_wrapper(&ctx, 0x80100000u);
            else overlay_ci_wrapper(&ctx);
        }
        EXPECT_TRUE(delta(before, read_counts()) == r.want);
    }
}

TEST_F(IrqGate, BudgetSuppressesChecksCloserThanItsCycles)
{
    i_stat = 0;
    i_mask = 0;
    overlay_loader_set_irq_budget(1000);
    const Counts before = read_counts();
    psx_cycle_count = 5000;
    overlay_ci_at_wrapper(&ctx, 0x80100000u); // the first check records its time and runs
    psx_cycle_count = 5500;
    overlay_ci_at_wrapper(&ctx, 0x80100000u);
    psx_cycle_count = 6000;
    overlay_ci_at_wrapper(&ctx, 0x80100000u);
    psx_cycle_count = 6999;
    overlay_ci_at_wrapper(&ctx, 0x80100000u);
    const Counts want{0, 2, 2, 0, 0, 0};
    EXPECT_TRUE(delta(before, read_counts()) == want);
    // Switched off again, the common case takes every check.
    overlay_loader_set_irq_budget(0);
    overlay_ci_at_wrapper(&ctx, 0x80100000u);
    const Counts want_off{0, 2, 3, 0, 0, 0};
    EXPECT_TRUE(delta(before, read_counts()) == want_off);
}

// A shard writes SR itself: at its next check the bus learns whether the cache is isolated, so that
// plain stores leave (and later take again) their quick road.
TEST_F(IrqGate, ChecksFromAShardNoteTheCacheIsolationItsSrWriteMade)
{
    uint32_t sr = 0;
    memory_set_sr_ptr(&sr);
    for (void (*check)(CPUState*) : {+[](CPUState* c) { overlay_ci_wrapper(c); },
                                      +[](CPUState* c) { overlay_ci_at_wrapper(c, 0x80010000u); }}) {
        sr = 0x10000u;  // isolated by the shard's own MTC0, which tells the bus nothing
        ASSERT_EQ(g_psx_slow_paths & PSX_SLOW_CACHE_ISOLATED, 0u);
        check(&ctx);
        EXPECT_NE(g_psx_slow_paths & PSX_SLOW_CACHE_ISOLATED, 0u) << "isolated";
        sr = 0;
        check(&ctx);
        EXPECT_EQ(g_psx_slow_paths & PSX_SLOW_CACHE_ISOLATED, 0u) << "no longer isolated";
    }
    memory_set_sr_ptr(nullptr);
}

} // namespace
