// The front end with a real window (run under Xvfb with SDL's software renderer): present
// shots against the software scan-out of the same VRAM, read back by an independent PNG
// reader (Python's zlib); a 24-bit frame; a native-wide frame; a 4:3 frame in a 16:9 window; the toast and the
// volume bar at their place and size; the quit event ending the process with status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/timing/cycles.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "state/state.h"
#include "support/own_process.h"
#include "support/png_decode.h"

namespace fs = std::filesystem;

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
        return 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

std::string out_dir()
{
    const fs::path d = fs::path(PSX_BINARY_DIR) / "tests" / "frontend_shots";
    fs::create_directories(d);
    return d.string();
}

// Decodes a PNG with the independent reader.
Image decode_png(const std::string& png)
{
    test_files::DecodedPng d = test_files::decode_png_independently(png, true);
    Image img;
    img.w = d.w;
    img.h = d.h;
    img.rgb = std::move(d.rgb);
    return img;
}

void open_window(int width, int num, int den)
{
    frontend_windowed_shutdown();
    PSXVarnokV4::g_headless = false;
    g_video_renderer = 0;  // the SDL 2D presenter
    g_video_win_w = width;
    g_video_win_w_explicit = true;
    g_video_aa = 0;
    g_video_scale = 1;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    g_fullscreen = 0;
    g_video_vsync = 0;
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup("frontend test", nullptr, width, &error), 1) << (error ? error : "");
}

// 15-bit display of width x height at VRAM (0, 0); a pattern that differs in every pixel.
void setup_display(int hres, int width, int height, bool depth24)
{
    gpu_init();
    static const int kCycles[4] = {10, 8, 5, 4};
    const uint32_t x1 = 0x260, x2 = x1 + (uint32_t)(width * kCycles[hres]);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | x1 | x2 << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    uint32_t mode = (uint32_t)hres;
    if (height > 240) mode |= 0x24;
    if (depth24) mode |= 0x10;
    gpu_write_gp1(0x08000000u | mode);
    gpu_write_gp1(0x03000000u);
    uint16_t* vram = gpu_get_vram_ptr();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = (uint16_t)((x * 7 + y * 13) ^ (x >> 3) * 0x421);
}

std::string shoot(const char* name)
{
    const std::string path = out_dir() + "/" + name;
    fs::remove(path);
    const unsigned seq = present_shot_seq();
    EXPECT_EQ(present_shot_request(path.c_str()), 1);
    sdl_vblank_present();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    return path;
}

TEST(FrontendWindow, ShotEqualsTheSoftwareScanOut)
{
    open_window(640, 4, 3);
    EXPECT_GE(frontend_staging_capacity(), (size_t)854 * 576);
    setup_display(1, 320, 240, false);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.visible_height, 240);
    const Image img = decode_png(shoot("canonical_320x240.png"));
    ASSERT_EQ(img.w, 640);
    ASSERT_EQ(img.h, 480);
    int bad = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) bad += img.at(x, y) != gpu_display_pixel_argb(&info, x / 2, y / 2);
    EXPECT_EQ(bad, 0);
}

TEST(FrontendWindow, TwentyFourBitFrame)
{
    open_window(640, 4, 3);
    setup_display(3, 640, 480, true);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    ASSERT_EQ(info.width, 640);
    ASSERT_EQ(info.frame_height, 480);
    const Image img = decode_png(shoot("depth24_640x480.png"));
    ASSERT_EQ(img.w, 640);
    ASSERT_EQ(img.h, 480);
    // Three bytes per pixel straight from VRAM; the last 8 columns are always black.
    const uint8_t* bytes = (const uint8_t*)gpu_get_vram_ptr();
    int bad = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            uint32_t want = 0xFF000000u;
            if (x < 632) {
                const uint8_t* p = bytes + (size_t)y * 2048 + (size_t)x * 3;
                want = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            }
            bad += img.at(x, y) != want;
        }
    }
    EXPECT_EQ(bad, 0);
}

