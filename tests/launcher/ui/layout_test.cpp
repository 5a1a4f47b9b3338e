// Layout, registry and widget rules in ImGui frames without a renderer: a display size, the default
// font atlas and a synthetic mouse drive draw_ui against a real launcher model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "mods/provider/mod_provider.h"
#include "../model/model_fixture.h"

using namespace launcher_test;

namespace {

// A child window by its own name (ImGui names children "parent/name_hash").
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

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.Fonts->AddFontDefault();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
        launcher_theme_for("psx", &theme);
        g_th = &theme;
        dir = std::make_unique<WorkDir>("layout");
        d = psx_descriptor();
        s = blank_settings();
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
    }
    void TearDown() override
    {
        launcher_model_shutdown(m.get());
        m.reset();
        dir.reset();
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    void frame(float w, float h = 700)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_ui(m.get(), theme, w, h);
        ImGui::Render();
    }
    // Moves the mouse onto PLAY and clicks it.
    void click_play()
    {
        frame(1100);
        const LauncherUiFrameFacts f = *launcher_ui_frame_facts();
        ASSERT_EQ(f.play_enabled, 1);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(f.play_x + f.play_w / 2, f.play_y + f.play_h / 2);
        frame(1100);
        io.MouseDown[0] = true;
        frame(1100);
        io.MouseDown[0] = false;
        frame(1100);
    }
    // A model whose disc passed its check: PLAY is allowed.
    void loaded_disc()
    {
        const std::string disc = (*dir / "game.cue").string();
        write_file(disc, "FILE \"game.bin\" BINARY\n");
        launcher_model_set_rom(m.get(), disc.c_str());
        m->disc_verify.verdict = 1;
        m->bios_offered = 0;
    }

    LauncherTheme theme;
    std::unique_ptr<WorkDir> dir;
    VarnokLauncherCDescriptor d;
    VarnokLauncherCSettings s;
    std::unique_ptr<LauncherModel> m;
};

TEST_F(Frames, DashboardSwitchesToTwoColumnsAt820Units)
{
    for (int i = 0; i < 3; ++i) frame(819);
    EXPECT_EQ(launcher_ui_frame_facts()->dashboard_columns, 1);
    EXPECT_EQ(launcher_ui_frame_facts()->panels_drawn, 3);  // game, controller, save
    for (int i = 0; i < 3; ++i) frame(820);
    EXPECT_EQ(launcher_ui_frame_facts()->dashboard_columns, 2);
    ImGuiWindow* l = child("dash_l");
    ImGuiWindow* r = child("dash_r");
    ASSERT_TRUE(l && r);
    EXPECT_FLOAT_EQ(l->Size.x, 400);
    EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x + 400 + 16);
}

TEST_F(Frames, DisabledPlayNamesItsBlockerAndAClickOnPlayLaunches)
{
    frame(1100);
    EXPECT_EQ(launcher_ui_frame_facts()->play_enabled, 0);
    EXPECT_EQ(launcher_ui_play_blocker_text(m.get()), "Select a valid Disc first");
    m->job_running = 1;
    loaded_disc();
    EXPECT_EQ(launcher_ui_play_blocker_text(m.get()), "Wait for the current setup job to finish");
    m->job_running = 0;
    m->disc_verify.verdict = 3;
    EXPECT_EQ(launcher_ui_play_blocker_text(m.get()), "Disc image not accepted.");  // the real blocker
    m->disc_verify.verdict = 1;
    ASSERT_TRUE(launcher_model_can_launch(m.get())) << launcher_model_launch_blocker(m.get());
    frame(1100);
    const LauncherUiFrameFacts f = *launcher_ui_frame_facts();
    ASSERT_EQ(f.play_enabled, 1);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(f.play_x + f.play_w / 2, f.play_y + f.play_h / 2);
    frame(1100);
    io.MouseDown[0] = true;
    frame(1100);
    EXPECT_EQ(m->result, 0);
    io.MouseDown[0] = false;
    frame(1100);
    EXPECT_EQ(m->result, 1);
}

// A mod provider whose commit answers as a case says and records the disc it was given.
struct FakeCommit {
    int answer = 1;
    const char* error = nullptr;
    int calls = 0;
    std::string disc;
};
FakeCommit g_commit;
int32_t fake_commit(void* user, const char* disc)
{
    FakeCommit* f = static_cast<FakeCommit*>(user);
    ++f->calls;
    f->disc = disc ? disc : "";
    return f->answer;
}
const char* fake_error(void* user) { return static_cast<FakeCommit*>(user)->error; }

