// Layout, registry and widget rules in ImGui frames without a renderer: a display size, the default
// font atlas and a synthetic mouse drive draw_ui against a real launcher model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/shell/shell.h"
#include "host/sdl3/adapter.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"
#include "mods/provider/mod_provider.h"
#include "../model/model_fixture.h"
#include "launcher/imgui_headless.h"
#include "launcher/media/media.h"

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
        imgui_headless_context();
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
    // One frame drawing a registry panel alone in a column of the given width, with ImGui's text
    // log on: every text and label it drew, in drawing order, one line per row.
    std::string panel_text(const char* id, float width, int frames = 3)
    {
        const LauncherPanel* panel = launcher_panel_find(id);
        EXPECT_NE(panel, nullptr) << id;
        if (!panel) return "";
        std::string text;
        for (int i = 0; i < frames; ++i) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(width + 100, 2000);
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width + 2 * ImGui::GetStyle().WindowPadding.x, 2000));
            ImGui::Begin("col", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoDecoration);
            ImGui::LogToBuffer();
            panel->draw(m.get(), theme);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::End();
            ImGui::Render();
        }
        return text;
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
    // The reasons in their order: the BIOS, a missing file or serial, a disc that did not verify, then
    // a setup job still running, and a valid file for anything else.
    const struct Case {
        bool loaded, bios_bad, job, unreadable;
        const char* serial;
        int verdict;
        const char* text;
    } cases[] = {
        {false, true, false, false, "SLUS-00001", 0, "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {true, true, true, false, "SLUS-00001", 3, "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {true, false, false, false, "--", 3, "Select a valid Disc first"},
        {true, false, true, false, "--", 1, "Select a valid Disc first"},
        {true, false, false, false, "SLUS-00001", 0, "Select a verified Disc first"},
        {true, false, false, false, "SLUS-00001", 3, "Select a verified Disc first"},
        {true, false, true, false, "SLUS-00001", 3, "Select a verified Disc first"},
        {true, false, true, false, "SLUS-00001", 1, "Wait for the current setup job to finish"},
        {true, false, true, false, "SLUS-00001", 2, "Wait for the current setup job to finish"},
        {true, false, false, true, "SLUS-00001", 1, "Select a valid Disc first"},
        {true, false, false, false, "SLUS-00001", 1, ""},
    };
    // A cartridge profile verifies no disc, and without a media noun the text says "ROM".
    {
        VarnokLauncherCDescriptor cart = psx_descriptor();
        cart.system_name = "SUPER NINTENDO";
        cart.system_id = "snes";
        cart.media_noun = nullptr;
        launcher_model_shutdown(m.get());
        m = new_model();
        launcher_model_init(m.get(), &s, &cart, nullptr);
        ASSERT_FALSE(m->profile->is_disc);
        loaded_disc();
        std::strcpy(m->rom_size_text, "--");
        m->disc_verify.verdict = 0;
        std::strcpy(m->disc_verify.serial, "SLUS-00001");
        EXPECT_EQ(launcher_ui_play_blocker_text(m.get()), "Select a valid ROM first");
        launcher_model_shutdown(m.get());
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        launcher_model_shutdown(m.get());
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        if (c.loaded) loaded_disc();
        m->bios_offered = c.bios_bad ? 1 : 0;
        m->bios_usable = 0;
        m->job_running = c.job ? 1 : 0;
        if (c.unreadable) std::strcpy(m->rom_size_text, "--");
        std::strcpy(m->disc_verify.serial, c.serial);
        m->disc_verify.verdict = c.verdict;
        EXPECT_EQ(launcher_ui_play_blocker_text(m.get()), c.text);
    }
    // Hovered while disabled, PLAY shows it.
    m->disc_verify.verdict = 3;
    frame(1100);
    const LauncherUiFrameFacts off = *launcher_ui_frame_facts();
    ASSERT_EQ(off.play_enabled, 0);
    ImGui::GetIO().MousePos = ImVec2(off.play_x + off.play_w / 2, off.play_y + off.play_h / 2);
    for (int i = 0; i < 3; ++i) frame(1100);
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip && tip->Active);
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    m->disc_verify.verdict = 1;
    m->job_running = 0;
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

