// The fetch and slice-gate slots as shards reach them: a shard calls both with its cycles still
// pending, so the host hands the running shard's count over (its flush hook) exactly where the
// counter is read: before a miss's refill and before an open gate, never on a hit or a closed gate.
#include <gtest/gtest.h>

#include "core/cpu/icache.h"
#include "core/cpu/interp_slice.h"
#include "core/timing/cycles.h"
#include "overlay/overlay.h"

namespace {

struct Hook {
    int calls = 0;
    bool tag_filled_at_flush = false;  // whether the fetch's line was already refilled
};
Hook s_hook;
uint32_t s_fetch_pc = 0;

void note_flush()
{
    ++s_hook.calls;
    s_hook.tag_filled_at_flush = psx_icache_hit(s_fetch_pc);
}

struct ShardSlots : ::testing::Test {
    CPUState ctx{};
    void SetUp() override
    {
        s_hook = Hook{};
        psx_icache_reset();
        overlay_set_flush_pending(note_flush);
    }
    void TearDown() override
    {
        overlay_set_flush_pending(nullptr);
        psx_precise_slice_set(0);
        g_precise_mode = 0;
    }
};

TEST_F(ShardSlots, FetchHandsThePendingCountOverBeforeAMissOnly)
{
    ASSERT_EQ(psx_icache_enabled(), 1) << "the model must be on for a refill";
    s_fetch_pc = 0x80100040u;
    ASSERT_FALSE(psx_icache_hit(s_fetch_pc));
    overlay_icache_fetch(&ctx, s_fetch_pc);
    EXPECT_EQ(s_hook.calls, 1) << "a miss reads the counter";
    EXPECT_FALSE(s_hook.tag_filled_at_flush) << "the count goes over before the refill";
    ASSERT_TRUE(psx_icache_hit(s_fetch_pc));
    overlay_icache_fetch(&ctx, s_fetch_pc);
    overlay_icache_fetch(&ctx, s_fetch_pc + 4u);  // the same line, refilled from this word on
    EXPECT_EQ(s_hook.calls, 1) << "hits change nothing and leave the count pending";
}

TEST_F(ShardSlots, SliceGateHandsThePendingCountOverOnlyWhenOpen)
{
    psx_precise_slice_set(0);
    EXPECT_EQ(overlay_slice_block(&ctx, 0x80100040u, 4u, 0), 0);
    EXPECT_EQ(s_hook.calls, 0) << "a closed gate reads nothing";
    psx_precise_slice_set(1);
    g_precise_mode = 1;  // already in a slice: the gate answers 0 after its test
    EXPECT_EQ(overlay_slice_block(&ctx, 0x80100040u, 4u, 0), 0);
    EXPECT_EQ(s_hook.calls, 1) << "an open gate reads the counter";
}

}  // namespace