TEST_F(Frames, PlayCommitsTheSelectedModsAndARefusalKeepsTheLauncherOpen)
{
    struct Case {
        int answer;
        const char* error;
        int result;
        const char* line;
    } cases[] = {
        {1, nullptr, 1, ""},
        {0, "Patch for track 2 does not match this disc.", 0, "Patch for track 2 does not match this disc."},
        {0, "", 0, "The mod operation failed."},
        {0, nullptr, 0, "The mod operation failed."},
    };
    for (const Case& c : cases) {
        VarnokLauncherCModProvider prov;
        std::memset(&prov, 0, sizeof prov);
        g_commit = FakeCommit{c.answer, c.error, 0, ""};
        prov.user = &g_commit;
        prov.commit = fake_commit;
        prov.error = fake_error;
        m->mod_provider = &prov;
        m->result = 0;
        m->rom_patch_status[0] = '\0';
        loaded_disc();
        ASSERT_TRUE(launcher_model_can_launch(m.get()));
        click_play();
        EXPECT_EQ(g_commit.calls, 1) << c.line;
        EXPECT_EQ(g_commit.disc, launcher_model_effective_rom_path(m.get()));
        EXPECT_EQ(m->result, c.result) << c.line;
        EXPECT_STREQ(m->rom_patch_status, c.line);
        if (c.result == 0) {
            // The game panel shows the reason under its browse button: one more line of content.
            for (int i = 0; i < 3; ++i) frame(1100);
            ImGuiWindow* game = child("game");
            ASSERT_NE(game, nullptr);
            const float with = game->ContentSize.y;
            m->rom_patch_status[0] = '\0';
            for (int i = 0; i < 3; ++i) frame(1100);
            EXPECT_GE(with - game->ContentSize.y, ImGui::GetTextLineHeight()) << c.line;
        }
        m->mod_provider = nullptr;
    }
    // Without a provider PLAY launches at once.
    m->result = 0;
    click_play();
    EXPECT_EQ(m->result, 1);
}

TEST_F(Frames, SkipLauncherAsksFirstAndSettingsStackTheRightColumn)
{
    frame(1100);
    // The checkbox sits at the footer's left edge, on PLAY's row.
    const LauncherUiFrameFacts f = *launcher_ui_frame_facts();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(24 + 10, f.play_y + 23);
    frame(1100);
    io.MouseDown[0] = true;
    frame(1100);
    io.MouseDown[0] = false;
    frame(1100);
    frame(1100);
    EXPECT_TRUE(m->skip_confirm_open);
    EXPECT_EQ(m->settings.skip_launcher, 0);  // nothing changes before "Skip on Boot"
    ImGuiWindow* dlg = ImGui::FindWindowByName("Skip the launcher on boot?");
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->Active);
    launcher_model_skip_cancel(m.get());

    launcher_model_set_view(m.get(), 1);
    for (int i = 0; i < 4; ++i) frame(1100, 1400);
    // Display on the left; audio, system and hotkeys stacked on the right (input is not offered here).
    ImGuiWindow* audio = child("set_r");
    ImGuiWindow* system = child("set_r_system");
    ImGuiWindow* hotkeys = child("set_r_hotkeys");
    ImGuiWindow* video = child("set_l");
    ASSERT_TRUE(audio && hotkeys && video);
    EXPECT_GT(audio->Pos.x, video->Pos.x + 100);
    EXPECT_FLOAT_EQ(hotkeys->Pos.x, audio->Pos.x);
    EXPECT_GE(hotkeys->Pos.y, audio->Pos.y + audio->Size.y + 16 - 0.5f);
    if (system) {
        EXPECT_FLOAT_EQ(system->Pos.x, audio->Pos.x);
    }
}