// Every modal question keeps the keyboard and the pad until one of its buttons answers it: Escape,
// Tab or Backspace (keyboard) or the pad's cancel, then Space or the pad's activate, leave the dialog
// open and never start the game behind it, though PLAY is enabled. Keys go in as the SDL back end
// hands them to ImGui (key down in one frame, up in the next).
TEST_F(Frames, ModalDialogsKeepTheKeyboardFromPlay)
{
    enum { kTab = 9, kBackspace = 8, kEscape = 27, kSpace = 32 };
    // Each case starts in a fresh context, as a launcher run does: nothing of an earlier case's focus
    // or popups carries over.
    const auto fresh = [&] {
        ImGui::DestroyContext();
        ImGuiIO& io = imgui_headless_context();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
        io.KeyMap[ImGuiKey_Tab] = kTab;
        io.KeyMap[ImGuiKey_Backspace] = kBackspace;
        io.KeyMap[ImGuiKey_Escape] = kEscape;
        io.KeyMap[ImGuiKey_Space] = kSpace;
        for (int i = 0; i < 2; ++i) frame(1100);
    };
    loaded_disc();
    ASSERT_TRUE(launcher_model_can_launch(m.get())) << launcher_model_launch_blocker(m.get());
    // The Controller view's "Rename Gamepad" opens from its button (clicked with the mouse) and
    // closes through its own Cancel.
    const auto click = [&](ImGuiWindow* w, const char* label) {
        const ImGuiID id = ImHashStr(label, 0, w->ID);
        ImGuiIO& io = ImGui::GetIO();
        for (float y = w->Pos.y; y < w->Pos.y + w->Size.y; y += 4)
            for (float x = w->Pos.x + 6; x < w->Pos.x + w->Size.x; x += 20) {
                io.MousePos = ImVec2(x, y);
                frame(1100);
                if (GImGui->HoveredId != id) continue;
                io.MouseDown[0] = true;
                frame(1100);
                io.MouseDown[0] = false;
                frame(1100);
                io.MousePos = ImVec2(-1, -1);
                frame(1100);
                return true;
            }
        ADD_FAILURE() << "no " << label << " in " << w->Name;
        return false;
    };
    const std::string rename = launcher_i18n_text("Rename Gamepad");
    const auto rename_dialog = [&] {
        ImGuiWindow* w = ImGui::FindWindowByName(rename.c_str());
        return w && w->Active;
    };
    struct Modal {
        const char* title;
        std::function<void()> open;
        std::function<bool()> pending;
        std::function<void()> close;
    } modals[] = {
        {rename.c_str(),
         [&] {
             m->settings.player_source[0] = 2;
             lm_copy_text(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "03000000aabbccdd");
             lm_copy_text(m->pad_name[0], sizeof m->pad_name[0], "Test Pad");
             launcher_model_open_config(m.get(), 0);
             for (int i = 0; i < 3; ++i) frame(1100);
             if (ImGuiWindow* region = child("cfg_src")) click(region, rename.c_str());
         },
         rename_dialog,
         [&] {
             if (ImGuiWindow* w = ImGui::FindWindowByName(rename.c_str())) click(w, launcher_i18n_text("Cancel"));
             EXPECT_FALSE(rename_dialog());
             launcher_model_set_view(m.get(), 0);
         }},
        {"Replace memory card?", [&] { m->card_replace_open = 1, m->card_replace_slot = 0, std::strcpy(m->card_replace_path, "/cards/old.mcd"); },
         [&] { return m->card_replace_open != 0; }},
        {"Skip the launcher on boot?", [&] { launcher_model_request_skip_toggle(m.get()); }, [&] { return m->skip_confirm_open != 0; }},
        {"Restore default settings?", [&] { m->has_defaults = 1, launcher_model_request_restore_defaults(m.get()); },
         [&] { return m->restore_confirm_open != 0; }},
        {"Switch BIOS?", [&] { m->bios_confirm_open = 1; }, [&] { return m->bios_confirm_open != 0; }},
        {"BIOS not ready to Play", [&] { m->bios_play_prompt_open = 1; }, [&] { return m->bios_play_prompt_open != 0; }},
        {"Optimize FMV Playback?", [&] { m->pgo_confirm_open = 1; }, [&] { return m->pgo_confirm_open != 0; }},
        {"Apply FMV Timing Opt?", [&] { m->fmv_timing_confirm_open = 1; }, [&] { return m->fmv_timing_confirm_open != 0; }},
        {"No file picker##picker_notice", [&] { std::strcpy(g_picker_notice, "No file picker program (zenity or kdialog) was found."); },
         [&] { return g_picker_notice[0] != 0; }},
    };
    const auto key = [&](int k) {
        ImGui::GetIO().KeysDown[k] = true;
        frame(1100);
        ImGui::GetIO().KeysDown[k] = false;
        frame(1100);
    };
    const auto pad = [&](ImGuiNavInput_ input) {
        ImGui::GetIO().NavInputs[input] = 1.0f;
        frame(1100);
        ImGui::GetIO().NavInputs[input] = 0.0f;
        frame(1100);
    };
    const struct Away {
        const char* name;
        std::function<void()> press;
        std::function<void()> activate;
    } aways[] = {
        {"Escape, Space", [&] { key(kEscape); }, [&] { key(kSpace); }},
        {"Tab, Space", [&] { key(kTab); }, [&] { key(kSpace); }},
        {"Backspace, Space", [&] { key(kBackspace); }, [&] { key(kSpace); }},
        {"pad cancel, pad activate", [&] { pad(ImGuiNavInput_Cancel); }, [&] { pad(ImGuiNavInput_Activate); }},
    };
    for (const Modal& dlg : modals)
        for (const Away& a : aways) {
            SCOPED_TRACE(std::string(dlg.title) + ": " + a.name);
            m->result = 0;
            fresh();
            dlg.open();
            for (int i = 0; i < 3; ++i) frame(1100);
            ImGuiWindow* w = ImGui::FindWindowByName(dlg.title);
            ASSERT_TRUE(w && w->Active);
            for (int i = 0; i < 2; ++i) {
                a.press();
                a.activate();
            }
            for (int i = 0; i < 3; ++i) frame(1100);
            EXPECT_EQ(m->result, 0);  // PLAY was not pressed
            EXPECT_TRUE(dlg.pending());
            EXPECT_TRUE(w->Active);
            EXPECT_EQ(ImGui::GetTopMostPopupModal(), w);
            // A click outside the dialog, on PLAY itself, does nothing either.
            const LauncherUiFrameFacts f = *launcher_ui_frame_facts();
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(f.play_x + f.play_w / 2, f.play_y + f.play_h / 2);
            frame(1100);
            io.MouseDown[0] = true;
            frame(1100);
            io.MouseDown[0] = false;
            for (int i = 0; i < 3; ++i) frame(1100);
            EXPECT_EQ(m->result, 0);
            EXPECT_TRUE(dlg.pending());
            // Closed through the model, as its buttons do, before the next case.
            if (dlg.close) dlg.close();
            m->card_replace_open = m->skip_confirm_open = m->restore_confirm_open = 0;
            m->bios_confirm_open = m->bios_play_prompt_open = m->pgo_confirm_open = m->fmv_timing_confirm_open = 0;
            g_picker_notice[0] = 0;
        }
    // Without a dialog, Backspace still takes the keyboard to PLAY, and Space presses it.
    m->result = 0;
    fresh();
    key(kBackspace);
    key(kSpace);
    frame(1100);
    EXPECT_EQ(m->result, 1);
}

// The model's error line shows once on every view a path can be chosen on: the dashboard's game
// panel, the settings, the Mods page (in its ROM patch box when it has one); not on the controller view.
TEST_F(Frames, ErrorLineShowsOnceOnEachViewThatPicksPaths)
{
    const char* const line = "The chosen path is 579 bytes long; the launcher holds paths of at most 511 bytes. Nothing was changed.";
    const struct Case {
        int view;
        uint8_t rom_patch_box;
        int shown;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {4, 0, 1}, {4, 1, 1}, {2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("view " + std::to_string(c.view) + (c.rom_patch_box ? " with the ROM patch box" : ""));
        m->rom_patch_offered = c.rom_patch_box;
        launcher_model_set_view(m.get(), c.view);
        lm_copy_text(m->rom_patch_status, sizeof m->rom_patch_status, line);
        std::string log;
        for (int i = 0; i < 3; ++i) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(1100, 1400);
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            // Logged to the clipboard: the launcher window's End hands over everything drawn in it.
            io.SetClipboardTextFn = [](void* out, const char* text) { *static_cast<std::string*>(out) = text; };
            io.ClipboardUserData = &log;
            log.clear();
            ImGui::LogToClipboard();
            draw_ui(m.get(), theme, 1100, 1400);
            ImGui::Render();
        }
        // Wrapped text logs its lines with the breaks of its wrapping: count the line's first words.
        int count = 0;
        for (size_t at = log.find("The chosen path is 579"); at != std::string::npos; at = log.find("The chosen path is 579", at + 1)) ++count;
        EXPECT_EQ(count, c.shown) << log;
    }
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
    m->port_count = 4;  // multitap: the input panel
    m->bios_offered = 1;
    // Content-sized panels inside the column's content-sized children settle one frame per level.
    for (int i = 0; i < 3; ++i) frame(1100, 1400);
    // Display on the left; audio, input, system and hotkeys stacked on the right, 16 apart.
    ImGuiWindow* video = child("set_l");
    ImGuiWindow* stack[] = {child("set_r"), child("set_r_input"), child("set_r_system"), child("set_r_hotkeys")};
    ASSERT_NE(video, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_NE(stack[i], nullptr) << i;
    EXPECT_GT(stack[0]->Pos.x, video->Pos.x + 100);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FLOAT_EQ(stack[i]->Pos.x, stack[0]->Pos.x) << i;
        EXPECT_NEAR(stack[i]->Pos.y, stack[i - 1]->Pos.y + stack[i - 1]->Size.y + 16, 0.5f) << i;
    }
}

