// The launcher screens in a real window (Xvfb, OpenGL 3.3 on llvmpipe): the frame limit, a result
// set before the loop, and one capture per view through the launcher's own shot command, kept in
// the build tree for people to look at, with pixel checks of the header, footer and PLAY.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "host/sdl3/adapter.h"
#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "support/virtual_gamepad.h"
#include "../model/model_fixture.h"
#include "../stand_in_dialogs.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

const bool kPreserve = (varnok_launcher_set_preserve_sdl(1), true);

struct Rgb {
    std::string bytes;
    int w = 0, h = 0;
    const unsigned char* at(int x, int y) const { return (const unsigned char*)bytes.data() + ((size_t)y * w + x) * 3; }
};

Rgb decode(const std::string& png, const fs::path& rgb)
{
    Rgb out;
    const std::string cmd = "python3 " PSX_SOURCE_DIR "/tests/host/frontend/frontend_png_decode.py '" + png + "' '" + rgb.string() + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%d %d", &out.w, &out.h) != 2) out.w = out.h = 0;
        pclose(p);
    }
    out.bytes = test_files::read_whole_file(rgb);
    return out;
}

// Runs the screens once on a fresh window and model; returns the back end's result.
int run_screens(const char* script, int preset_result = 0, bool build_support = false, bool all_settings = false)
{
    LauncherPlatform p;
    if (!launcher_platform_open(&p, "Launcher", 1100, 880)) return -1;
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.build_support = d.setup_required = build_support ? 1 : 0;
    d.bios_offered = build_support ? 1 : 0;
    if (all_settings) {
        // Every settings panel this system has: multitap (four ports) and the BIOS row.
        d.port_count = 4;
        d.bios_offered = 1;
    }
    VarnokLauncherCSettings s = blank_settings();
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    m->result = preset_result;
    LauncherTheme th;
    launcher_theme_for("psx", &th);
    if (script) setenv("LQT_SCRIPT", script, 1);
    const int r = launcher_backend_run(&p, m.get(), &th);
    unsetenv("LQT_SCRIPT");
    launcher_model_shutdown(m.get());
    launcher_platform_close(&p);
    return r;
}

