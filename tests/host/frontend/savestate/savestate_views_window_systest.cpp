// The savestate menu and the rewind view in a real window under Xvfb: the modal loops run on
// the main thread while a helper thread takes screenshots of the window with xwd (read by the
// small XWD reader below, not by our own code) and types keys with xdotool. The screenshots
// show the three slot cards at their layout with the real thumbnail of a slot; the keys and a
// scripted pad (held D-pad with its 160 ms repeat, East to close) move the selection and close
// the views; closing the window inside a view ends the process with 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/gpu.h"
#include "host/frontend/internal.h"
#include "host/frontend/savestate/views.h"
#include "host/startup/startup.h"
#include "state/state.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "savestate views window test";

struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xFFRRGGBB
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    bool has(int x0, int y0, int x1, int y1, uint32_t c) const
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (at(x, y) == c) return true;
        return false;
    }
};

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

int mask_shift(uint32_t m)
{
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}

// xwd's window dump: a big-endian header of 25 words, the window name, the colour map, then
// ZPixmap rows of 32-bit pixels in the file's byte order.
Shot read_xwd(const std::string& path)
{
    Shot s;
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 100) return s;
    auto field = [&](int i) { return be32(&b[4 * i]); };
    const uint32_t header = field(0), format = field(2), width = field(4), height = field(5), order = field(7);
    const uint32_t bpp = field(11), stride = field(12), rmask = field(14), gmask = field(15), bmask = field(16);
    const uint32_t ncolors = field(19);
    const size_t start = header + (size_t)ncolors * 12;
    if (format != 2 || bpp != 32 || b.size() < start + (size_t)stride * height) return s;
    s.w = (int)width;
    s.h = (int)height;
    s.px.resize((size_t)width * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &b[start + (size_t)y * stride + x * 4];
            const uint32_t v = order ? be32(p) : (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
            const uint32_t r = (v & rmask) >> mask_shift(rmask), g = (v & gmask) >> mask_shift(gmask);
            const uint32_t bl = (v & bmask) >> mask_shift(bmask);
            s.px[(size_t)y * width + x] = 0xFF000000u | r << 16 | g << 8 | bl;
        }
    return s;
}

std::string work_dir()
{
    static const std::string d = [] {
        const fs::path p = fs::path(PSX_BINARY_DIR) / "tests" / "savestate_views_window";
        fs::remove_all(p);
        fs::create_directories(p);
        return p.string();
    }();
    return d;
}

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

Shot shoot(const char* name)
{
    const std::string path = work_dir() + "/" + name + ".xwd";
    if (!run("xwd -silent -name '" + std::string(kTitle) + "' -out '" + path + "'")) return Shot{};
    return read_xwd(path);
}

// Shoots until the picture satisfies ok (the loop presents every 8 ms), at most 10 s.
Shot shoot_until(const char* name, const std::function<bool(const Shot&)>& ok)
{
    Shot s;
    for (int i = 0; i < 100; ++i) {
        s = shoot(name);
        if (s.w == 640 && s.h == 480 && ok(s)) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return s;
}

// Key strokes through the X server, the window focused first; a key is held for 100 ms so a
// pass that reads the keyboard state sees it down.
bool key(const char* keysym)
{
    return run("xdotool search --name '" + std::string(kTitle) + "' windowfocus --sync") &&
           run(std::string("xdotool keydown ") + keysym + " sleep 0.1 keyup " + keysym);
}

// The window at 640 x 480 (scale 1, so a screenshot pixel is a menu image pixel) over a
// 320 x 240 display of a colour ramp.
void open_window()
{
    frontend_windowed_shutdown();
    PSXVarnokV4::g_headless = false;
    g_video_renderer = 0;  // the SDL 2D presenter
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    g_video_scale = 1;
    g_video_aa = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_fullscreen = 0;
    g_video_vsync = 0;
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup(kTitle, nullptr, 640, &error), 1) << (error ? error : "");
    gpu_init();
    const uint32_t x1 = 0x260, x2 = x1 + 320u * 8u;
    for (uint32_t cmd : {0x05000000u, 0x06000000u | x1 | x2 << 12, 0x07000000u | 16u | 256u << 10, 0x08000001u,
                         0x03000000u})
        gpu_write_gp1(cmd);
    uint16_t* vram = gpu_get_vram_ptr();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = (uint16_t)((x / 10) | (y / 8) << 5 | ((x + y) / 20 % 32) << 10);
    sdl_vblank_present();  // a picture for the views to hold
}

void configure_slots()
{
    static bool done = false;
    if (done) return;
    done = true;
    savestate_configure(work_dir().c_str(), 1, 0x80010000u, "openbios", 0);
    // Slot 1 (index 0) holds a state and the thumbnail of the display above.
    char path[600];
    ASSERT_TRUE(savestate_slot_path(0, path, sizeof path));
    std::ofstream(path, std::ios::binary) << "state";
    ASSERT_EQ(savestate_capture_thumb(0), 1);
}

