// Precise-slice gate and the cross-probe watch list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frontend/frontend.h"

#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/cpu/interp_slice.h"
#include "core/sched/interrupts.h"
#include "support/sched_machine.h"

namespace {

// Runs a small MIPS block through psx_slice_block_impl and checks when the gate interprets it and
// how the slice ends. The fixture pokes the block into memory, resets the slice state and turns
// the master switch on, so a case changes only the condition it is about. The call returns 0 when
// the block is left alone and 1 when it was interpreted, with the ending recorded in the
// g_slice_exit globals. Two further groups check the watch list's parsing and masking, and the
// per-frame site counters with their JSON form.
constexpr uint32_t kBlock = 0x80010000u;

class Slice : public ::testing::Test {
protected:
    CPUState ctx{};
    void SetUp() override {
        sched_test::reset(&ctx);
        psx_slice_reset_for_tests();
        g_slice_fired = 0;  // a count over the process: each case counts its own slices
        psx_precise_slice_set(1);
        // addiu t0, zero, 1 ; addiu t0, t0, 1 ; j 0x80040000 ; nop
        sched_test::poke(kBlock, {0x24080001u, 0x25080001u, 0x08010000u, 0});
    }
    void TearDown() override {
        psx_precise_slice_set(0);
        unsetenv("PSX_PRECISE_ALWAYS");
        psx_slice_reset_for_tests();
    }
};

TEST_F(Slice, GateLeavesTheBlockCompiledWhenNothingIsNear) {
    psx_precise_slice_set(0);
    // The last argument forces a slice, but it does not outrank the master switch.
    EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 1), 0) << "master switch off";
    psx_precise_slice_set(1);
    i_mask = 0;
    EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 0), 0) << "next event far away";
    EXPECT_EQ(g_slice_fired, 0u);
    EXPECT_EQ(ctx.gpr[8], 0u);
}

TEST_F(Slice, ForcedSliceRunsToTheControlTransferOutOfTheText) {
    ASSERT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 1), 1);
    EXPECT_EQ(ctx.gpr[8], 2u);
    EXPECT_EQ(ctx.pc, 0x80040000u);
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_slice_exit_want, 1u);
    // The text is 4 words, 0x80010000 to 0x8001000F, so the jump target lies outside it.
    EXPECT_EQ(g_slice_exit_in_text, 0u);
    EXPECT_EQ(g_slice_fired, 1u);
    EXPECT_EQ(g_precise_mode, 0) << "restored after the slice";
}

TEST_F(Slice, AlwaysSlicesEveryBlock) {
    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    psx_slice_reset_for_tests();
    EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 0), 1);
    EXPECT_EQ(ctx.pc, 0x80040000u);
}

TEST_F(Slice, UnsupportedInstructionEndsTheSliceAsData) {
    sched_test::poke(kBlock, {0x24080001u, 0xFC000000u}); // SDC3: unsupported
    ASSERT_EQ(psx_slice_block_impl(&ctx, kBlock, 2, 1), 1);
    EXPECT_EQ(g_slice_exit_reason, 2u);
    EXPECT_EQ(ctx.pc, kBlock + 8) << "the instruction's next pc";
}

TEST(XprobeWatch, ListParsingStopsAtLetters) {
    psx_slice_reset_for_tests();
    dirty_ram_xprobe_watch_set("0x8001A954, 268435460; abc 0x10");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &b), 1);
    // An index past the end returns 0 and leaves b alone, which the check of b below relies on.
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &b), 0);
    EXPECT_EQ(a, 0x0001A954u) << "stored AND 0x1FFFFFFF";
    EXPECT_EQ(b, 268435460u & 0x1FFFFFFFu);
    // The lookup masks its argument too: 0xA001A954 and the listed 0x8001A954 both become
    // 0x0001A954.
    EXPECT_EQ(g_xprobe_watch(0xA001A954u), 1);
    EXPECT_EQ(g_xprobe_watch(0x8001A958u), 0);
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

TEST(SiteStats, PerFrameCountsAndJson) {
    SiteStat st = {{}, 0, 0, 0xFFFFFFFFu, 0};
    const uint64_t saved = s_frame_count;
    s_frame_count = 1;
    site_stat_note(&st);
    site_stat_note(&st);
    s_frame_count = 2;
    // The first note of a new frame closes the old one: frame 1 goes into the history with its 2
    // notes and the count restarts at 1.
    site_stat_note(&st);
    s_frame_count = saved;
    EXPECT_EQ(st.max_per_frame, 2u);
    EXPECT_EQ(st.frame, 2u);
    EXPECT_EQ(st.count, 1u);
    char buf[512];
    const int n = site_json(buf, sizeof buf, "dispatch_8001A954", &st);
    const std::string j(buf, static_cast<size_t>(n));
    const std::string head = "  \"dispatch_8001A954\": {\"max_per_frame\":2,\"cur_frame\":2,\"cur_count\":1,\"history\":[{\"f\":1,\"n\":2,\"cyc\":";
    EXPECT_EQ(j.substr(0, head.size()), head) << j;
    EXPECT_EQ(j.substr(j.size() - 5), "}]},\n") << j;
    // A buffer too small is never overrun; history entries are left out.
    char tiny[8];
    std::memset(tiny, 'x', sizeof tiny);
    // Only 4 of the 8 bytes are offered, so tiny[4] is the first byte out of bounds. The result
    // can exceed the size passed in and is then not a count of bytes stored.
    EXPECT_GT(site_json(tiny, 4, "dispatch_8001A954", &st), 4);
    EXPECT_EQ(tiny[4], 'x');
}

} // namespace