// The 24-bit cut-over across state loads. A 24-bit movie that starts after a pause in decoding
// shows two black frames; a savestate load takes the picture it lands on as what was showing
// (no cut-over left, the display's depth as the movie state), so a state saved in a movie and
// loaded from normal play goes on with the movie's picture, and a state of normal play loaded in
// a movie shows normal play, the next movie starting with its two black frames. A rollback
// snapshot does the same only where the restored picture is 24-bit or a movie is playing.
enum class Shown { picture, black, other };
void PrintTo(Shown s, std::ostream* os) { *os << (s == Shown::picture ? "picture" : s == Shown::black ? "black" : "other"); }

// The shot of the 640 x 480 display set up by `show`, against its picture.
Shown shown(const char* name, bool depth24)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const Image img = decode_png(shoot(name));
    if (img.w != 640 || img.h != 480) return Shown::other;
    const uint8_t* bytes = (const uint8_t*)gpu_get_vram_ptr();
    int picture = 0, black = 0;
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 632; x += 3) {
            uint32_t want = gpu_display_pixel_argb(&info, x, y);
            if (depth24) {
                const uint8_t* p = bytes + (size_t)y * 2048 + (size_t)x * 3;
                want = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            }
            picture += img.at(x, y) == want;
            black += img.at(x, y) == 0xFF000000u;
        }
    const int n = 160 * 211;
    return picture == n ? Shown::picture : black == n ? Shown::black : Shown::other;
}

// A 640 x 480 display: 24-bit with a movie decoding, or 15-bit with no decode ever.
void show(bool movie)
{
    setup_display(3, 640, 480, movie);
    mdec_last_color_decode_cycle = movie ? psx_get_cycle_count() : MDEC_DECODE_CYCLE_NEVER;
}

TEST(FrontendWindow, TwentyFourBitCutOverAcrossStateLoads)
{
    open_window(640, 4, 3);
    struct Case {
        const char* name;
        bool rollback;               // a rollback snapshot, else a savestate
        bool before, after;          // a movie before and after the load
        std::vector<Shown> frames;   // the frames shown after the load
        bool forced;                 // a present is forced after the load
    } cases[] = {
        {"savestate of a movie loaded from normal play", false, false, true, {Shown::picture, Shown::picture}, true},
        {"savestate of normal play loaded in a movie", false, true, false, {Shown::picture}, true},
        {"rollback snapshot of a movie loaded from normal play", true, false, true, {Shown::picture, Shown::picture}, true},
        {"rollback snapshot of normal play loaded in normal play", true, false, false, {Shown::picture}, false},
    };
    int shot = 0;
    for (const Case& c : cases) {
        auto name = [&] { return "cutover_" + std::to_string(shot++) + ".png"; };
        show(false);
        sdl_vblank_present();  // normal play: a gap in decoding is seen
        show(c.before);
        if (c.before) {
            // The movie has started and is past its two black frames.
            EXPECT_EQ(shown(name().c_str(), true), Shown::black) << c.name;
            EXPECT_EQ(shown(name().c_str(), true), Shown::black) << c.name;
            EXPECT_EQ(shown(name().c_str(), true), Shown::picture) << c.name;
        }
        show(c.after);
        s_force_present_after_load = false;
        if (c.rollback) psx_frontend_on_rb_snap_loaded();
        else psx_frontend_on_savestate_loaded();
        EXPECT_EQ(s_force_present_after_load, c.forced) << c.name;
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(shown(name().c_str(), c.after), c.frames[i]) << c.name << ", frame " << i;
        if (!c.after) {
            // The next movie starts after the gap with its two black frames.
            show(true);
            EXPECT_EQ(shown(name().c_str(), true), Shown::black) << c.name;
            EXPECT_EQ(shown(name().c_str(), true), Shown::black) << c.name;
            EXPECT_EQ(shown(name().c_str(), true), Shown::picture) << c.name;
        }
    }
    show(false);  // no movie left for the cases after this one
    sdl_vblank_present();
}