// The dialogs' buttons keep their own widths: the hovered span of each, measured with the mouse.
TEST_F(Frames, DialogButtonsKeepTheirWidths)
{
    const struct Case {
        const char* title;
        std::function<void()> open;
        const char* label;
        float width;
    } cases[] = {
        {"Optimize FMV Playback?", [&] { m->pgo_confirm_open = 1; }, "Start training", 160},
        {"Optimize FMV Playback?", [&] { m->pgo_confirm_open = 1; }, launcher_i18n_text("Cancel"), 100},
        {"Apply FMV Timing Opt?", [&] { m->fmv_timing_confirm_open = 1; }, "Generate & rebuild", 180},
        {"Switch BIOS?", [&] { m->bios_confirm_open = 1; }, launcher_i18n_text("Use OpenBIOS"), 130},
        {"Skip the launcher on boot?", [&] { m->skip_confirm_open = 1; }, "Skip on Boot", 140},
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + ": " + c.label);
        c.open();
        for (int i = 0; i < 3; ++i) frame(1100);
        ImGuiWindow* w = ImGui::FindWindowByName(c.title);
        ASSERT_TRUE(w && w->Active);
        const ImGuiID id = ImHashStr(c.label, 0, w->ID);
        const auto hovered = [&](float x, float y) {
            io.MousePos = ImVec2(x, y);
            frame(1100);
            return GImGui->HoveredId == id;
        };
        float hx = -1, hy = -1;
        for (float y = w->Pos.y; y < w->Pos.y + w->Size.y && hx < 0; y += 4)
            for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x; x += 10)
                if (hovered(x, y)) {
                    hx = x, hy = y;
                    break;
                }
        ASSERT_GE(hx, 0) << "no button";
        float left = hx, right = hx;
        while (hovered(left - 1, hy)) --left;
        while (hovered(right + 1, hy)) ++right;
        EXPECT_NEAR(right - left + 1, c.width, 1.0f);
        io.MousePos = ImVec2(-1, -1);
        m->pgo_confirm_open = m->fmv_timing_confirm_open = m->bios_confirm_open = m->skip_confirm_open = 0;
        for (int i = 0; i < 2; ++i) frame(1100);
    }
}

// The labels of a panel's rows, in order: the start of each logged line.
std::vector<std::string> row_starts(const std::string& log)
{
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        // A control follows its label: " [ button ]", " [x]" check box, " { combo or slider }".
        const size_t cut = std::min(line.find(" ["), line.find(" {"));
        if (cut != std::string::npos && cut > 0) line = line.substr(0, cut);
        if (!line.empty()) rows.push_back(line);
        at = end + 1;
    }
    return rows;
}

std::vector<std::string> translated(std::initializer_list<const char*> english)
{
    std::vector<std::string> out;
    for (const char* e : english) out.push_back(launcher_i18n_text(e));
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool has_line(const std::string& log, const std::string& line)
{
    return ("\n" + log + "\n").find("\n" + line + "\n") != std::string::npos;
}

TEST_F(Frames, DisplayPanelRowsFollowTheOffers)
{
    // This host's offers: its own rows in their order; movies stay "Nearest" while antialiasing is off.
    std::string log = panel_text("video", 520);
    EXPECT_EQ(row_starts(log), translated({"Window size", "Renderer", "Supersampling", "Fullscreen", "Texture filtering",
                                           "Antialiasing", "FMV filtering", "Perspective textures", "Screen model", "VSync",
                                           "Rewind", "Rewind buffer", "Rewind interval"}))
        << log;
    EXPECT_TRUE(has_line(log, std::string(launcher_i18n_text("FMV filtering")) + " [ " + launcher_i18n_text("Nearest") + " ]")) << log;
    m->settings.anti_aliasing = 1;
    log = panel_text("video", 520);
    EXPECT_FALSE(has_line(log, std::string(launcher_i18n_text("FMV filtering")) + " [ " + launcher_i18n_text("Nearest") + " ]")) << log;
    // Frame interpolation needs a hardware renderer; its target row needs it switched on.
    m->frame_interp_offered = 1;
    log = panel_text("video", 520);
    EXPECT_EQ(log.find(launcher_i18n_text("Frame interpolation")), std::string::npos) << log;
    m->settings.renderer = 1;
    m->settings.frame_interp = 1;
    const std::vector<std::string> rows = row_starts(panel_text("video", 520));
    const auto fi = std::find(rows.begin(), rows.end(), launcher_i18n_text("Frame interpolation"));
    ASSERT_NE(fi, rows.end());
    ASSERT_NE(fi + 1, rows.end());
    EXPECT_EQ(*(fi + 1), launcher_i18n_text("Presentation target"));

    // A host that offers none of its own rows: the profile's labelled column with the shader row
    // (preset combo, Browse, Folder, Clear) and the texture pack's Browse at the right edge.
    m->window_size_offered = m->renderer_offered = m->supersampling_offered = m->antialiasing_offered = 0;
    m->texture_filter_offered = m->screen_kind_offered = m->perspective_offered = m->rewind_offered = 0;
    m->fmv_filter_offered = m->frame_interp_offered = m->skip_fmv_offered = 0;
    m->integer_scale_offered = m->frame_blend_offered = m->shader_offered = m->hd_pack_offered = 1;
    log = panel_text("video", 520);
    EXPECT_EQ(row_starts(log), translated({"Window scale", "Fullscreen", "Integer scaling", "Linear filtering", "Frame blending",
                                           "VSync", "Shader"}) +
                                   std::vector<std::string>{std::string("[ ] ") + launcher_i18n_text("HD texture pack") + " " +
                                                            launcher_i18n_text("(not set)")})
        << log;
    const std::string shader_line = std::string(launcher_i18n_text("Shader")) + " { " + launcher_i18n_text("None") + " } [ " +
                                    launcher_i18n_text("Browse") + " ] [ " + launcher_i18n_text("Folder") + " ] [ " +
                                    launcher_i18n_text("Clear") + " ]";
    EXPECT_NE(log.find(shader_line), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(launcher_i18n_text("(not set)")) + " [ " + launcher_i18n_text("Browse") + " ]"), std::string::npos)
        << log;
}

TEST_F(Frames, AudioRowsAndTheVolumeStepper)
{
    std::string log = panel_text("audio", 520);
    EXPECT_EQ(row_starts(log), translated({"Sample rate", "Volume", "High-quality SPU"})) << log;
    char vol[64];
    std::snprintf(vol, sizeof vol, "%s [ - ] %d%% [ + ]", launcher_i18n_text("Volume"), m->settings.volume);
    EXPECT_TRUE(has_line(log, vol)) << log;
    static const char* const kDevices[] = {"Speakers", "", "Headset"};
    m->audio_devices = kDevices;
    m->audio_device_count = 3;
    static const char* const kLanguages[] = {"Italiano", "English"};
    m->language_labels = kLanguages;
    m->language_count = 2;
    log = panel_text("audio", 520);
    EXPECT_EQ(row_starts(log), translated({"Sample rate", "Volume", "Output device", "High-quality SPU", "Language"})) << log;

    // The stepper alone: no click leaves the delta alone; "-" and "+" send 5 either way, and the
    // model keeps the volume within 0..100.
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    auto click = [&](float x, int* delta) {
        ImGuiIO& io = ImGui::GetIO();
        for (int phase = 0; phase < 3; ++phase) {
            io.MousePos = ImVec2(x, pad.y + 15);
            io.MouseDown[0] = phase == 1;
            io.DisplaySize = ImVec2(400, 200);
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::Begin("step", nullptr, ImGuiWindowFlags_NoDecoration);
            stepper("vol", m->settings.volume, delta);
            ImGui::End();
            ImGui::Render();
        }
    };
    int delta = 0;
    click(300, &delta);
    EXPECT_EQ(delta, 0);
    m->settings.volume = 100;
    click(pad.x + 32 + 6 + 58 + 6 + 16, &delta);  // "+"
    EXPECT_EQ(delta, 5);
    launcher_model_volume_delta(m.get(), delta);
    EXPECT_EQ(m->settings.volume, 100);
    delta = 0;
    click(pad.x + 16, &delta);  // "-"
    EXPECT_EQ(delta, -5);
}

