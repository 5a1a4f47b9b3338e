// Start-up hands its settings to the launcher window and takes the edited ones back on a launch:
// into the run and into settings.toml; a relaunch or a failed window saves nothing; a quit ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "config/user_settings.h"
#include "host/frontend/frontend.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/shell.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using namespace PSXVarnokV4;

namespace {

VarnokLauncherCSettings g_seen;
bool g_seen_bios_check = false;
std::string g_seen_region, g_seen_labels;
int g_seen_assist_count = 0;

int editing_backend(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    g_seen = m->settings;
    g_seen_bios_check = m->bios_verify_cb != nullptr;
    g_seen_region = m->region;
    g_seen_assist_count = m->assist_count;
    for (int i = 0; i < m->assist_count; ++i) g_seen_labels += std::string(m->assist_labels[i]) + ";";
    m->settings.volume = 35;
    m->settings.assist_pads[0] = 5;     // button 4: kept
    m->settings.assist_pads[1] = 1000;  // not a code: back to 2040
    m->settings.assist_pads[2] = 105;   // an axis code: kept
    m->settings.assist_pads[3] = 50;    // not a code: the toggle's 0
    m->settings.renderer = 0;
    m->settings.supersampling = 3;
    m->settings.multitap_analog = 0;
    m->settings.aspect = 1;
    m->settings.player_source[1] = 2;
    std::strcpy(m->settings.pad_guid[1], "0300aabbccdd");
    m->settings.pad_deadzone[0] = 50;
    m->settings.rewind_enabled = 1;
    m->settings.rewind_depth = 150;  // one of the depths settings.toml keeps
    m->settings.multitap = 0;
    std::strcpy(m->settings.netplay_name, "Tester");
    m->result = 1;
    return 1;
}

int relaunch_backend(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    m->settings.rewind_enabled = 1;
    m->result = 3;
    return 3;
}

std::string g_seen_error_line, g_seen_disc;
int noting_backend(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    g_seen_error_line = m->rom_patch_status;
    g_seen_disc = m->rom_path;
    m->result = 3;
    return 3;
}

int quit_backend(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    m->result = 2;
    return 2;
}

// Start-up keeps its files beside the executable: each case runs in a copy of this program
// placed in a fresh folder (the parent makes and removes the folder).
struct Folder {
    fs::path d = exe_dir_from_argv(nullptr);
    std::string exe = (d / "psxvarnok-game").string();
    char* argv[2] = {exe.data(), nullptr};
};

bool in_copy() { return std::getenv("PSX_HANDOFF_COPY") != nullptr; }

void run_in_copy(const char* test)
{
    const fs::path d = test_files::fresh_temp_dir("startup_handoff_", test);
    const fs::path copy = d / "handoff_copy";
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);
    const std::string cmd = "PSX_HANDOFF_COPY=1 '" + copy.string() + "' --gtest_filter=LauncherHandoff." + test;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << test;
    fs::remove_all(d);
}