TEST(LauncherScreens, FrameLimitEndsWithClosedAndAPresetResultDrawsNothing)
{
    WorkDir dir("ui_smoke");
    setenv("LQT_SMOKE_FRAMES", "3", 1);
    EXPECT_EQ(run_screens(nullptr), 2);
    EXPECT_GT(launcher_ui_last_frame_ms(), 0.0);
    unsetenv("LQT_SMOKE_FRAMES");
    // Through the window entry the closed result is a quit (1) and the settings stay as they were.
    setenv("LQT_SMOKE_FRAMES", "3", 1);
    VarnokLauncherCDescriptor d = psx_descriptor();
    VarnokLauncherCSettings s = blank_settings(), before = blank_settings();
    char out[64] = "kept";
    EXPECT_EQ(varnok_launcher_run_window("Launcher", &s, &d, nullptr, "", out, sizeof out), 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_STREQ(out, "kept");
    unsetenv("LQT_SMOKE_FRAMES");
    // A result already set: no frame, the result comes back as it is.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_screens("shot:never.png", 5), 5);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("[dbg] shot"), std::string::npos) << err;
}

TEST(LauncherScreens, EachViewCapturedWithHeaderFooterAndPlay)
{
    WorkDir dir("ui_views");
    const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
    fs::create_directories(shots);
    const char* views[] = {"dashboard", "settings", "controller", "assist_tools"};
    std::string script;
    for (const char* v : views) script += std::string("view:") + v + ";wait:3;shot:" + (shots / v).string() + ".png;";
    script += "quit";
    EXPECT_EQ(run_screens(script.c_str()), 2);
    const LauncherUiFrameFacts f = *launcher_ui_frame_facts();
    for (const char* v : views) {
        const Rgb img = decode((shots / v).string() + ".png", dir / "x.rgb");
        ASSERT_EQ(img.w, 1100) << v;
        ASSERT_EQ(img.h, 880) << v;
        // Header: the title in the primary text colour, a green and a red stroke of the brand mark.
        int bright = 0, green = 0, red = 0;
        for (int y = 20; y < 70; ++y)
            for (int x = 20; x < 260; ++x) {
                const unsigned char* c = img.at(x, y);
                if (c[0] > 180 && c[1] > 180 && c[2] > 180) ++bright;
                if (x < 75 && c[1] > 160 && c[0] < 140) ++green;
                if (x < 75 && c[0] > 160 && c[1] < 120) ++red;
            }
        EXPECT_GT(bright, 40) << v;
        EXPECT_GT(green, 20) << v;
        EXPECT_GT(red, 20) << v;
        // Footer: the bar above the row, brighter toward its right end (colour 6 faint to colour 10).
        const int bar_y = (int)(f.play_y - 23.75f);
        const unsigned char* left = img.at(40, bar_y);
        const unsigned char* right = img.at(1060, bar_y);
        EXPECT_GT(right[2], left[2] + 40) << v;
        // PLAY: its body is the accent gradient (blue) with the white label in the middle.
        const unsigned char* body = img.at((int)(f.play_x + 12), (int)(f.play_y + 10));
        EXPECT_GT(body[2], 150) << v;
        EXPECT_GT(body[2], body[0] + 80) << v;
        int white = 0;
        for (int y = (int)f.play_y + 10; y < (int)(f.play_y + f.play_h) - 10; ++y)
            for (int x = (int)f.play_x + 60; x < (int)(f.play_x + f.play_w) - 60; ++x) {
                const unsigned char* c = img.at(x, y);
                if (c[0] > 140 && c[1] > 140) ++white;  // the label (faded while PLAY is disabled)
            }
        EXPECT_GT(white, 30) << v;
    }
    // The backdrop beside the panels: the gradient from colour 0 at the top to colour 1 at 42 % of
    // the height and back, with the accent's glow (alpha 0.1 fading out over 90 units) over it, as
    // the blended layers compose at each pixel's centre.
    LauncherTheme th;
    launcher_theme_for("psx", &th);
    const Rgb dash = decode((shots / "dashboard").string() + ".png", dir / "x.rgb");
    for (int y : {30, 60, 200, 369, 600, 860}) {
        const float c = (float)y + 0.5f, mid = 880 * 0.42f;
        const float t = c <= mid ? c / mid : 1.0f - (c - mid) / (880 - mid);
        const float glow = c < 90 ? 0.1f * (1.0f - c / 90) : 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float g = th.colors[0][k] + (th.colors[1][k] - th.colors[0][k]) * t;
            const float want = (g * (1 - glow) + th.colors[7][k] * glow) * 255.0f;
            EXPECT_NEAR((float)dash.at(8, y)[k], want, 2.0f) << "y " << y << " channel " << k;
        }
    }
    std::printf("views captured in %s\n", shots.string().c_str());
}

TEST(LauncherScreens, SettingsWithEveryPanelCaptured)
{
    WorkDir dir("ui_settings_all");
    const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
    fs::create_directories(shots);
    const std::string shot = (shots / "settings_all_panels.png").string();
    EXPECT_EQ(run_screens(("view:settings;wait:3;shot:" + shot + ";quit").c_str(), 0, false, true), 2);
    const Rgb img = decode(shot, dir / "x.rgb");
    ASSERT_EQ(img.w, 1100);
    ASSERT_EQ(img.h, 880);
    // Content-sized panels nested in the column's children settle one frame per level after the
    // view switch, before the capture three frames later.
    // The right column holds four bordered panels: walking down its left border line (colour 6 over
    // the backdrop) finds four separate runs of border pixels, one per panel.
    LauncherTheme th;
    launcher_theme_for("psx", &th);
    int runs = 0;
    bool in = false;
    const int x = 560;  // just right of the right column's left border
    for (int y = 120; y < 800; ++y) {
        int best = 0;
        for (int dx = -3; dx <= 3; ++dx) {
            const unsigned char* c = img.at(x + dx, y);
            const int d = std::abs(c[0] - (int)(th.colors[6][0] * 255)) + std::abs(c[1] - (int)(th.colors[6][1] * 255)) +
                          std::abs(c[2] - (int)(th.colors[6][2] * 255));
            if (d < 24) best = 1;
        }
        if (best && !in) ++runs;
        in = best;
    }
    EXPECT_GE(runs, 4);
    std::printf("settings captured in %s\n", shot.c_str());
}

// Clicks the first memory card's Browse with the mouse, through SDL's queue, once the dashboard has
// settled: the button is the card panel's bottom-left one (half the panel's inner width, 32 tall).
struct CardBrowseClick {
    LauncherPlatform* platform = nullptr;
    int frames = 0;
    bool clicked = false;
};
void click_card_browse(void* user)
{
    CardBrowseClick* c = static_cast<CardBrowseClick*>(user);
    if (c->clicked || ++c->frames < 6) return;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        if (!w->Active || n.find("/mcp0_") == std::string::npos || n.find('/', n.rfind("/mcp0_") + 1) != std::string::npos) continue;
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        const float x = w->Pos.x + pad.x + 20, y = w->Pos.y + w->Size.y - pad.y - 16;
        sdl3::SDL_WarpMouseInWindow(c->platform->window, x, y);
        sdl3::launcher_push_click(c->platform->window, x, y);
        c->clicked = true;
        return;
    }
}

