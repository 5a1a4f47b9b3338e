// Every TOML reader checks that its file is well-formed UTF-8 before the TOML library sees it,
// and reports ill-formed text as its own syntax error with the byte offset.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "config/bios_profile.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/toml_input.h"
#include "config/user_settings.h"
#include "tests/config/game_test_util.h"

namespace fs = std::filesystem;
using game_test::TempProject;

namespace {

// Reaches an out-of-bounds read inside the TOML library's literal-string parser.
const std::string kBadLiteral = std::string("'\xD0(r'\xD0(r", 8);

std::string thrown_by(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(TomlInput, Utf8ErrorOffsets) {
    constexpr size_t ok = std::string_view::npos;
    const struct {
        const char* what;
        std::string bytes;
        size_t offset;
    } cases[] = {
        {"ascii", "a = 1\n", ok},
        {"two, three and four bytes", "x = \"\xC3\xA0\xE2\x82\xAC\xF0\x9F\x98\x80\"", ok},
        {"lowest and highest of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", ok},
        {"empty", "", ok},
        {"lone continuation byte", "ab\x80", 2},
        {"overlong two-byte form", "a\xC0\xAF", 1},
        {"overlong C1", "\xC1\xBF", 0},
        {"overlong three-byte form", "a\xE0\x9F\xBF", 1},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
        {"surrogate", "ab\xED\xA0\x80", 2},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5 lead byte", "\xF5\x80\x80\x80", 0},
        {"FF byte", "x\xFF", 1},
        {"sequence cut by the end", "abc\xE2\x82", 3},
        {"sequence cut by ascii", "\xE2(\xAC", 0},
        {"the library's crashing input", kBadLiteral, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(PSXVarnokV4::utf8_error_offset(c.bytes), c.offset) << c.what;
}

TEST(TomlInput, EveryReaderRefusesIllFormedUtf8AsItsSyntaxError) {
    TempProject dir;
    // The offset counts from the start of the file.
    const std::string body = "[game]\nname = \"ok\"\n" + kBadLiteral;
    const fs::path game = dir.write("game.toml", body);
    EXPECT_EQ(thrown_by([&] { PSXVarnokV4::load_game_config(game); }),
              "TOML syntax error in " + game.string() + ": invalid UTF-8 at byte 20");
    const fs::path bios = dir.write("bios.toml", "[program]\n" + kBadLiteral);
    EXPECT_EQ(thrown_by([&] { PSXVarnokV4::load_bios_config(bios); }),
              "TOML syntax error in " + bios.string() + ": invalid UTF-8 at byte 11");
    const fs::path options = dir.write("options.toml", kBadLiteral);
    EXPECT_EQ(thrown_by([&] { PSXVarnokV4::load_game_options(options); }), "invalid UTF-8 at byte 1");

    const fs::path settings = dir.write("settings.toml", "[video]\nrenderer = \"opengl\"\n" + kBadLiteral);
    const PSXVarnokV4::UserSettings u = PSXVarnokV4::load_user_settings(settings);
    EXPECT_TRUE(u.syntax_error);
    EXPECT_FALSE(u.has_renderer);
}

TEST(TomlInput, WellFormedTextOutsideAsciiStillReads) {
    TempProject dir;
    const fs::path settings = dir.write("settings.toml", "[netplay]\nplayer_name = 'Nicolò \xE2\x82\xAC'\n");
    const PSXVarnokV4::UserSettings u = PSXVarnokV4::load_user_settings(settings);
    EXPECT_FALSE(u.syntax_error);
    EXPECT_EQ(u.player_name, "Nicol\xC3\xB2 \xE2\x82\xAC");
    EXPECT_EQ(thrown_by([&] { PSXVarnokV4::parse_toml_file((dir.root() / "none.toml").string()); }),
              "toml::parse: file open error -> " + (dir.root() / "none.toml").string());
    EXPECT_EQ(thrown_by([&] { PSXVarnokV4::parse_toml_file(dir.root().string()); }),
              "toml::parse: file open error -> " + dir.root().string());
}

}  // namespace
