// The launcher's gamepad poll over SDL virtual pads: eight slots, the button mask and the rest
// test, pads unplugged between polls, and two pads assigned to players and saved at launch.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/binds.h"
#include "launcher/input/input.h"
#include "launcher/model/launcher_model.h"
#include "support/virtual_gamepad.h"
#include "../model/model_fixture.h"

using namespace launcher_test;

namespace {

class Pads : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    void TearDown() override
    {
        launcher_input_shutdown();
        for (SDL_Joystick* j : joys_) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_Quit();
    }
    // Attaches one virtual pad and opens it for the test's own button and axis writes.
    SDL_Joystick* attach(const std::string& name)
    {
        const int index = attach_virtual_gamepad(name.c_str());
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        joys_.push_back(j);
        // The triggers rest at their lowest value.
        SDL_JoystickSetVirtualAxis(j, 4, -32768);
        SDL_JoystickSetVirtualAxis(j, 5, -32768);
        SDL_JoystickUpdate();
        return j;
    }
    std::vector<SDL_Joystick*> joys_;
};

TEST_F(Pads, EightSlotsMaskAndRest)
{
    for (int i = 0; i < 9; ++i) attach("Pad " + std::to_string(i));
    ConnectedPad list[8];
    ASSERT_EQ(launcher_input_poll(list, 8, 0), 8);
    EXPECT_EQ(launcher_input_open_count(), 8);  // the ninth pad is neither listed nor opened
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(list[i].name, ("Pad " + std::to_string(i)).c_str());
        EXPECT_EQ(std::strlen(list[i].guid), 32u);
        EXPECT_EQ(list[i].gyro_valid, 0);
    }
    const uint32_t first = list[0].instance_id;
    const int first_id = (int)first;
    EXPECT_EQ(launcher_input_gamepad_at_rest(first_id), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(first_id), 0u);

    SDL_Joystick* j = joys_[0];
    SDL_JoystickSetVirtualButton(j, 0, 1);  // a
    SDL_JoystickSetVirtualButton(j, 6, 1);  // start
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(first_id), 0x41u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(first_id), 0);
    SDL_JoystickSetVirtualButton(j, 0, 0);
    SDL_JoystickSetVirtualButton(j, 6, 0);

    const struct { int axis; int value; int rest; } cases[] = {
        {0, 7999, 1}, {0, 8000, 0}, {0, -7999, 1}, {0, -8000, 0}, {3, 8000, 0}, {1, -32768, 0}, {2, 0, 1},
    };
    for (const auto& c : cases) {
        for (int a = 0; a < 4; ++a) SDL_JoystickSetVirtualAxis(j, a, 0);
        SDL_JoystickSetVirtualAxis(j, c.axis, (Sint16)c.value);
        SDL_JoystickUpdate();
        EXPECT_EQ(launcher_input_gamepad_at_rest(first_id), c.rest) << c.axis << " " << c.value;
    }
    // A pressed trigger counts too.
    for (int a = 0; a < 4; ++a) SDL_JoystickSetVirtualAxis(j, a, 0);
    SDL_JoystickSetVirtualAxis(j, 5, 32767);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(first_id), 0);

    // An unknown pad: no buttons, at rest.
    EXPECT_EQ(launcher_input_gamepad_button_mask(999999), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(999999), 1);
    // A capacity of three lists three and closes the other slots.
    ConnectedPad few[3];
    EXPECT_EQ(launcher_input_poll(few, 3, 0), 3);
    EXPECT_EQ(launcher_input_open_count(), 3);
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(few, 0, 0), 0);
}

TEST_F(Pads, UnpluggedPadClosesAtTheNextPoll)
{
    SDL_Joystick* a = attach("Left");
    attach("Right");
    ConnectedPad list[8];
    ASSERT_EQ(launcher_input_poll(list, 8, 1), 2);
    const int left = (int)list[0].instance_id;
    SDL_JoystickSetVirtualButton(a, 1, 1);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(left), 0);
    // Unplug the left pad.
    SDL_JoystickClose(a);
    joys_.erase(joys_.begin());
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
    ASSERT_EQ(launcher_input_poll(list, 8, 1), 1);
    EXPECT_STREQ(list[0].name, "Right");
    EXPECT_EQ(launcher_input_open_count(), 1);
    EXPECT_EQ(launcher_input_gamepad_at_rest(left), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(left), 0u);
    // None left: every slot closes.
    for (SDL_Joystick* j : joys_) SDL_JoystickClose(j);
    joys_.clear();
    SDL_JoystickDetachVirtual(0);
    EXPECT_EQ(launcher_input_poll(list, 8, 0), 0);
    EXPECT_EQ(launcher_input_open_count(), 0);
}