TEST(LauncherHandoff, LaunchCopiesBack)
{
    if (!in_copy()) return run_in_copy("LaunchCopiesBack");
    Folder f;
    StartupOptions o;
    o.force_launcher = true;
    o.players = 2;
    o.p1_deadzone = 3277;
    o.game_id = "SLES-01234";
    const fs::path game_toml = f.d / "game.toml";
    { FILE* t = std::fopen(game_toml.c_str(), "wb"); std::fputs("[controller]\nmultitap_analog = true\n", t); std::fclose(t); }
    o.game_config_path = game_toml.string();
    host_volume_set(80);
    g_hotkey_pad_rewind = 1272, g_hotkey_pad_save_state_menu = 4000;  // 4000: a combination of buttons
    g_hotkey_pad_fast_forward = 27, g_hotkey_pad_fast_forward_toggle = 0;  // 27 is no code
    launcher_set_backend(editing_backend);
    EXPECT_EQ(startup_launcher(f.argv, o), kContinue);
    launcher_set_backend(nullptr);
    // What the launcher was offered.
    EXPECT_EQ(g_seen.player_source[0], 1);
    EXPECT_EQ(g_seen.player_source[1], 0);
    EXPECT_EQ(g_seen.pad_deadzone[0], 10);  // (3277 * 100 + 16383) / 32767
    EXPECT_EQ(g_seen.rewind_depth, 50);
    EXPECT_EQ(g_seen.multitap, 1);
    EXPECT_EQ(g_seen.volume, 80);
    EXPECT_EQ(g_seen.assist_pads[0], 1272);
    EXPECT_EQ(g_seen.assist_pads[1], 4000);
    EXPECT_EQ(g_seen.assist_pads[2], 1528);
    EXPECT_EQ(g_seen.assist_pads[3], 0);
    EXPECT_TRUE(g_seen_bios_check);
    EXPECT_EQ(g_seen_region, "(Europe)");
    EXPECT_EQ(g_seen_assist_count, 4);
    EXPECT_EQ(g_seen_labels, "Rewind;Save states;Fast-forward;Fast-forward toggle;");
    // The running configuration after the launch.
    EXPECT_EQ(host_volume_get(), 35);
    EXPECT_EQ(g_hotkey_pad_rewind, 5);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 105);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 0);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(g_video_scale, 3);
    EXPECT_EQ(g_video_aspect_num * 9, g_video_aspect_den * 16);
    EXPECT_FALSE(o.multitap_analog);
    EXPECT_NE(test_files::read_whole_file(game_toml).find("multitap_analog = false"), std::string::npos);
    // The run and settings.toml after the launch.
    EXPECT_EQ(o.p2_source, "0300aabbccdd");
    EXPECT_EQ(o.p1_deadzone, 16383);  // 50 * 32767 / 100
    EXPECT_FALSE(o.multitap_enabled);
    const UserSettings s = load_user_settings(f.d / "settings.toml");
    ASSERT_FALSE(s.syntax_error);
    EXPECT_TRUE(s.has_rewind && s.rewind);
    EXPECT_EQ(s.rewind_depth, 150);
    EXPECT_EQ(s.pad_device[1], "0300aabbccdd");
    EXPECT_EQ(s.player_name, "Tester");
    EXPECT_FALSE(s.multitap);
    EXPECT_EQ(s.rewind_pad, 5);
    EXPECT_EQ(s.save_state_menu_pad, 2040);
    EXPECT_EQ(s.fast_forward_pad, 105);
    EXPECT_EQ(s.renderer, 0);
    EXPECT_TRUE(fs::exists(f.d / "keybinds.ini"));  // the bindings beside the executable
    EXPECT_TRUE(fs::exists(f.d / "input.ini"));
}

int play_backend(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    g_seen = m->settings;
    m->result = 1;  // PLAY
    return 1;
}

