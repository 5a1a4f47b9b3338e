// Precise-slice gate and the cross-probe watch list.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/interp_slice.h"
#include "core/interrupts.h"
#include "support/sched_machine.h"

namespace {

// Checks the precise-slice gate and the cross-probe watch list, here with the master switch
// written directly as a global. Each fixture case starts from a freshly poked block with the
// switch on, calls psx_slice_block_impl, and reads the outcome from the return value, the CPU
// state and the slice globals. The watch-list case needs no CPU state and empties the list when
// done.
constexpr uint32_t kBlock = 0x80010000u;

class Slice : public ::testing::Test {
protected:
    CPUState ctx{};
    void SetUp() override {
        sched_test::reset(&ctx);
        psx_slice_reset_for_tests();
        g_psx_precise_slice = 1;
        // addiu t0, zero, 1 ; addiu t0, t0, 1 ; j 0x80040000 ; nop
        sched_test::poke(kBlock, {0x24080001u, 0x25080001u, 0x08010000u, 0});
    }
    // The variable is removed before the reset, so the slice state is not set up again with it
    // still present.
    void TearDown() override {
        g_psx_precise_slice = 0;
        unsetenv("PSX_PRECISE_ALWAYS");
        psx_slice_reset_for_tests();
    }
};

TEST_F(Slice, GateLeavesTheBlockCompiledWhenNothingIsNear) {
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 1), 0) << "master switch off";
    g_psx_precise_slice = 1;
    i_mask = 0;
    EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 0), 0) << "next event far away";
    EXPECT_EQ(g_slice_fired, 0u);
    EXPECT_EQ(ctx.gpr[8], 0u);
}

TEST_F(Slice, ForcedSliceRunsToTheControlTransferOutOfTheText) {
    ASSERT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 1), 1);
    // Both additions ran: t0 becomes 1, then 2.
    EXPECT_EQ(ctx.gpr[8], 2u);
    EXPECT_EQ(ctx.pc, 0x80040000u);
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_slice_exit_want, 1u);
    EXPECT_EQ(g_slice_exit_in_text, 0u);
    EXPECT_EQ(g_slice_fired, 1u);
    EXPECT_EQ(g_precise_mode, 0) << "restored after the slice";
}

TEST_F(Slice, AlwaysSlicesEveryBlock) {
    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    // SetUp has already reset the slice state without the variable, so the reset is repeated now
    // that it is set.
    psx_slice_reset_for_tests();
    EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 4, 0), 1);
    EXPECT_EQ(ctx.pc, 0x80040000u);
}

TEST_F(Slice, UnsupportedInstructionEndsTheSliceAsData) {
    sched_test::poke(kBlock, {0x24080001u, 0xFC000000u}); // SDC3: unsupported
    ASSERT_EQ(psx_slice_block_impl(&ctx, kBlock, 2, 1), 1);
    EXPECT_EQ(g_slice_exit_reason, 2u);
    // The unsupported word sits at kBlock + 4, and the pc is left one word after it.
    EXPECT_EQ(ctx.pc, kBlock + 8) << "the instruction's next pc";
}

TEST(XprobeWatch, ListParsingStopsAtLetters) {
    psx_slice_reset_for_tests();
    // Hex and decimal entries are both accepted; parsing ends at abc, so the 0x10 after it is not
    // added.
    dirty_ram_xprobe_watch_set("0x8001A954, 268435460; abc 0x10");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &b), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &b), 0);
    EXPECT_EQ(a, 0x0001A954u) << "stored AND 0x1FFFFFFF";
    EXPECT_EQ(b, 268435460u & 0x1FFFFFFFu);
    EXPECT_EQ(g_xprobe_watch(0xA001A954u), 1);
    EXPECT_EQ(g_xprobe_watch(0x8001A958u), 0);
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

} // namespace
