// The GPU as the guest sees it: recorded GP0/GP1 command streams, GPUSTAT, GPUREAD, both
// transfer directions, the decoder's rejection and conversion rules, display geometry, VBLANK
// and the snapshot. Expected values follow the port and command tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/sched/interrupts.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/vram_dirty.h"
#include "support/core_bus_bios.h"
#include "support/gpu_png_dump.h"

namespace {

void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}
void gp1(uint32_t w) { gpu_write_gp1(w); }
uint32_t vtx(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

class GpuPorts : public ::testing::Test {
protected:
    uint16_t* vram = nullptr;
    void SetUp() override {
        gr_set_backend(0);
        sw_renderer_set_scale(1);
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_clear_deferred_present();
        gpu_init();
        vram = gpu_get_vram();
        gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
    }
    void TearDown() override {
        if (HasFailure()) {
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            gpu_test_write_vram_png(gpu_test_dump_dir() + "/gpu_ports_" + name + ".png", vram, 0,
                                    0, 128, 128);
        }
    }
    uint16_t at(int x, int y) const { return vram[(size_t)y * 1024 + x]; }
    int count_colour(uint16_t c, int w = 1024, int h = 512) const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += at(x, y) == c;
        return n;
    }
    void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
        gp0({0xA0000000u, vtx(x, y), (uint32_t)h << 16 | (uint32_t)w});
        for (size_t i = 0; i < px.size(); i += 2)
            gpu_write_gp0(px[i] | (i + 1 < px.size() ? (uint32_t)px[i + 1] << 16 : 0));
    }
};

// ---- GPUSTAT ----

TEST_F(GpuPorts, StatusAfterInit) {
    gpu_init();
    EXPECT_EQ(gpu_read_gpustat(), (1u << 26) | (1u << 28) | (1u << 23));
}

TEST_F(GpuPorts, StatusFieldsFollowTheirCommands) {
    gp0({0xE1000000u | 0x7FFu});  // page 15, y 1, semi 3, colours 3, dither, draw-to-display
    gp0({0xE6000003u});
    gp1(0x08000000u | 0x7Fu);      // hres1 3, vres, PAL, 24-bit, interlace, hres2
    gp1(0x03000000u);              // display on
    gp1(0x04000002u);
    const uint32_t s = gpu_read_gpustat();
    EXPECT_EQ(s & 0x7FF, 0x7FFu);
    EXPECT_EQ((s >> 11) & 3, 3u);
    EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu);
    EXPECT_EQ((s >> 23) & 1, 0u);
    EXPECT_EQ((s >> 25) & 1, 1u);
    EXPECT_EQ((s >> 29) & 3, 2u);
    gp1(0x04000000u);
    EXPECT_EQ((gpu_read_gpustat() >> 25) & 1, 0u);
}

