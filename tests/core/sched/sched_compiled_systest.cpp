// The VBLANK handler program with its game unit compiled in: deliveries
// taken at the compiled blocks' check points agree with the interpreted run.
#include <gtest/gtest.h>

#include <vector>

#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/timing/idle_skip.h"
#include "core/cpu/interp.h"
#include "core/exec/lockstep.h"
#include "core/exec/fntrace.h"
#include "core/sched/scheduler.h"

#include <cstdlib>

#include <cstdio>
#include <string>
#include "core/sched/interrupts.h"
#include "core/timing/cycles.h"
#include "support/sched_machine.h"

namespace {

constexpr uint64_t kVblank = PSX_VBLANK_CYCLES_NTSC;

TEST(SchedCompiled, VblankHandlerRunsFromCompiledCodeAsInterpreted) {
    // The compiled run must come first: it needs the forced interpreter off.
    for (uint32_t mode : {0u, 1u}) {
        CPUState ctx;
        g_irqctx_seq = 0;
        psx_idle_skip_set_enabled(0);
        ASSERT_TRUE(sched_test::load_compiled(&ctx, SCHED_GUEST_EXE, mode));
        const uint32_t main_pc = sched_test::symbol(SCHED_GUEST_MAP, "main");
        ASSERT_NE(psx_game_text_native_ok(main_pc), 0) << "main has a compiled form";
        const uint64_t interp0 = g_interp_executed;
        const sched_test::RunInfo co = sched_test::run(&ctx);
        const uint64_t co_interp = g_interp_executed - interp0;
        ASSERT_TRUE(co.exited) << mode;
        std::vector<uint64_t> co_cycles;
        for (uint64_t i = 0; i < g_irqctx_seq; ++i) {
            co_cycles.push_back(g_irqctx_ring[i].cycle);
            EXPECT_EQ(g_irqctx_ring[i].escape_reason, 1u) << "left by RFE";
            EXPECT_EQ(g_irqctx_ring[i].restored, 1u);
        }
        EXPECT_EQ(co.exit_code, mode == 0 ? 5 : 505);

        // The same program fully interpreted behind the test backend.
        CPUState ref_ctx;
        const uint64_t seq_co = g_irqctx_seq;
        ASSERT_TRUE(sched_test::load(&ref_ctx, SCHED_GUEST_EXE, mode));
        const uint64_t ref0 = g_interp_executed;
        const sched_test::RunInfo in = sched_test::run(&ref_ctx);
        const uint64_t ref_interp = g_interp_executed - ref0;
        ASSERT_TRUE(in.exited);
        EXPECT_EQ(in.exit_code, co.exit_code);
        EXPECT_EQ(g_irqctx_seq - seq_co, co_cycles.size());
        RecordProperty("interpreted_compiled_run", static_cast<int>(co_interp));
        RecordProperty("interpreted_reference_run", static_cast<int>(ref_interp));
        ASSERT_EQ(co_cycles.size(), 5u);
        for (size_t k = 0; k < co_cycles.size(); ++k) {
            EXPECT_GE(co_cycles[k], (k + 1) * kVblank) << k;
            EXPECT_LT(co_cycles[k], (k + 1) * kVblank + 400) << k;
        }
    }
}

// The program unmasks a pending line, raises a software interrupt, arms a timer and starts a DMA,
// each in straight-line code: every delivery comes in the same cycle as interpreted, so a block
// end that let a cause through without noticing it shows as a late delivery.
std::vector<uint64_t> late_run(bool compiled, int* exit_code) {
    CPUState ctx;
    g_irqctx_seq = 0;
    psx_idle_skip_set_enabled(0);
    const bool loaded = compiled ? sched_test::load_compiled(&ctx, SCHED_GUEST_EXE, 5)
                                 : sched_test::load(&ctx, SCHED_GUEST_EXE, 5);
    EXPECT_TRUE(loaded);
    const uint64_t hits = g_dispatch_game_hits;
    const sched_test::RunInfo r = sched_test::run(&ctx);
    EXPECT_TRUE(r.exited) << compiled;
    if (compiled) {
        EXPECT_GT(g_dispatch_game_hits, hits) << "the program ran compiled";
    }
    *exit_code = r.exit_code;
    std::vector<uint64_t> cycles;
    for (uint64_t i = 0; i < g_irqctx_seq && i < PSX_IRQCTX_RING_SIZE; ++i) cycles.push_back(g_irqctx_ring[i].cycle);
    return cycles;
}

TEST(SchedCompiled, CausesMadeInStraightLineCodeAreDeliveredInTheInterpretersCycle) {
    int co_code = 0, in_code = 0;
    const std::vector<uint64_t> co = late_run(true, &co_code);  // needs the forced interpreter off
    const std::vector<uint64_t> in = late_run(false, &in_code);
    EXPECT_EQ(co_code, 4 * 100 + 4) << "four causes, each delivered once";
    EXPECT_EQ(in_code, co_code);
    ASSERT_EQ(co.size(), 4u);
    ASSERT_EQ(in.size(), co.size());
    for (size_t k = 0; k < co.size(); ++k) EXPECT_EQ(co[k], in[k]) << "delivery " << k;
}

// A wait loop of one block counts a register down with the idle skip on: the skip moves the
// counter on in the block end's check, and the compiled loop must go on with the moved value, as
// the interpreter does. One that kept its own copy would spin the skipped count once more and
// end with a larger count than the run that skips nothing.
TEST(SchedCompiled, IdleSkipMovesARegisterThatTheCompiledLoopGoesOnWith) {
    CPUState ctx;
    g_irqctx_seq = 0;
    psx_idle_skip_set_enabled(1);
    g_idle_skip_count = 0;
    ASSERT_TRUE(sched_test::load_compiled(&ctx, SCHED_GUEST_EXE, 6)); // needs the forced interpreter off
    const sched_test::RunInfo co = sched_test::run(&ctx);
    const uint64_t skips = g_idle_skip_count;
    psx_idle_skip_set_enabled(0);
    CPUState ref_ctx;
    ASSERT_TRUE(sched_test::load(&ref_ctx, SCHED_GUEST_EXE, 6));
    const sched_test::RunInfo in = sched_test::run(&ref_ctx);
    ASSERT_TRUE(co.exited);
    ASSERT_TRUE(in.exited);
    EXPECT_GT(skips, 0u) << "the idle skip moved the counter";
    EXPECT_GT(in.exit_code, 1000) << "the loops spun";
    EXPECT_EQ(co.exit_code, in.exit_code);
}

TEST(SchedCompiled, CopiedCodeRunsInterpretedAndTheGameStartsOnce) {
    CPUState ctx;
    ASSERT_TRUE(sched_test::load_compiled(&ctx, SCHED_GUEST_EXE, 4));
    sched_test::dma_place_code(0x80020000u, {0x24820009u, 0x03E00008u, 0});
    sched_test::poke(0x80009104u, {0x80020000u});
    sched_test::poke(0x80000004u, {0xDEADBEEFu});
    fntrace_set_game_range(0x80010000u, 0);
    EXPECT_FALSE(fntrace_is_game_started());
    const sched_test::RunInfo r = sched_test::run(&ctx);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 12 * 100 + 39);
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_EQ(sched_test::ram_word(0x80000004u), 0u) << "low boot scratch cleared at game start";
    fntrace_set_game_range(0, 0);
}