TEST_F(Frames, InputSystemSolarAndHotkeyPanels)
{
    // Input: multitap with four ports, then the stylus.
    m->port_count = 4;
    m->virtual_stylus_offered = 1;
    auto box = [](int on, const char* label) { return std::string(on ? "[x] " : "[ ] ") + label; };
    EXPECT_EQ(row_starts(panel_text("input", 520)),
              (std::vector<std::string>{box(launcher_model_multitap_enabled(m.get()), "Multitap"),
                                        box(launcher_model_multitap_analog_enabled(m.get()), "Multitap analog (hack)"),
                                        box(launcher_model_virtual_stylus_enabled(m.get()), "Virtual Stylus")}));

    // System: no BIOS chosen reads OpenBIOS; the OpenBIOS switch sits under it.
    m->bios_offered = 1;
    std::string log = panel_text("system", 520);
    EXPECT_TRUE(has_line(log, std::string(launcher_i18n_text("BIOS")) + " OpenBIOS [ " + launcher_i18n_text("Browse") + " ]")) << log;
    EXPECT_TRUE(has_line(log, std::string("[ ") + launcher_i18n_text("Use OpenBIOS") + " ]")) << log;

    // Solar sensor: live source rows, then the fixed level.
    m->solar_offered = 1;
    log = panel_text("solar", 520);
    EXPECT_EQ(row_starts(log), (std::vector<std::string>{"Light source", "Postal code (not set \xE2\x80\x94 sensor stays dark)",
                                                         "Country us", "Full sun"}))
        << log;
    EXPECT_NE(log.find(std::string("[ Live \xE2\x9C\x93 ] [ Fixed ]")), std::string::npos) << log;
    EXPECT_NE(log.find("900 W/m\xC2\xB2"), std::string::npos) << log;
    m->settings.solar_source = 1;
    m->settings.solar_manual_step = 3;
    log = panel_text("solar", 520);
    EXPECT_EQ(row_starts(log), translated({"Light source", "Level"})) << log;
    EXPECT_NE(log.find(std::string("[ Live ] [ Fixed \xE2\x9C\x93 ]")), std::string::npos) << log;
    EXPECT_NE(log.find("3 / 8"), std::string::npos) << log;
    m->solar_offered = 0;

    // Hotkeys: the profile's seven, two per row at 600 units; a capture marks only its own button.
    EXPECT_EQ(launcher_ui_hotkey_columns(200), 1);
    EXPECT_EQ(launcher_ui_hotkey_columns(600), 2);
    EXPECT_EQ(launcher_ui_hotkey_columns(1000), 3);
    EXPECT_EQ(launcher_ui_hotkey_columns(5000), 3);
    EXPECT_EQ(launcher_ui_hotkey_mask(m.get()), 0xC391u);
    m->solar_offered = 1;
    EXPECT_EQ(launcher_ui_hotkey_mask(m.get()), 0xC391u | 0x3800u);
    m->solar_offered = 0;
    launcher_model_begin_hk_capture(m.get(), 4);
    log = panel_text("hotkeys", 600);
    const std::string press = std::string(launcher_i18n_text("[ press... ]"));
    const std::string unbound = std::string(" [ ") + launcher_i18n_text("(unbound)") + " ] ";
    const std::string want = std::string("| ") + launcher_i18n_text("Fullscreen") + unbound + "| " + launcher_i18n_text("Fast-forward") +
                             " [ " + press + " ] |";
    EXPECT_TRUE(has_line(log, want)) << log;
    EXPECT_EQ(log.find(press), log.rfind(press)) << log;
    int rows = log.empty() ? 0 : 1;
    for (char c : log) rows += c == '\n';
    EXPECT_EQ(rows, 4) << log;  // seven hotkeys in two columns
    launcher_model_cancel_hk_capture(m.get());
}

TEST_F(Frames, MemoryCardsCountTheirBlocksAndFillTheColumnWhenAsked)
{
    m->card_inspected[0] = m->card_inspected[1] = 1;
    m->card_used_mask[0] = (1u << 0) | (1u << 1) | (1u << 14);
    m->card_used_mask[1] = 0;
    std::string log = panel_text("save", 700);
    const std::string buttons = std::string("[ ") + launcher_i18n_text("Browse") + " ] [ " + launcher_i18n_text("New") + " ]";
    EXPECT_NE(log.find("3 / 15"), std::string::npos) << log;
    EXPECT_NE(log.find("0 / 15"), std::string::npos) << log;
    size_t n = 0;
    for (size_t at = log.find(buttons); at != std::string::npos; at = log.find(buttons, at + 1)) ++n;
    EXPECT_EQ(n, 2u) << log;
    // Sized by content: the two cards side by side, as tall as their rows.
    ImGuiWindow* card = child("mcc0");
    ASSERT_NE(card, nullptr);
    const float content_h = card->Size.y;
    EXPECT_LT(content_h, 400);
    // Filling (three or more players): the cards take the rest of a tall column.
    for (int i = 0; i < 3; ++i) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 1000);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700 + 2 * ImGui::GetStyle().WindowPadding.x, 1000));
        ImGui::Begin("col", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoDecoration);
        g_save_fill_h = true;
        launcher_panel_find("save")->draw(m.get(), theme);
        EXPECT_FALSE(g_save_fill_h);  // valid for one draw
        ImGui::End();
        ImGui::Render();
    }
    card = child("mcc0");
    ASSERT_NE(card, nullptr);
    EXPECT_NEAR(card->Size.y, 1000 - 2 * ImGui::GetStyle().WindowPadding.y, 1.0f);
}

