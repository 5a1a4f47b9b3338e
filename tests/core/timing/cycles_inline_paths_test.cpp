// The inline block-end helpers generated code calls must leave exactly what the out-of-line
// flush and interrupt check leave: counter, batch, path counters and check latches.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/exec/lockstep.h"
#include "support/sched_machine.h"

namespace {

struct CheckCase {
    const char* name;
    uint32_t stat, mask, sr, cause;
    uint32_t maintenance_start; // placed just before a periodic poll to cross it
};

// Only states the check leaves without a delivery: lines pending that SR masks, software
// interrupts masked by IEc, nothing pending.
const CheckCase kCases[] = {
    {"nothing pending", 0, 0, 0x401u, 0, 0},
    {"nothing pending, polls due", 0, 0xFFu, 0x401u, 0, 0x3FF0u},
    {"pending, IEc clear", 1u, 1u, 0x400u, 0, 0},
    {"pending, IM2 clear", 4u, 4u, 0x001u, 0, 0x3FF8u},
    {"software line, IEc clear", 0, 0, 0x300u, 0x100u, 0},
};

struct Outcome {
    uint64_t cycles, entry, fast_sr, fast_none, checks, eval, deliveries, last_cycle;
    uint32_t batch, maintenance, last_pc, resume_pc;
    uint16_t outcome;
};

Outcome run(const CheckCase& c, bool inline_path) {
    CPUState ctx{};
    sched_test::reset(&ctx);
    i_stat = c.stat;
    i_mask = c.mask;
    psx_irq_refresh_cause_ip2();
    ctx.cop0[PSX_COP0_SR] = c.sr;
    ctx.cop0[PSX_COP0_CAUSE] |= c.cause;
    psx_irq_counts_fold();
    g_psx_irq_fast_maintenance = c.maintenance_start;
    psx_irq_counts_derive();
    ++g_psx_cyc_bb_defer; // as inside a generated function: charges only grow the batch
    for (uint32_t k = 0; k < 40; ++k) {
        const uint32_t pc = 0x80010000u + 4u * (k % 5u);
        psx_cyc_charge(3u + k % 4u);
        if (inline_path) {
            psx_cyc_batch_flush_fast();
            psx_check_interrupts_at_flushed(&ctx, pc);
            psx_cyc_charge(2u);
            psx_check_interrupts_at_fast(&ctx, pc + 0x100u);
        } else {
            psx_cyc_batch_flush();
            psx_check_interrupts_at(&ctx, pc);
            psx_cyc_charge(2u);
            psx_check_interrupts_at(&ctx, pc + 0x100u);
        }
    }
    --g_psx_cyc_bb_defer;
    Outcome o{};
    o.cycles = psx_cycle_count;
    o.batch = g_psx_cyc_batch;
    psx_interrupt_check_path_diag(&o.entry, &o.fast_sr, &o.fast_none, &o.checks, &o.eval, &o.deliveries);
    o.maintenance = psx_interrupt_fast_maintenance();
    o.last_pc = psx_last_irq_check_pc();
    o.resume_pc = psx_compiled_irq_resume_pc();
    o.last_cycle = psx_last_irq_check_cycle();
    o.outcome = psx_interrupt_last_outcome();
    return o;
}

TEST(CyclesInlinePaths, BlockEndHelpersMatchTheOutOfLineCheck) {
    for (const CheckCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Outcome a = run(c, false);
        const Outcome b = run(c, true);
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(a.batch, b.batch);
        EXPECT_EQ(a.entry, b.entry);
        EXPECT_EQ(a.fast_sr, b.fast_sr);
        EXPECT_EQ(a.fast_none, b.fast_none);
        EXPECT_EQ(a.checks, b.checks);
        EXPECT_EQ(a.eval, b.eval);
        EXPECT_EQ(a.deliveries, 0u);
        EXPECT_EQ(b.deliveries, 0u);
        EXPECT_EQ(a.maintenance, b.maintenance);
        EXPECT_EQ(a.last_pc, b.last_pc);
        EXPECT_EQ(a.resume_pc, b.resume_pc);
        EXPECT_EQ(a.last_cycle, b.last_cycle);
        EXPECT_EQ(a.outcome, b.outcome);
        // Every check ran: 80 per case.
        EXPECT_EQ(b.entry, 80u);
    }
}

// The exit check notes a light outcome; the dispatch entry check that follows skips only the
// same pc in the same cycle, outside lockstep.
TEST(CyclesInlinePaths, DispatchEntryAfterALightExitCheck) {
    struct EntryCase {
        const char* name;
        uint32_t entry_pc_delta, charge_between;
        int32_t ls_mode;
        uint64_t entries; // check-path entries made by the exit check and the entry check
    };
    const EntryCase cases[] = {
        {"same pc, same cycle", 0, 0, 0, 1},
        {"another pc", 4, 0, 0, 2},
        {"a cycle later", 0, 1, 0, 2},
        {"lockstep recording", 0, 0, 1, 2},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPUState ctx{};
        sched_test::reset(&ctx);
        i_stat = 0;
        i_mask = 0;
        psx_irq_refresh_cause_ip2();
        ctx.cop0[PSX_COP0_SR] = 0x401u;
        // The first check of a process reads its switches the full way.
        psx_check_interrupts_at(&ctx, 0x80010000u);
        const int32_t ls = g_ls_mode;
        g_ls_mode = c.ls_mode;
        uint64_t entry0 = 0, entry1 = 0, fsr, fnone, checks, eval, deliveries;
        psx_interrupt_check_path_diag(&entry0, &fsr, &fnone, &checks, &eval, &deliveries);
        const uint32_t pc = 0x80010040u;
        psx_check_interrupts_at_exit(&ctx, pc);
        if (c.charge_between) {
            psx_cyc_charge(c.charge_between);
            psx_cyc_batch_flush();
        }
        psx_check_interrupts_dispatch_entry(&ctx, pc + c.entry_pc_delta);
        psx_interrupt_check_path_diag(&entry1, &fsr, &fnone, &checks, &eval, &deliveries);
        g_ls_mode = ls;
        EXPECT_EQ(entry1 - entry0, c.entries);
    }
}

TEST(CyclesInlinePaths, FastFlushMatchesTheFlush) {
    const uint32_t amounts[] = {0, 1, 63, 64, 1000, 0x10000};
    for (const uint32_t n : amounts) {
        SCOPED_TRACE(n);
        uint64_t got[2];
        for (int pass = 0; pass < 2; ++pass) {
            CPUState ctx{};
            sched_test::reset(&ctx);
            const uint64_t start = psx_cycle_count;
            ++g_psx_cyc_bb_defer;
            psx_cyc_charge(n);
            psx_cyc_charge_fast(n);
            --g_psx_cyc_bb_defer;
            if (pass == 0) psx_cyc_batch_flush(); else psx_cyc_batch_flush_fast();
            EXPECT_EQ(g_psx_cyc_batch, 0u);
            got[pass] = psx_cycle_count - start;
        }
        EXPECT_EQ(got[0], 2ull * n);
        EXPECT_EQ(got[1], 2ull * n);
    }
}

} // namespace
