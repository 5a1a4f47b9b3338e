// The dirty-RAM route's interpreter carrying on across jumps into game code that has no compiled
// body, against the same programs run block by block (every such jump back through the
// dispatch loop): the scheduler tests' programs end with the same registers, RAM, cycle count
// and interrupt deliveries either way. Likewise the interpreter's stretches following transfers
// inside dirty code themselves, against every transfer taken by the route's loop: also the
// same counts of instructions, interrupt checks and their outcomes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/sched/exceptions.h"
#include "core/timing/idle_skip.h"
#include "core/cpu/interp.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "support/sched_machine.h"

namespace {

struct Delivery {
    uint64_t cycle;
    uint32_t epc, exit_pc, restored, reason;
    bool operator==(const Delivery& o) const {
        return cycle == o.cycle && epc == o.epc && exit_pc == o.exit_pc && restored == o.restored && reason == o.reason;
    }
};

struct Final {
    sched_test::RunInfo info;
    uint32_t gpr[32], hi, lo, sr, cause, epc;
    uint64_t cycles;
    std::vector<uint8_t> ram;
    std::vector<Delivery> del;
    uint64_t jump_runs;
    // Counts the route and the interrupt checks keep (differences over the run), then where and
    // when the last check ran.
    enum {
        kInsns, kExecuted, kBlocks, kGuardYields, kPumps, kRfeFires, kIrqEntry, kIrqSr, kIrqNone, kIrqChecks,
        kIrqEval, kIrqDeliveries, kFollowed, kCounts
    };
    uint64_t counts[kCounts];
    uint32_t maintenance, last_check_pc;
    uint64_t last_check_cycle;
};

void read_counts(uint64_t* c) {
    uint64_t entry, sr, none, checks, eval, deliveries;
    psx_interrupt_check_path_diag(&entry, &sr, &none, &checks, &eval, &deliveries);
    const uint64_t v[Final::kCounts] = {g_dirty_ram_insns_run, g_interp_executed, g_dirty_ram_blocks_run,
                                        g_dirty_ram_guard_yields, g_dirty_pump_count, g_async_rfe_fire_count,
                                        entry, sr, none, checks, eval, deliveries, g_interp_transfers_followed};
    std::memcpy(c, v, sizeof v);
}

// dirty_pages: the program's pages stay dirty (RAM code the loader placed), so the jumps stay
// inside dirty code, where stretches follow them (follow) or the route's loop takes them.
Final run(uint32_t mode, bool fast, int idle_skip = 0, bool dirty_pages = false, bool follow = true) {
    CPUState ctx;
    psx_sched_reset_threads_for_tests();
    g_irqctx_seq = 0;
    psx_idle_skip_set_enabled(idle_skip);
    dirty_ram_set_jump_fast_path(fast ? 1 : 0);
    interp_set_transfer_follow(follow ? 1 : 0);
    EXPECT_TRUE(sched_test::load_real_route(&ctx, SCHED_GUEST_EXE, mode));
    if (!dirty_pages) {
        // The program's pages as a shell-loaded program leaves them: not known to hold written
        // code (the loader marks them, and keeps RAM code interpreted).
        dirty_ram_set_force_interp(0);
        dirty_ram_reset_for_boot();
    }
    if (mode == 4) {
        // addiu v0, a0, 9 ; jr ra ; nop, placed as a CD DMA would place it
        sched_test::dma_place_code(0x80020000u, {0x24820009u, 0x03E00008u, 0});
        sched_test::poke(0x80009104u, {0x80020000u});
    }
    // The periodic checks (the entry poll's and the interrupt check's own) start in step.
    dirty_ram_irq_ambient_resync_after_restore();
    psx_irq_counts_fold();
    g_psx_irq_fast_maintenance = 0;
    psx_irq_counts_derive();
    const uint64_t jumps = g_dirty_ram_jump_runs;
    const uint32_t maintenance = psx_interrupt_fast_maintenance();
    Final f;
    read_counts(f.counts);
    f.info = sched_test::run(&ctx);
    psx_cyc_batch_flush();
    f.jump_runs = g_dirty_ram_jump_runs - jumps;
    uint64_t after[Final::kCounts];
    read_counts(after);
    for (int k = 0; k < Final::kCounts; ++k) f.counts[k] = after[k] - f.counts[k];
    f.maintenance = psx_interrupt_fast_maintenance() - maintenance;
    f.last_check_pc = psx_last_irq_check_pc();
    f.last_check_cycle = psx_last_irq_check_cycle();
    dirty_ram_set_jump_fast_path(1);
    interp_set_transfer_follow(1);
    std::memcpy(f.gpr, ctx.gpr, sizeof f.gpr);
    f.hi = ctx.hi;
    f.lo = ctx.lo;
    f.sr = ctx.cop0[PSX_COP0_SR];
    f.cause = ctx.cop0[PSX_COP0_CAUSE];
    f.epc = ctx.cop0[PSX_COP0_EPC];
    f.cycles = psx_get_cycle_count();
    f.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_BYTES);
    for (uint64_t i = 0; i < g_irqctx_seq && i < PSX_IRQCTX_RING_SIZE; ++i) {
        const PsxIrqCtxRecord& r = g_irqctx_ring[i];
        f.del.push_back({r.cycle, r.epc, r.exit_pc, r.restored, r.escape_reason});
    }
    return f;
}

