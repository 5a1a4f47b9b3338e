// Capture routing with real SDL events: events pushed on SDL's queue are read by the launcher's
// event pump and complete, cancel or leave pending the model's binding captures.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/binds/binds.h"
#include "launcher/ui/ui.h"
#include "../model/model_fixture.h"

using namespace launcher_test;

namespace {

uint32_t g_held = 0;
int g_rest = 1;
uint32_t held_mask(int) { return g_held; }
int at_rest(int) { return g_rest; }

class CaptureRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        dir = std::make_unique<WorkDir>("capture");
        d = psx_descriptor();
        cfg = (*dir / "config.ini").string();
        kb = (*dir / "keybinds.ini").string();
        s = blank_settings();
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());
        launcher_capture_set_pad_queries(held_mask, at_rest);
        launcher_capture_set_await_release(0);
        g_held = 0;
        g_rest = 1;
    }
    void TearDown() override
    {
        launcher_capture_set_pad_queries(nullptr, nullptr);
        launcher_model_shutdown(m.get());
        m.reset();
        dir.reset();
        SDL_Quit();
    }
    // The scan code is given: without the video subsystem SDL has no key map to derive it from.
    void key(SDL_Keycode k, SDL_Scancode sc, Uint16 mod = 0, bool repeat = false)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        SDL_PushEvent(&e);
    }
    void axis(SDL_JoystickID pad, int a, int value)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = pad - 1;  // SDL2's instance id: the launcher numbers pads one above it
        e.caxis.axis = (Uint8)a;
        e.caxis.value = (Sint16)value;
        SDL_PushEvent(&e);
    }
    void button(SDL_JoystickID pad, int b, bool down = true)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = pad - 1;
        e.cbutton.button = (Uint8)b;
        SDL_PushEvent(&e);
    }
    void pump() { launcher_ui_pump_events(nullptr, m.get(), 0); }

    std::unique_ptr<WorkDir> dir;
    VarnokLauncherCDescriptor d;
    VarnokLauncherCSettings s;
    std::string cfg, kb;
    std::unique_ptr<LauncherModel> m;
};

TEST_F(CaptureRouting, HotkeyTakesTheModifiersHeldWithTheKeyAndEscapeCancels)
{
    launcher_model_begin_hk_capture(m.get(), 1);
    ASSERT_TRUE(launcher_capture_pending(m.get()));
    key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL);  // a modifier alone records nothing
    pump();
    EXPECT_TRUE(m->hk_capture);
    key(SDLK_F5, SDL_SCANCODE_F5, KMOD_LCTRL);
    pump();
    EXPECT_FALSE(m->hk_capture);
    EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+F5");
    EXPECT_NE(test_files::read_whole_file(cfg).find("Reset = Ctrl+F5"), std::string::npos) << test_files::read_whole_file(cfg);

    launcher_model_begin_hk_capture(m.get(), 2);
    const std::string before = m->hotkey_labels[2];
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    pump();
    EXPECT_FALSE(launcher_capture_pending(m.get()));
    EXPECT_EQ(before, m->hotkey_labels[2]);
}

TEST_F(CaptureRouting, KeyboardCaptureBindsTheSlotAndAutoRepeatNeverAdvancesAutoMap)
{
    launcher_model_begin_capture_slot(m.get(), 5, 1);
    key(SDLK_k, SDL_SCANCODE_K);
    pump();
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->key_alt_labels[0][5], "K");

    launcher_model_begin_capture(m.get(), 6);
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    pump();
    EXPECT_FALSE(m->capture_active);

    launcher_model_begin_map_all(m.get());
    ASSERT_TRUE(m->map_all_active);
    const int first = m->map_all_index;
    key(SDLK_z, SDL_SCANCODE_Z);
    key(SDLK_z, SDL_SCANCODE_Z, 0, true);  // the held key's auto-repeat
    pump();
    EXPECT_EQ(m->map_all_index, first + 1);
    launcher_model_cancel_capture(m.get());
}

