// One frame drawn by a recorded GP0/GP1 command stream, read back through GPUREAD and scanned
// out; every expected pixel follows from the command tables and the pixel rules by hand.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "support/gpu_png_dump.h"

namespace {

uint32_t vtx(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

std::vector<uint32_t> record_frame() {
    std::vector<uint32_t> s;  // bit 31 of each entry's pair marks GP1: stored as {port, word}
    auto gp0 = [&](uint32_t w) { s.push_back(0), s.push_back(w); };
    auto gp1 = [&](uint32_t w) { s.push_back(1), s.push_back(w); };
    gp1(0x00000000u);
    gp1(0x08000001u);                        // 320 wide, NTSC, 15-bit
    gp1(0x06000000u | 0x260u | 0xC60u << 12); // (0xA00 / 8 + 2) & ~3 = 320
    gp1(0x07000000u | 0x10u | 0x100u << 10);  // 240 lines
    gp1(0x05000000u);
    gp1(0x03000000u);                        // display on
    gp0(0xE1000000u | 10u);                   // 4-bit page at x 640
    gp0(0xE3000000u);
    gp0(0xE4000000u | 319u | 239u << 10);
    gp0(0xE5000000u);
    gp0(0x02000080u), gp0(vtx(0, 0)), gp0(240u << 16 | 320u);  // background red 16
    // Colour table at (0, 480): entry i = (i, i, 0); entry 0 is transparent.
    gp0(0xA0000000u), gp0(vtx(0, 480)), gp0(1u << 16 | 16u);
    for (uint32_t i = 0; i < 16; i += 2)
        gp0((i | i << 5) | ((i + 1) | (i + 1) << 5) << 16);
    // Texture 16 x 16 texels: index (u + v) & 15, four per VRAM pixel.
    gp0(0xA0000000u), gp0(vtx(640, 0)), gp0(16u << 16 | 4u);
    for (uint32_t v = 0; v < 16; ++v)
        for (uint32_t p = 0; p < 4; p += 2) {
            uint32_t w = 0;
            for (uint32_t k = 0; k < 8; ++k) w |= ((4 * p + k + v) & 15) << (4 * k);
            gp0(w);
        }
    gp0(0x65000000u), gp0(vtx(100, 50)), gp0((480u << 6) << 16), gp0(16u << 16 | 16u);  // raw sprite
    gp0(0x2000F800u), gp0(vtx(200, 100)), gp0(vtx(232, 100)), gp0(vtx(200, 132));
    gp0(0x40F8F8F8u), gp0(vtx(0, 239)), gp0(vtx(319, 239));
    gp0(0xE1000000u | 10u | 1u << 5);         // semi-transparency add
    gp0(0x62000080u), gp0(vtx(150, 150)), gp0(10u << 16 | 10u);
    return s;
}

TEST(GpuFrame, RecordedStreamDrawsTheFrame) {
    gr_set_backend(0);
    sw_renderer_set_scale(1);
    gpu_init();
    const std::vector<uint32_t> stream = record_frame();
    for (size_t i = 0; i < stream.size(); i += 2) {
        if (stream[i])
            gpu_write_gp1(stream[i + 1]);
        else
            gpu_write_gp0(stream[i + 1]);
    }
    EXPECT_EQ(gpu_read_gpustat() & 0x7FFFFFFFu,
              10u | 1u << 5 | 1u << 17 | 1u << 26 | 1u << 28);

    // VRAM-to-CPU: (100,50) has index 0 (background shows), (101,50) index 1.
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(vtx(100, 50));
    gpu_write_gp0(1u << 16 | 2u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00210010u);

    GpuDisplayInfo d;
    ASSERT_EQ(gpu_get_display_info(&d), 240);
    ASSERT_EQ(d.width, 320);
    std::vector<uint32_t> frame((size_t)d.width * d.visible_height);
    ASSERT_EQ(gr_render_display(frame.data(), d.width * 4, d.x, d.y, d.width, d.visible_height),
              320 * 240);
    auto px = [&](int x, int y) { return frame[(size_t)y * 320 + x]; };
    const uint32_t bg = 0xFF840000u;  // red 16 -> (16 << 3) | (16 >> 2) = 0x84
    EXPECT_EQ(px(0, 0), bg);
    EXPECT_EQ(px(100, 50), bg);
    EXPECT_EQ(px(101, 50), 0xFF080800u);  // entry 1 = (1, 1, 0)
    EXPECT_EQ(px(115, 65), 0xFF737300u);  // index (15 + 15) & 15 = 14: 14 -> 0x73
    EXPECT_EQ(px(116, 50), bg);           // sprite is 16 wide
    EXPECT_EQ(px(200, 100), 0xFF00FF00u);
    EXPECT_EQ(px(231, 100), 0xFF00FF00u);
    EXPECT_EQ(px(232, 100), bg);
    EXPECT_EQ(px(200, 131), 0xFF00FF00u);
    EXPECT_EQ(px(201, 131), bg);
    EXPECT_EQ(px(0, 239), 0xFFFFFFFFu);
    EXPECT_EQ(px(319, 239), 0xFFFFFFFFu);
    EXPECT_EQ(px(150, 150), 0xFFFF0000u);  // 16 + 16 clamped to 31
    EXPECT_EQ(px(159, 159), 0xFFFF0000u);
    EXPECT_EQ(px(160, 160), bg);
    if (HasFailure())
        gpu_test_write_argb_png(gpu_test_dump_dir() + "/gpu_frame.png", frame.data(), 320, 240);
}

}  // namespace
