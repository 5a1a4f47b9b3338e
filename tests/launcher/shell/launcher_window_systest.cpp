// The launcher window run in a real window: a scripted run quits and captures the window, a back
// end's launch copies the edited settings back and names the disc, a relaunch keeps its path, and
// the first window size follows the usable area.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "../model/model_fixture.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

// SDL stays up between runs, as start-up keeps it (the window libraries it loaded stay mapped).
const bool kPreserve = (varnok_launcher_set_preserve_sdl(1), true);

std::string run_capture(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(LauncherWindow, ScriptedRunQuitsAndCaptures)
{
    WorkDir dir("window_script");
    const std::string shot = (dir / "s.png").string();
    const std::string script = "view:settings;bogus;shot:" + shot + ";shot:" + (dir / "none/x.png").string();
    setenv("LQT_SCRIPT", script.c_str(), 1);
    setenv("LQT_FORCE_USABLE_BOUNDS", "1920x700", 1);
    VarnokLauncherCDescriptor d = psx_descriptor();
    const std::string cfg = (dir / "config.ini").string(), kb = (dir / "keybinds.ini").string();
    d.config_ini_path = cfg.c_str();
    d.keybinds_path = kb.c_str();
    VarnokLauncherCSettings s = blank_settings(), before = blank_settings();
    char out[1024] = "untouched";
    testing::internal::CaptureStderr();
    const int r = varnok_launcher_run_window(nullptr, &s, &d, nullptr, "/discs/game.cue", out, sizeof out);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("LQT_SCRIPT");
    unsetenv("LQT_FORCE_USABLE_BOUNDS");
    EXPECT_EQ(r, 1);  // a scripted run ends with the quit result: never a launch
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_NE(err.find("[dbg] script: 4 commands\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] unknown command: bogus\n"), std::string::npos) << err;
    // The usable area 1920 x 700 gives a first window of 820 x 636; fitting the 1100 x 880 request to
    // the display then makes it 1100 wide and as tall as the area less the 2 x 16 margin: 668.
    EXPECT_NE(err.find("[dbg] shot -> " + shot + " (1100x668)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] shot FAILED -> " + (dir / "none/x.png").string() + "\n"), std::string::npos) << err;
    const std::string dims = run_capture("python3 " PSX_SOURCE_DIR "/tests/host/frontend/frontend_png_decode.py " + shot +
                                         " " + (dir / "s.rgb").string());
    EXPECT_EQ(dims, "1100 668\n");
    // The backdrop's gradient ends in the theme's colour 0 (0.039, 0.047, 0.078) -> 10, 12, 20 at the
    // bottom edge, where nothing else is drawn.
    const std::string rgb = test_files::read_whole_file(dir / "s.rgb");
    ASSERT_EQ(rgb.size(), 1100u * 668u * 3u);
    const size_t bottom_left = (size_t)667 * 1100 * 3;
    EXPECT_NEAR((unsigned char)rgb[bottom_left + 0], 10, 1);
    EXPECT_NEAR((unsigned char)rgb[bottom_left + 1], 12, 1);
    EXPECT_NEAR((unsigned char)rgb[bottom_left + 2], 20, 1);
    EXPECT_TRUE(fs::exists(kb));  // the bindings were loaded (the keyboard file is created)
    const double ms = launcher_first_frame_ms();
    EXPECT_GT(ms, 0.0);
    std::printf("first frame after %.1f ms\n", ms);
}

int launching_backend(LauncherPlatform* p, LauncherModel* m, const LauncherTheme*)
{
    EXPECT_NE(p->window, nullptr);
    m->settings.volume = 37;
    m->settings.player_source[1] = 2;
    m->result = 1;
    return 1;
}

int relaunching_backend(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    std::strcpy(m->relaunch_exe, "/opt/game/other");
    m->result = 3;
    return 3;
}

TEST(LauncherWindow, LaunchAndRelaunchHandBack)
{
    WorkDir dir("window_launch");
    VarnokLauncherCDescriptor d = psx_descriptor();
    VarnokLauncherCSettings s = blank_settings();
    s.volume = 80;
    char out[16];
    launcher_set_backend(launching_backend);
    EXPECT_EQ(varnok_launcher_run_window("T", &s, &d, nullptr, "/discs/a-rather-long-name.cue", out, sizeof out), 0);
    EXPECT_EQ(s.volume, 37);
    EXPECT_EQ(s.player_source[1], 2);
    EXPECT_STREQ(out, "/discs/a-rather");  // cut to the buffer
    char exe[64];
    EXPECT_EQ(varnok_launcher_relaunch_exe(exe, sizeof exe), 0);
    launcher_set_backend(relaunching_backend);
    EXPECT_EQ(varnok_launcher_run_window("T", &s, &d, nullptr, nullptr, out, sizeof out), 3);
    EXPECT_STREQ(out, "");
    ASSERT_EQ(varnok_launcher_relaunch_exe(exe, sizeof exe), 1);
    EXPECT_STREQ(exe, "/opt/game/other");
    launcher_set_backend(nullptr);
}

TEST(LauncherWindow, FirstSizeAndScale)
{
    struct Case {
        int W, H, w, h;
    } cases[] = {{1920, 700, 820, 636}, {800, 600, 670, 536}, {1280, 1024, 1100, 880}, {1920, 0, 1100, 880},
                 {64, 900, 1100, 880}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        launcher_initial_size(1100, 880, c.W, c.H, &w, &h);
        EXPECT_EQ(w, c.w) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.h) << c.W << "x" << c.H;
    }
    struct Scale {
        const char* value;
        float want;
    } scales[] = {{"1", 1.0f}, {"5", 1.0f}, {"2", 2.0f}, {"4", 4.0f}, {"1.5", 1.5f}, {"x", 1.0f}, {"", 1.0f}};
    for (const Scale& s : scales) {
        setenv("LQT_FORCE_SCALE", s.value, 1);
        EXPECT_FLOAT_EQ(launcher_forced_scale(1.0f), s.want) << s.value;
    }
    unsetenv("LQT_FORCE_SCALE");
    int W = 0, H = 0;
    setenv("LQT_FORCE_USABLE_BOUNDS", "1920x0", 1);
    EXPECT_EQ(launcher_forced_usable_bounds(&W, &H), 0);
    setenv("LQT_FORCE_USABLE_BOUNDS", "1920x700", 1);
    EXPECT_EQ(launcher_forced_usable_bounds(&W, &H), 1);
    EXPECT_EQ(W * 10000 + H, 1920 * 10000 + 700);
    unsetenv("LQT_FORCE_USABLE_BOUNDS");
}

}  // namespace
