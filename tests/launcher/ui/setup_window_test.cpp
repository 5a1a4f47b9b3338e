// The first-run setup window in ImGui frames without a renderer, with a fake host that declares
// build support: it appears only then, Quit closes the launcher, a running job shows the progress
// modal instead, and the progress line is cut to two lines on a character boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "../model/model_fixture.h"
#include "launcher/imgui_headless.h"

using namespace launcher_test;

namespace {

int openbios_ok(const char*, VarnokLauncherCBiosVerify* out)
{
    out->usable = 1;
    return 1;
}

class Setup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        launcher_theme_for("psx", &theme);
        g_th = &theme;
        dir = std::make_unique<WorkDir>("setup");
    }
    void TearDown() override
    {
        if (m) launcher_model_shutdown(m.get());
        m.reset();
        dir.reset();
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    void make(bool build_support)
    {
        d = psx_descriptor();
        d.bios_offered = 1;
        d.bios_verify = openbios_ok;
        d.build_support = build_support ? 1 : 0;
        d.setup_required = build_support ? 1 : 0;
        s = blank_settings();
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
    }
    void frame()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1100, 880);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_ui(m.get(), theme, 1100, 880);
        ImGui::Render();
    }
    bool shown(const char* name)
    {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }

    LauncherTheme theme;
    std::unique_ptr<WorkDir> dir;
    VarnokLauncherCDescriptor d;
    VarnokLauncherCSettings s;
    std::unique_ptr<LauncherModel> m;
};

TEST_F(Setup, OnlyWithBuildSupport)
{
    make(false);
    m->setup_open = 1;  // even when asked, a host without build support never shows it
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(shown("First-run setup"));
    m.reset();
    make(true);
    ASSERT_TRUE(m->setup_open);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(shown("First-run setup"));
}

TEST_F(Setup, QuitClosesTheLauncherAndAJobShowsProgressInstead)
{
    make(true);
    for (int i = 0; i < 3; ++i) frame();
    ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
    ASSERT_TRUE(w && w->Active);
    // Quit is the window's last row, at its left edge.
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    io.MousePos = ImVec2(w->Pos.x + pad.x + 50, w->Pos.y + w->Size.y - pad.y - 17);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_EQ(m->result, 2);

    m->result = 0;
    m->job_running = 1;
    std::strcpy(m->job_label, "Preparing disc");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(shown("Setup progress"));
    EXPECT_FALSE(shown("First-run setup"));
    m->job_running = 0;
}

// The toolchain page: an update is pending only over installed tools, and then the page says so
// with both versions ("—" for one not known); without an update it is the plain install page.
TEST_F(Setup, ToolchainPageNamesAPendingUpdateAndItsVersions)
{
    d = psx_descriptor();
    d.build_support = 1;
    d.toolchain_step = 1;
    s = blank_settings();
    m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    ASSERT_EQ(m->setup_step, 0);
    const auto page = [&] {
        std::string log;
        for (int i = 0; i < 3; ++i) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(1100, 880);
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            log = imgui_logged_text([&] { draw_ui(m.get(), theme, 1100, 880); });
            ImGui::Render();
        }
        return log;
    };
    const struct Case {
        uint8_t available, ready, skipped;
        const char *installed, *latest;
        const char* heading;
        const char* versions;  // null: no version line
    } cases[] = {
        {1, 1, 0, "", "", "Toolchain update", "Installed: \xE2\x80\x94   Latest: \xE2\x80\x94"},
        {1, 1, 0, "v1.4", "v1.6", "Toolchain update", "Installed: v1.4   Latest: v1.6"},
        {1, 0, 0, "", "", "Build tools", nullptr},  // nothing installed to update
        {1, 1, 1, "", "", "Build tools", nullptr},  // skipped for this session
        {0, 1, 0, "v1.4", "", "Build tools", "Installed: v1.4   Latest: \xE2\x80\x94"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.heading) + " " + c.installed + " " + c.latest);
        m->toolchain_update_available = c.available;
        m->toolchain_ready = c.ready;
        m->toolchain_update_skipped = c.skipped;
        m->setup_step = 0;
        m->setup_open = 1;
        lm_copy_text(m->toolchain_installed_version, sizeof m->toolchain_installed_version, c.installed);
        lm_copy_text(m->toolchain_latest_version, sizeof m->toolchain_latest_version, c.latest);
        const std::string log = page();
        EXPECT_NE(log.find(c.heading), std::string::npos) << log;
        const size_t at = log.find("Installed: ");
        if (c.versions) EXPECT_NE(log.find(c.versions), std::string::npos) << log;
        else EXPECT_EQ(at, std::string::npos) << log;
        EXPECT_EQ(log.find("Skip for now") != std::string::npos, std::string(c.heading) == "Toolchain update") << log;
    }
}

// With netplay on, a disc without the identity netplay needs keeps Continue disabled, and its
// tooltip names the disc layout.
TEST_F(Setup, ContinueNamesADiscLayoutNetplayRefuses)
{
    VarnokLauncherCNetplayCallbacks table;
    std::memset(&table, 0, sizeof table);
    const std::string disc = (dir->path() / "game.cue").string();
    write_file(disc, "FILE \"game.bin\" BINARY\n");
    d = psx_descriptor();
    d.bios_offered = 1;
    d.bios_verify = openbios_ok;
    d.build_support = 1;
    d.force_setup = 1;
    d.lobby_offered = 1;
    d.netplay = &table;
    s = blank_settings();
    m = new_model();
    launcher_model_init(m.get(), &s, &d, disc.c_str());
    ASSERT_EQ(m->setup_open, 1);
    ASSERT_EQ(m->rom_loaded, 1);
    ASSERT_EQ(launcher_model_can_finish_setup(m.get()), 0);  // no table-of-contents fingerprint
    for (int i = 0; i < 3; ++i) frame();
    ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
    ASSERT_TRUE(w && w->Active);
    // Continue is the row above Quit, at the window's left edge: hovered, it says why it is off.
    const char* const why = "Disc mount / track layout not accepted";
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    ImGuiIO& io = ImGui::GetIO();
    bool said = false;
    for (float y = w->Pos.y + w->Size.y - pad.y - 120; y < w->Pos.y + w->Size.y - pad.y - 34 && !said; y += 4) {
        io.MousePos = ImVec2(w->Pos.x + pad.x + 60, y);
        for (int i = 0; i < 2 && !said; ++i) {
            io.DisplaySize = ImVec2(1100, 880);
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            said = imgui_logged_text([&] { draw_ui(m.get(), theme, 1100, 880); }).find(why) != std::string::npos;
            ImGui::Render();
        }
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(m->setup_open, 1);
}

TEST(SetupProgress, StatusLineCutToTwoLinesOnACharacterBoundary)
{
    ImGui::CreateContext();
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ImGui::NewFrame();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xC3\xA9tape ";  // "étape" with a two-byte letter
    const float width = 200, limit = 2 * ImGui::GetTextLineHeight() + 1;
    const std::string cut = launcher_ui_fit_two_lines(text.c_str(), width, limit);
    ASSERT_GE(cut.size(), 3u);
    ASSERT_EQ(cut.compare(cut.size() - 3, 3, "\xE2\x80\xA6"), 0);
    const std::string prefix = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    EXPECT_NE((unsigned char)text[prefix.size()] & 0xC0, 0x80u);  // the next byte starts a character
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str(), nullptr, false, width).y, limit);
    EXPECT_GT(prefix.size(), 10u);
    ImGui::EndFrame();
    ImGui::DestroyContext();
}

}  // namespace