// The input-source entries: the first player of a profile that offers the mouse chooses the keyboard
// with or without it; every other player has the keyboard alone.
TEST_F(Frames, SourceEntriesOfferTheMouseToTheFirstPlayer)
{
    m->mouse_offered = 1;
    const auto entries = [&](int player) {
        imgui_headless_page_begin("src", 400, 300);
        ImGui::LogToBuffer();
        draw_source_selectables(m.get(), player);
        const std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    };
    const std::string kbm = launcher_i18n_text("Keyboard + Mouse"), kb = launcher_i18n_text("Keyboard");
    const std::string first = entries(0), second = entries(1);
    EXPECT_NE(first.find(kbm), std::string::npos) << first;
    EXPECT_NE(second.find(kb), std::string::npos) << second;
    EXPECT_EQ(second.find(kbm), std::string::npos) << second;
    const auto choose = [&](const std::string& label) {
        ImGuiWindow* w = ImGui::FindWindowByName("src");
        ASSERT_NE(w, nullptr);
        const ImGuiID id = ImHashStr(label.c_str(), 0, w->ID);
        ImGuiIO& io = ImGui::GetIO();
        for (float y = w->Pos.y; y < w->Pos.y + 120; y += 3) {
            io.MousePos = ImVec2(w->Pos.x + 30, y);
            entries(0);
            if (GImGui->HoveredId != id) continue;
            io.MouseDown[0] = true;
            entries(0);
            io.MouseDown[0] = false;
            entries(0);
            io.MousePos = ImVec2(-1, -1);
            entries(0);
            return;
        }
        ADD_FAILURE() << "no entry " << label;
    };
    m->settings.player_source[0] = 0;
    m->settings.mouse_enabled = 0;
    choose(kbm);
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(m->settings.mouse_enabled, 1);
    choose(kb);
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(m->settings.mouse_enabled, 0);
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

// ---- panels of other systems' profiles, drawn through a profile that offers them ----

class OtherPanels : public Frames {
protected:
    // One frame: a registry panel alone in a column (w x h units of content), then the dialogs;
    // ImGui's text log of the frame (every text and label drawn, in order).
    std::string frame_of(const char* id, float w, float h, bool fill = false)
    {
        ImGuiIO& io = ImGui::GetIO();
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        io.DisplaySize = ImVec2(w + 2 * pad.x + 200, h + 2 * pad.y + 200);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(w + 2 * pad.x, h + 2 * pad.y));
        ImGui::Begin("col", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoDecoration);
        g_game_fill_h = fill;
        std::string log = imgui_logged_text([&] { launcher_panel_find(id)->draw(m.get(), theme); });
        g_game_fill_h = false;
        log += imgui_logged_text([&] { draw_tpak_modal(m.get(), theme); });
        ImGui::End();
        ImGui::Render();
        return log;
    }
    std::string frames_of(const char* id, float w, float h, bool fill = false)
    {
        std::string log;
        for (int i = 0; i < 3; ++i) log = frame_of(id, w, h, fill);
        return log;
    }
    // Moves the mouse over the window until the item is hovered, then clicks it.
    bool click_item(const char* panel, float w, float h, const char* window, ImGuiID item)
    {
        ImGuiWindow* win = child(window);
        if (!win) win = ImGui::FindWindowByName(window);
        if (!win) {
            ADD_FAILURE() << "no window " << window;
            return false;
        }
        const ImVec2 at = win->Pos, size = win->Size;
        ImGuiIO& io = ImGui::GetIO();
        for (float y = at.y + 2; y < at.y + size.y; y += 5)
            for (float x = at.x + 4; x < at.x + size.x; x += 12) {
                io.MousePos = ImVec2(x, y);
                frame_of(panel, w, h);
                if (GImGui->HoveredId != item) continue;
                io.MouseDown[0] = true;
                frame_of(panel, w, h);
                io.MouseDown[0] = false;
                frame_of(panel, w, h);
                io.MousePos = ImVec2(-100, -100);
                frame_of(panel, w, h);
                return true;
            }
        ADD_FAILURE() << "no item in " << window;
        return false;
    }
    // An item's id: its label under the window's id, inside PushID(index) when index >= 0.
    static ImGuiID item_id(const char* window, const char* label, int index = -1)
    {
        ImGuiWindow* w = child(window);
        if (!w) w = ImGui::FindWindowByName(window);
        if (!w) return 0;
        ImGuiID seed = w->ID;
        if (index >= 0) seed = ImHashData(&index, sizeof index, seed);
        return ImHashStr(label, 0, seed);
    }
    // Rebuilds the model from a descriptor of a cartridge host and gives it the test profile.
    void cartridge_host(VarnokLauncherCDescriptor cd, const char* game)
    {
        launcher_model_shutdown(m.get());
        host = cd;
        launcher_model_init(m.get(), &s, &host, game);
        m->profile = all_panels_profile();
    }
    VarnokLauncherCDescriptor cartridge_descriptor()
    {
        VarnokLauncherCDescriptor cd;
        std::memset(&cd, 0, sizeof cd);
        cd.title = "Cartridge Game";
        cd.system_name = "SUPER NINTENDO";
        cd.port_count = 2;
        return cd;
    }
    // The height of the placeholder picture drawn in the game panel: its frame is the only fill in
    // colour 3 (the raised surface) on the panel's own draw list.
    float placeholder_height()
    {
        ImGuiWindow* g = child("game");
        if (!g) return -1;
        const ImU32 c3 = ImGui::ColorConvertFloat4ToU32(ImVec4(theme.colors[3][0], theme.colors[3][1], theme.colors[3][2], theme.colors[3][3]));
        // The first fill of that colour (a highlighted block further down may use it too).
        float lo = 1e9f, hi = -1e9f;
        for (const ImDrawVert& v : g->DrawList->VtxBuffer)
            if (v.col == c3) lo = std::min(lo, v.pos.y);
        for (const ImDrawVert& v : g->DrawList->VtxBuffer)
            if (v.col == c3 && v.pos.y < lo + 380) hi = std::max(hi, v.pos.y);
        return hi - lo;
    }
    VarnokLauncherCDescriptor host;
};

