// The Controller view with an SDL virtual gamepad: "Map All Bindings" clicked in the view walks the
// 24 actions in the bind order while the pad's presses go through the launcher's event pump, and
// "Save Profile" leaves an input.ini that the front end's own reader maps to those inputs.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/binds/binds.h"
#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "support/virtual_gamepad.h"
#include "../model/model_fixture.h"
#include "launcher/imgui_headless.h"

using namespace launcher_test;

bool frontend_reader_first_sources(const char* ini_path, const char* guid, int kinds[24], int codes[24]);

namespace {

ImGuiWindow* child(const char* name)
{
    const std::string part = std::string("/") + name + "_";
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        const size_t at = n.rfind(part);
        if (at != std::string::npos && n.find('/', at + 1) == std::string::npos) return w;
    }
    return nullptr;
}

class ControllerView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        dir = std::make_unique<WorkDir>("controller_view");
        d = psx_descriptor();
        s = blank_settings();
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        cfg = (*dir / "config.ini").string();
        kb = (*dir / "keybinds.ini").string();
        launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());
        launcher_capture_set_pad_queries(nullptr, nullptr);
        launcher_capture_set_await_release(0);

        const int index = attach_virtual_gamepad("Test Pad");
        ASSERT_GE(index, 0) << SDL_GetError();
        joy = SDL_JoystickOpen(index);
        ASSERT_NE(joy, nullptr);
        SDL_JoystickSetVirtualAxis(joy, 4, -32768);  // triggers rest at their lowest value
        SDL_JoystickSetVirtualAxis(joy, 5, -32768);
        SDL_JoystickUpdate();
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
        ASSERT_EQ(g_pad_count, 1);
        guid = g_pads[0].guid;
        launcher_model_set_source(m.get(), 0, 2, (int32_t)g_pads[0].instance_id, g_pads[0].name, g_pads[0].guid);
        launcher_binds_refresh(m.get());
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        imgui_headless_context();
        launcher_theme_for("psx", &theme);
        g_th = &theme;
    }
    void TearDown() override
    {
        g_th = nullptr;
        ImGui::DestroyContext();
        launcher_input_shutdown();
        g_pad_count = 0;
        if (joy) SDL_JoystickClose(joy);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        launcher_model_shutdown(m.get());
        m.reset();
        dir.reset();
        SDL_Quit();
    }
    void frame()
    {
        imgui_headless_page_begin("view", 1200, 1000);
        draw_controller_config_view(m.get(), theme);
        ImGui::End();
        ImGui::Render();
    }
    // Clicks the button of that label (under the pushed id scope, when given) in the region: found by
    // moving the mouse down its left edge.
    bool click(const char* region, const char* label, const char* scope = nullptr)
    {
        for (int i = 0; i < 3; ++i) frame();  // the regions measure their height on their first frame
        ImGuiWindow* w = child(region);
        if (!w) {
            ADD_FAILURE() << "no region " << region;
            return false;
        }
        const ImGuiID id = ImHashStr(label, 0, scope ? ImHashStr(scope, 0, w->ID) : w->ID);
        ImGuiIO& io = ImGui::GetIO();
        for (float y = w->Pos.y; y < w->Pos.y + w->Size.y; y += 3) {
            for (float x = w->Pos.x + 12; x < w->Pos.x + w->Size.x; x += scope ? 8 : 40) {
                io.MousePos = ImVec2(x, y);
                frame();
                if (GImGui->HoveredId != id) continue;
                io.MouseDown[0] = true;
                frame();
                io.MouseDown[0] = false;
                frame();
                return true;
            }
        }
        ADD_FAILURE() << "no button " << label << " in " << w->Name << " at " << w->Pos.x << "," << w->Pos.y << " size "
                      << w->Size.x << "x" << w->Size.y;
        return false;
    }
    // One pad input through SDL's queue and the launcher's pump: pressed, then released.
    void press_button(int b)
    {
        SDL_JoystickSetVirtualButton(joy, b, 1);
        launcher_ui_pump_events(nullptr, m.get(), 0);
        SDL_JoystickSetVirtualButton(joy, b, 0);
        launcher_ui_pump_events(nullptr, m.get(), 0);
    }
    void push_axis(int a, int value, int rest = 0)
    {
        SDL_JoystickSetVirtualAxis(joy, a, (Sint16)value);
        launcher_ui_pump_events(nullptr, m.get(), 0);
        SDL_JoystickSetVirtualAxis(joy, a, (Sint16)rest);
        launcher_ui_pump_events(nullptr, m.get(), 0);
    }

    std::unique_ptr<WorkDir> dir;
    VarnokLauncherCDescriptor d;
    VarnokLauncherCSettings s;
    std::unique_ptr<LauncherModel> m;
    std::string cfg, kb, guid;
    SDL_Joystick* joy = nullptr;
    LauncherTheme theme;
};

