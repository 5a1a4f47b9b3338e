/*
 * Checks the small parsers and path helpers behind the configuration: hex numbers, pad modes,
 * aspect ratios, output stems and the search for a project root. Most tests run a table of inputs
 * against exact results, and refusals are checked by their full message or by outputs left
 * untouched. The project root test instead builds one folder tree step by step, so its order
 * matters.
 */
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "config/config_values.h"
#include "config/game_test_util.h"

using namespace PSXVarnokV4;

TEST(ConfigValues, ParseHexAccepts) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Parsing stops at the first character that is not a hex digit, so "8001zz" gives 0x8001 and a
    // bare "0x" gives 0. A minus sign wraps modulo 2^32, which turns "-0x10" into 0xFFFFFFF0.
    const Case cases[] = {
        {"80010000", 0x80010000u},  {"0x80010000", 0x80010000u}, {"0X8001ABCD", 0x8001ABCDu},
        {"8001zz", 0x8001u},        {"ffffffff", 0xFFFFFFFFu},   {"  \t1f", 0x1Fu},
        {"+10", 0x10u},             {"-1", 0xFFFFFFFFu},         {"-0x10", 0xFFFFFFF0u},
        {"0x", 0u},                 {"0xg", 0u},   {" 0x", 0u},                 {"00000000000000000000001", 1u},
        {"abcdef12 trailing", 0xABCDEF12u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_hex(c.text, "ctx"), c.value) << c.text;
    }
}

// Text without a digit and text beyond 32 bits fail with different reasons. Callers see the field
// name and the original text, so the whole message is compared.
TEST(ConfigValues, ParseHexRefuses) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "config field 'game.entry_pc': expected hex string, got '' (no conversion)"},
        {"xyz", "config field 'game.entry_pc': expected hex string, got 'xyz' (no conversion)"},
        {"-", "config field 'game.entry_pc': expected hex string, got '-' (no conversion)"},
        {"100000000", "config field 'game.entry_pc': expected hex string, got '100000000' (out of range)"},
        {"-100000000", "config field 'game.entry_pc': expected hex string, got '-100000000' (out of range)"},
        {"0xffffffffffffffffff", "config field 'game.entry_pc': expected hex string, got "
                                 "'0xffffffffffffffffff' (out of range)"},
    };
    for (const auto& c : cases) {
        try {
            parse_hex(c.text, "game.entry_pc");
            // Reached only when nothing was thrown; without it an accepted value would pass
            // unnoticed.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ConfigValues, PadModes) {
    // The fallback 7 is not a real mode, so getting it back shows that the name was not
    // recognised.
    EXPECT_EQ(pad_mode_from_string("DIGITAL", 7), 2);
    EXPECT_EQ(pad_mode_from_string("Analog", 7), 1);
    EXPECT_EQ(pad_mode_from_string("dualshock", 7), 7);
    EXPECT_EQ(pad_mode_from_string("", 2), 2);
    try {
        pad_mode_from_string("HYBRID", 1);
        ADD_FAILURE() << "hybrid accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                     "game.toml value. Use \"analog\" or \"digital\" here.");
    }
    // The settings route maps hybrid to 1, where the game.toml route above throws.
    EXPECT_EQ(pad_mode_from_settings_string("HYBRID", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("digital", 1), 2);
    EXPECT_EQ(pad_mode_from_settings_string("ANALOG", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("other", 5), 5);
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
    EXPECT_STREQ(pad_mode_to_string(-3), "analog");
}

TEST(ConfigValues, AspectRatio) {
    struct Ok {
        const char* text;
        int w, h;
    };
    // A width of 0 marks a row that must be refused.
    const Ok ok[] = {{"4:3", 4, 3},   {"16:9", 16, 9},   {"21:9", 21, 9}, {"32:9", 32, 9},
                     {"32:18", 32, 18}, {" 16: 9", 16, 9}, {"+16:9", 16, 9}, {"99:99", 0, 0}};
    for (const auto& c : ok) {
        int w = -5, h = -5;
        if (c.w == 0) {
            // 99:99 is narrower than 4:3.
            EXPECT_FALSE(parse_aspect_ratio(c.text, w, h));
            continue;
        }
        ASSERT_TRUE(parse_aspect_ratio(c.text, w, h)) << c.text;
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    // The shape must lie from 4:3 to 32:9, so 5:4 and 65:18 fall just outside. Space is allowed
    // before a number but not after it.
    const char* const bad[] = {"3:4",  "33:9", "100:75", ":9",  "16:",   "16:9:1", "16 :9", "16/9",
                               "0:1",  "4:0",  "-4:3",   "",    ":",     "4:3 ",   "a:b",   "99999999999999999999:9",
                               "4:2x", "1:1",  "5:4",    "65:18"};
    for (const char* text : bad) {
        int w = -5, h = -6;
        EXPECT_FALSE(parse_aspect_ratio(text, w, h)) << text;
        // A refusal must leave both outputs as the caller set them.
        EXPECT_EQ(w, -5) << text;
        EXPECT_EQ(h, -6) << text;
    }
}

TEST(ConfigValues, DeriveOutStem) {
    // Only one final .bin or .exe is removed, in any case, so "a.bin.exe" keeps "a.bin".
    const std::pair<const char*, const char*> cases[] = {
        {"IMAGE.BIN", "IMAGE"}, {"game.exe", "game"}, {".bin", ""},          {"bin", "bin"},
        {"a.iso", "a.iso"},     {"x.ExE", "x"},       {"main.psx", "main.psx"}, {"a.bin.exe", "a.bin"},
        {"", ""},               {"exe", "exe"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(derive_out_stem(in), out) << in;
}

TEST(ConfigValues, FindProjectRoot) {
    namespace fs = std::filesystem;
    // TempProject puts a .gitignore at its root; a deeper folder with no marker climbs to it.
    game_test::TempProject project;
    const fs::path file = project.write("a/b/game.toml", "");
    EXPECT_EQ(find_project_root(file), project.root());

    // Marker in the grandparent of the file's folder wins over the outer .gitignore.
    fs::create_directory(project.root() / "g");
    fs::create_directory(project.root() / "g" / ".git");
    const fs::path inner = project.write("g/p/d/x.toml", "");
    EXPECT_EQ(find_project_root(inner), project.root() / "g");

    // CMakeLists.txt counts too, and the nearest marker wins.
    const fs::path near = project.write("g/p/CMakeLists.txt", "");
    EXPECT_EQ(find_project_root(inner), near.parent_path());

    // A marker eight parents above the file's own folder is out of reach.
    const fs::path deep = project.write("h/1/2/3/4/5/6/7/8/f.toml", "");
    fs::remove(project.root() / ".gitignore");
    project.write("h/.gitignore", "");
    // With no marker within reach, the answer is the file's own folder.
    EXPECT_EQ(find_project_root(deep), deep.parent_path());
    // Seven parents above is the last one examined.
    const fs::path seven = project.write("h/1/2/3/4/5/6/7/f.toml", "");
    EXPECT_EQ(find_project_root(seven), project.root() / "h");

    // A relative path is made absolute first.
    const fs::path cwd = fs::current_path();
    fs::current_path(project.root() / "g" / "p");
    EXPECT_EQ(find_project_root("d/x.toml"), project.root() / "g" / "p");
    // The working directory is shared by the whole process, so it is put back for later tests.
    fs::current_path(cwd);
}