TEST(SchedCompiled, TwoThreadsSwitchFromCompiledCodeInBothModes) {
    std::string tty[2];
    for (int hle = 0; hle < 2; ++hle) {
        CPUState ctx;
        psx_sched_reset_threads_for_tests();
        setenv("PSX_HLE_SCHEDULER", hle ? "1" : "0", 1);
        ASSERT_TRUE(sched_test::load_compiled(&ctx, SCHED_GUEST_EXE, 2));
        const sched_test::RunInfo r = sched_test::run(&ctx);
        unsetenv("PSX_HLE_SCHEDULER");
        ASSERT_TRUE(r.exited) << hle;
        EXPECT_EQ(r.exit_code, 10) << hle;
        tty[hle] = sched_test::tty();
    }
    EXPECT_EQ(tty[1], "AaBbCcDdEe\n");
    EXPECT_EQ(tty[0], tty[1]);
    psx_sched_reset_threads_for_tests();
}

std::string func_json() {
    char buf[4096];
    const int n = ls_get_func_json(buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n < 4096 ? n : 4095));
}

// One lockstep function check of a compiled game function called from the
// host: recorded while the compiled body runs, replayed by the interpreter.
void check_function(CPUState* ctx, uint32_t entry, uint32_t a0) {
    ctx->gpr[4] = a0;
    ctx->gpr[31] = 0x80000100u; // return address outside any function
    ctx->gpr[29] = 0x801FFF00u;
    ctx->cop0[PSX_COP0_SR] = 0;
    ls_func_enter(entry, 1);
    const CPUState snap = *ctx;
    ls_at_leader(entry, &snap);
    const int ran = psx_dispatch_game_compiled(ctx, entry);
    ls_func_exit(entry, ctx, ran);
}

TEST(SchedCompiled, LockstepAgreesAndReportsAnInjectedFault) {
    // note(ch): order[order_n++] = ch; its sixth word is addiu a1, v0, 1.
    const uint32_t kNote = sched_test::symbol(SCHED_GUEST_MAP, "note");
    const uint32_t kOrderN = sched_test::symbol(SCHED_GUEST_MAP, "order_n");
    const uint32_t kIncrement = kNote + 0x14;
    CPUState ctx;
    ls_reset_for_tests();
    ASSERT_TRUE(sched_test::load_compiled(&ctx, SCHED_GUEST_EXE, 0));
    ASSERT_EQ(sched_test::ram_word(kIncrement), 0x24450001u);
    ASSERT_NE(psx_game_text_native_ok(kNote), 0);
    ls_func_set_window(0, 1000);
    for (uint32_t ch : {'a', 'b', 'c'}) check_function(&ctx, kNote, ch);
    std::string j = func_json();
    EXPECT_NE(j.find("\"found\":0"), std::string::npos) << j;
    EXPECT_NE(j.find("\"segments_checked\":3"), std::string::npos) << j;
    EXPECT_EQ(sched_test::ram_word(kOrderN), 3u) << "order_n";

    // The guest code now adds 2; the compiled body still adds 1.
    sched_test::inject_code_fault(kIncrement, 0x24450002u);
    ASSERT_NE(psx_game_text_native_ok(kNote), 0);
    check_function(&ctx, kNote, 'd');
    j = func_json();
    EXPECT_NE(j.find("\"found\":1,\"kind\":\"write-val\""), std::string::npos) << j;
    char want[64];
    std::snprintf(want, sizeof want, "\"entry\":\"0x%08X\"", kNote);
    EXPECT_NE(j.find(want), std::string::npos) << j;
    std::snprintf(want, sizeof want, "\"addr\":\"0x%08X\"", kOrderN);
    EXPECT_NE(j.find(want), std::string::npos) << j;
    EXPECT_NE(j.find("\"interp_expected\":\"0x00000005\",\"compiled_actual\":\"0x00000004\""),
              std::string::npos)
        << j;
    ls_reset_for_tests();
}

} // namespace
