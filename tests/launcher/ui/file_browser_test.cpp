// The built-in file browser on a temporary tree: pattern matching and listing order against a Python
// reference of the rule, a disc picked through the browser reaching the model, over-long paths cut
// to the browser's buffers; and the shader preset names and order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <imgui.h>

#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "../model/model_fixture.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

std::string run(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

void touch(const fs::path& p) { write_file(p, "x"); }

TEST(BuiltinBrowser, MatchesAndOrdersAsTheReferenceRule)
{
    WorkDir dir("browser");
    const fs::path t = dir / "tree";
    // No two names differ in letter case only: the rule leaves their order open.
    for (const char* d : {"gamma", "alpha", "Beta", "beta2", "ALPHA_b"}) fs::create_directories(t / d);
    for (const char* f : {"Game.CUE", "game.cue.txt", "b.bin", "a.BIN", "ab.bin", "A.bin_", "Zed.cue", "_x.cue", "GBA_BIOS.BIN", "readme"})
        touch(t / f);
    fs::create_symlink(t / "missing-target", t / "broken.cue");  // a link to nothing is left out
    struct Case {
        std::vector<std::string> patterns;
    } cases[] = {{{"*.cue", "*.bin"}}, {{}}, {{"gba_bios.bin"}}, {{"*"}}, {{"*.CUE"}}};
    for (const Case& c : cases) {
        LauncherBrowser b{};
        lm_copy_text(b.folder, sizeof b.folder, t.string().c_str());
        b.patterns = c.patterns;
        int ok = 0;
        const std::vector<PickerEntry> got = builtin_picker_list(&b, &ok);
        EXPECT_EQ(ok, 1);
        std::string names;
        for (const PickerEntry& e : got) names += fs::path(e.path).filename().string() + "\n";
        std::string cmd = "python3 " PSX_SOURCE_DIR "/tests/launcher/ui/picker_order.py '" + t.string() + "'";
        for (const std::string& p : c.patterns) cmd += " '" + p + "'";
        EXPECT_EQ(names, run(cmd)) << cmd;
    }
    LauncherBrowser b{};
    b.patterns = {"*.cue", "*.bin"};
    EXPECT_TRUE(builtin_picker_matches(&b, "/x/GAME.CUE"));
    EXPECT_FALSE(builtin_picker_matches(&b, "/x/game.cue.txt"));
    // An unreadable folder lists nothing and says so.
    lm_copy_text(b.folder, sizeof b.folder, (t / "nowhere").string().c_str());
    int ok = 1;
    EXPECT_TRUE(builtin_picker_list(&b, &ok).empty());
    EXPECT_EQ(ok, 0);
}

TEST(BuiltinBrowser, DiscHintOpensItsFolderAndThePickReachesTheModel)
{
    WorkDir dir("browser_pick");
    const fs::path discs = dir / "discs";
    fs::create_directories(discs);
    const std::string cue = (discs / "Demo Disc.cue").string();
    write_file(cue, "FILE \"demo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    touch(discs / "demo.bin");
    VarnokLauncherCDescriptor d = psx_descriptor();
    VarnokLauncherCSettings s = blank_settings();
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    setenv("VARNOK_DISC_HINT", cue.c_str(), 1);
    static const char* const kPatterns[] = {"*.cue", "*.bin"};
    request_file_picker(m.get(), PICK_GAME, nullptr, kPatterns, 2, "Disc image (.cue .bin)", false);
    unsetenv("VARNOK_DISC_HINT");
    ASSERT_TRUE(g_rom_picker.open);  // no desktop picker in this build: the built-in browser
    EXPECT_STREQ(g_rom_picker.title, "Select game file");
    EXPECT_EQ(fs::path(g_rom_picker.folder), discs);
    EXPECT_STREQ(g_rom_picker.selected, cue.c_str());
    ASSERT_TRUE(builtin_picker_matches(&g_rom_picker, g_rom_picker.selected));
    EXPECT_EQ(builtin_picker_deliver(m.get(), g_rom_picker.kind, g_rom_picker.selected), 1);
    EXPECT_STREQ(launcher_model_rom_path(m.get()), cue.c_str());
    g_rom_picker.open = false;
    launcher_model_shutdown(m.get());
}

TEST(BuiltinBrowser, OverLongPathsAreCutToTheBuffers)
{
    WorkDir dir("browser_long");
    fs::path deep = dir.path();
    while (deep.string().size() < 1200) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    const fs::path file = deep / "long.cue";
    touch(file);
    setenv("VARNOK_DISC_HINT", file.string().c_str(), 1);
    request_file_picker(nullptr, PICK_GAME, std::string(200, 'T').c_str(), nullptr, 0, nullptr, false);
    unsetenv("VARNOK_DISC_HINT");
    EXPECT_EQ(std::strlen(g_rom_picker.selected), 1023u);
    EXPECT_EQ(std::string(g_rom_picker.selected), file.string().substr(0, 1023));
    EXPECT_EQ(std::strlen(g_rom_picker.folder), 1023u);
    EXPECT_EQ(std::strlen(g_rom_picker.title), 95u);
    g_rom_picker.open = false;
}

TEST(ShaderPresets, NamesInTitleCaseSortedByBytes)
{
    WorkDir dir("shaders");
    const fs::path root = dir / "assets/shaders";
    for (const char* d : {"_private", "Retro", "crt", ".git", "deep/_x"}) fs::create_directories(root / d);
    for (const char* f : {"_private/test.glsl", ".hidden.glslp", "Retro/scan_lines.GLSL", "crt/crt-geom.glslp", "xy.glsl",
                          "xY.glsl", "B.glsl", "notes.txt", "deep/_x/y.glsl", ".git/z.glsl", "plain.GlSlP"})
        touch(root / f);
    const std::vector<ShaderPresetEntry> got = launcher_shader_presets_scan("assets/shaders");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"B", "assets/shaders/B.glsl"},
        {"Crt Crt Geom", "assets/shaders/crt/crt-geom.glslp"},
        {"Plain", "assets/shaders/plain.GlSlP"},
        {"Retro Scan Lines", "assets/shaders/Retro/scan_lines.GLSL"},
        {"XY", "assets/shaders/xY.glsl"},  // byte order: "Y" before "y"
        {"Xy", "assets/shaders/xy.glsl"},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].first) << i;
        EXPECT_EQ(got[i].path, want[i].second) << i;
    }
    EXPECT_TRUE(launcher_shader_presets_scan("assets/none").empty());
}

}  // namespace
