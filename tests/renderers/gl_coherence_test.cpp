// The OpenGL renderer's bookkeeping that needs no context: the upload queue's merge rules and
// its collapse when full, the split of a transfer that wraps at the VRAM edges, and the
// diagnostic getters' bounds.
#include <gtest/gtest.h>

#include <vector>

#include "renderers/gl/gl_internal.h"

using namespace psxgl;

namespace {

std::vector<UploadRect> queue()
{
    return std::vector<UploadRect>(s_up_rects, s_up_rects + s_up_nrects);
}
bool eq(const UploadRect& r, int x0, int y0, int x1, int y1)
{
    return r.x0 == x0 && r.y0 == y0 && r.x1 == x1 && r.y1 == y1;
}

class GlQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(gl_renderer_pipeline_ready(), 0);
        s_up_nrects = 0;
    }
};

TEST_F(GlQueue, RectanglesMergeInRowsAndColumnsAndByContainment)
{
    up_add(10, 5, 20, 5);
    up_add(21, 5, 30, 5);  // touches in the same row
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_TRUE(eq(s_up_rects[0], 10, 5, 30, 5));
    up_add(12, 5, 15, 5);  // contained
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_TRUE(eq(s_up_rects[0], 10, 5, 30, 5));
    s_up_nrects = 0;
    up_add(0, 0, 9, 9);
    up_add(0, 10, 9, 20);  // same columns, touching
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_TRUE(eq(s_up_rects[0], 0, 0, 9, 20));
    up_add(0, 0, 30, 30);  // contains the entry
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_TRUE(eq(s_up_rects[0], 0, 0, 30, 30));
    s_up_nrects = 0;
    up_add(0, 0, 9, 9);
    up_add(10, 10, 20, 20);  // diagonal neighbours stay apart
    EXPECT_EQ(s_up_nrects, 2);
    up_add(5, 5, 4, 9);  // empty
    EXPECT_EQ(s_up_nrects, 2);
    up_add(1000, 500, 2000, 900);  // clamped to the VRAM
    ASSERT_EQ(s_up_nrects, 3);
    EXPECT_TRUE(eq(s_up_rects[2], 1000, 500, 1023, 511));
}

TEST_F(GlQueue, SeventeenthDisjointRectangleWithoutPipelineCollapsesToTheBounds)
{
    for (int i = 0; i < 16; ++i) up_add(i * 40, i * 20, i * 40 + 5, i * 20 + 5);
    ASSERT_EQ(s_up_nrects, 16);
    up_add(900, 2, 901, 3);
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_TRUE(eq(s_up_rects[0], 0, 0, 901, 305));
}

TEST_F(GlQueue, TransferWrappingBothEdgesIsQueuedInFourParts)
{
    up_add_transfer(1000, 500, 64, 32);
    const std::vector<UploadRect> q = queue();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_TRUE(eq(q[0], 1000, 500, 1023, 511));
    EXPECT_TRUE(eq(q[1], 0, 500, 39, 511));
    EXPECT_TRUE(eq(q[2], 1000, 0, 1023, 19));
    EXPECT_TRUE(eq(q[3], 0, 0, 39, 19));
    s_up_nrects = 0;
    up_add_transfer(5, 5, 0, 10);
    up_add_transfer(5, 5, 10, -1);
    EXPECT_EQ(s_up_nrects, 0);
    up_add_transfer(1024 + 3, 512 + 4, 2, 2);  // coordinates wrap into the VRAM
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_TRUE(eq(s_up_rects[0], 3, 4, 4, 5));
}

TEST(GlDiag, RingBoundsAblationAndEmptyReads)
{
    const uint64_t base = gl_renderer_coh_total();
    for (int i = 0; i < 65536 + 10; ++i) coh_record(5, i & 1023, 0, i & 1023, 0);
    const uint64_t total = gl_renderer_coh_total();
    ASSERT_EQ(total - base, 65546u);
    GlCohEvent e{};
    EXPECT_EQ(gl_renderer_coh_get(total, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(total - 65536, &e), 1);
    EXPECT_EQ(e.x0, (int16_t)(10 & 1023));  // the oldest kept entry is the 11th written
    EXPECT_EQ(gl_renderer_coh_get(total - 65537, &e), 0);
    EXPECT_EQ(gl_renderer_set_ws_ablate(7), 0u);
    EXPECT_EQ(gl_renderer_set_ws_ablate(3), 3u);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 3u);
    gl_renderer_set_ws_ablate(0);
    uint16_t px[4];
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 2, 2, px), 0);  // no pipeline
    uint32_t count = 0;
    EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr), 0);
    uint8_t agg[144];
    agg[0] = 0xAA;
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, agg), 0);
    EXPECT_EQ(agg[0], 0);
    double ratio = 1.0;
    gl_renderer_perf_prim_split(&ratio);
    // Shutdown without a context still resets what it owns.
    gl_renderer_shutdown();
    EXPECT_EQ(gl_renderer_pipeline_ready(), 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

}  // namespace