// Card Browse clicked in the real window, answered by a stand-in zenity: a 511-byte card is taken
// whole; a 579-byte one is refused, the slot, the block start-up writes to settings.toml and the
// cards' bytes stay, and the error line the game panel draws names the limit.
TEST(LauncherScreens, CardBrowseAnswerTooLongForTheCardFieldIsRefused)
{
    WorkDir dir("ui_long_card");
    std::string saves(131072, '\0');
    saves[0] = 'M', saves[1] = 'C', saves[128] = 0x51;
    const std::string prev = (dir / "prev.mcd").string();
    write_file(prev, saves);
    for (size_t n : {511u, 579u}) {
        SCOPED_TRACE(n);
        std::string chosen = (dir / std::to_string(n)).string();
        while (n - chosen.size() - 1 > 200) chosen += "/" + std::string(150, 'd');
        fs::create_directories(chosen);
        chosen += "/" + std::string(n - chosen.size() - 1 - 4, 'c') + ".mcd";
        ASSERT_EQ(chosen.size(), n);
        write_file(chosen, saves);
        StandInDialogs fake("ui_long_card");
        fake.install("zenity", StandInDialogs::kAnswers);
        fake.answer_with(chosen);
        LauncherPlatform p;
        ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
        VarnokLauncherCDescriptor d = psx_descriptor();
        VarnokLauncherCSettings s = blank_settings();
        lm_copy_text(s.card_path[0], sizeof s.card_path[0], prev.c_str());
        auto m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        VarnokLauncherCSettings before, after;
        launcher_model_commit(m.get(), &before);
        LauncherTheme th;
        launcher_theme_for("psx", &th);
        CardBrowseClick click;
        click.platform = &p;
        launcher_ui_set_frame_extra(click_card_browse, &click);
        setenv("LQT_SCRIPT", "wait:40;quit", 1);
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
        unsetenv("LQT_SCRIPT");
        launcher_ui_set_frame_extra(nullptr, nullptr);
        EXPECT_TRUE(click.clicked);
        EXPECT_NE(fake.take_log().find("zenity\n"), std::string::npos);  // the click reached the dialog
        launcher_model_commit(m.get(), &after);
        if (n < 512) {
            EXPECT_EQ(std::string(m->settings.card_path[0]), chosen);
        } else {
            EXPECT_STREQ(m->settings.card_path[0], prev.c_str());
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
            EXPECT_EQ(std::string(m->rom_patch_status),
                      "The chosen path is 579 bytes long; the launcher holds paths of at most 511 bytes. Nothing was changed.");
        }
        EXPECT_EQ(test_files::read_whole_file(prev), saves);
        EXPECT_EQ(test_files::read_whole_file(chosen), saves);
        launcher_model_shutdown(m.get());
        launcher_platform_close(&p);
    }
}

// The script's key command holds the key down over one frame, so that the screens (which read keys
// once per frame) see it pressed, then lets it go.
struct KeyWatch {
    int down_frames = 0;
    bool down_now = false;
};
void watch_escape(void* user)
{
    KeyWatch* k = static_cast<KeyWatch*>(user);
    ImGuiIO& io = ImGui::GetIO();
    k->down_now = io.KeysDown[io.KeyMap[ImGuiKey_Escape]];
    if (k->down_now) ++k->down_frames;
}

TEST(LauncherScreens, ScriptKeyIsHeldForOneFrame)
{
    WorkDir dir("ui_script_key");
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
    VarnokLauncherCDescriptor d = psx_descriptor();
    VarnokLauncherCSettings s = blank_settings();
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    LauncherTheme th;
    launcher_theme_for("psx", &th);
    KeyWatch watch;
    launcher_ui_set_frame_extra(watch_escape, &watch);
    setenv("LQT_SCRIPT", "wait:3;key:escape;wait:6;quit", 1);
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
    unsetenv("LQT_SCRIPT");
    launcher_ui_set_frame_extra(nullptr, nullptr);
    EXPECT_EQ(watch.down_frames, 1);
    EXPECT_FALSE(watch.down_now);
    launcher_model_shutdown(m.get());
    launcher_platform_close(&p);
}

