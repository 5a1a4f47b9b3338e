// Guest programs run by the scheduler loop: VBLANK delivery through the
// exception stub, idle skip, and guest threads in both switching modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/timing/idle_skip.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "support/sched_machine.h"

namespace {

// Runs a guest program in the mode a test picks and compares what the host can observe: exit code,
// terminal text, cycle count and the log of interrupt deliveries. run_mode resets the global
// counters, loads and runs the program, and copies the results into an Outcome before another run
// can overwrite them. run_threads wraps it to choose between HLE and fiber switching through the
// environment. Most tests set two such runs against each other, with idle skip, the dispatch route
// or the threading mode as the difference.
constexpr uint32_t kVblank = PSX_VBLANK_CYCLES_NTSC;

struct Delivery {
    uint64_t cycle;
    uint32_t epc, exit_pc, restored, reason;
};

// Indexing from 0 gives delivery order because run_mode zeroes the sequence number before the run.
// The second bound stops at the ring's capacity, beyond which an index would leave the array.
std::vector<Delivery> deliveries() {
    std::vector<Delivery> out;
    for (uint64_t i = 0; i < g_irqctx_seq && i < PSX_IRQCTX_RING_SIZE; ++i) {
        const PsxIrqCtxRecord& r = g_irqctx_ring[i];
        out.push_back({r.cycle, r.epc, r.exit_pc, r.restored, r.escape_reason});
    }
    return out;
}

struct Outcome {
    sched_test::RunInfo info;
    std::vector<Delivery> del;
    uint64_t cycles;
    std::string tty;
};

Outcome run_mode(uint32_t mode, int idle, bool real_route = false) {
    CPUState ctx;
    psx_sched_reset_threads_for_tests();
    g_irqctx_seq = 0;
    psx_idle_skip_set_enabled(idle);
    // The count stays in this global and is not part of Outcome, so a caller has to read it before
    // its next run.
    g_idle_skip_count = 0;
    EXPECT_TRUE(real_route ? sched_test::load_real_route(&ctx, SCHED_GUEST_EXE, mode)
                           : sched_test::load(&ctx, SCHED_GUEST_EXE, mode));
    Outcome o;
    o.info = sched_test::run(&ctx);
    o.del = deliveries();
    o.cycles = psx_get_cycle_count();
    o.tty = sched_test::tty();
    return o;
}

TEST(SchedGuestIrq, VblankHandlerRunsOncePerFrameAndResumesTheBlock) {
    const Outcome o = run_mode(0, 0);
    ASSERT_TRUE(o.info.exited);
    ASSERT_FALSE(o.info.unsupported);
    // main returns irq_count when every checksum made with interrupts on
    // matched the one made with them off.
    EXPECT_EQ(o.info.exit_code, 5) << o.tty;
    ASSERT_EQ(o.del.size(), 5u);
    for (size_t k = 0; k < o.del.size(); ++k) {
        // Delivered at the first block edge after the k+1-th VBLANK.
        EXPECT_GE(o.del[k].cycle, (k + 1) * uint64_t{kVblank}) << k;
        // An interrupt is taken only at a block edge, so it may come a little after the VBLANK.
        // For k = 0 the window is kVblank up to kVblank + 200 cycles.
        EXPECT_LT(o.del[k].cycle, (k + 1) * uint64_t{kVblank} + 200) << k;
        EXPECT_EQ(o.del[k].reason, 1u) << "left by RFE";
        EXPECT_EQ(o.del[k].restored, 1u);
        // The handler returned to the very instruction that was interrupted, so no thread switch
        // or redirect took place.
        EXPECT_EQ(o.del[k].exit_pc, o.del[k].epc);
        EXPECT_GE(o.del[k].epc, 0x80010000u);
        EXPECT_LT(o.del[k].epc, 0x80038000u);
    }
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
}

TEST(SchedGuestIrq, DirtyRamRouteOfTheDispatcherAgrees) {
    for (uint32_t mode : {0u, 1u}) {
        const Outcome ref = run_mode(mode, 0);
        const Outcome real = run_mode(mode, 0, true);
        ASSERT_TRUE(real.info.exited) << mode;
        EXPECT_EQ(real.info.exit_code, ref.info.exit_code) << mode;
        ASSERT_EQ(real.del.size(), ref.del.size()) << mode;
        for (size_t k = 0; k < real.del.size(); ++k) {
            // Cycles are held to the same window as in the test above and not to equality with the
            // reference run, so the two routes may differ slightly in when they reach a block
            // edge.
            EXPECT_GE(real.del[k].cycle, (k + 1) * uint64_t{kVblank}) << k;
            EXPECT_LT(real.del[k].cycle, (k + 1) * uint64_t{kVblank} + 200) << k;
            EXPECT_EQ(real.del[k].reason, 1u);
            EXPECT_EQ(real.del[k].restored, 1u);
        }
    }
    const Outcome idle = run_mode(1, 1, true);
    EXPECT_GT(g_idle_skip_count, 0u);
    EXPECT_EQ(idle.info.exit_code, 505);
}

TEST(SchedGuestIrq, IdleSkipKeepsTheFinalStateAndSkipsTheWait) {
    const Outcome off = run_mode(1, 0);
    // Read before the next run_mode call, which zeroes it.
    const uint64_t skips_off = g_idle_skip_count;
    const Outcome on = run_mode(1, 1);
    const uint64_t skips_on = g_idle_skip_count;
    ASSERT_TRUE(off.info.exited);
    ASSERT_TRUE(on.info.exited);
    // 5 interrupts, each awaited by one poll loop.
    EXPECT_EQ(off.info.exit_code, 505);
    EXPECT_EQ(on.info.exit_code, off.info.exit_code);
    EXPECT_EQ(skips_off, 0u);
    EXPECT_GT(skips_on, 0u);
    // The run with skipping must execute fewer than a tenth of the blocks.
    EXPECT_LT(on.info.blocks * 10, off.info.blocks) << "most of the polling is skipped";
    ASSERT_EQ(on.del.size(), off.del.size());
    for (size_t k = 0; k < on.del.size(); ++k) {
        // A skip may jump the clock only as far as polling would have taken it, so each interrupt
        // must still arrive in the same cycle and at the same pc.
        EXPECT_EQ(on.del[k].cycle, off.del[k].cycle) << k;
        EXPECT_EQ(on.del[k].epc, off.del[k].epc) << k;
    }
}

Outcome run_threads(uint32_t mode, int hle) {
    psx_sched_reset_threads_for_tests();
    setenv("PSX_HLE_SCHEDULER", hle ? "1" : "0", 1);
    Outcome o = run_mode(mode, 0);
    // Removed again so that later tests see the default mode. run_mode has finished by now, so the
    // whole run saw the chosen one.
    unsetenv("PSX_HLE_SCHEDULER");
    return o;
}

TEST(SchedGuestCode, CopiedAndDmaPlacedCodeIsInterpreted) {
    for (bool real : {false, true}) {
        CPUState ctx;
        psx_sched_reset_threads_for_tests();
        ASSERT_TRUE(real ? sched_test::load_real_route(&ctx, SCHED_GUEST_EXE, 4)
                         : sched_test::load(&ctx, SCHED_GUEST_EXE, 4));
        // addiu v0, a0, 9 ; jr ra ; nop
        sched_test::dma_place_code(0x80020000u, {0x24820009u, 0x03E00008u, 0});
        // Stores the routine's address in guest RAM. Both writes come after the load and before
        // the run, so the code and the pointer are in place when the program starts.
        sched_test::poke(0x80009104u, {0x80020000u});
        const sched_test::RunInfo r = sched_test::run(&ctx);
        ASSERT_TRUE(r.exited) << real;
        EXPECT_EQ(r.exit_code, 12 * 100 + 39) << real;
    }
}

TEST(SchedGuestThreads, TwoThreadsAlternateTheSameInBothModes) {
    const Outcome hle = run_threads(2, 1);
    ASSERT_TRUE(hle.info.exited);
    EXPECT_EQ(hle.tty, "AaBbCcDdEe\n");
    EXPECT_EQ(hle.info.exit_code, 10);
    const Outcome fib = run_threads(2, 0);
    ASSERT_TRUE(fib.info.exited);
    EXPECT_EQ(fib.tty, hle.tty);
    EXPECT_EQ(fib.info.exit_code, hle.info.exit_code);
    // HLE switches escape to the run loop, which drops the open cycle batch.
    EXPECT_LE(hle.cycles, fib.cycles);
    // Together with the line above this allows fiber mode from 0 to 399 cycles more than HLE mode.
    EXPECT_GT(hle.cycles + 400, fib.cycles);
    psx_sched_reset_threads_for_tests();
}

TEST(SchedGuestThreads, FortyThreadChainRunsInHleMode) {
    const Outcome hle = run_threads(3, 1);
    ASSERT_TRUE(hle.info.exited);
    std::string expect;
    // Each thread prints the last digit of its number, so the tenth prints 0 and the whole text is
    // 1234567890 four times over.
    for (int i = 1; i <= 40; ++i) expect += static_cast<char>('0' + i % 10);
    EXPECT_EQ(hle.tty, expect + "\n");
}

// The same 40-thread program that passes in HLE mode must stop here, because each thread needs a
// fiber and the table is full before the chain ends. The child exits with 0 if the run gets
// through, which fails the expected code 1.
TEST(SchedGuestThreadsDeathTest, ThirtyThirdFiberThreadFillsTheTable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = ::testing::TempDir() + "sched_fiber_full";
    // The threadsafe style runs the test body again in the child, so the command has to succeed on
    // a folder that already exists.
    std::system(("mkdir -p " + dir).c_str());
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::exit(3);
            run_threads(3, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
}

} // namespace
