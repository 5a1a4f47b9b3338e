// Lockstep function check: a hand-written "compiled" body is recorded by
// the bus and replayed by the interpreter over the guest code it stands for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/exec/lockstep.h"
#include "support/sched_machine.h"

namespace {

// The check spans three guest addresses. The source sits at kEntry, its input word is at kData
// with the result going to kData + 4, and kRet is just the value placed in ra. No code is
// installed at kRet, but the block test uses it as the next leader.
constexpr uint32_t kEntry = 0x80012000u;
constexpr uint32_t kRet = 0x80012100u;
constexpr uint32_t kData = 0x80030000u;

// Guest source of the function: t0 = *(a0) + 1; *(a0 + 4) = t0; return.
void install_source() {
    // The nop after lw fills the load delay slot, since on this CPU the next instruction would
    // still see the old t0. The nop after jr fills the branch delay slot, which runs before
    // control leaves.
    sched_test::poke(kEntry, {0x8C880000u,   // lw t0, 0(a0)
                              0x00000000u,   // nop
                              0x25080001u,   // addiu t0, t0, 1
                              0xAC880004u,   // sw t0, 4(a0)
                              0x03E00008u,   // jr ra
                              0x00000000u}); // nop
}

// Each value other than Good breaks one property and leaves the others right, so each divergence
// kind can be provoked alone.
enum class Body { Good, WrongValue, ExtraLoad, WrongReg };

// Loads and stores go through the context's bus functions because the recording is made there.
// They come in the order of the guest's lw and sw, as the replay is compared operation by
// operation.
void compiled(CPUState* c, Body b) {
    uint32_t t0 = c->read32(c->gpr[4]);
    t0 += b == Body::WrongValue ? 2 : 1;
    c->write32(c->gpr[4] + 4, t0);
    // The value is dropped, so memory and registers stay correct and only the length of the trace
    // changes.
    if (b == Body::ExtraLoad) c->read32(c->gpr[4]); // loads the same address twice
    // WrongReg stores the right 42 but leaves 49 in t0, so the mismatch shows up only when
    // registers are compared.
    c->gpr[8] = b == Body::WrongReg ? t0 + 7 : t0;
    c->pc = c->gpr[31];
}

// The clamp to 4095 keeps the string inside buf when the returned length is 4096 or more.
std::string func_json() {
    char buf[4096];
    const int n = ls_get_func_json(buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n < 4096 ? n : 4095));
}

class Lockstep : public ::testing::Test {
protected:
    CPUState ctx{};
    // Some tests also call this by hand between cases, so it must rebuild the machine, the
    // lockstep state and the guest code from scratch.
    void SetUp() override {
        sched_test::reset(&ctx);
        ls_reset_for_tests();
        install_source();
        ctx.write32(kData, 41);
        ctx.gpr[4] = kData;
        ctx.gpr[31] = kRet;
        // The tests run in frame 0, so the window has to include it or the check is skipped.
        ls_func_set_window(0, 1000);
    }
    void TearDown() override { ls_reset_for_tests(); }
    // The order matters: enter announces the function, the leader call starts recording, the body
    // runs, and exit replays the source and compares.
    void check(Body b) {
        ls_func_enter(kEntry, 1);
        // The copy must be taken before the body runs, because the replay starts from the
        // registers as they were on entry.
        const CPUState snap = ctx;
        ls_at_leader(kEntry, &snap);
        compiled(&ctx, b);
        ls_func_exit(kEntry, &ctx, 1);
    }
};

TEST_F(Lockstep, MatchingBodyHasNoDivergence) {
    check(Body::Good);
    EXPECT_EQ(ctx.read32(kData + 4), 42u);
    const std::string j = func_json();
    EXPECT_NE(j.find("\"found\":0"), std::string::npos) << j;
    EXPECT_NE(j.find("\"segments_checked\":1"), std::string::npos) << j;
    EXPECT_EQ(g_ls_mode, 0);
    EXPECT_EQ(g_ls_replay_active, 0);
}

TEST_F(Lockstep, FirstDivergenceIsReportedAndKept) {
    struct Case {
        Body body;
        const char* kind;
        const char* detail;
    } cases[] = {
        {Body::WrongValue, "\"kind\":\"write-val\"",
         "\"interp_expected\":\"0x0000002A\",\"compiled_actual\":\"0x0000002B\""},
        {Body::ExtraLoad, "\"kind\":\"trace-leftover\"", "\"trace_ops\":3,\"replay_ops\":2"},
        {Body::WrongReg, "\"kind\":\"gpr\"", "\"reg\":8"},
    };
    for (const Case& k : cases) {
        // Without a fresh start, the divergence kept from the previous case would hide this one.
        SetUp();
        check(k.body);
        const std::string j = func_json();
        EXPECT_NE(j.find("\"found\":1"), std::string::npos) << j;
        EXPECT_NE(j.find(k.kind), std::string::npos) << j;
        EXPECT_NE(j.find(k.detail), std::string::npos) << j;
        EXPECT_NE(j.find("\"entry\":\"0x80012000\""), std::string::npos) << j;
        // A later good segment keeps the first divergence.
        ctx.write32(kData, 41);
        check(Body::Good);
        EXPECT_NE(func_json().find(k.kind), std::string::npos);
    }
}