// The launcher is seeded from the values in effect, not from settings.toml: a game TOML's video
// value shows and survives GIOCA (PLAY), and so do start-up's resets of values that mods own
// (settings.toml's 16:9 and frame interpolation are clamped to 4:3 and off). What the launcher does
// not show stays in settings.toml as the user wrote it.
TEST(LauncherHandoff, SeedIsTheValuesInEffect)
{
    if (!in_copy()) return run_in_copy("SeedIsTheValuesInEffect");
    Folder f;
    const fs::path game_toml = f.d / "game.toml";
    {
        std::string text = test_files::read_whole_file(PSX_DEMO_GAME_TOML);
        ASSERT_EQ(text.find("[video]"), std::string::npos) << "the demo's game TOML grew a [video] table";
        text += "\n[video]\nsupersampling = 2\n";
        FILE* t = std::fopen(game_toml.c_str(), "wb");
        std::fputs(text.c_str(), t);
        std::fclose(t);
    }
    {
        FILE* t = std::fopen((f.d / "settings.toml").c_str(), "wb");
        std::fputs("[video]\naspect_ratio = \"16:9\"\nframe_interpolation = true\nframe_interpolation_fps = 120\n"
                   "vsync = \"off\"\nlow_latency_input = false\n[quillo_timing]\nmode = \"easy\"\n"
                   "[controller]\np3_device = \"keyboard\"\n",
                   t);
        std::fclose(t);
    }
    std::string toml = game_toml.string();
    char launcher[] = "--launcher", game[] = "--game";
    char* argv[] = {f.argv[0], game, toml.data(), launcher, nullptr};
    StartupOptions o;
    ASSERT_EQ(startup_parse_command_line(4, argv, o), kContinue);
    testing::internal::CaptureStdout();
    ASSERT_EQ(startup_configure(4, argv, o), kContinue);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("clamping display aspect 16:9 -> 4:3"), std::string::npos) << said;
    EXPECT_NE(said.find("Frame interpolation is mod-owned"), std::string::npos) << said;
    // Values in effect that neither file gave (as an environment switch or a command line leaves them).
    g_video_aa = 0, g_video_texfilter = 1, g_video_screen = 2, g_video_scanlines = true, g_fullscreen = 1;
    g_audio_spu_hq = true, g_rewind_enabled = 1, g_video_win_w = 1600, g_video_renderer = 0;
    launcher_set_backend(play_backend);
    EXPECT_EQ(startup_launcher(argv, o), kContinue);
    launcher_set_backend(nullptr);
    startup_overlay_worker_join(o);
    // Shown.
    EXPECT_EQ(g_seen.supersampling, 2);
    EXPECT_EQ(g_seen.aspect, 0);
    EXPECT_EQ(g_seen.widescreen, 0);
    EXPECT_EQ(g_seen.frame_interp, 0);
    EXPECT_EQ(g_seen.interp_fps, 0);
    EXPECT_EQ(g_seen.anti_aliasing, 0);
    EXPECT_EQ(g_seen.texture_filter, 1);
    EXPECT_EQ(g_seen.screen_kind, 2);
    EXPECT_EQ(g_seen.fullscreen, 1);
    EXPECT_EQ(g_seen.spu_hq, 1);
    EXPECT_EQ(g_seen.rewind_enabled, 1);
    EXPECT_EQ(g_seen.window_width, 1600);
    EXPECT_EQ(g_seen.renderer, 1);  // software in effect, but settings.toml named no renderer
    // Applied.
    EXPECT_EQ(g_video_scale, 2);
    EXPECT_EQ(g_video_aspect_num * 3, g_video_aspect_den * 4);
    EXPECT_EQ(g_frame_interpolation, 0);
    EXPECT_EQ(g_frame_interpolation_fps, 0);
    // Written.
    const UserSettings s = load_user_settings(f.d / "settings.toml");
    ASSERT_FALSE(s.syntax_error);
    EXPECT_TRUE(s.has_supersampling);
    EXPECT_EQ(s.supersampling, 2);
    EXPECT_TRUE(s.has_aspect_ratio);
    EXPECT_EQ(s.aspect_num * 3, s.aspect_den * 4);
    EXPECT_TRUE(s.has_frame_interpolation);
    EXPECT_FALSE(s.frame_interpolation);
    EXPECT_EQ(s.frame_interpolation_fps, 0);
    EXPECT_TRUE(s.has_antialiasing && !s.antialiasing);
    EXPECT_EQ(s.texture_filtering, 1);
    EXPECT_EQ(s.crt_filter, 2);
    EXPECT_TRUE(s.has_scanlines && s.scanlines);
    EXPECT_EQ(s.fullscreen, 1);
    EXPECT_TRUE(s.has_spu_hq && s.spu_hq);
    EXPECT_TRUE(s.has_rewind && s.rewind);
    EXPECT_EQ(s.window_width, 1600);
    EXPECT_TRUE(s.has_renderer);
    EXPECT_EQ(s.renderer, 1);
    EXPECT_TRUE(s.has_geometry_correction && !s.geometry_correction);
    EXPECT_TRUE(s.has_perspective_texturing && !s.perspective_texturing);
    // Kept as the user wrote them.
    EXPECT_TRUE(s.has_vsync);
    EXPECT_EQ(s.vsync, 0);
    EXPECT_TRUE(s.has_low_latency_input);
    EXPECT_FALSE(s.low_latency_input);
    EXPECT_EQ(s.quillo_mode, "easy");
    EXPECT_TRUE(s.has_pad_device[2]);
    EXPECT_EQ(s.pad_device[2], "keyboard");
    // Mod-owned values are never written.
    EXPECT_FALSE(s.has_auto_skip_fmv);
    EXPECT_FALSE(s.has_turbo_loads);
}

TEST(LauncherHandoff, RelaunchSavesNothingAndQuitEnds)
{
    if (!in_copy()) return run_in_copy("RelaunchSavesNothingAndQuitEnds");
    Folder f;
    StartupOptions o;
    o.force_launcher = true;
    launcher_set_backend(relaunch_backend);
    EXPECT_EQ(startup_launcher(f.argv, o), kContinue);
    EXPECT_FALSE(fs::exists(f.d / "settings.toml"));
    launcher_set_backend(quit_backend);
    testing::internal::CaptureStdout();
    EXPECT_EQ(startup_launcher(f.argv, o), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("psxvarnok: launcher closed; exiting.\n"), std::string::npos);
    launcher_set_backend(nullptr);
    EXPECT_FALSE(fs::exists(f.d / "settings.toml"));
}

