// The savestate menu image at its layout (checked on pixels), and the menu view's keys and pad
// navigation: wrapping selection, the held opening key, the 160 ms pad repeat.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/sched/scheduler.h"
#include "host/frontend/savestate/views.h"
#include "state/state.h"
#include "support/core_bus_bios.h"

namespace {

std::string s_dir;

void setup_slots()
{
    if (!s_dir.empty()) return;
    static const core_bus_test::ProcessTempDir dir("menu");
    s_dir = dir.path().string();
    savestate_configure(s_dir.c_str(), 1, 0x80010000u, "openbios", 0);
    // Slot 2 (index 1) has a state and a thumbnail: left half red, right half blue.
    char path[600];
    ASSERT_TRUE(savestate_slot_path(1, path, sizeof path));
    std::ofstream(path, std::ios::binary) << "x";
    std::string thumb(path);
    thumb.replace(thumb.size() - 4, 4, ".thumb");
    std::vector<uint32_t> file(3 + 128 * 96);
    file[0] = 0x48545350u;
    file[1] = 128;
    file[2] = 96;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) file[3 + y * 128 + x] = x < 64 ? 0x00FF0000u : 0x000000FFu;  // alpha 0 on disk
    std::ofstream(thumb, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size() * 4);
}

struct Image {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[y * w + x]; }
    bool has(int x0, int y0, int x1, int y1, uint32_t c) const
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (at(x, y) == c) return true;
        return false;
    }
};

Image menu_image()
{
    Image im;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&im.px, &im.w, &im.h), 1);
    return im;
}

}  // namespace

TEST(SavestateMenu, ImageLayout)
{
    setup_slots();
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
    psx_savestate_menu_set_state(1, 0);
    const Image im = menu_image();
    ASSERT_EQ(im.w, 640);
    ASSERT_EQ(im.h, 480);
    EXPECT_EQ(im.at(5, 5), 0xFF171B25u);                      // header band
    EXPECT_EQ(im.at(5, 100), 0xFF0F1118u);                    // background
    EXPECT_EQ(im.at(5, 470), 0xFF171B25u);                    // legend band
    EXPECT_TRUE(im.has(24, 14, 200, 30, 0xFFFFD24Du));        // "SAVE STATES"
    EXPECT_TRUE(im.has(24, 42, 110, 50, 0xFF7F8796u));        // "01-03 / 12"
    EXPECT_TRUE(im.has(432, 18, 500, 26, 0xFFB8BDC8u));       // "F7 MENU"
    // Card 0: slot 1, selected, empty.
    EXPECT_EQ(im.at(28, 58), 0xFFFFD24Du);
    EXPECT_EQ(im.at(611, 165), 0xFFFFD24Du);
    EXPECT_EQ(im.at(40, 70), 0xFF2B2830u);
    EXPECT_EQ(im.at(150, 70), 0xFF242A35u);                   // empty thumbnail box
    EXPECT_EQ(im.at(146, 61), 0xFF3A4352u);
    EXPECT_TRUE(im.has(197, 104, 222, 112, 0xFF707887u));     // "NEW"
    EXPECT_TRUE(im.has(306, 100, 370, 108, 0xFFFFFFFFu));     // "NEW SLOT", white when selected
    EXPECT_TRUE(im.has(524, 140, 572, 148, 0xFFFFD24Du));     // "SELECT"
    // Card 1: slot 2 with its thumbnail, scaled into 136 x 102 at (146, 175), alpha forced.
    EXPECT_EQ(im.at(28, 172), 0xFF303746u);
    EXPECT_EQ(im.at(40, 180), 0xFF191D27u);
    EXPECT_EQ(im.at(146, 175), 0xFFFF0000u);
    EXPECT_EQ(im.at(146 + 67, 175 + 50), 0xFFFF0000u);        // column 67 -> source 63
    EXPECT_EQ(im.at(146 + 68, 175 + 50), 0xFF0000FFu);        // column 68 -> source 64
    EXPECT_EQ(im.at(281, 276), 0xFF0000FFu);
    EXPECT_TRUE(im.has(306, 214, 440, 222, 0xFFB2B8C2u));     // its save time
    // Legend glyphs.
    EXPECT_TRUE(im.has(132, 420, 150, 440, 0xFF5FA8FFu));
    EXPECT_TRUE(im.has(328, 420, 346, 440, 0xFFFF6B6Bu));
    EXPECT_TRUE(im.has(230, 420, 248, 440, 0xFFFF7EB6u));
    EXPECT_TRUE(im.has(32, 420, 50, 440, 0xFFD7DCE6u));

    // Slot 11 (index 11) selected: cards 10-12, the last one selected.
    psx_savestate_menu_set_state(1, 11);
    const Image end = menu_image();
    EXPECT_EQ(end.at(28, 58 + 228), 0xFFFFD24Du);
    EXPECT_EQ(end.at(28, 58), 0xFF303746u);
    // Slot index 5: cards 5, 6, 7 with 6 in the middle.
    psx_savestate_menu_set_state(1, 5);
    const Image mid = menu_image();
    EXPECT_EQ(mid.at(28, 58 + 114), 0xFFFFD24Du);
    psx_savestate_menu_set_state(0, 5);
}

