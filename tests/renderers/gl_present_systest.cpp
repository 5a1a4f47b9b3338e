// OpenGL presentation through the front end's windowed start-up on a real GL context: a test
// card presented by the VRAM path into a 1920 x 1080 window (letterboxed 4:3, shot through the
// front end's PNG writer and decoded by the independent Python reader, PNG kept to look at), the
// on-screen toast at its place and scale, the unchanged-frame skip after an invalidation, frame
// interpolation on an injected clock (the blend factors of each guest interval read back from the
// present ring's probe) and the hold-last picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "support/png_decode.h"
#include "renderers/gl/gl_internal.h"
#include "state/state.h"
#include "support/own_process.h"

namespace fs = std::filesystem;
using psxgl::GlClock;
using psxgl::gl_interp_set_clock;
using psxgl::window_size;

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

std::string out_dir()
{
    const fs::path d = fs::path(PSX_BINARY_DIR) / "tests" / "gl_shots";
    fs::create_directories(d);
    return d.string();
}

Image decode_png(const std::string& png)
{
    test_files::DecodedPng d = test_files::decode_png_independently(png, false);
    Image img;
    img.w = d.w;
    img.h = d.h;
    img.rgb = std::move(d.rgb);
    return img;
}

// The test card: 8 x 8 blocks of distinct colours over a 320 x 240 display at VRAM (0, 0).
uint16_t card(int x, int y)
{
    const int bx = x / 8, by = y / 8;
    return (uint16_t)(((bx * 3) & 31) | (((by * 5) & 31) << 5) | (((bx + by * 7) & 31) << 10));
}

class GlPresent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PSXVarnokV4::g_headless = false;
        g_video_renderer = 1;
        g_video_win_w = 1920;
        g_video_win_w_explicit = true;
        g_video_aa = 0;
        g_video_scale = 2;
        g_video_aspect_num = 16;
        g_video_aspect_den = 9;
        g_fullscreen = 0;
        g_video_vsync = 0;
        gr_set_backend(1);
        gpu_init();
        gr_set_scale(2);
        const char* error = nullptr;
        ASSERT_EQ(frontend_windowed_startup("gl present test", nullptr, 1920, &error), 1) << (error ? error : "");
    }
    static void TearDownTestSuite() { frontend_windowed_shutdown(); }
    void SetUp() override
    {
        ASSERT_TRUE(g_gl_active);
        ASSERT_EQ(gl_renderer_pipeline_ready(), 1);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_interpolation(0, 60.0, 0.0, 59.94, 0);
        gl_renderer_invalidate_present();
    }
};

void upload_card()
{
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0);
    gpu_write_gp0(320u | 240u << 16);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; x += 2) gpu_write_gp0((uint32_t)card(x, y) | (uint32_t)card(x + 1, y) << 16);
}

std::string shot_vram(const char* name)
{
    const std::string path = out_dir() + "/" + name;
    fs::remove(path);
    const unsigned seq = present_shot_seq();
    EXPECT_EQ(present_shot_request(path.c_str()), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    return path;
}

TEST_F(GlPresent, UnchangedFramesAreSkippedAfterTheForcedOnes)
{
    ASSERT_FALSE(host_osd_needs_present());
    ASSERT_EQ(psx_present_vsync_owns_cadence(), 0);
    upload_card();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_invalidate_present();
    gl_renderer_present_probe_reset();
    for (int i = 0; i < 9; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint64_t skips = 0, swaps = 0, marks = 0;
    int forced = -1;
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    EXPECT_EQ(swaps, 8u);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(forced, 0);
    // A drawn pixel inside the rectangle makes the next one swap; another rectangle always swaps.
    gpu_write_gp0(0x02FFFFFFu), gpu_write_gp0(0), gpu_write_gp0(16u | 1u << 16);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 200, 0, 0);
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    EXPECT_EQ(swaps, 2u);
    EXPECT_EQ(skips, 0u);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 0);
}

// Saves, rewind captures and state digests read the CPU copy of VRAM through the readback hook
// that the windowed start-up registers: what only the GPU drew reaches it there.
TEST_F(GlPresent, StateReadbackHookBringsGpuDrawingIntoTheCpuCopy)
{
    gpu_write_gp0(0x02FF0000u), gpu_write_gp0(0x01000100u), gpu_write_gp0(16u | 4u << 16);  // blue at (256, 256)
    gpu_write_gp0(0xE6000000u);  // a setter that reads nothing back
    uint16_t* vram = gpu_get_vram_ptr();
    vram[(size_t)257 * 1024 + 260] = 0x1234;  // what the CPU copy held before
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 1);
    boot_state_vram_readback();
    EXPECT_EQ(vram[(size_t)257 * 1024 + 260], 31u << 10);
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
}

