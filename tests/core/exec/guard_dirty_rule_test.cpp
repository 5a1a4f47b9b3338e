// The code-dirty query: overlay space and RAM below the executable are always dirty, the kernel
// area and the executable's text go by the page bitmap.
#include <gtest/gtest.h>

#include "core/exec/code_guard.h"
#include "support/dispatch_machine.h"

namespace {

class DirtyRule : public ::testing::Test {
protected:
    CPUState c{};
    uint32_t floor_ = 0, lo_ = 0;
    void SetUp() override
    {
        dispatch_test::reset(&c);
        floor_ = g_overlay_region_floor;
        lo_ = g_text_image_lo;
    }
    void TearDown() override
    {
        g_overlay_region_floor = floor_;
        g_text_image_lo = lo_;
    }
};

TEST_F(DirtyRule, RegionsAndBitmap)
{
    g_overlay_region_floor = 0x60000;
    g_text_image_lo = 0x18000;
    dirty_ram_mark_executable_range(0x21000, 1);  // one text page
    c.write32(0x80002000u, 1);                    // a kernel-area store
    const struct {
        uint32_t offset;
        int dirty;
    } cases[] = {
        {0x0000, 0},   {0x2000, 1},   {0x2FFF, 1},  {0x3000, 0},  // kernel area: by the bitmap
        {0x10000, 1},  {0x17FFC, 1},                              // below the executable
        {0x18000, 0},  {0x20FFF, 0},  {0x21000, 1}, {0x21FFF, 1}, {0x22000, 0}, // text: by the bitmap
        {0x5FFFC, 0},  {0x60000, 1},  {0x1FFFFF, 1},              // overlay space
        {0x200000, 0}, {0xFFFFFFFFu, 0},                          // past RAM
    };
    for (const auto& k : cases) EXPECT_EQ(dirty_ram_is_dirty(k.offset), k.dirty) << std::hex << k.offset;
}

TEST_F(DirtyRule, GameStartCleansTheExecutableOnly)
{
    g_overlay_region_floor = 0x60000;
    g_text_image_lo = 0x18000;
    dirty_ram_mark_executable_range(0x2000, 0x60000);  // CD-ROM DMA over kernel area and executable
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_is_dirty(0x2000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x17000), 1) << "below the executable stays dirty";
    EXPECT_EQ(dirty_ram_is_dirty(0x18000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x5F000), 0);
}

TEST_F(DirtyRule, TextNativeOkFallsBackToTheDirtyAnswerOutsideTheImage)
{
    g_overlay_region_floor = 0x60000;
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x60000), 0);
    dirty_ram_mark_executable_range(0x20000, 4);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
}

}  // namespace