// This host's model with a disc that passed its check: PLAY is enabled.
std::unique_ptr<LauncherModel> launchable_model(const std::string& disc)
{
    VarnokLauncherCDescriptor d = psx_descriptor();
    VarnokLauncherCSettings s = blank_settings();
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    launcher_model_set_rom(m.get(), disc.c_str());
    m->disc_verify.verdict = 1;
    return m;
}

// "Replace memory card?" in the real window, keys sent through SDL's queue: Escape, then Space, and
// Tab, then Space, leave the question open and PLAY (enabled behind it) unpressed.
TEST(LauncherScreens, ReplaceCardQuestionKeepsTheKeyboard)
{
    WorkDir dir("ui_modal_keys");
    const std::string disc = (dir / "game.cue").string();
    write_file(disc, "FILE \"game.bin\" BINARY\n");
    for (const char* script : {"wait:6;key:escape;wait:3;key:space;wait:6;quit", "wait:6;key:tab;wait:3;key:space;wait:6;quit"}) {
        SCOPED_TRACE(script);
        LauncherPlatform p;
        ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
        auto m = launchable_model(disc);
        ASSERT_TRUE(launcher_model_can_launch(m.get())) << launcher_model_launch_blocker(m.get());
        m->card_replace_open = 1;
        m->card_replace_slot = 0;
        lm_copy_text(m->card_replace_path, sizeof m->card_replace_path, (dir / "old.mcd").c_str());
        LauncherTheme th;
        launcher_theme_for("psx", &th);
        setenv("LQT_SCRIPT", script, 1);
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);  // the script ran out: PLAY never launched
        unsetenv("LQT_SCRIPT");
        EXPECT_EQ(m->card_replace_open, 1);
        launcher_model_shutdown(m.get());
        launcher_platform_close(&p);
    }
}

// Watches the dashboard of a cartridge host: the first transfer pak tile's rectangle, then a click
// on its button through SDL's queue once the dashboard has settled, and the dialog it opens.
struct TpakWatch {
    LauncherPlatform* platform = nullptr;
    int frames = 0;
    bool clicked = false, dialog = false;
    ImVec2 tile_at, tile_size, other_at, other_size, dialog_at, dialog_size;
    int panels = 0;
};
void watch_tpak(void* user)
{
    TpakWatch* t = static_cast<TpakWatch*>(user);
    ++t->frames;
    t->panels = launcher_ui_frame_facts()->panels_drawn;
    if (ImGuiWindow* d = ImGui::FindWindowByName("Transfer Pak"); d && d->Active) {
        t->dialog = true;
        t->dialog_at = d->Pos;
        t->dialog_size = d->Size;
    }
    // The paks come last, under the columns: the body is scrolled to its end, as a user would.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        const size_t at = n.rfind("/body_");
        if (w->Active && at != std::string::npos && n.find('/', at + 1) == std::string::npos) ImGui::SetScrollY(w, w->ScrollMax.y);
    }
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        const size_t at = n.rfind("/tpp1_");
        if (w->Active && at != std::string::npos && n.find('/', at + 1) == std::string::npos) t->other_at = w->Pos, t->other_size = w->Size;
    }
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        const size_t at = n.rfind("/tpp0_");
        if (!w->Active || at == std::string::npos || n.find('/', at + 1) != std::string::npos) continue;
        t->tile_at = w->Pos;
        t->tile_size = w->Size;
        if (t->clicked || t->frames < 10) return;
        // The tile's last row: its full-width button, 28 tall.
        const float x = w->Pos.x + w->Size.x / 2, y = w->Pos.y + w->Size.y - ImGui::GetStyle().WindowPadding.y - 14;
        sdl3::SDL_WarpMouseInWindow(t->platform->window, x, y);
        sdl3::launcher_push_click(t->platform->window, x, y);
        t->clicked = true;
        return;
    }
}

int red_pixels(const Rgb& img, ImVec2 at, ImVec2 size)
{
    int n = 0;
    for (int y = std::max(0, (int)at.y); y < std::min(img.h, (int)(at.y + size.y)); ++y)
        for (int x = std::max(0, (int)at.x); x < std::min(img.w, (int)(at.x + size.x)); ++x) {
            const unsigned char* c = img.at(x, y);
            if (c[0] > 200 && c[1] < 110 && c[2] < 110) ++n;
        }
    return n;
}