TEST_F(GpuPorts, PollAidOffLeavesStatusAlone) {
    ASSERT_EXIT(
        {
            unsetenv("PSX_POLLHACK_VBLANK");
            const uint32_t before = gpu_read_gpustat();
            for (int i = 0; i < 1500; ++i) gpu_read_gpustat();
            std::exit((gpu_read_gpustat() >> 31) == (before >> 31) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GpuPorts, PollAidTogglesFieldOnThousandthRead) {
    ASSERT_EXIT(
        {
            setenv("PSX_POLLHACK_VBLANK", "1", 1);
            i_stat = 0;
            for (int i = 0; i < 999; ++i) gpu_read_gpustat();  // poll count reaches 999
            const uint32_t before = (gpu_read_gpustat() >> 31) ^ 1;  // 1000th toggles first
            std::exit(before == 0 && (i_stat & 1) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- CPU-to-VRAM and VRAM-to-CPU ----

TEST_F(GpuPorts, CpuToVramOddWidthDropsHighHalf) {
    gp0({0xA0000000u, vtx(10, 20), 1u << 16 | 3u, 0x00020001u, 0x7FFF0003u});
    EXPECT_EQ(at(10, 20), 1);
    EXPECT_EQ(at(11, 20), 2);
    EXPECT_EQ(at(12, 20), 3);
    EXPECT_EQ(at(13, 20), 0);
    // The next word is a command again.
    gp0({0xE1000005u});
    EXPECT_EQ(gpu_read_gpustat() & 15, 5u);
}

TEST_F(GpuPorts, CpuToVramWrapsColumns) {
    std::vector<uint16_t> px(16);
    for (int i = 0; i < 16; ++i) px[i] = (uint16_t)(100 + i);
    upload(1020, 5, 8, 2, px);
    EXPECT_EQ(at(1020, 5), 100);
    EXPECT_EQ(at(1023, 5), 103);
    EXPECT_EQ(at(0, 5), 104);
    EXPECT_EQ(at(3, 5), 107);
    EXPECT_EQ(at(0, 6), 112);
}

TEST_F(GpuPorts, CpuToVramZeroSizeMeansWholeVram) {
    gp0({0xA0000000u, 0, 0});
    for (int i = 0; i < 262144 - 1; ++i) gpu_write_gp0(0x00050005u);
    gpu_write_gp0(0x00090009u);
    EXPECT_EQ(at(0, 0), 5);
    EXPECT_EQ(at(1023, 511), 9);
    gp0({0xE1000003u});  // decoded as a command: the transfer has ended
    EXPECT_EQ(gpu_read_gpustat() & 15, 3u);
}

TEST_F(GpuPorts, CpuToVramMaskCheckSkipsButAdvances) {
    vram[30 * 1024 + 41] = 0x8000;
    gp0({0xE6000003u});  // set and check
    gp0({0xA0000000u, vtx(40, 30), 1u << 16 | 4u, 0x00020001u, 0x00040003u});
    EXPECT_EQ(at(40, 30), 0x8001);
    EXPECT_EQ(at(41, 30), 0x8000);
    EXPECT_EQ(at(42, 30), 0x8003);
    EXPECT_EQ(at(43, 30), 0x8004);
}

TEST_F(GpuPorts, VramToCpuOddWidth) {
    upload(100, 50, 3, 1, {0x1111, 0x2222, 0x3333});
    gp0({0xC0000000u, vtx(100, 50), 1u << 16 | 3u});
    EXPECT_EQ((gpu_read_gpustat() >> 27) & 1, 1u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    EXPECT_EQ((gpu_read_gpustat() >> 27) & 1, 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
}

TEST_F(GpuPorts, InformationRequests) {
    gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    gp0({0xE2012345u, 0xE3000000u | 5u | (7u << 10)});
    gp0({0xE5000000u | 0x003FF800u});
    gp1(0x10000002u);
    EXPECT_EQ(gpu_read_gpuread(), 0x12345u);
    gp1(0x10000003u);
    EXPECT_EQ(gpu_read_gpuread(), 7u << 10 | 5u);
    gp1(0x10000005u);  // offset (0, -1)
    EXPECT_EQ(gpu_read_gpuread(), 0x3FF800u);
    int da[6];
    gpu_get_draw_area(da);
    EXPECT_EQ(da[4], 0);
    EXPECT_EQ(da[5], -1);
    gp1(0x10000008u);
    EXPECT_EQ(gpu_read_gpuread(), 0u);
    gp1(0x10000001u);  // leaves the latch
    EXPECT_EQ(gpu_read_gpuread(), 0u);
}

TEST_F(GpuPorts, Gp1MirrorsAndCommandBufferReset) {
    gp0({0xE1000007u});
    gp1(0x40000000u);  // 40h behaves as 00h
    EXPECT_EQ(gpu_read_gpustat(), (1u << 26) | (1u << 28) | (1u << 23));
    // 01h abandons a half-collected packet.
    gp0({0x20001F00u, vtx(0, 0)});
    gp1(0x01000000u);
    gp0({0xE1000002u});
    EXPECT_EQ(gpu_read_gpustat() & 15, 2u);
}

// ---- polylines ----

TEST_F(GpuPorts, MonochromePolylineTerminator) {
    // The second word equals the terminator pattern but is a vertex: 0x555 is -683 in 11
    // bits, moved to 17 by the offset 700; the third such word ends the polyline.
    gp0({0xE5000000u | 700u | (700u << 11)});
    gp0({0x480000F8u, vtx(-690, -690), 0x55555555u, 0x55555555u});
    EXPECT_EQ(at(10, 10), 0x1F);
    EXPECT_EQ(at(17, 17), 0x1F);
    gp0({0xE1000004u});
    EXPECT_EQ(gpu_read_gpustat() & 15, 4u);
}

TEST_F(GpuPorts, PolylineLongSegmentSkippedButChainContinues) {
    gp0({0x480000F8u, vtx(0, 100), vtx(1024, 100), vtx(1024, 103), 0x50005000u});
    EXPECT_EQ(count_colour(0x001F, 1024, 200), 0);  // (0,100)->(1024,100) is skipped
    // (1024,100)->(1024,103) lies beyond x 1023 too; move the chain into view instead.
    gp0({0x480000F8u, vtx(-1000, 120), vtx(30, 120), vtx(30, 122), 0x50005000u});
    EXPECT_EQ(at(29, 120), 0);
    for (int y = 120; y <= 122; ++y) EXPECT_EQ(at(30, y), 0x001F) << y;
}

TEST_F(GpuPorts, ShadedPolyline) {
    gp0({0x58000000u, vtx(0, 200), 0x0000F8u, vtx(4, 200), 0x55555555u});
    // Red 0 -> 31 over 4 steps.
    const int want[5] = {0, 7, 15, 23, 31};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(at(x, 200), want[x]) << x;
    gp0({0xE1000006u});
    EXPECT_EQ(gpu_read_gpustat() & 15, 6u);
}

// ---- decoder rules ----

TEST_F(GpuPorts, TriangleSizeRejection) {
    gp0({0xE5000000u | (600u & 0x7FF)});  // offset x 600 brings x -512 into view
    gp0({0x2000F800u, vtx(-512, 0), vtx(512, 0), vtx(-512, 8)});  // green 31
    EXPECT_EQ(count_colour(0x03E0, 1024, 16), 0);
    gp0({0x2000F800u, vtx(-512, 0), vtx(511, 0), vtx(-512, 8)});
    EXPECT_GT(count_colour(0x03E0, 1024, 16), 0);
}

TEST_F(GpuPorts, QuadDrawsOnlyTheTriangleThatFits) {
    // A = (P0, P1, P2) spans 1200 in x, B = (P1, P2, P3) spans 20.
    gp0({0x2800F800u, vtx(-1000, 0), vtx(200, 10), vtx(200, 30), vtx(220, 30)});
    EXPECT_GT(count_colour(0x03E0, 1024, 64), 0);
    EXPECT_EQ(at(150, 15), 0);  // would be inside A
}

TEST_F(GpuPorts, RejectedTexturedTriangleStillSetsPage) {
    gp0({0x24808080u, vtx(0, 0), 0, vtx(1500, 0), 0x01BFu << 16, vtx(0, 10), 0});
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1BFu);
}

TEST_F(GpuPorts, TexturedQuadAsSprite) {
    for (int u = 0; u < 32; ++u)
        for (int v = 0; v < 16; ++v) vram[(size_t)v * 1024 + 512 + u] = (uint16_t)(0x100 + u + v);
    const uint32_t page = (8u | (2u << 7)) << 16;
    // Corners (0,0),(16,0),(0,16),(16,16), uv the same: a plain sprite.
    gp0({0x2D000000u, vtx(300, 300), 0, vtx(316, 300), page | 16u, vtx(300, 316), 16u << 8,
         vtx(316, 316), 16u << 8 | 16u});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(at(300 + x, 300 + y), 0x100 + x + y) << x << "," << y;
    EXPECT_EQ(at(316, 300), 0);
    // u running 16 -> 0: mirrored, scaled form u_left 16, u_right 0: tu = 16 - j.
    gp0({0x2D000000u, vtx(300, 400), 16u, vtx(316, 400), page, vtx(300, 416), 16u << 8 | 16u,
         vtx(316, 416), 16u << 8});
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(300 + x, 400), 0x100 + 16 - x) << x;
}

TEST_F(GpuPorts, RectangleSizes) {
    gp0({0x60001234u, vtx(0, 0), 0x04000800u});  // clamped to 1023 x 511
    const uint16_t c = 0x0046;  // 0x001234: red 0x34 >> 3 = 6, green 0x12 >> 3 = 2
    EXPECT_EQ(at(1022, 510), c);
    EXPECT_NE(at(1023, 510), c);
    EXPECT_NE(at(1022, 511), c);
    gpu_init();
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    vram[0] = 0x0555;
    gp0({0x64808080u, vtx(0, 0), 0, 16u << 16});  // width 0: nothing
    EXPECT_EQ(count_colour(0, 64, 64), 64 * 64 - 1);
    gp0({0x680000F8u, vtx(5, 6)});  // 1 x 1
    EXPECT_EQ(at(5, 6), 0x1F);
    EXPECT_EQ(count_colour(0x1F, 64, 64), 1);
    gp0({0x700000F8u, vtx(8, 8)});  // 8 x 8
    gp0({0x780000F8u, vtx(20, 20)});  // 16 x 16
    EXPECT_EQ(count_colour(0x1F, 64, 64), 1 + 64 + 256);
}

TEST_F(GpuPorts, FillAlignmentAndSizes) {
    gp0({0x020000F8u, vtx(0x3FF, 10), 1u << 16 | 1u});  // x 0x3F0, width 16
    for (int x = 0x3F0; x < 0x400; ++x) EXPECT_EQ(at(x, 10), 0x1F) << x;
    EXPECT_EQ(at(0, 10), 0);
    gp0({0x020000F8u, vtx(0, 20), 1u << 16 | 0u});  // width 0
    EXPECT_EQ(at(0, 20), 0);
    // The fill ignores the drawing area and offset.
    gp0({0xE3000000u | 100u, 0xE4000000u | 200u | (200u << 10), 0xE5000000u | 50u});
    gp0({0x020000F8u, vtx(0, 30), 2u << 16 | 16u});
    EXPECT_EQ(at(0, 30), 0x1F);
    EXPECT_EQ(at(15, 31), 0x1F);
}

TEST_F(GpuPorts, CopyZeroSizeIsWholeVram) {
    for (int y = 0; y < 512; ++y) vram[(size_t)y * 1024 + 1023] = (uint16_t)y;
    gp0({0x80000000u, vtx(0, 0), vtx(0, 256), 0});
    // Rows go top to bottom: rows 256.. receive rows 0..255, then rows 0..255 receive the
    // already overwritten rows 256..511.
    for (int y = 0; y < 512; ++y) ASSERT_EQ(at(1023, y), (uint16_t)(y & 255)) << y;
}

TEST_F(GpuPorts, DrawingOffsetAndAreaRejection) {
    gp0({0xE3000000u | 10u | (10u << 10), 0xE4000000u | 20u | (20u << 10)});
    gp0({0xE5000000u | 5u | (5u << 11)});
    gp0({0x6000F800u, vtx(0, 0), 4u << 16 | 4u});  // (5,5)-(8,8): outside, dropped
    EXPECT_EQ(count_colour(0x03E0, 64, 64), 0);
    gp0({0x6000F800u, vtx(4, 4), 4u << 16 | 4u});  // (9,9)-(12,12): clipped to (10,10)
    EXPECT_EQ(count_colour(0x03E0, 64, 64), 9);
    EXPECT_EQ(at(10, 10), 0x03E0);
}

TEST_F(GpuPorts, SemiTransparentLineBlends) {
    vram[40 * 1024 + 2] = 0x0008;
    gp0({0xE1000000u | (1u << 5)});  // mode 1: add
    gp0({0x42000008u, vtx(0, 40), vtx(4, 40)});
    EXPECT_EQ(at(2, 40), 0x0009);  // red 8 + (0x08 >> 3 = 1)
    EXPECT_EQ(at(0, 40), 0x0001);
}

TEST_F(GpuPorts, FullScreenFlatQuadSkipsTheSizeRejection) {
    // Display after reset: 256 x 240. A flat quad from (<= 0, <= 0) reaching x >= 256 and y >= 240
    // is one rectangle, even 1100 wide; 200 lines high it takes the normal path and is dropped.
    gp0({0x2800F800u, vtx(-100, 0), vtx(1000, 0), vtx(-100, 240), vtx(1000, 240)});
    EXPECT_EQ(at(500, 100), 0x03E0);
    EXPECT_EQ(at(999, 239), 0x03E0);
    EXPECT_EQ(at(1000, 100), 0);
    EXPECT_EQ(at(0, 240), 0);
    gpu_init();
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    gp0({0x2800F800u, vtx(-100, 0), vtx(1000, 0), vtx(-100, 200), vtx(1000, 200)});
    EXPECT_EQ(count_colour(0x03E0), 0);
}

TEST_F(GpuPorts, VramPeekAndCosimDump) {
    vram[5 * 1024 + 7] = 0x1357;
    EXPECT_EQ(gpu_vram_peek(7, 5), 0x1357);
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(-1, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
    char buf[4096];
    buf[0] = 'x';
    gpu_cosim_dump(buf, 1);
    EXPECT_EQ(buf[0], 'x');
    gp0({0xE1000005u});
    gpu_cosim_dump(buf, sizeof buf);
    const std::string text(buf);
    EXPECT_EQ(text.rfind(" texpage_x 5 texpage_y 0", 0), 0u) << text.substr(0, 60);
    EXPECT_NE(text.find(" gp0_cmd_buf0 e1000005"), std::string::npos);
    EXPECT_NE(text.find(" vram_read_row 0"), std::string::npos);
    EXPECT_EQ(text.find("s_d24_upload_x1"), std::string::npos);  // the last three are left out
    EXPECT_EQ(text.back(), '\n');
    gpu_cosim_dump(buf, 40);  // stops when the space runs out, still terminated
    EXPECT_LT(std::strlen(buf), 40u);
    EXPECT_EQ(gpu_cosim_snapshot_bytes(), 288u);
}

TEST_F(GpuPorts, TextureCorrectionWithoutSourceCounts) {
    gpu_texture_correction_set(1);
    uint64_t no_source0 = 0, no_source1 = 0;
    gpu_texture_correction_stats(nullptr, nullptr, nullptr, &no_source0, nullptr);
    gpu_set_gp0_source(0xFFFFFFFFu);
    gp0({0x24808080u, vtx(0, 0), 0, vtx(8, 0), 0, vtx(0, 8), 0});
    gpu_texture_correction_stats(nullptr, nullptr, nullptr, &no_source1, nullptr);
    EXPECT_EQ(no_source1, no_source0 + 1);
    gpu_texture_correction_set(0);
}

// ---- fatal commands ----

// The child writes its fatal report into the test's own temporary folder: it is forked (not
// re-run) so that it shares the folder, which the test removes afterwards.
class GpuFatal : public GpuPorts {
protected:
    void SetUp() override {
        GpuPorts::SetUp();
        GTEST_FLAG_SET(death_test_style, "fast");
        dir_ = core_bus_test::make_temp_dir("gpu_fatal");
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        GpuPorts::TearDown();
    }
    void in_temp_dir() const {
        if (chdir(dir_.c_str()) != 0) std::exit(3);
    }
    std::filesystem::path dir_;
};

TEST_F(GpuFatal, UnimplementedGp0Command) {
    EXPECT_EXIT(
        {
            in_temp_dir();
            gpu_write_gp0(0x1F000000u);
        },
        ::testing::ExitedWithCode(1),
        "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)\nguest pc 0x");
}

TEST_F(GpuFatal, UnknownGp0Command) {
    EXPECT_EXIT(
        {
            in_temp_dir();
            gpu_write_gp0(0xF0123456u);
        },
        ::testing::ExitedWithCode(1), "GPU GP0 unknown command 0xF0 \\(word 0xF0123456\\)");
}

TEST_F(GpuFatal, UnknownGp1Command) {
    EXPECT_EXIT(
        {
            in_temp_dir();
            gpu_write_gp1(0x09000000u);
        },
        ::testing::ExitedWithCode(1), "GPU GP1 unknown command 0x09 \\(word 0x09000000\\)");
}

// ---- display geometry ----

TEST_F(GpuPorts, DisplayGeometryTable) {
    struct Case {
        uint32_t gp1_08, h_range, v_range;
        int width, visible, frame, top_offset, top_pad, centre;
    } cases[] = {
        // reset defaults: (0xA00 / 10 + 2) & ~3 = 256, lines 16..256
        {0x08000000u, 0x200u | 0xC00u << 12, 0x10u | 0x100u << 10, 256, 240, 240, 0, 0, 0},
        // PAL, vres: lines 35..291 -> 256, doubled 512
        {0x0800000Cu, 0x200u | 0xC00u << 12, 0x23u | 0x123u << 10, 256, 512, 512, 0, 0, 0},
        // y2 = y1: 240 lines
        {0x08000008u, 0x200u | 0xC00u << 12, 0x40u | 0x40u << 10, 256, 240, 240, 0, 0, 0},
        // x2 = x1 with hres2: default 368
        {0x08000040u, 0x300u | 0x300u << 12, 0x10u | 0x100u << 10, 368, 240, 240, 0, 0, 0},
        // NTSC lines 10..200: a = 16, b = 200, pad 6, centre (216 - 272) / 2 = -28
        {0x08000001u, 0x260u | 0xC60u << 12, 10u | 200u << 10, 320, 184, 184, 0, 0, -28},
    };
    for (const Case& c : cases) {
        gp1(c.gp1_08);
        gp1(0x06000000u | c.h_range);
        gp1(0x07000000u | c.v_range);
        GpuDisplayInfo d;
        const int frame = gpu_get_display_info(&d);
        EXPECT_EQ(d.width, c.width) << std::hex << c.gp1_08;
        EXPECT_EQ(d.visible_height, c.visible) << std::hex << c.gp1_08;
        EXPECT_EQ(d.frame_height, c.frame) << std::hex << c.gp1_08;
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(d.top_offset, c.top_offset);
        EXPECT_EQ(d.top_pad, c.top_pad);
        EXPECT_EQ(d.vertical_centre, c.centre) << std::hex << c.gp1_08;
    }
}

TEST_F(GpuPorts, Depth24Geometry) {
    // 24-bit NTSC lines 10..200: frame 240 kept, top pad 16 - 10 = 6, visible 184.
    gp1(0x08000010u);
    gp1(0x07000000u | 10u | 200u << 10);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.frame_height, 240);
    EXPECT_EQ(d.top_pad, 6);
    EXPECT_EQ(d.visible_height, 184);
    EXPECT_EQ(d.depth24, 1);
    // PAL with vres and lines 170..308: top offset (170 - 20) * 2 = 300, capped at frame 576,
    // visible (308 - 170) * 2 = 276.
    gp1(0x0800001Cu);
    gp1(0x07000000u | 170u | 308u << 10);
    gpu_get_display_info(&d);
    EXPECT_EQ(d.frame_height, 576);
    EXPECT_EQ(d.top_offset, 300);
    EXPECT_EQ(d.visible_height, 276);
}

TEST_F(GpuPorts, Depth24UploadSpanAndRows) {
    gp1(0x08000010u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0);  // nothing uploaded yet
    std::vector<uint16_t> px(480, 0);
    px[0] = 0x2211;  // bytes 11 22 33 -> pixel 0 = (0x11, 0x22, 0x33)
    px[1] = 0x4433;
    upload(0, 0, 480, 1, px);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320);
    EXPECT_EQ(gpu_depth24_rgb_limit(380, 320), 66);  // (480 - 380) * 2 / 3
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 0), 0);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    uint32_t row[2];
    gpu_depth24_present_row(&d, 0, row, 2);
    EXPECT_EQ(row[0], 0xFF112233u);
    EXPECT_EQ(row[1], 0xFF440000u);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(g, 0x22);
    EXPECT_EQ(b, 0x33);
    // Display x 682: start byte 1364 leaves (0x7FD - 1364) / 3 + 1 = 228 pixels.
    d.x = 682;
    std::vector<uint32_t> out(240, 0);
    gpu_depth24_present_row(&d, 0, out.data(), 240);
    EXPECT_EQ(out[239], 0xFF000000u);
    // A height change while 24-bit holds presenting for three frames and resets the span.
    gp1(0x07000000u | 16u | 256u << 10);
    gp1(0x07000000u | 16u | 200u << 10);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
}

TEST_F(GpuPorts, DisplayPixel15Bit) {
    vram[0] = 0x7FFF;
    vram[1] = 0x001F;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF8F8F8u);  // plain expansion c << 3
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFFF80000u);
}

// ---- VBLANK ----

int g_callbacks = 0;
int g_rearm = 0;
void count_callback() {
    g_callbacks++;
    if (g_rearm-- > 0) gpu_vblank_arm_deferred_present();
}

TEST_F(GpuPorts, VblankTogglesFieldRaisesIrqAndPresents) {
    g_callbacks = 0;
    g_rearm = 0;
    gpu_set_vblank_callback(count_callback);
    i_stat = 0;
    const uint32_t before = gpu_read_gpustat() >> 31;
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() >> 31, before ^ 1);
    EXPECT_EQ(i_stat & 1, 1u);
    EXPECT_EQ(g_callbacks, 1);
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuPorts, DeferredPresentRunsUntilNotRearmed) {
    g_callbacks = 0;
    g_rearm = 1;
    gpu_set_vblank_callback(count_callback);
    gpu_vblank_arm_deferred_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    gpu_vblank_flush_present();
    EXPECT_EQ(g_callbacks, 2);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    gpu_vblank_flush_present();  // nothing pending
    EXPECT_EQ(g_callbacks, 2);
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuPorts, InterlaceFieldFollowsPreviousLcf) {
    gp1(0x08000020u);  // interlace on
    gpu_vblank_tick();  // lcf 0 -> field 0, lcf 1
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, 0u);
    gpu_vblank_tick();  // lcf 1 -> field 1
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, 1u);
    gp1(0x08000000u);  // interlace off clears the field
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, 0u);
}