void expect_same_end(const Final& fast, const Final& slow) {
    ASSERT_TRUE(slow.info.exited);
    ASSERT_TRUE(fast.info.exited);
    EXPECT_EQ(fast.info.exit_code, slow.info.exit_code);
    EXPECT_EQ(fast.cycles, slow.cycles);
    EXPECT_EQ(0, std::memcmp(fast.gpr, slow.gpr, sizeof fast.gpr));
    EXPECT_EQ(fast.hi, slow.hi);
    EXPECT_EQ(fast.lo, slow.lo);
    EXPECT_EQ(fast.sr, slow.sr);
    EXPECT_EQ(fast.cause, slow.cause);
    EXPECT_EQ(fast.epc, slow.epc);
    EXPECT_TRUE(fast.ram == slow.ram) << "RAM differs";
    ASSERT_EQ(fast.del.size(), slow.del.size());
    for (size_t k = 0; k < fast.del.size(); ++k) EXPECT_TRUE(fast.del[k] == slow.del[k]) << "delivery " << k;
}

TEST(DirtyJumpFastPath, SchedulerProgramsEndTheSameAsBlockByBlock) {
    // 0: VBLANK handler over busy work, 1: polling waits (also with idle skip), 2: two threads,
    // 3: forty threads, 4: code placed by DMA and called. (The thread programs jump only by
    // calls and returns.)
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u}) {
        for (int variant : {0, 1}) {
            const int hle = mode == 2 ? variant : 1, idle = mode == 1 ? variant : 0;
            if (variant && mode != 1 && mode != 2) continue;
            setenv("PSX_HLE_SCHEDULER", hle ? "1" : "0", 1);
            const uint64_t skips0 = g_idle_skip_count;
            const Final slow = run(mode, false, idle);
            const uint64_t skips_slow = g_idle_skip_count - skips0;
            const Final fast = run(mode, true, idle);
            const uint64_t skips_fast = g_idle_skip_count - skips0 - skips_slow;
            psx_idle_skip_set_enabled(0);
            unsetenv("PSX_HLE_SCHEDULER");
            SCOPED_TRACE(testing::Message() << "mode " << mode << " hle " << hle << " idle skip " << idle);
            if (idle) {
                EXPECT_GT(skips_slow, 0u);
                EXPECT_EQ(skips_fast, skips_slow);
            }
            EXPECT_EQ(slow.jump_runs, 0u);
            if (mode <= 1) {
                EXPECT_GT(fast.jump_runs, 0u) << "the fast path was never taken";
            }
            expect_same_end(fast, slow);
        }
    }
    psx_sched_reset_threads_for_tests();
}

TEST(InterpTransferFollow, SchedulerProgramsInDirtyCodeEndTheSameAsTransferByTransfer) {
    // The same programs with their pages dirty: every jump, branch, call and return stays on the
    // route. Mode 0's VBLANK interrupts arrive at transfers its busy loops take inside stretches
    // (and its long runs meet the instruction guard); mode 1 waits with idle skip on and off.
    static const char* const kCount[Final::kCounts] = {"instructions", "executed", "runs", "guard yields",
                                                       "pumps", "rfe fires", "irq checks", "irq sr-masked",
                                                       "irq none", "irq checks", "irq evaluations",
                                                       "irq deliveries", "followed"};
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u}) {
        for (int variant : {0, 1}) {
            const int hle = mode == 2 ? variant : 1, idle = mode == 1 ? variant : 0;
            if (variant && mode != 1 && mode != 2) continue;
            setenv("PSX_HLE_SCHEDULER", hle ? "1" : "0", 1);
            const Final loop = run(mode, true, idle, true, false);
            const Final stretch = run(mode, true, idle, true, true);
            psx_idle_skip_set_enabled(0);
            unsetenv("PSX_HLE_SCHEDULER");
            SCOPED_TRACE(testing::Message() << "mode " << mode << " hle " << hle << " idle skip " << idle);
            expect_same_end(stretch, loop);
            EXPECT_EQ(loop.counts[Final::kFollowed], 0u);
            EXPECT_GT(stretch.counts[Final::kFollowed], 1000u) << "transfers were not followed";
            for (int k = 0; k < Final::kFollowed; ++k)
                EXPECT_EQ(stretch.counts[k], loop.counts[k]) << kCount[k];
            EXPECT_EQ(stretch.maintenance, loop.maintenance);
            EXPECT_EQ(stretch.last_check_pc, loop.last_check_pc);
            EXPECT_EQ(stretch.last_check_cycle, loop.last_check_cycle);
            if (mode == 0) {
                EXPECT_GE(loop.del.size(), 5u);
                EXPECT_GT(loop.counts[Final::kGuardYields], 0u);
            }
        }
    }
    psx_sched_reset_threads_for_tests();
}

} // namespace