// The rollback hook's condition: a 24-bit picture or a movie decoded within 8 frames (8 x 338,688
// + 169,344 cycles) forces a present and continues the movie; else the front end's flags stay.
TEST(FrontendWindow, RollbackSnapshotOfAMovieForcesAPresent)
{
    struct Case {
        const char* name;
        bool depth24;
        int64_t decoded_ago;  // cycles; -1 never
        bool forced;
    } cases[] = {
        {"15-bit, never decoded", false, -1, false},
        {"24-bit, never decoded", true, -1, true},
        {"15-bit, decoded 2,878,848 cycles before", false, 2878848, true},
        {"15-bit, decoded 2,878,849 cycles before", false, 2878849, false},
    };
    psx_cycle_count = 1'000'000'000u;
    for (const Case& c : cases) {
        setup_display(3, 640, 480, c.depth24);
        mdec_last_color_decode_cycle =
            c.decoded_ago < 0 ? MDEC_DECODE_CYCLE_NEVER : psx_get_cycle_count() - (uint64_t)c.decoded_ago;
        s_force_present_after_load = false;
        s_disabled_frame_presented = true;
        psx_frontend_on_rb_snap_loaded();
        EXPECT_EQ(s_force_present_after_load, c.forced) << c.name;
        EXPECT_EQ(s_disabled_frame_presented, !c.forced) << c.name;
    }
    mdec_last_color_decode_cycle = MDEC_DECODE_CYCLE_NEVER;
    s_force_present_after_load = s_disabled_frame_presented = false;
}

TEST(FrontendWindow, FourThreeFrameInSixteenNineWindow)
{
    open_window(854, 16, 9);
    EXPECT_EQ(g_logical_w, 853);
    setup_display(3, 640, 480, false);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const Image img = decode_png(shoot("pillar_16x9.png"));
    ASSERT_EQ(img.w, 854);
    ASSERT_EQ(img.h, 480);
    // Logical 853 x 480 shown 1:1; the 640-column picture centred at (853 - 640) / 2 = 106.
    int bad = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 854; ++x) {
            const bool inside = x >= 106 && x < 746;
            const uint32_t want = inside ? gpu_display_pixel_argb(&info, x - 106, y) : 0xFF000000u;
            bad += img.at(x, y) != want;
        }
    EXPECT_EQ(bad, 0);
}

// A native-wide frame at 21:9: a 320 x 240 display with 120 more columns on each side, 560
// columns shown 2:1 in a 1120 x 480 window. The shot equals the software scan-out of the wide
// surface, whose margins hold what was drawn beyond the 4:3 edges.
TEST(FrontendWindow, NativeWideShotEqualsTheWideScanOut)
{
    open_window(1120, 21, 9);
    ASSERT_EQ(g_logical_w, 1120);
    setup_display(1, 320, 240, false);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(21, 9, 0, 0, 2);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    gpu_write_gp0(0xE5000000u);
    auto vtx = [](int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); };
    // A full-screen rectangle (widened over the margins) and a shaded triangle reaching past both
    // 4:3 edges.
    gpu_write_gp0(0x60302010u), gpu_write_gp0(vtx(0, 0)), gpu_write_gp0(240u << 16 | 320u);
    gpu_write_gp0(0x300000FFu), gpu_write_gp0(vtx(-110, 220)), gpu_write_gp0(0x00FF00u);
    gpu_write_gp0(vtx(430, 200)), gpu_write_gp0(0xFF0000u), gpu_write_gp0(vtx(160, 20));
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_TRUE(ws_native_wide_active());
    ASSERT_EQ(ws_nw_present_width(), 560);
    std::vector<uint32_t> wide((size_t)560 * 240);
    ASSERT_GT(gr_render_wide_display(wide.data(), 560 * 4, info.x, info.y, 240), 0);
    EXPECT_NE(wide[(size_t)120 * 560 + 5] & 0xFFFFFFu, 0u) << "nothing in the left margin";
    // Row 218 of the triangle spans x -107..-56: wide columns 13..64.
    EXPECT_NE(wide[(size_t)218 * 560 + 30], wide[(size_t)218 * 560 + 5]) << "the triangle does not reach the margin";
    const Image img = decode_png(shoot("native_wide_21x9.png"));
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    ASSERT_EQ(img.w, 1120);
    ASSERT_EQ(img.h, 480);
    int bad = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 1120; ++x) bad += img.at(x, y) != wide[(size_t)(y / 2) * 560 + x / 2];
    EXPECT_EQ(bad, 0);
}