// ---- snapshot ----

TEST_F(GpuPorts, SnapshotMidTransferResumes) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    gp0({0xA0000000u, vtx(200, 200), 1u << 16 | 4u, 0x00020001u});
    std::vector<uint8_t> snap(288);
    gpu_snapshot_write(snap.data());
    std::vector<uint16_t> saved(vram, vram + 1024 * 512);
    gpu_write_gp0(0x00040003u);
    const std::vector<uint16_t> want(vram, vram + 1024 * 512);
    gpu_init();
    std::memcpy(vram, saved.data(), saved.size() * 2);
    ASSERT_EQ(gpu_snapshot_read(snap.data(), 288), 1);
    gpu_write_gp0(0x00040003u);
    EXPECT_EQ(0, std::memcmp(vram, want.data(), want.size() * 2));
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
}

TEST_F(GpuPorts, SnapshotLayoutAndWrongLength) {
    gp0({0xE3000000u | 12u | (34u << 10), 0xE5000000u | 0x7FFu});  // offset x -1
    std::vector<uint8_t> snap(288);
    gpu_snapshot_write(snap.data());
    EXPECT_EQ(snap[48], 12);  // draw_area_left
    EXPECT_EQ(snap[52], 34);  // draw_area_top
    EXPECT_EQ(snap[64], 0xFF);  // draw_offset_x -1, little-endian
    EXPECT_EQ(snap[67], 0xFF);
    EXPECT_EQ(snap[96], 1);  // display_disabled
    EXPECT_EQ(snap[216], 0xFF);  // gp0_next_source_addr -1
    gp0({0xE3000000u | 1u | (2u << 10)});
    EXPECT_EQ(gpu_snapshot_read(snap.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    std::vector<uint8_t> longer(snap);
    longer.push_back(0);
    EXPECT_EQ(gpu_snapshot_read(longer.data(), 289), 0);
    gp1(0x10000003u);
    EXPECT_EQ(gpu_read_gpuread(), 2u << 10 | 1u);  // unchanged by the refused restores
    ASSERT_EQ(gpu_snapshot_read(snap.data(), 288), 1);
    gp1(0x10000003u);
    EXPECT_EQ(gpu_read_gpuread(), 34u << 10 | 12u);
}

TEST_F(GpuPorts, SnapshotWithOutOfBoundsCountersIsRefused) {
    std::vector<uint8_t> good(288);
    gpu_snapshot_write(good.data());
    auto put32 = [](std::vector<uint8_t>& s, int off, uint32_t v) {
        for (int b = 0; b < 4; ++b) s[off + b] = (uint8_t)(v >> (8 * b));
    };
    auto put16 = [](std::vector<uint8_t>& s, int off, uint16_t v) {
        s[off] = (uint8_t)v;
        s[off + 1] = (uint8_t)(v >> 8);
    };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    {
        auto s = good;  // collecting with 40 words already in a 16-word buffer
        put32(s, 140, 1);
        put32(s, 208, 40);
        put32(s, 212, 41);
        bad.emplace_back("collected beyond buffer", s);
    }
    {
        auto s = good;
        put32(s, 140, 9);
        bad.emplace_back("unknown state", s);
    }
    {
        auto s = good;  // CPU-to-VRAM with a column past the width
        put32(s, 140, 2);
        put16(s, 248, 4);
        put16(s, 250, 1);
        put16(s, 252, 7);
        put32(s, 256, 1);
        bad.emplace_back("transfer column", s);
    }
    {
        auto s = good;  // read-back active with zero width
        put32(s, 260, 1);
        put16(s, 268, 0);
        put16(s, 270, 1);
        bad.emplace_back("read-back size", s);
    }
    {
        auto s = good;
        put32(s, 0, 99);  // texpage_x
        bad.emplace_back("page x", s);
    }
    // Collecting states that no command stream reaches: the opcode in the first buffer word
    // does not take the counts given (polylines are never collected; 0x1F is a one-word
    // command; a quad needs 5 words, not 3), or a transfer without its A0h command.
    const struct {
        const char* what;
        uint32_t state, word0, collected, needed;
    } inconsistent[] = {
        {"mono polyline collected", 1, 0x48FFFFFFu, 2, 4},
        {"shaded polyline collected", 1, 0x5B000000u, 1, 3},
        {"one-word command collected", 1, 0x1F000000u, 1, 2},
        {"unknown opcode collected", 1, 0xF0000000u, 1, 3},
        {"quad with triangle counts", 1, 0x28000000u, 1, 4},
        {"transfer without its command", 2, 0x02000000u, 3, 3},
    };
    for (const auto& c : inconsistent) {
        auto s = good;
        put32(s, 140, c.state);
        put32(s, 144, c.word0);
        put32(s, 208, c.collected);
        put32(s, 212, c.needed);
        if (c.state == 2) {
            put16(s, 248, 4);
            put16(s, 250, 1);
            put32(s, 256, 2);
        }
        bad.emplace_back(c.what, s);
    }
    gp0({0xE3000000u | 3u});
    for (auto& [what, s] : bad) {
        EXPECT_EQ(gpu_snapshot_read(s.data(), 288), 0) << what;
        gp1(0x10000003u);
        EXPECT_EQ(gpu_read_gpuread(), 3u) << what;
    }
    // A well-formed mid-packet record is accepted and continues.
    auto s = good;
    put32(s, 140, 1);
    put32(s, 144, 0x600000F8u);
    put32(s, 148, vtx(50, 50));
    put32(s, 208, 2);
    put32(s, 212, 3);
    ASSERT_EQ(gpu_snapshot_read(s.data(), 288), 1);
    gpu_write_gp0(2u << 16 | 2u);  // the size word completes the restored packet
    EXPECT_EQ(at(50, 50), 0x1F);
    EXPECT_EQ(at(51, 51), 0x1F);
    EXPECT_EQ(at(52, 50), 0);
}

}  // namespace