// The battery-save and password rows and the MSU-1 offer of the game panel: the +96, +96 and +198
// height budgets, the rows' texts, a name cut at its end, Import/Clear, and the offer's two buttons
// calling the model (Patch ROM writes the patched copy and makes it the game file).
TEST_F(OtherPanels, GamePanelSaveRowsAndTheMsu1Offer)
{
    std::string rom(2048, '\0');
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = (char)(i * 7);
    const std::string game = (*dir / "game.sfc").string(), srm = (*dir / "game.srm").string();
    const std::string pw = (*dir / "password.txt").string(), ips = (*dir / "msu.ips").string();
    write_file(game, rom);
    write_file(srm, std::string(8192, 'S'));
    write_file(pw, "1234-5678-9012\n");
    write_file(ips, std::string("PATCH") + std::string("\x00\x00\x10\x00\x02", 5) + "MU" + "EOF");  // 2 bytes at 0x10
    VarnokLauncherCDescriptor cd = cartridge_descriptor();
    cd.check_crc32 = 1;
    cd.expected_crc32 = varnokui_crc32_compute(rom.data(), rom.size());
    const float W = 380;

    // Height budgets: a 198 base for cartridges, +96 with save RAM, +96 with a password, +198 with
    // the MSU-1 offer; the picture takes the rest, clamped to 248..368.
    const struct Budget {
        bool sram, password, msu1;
        float column, want;
    } budgets[] = {
        {false, false, false, 1000, 368}, {false, false, false, 500, -198}, {true, false, false, 700, -294},
        {false, true, false, 700, -294},  {true, true, false, 700, -390},   {false, false, true, 700, -396},
        {true, true, true, 700, 248},
    };
    for (const Budget& b : budgets) {
        SCOPED_TRACE(std::to_string(b.sram) + std::to_string(b.password) + std::to_string(b.msu1) + " in " +
                     std::to_string((int)b.column));
        VarnokLauncherCDescriptor c = cd;
        c.sram_path = b.sram ? srm.c_str() : nullptr;
        c.password_text_path = b.password ? pw.c_str() : nullptr;
        c.msu1_offered = b.msu1;
        c.msu1_patch_path = b.msu1 ? ips.c_str() : nullptr;
        cartridge_host(c, game.c_str());
        ASSERT_EQ(m->msu1_pending, b.msu1 ? 1 : 0);
        frames_of("game", W, b.column, true);
        ImGuiWindow* g = child("game");
        ASSERT_NE(g, nullptr);
        const float avail = g->ContentRegionRect.Max.y - g->DC.CursorStartPos.y;
        const float want = b.want > 0 ? b.want : std::clamp(avail + b.want, 248.0f, 368.0f);
        if (b.want < 0) ASSERT_GT(avail + b.want, 248.0f);  // the case measures the budget, not the clamp
        EXPECT_NEAR(placeholder_height(), want, 1.5f);
    }

    // Every row at once: the offer block, then the password and save rows under a separator.
    cd.sram_path = srm.c_str();
    cd.password_text_path = pw.c_str();
    cd.msu1_offered = 1;
    cd.msu1_patch_path = ips.c_str();
    cartridge_host(cd, game.c_str());
    std::string log = frames_of("game", W, 1400);
    const size_t offer = log.find("MSU-1 patch available");
    ASSERT_NE(offer, std::string::npos) << log;
    EXPECT_NE(log.find("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never modified)?"),
              std::string::npos)
        << log;
    const size_t patch = log.find("[ Patch ROM ]"), skip = log.find("[ Skip (Play Unpatched) ]");
    const size_t password = log.find("Password"), code = log.find("1234-5678-9012"), save = log.find("game.srm");
    ASSERT_NE(save, std::string::npos) << log;
    EXPECT_TRUE(offer < patch && patch < skip && skip < password && password < code && code < save) << log;
    EXPECT_NE(log.find("[ Import ]"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("[ ") + launcher_i18n_text("Clear") + " ]"), std::string::npos) << log;

    // Skip: the offer goes and does not come back for this game.
    ASSERT_TRUE(click_item("game", W, 1400, "msu1_patch_block", item_id("msu1_patch_block", "Skip (Play Unpatched)")));
    EXPECT_EQ(m->msu1_pending, 0);
    EXPECT_EQ(m->msu1_declined, 1);
    EXPECT_EQ(frames_of("game", W, 1400).find("MSU-1 patch available"), std::string::npos);
    // Patch ROM: the patched copy beside the game becomes the game file; the original stays.
    cartridge_host(cd, game.c_str());
    frames_of("game", W, 1400);
    ASSERT_TRUE(click_item("game", W, 1400, "msu1_patch_block", item_id("msu1_patch_block", "Patch ROM")));
    const std::string patched = (*dir / "game.msu1.sfc").string();
    EXPECT_STREQ(m->rom_path, patched.c_str());
    std::string want = rom;
    want[0x10] = 'M', want[0x11] = 'U';
    EXPECT_EQ(test_files::read_whole_file(patched), want);
    EXPECT_EQ(test_files::read_whole_file(game), rom);
    EXPECT_EQ(m->msu1_pending, 0);

    // The save row: Clear keeps a ".bak" copy and removes the save; then "no save yet" and a
    // disabled Clear (a click copies nothing).
    cartridge_host(cd, game.c_str());
    frames_of("save", W, 600);
    ASSERT_TRUE(click_item("save", W, 600, "save", item_id("save", launcher_i18n_text("Clear"))));
    EXPECT_FALSE(std::filesystem::exists(srm));
    EXPECT_EQ(test_files::read_whole_file(srm + ".bak"), std::string(8192, 'S'));
    std::filesystem::remove(srm + ".bak");
    log = frames_of("save", W, 600);
    EXPECT_NE(log.find("no save yet"), std::string::npos) << log;
    click_item("save", W, 600, "save", item_id("save", launcher_i18n_text("Clear")));
    EXPECT_FALSE(std::filesystem::exists(srm + ".bak"));
    // A save name too long for the row: its head and "…", within the room the row leaves.
    const std::string long_name = std::string(120, 'n') + ".srm";
    write_file(*dir / long_name, "x");
    const std::string long_srm = (*dir / long_name).string();
    cd.sram_path = long_srm.c_str();
    cd.password_text_path = nullptr;
    cartridge_host(cd, game.c_str());
    log = frames_of("save", W, 600);
    const size_t cut = log.find("nnnn");
    ASSERT_NE(cut, std::string::npos) << log;
    const std::string shown = log.substr(cut, log.find('\xE2', cut) + 3 - cut);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6") << log;
    EXPECT_LT(shown.size(), long_name.size());
    EXPECT_EQ(log.find(".srm"), std::string::npos) << log;
}

// The password row: the host's label, "(Not set)" when empty, Edit opens the field, Save writes
// it through the model and Cancel leaves it.
TEST_F(OtherPanels, PasswordRowEditsThroughTheModel)
{
    const std::string pw = (*dir / "password.txt").string();
    write_file(pw, "");
    VarnokLauncherCDescriptor cd = cartridge_descriptor();
    cd.password_text_path = pw.c_str();
    cd.password_text_label = "Level code";
    const std::string srm = (*dir / "none.srm").string();  // the save panel needs save RAM to be shown
    cd.sram_path = srm.c_str();
    cartridge_host(cd, nullptr);
    std::string log = frames_of("save", 420, 600);
    EXPECT_NE(log.find("Level code"), std::string::npos) << log;
    EXPECT_NE(log.find("(Not set)"), std::string::npos) << log;
    ASSERT_TRUE(click_item("save", 420, 600, "save", item_id("save", launcher_i18n_text("Edit"))));
    const ImGuiID field = item_id("save", "##pwedit");
    ASSERT_TRUE(click_item("save", 420, 600, "save", field));
    for (const char* c = "9876"; *c; ++c) ImGui::GetIO().AddInputCharacter((unsigned)*c);
    frame_of("save", 420, 600);
    ASSERT_TRUE(click_item("save", 420, 600, "save", item_id("save", launcher_i18n_text("Save"))));
    EXPECT_STREQ(m->password_text, "9876");
    log = frames_of("save", 420, 600);
    EXPECT_NE(log.find("9876"), std::string::npos) << log;
    EXPECT_EQ(log.find("(Not set)"), std::string::npos) << log;
}

// The disc verdict's netplay rows: "Tracks" with the count (or a dash when only a message
// exists) and the track message when the layout does not match; nothing without netplay.
TEST_F(OtherPanels, VerdictTracksRowAndMessageWithNetplay)
{
    VarnokLauncherCNetplayCallbacks table;
    std::memset(&table, 0, sizeof table);
    const struct Case {
        bool netplay;
        int count, mount_ok;
        const char* note;
        const char* row;  // the row's value, null for no row
        bool message;
    } cases[] = {
        {true, 3, 1, "", "3", false},        {true, 0, 0, "Track layout differs from the host's.", "\xE2\x80\x94", true},
        {true, 2, 0, "Two tracks; the set has three.", "2", true}, {true, 0, 1, "", nullptr, false},
        {true, 2, 1, "Noted but matching.", "2", false},  {false, 3, 0, "Track layout differs from the host's.", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.netplay ? "netplay " : "") + std::to_string(c.count) + " " + std::to_string(c.mount_ok) + " " + c.note);
        VarnokLauncherCDescriptor pd = psx_descriptor();
        pd.lobby_offered = c.netplay;
        pd.netplay = c.netplay ? &table : nullptr;
        launcher_model_shutdown(m.get());
        host = pd;
        launcher_model_init(m.get(), &s, &host, nullptr);
        loaded_disc();
        m->disc_verify.track_count = c.count;
        m->disc_verify.mount_ok = c.mount_ok;
        lm_copy_text(m->disc_verify.netplay_note, sizeof m->disc_verify.netplay_note, c.note);
        const std::string log = frames_of("game", 380, 1400);
        const std::string tracks = launcher_i18n_text("Tracks");
        const size_t at = log.find(tracks);
        if (c.row) {
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.compare(at, tracks.size() + 3 + std::strlen(c.row), tracks + " | " + c.row), 0) << log;
            EXPECT_LT(log.find(launcher_i18n_text("ISO header")), at);
        } else {
            EXPECT_EQ(at, std::string::npos) << log;
        }
        EXPECT_EQ(c.note[0] && log.find(c.note) != std::string::npos, c.message) << log;
    }
}