TEST_F(Pads, TwoPadsDrivePlayersAndAreSavedAtLaunch)
{
    WorkDir dir{"input_pads"};
    const std::string cfg = (dir / "config.ini").string(), kb = (dir / "keybinds.ini").string();
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.config_ini_path = cfg.c_str();
    d.keybinds_path = kb.c_str();
    auto m = new_model();
    VarnokLauncherCSettings s = blank_settings();
    s.player_source[0] = s.player_source[1] = 2;
    launcher_model_init(m.get(), &s, &d, nullptr);
    launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());

    attach("First Pad");
    attach("Second Pad");
    ConnectedPad list[8];
    const int n = launcher_input_poll(list, 8, 0);
    ASSERT_EQ(n, 2);
    launcher_binds_sync_psx_pad_sources(m.get(), list, n);
    EXPECT_STREQ(m->settings.pad_guid[0], list[0].guid);
    EXPECT_STREQ(m->settings.pad_guid[1], list[1].guid);
    EXPECT_STREQ(m->pad_name[0], "First Pad");
    EXPECT_EQ(m->pad_instance_id[1], (int32_t)list[1].instance_id);

    // A saved profile with its own deadzone, then the launch saves both pads.
    m->settings.pad_deadzone[1] = 140;  // clamped to 100
    launcher_binds_save_psx_gamepad(m.get(), 2);
    EXPECT_EQ(vui_psx_pad_binds_deadzone((dir / "input.ini").c_str(), list[1].guid), 100);
    m->settings.pad_deadzone[0] = 25;
    launcher_binds_prepare_psx_launch(m.get(), list, n);
    const std::string text = test_files::read_whole_file(dir / "input.ini");
    for (int i = 0; i < 2; ++i) EXPECT_NE(text.find(list[i].guid), std::string::npos) << text;
    EXPECT_NE(text.find("First Pad"), std::string::npos);
    EXPECT_NE(text.find("Second Pad"), std::string::npos);
    EXPECT_EQ(vui_psx_pad_binds_deadzone((dir / "input.ini").c_str(), list[0].guid), 25);
    EXPECT_EQ(launcher_binds_psx_known_count(), 2);
}

// What the controller screen does each frame of a pad capture: wait for the pad to rest, then take
// the lowest pressed button as the binding and step Auto Map on.
bool feed_pad_capture(LauncherModel* m, int pad_id, bool& waiting_release)
{
    if (!m->capture_active || !m->capture_pad) return false;
    if (waiting_release) {
        waiting_release = !launcher_input_gamepad_at_rest(pad_id);
        return false;
    }
    const uint32_t mask = launcher_input_gamepad_button_mask(pad_id);
    if (!mask) return false;
    int b = 0;
    while (!(mask & (1u << b))) ++b;
    const int action = m->capture_action;
    launcher_model_set_captured_pad(m, 1 + b);
    launcher_binds_set_pad_button(m, m->config_player + 1, action, 1, b, 0);
    launcher_model_map_all_advance(m);
    waiting_release = true;
    return true;
}

TEST_F(Pads, AutoMapBindsPressedButtonsInOrder)
{
    WorkDir dir{"input_automap"};
    const std::string cfg = (dir / "config.ini").string(), kb = (dir / "keybinds.ini").string();
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.config_ini_path = cfg.c_str();
    d.keybinds_path = kb.c_str();
    auto m = new_model();
    VarnokLauncherCSettings s = blank_settings();
    s.player_source[0] = 2;
    launcher_model_init(m.get(), &s, &d, nullptr);
    launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());
    SDL_Joystick* j = attach("Mapper");
    ConnectedPad list[8];
    ASSERT_EQ(launcher_input_poll(list, 8, 0), 1);
    launcher_binds_sync_psx_pad_sources(m.get(), list, 1);
    ASSERT_STREQ(m->settings.pad_guid[0], list[0].guid);
    const int pad_id = (int)list[0].instance_id;

    launcher_model_begin_map_all(m.get());
    ASSERT_EQ(m->capture_pad, 1);
    // Buttons 14, 13, ... 0 for the first 15 steps; the first pressed button is held into the next
    // frame, where the capture waits for the pad to rest instead of binding it twice.
    bool waiting = false;
    for (int step = 0; step < 15; ++step) {
        const int b = 14 - step;
        SDL_JoystickSetVirtualButton(j, b, 1);
        SDL_JoystickUpdate();
        ASSERT_TRUE(feed_pad_capture(m.get(), pad_id, waiting)) << step;
        EXPECT_FALSE(feed_pad_capture(m.get(), pad_id, waiting));  // still held: no second binding
        SDL_JoystickSetVirtualButton(j, b, 0);
        SDL_JoystickUpdate();
        EXPECT_FALSE(feed_pad_capture(m.get(), pad_id, waiting));  // released: rest seen
        EXPECT_FALSE(waiting);
    }
    EXPECT_EQ(m->map_all_index, 15);
    EXPECT_EQ(m->capture_action, kPsxGamepadBindOrder[15]);
    for (int step = 0; step < 15; ++step) {
        const int action = kPsxGamepadBindOrder[step];
        EXPECT_STREQ(m->pad_labels[0][action], SDL_GameControllerGetStringForButton((SDL_GameControllerButton)(14 - step))) << step;
        EXPECT_EQ(m->settings.pad_binds[0][action], 1 + 14 - step);
    }
    // The rest of the steps go by unanswered; the 24th advance ends Auto Map.
    for (int step = 15; step < 24; ++step) launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_active, 0);
    // input.ini holds what the labels show: a fresh read of the file gives the same sources.
    const std::string text = test_files::read_whole_file(dir / "input.ini");
    EXPECT_NE(text.find(list[0].guid), std::string::npos);
    // The pad's own section: button 14 (d-pad right) on up, 13 on down, 12 on left, 11 on right.
    const size_t own = text.find(std::string("[mapping.") + list[0].guid + "]");
    ASSERT_NE(own, std::string::npos);
    const std::string up = "\nup        = dpright\ndown      = dpleft\nleft      = dpdown\nright     = dpup\n";
    EXPECT_NE(text.find(up, own), std::string::npos) << text;
}

}  // namespace