TEST_F(Frames, PlayerCardsRunTwoPerRowIn700Units)
{
    EXPECT_EQ(launcher_ui_player_cards_per_row(700), 2);
    EXPECT_EQ(launcher_ui_player_cards_per_row(615), 1);  // (W + 16) / (300 + 16) below 2
    EXPECT_EQ(launcher_ui_player_cards_per_row(616), 2);
    m->port_count = 8;
    m->settings.multitap = 1;
    ASSERT_EQ(launcher_model_visible_player_count(m.get()), 8);
    const LauncherPanel* ctrl = launcher_panel_find("controller");
    ASSERT_NE(ctrl, nullptr);
    for (int i = 0; i < 3; ++i) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 2400);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700 + 2 * ImGui::GetStyle().WindowPadding.x, 2400));
        ImGui::Begin("col", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoDecoration);
        ctrl->draw(m.get(), theme);
        ImGui::End();
        ImGui::Render();
    }
    ImGuiWindow* pc[8];
    for (int i = 0; i < 8; ++i) {
        pc[i] = child(("pc" + std::to_string(i)).c_str());
        ASSERT_NE(pc[i], nullptr) << i;
    }
    for (int i = 0; i < 8; i += 2) {
        EXPECT_FLOAT_EQ(pc[i]->Pos.y, pc[i + 1]->Pos.y) << i;
        EXPECT_GT(pc[i + 1]->Pos.x, pc[i]->Pos.x) << i;
        if (i) {
            EXPECT_GT(pc[i]->Pos.y, pc[i - 1]->Pos.y) << i;
        }
    }
    EXPECT_NEAR(pc[0]->Size.x, (700 - 16) / 2.0f, 0.5f);
}

TEST(PanelRegistry, FindAndAvailability)
{
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("netplay"), nullptr);
    auto m = new_model();
    EXPECT_EQ(launcher_panel_available(nullptr, m.get()), 0);
    const LauncherPanel* game = launcher_panel_find("game");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(launcher_panel_available(game, m.get()), 1);
    struct Row {
        const char* id;
        int view, column;
    } rows[] = {{"game", 0, 0},  {"controller", 0, 1}, {"identity", 0, 1}, {"save", 0, 2},    {"tpak", 0, 2},
                {"video", 1, 0}, {"audio", 1, 1},      {"input", 1, 1},    {"system", 1, 1},  {"solar", 1, 1},
                {"hotkeys", 1, 2}, {"controller_config", 2, 2}};
    int n = 0;
    for (const LauncherPanel* p = launcher_panels_all(); p->id; ++p) ++n;
    EXPECT_EQ(n, 12);
    for (const Row& r : rows) {
        const LauncherPanel* p = launcher_panel_find(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->view * 10 + p->column, r.view * 10 + r.column) << r.id;
    }
    // The PlayStation profile's lists.
    const char* const* dash = launcher_ui_profile_panels(&kLauncherProfilePsx, 0);
    ASSERT_NE(dash, nullptr);
    EXPECT_STREQ(dash[0], "game");
    EXPECT_STREQ(dash[1], "controller");
    EXPECT_STREQ(dash[2], "save");
    EXPECT_EQ(dash[3], nullptr);
}

TEST(PanelWidgets, PadLabelBoundCardBlocksAndElidedPaths)
{
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    settings_pad_label(1000 + 0x7FFF, buf, sizeof buf);  // a chord of 15 buttons: a long label
    EXPECT_LE(std::strlen(buf), 47u);
    for (int i = 48; i < 64; ++i) EXPECT_EQ(buf[i], 'x') << i;  // at most 48 bytes written
    char small[8];
    settings_pad_label(1000 + 0x7FFF, small, sizeof small);
    EXPECT_LT(std::strlen(small), 8u);
    settings_pad_label(1, buf, sizeof buf);
    EXPECT_STREQ(buf, "cross");

    EXPECT_EQ(launcher_ui_card_blocks_text((1u << 0) | (1u << 1) | (1u << 14)), "3 / 15");
    EXPECT_EQ(launcher_ui_card_blocks_text(0), "0 / 15");

    ImGui::CreateContext();
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ImGui::NewFrame();
    std::string path = "/media/";
    for (int i = 0; i < 60; ++i) path += "d\xC3\xA9p\xC3\xB4t/";  // 600+ bytes with two-byte letters
    path += "game.cue";
    const float width = 200;
    const std::string cut = elide_left(path.c_str(), width);
    ASSERT_EQ(cut.compare(0, 3, "..."), 0);
    const std::string tail = cut.substr(3);
    EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0);  // a true suffix
    EXPECT_NE((unsigned char)tail[0] & 0xC0, 0x80u);                            // not inside a letter
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, width);
    // One more letter would not fit: the cut is as short as it may be.
    const size_t back = path.size() - tail.size();
    size_t prev = back - 1;
    while (prev > 0 && ((unsigned char)path[prev] & 0xC0) == 0x80) --prev;
    EXPECT_GT(ImGui::CalcTextSize(("..." + path.substr(prev)).c_str()).x, width);
    EXPECT_EQ(elide_left("/short.cue", width), "/short.cue");
    ImGui::EndFrame();
    ImGui::DestroyContext();
}

}  // namespace