// The toast and the volume bar stay up for seconds of wall time, which would show in the other
// cases' shots: the case runs in a fresh process.
TEST(FrontendWindow, ToastAndVolumeBarAtTheirPlace)
{
    test_files::run_in_fresh_process([] {
        open_window(640, 4, 3);
        setup_display(1, 320, 240, false);
        host_osd_push("Hi", 5000);
        host_volume_set(50);
        host_osd_show_volume(50, 5000);
        const Image img = decode_png(shoot("osd_toast_volume.png"));
        ASSERT_EQ(img.w, 640);
        // Text image at the margin (8, 8), 16 x 2 + 8 = 40 x 24 at scale 1.
        EXPECT_EQ(img.at(8, 8), 0xFF202020u);
        EXPECT_EQ(img.at(47, 31), 0xFF202020u);
        EXPECT_NE(img.at(48, 8), 0xFF202020u);
        EXPECT_NE(img.at(8, 32), 0xFF202020u);
        // 'H' row 0 is 0x33: bits 0, 1, 4, 5 -> x = 8 + 4 + {0,1,2,3,8,9,10,11}, y = 8 + 4.
        EXPECT_EQ(img.at(12, 12), 0xFFFFFFFFu);
        EXPECT_EQ(img.at(15, 13), 0xFFFFFFFFu);
        EXPECT_EQ(img.at(16, 12), 0xFF202020u);
        EXPECT_EQ(img.at(20, 12), 0xFFFFFFFFu);
        // Volume bar: x = 640 - 8 - 32 = 600, y = (480 - 240) / 2 = 120, frame colour on its border,
        // 116 white rows above the bottom frame at 50 %.
        EXPECT_EQ(img.at(600, 120), 0xFFE0E0E0u);
        EXPECT_EQ(img.at(631, 359), 0xFFE0E0E0u);
        EXPECT_NE(img.at(599, 200), 0xFFE0E0E0u);
        EXPECT_EQ(img.at(616, 120 + 236 - 116), 0xFFFFFFFFu);
        EXPECT_EQ(img.at(616, 120 + 236 - 117), 0xFF202020u);
        EXPECT_EQ(img.at(616, 120 + 235), 0xFFFFFFFFu);
    });
}

TEST(FrontendWindow, ShotToAnUnwritablePathFails)
{
    open_window(640, 4, 3);
    setup_display(1, 320, 240, false);
    const unsigned seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("/nonexistent-dir/x.png"), 1);
    sdl_vblank_present();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    if (fs::exists("/dev/full")) {
        ASSERT_EQ(present_shot_request("/dev/full"), 1);
        sdl_vblank_present();
        EXPECT_EQ(present_shot_seq(), seq + 2);
        EXPECT_EQ(present_shot_ok(), 0);
    }
}

TEST(FrontendWindowDeathTest, QuitEndsWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open_window(640, 4, 3);
            setup_display(1, 320, 240, false);
            sdl3::SDL_PushQuitEvent();
            sdl_vblank_present();
            std::fprintf(stderr, "still running\n");
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