// A host of another system, drawn through a profile that lists every dashboard panel: the
// online-name, save-row and transfer pak panels and the MSU-1 offer show, the tile's cartridge
// picture is drawn (an unknown cartridge's is the empty one), and a click on the tile's button
// opens its Transfer Pak dialog with the picture at its larger size.
TEST(LauncherScreens, OtherSystemsPanelsAndTheTransferPakDialog)
{
    WorkDir dir("ui_other_panels");
    const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
    fs::create_directories(shots);
    const std::string dash = (shots / "other_systems_dashboard.png").string(), dialog = (shots / "transfer_pak_dialog.png").string();
    const std::string srm = (dir / "game.srm").string(), pw = (dir / "password.txt").string();
    write_file(srm, std::string(8192, 'S'));
    write_file(pw, "1234-5678-9012\n");
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.title = "Cartridge Game";
    d.system_name = "NINTENDO 64";
    d.port_count = 1;
    d.identity_offered = 1;
    d.identity_note = "Shown to other players in lobbies.";
    d.accessory_port_count = 2;
    d.accessory_verify = test_accessory_verify;
    d.sram_path = srm.c_str();
    d.password_text_path = pw.c_str();
    VarnokLauncherCSettings s = blank_settings();
    std::snprintf(s.accessory_rom[0], sizeof s.accessory_rom[0], "%s", "/carts/red.gb");
    std::snprintf(s.accessory_save[0], sizeof s.accessory_save[0], "%s", "/saves/red.sav");
    std::snprintf(s.accessory_rom[1], sizeof s.accessory_rom[1], "%s", "/carts/gold.gbc");  // not recognised
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    m->profile = all_panels_profile();
    LauncherTheme th;
    launcher_theme_for("n64", &th);
    TpakWatch watch;
    watch.platform = &p;
    launcher_ui_set_frame_extra(watch_tpak, &watch);
    setenv("LQT_SCRIPT", ("wait:6;shot:" + dash + ";wait:30;shot:" + dialog + ";quit").c_str(), 1);
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
    unsetenv("LQT_SCRIPT");
    launcher_ui_set_frame_extra(nullptr, nullptr);
    EXPECT_EQ(watch.panels, 5);  // game, controller, identity, save, tpak
    EXPECT_TRUE(watch.clicked);
    ASSERT_TRUE(watch.dialog);   // the click reached the tile's button and opened the dialog
    EXPECT_NEAR(watch.dialog_size.x, 440, 0.5f);
    launcher_model_shutdown(m.get());
    launcher_platform_close(&p);
    // The recognised red cartridge's picture: in the tile (60 x 66 at most) and in the dialog
    // (132 x 138 at most), each the larger part of a red body.
    const Rgb a = decode(dash, dir / "a.rgb"), b = decode(dialog, dir / "b.rgb");
    ASSERT_EQ(a.w, 1100);
    ASSERT_EQ(b.w, 1100);
    const int tile = red_pixels(a, watch.tile_at, watch.tile_size), big = red_pixels(b, watch.dialog_at, watch.dialog_size);
    EXPECT_GT(tile, 400);
    EXPECT_GT(big, 3 * tile);
    // The cartridge the check does not know shows the empty (grey) picture.
    EXPECT_GT(watch.other_size.x, 100);
    EXPECT_EQ(red_pixels(a, watch.other_at, watch.other_size), 0);
    std::printf("other systems' panels captured in %s and %s\n", dash.c_str(), dialog.c_str());
}

// Opening the window says which SDL library runs and starts its sensor subsystem with video and
// gamepads (the version read here from SDL itself).
TEST(LauncherScreens, WindowOpeningNamesTheSdlRuntimeAndStartsSensors)
{
    testing::internal::CaptureStderr();
    LauncherPlatform p;
    const bool opened = launcher_platform_open(&p, "Launcher", 1100, 880);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << err;
    SDL_version v;
    SDL_GetVersion(&v);
    char want[160];
    std::snprintf(want, sizeof want, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO),
              (Uint32)(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO));
    launcher_platform_close(&p);
}

// A virtual gamepad's button held over two frames from the given frame on, then let go.
struct PadPress {
    SDL_Joystick* joy = nullptr;
    int button = -1, at = 8, frames = 0;
};
void press_pad_button(void* user)
{
    PadPress* k = static_cast<PadPress*>(user);
    ++k->frames;
    if (k->button < 0) return;
    if (k->frames == k->at) SDL_JoystickSetVirtualButton(k->joy, k->button, 1);
    if (k->frames == k->at + 2) SDL_JoystickSetVirtualButton(k->joy, k->button, 0);
}