TEST_F(Lockstep, SkipsAreCounted) {
    ls_func_set_window(5, 10); // frame 0 is outside
    check(Body::Good);
    EXPECT_NE(func_json().find("\"skipped_disabled\":1"), std::string::npos) << func_json();
    ls_func_set_window(0, 10);
    ls_func_enter(kEntry, 1);
    ls_func_exit(kEntry, &ctx, 1); // never started recording
    EXPECT_NE(func_json().find("\"skipped_unhandled\":1"), std::string::npos) << func_json();
}

std::string block_json() {
    char buf[4096];
    const int n = ls_get_diverge_json(buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n < 4096 ? n : 4095));
}

// No enter or exit call is used here. The first leader opens the block and the next one closes it
// and triggers the replay.
TEST_F(Lockstep, BlockCheckReplaysEachBlockAtTheNextLeader) {
    for (Body b : {Body::Good, Body::WrongValue}) {
        SetUp();
        ls_set_window(0, 10);
        const CPUState snap = ctx;
        ls_at_leader(kEntry, &snap);
        EXPECT_EQ(g_ls_mode, 1) << "recording the block";
        compiled(&ctx, b);
        const CPUState after = ctx;
        // The body left pc at kRet, so this call ends the block that began at kEntry.
        ls_at_leader(ctx.pc, &after);
        const std::string j = block_json();
        EXPECT_NE(j.find("\"blocks_checked\":1"), std::string::npos) << j;
        if (b == Body::Good) {
            EXPECT_NE(j.find("\"found\":0"), std::string::npos) << j;
        } else {
            EXPECT_NE(j.find("\"found\":1,\"kind\":\"write-val\""), std::string::npos) << j;
            EXPECT_NE(j.find("\"block\":\"0x80012000\""), std::string::npos) << j;
            EXPECT_NE(j.find("\"interp_expected\":\"0x0000002A\",\"compiled_actual\":\"0x0000002B\""),
                      std::string::npos)
                << j;
            // The trace holds what the compiled body did: it read 41 (0x29) and wrote 43 (0x2B).
            EXPECT_NE(j.find("\"trace\":[\"R4:80030000=00000029\",\"W4:80030004=0000002B\"]"), std::string::npos)
                << j;
            EXPECT_EQ(g_ls_mode, 0) << "no new recording after a divergence";
        }
        ls_reset_for_tests();
    }
}

TEST(LockstepShadow, RecordReplayProtocolAndOverflow) {
    ls_reset_for_tests();
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "one owner at a time";
    ls_read_hook(0x80000100u, 4, 7);
    ls_write_hook(0x80000104u, 2, 9);
    // exc starts at 1 so that a later 0 proves the call wrote it.
    uint32_t n = 0, exc = 1;
    ASSERT_EQ(ls_shadow_record_end(&n, &exc), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(exc, 0u);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_replay_active, 1);
    // In replay the hook ignores the value passed in, 0, and returns the recorded 7.
    EXPECT_EQ(ls_read_hook(0x80000100u, 4, 0), 7u);
    ls_write_hook(0x80000104u, 2, 10);
    uint32_t consumed, kind, pc, addr, exp, act;
    EXPECT_EQ(ls_shadow_replay_end(&consumed, &kind, &pc, &addr, &exp, &act), 0);
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(exp, 10u) << "the replayed value";
    EXPECT_EQ(act, 9u) << "the recorded value";

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // The <= makes one record more than LS_TRACE_MAX, and the stored count must stay at the limit.
    for (uint32_t i = 0; i <= LS_TRACE_MAX; ++i) ls_read_hook(i * 4, 4, i);
    EXPECT_EQ(ls_shadow_record_end(&n, nullptr), 0) << "the 65,537th record overflows";
    EXPECT_EQ(n, LS_TRACE_MAX);
    // An overflowed trace is incomplete, so it can't be replayed.
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    ls_shadow_abort();

    // An end without a begin must leave the count at 0, otherwise the next begin would not bring
    // it to 1.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    EXPECT_EQ(g_ls_suppress_record, 1);
    ls_suppress_end();
    ls_reset_for_tests();
}

} // namespace