// Card i of the three: top row y, selected when its outline is the selection colour.
int card_y(int i) { return 58 + 114 * i; }
bool card_selected(const Shot& s, int i) { return s.at(28, card_y(i)) == 0xFFFFD24Du; }

// The thumbnail of slot 1 as the card shows it: box (146, y + 3), 136 x 102, sampled from the
// 320 x 240 display at column c x 128 / 136 x 320 / 128, row r x 96 / 102 x 240 / 96.
bool card_shows_display_thumb(const Shot& s, int i)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    int bad = 0;
    for (int r = 0; r < 102; r += 7)
        for (int c = 0; c < 136; c += 5) {
            const int tx = c * 128 / 136, ty = r * 96 / 102;
            bad += s.at(146 + c, card_y(i) + 3 + r) != gpu_display_pixel_argb(&info, tx * 320 / 128, 240 * ty / 96);
        }
    return bad == 0;
}

TEST(SavestateViewsWindow, MenuShowsThreeCardsAndKeysMoveTheSelection)
{
    open_window();
    configure_slots();
    std::vector<Shot> shots;
    std::atomic<bool> keys_ok{true};
    std::thread helper([&] {
        // 1: slot 1 selected, cards 1-3 with the first selected.
        shots.push_back(shoot_until("menu_slot1", [](const Shot& s) { return card_selected(s, 0); }));
        // 2: Right selects slot 2, the middle card of 1-3.
        keys_ok = keys_ok && key("Right");
        shots.push_back(shoot_until("menu_slot2", [](const Shot& s) { return card_selected(s, 1); }));
        // 3: "4" selects slot 4: cards 3-5, still the middle one, the first card now empty.
        keys_ok = keys_ok && key("4");
        shots.push_back(shoot_until("menu_slot4", [](const Shot& s) { return card_selected(s, 1) && s.at(150, 70) == 0xFF242A35u; }));
        // 4: Up and Left step back from slot 4 to slot 1, one more Left wraps to slot 12: cards
        //    10-12 with the last one selected. Escape closes the menu.
        keys_ok = keys_ok && key("Up") && key("Left") && key("Left") && key("Left");
        shots.push_back(shoot_until("menu_slot12", [](const Shot& s) { return card_selected(s, 2); }));
        keys_ok = keys_ok && key("Escape");
    });
    const uint32_t t0 = (uint32_t)sdl3::SDL_GetTicks();
    savestate_menu_open(0, t0);
    savestate_menu_key_down('1', false, 0, false, t0);  // the menu keeps the slot an earlier case chose
    savestate_menu_run_view();
    helper.join();
    ASSERT_TRUE(keys_ok);
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_FALSE(savestate_menu_is_open());
    EXPECT_EQ(savestate_menu_selected_slot(), 11);
    // The input guard runs from the moment the view closed.
    EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);
    EXPECT_GE((int32_t)(g_savestate_input_guard_min_until - t0), 90);

    const Shot& a = shots[0];
    ASSERT_EQ(a.w, 640);
    ASSERT_EQ(a.h, 480);
    EXPECT_EQ(a.at(5, 5), 0xFF171B25u);                   // header band, rows 0..45
    EXPECT_EQ(a.at(600, 45), 0xFF171B25u);
    EXPECT_EQ(a.at(600, 46), 0xFF0F1118u);                // background
    EXPECT_TRUE(a.has(24, 14, 200, 30, 0xFFFFD24Du));     // "SAVE STATES" at scale 2
    EXPECT_TRUE(a.has(24, 42, 110, 50, 0xFF7F8796u));     // "01-03 / 12"
    EXPECT_EQ(a.at(5, 410), 0xFF171B25u);                 // legend band, rows 410..479
    EXPECT_EQ(a.at(5, 409), 0xFF0F1118u);
    EXPECT_TRUE(a.has(32, 454, 500, 462, 0xFFB8BDC8u));   // the keys line
    for (int i = 0; i < 3; ++i) {
        const int y = card_y(i);
        const uint32_t outline = i == 0 ? 0xFFFFD24Du : 0xFF303746u, fill = i == 0 ? 0xFF2B2830u : 0xFF191D27u;
        EXPECT_EQ(a.at(28, y), outline) << i;             // outline (28, y, 584, 108)
        EXPECT_EQ(a.at(611, y + 107), outline) << i;
        EXPECT_EQ(a.at(27, y + 50), 0xFF0F1118u) << i;
        EXPECT_EQ(a.at(612, y + 50), 0xFF0F1118u) << i;
        EXPECT_EQ(a.at(29, y + 1), fill) << i;
        EXPECT_EQ(a.at(610, y + 106), fill) << i;
        EXPECT_EQ(a.at(100, y + 108), 0xFF0F1118u) << i;  // 6 rows between cards
    }
    EXPECT_TRUE(card_shows_display_thumb(a, 0));
    EXPECT_EQ(a.at(150, card_y(1) + 10), 0xFF242A35u);    // slot 2 is empty: the "NEW" box
    EXPECT_TRUE(a.has(524, card_y(0) + 82, 572, card_y(0) + 90, 0xFFFFD24Du));   // "SELECT"
    EXPECT_FALSE(a.has(524, card_y(1) + 82, 572, card_y(1) + 90, 0xFFFFD24Du));

    const Shot& b = shots[1];
    EXPECT_TRUE(card_selected(b, 1));
    EXPECT_FALSE(card_selected(b, 0));
    EXPECT_TRUE(card_shows_display_thumb(b, 0));         // still cards 1-3
    EXPECT_TRUE(b.has(24, 42, 110, 50, 0xFF7F8796u));

    const Shot& c = shots[2];
    EXPECT_TRUE(card_selected(c, 1));
    EXPECT_FALSE(card_shows_display_thumb(c, 0));        // cards 3-5

    const Shot& d = shots[3];
    EXPECT_TRUE(card_selected(d, 2));                     // slot 12: cards 10-12, the last one
    EXPECT_FALSE(card_selected(d, 1));
}