// The footer's keys on the bare dashboard, PLAY enabled: Escape (ImGui's keyboard cancel) moves
// nothing, so Space after it starts nothing; the pad's Start or right face button, or Backspace,
// moves the keyboard focus to PLAY, and Space then starts the game.
TEST(LauncherScreens, StartRightFaceAndBackspaceTakeTheFocusToPlayEscapeDoesNot)
{
    WorkDir dir("ui_footer_keys");
    const std::string disc = (dir / "game.cue").string();
    write_file(disc, "FILE \"game.bin\" BINARY\n");
    const struct Case {
        const char* name;
        const char* script;
        int button;  // a virtual pad button pressed at frame 8: 6 Start, 1 the right face (B)
        int result;
    } cases[] = {
        {"Space alone", "wait:14;key:space;wait:6;quit", -1, 2},
        {"Escape, Space", "wait:6;key:escape;wait:3;key:space;wait:6;quit", -1, 2},
        {"Backspace, Space", "wait:6;key:backspace;wait:3;key:space;wait:6;quit", -1, 1},
        {"Start, Space", "wait:14;key:space;wait:6;quit", 6, 1},
        {"right face, Space", "wait:14;key:space;wait:6;quit", 1, 1},
        {"left face, Space", "wait:14;key:space;wait:6;quit", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherPlatform p;
        ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
        const int index = attach_virtual_gamepad("Footer Pad");
        ASSERT_GE(index, 0) << SDL_GetError();
        PadPress press;
        press.joy = SDL_JoystickOpen(index);
        press.button = c.button;
        ASSERT_NE(press.joy, nullptr);
        SDL_JoystickSetVirtualAxis(press.joy, 4, -32768);  // triggers rest at their lowest value
        SDL_JoystickSetVirtualAxis(press.joy, 5, -32768);
        auto m = launchable_model(disc);
        ASSERT_TRUE(launcher_model_can_launch(m.get())) << launcher_model_launch_blocker(m.get());
        LauncherTheme th;
        launcher_theme_for("psx", &th);
        launcher_ui_set_frame_extra(press_pad_button, &press);
        setenv("LQT_SCRIPT", c.script, 1);
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), c.result);
        unsetenv("LQT_SCRIPT");
        launcher_ui_set_frame_extra(nullptr, nullptr);
        EXPECT_GE(press.frames, 12);  // the pad press came before the launch
        SDL_JoystickClose(press.joy);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        launcher_model_shutdown(m.get());
        launcher_platform_close(&p);
    }
}

// Auto Map of a generic profile started with the mouse in the real window, after a pad press has armed
// gamepad navigation; each frame notes whether ImGui's gamepad navigation was on while Auto Map ran.
struct AutoMapWatch {
    LauncherPlatform* platform = nullptr;
    LauncherModel* model = nullptr;
    const LauncherTheme* theme = nullptr;
    SDL_Joystick* joy = nullptr;
    int frames = 0, scan = 0, running_frames = 0, nav_while_running = 0;
    bool clicked = false, was_idle = true;
};
void watch_auto_map(void* user)
{
    AutoMapWatch* w = static_cast<AutoMapWatch*>(user);
    ++w->frames;
    // This frame's navigation switch was set from the Auto Map state the previous frame left.
    if (!w->was_idle) {
        ++w->running_frames;
        if (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) ++w->nav_while_running;
    }
    // This profile lists no panels of its own: the controller view is drawn here, over the screens.
    ImGui::SetNextWindowPos(ImVec2(20, 110));
    ImGui::SetNextWindowSize(ImVec2(1060, 640));
    ImGui::Begin("auto_map_host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_controller_config_view(w->model, *w->theme);
    ImGui::End();
    w->was_idle = launcher_ui_automap_idle();
    if (w->frames == 3) SDL_JoystickSetVirtualButton(w->joy, 2, 1);  // the left face button: arms navigation
    if (w->frames == 5) SDL_JoystickSetVirtualButton(w->joy, 2, 0);
    if (w->clicked || w->frames < 12) return;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows) {
        const std::string n = win->Name;
        const size_t at = n.rfind("/cfg_binds_");
        if (!win->Active || at == std::string::npos || n.find('/', at + 1) != std::string::npos) continue;
        const ImGuiID id = ImHashStr("Auto Map All", 0, win->ID);
        if (GImGui->HoveredId == id) {
            const ImVec2 at_mouse = ImGui::GetIO().MousePos;
            sdl3::launcher_push_click(w->platform->window, at_mouse.x, at_mouse.y);
            w->clicked = true;
            return;
        }
        // Up the region's bottom-left corner, where the button sits, one spot a frame, until it is
        // under the mouse.
        const int cols = 3;
        const float x = win->Pos.x + 24 + (float)(w->scan % cols) * 40, y = win->Pos.y + win->Size.y - 4 - (float)(w->scan / cols) * 6;
        ++w->scan;
        if (y > win->Pos.y) sdl3::SDL_WarpMouseInWindow(w->platform->window, x, y);
        return;
    }
}