// Transfer paks: a tile per pak with its cartridge's title (or file name, or "Empty"); the tile's
// button opens the pak's dialog, which shows the cartridge and its trainer, removes it, and closes
// on Done; a request for a pak that does not exist closes at once.
TEST_F(OtherPanels, TransferPakTilesAndTheirDialog)
{
    VarnokLauncherCDescriptor cd = cartridge_descriptor();
    cd.system_name = "NINTENDO 64";
    cd.accessory_port_count = 3;
    cd.accessory_verify = test_accessory_verify;
    s.accessory_rom[0][0] = 0;
    std::snprintf(s.accessory_rom[0], sizeof s.accessory_rom[0], "%s", "/carts/red.gb");
    std::snprintf(s.accessory_save[0], sizeof s.accessory_save[0], "%s", "/saves/red.sav");
    std::snprintf(s.accessory_rom[1], sizeof s.accessory_rom[1], "%s", "C:\\carts\\gold.gbc");
    cartridge_host(cd, nullptr);
    // A cartridge whose kind has no picture counts as not recognised: its file name, not its title.
    launcher_model_set_tpak_rom(m.get(), 2, "/carts/odd5.gb");
    EXPECT_EQ(launcher_ui_tpak_kind(m.get(), 2), 0);
    EXPECT_EQ(launcher_ui_tpak_kind(m.get(), 0), 1);
    std::string odd = frames_of("tpak", 900, 400);
    EXPECT_NE(odd.find("odd5.gb"), std::string::npos) << odd;
    EXPECT_EQ(odd.find("ODD KIND"), std::string::npos) << odd;
    launcher_model_clear_tpak(m.get(), 2);
    ASSERT_EQ(launcher_panel_available(launcher_panel_find("tpak"), m.get()), 1);
    g_tpak_open_req = -1;
    std::string log = frames_of("tpak", 900, 400);
    const std::string configure = std::string("[ ") + launcher_i18n_text("Configure") + " ]";
    const size_t red = log.find("POCKET RED"), gold = log.find("gold.gbc"), empty = log.find("Empty");
    ASSERT_NE(red, std::string::npos) << log;
    EXPECT_TRUE(red < gold && gold < empty) << log;
    EXPECT_NE(log.find(configure, red), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("[ ") + launcher_i18n_text("Insert...") + " ]", empty), std::string::npos) << log;
    for (const char* tile : {"tpp0", "tpp1", "tpp2"}) EXPECT_NE(child(tile), nullptr) << tile;
    EXPECT_EQ(child("tpp3"), nullptr);
    ImGuiWindow* t0 = child("tpp0");
    ImGuiWindow* t1 = child("tpp1");
    ASSERT_TRUE(t0 && t1);
    EXPECT_FLOAT_EQ(t0->Pos.y, t1->Pos.y);  // on one line
    EXPECT_NEAR(t1->Pos.x - t0->Pos.x, (900 - 2 * 8) / 3.0f + 8, 1.0f);

    // The first tile's button: the dialog of port 1.
    ASSERT_TRUE(click_item("tpak", 900, 400, "tpp0", item_id("tpp0", launcher_i18n_text("Configure"), 0)));
    log = frames_of("tpak", 900, 400);
    ImGuiWindow* dlg = ImGui::FindWindowByName("Transfer Pak");
    ASSERT_TRUE(dlg && dlg->Active);
    EXPECT_FLOAT_EQ(dlg->Size.x, 440);
    EXPECT_EQ(g_tpak_open_req, -1);
    const size_t in_dialog = log.find("TRANSFER PAK  \xC2\xB7  PORT 1");
    ASSERT_NE(in_dialog, std::string::npos) << log;
    const std::string dialog_log = log.substr(in_dialog);
    for (const char* text : {"POCKET RED", "Trainer ASH  \xC2\xB7  ID 25519", "[ Change cartridge... ]", "[ Remove cartridge ]", "Battery save",
                             "red.sav", "[ Use default ]", "[ Done ]"})
        EXPECT_NE(dialog_log.find(text), std::string::npos) << text << "\n" << log;
    // Use default, then Remove cartridge: the model's save and cartridge go, the dialog stays.
    ASSERT_TRUE(click_item("tpak", 900, 400, "Transfer Pak", item_id("Transfer Pak", "Use default")));
    EXPECT_STREQ(m->settings.accessory_save[0], "");
    log = frames_of("tpak", 900, 400);
    EXPECT_NE(log.find("Default (runtime chooses)"), std::string::npos) << log;
    EXPECT_NE(log.find("No save data"), std::string::npos) << log;
    ASSERT_TRUE(click_item("tpak", 900, 400, "Transfer Pak", item_id("Transfer Pak", "Remove cartridge")));
    EXPECT_STREQ(m->settings.accessory_rom[0], "");
    log = frames_of("tpak", 900, 400);
    EXPECT_NE(log.find("No cartridge inserted"), std::string::npos) << log;
    EXPECT_NE(log.find("[ Insert cartridge... ]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Battery save"), std::string::npos) << log;
    ASSERT_TRUE(click_item("tpak", 900, 400, "Transfer Pak", item_id("Transfer Pak", "Done")));
    EXPECT_FALSE(ImGui::FindWindowByName("Transfer Pak")->Active);
    // The second tile: a cartridge the check does not know shows its file name and no trainer.
    ASSERT_TRUE(click_item("tpak", 900, 400, "tpp1", item_id("tpp1", launcher_i18n_text("Configure"), 1)));
    log = frames_of("tpak", 900, 400);
    EXPECT_NE(log.find("PORT 2"), std::string::npos) << log;
    EXPECT_NE(log.find("gold.gbc"), log.rfind("gold.gbc")) << log;  // the tile and the dialog
    EXPECT_EQ(log.find("carts"), std::string::npos) << log;          // the name after the last backslash
    EXPECT_NE(log.find("No save data"), std::string::npos) << log;
    ASSERT_TRUE(click_item("tpak", 900, 400, "Transfer Pak", item_id("Transfer Pak", "Done")));
    // A request for a pak beyond the ports opens nothing that stays.
    g_tpak_open_req = 3;
    log = frames_of("tpak", 900, 400);
    EXPECT_FALSE(ImGui::FindWindowByName("Transfer Pak")->Active);
    EXPECT_EQ(log.find("PORT 4"), std::string::npos) << log;
    EXPECT_EQ(g_tpak_open_req, -1);
    // The controller view of player 2 holds that player's pak alone.
    launcher_model_open_config(m.get(), 1);
    for (int i = 0; i < 3; ++i) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1100, 900);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        log = imgui_logged_text([&] { draw_ui(m.get(), theme, 1100, 900); });
        ImGui::Render();
    }
    ASSERT_NE(child("cfg_tpak"), nullptr);
    EXPECT_NE(log.find("gold.gbc"), std::string::npos) << log;
    EXPECT_EQ(log.find("Empty"), std::string::npos) << log;
}

