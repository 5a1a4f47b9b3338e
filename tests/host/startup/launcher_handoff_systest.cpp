// Start-up hands its settings to the launcher window and takes the edited ones back on a launch:
// into the run and into settings.toml; a relaunch or a failed window saves nothing; a quit ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/user_settings.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using namespace PSXVarnokV4;

namespace {

VarnokLauncherCSettings g_seen;

int editing_backend(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    g_seen = m->settings;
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
    launcher_set_backend(editing_backend);
    EXPECT_EQ(startup_launcher(f.argv, o), kContinue);
    launcher_set_backend(nullptr);
    // What the launcher was offered.
    EXPECT_EQ(g_seen.player_source[0], 1);
    EXPECT_EQ(g_seen.player_source[1], 0);
    EXPECT_EQ(g_seen.pad_deadzone[0], 10);  // (3277 * 100 + 16383) / 32767
    EXPECT_EQ(g_seen.rewind_depth, 50);
    EXPECT_EQ(g_seen.multitap, 1);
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
    EXPECT_TRUE(fs::exists(f.d / "keybinds.ini"));  // the bindings beside the executable
    EXPECT_TRUE(fs::exists(f.d / "input.ini"));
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

}  // namespace