TEST(SavestateMenu, KeysAndPadMoveTheSelection)
{
    setup_slots();
    uint32_t now = 1000;
    savestate_menu_open('p', now);
    ASSERT_TRUE(savestate_menu_is_open());
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    savestate_menu_key_down('1', false, 0, false, now);
    EXPECT_EQ(savestate_menu_selected_slot(), 0);
    savestate_menu_key_down(SS_KEY_LEFT, false, 0, false, now);
    EXPECT_EQ(savestate_menu_selected_slot(), 11);
    savestate_menu_key_down(SS_KEY_RIGHT, false, 0, false, now);
    EXPECT_EQ(savestate_menu_selected_slot(), 0);
    savestate_menu_key_down(SS_KEY_EQUALS, false, 0, false, now);
    EXPECT_EQ(savestate_menu_selected_slot(), 11);
    savestate_menu_key_down('0', false, 0, false, now);
    EXPECT_EQ(savestate_menu_selected_slot(), 9);
    savestate_menu_key_down('3', true, 0, false, now);  // a repeat does nothing
    EXPECT_EQ(savestate_menu_selected_slot(), 9);
    // The key that opened the menu acts only after it was released.
    savestate_menu_key_down('p', false, 0, true, now);
    EXPECT_TRUE(savestate_menu_is_open());
    savestate_menu_key_up('p');

    // Pad: a held D-pad right steps on the press, then once per 160 ms.
    SsPadState pad{};
    savestate_menu_poll_nav(pad, now);
    pad.dpad_right = true;
    savestate_menu_poll_nav(pad, now);
    EXPECT_EQ(savestate_menu_selected_slot(), 10);
    for (uint32_t t = now + 16; t < now + 160; t += 16) savestate_menu_poll_nav(pad, t);
    EXPECT_EQ(savestate_menu_selected_slot(), 10);
    savestate_menu_poll_nav(pad, now + 160);
    EXPECT_EQ(savestate_menu_selected_slot(), 11);
    savestate_menu_poll_nav(pad, now + 320);
    EXPECT_EQ(savestate_menu_selected_slot(), 0);
    pad = SsPadState{};
    savestate_menu_poll_nav(pad, now + 330);
    pad.left_x = -20000;
    savestate_menu_poll_nav(pad, now + 340);
    EXPECT_EQ(savestate_menu_selected_slot(), 11);

    // Loading an empty slot stays in the menu; Escape closes it.
    EXPECT_EQ(savestate_menu_submit(0, now), 0);
    EXPECT_TRUE(savestate_menu_is_open());
    savestate_menu_key_down(SS_KEY_ESCAPE, false, 0, false, now);
    EXPECT_FALSE(savestate_menu_is_open());
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    savestate_views_leave(now);
    EXPECT_EQ(g_savestate_input_guard_min_until, now + 90);
    EXPECT_EQ(g_savestate_input_guard_max_until, now + 700);

    // The hotkey on the main path opens a closed menu and closes an open one.
    savestate_menu_toggle('p', now);
    EXPECT_TRUE(savestate_menu_is_open());
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    savestate_menu_toggle(0, now);
    EXPECT_FALSE(savestate_menu_is_open());
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);

    // A load of the slot that exists is requested and closes the menu (loads need the
    // deterministic scheduler).
    psx_hle_scheduler_set_default(1);
    savestate_menu_open(0, now);
    savestate_menu_key_down('2', false, 0, false, now);
    savestate_menu_key_down('l', false, 0, false, now);
    EXPECT_FALSE(savestate_menu_is_open());
    EXPECT_EQ(savestate_pending(), 1);
}