// ---- interpolation on an injected clock ----
uint64_t g_ticks = 0;
uint64_t fake_now() { return g_ticks; }
uint64_t fake_freq() { return 1000000; }
void fake_sleep(uint64_t ms) { g_ticks += ms * 1000; }

void fill_display(uint32_t bgr)
{
    gpu_write_gp0(0x02000000u | bgr), gpu_write_gp0(0), gpu_write_gp0(320u | 240u << 16);
}

TEST_F(GlPresent, InterpolationBlendsEachGuestIntervalAndHoldsTheLast)
{
    const GlClock clock{fake_now, fake_freq, fake_sleep};
    gl_interp_set_clock(&clock);
    gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);
    gl_renderer_set_interpolation_suspended(0);
    ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    // Three guest frames: black, white, black. 120 presents/s from 60 guest frames/s: two presents
    // an interval, at blend factors 0.5 and 1; the first frame blends with itself.
    const uint32_t frames[3] = {0x000000u, 0xFFFFFFu, 0x000000u};
    const int want[3][2] = {{0, 0}, {124, 248}, {124, 0}};
    for (int f = 0; f < 3; ++f) {
        fill_display(frames[f]);
        const uint64_t before = gl_renderer_pres_total();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        const uint64_t after = gl_renderer_pres_total();
        ASSERT_EQ(after - before, 2u) << "frame " << f;
        for (int k = 0; k < 2; ++k) {
            GlPresRecord r{};
            ASSERT_EQ(gl_renderer_pres_get(before + k, &r), 1);
            EXPECT_EQ(r.path, 4);
            EXPECT_NEAR(r.win_r, want[f][k], 2) << "frame " << f << " present " << k;
        }
    }
    int enabled = 0, suspended = 0, valid = 0;
    double host = 0, target = 0;
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host, &target, &swaps);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(valid, 2);
    EXPECT_EQ(target, 120.0);
    EXPECT_GE(swaps, 6u);
    // Hold-last shows the last native capture (black) and then repeats the drawn window.
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    gl_renderer_set_interpolation(0, 60.0, 0.0, 59.94, 0);
    gl_interp_set_clock(nullptr);
}

// Last: the toast stays up for the rest of the process.
// The toast stays up for a minute of wall time, which would hold the other cases' frames: the
// case runs in a fresh process with a window of its own.
TEST_F(GlPresent, TestCardLetterboxedWithToast)
{
    test_files::run_in_fresh_process([&] {
        int W = 0, H = 0;
        window_size(&W, &H);
        ASSERT_EQ(W, 1920);
        ASSERT_EQ(H, 1080);
        upload_card();
        host_osd_push("OpenGL", 60000);
        const Image img = decode_png(shot_vram("gl_card_1920x1080.png"));
        ASSERT_EQ(img.w, 1920);
        ASSERT_EQ(img.h, 1080);
        // 4:3 in 1920 x 1080: a 1440 x 1080 picture at x 240. Output column i samples texel
        // floor(0.5 + 319 (i + 0.5) / 1440) (the rectangle runs from texel centre to texel centre),
        // rows likewise; a 5-bit channel c shows as c << 3.
        int bad = 0, checked = 0;
        for (int oy = 4; oy < 1080; oy += 37)
            for (int ox = 4; ox < 1440; ox += 41) {
                const int tx = (int)(0.5 + 319.0 * (ox + 0.5) / 1440.0), ty = (int)(0.5 + 239.0 * (oy + 0.5) / 1080.0);
                if (tx % 8 == 0 || tx % 8 == 7 || ty % 8 == 0 || ty % 8 == 7) continue;  // block edges
                const uint16_t c = card(tx, ty);
                const uint32_t want = (uint32_t)((c & 31) << 3) << 16 | (uint32_t)(((c >> 5) & 31) << 3) << 8 |
                                      (uint32_t)(((c >> 10) & 31) << 3);
                ++checked;
                bad += img.at(240 + ox, oy) != want;
            }
        EXPECT_GT(checked, 500);
        EXPECT_EQ(bad, 0);
        // The bars are black; the toast (k = 1080 / 480 = 2, margin 16) sits in the left bar.
        EXPECT_EQ(img.at(120, 540), 0u);
        EXPECT_EQ(img.at(1800, 540), 0u);
        int toast = 0;
        for (int y = 16; y < 16 + 48; ++y)
            for (int x = 16; x < 200; ++x) toast += img.at(x, y) != 0;
        EXPECT_GT(toast, 100) << "no toast at (16, 16)";
        for (int x = 0; x < 240; ++x) EXPECT_EQ(img.at(x, 15 - 15 + 10), 0u) << x;  // above the toast: bar
    });
}

}  // namespace