TEST_F(CaptureRouting, AssistPadCaptureAxisThresholdAndChords)
{
    m->assist_count = 4;
    struct Case {
        int axis, value;
        bool bound;
        int32_t code;
    } cases[] = {{0, 19999, false, 0}, {0, -19999, false, 0}, {1, 20000, true, 103}, {2, -20000, true, 104}};
    for (const Case& c : cases) {
        launcher_model_begin_assist_capture(m.get(), 0, 1);
        m->settings.assist_pads[0] = 0;
        axis(7, c.axis, c.value);
        pump();
        EXPECT_EQ(m->capture_active != 0, !c.bound) << c.value;
        EXPECT_EQ(m->settings.assist_pads[0], c.code) << c.value;
        launcher_model_cancel_capture(m.get());
    }
    // Select alone keeps listening; select with another held button is a chord: mask + 1000.
    launcher_model_begin_assist_capture(m.get(), 1, 1);
    button(7, 4);
    pump();
    EXPECT_TRUE(m->capture_active);
    g_held = 1u << 9;
    button(7, 4);
    pump();
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(m->settings.assist_pads[1], (int32_t)((1u << 9) | (1u << 4)) + 1000);
    // A lone face button is its number + 1.
    g_held = 0;
    launcher_model_begin_assist_capture(m.get(), 2, 1);
    button(7, 0);
    pump();
    EXPECT_EQ(m->settings.assist_pads[2], 1);
}

TEST_F(CaptureRouting, PlayerPadCaptureFollowsTheDirectionPadRulesOfTheExpectedPad)
{
    // Player 1 uses pad 42.
    m->settings.player_source[0] = 2;
    std::strcpy(m->settings.pad_guid[0], "03000000de2800000000000000000000");
    m->pad_instance_id[0] = 42;
    struct Case {
        int target;
        SDL_JoystickID pad;
        int button;
        bool bound;
    } cases[] = {
        {0, 42, 13, false},  // left while binding up
        {0, 42, 0, false},   // cross while binding up
        {2, 42, 13, true},   // left while binding left
        {0, 42, 11, true},   // up while binding up
        {5, 42, 12, false},  // the direction pad never binds a face button
        {5, 42, 0, true},
        {5, 9, 0, false},    // another pad
    };
    for (const Case& c : cases) {
        launcher_model_begin_pad_capture(m.get(), c.target);
        ASSERT_TRUE(m->capture_active && m->capture_pad);
        std::strcpy(m->pad_labels[0][c.target], "?");  // a binding rewrites the label from the store
        button(c.pad, c.button);
        pump();
        EXPECT_EQ(m->capture_active == 0, c.bound) << c.target << " " << c.button;
        EXPECT_EQ(std::string(m->pad_labels[0][c.target]) != "?", c.bound) << c.target << " " << c.button;
        launcher_model_cancel_capture(m.get());
    }
    // Stick axes only bind the stick directions; 19999 is below the threshold.
    launcher_model_begin_pad_capture(m.get(), 5);
    axis(42, 0, 30000);
    pump();
    EXPECT_TRUE(m->capture_active);
    launcher_model_cancel_capture(m.get());
    launcher_model_begin_pad_capture(m.get(), 16);
    axis(42, 1, 19999);
    pump();
    EXPECT_TRUE(m->capture_active);
    axis(42, 1, -20000);
    pump();
    EXPECT_FALSE(m->capture_active);
    // No pad assigned and no matching GUID: nothing completes the capture.
    m->pad_instance_id[0] = 0;
    m->settings.pad_guid[0][0] = '\0';
    launcher_model_begin_pad_capture(m.get(), 5);
    button(42, 0);
    pump();
    EXPECT_TRUE(m->capture_active);
    launcher_model_cancel_capture(m.get());
}

TEST_F(CaptureRouting, AwaitReleaseWaitsForRestAndAHeldDirectionBindsByPolling)
{
    m->settings.player_source[0] = 2;
    std::strcpy(m->settings.pad_guid[0], "03000000de2800000000000000000000");
    m->pad_instance_id[0] = 42;
    launcher_model_begin_pad_capture(m.get(), 5);
    launcher_capture_set_await_release(1);
    g_rest = 0;
    button(42, 0);
    pump();
    EXPECT_TRUE(m->capture_active);  // still waiting for the pad to rest
    g_rest = 1;
    button(42, 0, false);
    pump();
    button(42, 0);
    pump();
    EXPECT_FALSE(m->capture_active);
    // Binding "down" while the pad holds it down: the per-frame poll completes it.
    launcher_model_begin_pad_capture(m.get(), 1);
    g_held = 1u << 12;
    launcher_capture_poll(m.get());
    EXPECT_FALSE(m->capture_active);
}

}  // namespace
