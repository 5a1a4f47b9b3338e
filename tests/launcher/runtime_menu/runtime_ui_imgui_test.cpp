// The runtime menu's ImGui renderer in headless frames: window geometry of the pad and touch layouts,
// one or two panes by width, the status countdown, and "Resume" closing the menu.
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/runtime_menu/runtime_ui.h"
#include "launcher/imgui_headless.h"

namespace {

// Draws the runtime menu in ImGui frames without a display and checks the result through ImGui's
// own window list. The fixture creates a context and then a menu with two items, which both read
// and write this one value through the callbacks. Each call of frame() runs a full cycle from
// NewFrame to Render at a given size, so a test can resize the display or move the mouse between
// frames.
int g_value = 3;
int get_value(void*, const VarnokRuntimeUiItem*, int* out)
{
    *out = g_value;
    return 1;
}
int set_value(void*, const VarnokRuntimeUiItem*, int v)
{
    g_value = v;
    return 1;
}

const VarnokRuntimeUiItem kItems[] = {
    {"display.window_scale", "Display", "Window scale", "Resize the window.", VARNOK_RUNTIME_UI_RANGE, 1, 8, 1, nullptr, 0, nullptr},
    {"audio.enabled", "Audio", "Audio", nullptr, VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};

// Child windows carry their parent's name in their own, hence the search for a part. ImGui keeps
// windows it no longer draws, so a hit alone does not mean that the window is visible.
ImGuiWindow* find(const char* part)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find(part) != std::string::npos) return w;
    return nullptr;
}

class ImGuiMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        imgui_headless_context();
        VarnokRuntimeUiDesc d{};
        d.items = kItems;
        d.item_count = 2;
        d.get_value = get_value;
        d.set_value = set_value;
        d.system_id = "psx";
        d.flags = touch ? VARNOK_RUNTIME_UI_FLAG_TOUCH : 0;
        ui = varnok_runtime_ui_create(&d);
        varnok_runtime_ui_open(ui);
    }
    void TearDown() override
    {
        // The menu goes before the ImGui context it was drawn in.
        varnok_runtime_ui_destroy(ui);
        ImGui::DestroyContext();
    }
    void frame(float w, float h)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        varnok_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    bool touch = false;
    VarnokRuntimeUi* ui = nullptr;
};

TEST_F(ImGuiMenu, PadLayoutSizesPanesStatusAndResume)
{
    // The second frame lets ImGui settle sizes it only knows after the first.
    for (int i = 0; i < 2; ++i) frame(1280, 720);
    ImGuiWindow* w = find("##varnok-runtime-ui");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 780);  // min(1280 - 48, 780)
    EXPECT_FLOAT_EQ(w->Size.y, 672);  // min(720 - 48, 680)
    // Centred: (1280 - 780) / 2 = 250.
    EXPECT_FLOAT_EQ(w->Pos.x, 250);
    EXPECT_NE(find("##sections"), nullptr);
    EXPECT_NE(find("##items"), nullptr);
    EXPECT_EQ(find("##content"), nullptr);

    varnok_runtime_ui_set_status(ui, "Saved");
    // 90 frames are 1.5 seconds at the fixed step, by which time the status must have run out.
    for (int i = 0; i < 90; ++i) frame(1280, 720);
    EXPECT_EQ(ui->status_frames, 0u);

    // Narrow display: one pane.
    for (int i = 0; i < 2; ++i) frame(600, 400);
    EXPECT_FLOAT_EQ(find("##varnok-runtime-ui")->Size.x, 552);
    ImGuiWindow* content = find("##content");
    ASSERT_NE(content, nullptr);
    // Active tells that the single pane is drawn now.
    EXPECT_TRUE(content->Active);

    // "Resume" sits in the footer's right part: found by moving the mouse over the window's lower rows.
    w = find("##varnok-runtime-ui");
    // ImGui derives a button's ID from its label and the window's ID, so this matches only while
    // the button sits directly in this window.
    const ImGuiID resume = ImHashStr("Resume", 0, w->ID);
    ImGuiIO& io = ImGui::GetIO();
    bool clicked = false;
    for (float y = w->Pos.y + w->Size.y - 4; y > w->Pos.y + w->Size.y - 90 && !clicked; y -= 3) {
        for (float x = w->Pos.x + w->Size.x - 8; x > w->Pos.x + w->Size.x / 2 && !clicked; x -= 20) {
            io.MousePos = ImVec2(x, y);
            frame(600, 400);
            if (GImGui->HoveredId != resume) continue;
            // Press and release need a frame each, since an ImGui button acts on the release by
            // default.
            io.MouseDown[0] = true;
            frame(600, 400);
            io.MouseDown[0] = false;
            frame(600, 400);
            clicked = true;
        }
    }
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(varnok_runtime_ui_is_open(ui));
}

TEST_F(ImGuiMenu, TouchLayoutOnFullHd)
{
    // SetUp ran before the test body and built a pad menu, so it is replaced; TearDown then
    // destroys the new one.
    varnok_runtime_ui_destroy(ui);
    touch = true;
    VarnokRuntimeUiDesc d{};
    d.items = kItems;
    d.item_count = 2;
    d.flags = VARNOK_RUNTIME_UI_FLAG_TOUCH;
    ui = varnok_runtime_ui_create(&d);
    varnok_runtime_ui_open(ui);
    for (int i = 0; i < 2; ++i) frame(1920, 1080);
    ImGuiWindow* w = find("##varnok-runtime-ui");
    ASSERT_NE(w, nullptr);
    // m = 1080: margin max(27, 20) = 27, no maximum size.
    EXPECT_FLOAT_EQ(w->Size.x, 1920 - 54);
    EXPECT_FLOAT_EQ(w->Size.y, 1080 - 54);
    EXPECT_NE(find("##sections"), nullptr);  // two panes from 900
    // k = 92 / 44: window padding 24k.
    EXPECT_NEAR(w->WindowPadding.x, 24.0f * 92.0f / 44.0f, 0.01f);
}

}  // namespace