// A --disc that the launcher does not use is said on standard error and in the launcher's error
// line, naming the path and why; the launcher shows the game TOML's disc as before. A missing file,
// and one too long for the launcher's game field (its message box stays away in headless mode).
TEST(LauncherHandoff, UnusedDiscIsSaidInTheErrorLine)
{
    if (!in_copy()) return run_in_copy("UnusedDiscIsSaidInTheErrorLine");
    Folder f;
    const std::string toml_disc = (f.d / "toml_disc.cue").string();
    { FILE* t = std::fopen(toml_disc.c_str(), "wb"); std::fputs("FILE \"toml_disc.bin\" BINARY\n", t); std::fclose(t); }
    std::string deep = f.d.string();
    while (deep.size() < 600) deep += "/" + std::string(150, 'd');
    const std::string missing = (f.d / "nothere.cue").string(), too_long = deep + "/game.cue";
    // At the limit: 511 bytes (made, and used) and 512 (refused, though it is not there either).
    std::string at = f.d.string();
    while (511 - at.size() - 1 > 200) at += "/" + std::string(150, 'e');
    fs::create_directories(at);
    const std::string fits = at + "/" + std::string(511 - at.size() - 1 - 4, 'g') + ".cue", over = fits.substr(0, 507) + "h.cue";
    ASSERT_EQ(fits.size(), 511u);
    ASSERT_EQ(over.size(), 512u);
    { FILE* t = std::fopen(fits.c_str(), "wb"); std::fputs("FILE \"g.bin\" BINARY\n", t); std::fclose(t); }
    const struct Case {
        std::string disc, line, err;
    } cases[] = {
        {fits, "", ""},
        {over, "--disc not used: the path is 512 bytes long; the launcher holds at most 511: " + over,
         "psxvarnok: --disc not used: the path is 512 bytes long; the launcher holds at most 511: " + over + "\n"},
        {missing, "--disc not used: no such file: " + missing, "psxvarnok: --disc not used: no such file: " + missing + "\n"},
        {too_long, "--disc not used: the path is " + std::to_string(too_long.size()) + " bytes long; the launcher holds at most 511: " + too_long,
         "psxvarnok: --disc not used: the path is " + std::to_string(too_long.size()) + " bytes long; the launcher holds at most 511: " + too_long + "\n"},
    };
    g_headless = true;
    launcher_set_backend(noting_backend);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc.substr(0, 80));
        StartupOptions o;
        o.force_launcher = true;
        o.disc_path = toml_disc;
        o.disc_arg = c.disc;
        g_seen_error_line.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(startup_launcher(f.argv, o), kContinue);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.err.empty()) EXPECT_EQ(err.find("--disc"), std::string::npos) << err;
        else EXPECT_NE(err.find(c.err), std::string::npos) << err;
        // The error line holds what fits of it (255 bytes), never cut inside a character.
        EXPECT_EQ(g_seen_error_line, c.line.substr(0, 255));
        const std::string shown = c.line.empty() ? c.disc : toml_disc;
        EXPECT_EQ(g_seen_disc, shown);
        EXPECT_EQ(o.disc_path, shown);
    }
    launcher_set_backend(nullptr);
    g_headless = false;
}

// A disc that no read could finish (a FIFO) is refused before the launcher opens to check it,
// whether --disc or the game TOML names it: one start-up line, status 1, no window.
TEST(LauncherHandoff, DiscNoReadFinishesEndsStartUpBeforeTheWindow)
{
    if (!in_copy()) return run_in_copy("DiscNoReadFinishesEndsStartUpBeforeTheWindow");
    Folder f;
    const std::string fifo = (f.d / "game.bin").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string line = "psxvarnok: disc image " + fifo + " is a FIFO, not a disc image file; exiting.\n";
    g_headless = true;
    launcher_set_backend(noting_backend);
    for (const bool from_command_line : {true, false}) {
        SCOPED_TRACE(from_command_line ? "--disc" : "the game TOML's disc");
        StartupOptions o;
        o.force_launcher = true;
        o.disc_path = fifo;
        if (from_command_line) o.disc_arg = fifo;
        g_seen_disc = "not shown";
        testing::internal::CaptureStderr();
        EXPECT_EQ(startup_launcher(f.argv, o), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_EQ(g_seen_disc, "not shown");
    }
    launcher_set_backend(nullptr);
    g_headless = false;
}

}  // namespace