// The online-name panel: its own bordered child, "Player name", a field over the settings' name
// with its tooltip, and the host's note under it.
TEST_F(OtherPanels, IdentityPanelEditsTheOnlineName)
{
    VarnokLauncherCDescriptor cd = cartridge_descriptor();
    cd.identity_offered = 1;
    cd.identity_note = "Shown to other players in lobbies.";
    cartridge_host(cd, nullptr);
    ASSERT_EQ(launcher_panel_available(launcher_panel_find("identity"), m.get()), 1);
    std::string log = frames_of("identity", 400, 400);
    EXPECT_NE(log.find(launcher_i18n_text("Player name")), std::string::npos) << log;
    EXPECT_NE(log.find("Shown to other players in lobbies."), std::string::npos) << log;
    ImGuiWindow* panel = child("identity");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->Flags & ImGuiWindowFlags_ChildWindow);
    EXPECT_GT(panel->WindowBorderSize, 0.0f);
    const ImGuiID field = item_id("identity", "##identity_name");
    ASSERT_TRUE(click_item("identity", 400, 400, "identity", field));
    // Hovered: the tooltip says what the name is for.
    ImGuiIO& io = ImGui::GetIO();
    for (float y = panel->Pos.y; y < panel->Pos.y + panel->Size.y && GImGui->HoveredId != field; y += 3) {
        io.MousePos = ImVec2(panel->Pos.x + 60, y);
        log = frame_of("identity", 400, 400);
    }
    ASSERT_EQ(GImGui->HoveredId, field);
    log = frame_of("identity", 400, 400);
    EXPECT_NE(log.find("The name other players see online (the console nickname). Leave empty for the default."), std::string::npos)
        << log;
    for (const char* c = "Ann"; *c; ++c) io.AddInputCharacter((unsigned)*c);
    frame_of("identity", 400, 400);
    frame_of("identity", 400, 400);
    EXPECT_STREQ(m->settings.identity_text, "Ann");
}

// The dashboard of a profile that lists every panel draws the identity and transfer pak panels
// beside the others, in the order the registry's columns give.
TEST_F(OtherPanels, DashboardDrawsEveryPanelTheProfileOffers)
{
    VarnokLauncherCDescriptor cd = cartridge_descriptor();
    cd.identity_offered = 1;
    cd.accessory_port_count = 2;
    const std::string srm = (*dir / "game.srm").string();
    cd.sram_path = srm.c_str();
    cartridge_host(cd, nullptr);
    for (int i = 0; i < 3; ++i) frame(1100, 900);
    EXPECT_EQ(launcher_ui_frame_facts()->panels_drawn, 5);
    for (int i = 0; i < 3; ++i) frame(700, 1600);
    EXPECT_EQ(launcher_ui_frame_facts()->panels_drawn, 5);
    ImGuiWindow* ident = child("identity");
    ImGuiWindow* tpak = child("tpc0");
    ASSERT_TRUE(ident && tpak);
    EXPECT_GT(tpak->Pos.y, ident->Pos.y);
}

TEST(ScaledDisplay, LogicalSizeAndTheMinimisedWindow)
{
    int dummy = 0;
    LauncherPlatform p{};
    p.window = reinterpret_cast<SDL_Window*>(&dummy);  // only its presence is read
    p.width = 550;
    p.height = 440;
    p.display_scale = 2.0f;
    p.ui_scale_ratio = 2.0f;
    ImVec2 size(1100, 880), scale(1, 1);
    ASSERT_TRUE(launcher_compat_display_for(&p, 0, &size, &scale));
    EXPECT_EQ(size.x, 550);
    EXPECT_EQ(size.y, 440);
    EXPECT_EQ(scale.x, 2.0f);
    EXPECT_EQ(scale.y, 2.0f);
    // Minimised: a 0 x 0 display, whatever its logical size.
    ASSERT_TRUE(launcher_compat_display_for(&p, (uint32_t)sdl3::SDL_WINDOW_MINIMIZED, &size, &scale));
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    // A system that scales the window itself, or no logical size: the back end's values stand.
    size = ImVec2(1100, 880);
    p.ui_scale_ratio = 1.0f;
    EXPECT_FALSE(launcher_compat_display_for(&p, (uint32_t)sdl3::SDL_WINDOW_MINIMIZED, &size, &scale));
    p.ui_scale_ratio = 2.0f;
    p.height = 0;
    EXPECT_FALSE(launcher_compat_display_for(&p, 0, &size, &scale));
    EXPECT_EQ(size.x, 1100);
    EXPECT_EQ(size.y, 880);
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
    // Codes: 1..99 a button (SDL's names, shoulders, sticks and back renamed), 100..999 an axis
    // direction, 1000 and above a chord of held buttons.
    const struct {
        int32_t code;
        const char* text;
    } labels[] = {{1, "a"},           {5, "select"}, {10, "l1"},         {11, "r1"},        {8, "l3"},
                  {101, "leftx+"},    {100, "leftx-"}, {111, "righttrigger+"}, {1005, "a + x"}, {1000, "(unbound)"},
                  {0, "(unbound)"},   {-4, "(unbound)"}};
    for (const auto& l : labels) {
        settings_pad_label(l.code, buf, sizeof buf);
        EXPECT_STREQ(buf, launcher_i18n_text(l.text)) << l.code;
    }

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
    const std::string ellipsis = "\xE2\x80\xA6";  // one character, not three dots
    const std::string cut = elide_left(path.c_str(), width);
    ASSERT_EQ(cut.compare(0, ellipsis.size(), ellipsis), 0) << cut;
    const std::string tail = cut.substr(ellipsis.size());
    EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0);  // a true suffix
    EXPECT_NE((unsigned char)tail[0] & 0xC0, 0x80u);                            // not inside a letter
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, width);
    // One more letter would not fit: the cut is as short as it may be.
    const size_t back = path.size() - tail.size();
    size_t prev = back - 1;
    while (prev > 0 && ((unsigned char)path[prev] & 0xC0) == 0x80) --prev;
    EXPECT_GT(ImGui::CalcTextSize((ellipsis + path.substr(prev)).c_str()).x, width);
    EXPECT_EQ(elide_left("/short.cue", width), "/short.cue");
    // Narrower than the ellipsis and one letter: the ellipsis alone.
    const float narrow = ImGui::CalcTextSize((ellipsis + "e").c_str()).x - 1;
    EXPECT_EQ(elide_left("/media/game.cue", narrow), ellipsis);
    ImGui::EndFrame();
    ImGui::DestroyContext();
}

}  // namespace