// Gamepad navigation stays off while the controller view's Auto Map runs, also in the frames between
// one key's capture and the next capture's start.
TEST(LauncherScreens, GamepadNavigationWaitsForAutoMapToEnd)
{
    WorkDir dir("ui_auto_map_nav");
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
    const int index = attach_virtual_gamepad("Auto Map Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    AutoMapWatch watch;
    watch.platform = &p;
    watch.joy = SDL_JoystickOpen(index);
    ASSERT_NE(watch.joy, nullptr);
    SDL_JoystickSetVirtualAxis(watch.joy, 4, -32768);
    SDL_JoystickSetVirtualAxis(watch.joy, 5, -32768);
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.system_name = "SUPER NINTENDO";
    d.system_id = "snes";
    VarnokLauncherCSettings s = blank_settings();
    s.player_source[0] = 1;
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    ASSERT_STREQ(m->profile->id, "snes");
    LauncherTheme th;
    launcher_theme_for("snes", &th);
    watch.model = m.get();
    watch.theme = &th;
    launcher_ui_set_frame_extra(watch_auto_map, &watch);
    std::string script = "wait:90";
    for (const char* k : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"}) script += std::string(";key:") + k + ";wait:3";
    script += ";wait:3;quit";
    setenv("LQT_SCRIPT", script.c_str(), 1);
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
    unsetenv("LQT_SCRIPT");
    launcher_ui_set_frame_extra(nullptr, nullptr);
    EXPECT_TRUE(watch.clicked);
    EXPECT_GT(watch.running_frames, 12);
    EXPECT_EQ(watch.nav_while_running, 0);
    EXPECT_TRUE(launcher_ui_automap_idle());  // a key for each of the profile's 12 buttons ended it
    SDL_JoystickClose(watch.joy);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    launcher_model_shutdown(m.get());
    launcher_platform_close(&p);
}

// A player of the "snes" profile whose remembered pad is plugged in gets that pad's name and id from
// the frame loop's poll.
TEST(LauncherScreens, TheFrameLoopNamesASnesPlayersPluggedInPad)
{
    WorkDir dir("ui_snes_pad_name");
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
    const int index = attach_virtual_gamepad("Named Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    VarnokLauncherCDescriptor d = psx_descriptor();
    d.system_name = "SUPER NINTENDO";
    d.system_id = "snes";
    VarnokLauncherCSettings s = blank_settings();
    s.player_source[0] = 2;
    std::strcpy(s.pad_guid[0], guid);
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    m->pad_name[0][0] = 0;
    m->pad_instance_id[0] = 0;
    LauncherTheme th;
    launcher_theme_for("snes", &th);
    setenv("LQT_SMOKE_FRAMES", "3", 1);
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
    unsetenv("LQT_SMOKE_FRAMES");
    EXPECT_STREQ(m->pad_name[0], "Named Pad");
    EXPECT_NE(m->pad_instance_id[0], 0);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    launcher_model_shutdown(m.get());
    launcher_platform_close(&p);
}

// The first player card's screen rectangle, kept by the frame hook.
struct CardRect {
    float x = 0, y = 0, w = 0, h = 0;
};
void find_player_card(void* user)
{
    CardRect* r = static_cast<CardRect*>(user);
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        const size_t at = n.rfind("/player0_");
        if (!w->Active || at == std::string::npos || n.find('/', at + 1) != std::string::npos) continue;
        *r = CardRect{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
    }
}

// A keyboard player of a profile without a pad-type list: the pad-type row's "Analog" is drawn
// disabled, its button in colour 4 and its label in the muted colour 12, beside the chosen "D-Pad"
// (colour 7 with the label in colour 9). A gamepad player's "Analog" keeps the normal label colour 11.
TEST(LauncherScreens, KeyboardPlayersAnalogChoiceIsDrawnDisabled)
{
    WorkDir dir("ui_pad_type");
    const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
    fs::create_directories(shots);
    LauncherTheme th;
    launcher_theme_for("psx", &th);
    const auto rgb = [&](int i) {
        return std::array<int, 3>{(int)std::lround(th.colors[i][0] * 255), (int)std::lround(th.colors[i][1] * 255),
                                  (int)std::lround(th.colors[i][2] * 255)};
    };
    const auto near = [](const unsigned char* c, const std::array<int, 3>& want, int tol) {
        return std::abs(c[0] - want[0]) <= tol && std::abs(c[1] - want[1]) <= tol && std::abs(c[2] - want[2]) <= tol;
    };
    for (int source : {1, 2}) {
        SCOPED_TRACE(source == 1 ? "keyboard" : "gamepad");
        const std::string shot = (shots / (source == 1 ? "pad_type_keyboard.png" : "pad_type_gamepad.png")).string();
        LauncherPlatform p;
        ASSERT_TRUE(launcher_platform_open(&p, "Launcher", 1100, 880));
        VarnokLauncherCDescriptor d = psx_descriptor();
        VarnokLauncherCSettings s = blank_settings();
        s.player_source[0] = source;
        if (source == 2) {
            std::strcpy(s.pad_guid[0], "03000000aabbccdd00000000000000");
            s.pad_mode[0] = 2;
        }
        auto m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        ASSERT_EQ(m->settings.pad_mode[0], 2);  // D-Pad chosen
        CardRect card;
        launcher_ui_set_frame_extra(find_player_card, &card);
        setenv("LQT_SCRIPT", ("wait:4;shot:" + shot + ";quit").c_str(), 1);
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &th), 2);
        unsetenv("LQT_SCRIPT");
        launcher_ui_set_frame_extra(nullptr, nullptr);
        launcher_model_shutdown(m.get());
        launcher_platform_close(&p);
        ASSERT_GT(card.w, 100);
        const Rgb img = decode(shot, dir / "x.rgb");
        ASSERT_EQ(img.w, 1100);
        // The row: the lines where the card's right half shows the chosen button's colour 7.
        const int x0 = (int)card.x + 4, x1 = (int)(card.x + card.w) - 4, mid = (x0 + x1) / 2;
        int top = -1, bottom = -1;
        for (int y = (int)card.y; y < (int)(card.y + card.h) && y < img.h; ++y) {
            int accent = 0;
            for (int x = mid + 8; x < x1 - 8; ++x) accent += near(img.at(x, y), rgb(7), 6) ? 1 : 0;
            if (accent > (x1 - mid) / 2) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
        ASSERT_GE(top, 0);
        EXPECT_GE(bottom - top, 20);  // a 28-high button row
        // The left button: its fill is colour 4 and its brightest label pixels are no brighter than
        // the muted colour 12 (keyboard) or reach the primary text colour 11 (gamepad).
        int fill = 0, brightest = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = x0 + 4; x < mid - 6; ++x) {
                const unsigned char* c = img.at(x, y);
                fill += near(c, rgb(4), 6) ? 1 : 0;
                brightest = std::max(brightest, (int)c[0] + c[1] + c[2]);
            }
        EXPECT_GT(fill, (bottom - top) * (mid - x0) / 2);
        const std::array<int, 3> muted = rgb(12), text = rgb(11);
        if (source == 1) EXPECT_LE(brightest, muted[0] + muted[1] + muted[2] + 12);
        else EXPECT_GE(brightest, text[0] + text[1] + text[2] - 60);
    }
}

TEST(LauncherScreens, FirstRunSetupWindowOfABuildingHost)
{
    WorkDir dir("ui_setup");
    const fs::path shots = fs::path(PSX_BINARY_DIR) / "tests" / "launcher_ui_shots";
    fs::create_directories(shots);
    const std::string shot = (shots / "first_run_setup.png").string();
    EXPECT_EQ(run_screens(("wait:3;shot:" + shot + ";quit").c_str(), 0, true), 2);
    const Rgb img = decode(shot, dir / "x.rgb");
    ASSERT_EQ(img.w, 1100);
    // The modal veils the launcher behind it: the bottom-left corner is no longer colour 0 (10, 12, 20).
    const unsigned char* corner = img.at(2, img.h - 3);
    EXPECT_GT(corner[0], 30);
    // The window itself: a title bar row in the accent's deep colour across the middle of the screen.
    int title = 0;
    for (int y = 100; y < 300 && title <= 400; ++y) {
        title = 0;
        for (int x = 300; x < 800; ++x) {
            const unsigned char* c = img.at(x, y);
            if (c[2] > c[0] + 40) ++title;
        }
    }
    EXPECT_GT(title, 400);
}

}  // namespace
