// The rewind ring: tick-keyed owned buffers, eviction of the smallest tick, replacement of an
// equal tick, drop-after, and the depth bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "state/state.h"

namespace {
uint8_t* buf(uint8_t v)
{
    auto* b = static_cast<uint8_t*>(std::malloc(4));
    std::memset(b, v, 4);
    return b;
}
}  // namespace

TEST(SnapRing, DepthBounds)
{
    for (auto [asked, got] : {std::pair<uint32_t, uint32_t>{0, 40}, {1000, 512}, {512, 512}, {7, 7}}) {
        rbe_snap_ring* r = rbe_snap_ring_create(asked);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(rbe_snap_ring_depth(r), got) << asked;
        rbe_snap_ring_destroy(r);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
}

TEST(SnapRing, StoreEvictsTheSmallestTickAndReplacesAnEqualOne)
{
    rbe_snap_ring* r = rbe_snap_ring_create(3);
    EXPECT_EQ(rbe_snap_ring_store(r, 5, nullptr, 4), 0);
    EXPECT_EQ(rbe_snap_ring_store(r, 10, buf(1), 4), 1);
    EXPECT_EQ(rbe_snap_ring_store(r, 20, buf(2), 4), 1);
    EXPECT_EQ(rbe_snap_ring_store(r, 30, buf(3), 4), 1);
    EXPECT_EQ(rbe_snap_ring_count(r), 3u);
    // Same tick: the new buffer replaces the old, the count stays.
    EXPECT_EQ(rbe_snap_ring_store(r, 20, buf(9), 4), 1);
    EXPECT_EQ(rbe_snap_ring_count(r), 3u);
    uint64_t size = 0;
    EXPECT_EQ(rbe_snap_ring_peek(r, 20, &size)[0], 9);
    EXPECT_EQ(size, 4u);
    // Full: tick 10 (the smallest) goes.
    EXPECT_EQ(rbe_snap_ring_store(r, 40, buf(4), 4), 1);
    EXPECT_FALSE(rbe_snap_ring_has(r, 10));
    EXPECT_TRUE(rbe_snap_ring_has(r, 40));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 20);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 40);
    // Ticks compare unsigned: 0x80000000 is newer than 40.
    EXPECT_EQ(rbe_snap_ring_store(r, INT32_MIN, buf(5), 4), 1);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), INT32_MIN);
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 30), 2u);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    EXPECT_EQ(rbe_snap_ring_peek(r, 40, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 30), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 30), 0);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0);
    rbe_snap_ring_destroy(r);
}