TEST_F(ControllerView, MapAllWithAVirtualGamepadThenSaveProfileForTheFrontEnd)
{
    ASSERT_TRUE(click("cfg_binds", launcher_i18n_text("Map All Bindings")));
    ASSERT_TRUE(m->map_all_active);
    ASSERT_TRUE(m->capture_pad);
    ASSERT_EQ(m->capture_action, 0);
    // The input for each action, in the bind order 0 1 2 3 16 17 18 19 6 5 7 4 20 21 22 23 8 9 10 11 14 15 12 13.
    // Buttons: 0 a, 1 b, 2 x, 3 y, 4 back, 6 start, 7/8 stick clicks, 9/10 shoulders, 11-14 d-pad.
    struct Step {
        int action;
        int button;       // -1: an axis
        int axis, value;  // the axis and the direction pushed
    } steps[] = {
        {0, 11, 0, 0},       {1, 12, 0, 0},       {2, 13, 0, 0},      {3, 14, 0, 0},      {16, -1, 1, -32768},
        {17, -1, 1, 32767},  {18, -1, 0, -32768}, {19, -1, 0, 32767}, {6, 0, 0, 0},       {5, 1, 0, 0},
        {7, 2, 0, 0},        {4, 3, 0, 0},        {20, -1, 3, -32768}, {21, -1, 3, 32767}, {22, -1, 2, -32768},
        {23, -1, 2, 32767},  {8, 9, 0, 0},        {9, -1, 4, 32767},  {10, 10, 0, 0},     {11, -1, 5, 32767},
        {14, 6, 0, 0},       {15, 4, 0, 0},       {12, 7, 0, 0},      {13, 8, 0, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "action " << st.action);
        ASSERT_TRUE(m->capture_active);
        ASSERT_EQ(m->capture_action, st.action);
        if (st.button >= 0)
            press_button(st.button);
        else
            push_axis(st.axis, st.value, st.axis >= 4 ? -32768 : 0);
        frame();
    }
    EXPECT_FALSE(m->map_all_active);
    EXPECT_FALSE(m->capture_active);

    m->settings.pad_deadzone[0] = 31;
    ASSERT_TRUE(click("cfg_binds", launcher_i18n_text("Save Profile")));
    const std::string ini = (*dir / "input.ini").string();
    const std::string text = test_files::read_whole_file(ini);
    EXPECT_NE(text.find(guid), std::string::npos) << text;

    int kinds[24], codes[24];
    ASSERT_TRUE(frontend_reader_first_sources(ini.c_str(), guid.c_str(), kinds, codes)) << text;
    // The reader's order: up down left right cross circle square triangle l1 r1 l2 r2 l3 r3 start select,
    // then the left and right stick directions; kinds 1 button, 2 axis +, 3 axis -.
    const int want[24][2] = {{1, 11}, {1, 12}, {1, 13}, {1, 14}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
                             {1, 9},  {1, 10}, {2, 4},  {2, 5},  {1, 7}, {1, 8}, {1, 6}, {1, 4},
                             {3, 1},  {2, 1},  {3, 0},  {2, 0},  {3, 3}, {2, 3}, {3, 2}, {2, 2}};
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(kinds[i], want[i][0]) << "entry " << i;
        EXPECT_EQ(codes[i], want[i][1]) << "entry " << i;
    }
}

// The dead zone row: the shared stepper, steps of 5 shown as a percentage, kept within 0..100.
TEST_F(ControllerView, DeadzoneStepsByFiveAndShowsAPercentage)
{
    const auto row_text = [&] {
        imgui_headless_page_begin("view", 1200, 1000);
        ImGui::LogToBuffer();
        draw_controller_config_view(m.get(), theme);
        const std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    };
    m->settings.pad_deadzone[0] = 50;
    EXPECT_NE(row_text().find("50%"), std::string::npos);
    ASSERT_TRUE(click("cfg_src", "+", "dz"));
    EXPECT_EQ(m->settings.pad_deadzone[0], 55);
    EXPECT_NE(row_text().find("55%"), std::string::npos);
    ASSERT_TRUE(click("cfg_src", "-", "dz"));
    ASSERT_TRUE(click("cfg_src", "-", "dz"));
    EXPECT_EQ(m->settings.pad_deadzone[0], 45);
    m->settings.pad_deadzone[0] = 98;
    ASSERT_TRUE(click("cfg_src", "+", "dz"));
    EXPECT_EQ(m->settings.pad_deadzone[0], 100);
    m->settings.pad_deadzone[0] = 3;
    ASSERT_TRUE(click("cfg_src", "-", "dz"));
    EXPECT_EQ(m->settings.pad_deadzone[0], 0);
    EXPECT_NE(row_text().find("0%"), std::string::npos);
}

TEST_F(ControllerView, ACaptureStartedWhileAButtonIsHeldWaitsForRelease)
{
    SDL_JoystickSetVirtualButton(joy, 0, 1);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    ASSERT_FALSE(launcher_input_gamepad_at_rest((int)g_pads[0].instance_id));
    ASSERT_TRUE(click("cfg_binds", launcher_i18n_text("Map All Bindings")));
    EXPECT_TRUE(launcher_capture_awaiting_release());
    // The held button's release clears the wait; nothing is bound by it.
    SDL_JoystickSetVirtualButton(joy, 0, 0);
    launcher_ui_pump_events(nullptr, m.get(), 0);
    EXPECT_FALSE(launcher_capture_awaiting_release());
    EXPECT_EQ(m->capture_action, 0);
    EXPECT_TRUE(m->capture_active);
}

}  // namespace
