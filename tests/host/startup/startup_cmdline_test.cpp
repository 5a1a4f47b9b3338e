// The command line and PSX_HEADLESS into the start-up options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/startup/startup.h"
#include "support/disc_builder.h"

namespace {

using PSXVarnokV4::StartupOptions;

// Each call stands for one fresh process start: new options, a cleared headless flag and captured
// stderr, which goes to err when the caller wants to check a warning.
StartupOptions parse(std::vector<std::string> args, std::string* err = nullptr)
{
    // The program name takes argv[0] and must go in before the pointers are collected, since an
    // insertion can move the strings and leave argv dangling.
    args.insert(args.begin(), "psxvarnok-game");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    StartupOptions o;
    // This flag is a global that outlives a call, so a case that passed --headless would otherwise
    // still show in the next one.
    PSXVarnokV4::g_headless = false;
    testing::internal::CaptureStderr();
    PSXVarnokV4::startup_parse_command_line(static_cast<int>(args.size()), argv.data(), o);
    const std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return o;
}

TEST(StartupCommandLine, DefaultsAndPlainOptions)
{
    // An inherited value could set the headless flag and no_launcher by itself, and the --headless
    // checks below would then prove nothing.
    unsetenv("PSX_HEADLESS");
    StartupOptions o = parse({});
    EXPECT_EQ(o.bios_path, "bios/SCPH1001.BIN");
    EXPECT_FALSE(o.bios_explicit);
    EXPECT_EQ(o.renderer_choice, -1);
    EXPECT_FALSE(o.game_config_arg || o.disc_arg || o.memcard_dir_arg || o.window_title_arg);

    // Renderer names are case-sensitive: "Vulkan" leaves the choice at -1, while "vulkan" gives 2.
    o = parse({"--renderer", "Vulkan"});
    EXPECT_EQ(o.renderer_choice, -1);
    o = parse({"--renderer", "vulkan", "--window-title", "T", "--debug-port", "4516", "x.bin"});
    EXPECT_EQ(o.renderer_choice, 2);
    EXPECT_EQ(*o.window_title_arg, "T");
    EXPECT_EQ(o.bios_path, "x.bin");  // the skipped port value is not taken as positional

    // A value-taking option as the last argument is ignored; a later positional still counts.
    o = parse({"--bios"});
    EXPECT_EQ(o.bios_path, "bios/SCPH1001.BIN");
    EXPECT_FALSE(o.bios_from_command_line);

    o = parse({"--bios", "a.bin", "--bios", "b.bin"});
    EXPECT_EQ(o.bios_path, "b.bin");
    std::string err;
    // The first positional selects the BIOS, the second is reported and dropped, and the later
    // --bios still replaces the first.
    o = parse({"first.bin", "second.bin", "--bios", "third.bin"}, &err);
    EXPECT_EQ(o.bios_path, "third.bin");
    EXPECT_NE(err.find("psxvarnok: ignoring unexpected positional argument after BIOS selection: second.bin\n"),
              std::string::npos);

    // --headless also sets no_launcher, and --launcher does not clear it: the options carry both.
    o = parse({"--headless", "--launcher"});
    EXPECT_TRUE(PSXVarnokV4::g_headless);
    EXPECT_TRUE(o.no_launcher);
    EXPECT_TRUE(o.force_launcher);

    // The 100-character bind address is cut to its first 63 characters.
    o = parse({"--net-bind", std::string(100, 'b'), "--net-session-id", "77"});
    EXPECT_EQ(std::string(o.netplay.bind), std::string(63, 'b'));
    EXPECT_EQ(o.netplay.session_id, 77u);
    EXPECT_EQ(o.netplay.enabled, 1);
    EXPECT_EQ(parse({}).netplay.enabled, 0);
}

TEST(StartupCommandLine, SplitPathIsRejoinedOnlyAfterAnOption)
{
    disc_test::TempDir dir;
    const std::string a = (dir / "My").string(), full = (dir / "My BIOS.bin").string();
    std::ofstream(full) << "x";
    // The pieces join with a space into "My BIOS.bin", which exists on disk; the rejoining stops
    // there, so --disc is still read as an option.
    StartupOptions o = parse({"--bios", a, "BIOS.bin", "--disc", "d.cue"});
    EXPECT_EQ(o.bios_path, full);
    EXPECT_EQ(*o.disc_arg, "d.cue");
    std::string err;
    // The same two pieces as plain positionals stay apart even though the joined file exists.
    o = parse({a, "BIOS.bin"}, &err);
    EXPECT_EQ(o.bios_path, a);
    EXPECT_NE(err.find("BIOS selection: BIOS.bin"), std::string::npos);

    // "My BIOS" and "My BIOS v2.bin" both exist: the longest run that names an entry wins, not
    // the first one found.
    const std::string shorter = (dir / "My BIOS").string(), longer = (dir / "My BIOS v2.bin").string();
    std::ofstream(shorter) << "x";
    std::ofstream(longer) << "y";
    o = parse({"--bios", a, "BIOS", "v2.bin", "--disc", "d.cue"});
    EXPECT_EQ(o.bios_path, longer);
    EXPECT_EQ(*o.disc_arg, "d.cue");
    // With no "v2.bin" piece before --disc, the longest run that exists is "My BIOS".
    o = parse({"--bios", a, "BIOS", "--disc", "d.cue"});
    EXPECT_EQ(o.bios_path, shorter);
}

TEST(StartupCommandLine, HeadlessFromTheEnvironment)
{
    const struct {
        const char* value;
        bool headless;
    } cases[] = {{"0", false}, {"", false}, {"1", true}, {"yes", true}, {"true", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("PSX_HEADLESS", c.value, 1);
        // parse clears the flag first, so a true value here can only come from the variable.
        const StartupOptions o = parse({});
        EXPECT_EQ(PSXVarnokV4::g_headless, c.headless);
        EXPECT_EQ(o.no_launcher, c.headless);
    }
    // Later tests in this process would otherwise start headless.
    unsetenv("PSX_HEADLESS");
}

}  // namespace