// Player 1's pad as the test scripts it: D-pad right held for the first 300 ms the loop reads
// it (one step on the press, one 160 ms later), East once the helper asks for it.
std::atomic<bool> s_pad_east{false};
uint32_t s_pad_t0 = 0;
bool scripted_pad(SsPadState* out)
{
    const uint32_t now = (uint32_t)sdl3::SDL_GetTicks();
    if (!s_pad_t0) s_pad_t0 = now;
    out->dpad_right = now - s_pad_t0 < 300;
    out->east = s_pad_east;
    return true;
}

TEST(SavestateViewsWindow, PadStepsTheSelectionAndCloses)
{
    open_window();
    configure_slots();
    savestate_views_set_pad_source(scripted_pad);
    Shot held;
    std::thread helper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        held = shoot_until("pad_slot3", [](const Shot& s) { return card_selected(s, 1) && s.at(150, 70) == 0xFF242A35u; });
        s_pad_east = true;  // East closes the menu
    });
    const uint32_t now = (uint32_t)sdl3::SDL_GetTicks();
    savestate_menu_open(0, now);
    savestate_menu_key_down('1', false, 0, false, now);
    savestate_menu_run_view();
    helper.join();
    savestate_views_set_pad_source(nullptr);
    s_pad_east = false;
    EXPECT_FALSE(savestate_menu_is_open());
    EXPECT_EQ(savestate_menu_selected_slot(), 2);
    // Slot 3 selected: cards 2-4, the middle one selected, the first one empty.
    ASSERT_EQ(held.w, 640);
    EXPECT_TRUE(card_selected(held, 1));
    EXPECT_FALSE(card_shows_display_thumb(held, 0));
    EXPECT_EQ(held.at(150, card_y(0) + 12), 0xFF242A35u);
}

TEST(SavestateViewsWindow, RewindViewSlidesInAndEscapeClosesIt)
{
    open_window();
    psx_rewind_set_enabled(1);
    psx_rewind_configure(1, 0x80010000u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_is_open(), 1);
    Shot panel;
    std::atomic<bool> keys_ok{true};
    std::thread helper([&] {
        // The 640 x 176 panel slides in over the bottom of the held picture in 180 ms.
        panel = shoot_until("rewind_open", [](const Shot& s) { return s.has(12, 304 + 8, 60, 304 + 16, 0xFFFFD24Du); });
        keys_ok = key("Escape");
    });
    rewind_run_view();
    helper.join();
    ASSERT_TRUE(keys_ok);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    ASSERT_EQ(panel.w, 640);
    EXPECT_TRUE(panel.has(12, 312, 60, 320, 0xFFFFD24Du));    // "REWIND" at (12, 8)
    EXPECT_TRUE(panel.has(120, 312, 260, 320, 0xFF888888u));  // "NO SNAPSHOTS YET"
    EXPECT_TRUE(panel.has(116, 304 + 150, 134, 304 + 170, 0xFF5FA8FFu));  // the cross glyph
    EXPECT_FALSE(panel.has(0, 290, 640, 303, 0xFFFFD24Du));   // nothing of it above row 304
    // Above the panel the held picture: the display scaled 2x.
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    EXPECT_EQ(panel.at(101, 201), gpu_display_pixel_argb(&info, 50, 100));
    psx_rewind_shutdown();
}

TEST(SavestateViewsWindowDeathTest, ClosingTheWindowInTheMenuEndsWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open_window();
            savestate_menu_open(0, (uint32_t)sdl3::SDL_GetTicks());
            sdl3::SDL_PushQuitEvent();
            savestate_menu_run_view();
            std::fprintf(stderr, "still running\n");
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
