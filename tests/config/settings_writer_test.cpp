// settings.toml writer and the game TOML [controller] key rewrite.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "tests/config/user_settings_present.h"
#include "support/unprivileged.h"
#include "tests/config/user_test_util.h"

namespace fs = std::filesystem;
using PSXVarnokV4::save_user_settings;
using PSXVarnokV4::upsert_game_toml_controller_bool;
using PSXVarnokV4::UserSettings;
using user_test::read_file;
using user_test::TempDir;
using user_test::write_file;

namespace {

const char kHead[] =
    "# psxvarnok user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n";

std::string saved_text(const UserSettings& u) {
    TempDir dir("writer");
    const fs::path p = dir / "settings.toml";
    EXPECT_TRUE(save_user_settings(p, u));
    return read_file(p);
}

// Every setting present with a value other than its default.
UserSettings full_record() {
    UserSettings u;
    u.has_renderer = true, u.renderer = 2;
    u.has_supersampling = true, u.supersampling = 3;
    u.has_window_width = true, u.window_width = 1920;
    u.has_antialiasing = true, u.antialiasing = false;
    u.has_texture_filtering = true, u.texture_filtering = 1;
    u.has_fmv_filter = true, u.fmv_filter = 2;
    u.has_geometry_correction = true, u.geometry_correction = true;
    u.has_perspective_texturing = true, u.perspective_texturing = true;
    u.has_crt_filter = true, u.crt_filter = 3;
    u.has_scanlines = true, u.scanlines = true;
    u.has_scanline_strength = true, u.scanline_strength = 0.25;
    u.has_auto_skip_fmv = true, u.auto_skip_fmv = true;
    u.has_turbo_loads = true, u.turbo_loads = true;
    u.has_fast_boot = true, u.fast_boot = true;
    u.has_bios_hle = true, u.bios_hle = true;
    u.has_fullscreen = true, u.fullscreen = 2;
    u.has_low_latency_input = true, u.low_latency_input = false;
    u.has_vsync = true, u.vsync = -1;
    u.has_frame_interpolation = true, u.frame_interpolation = true;
    u.has_frame_interpolation_fps = true, u.frame_interpolation_fps = 120;
    u.has_aspect_ratio = true, u.aspect_num = 16, u.aspect_den = 9;
    u.has_adaptive_view = true, u.adaptive_view = true;
    u.has_rewind = true, u.rewind = true;
    u.has_rewind_depth = true, u.rewind_depth = 150;
    u.has_rewind_interval = true, u.rewind_interval = 8;
    u.has_frequency = true, u.frequency = 48000;
    u.has_spu_hq = true, u.spu_hq = true;
    u.has_rewind_pad = true, u.rewind_pad = 1001;
    u.has_save_state_menu_pad = true, u.save_state_menu_pad = 105;
    u.has_fast_forward_pad = true, u.fast_forward_pad = 7;
    u.has_fast_forward_toggle_pad = true, u.fast_forward_toggle_pad = 2098151;
    u.has_skip_launcher = true, u.skip_launcher = true;
    u.has_player_name = true, u.player_name = "Ann \"the\" \\ Fox\t\x01";
    u.has_lobby_url = true, u.lobby_url = "https://lobby.example/ü";
    u.has_bios_path = true, u.bios_path = "C:\\psx\\bios\\SCPH1001.BIN";
    u.has_disc_path = true, u.disc_path = "discs/game (disc 1).cue";
    u.has_disc_selected = true, u.disc_selected = 2;
    u.has_memcard_dir = true, u.memcard_dir = "cards";
    u.has_card1 = true, u.card1 = "cards/one.mcd";
    u.has_card2 = true, u.card2 = "cards/two.mcd";
    u.has_enable1 = true, u.enable1 = false;
    u.has_enable2 = true, u.enable2 = true;
    for (int p = 0; p < 5; ++p) {
        u.has_pad_device[p] = true, u.pad_device[p] = "gamepad:" + std::to_string(p);
        u.has_pad_mode[p] = true, u.pad_mode[p] = (p % 2) ? 2 : 1;
        u.has_pad_deadzone[p] = true, u.pad_deadzone[p] = 1000 + p;
    }
    u.has_deadzone = true, u.deadzone = 4000;
    u.has_multitap = true, u.multitap = false;
    u.has_multitap_analog = true, u.multitap_analog = false;
    u.has_language = true, u.language = "it";
    u.has_quillo_mode = true, u.quillo_mode = "permissive";
    u.has_extra_early = true, u.extra_early = 12;
    u.has_extra_late = true, u.extra_late = 60;
    return u;
}

}  // namespace

TEST(SettingsWriter, NothingPresentGivesTheBareSkeleton) {
    EXPECT_EQ(saved_text(UserSettings{}), std::string(kHead) + "[video]\n\n[audio]\n");
}

TEST(SettingsWriter, FullRecordLayout) {
    // Laid out by hand from the key table: blanks per key, sections in their fixed order;
    // turbo_loads and the pN_analog keys are never written.
    const std::string expected = std::string(kHead) +
        "[video]\n"
        "renderer          = \"vulkan\"\n"
        "supersampling     = 3\n"
        "window_width      = 1920\n"
        "antialiasing      = false\n"
        "texture_filtering = \"bilinear\"\n"
        "fmv_filter        = \"sharp\"\n"
        "geometry_correction   = true\n"
        "perspective_texturing = true\n"
        "crt_filter        = \"trinitron\"\n"
        "scanlines         = true\n"
        "scanline_strength = 0.25\n"
        "auto_skip_fmv     = true\n"
        "fast_boot         = true\n"
        "bios_hle          = true\n"
        "fullscreen        = 2\n"
        "low_latency_input = false\n"
        "vsync             = \"adaptive\"\n"
        "frame_interpolation = true\n"
        "frame_interpolation_fps = 120\n"
        "aspect_ratio      = \"16:9\"\n"
        "adaptive_view     = true\n"
        "rewind            = true\n"
        "rewind_depth      = 150\n"
        "rewind_interval   = 8\n"
        "\n[audio]\n"
        "frequency = 48000\n"
        "spu_hq = true\n"
        "\n[hotkeys]\n"
        "rewind_pad = 1001\n"
        "save_state_menu_pad = 105\n"
        "fast_forward_pad = 7\n"
        "fast_forward_toggle_pad = 2098151\n"
        "\n[launcher]\n"
        "skip_launcher = true\n"
        "\n[netplay]\n"
        "player_name = \"Ann \\\"the\\\" \\\\ Fox\\t\\u0001\"\n"
        "lobby_url = \"https://lobby.example/ü\"\n"
        "\n[bios]\n"
        "path = \"C:/psx/bios/SCPH1001.BIN\"\n"
        "\n[disc]\n"
        "path = \"discs/game (disc 1).cue\"\n"
        "selected = 2\n"
        "\n[memcard]\n"
        "dir     = \"cards\"\n"
        "card1   = \"cards/one.mcd\"\n"
        "card2   = \"cards/two.mcd\"\n"
        "enable1 = false\n"
        "enable2 = true\n"
        "\n[controller]\n"
        "p1_device = \"gamepad:0\"\np1_mode   = \"analog\"\np1_deadzone = 1000\n"
        "p2_device = \"gamepad:1\"\np2_mode   = \"digital\"\np2_deadzone = 1001\n"
        "p3_device = \"gamepad:2\"\np3_mode   = \"analog\"\np3_deadzone = 1002\n"
        "p4_device = \"gamepad:3\"\np4_mode   = \"digital\"\np4_deadzone = 1003\n"
        "p5_device = \"gamepad:4\"\np5_mode   = \"analog\"\np5_deadzone = 1004\n"
        "multitap  = false\n"
        "multitap_analog = false\n"
        "deadzone  = 1000\n"
        "\n[localization]\n"
        "language = \"it\"\n"
        "\n[quillo_timing]\n"
        "mode = \"permissive\"\n"
        "extra_early = 12\n"
        "extra_late = 60\n";
    EXPECT_EQ(saved_text(full_record()), expected);
}

TEST(SettingsWriter, ValueWordsForOtherCodes) {
    struct Row {
        const char* what;
        void (*set)(UserSettings&);
        const char* line;
    };
    const Row rows[] = {
        {"renderer 0", [](UserSettings& u) { u.has_renderer = true, u.renderer = 0; }, "renderer          = \"software\"\n"},
        {"renderer 7", [](UserSettings& u) { u.has_renderer = true, u.renderer = 7; }, "renderer          = \"software\"\n"},
        {"renderer 1", [](UserSettings& u) { u.has_renderer = true, u.renderer = 1; }, "renderer          = \"opengl\"\n"},
        {"texture 0", [](UserSettings& u) { u.has_texture_filtering = true, u.texture_filtering = 0; }, "texture_filtering = \"nearest\"\n"},
        {"texture 5", [](UserSettings& u) { u.has_texture_filtering = true, u.texture_filtering = 5; }, "texture_filtering = \"bilinear\"\n"},
        {"fmv 0", [](UserSettings& u) { u.has_fmv_filter = true, u.fmv_filter = 0; }, "fmv_filter        = \"nearest\"\n"},
        {"fmv 1", [](UserSettings& u) { u.has_fmv_filter = true, u.fmv_filter = 1; }, "fmv_filter        = \"bilinear\"\n"},
        {"fmv -1", [](UserSettings& u) { u.has_fmv_filter = true, u.fmv_filter = -1; }, "fmv_filter        = \"bicubic\"\n"},
        {"crt 1", [](UserSettings& u) { u.has_crt_filter = true, u.crt_filter = 1; }, "crt_filter        = \"crt\"\n"},
        {"crt 2", [](UserSettings& u) { u.has_crt_filter = true, u.crt_filter = 2; }, "crt_filter        = \"composite\"\n"},
        {"crt 9", [](UserSettings& u) { u.has_crt_filter = true, u.crt_filter = 9; }, "crt_filter        = \"raw\"\n"},
        {"vsync 0", [](UserSettings& u) { u.has_vsync = true, u.vsync = 0; }, "vsync             = \"immediate\"\n"},
        {"vsync 5", [](UserSettings& u) { u.has_vsync = true, u.vsync = 5; }, "vsync             = \"on\"\n"},
        {"negative width", [](UserSettings& u) { u.has_window_width = true, u.window_width = -5; }, "window_width      = -5\n"},
        {"strength 1.0", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = 1.0; }, "scanline_strength = 1.0\n"},
        {"strength 0.0", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = 0.0; }, "scanline_strength = 0.0\n"},
        {"strength 0.5", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = 0.5; }, "scanline_strength = 0.5\n"},
        {"strength 6 digits", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = 0.123456789; }, "scanline_strength = 0.123457\n"},
        {"strength exponent", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = 1e-5; }, "scanline_strength = 1e-05\n"},
        {"strength 1e6", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = 1e6; }, "scanline_strength = 1e+06\n"},
        {"strength inf", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = std::numeric_limits<double>::infinity(); }, "scanline_strength = inf\n"},
        {"strength -inf", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = -std::numeric_limits<double>::infinity(); }, "scanline_strength = -inf\n"},
        {"strength nan", [](UserSettings& u) { u.has_scanline_strength = true, u.scanline_strength = std::nan(""); }, "scanline_strength = nan\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UserSettings u;
        r.set(u);
        EXPECT_EQ(saved_text(u), std::string(kHead) + "[video]\n" + r.line + "\n[audio]\n");
    }
}

TEST(SettingsWriter, SectionConditions) {
    struct Row {
        const char* what;
        void (*set)(UserSettings&);
        const char* tail;  // what follows "[audio]\n"
    };
    const Row rows[] = {
        {"empty name, no lobby", [](UserSettings& u) { u.has_player_name = true; }, ""},
        {"empty name, empty lobby",
         [](UserSettings& u) { u.has_player_name = true, u.has_lobby_url = true; }, ""},
        {"lobby only", [](UserSettings& u) { u.has_player_name = true, u.has_lobby_url = true, u.lobby_url = "x"; },
         "\n[netplay]\nlobby_url = \"x\"\n"},
        {"only p1 deadzone", [](UserSettings& u) { u.has_pad_deadzone[0] = true, u.pad_deadzone[0] = 900; },
         "\n[controller]\np1_deadzone = 900\ndeadzone  = 900\n"},
        {"shared deadzone only", [](UserSettings& u) { u.has_deadzone = true, u.deadzone = 123; },
         "\n[controller]\ndeadzone  = 123\n"},
        {"p3 deadzone only", [](UserSettings& u) { u.has_pad_deadzone[2] = true, u.pad_deadzone[2] = 5; },
         "\n[controller]\np3_deadzone = 5\n"},
        {"disc number only", [](UserSettings& u) { u.has_disc_selected = true, u.disc_selected = 3; },
         "\n[disc]\nselected = 3\n"},
        {"one card switch", [](UserSettings& u) { u.has_enable2 = true, u.enable2 = false; },
         "\n[memcard]\nenable2 = false\n"},
        {"one hotkey", [](UserSettings& u) { u.has_fast_forward_toggle_pad = true, u.fast_forward_toggle_pad = 0; },
         "\n[hotkeys]\nfast_forward_toggle_pad = 0\n"},
        {"late only", [](UserSettings& u) { u.has_extra_late = true, u.extra_late = 3; },
         "\n[quillo_timing]\nextra_late = 3\n"},
        {"turbo loads never written", [](UserSettings& u) { u.has_turbo_loads = true, u.turbo_loads = true; }, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UserSettings u;
        r.set(u);
        EXPECT_EQ(saved_text(u), std::string(kHead) + "[video]\n\n[audio]\n" + r.tail);
    }
}

TEST(SettingsWriter, RoundTripThroughOurReader) {
    TempDir dir("writer");
    const fs::path p = dir / "settings.toml";
    const UserSettings in = full_record();
    ASSERT_TRUE(save_user_settings(p, in));
    const UserSettings out = PSXVarnokV4::load_user_settings(p);
    ASSERT_FALSE(out.syntax_error);

    std::vector<std::string> expected_flags = user_test::present(in);
    std::erase(expected_flags, "turbo_loads");  // never written
    EXPECT_EQ(user_test::present(out), expected_flags);
    EXPECT_EQ(out.renderer, in.renderer);
    EXPECT_EQ(out.supersampling, in.supersampling);
    EXPECT_EQ(out.window_width, in.window_width);
    EXPECT_EQ(out.antialiasing, in.antialiasing);
    EXPECT_EQ(out.texture_filtering, in.texture_filtering);
    EXPECT_EQ(out.fmv_filter, in.fmv_filter);
    EXPECT_EQ(out.crt_filter, in.crt_filter);
    EXPECT_DOUBLE_EQ(out.scanline_strength, in.scanline_strength);
    EXPECT_EQ(out.fullscreen, in.fullscreen);
    EXPECT_EQ(out.low_latency_input, in.low_latency_input);
    EXPECT_EQ(out.vsync, in.vsync);
    EXPECT_EQ(out.frame_interpolation_fps, in.frame_interpolation_fps);
    EXPECT_EQ(out.aspect_num, in.aspect_num);
    EXPECT_EQ(out.aspect_den, in.aspect_den);
    EXPECT_EQ(out.rewind_depth, in.rewind_depth);
    EXPECT_EQ(out.rewind_interval, in.rewind_interval);
    EXPECT_EQ(out.frequency, in.frequency);
    EXPECT_EQ(out.rewind_pad, in.rewind_pad);
    EXPECT_EQ(out.save_state_menu_pad, in.save_state_menu_pad);
    EXPECT_EQ(out.fast_forward_pad, in.fast_forward_pad);
    EXPECT_EQ(out.fast_forward_toggle_pad, in.fast_forward_toggle_pad);
    EXPECT_EQ(out.player_name, in.player_name);
    EXPECT_EQ(out.lobby_url, in.lobby_url);
    EXPECT_EQ(out.bios_path, fs::path("C:/psx/bios/SCPH1001.BIN"));
    EXPECT_EQ(out.disc_path, in.disc_path);
    EXPECT_EQ(out.disc_selected, in.disc_selected);
    EXPECT_EQ(out.memcard_dir, in.memcard_dir);
    EXPECT_EQ(out.card1, in.card1);
    EXPECT_EQ(out.card2, in.card2);
    EXPECT_EQ(out.enable1, in.enable1);
    EXPECT_EQ(out.pad_device, in.pad_device);
    EXPECT_EQ(out.pad_mode, in.pad_mode);
    // The shared deadzone line carries player 1's value, which the other players' own lines beat.
    EXPECT_EQ(out.pad_deadzone, in.pad_deadzone);
    EXPECT_EQ(out.deadzone, in.pad_deadzone[0]);
    EXPECT_EQ(out.multitap, in.multitap);
    EXPECT_EQ(out.multitap_analog, in.multitap_analog);
    EXPECT_EQ(out.language, in.language);
    EXPECT_EQ(out.quillo_mode, in.quillo_mode);
    EXPECT_EQ(out.extra_early, in.extra_early);
    EXPECT_EQ(out.extra_late, in.extra_late);
}

namespace {

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

// An independent TOML reader (Python's tomllib) must see the values we meant to write.
TEST(SettingsWriter, PythonTomllibReadsWhatWeWrote) {
    TempDir dir("writer");
    const fs::path toml_path = dir / "settings.toml";
    const fs::path expect_path = dir / "expected.json";
    const fs::path log_path = dir / "check.log";
    UserSettings u = full_record();
    u.player_name = std::string("q\"b\\s\x7f\b\f\n\r\x1f") + "é";
    ASSERT_TRUE(save_user_settings(toml_path, u));

    std::string pads = "{";
    for (int p = 0; p < 5; ++p) {
        const std::string n = "p" + std::to_string(p + 1);
        pads += json_string(n + "_device") + ":" + json_string(u.pad_device[p]) + "," +
                json_string(n + "_mode") + ":" + json_string(u.pad_mode[p] == 2 ? "digital" : "analog") +
                "," + json_string(n + "_deadzone") + ":" + std::to_string(u.pad_deadzone[p]) + ",";
    }
    pads += "\"multitap\":false,\"multitap_analog\":false,\"deadzone\":1000}";
    const std::string expected =
        "{\"video\":{\"renderer\":\"vulkan\",\"supersampling\":3,\"window_width\":1920,"
        "\"antialiasing\":false,\"texture_filtering\":\"bilinear\",\"fmv_filter\":\"sharp\","
        "\"geometry_correction\":true,\"perspective_texturing\":true,\"crt_filter\":\"trinitron\","
        "\"scanlines\":true,\"scanline_strength\":0.25,\"auto_skip_fmv\":true,\"fast_boot\":true,"
        "\"bios_hle\":true,\"fullscreen\":2,\"low_latency_input\":false,\"vsync\":\"adaptive\","
        "\"frame_interpolation\":true,\"frame_interpolation_fps\":120,\"aspect_ratio\":\"16:9\","
        "\"adaptive_view\":true,\"rewind\":true,\"rewind_depth\":150,\"rewind_interval\":8},"
        "\"audio\":{\"frequency\":48000,\"spu_hq\":true},"
        "\"hotkeys\":{\"rewind_pad\":1001,\"save_state_menu_pad\":105,\"fast_forward_pad\":7,"
        "\"fast_forward_toggle_pad\":2098151},"
        "\"launcher\":{\"skip_launcher\":true},"
        "\"netplay\":{\"player_name\":" + json_string(u.player_name) + ",\"lobby_url\":" +
        json_string(u.lobby_url) + "},"
        "\"bios\":{\"path\":\"C:/psx/bios/SCPH1001.BIN\"},"
        "\"disc\":{\"path\":\"discs/game (disc 1).cue\",\"selected\":2},"
        "\"memcard\":{\"dir\":\"cards\",\"card1\":\"cards/one.mcd\",\"card2\":\"cards/two.mcd\","
        "\"enable1\":false,\"enable2\":true},"
        "\"controller\":" + pads + ","
        "\"localization\":{\"language\":\"it\"},"
        "\"quillo_timing\":{\"mode\":\"permissive\",\"extra_early\":12,\"extra_late\":60}}";
    write_file(expect_path, expected);

    const std::string cmd = std::string("python3 \"") + PSX_SOURCE_DIR +
                            "/tests/config/settings_tomllib_check.py\" \"" + toml_path.string() +
                            "\" \"" + expect_path.string() + "\" > \"" + log_path.string() + "\" 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << read_file(log_path) << "\n--- file ---\n" << read_file(toml_path);
}

TEST(SettingsWriter, CreatesParentFoldersAndReportsFailure) {
    TempDir dir("writer");
    EXPECT_TRUE(save_user_settings(dir / "a" / "b" / "settings.toml", UserSettings{}));
    EXPECT_TRUE(fs::exists(dir / "a" / "b" / "settings.toml"));

    write_file(dir / "plain", "x");  // a file where a folder is needed
    EXPECT_FALSE(save_user_settings(dir / "plain" / "settings.toml", UserSettings{}));
    EXPECT_EQ(read_file(dir / "plain"), "x");
}

TEST(SettingsWriter, ReplacementKeepsModeAndSymlinkAndLeavesNoTemporaries) {
    TempDir dir("writer");
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "settings.toml";
    write_file(target, "old\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const fs::path link = dir / "settings.toml";
    fs::create_symlink(fs::path("real") / "settings.toml", link);

    UserSettings u;
    u.has_language = true, u.language = "it";
    ASSERT_TRUE(save_user_settings(link, u));

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(read_file(target), std::string(kHead) + "[video]\n\n[audio]\n\n[localization]\nlanguage = \"it\"\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir / "real")) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

TEST(SettingsWriter, StaleTemporariesOfOurOwnNamingAreRemovedAtStartUp) {
    TempDir dir("writer");
    const fs::path settings = dir / "settings.toml";
    write_file(settings, "[video]\n");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const auto recent = fs::file_time_type::clock::now() - std::chrono::minutes(50);
    const struct {
        const char* name;
        bool stale;   // older than an hour
        bool removed;
    } files[] = {
        {".settings.toml.tmp-0123abcd", true, true},
        {".settings.toml.tmp-ffffffff", true, true},
        {".settings.toml.tmp-89abcdef", false, false},  // a live rewrite of another instance
        {".settings.toml.tmp-0123ABCD", true, false},   // not our digits
        {".settings.toml.tmp-0123abc", true, false},
        {".settings.toml.tmp-0123abcde", true, false},
        {"settings.toml.tmp-0123abcd", true, false},
        {".game.toml.tmp-0123abcd", true, false},
        {".settings.toml.tmp-0123abcd.bak", true, false},
        {"settings.toml.bad", true, false},
    };
    for (const auto& f : files) {
        write_file(dir / f.name, "partial");
        fs::last_write_time(dir / f.name, f.stale ? old : recent);
    }
    fs::create_directory(dir / ".settings.toml.tmp-00000000");  // a folder is never ours
    fs::last_write_time(dir / ".settings.toml.tmp-00000000", old);
    fs::last_write_time(settings, old);

    EXPECT_EQ(PSXVarnokV4::remove_stale_settings_temporaries(settings), 2);
    for (const auto& f : files) EXPECT_EQ(fs::exists(dir / f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_directory(dir / ".settings.toml.tmp-00000000"));
    EXPECT_EQ(read_file(settings), "[video]\n");
    EXPECT_EQ(PSXVarnokV4::remove_stale_settings_temporaries(dir / "missing" / "settings.toml"), 0);
}

TEST(SettingsWriter, LinkToAFileNotYetThereCreatesTheTarget) {
    TempDir dir("writer");
    fs::create_directories(dir / "store");
    fs::create_symlink(dir / "store" / "chain2", dir / "chain1");
    fs::create_symlink(fs::path("new.toml"), dir / "store" / "chain2");  // relative to store/
    ASSERT_TRUE(PSXVarnokV4::replace_file_contents(dir / "chain1", "abc\n"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "chain1")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "store" / "chain2")));
    EXPECT_EQ(read_file(dir / "store" / "new.toml"), "abc\n");
}

TEST(SettingsWriter, FallsBackToInPlaceWhenNoTemporaryCanBeMade) {
    test_files::run_unprivileged([] {
        TempDir dir("writer");
        const fs::path locked = dir / "locked";
        fs::create_directories(locked);
        const fs::path p = locked / "settings.toml";
        write_file(p, "old\n");
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        {
            // A privileged user can create files anyway; then there is nothing to fall back from.
            std::FILE* probe = std::fopen((locked / "probe").c_str(), "w");
            if (probe) {
                std::fclose(probe);
                GTEST_SKIP() << "folder permissions are not enforced for this user";
            }
        }
        testing::internal::CaptureStderr();
        const bool ok = save_user_settings(p, UserSettings{});
        const std::string err = testing::internal::GetCapturedStderr();
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_TRUE(ok);
        EXPECT_EQ(read_file(p), std::string(kHead) + "[video]\n\n[audio]\n");
        EXPECT_THAT(err, testing::HasSubstr("psxvarnok: WARNING: "));
        EXPECT_THAT(err, testing::HasSubstr("in place"));
    });
}

// A name so long that no longer temporary name fits beside it (file names stop at 255 bytes).
TEST(SettingsWriter, FallsBackToInPlaceForAVeryLongName) {
    TempDir dir("writer");
    const fs::path p = dir / std::string(250, 's');
    write_file(p, "old\n");
    testing::internal::CaptureStderr();
    const bool ok = save_user_settings(p, UserSettings{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(p), std::string(kHead) + "[video]\n\n[audio]\n");
    EXPECT_THAT(err, testing::HasSubstr("psxvarnok: WARNING: no temporary file can be made beside "));
}

TEST(SettingsWriter, ReadOnlyFileStaysAsItWas) {
    test_files::run_unprivileged([] {
        TempDir dir("writer");
        const fs::path p = dir / "settings.toml";
        write_file(p, "old\n");
        fs::permissions(p, fs::perms::owner_read, fs::perm_options::replace);
        std::FILE* probe = std::fopen(p.string().c_str(), "ab");
        if (probe) {
            std::fclose(probe);
            GTEST_SKIP() << "file permissions are not enforced for this user";
        }
        EXPECT_FALSE(save_user_settings(p, UserSettings{}));
        EXPECT_EQ(read_file(p), "old\n");
    });
}

// ---- [controller] key rewrite --------------------------------------------------------------

TEST(ControllerKeyRewrite, Table) {
    struct Row {
        const char* what;
        const char* before;
        const char* key;
        bool value;
        const char* after;
    };
    const Row rows[] = {
        {"replaces the bare form", "[game]\nid = \"X\"\n\n[controller]\nmultitap_analog=false\nmode = \"analog\"\n",
         "multitap_analog", true, "[game]\nid = \"X\"\n\n[controller]\nmultitap_analog = true\nmode = \"analog\"\n"},
        {"drops indentation and comment", "[controller]\n   multitap_analog = false # chosen\n",
         "multitap_analog", true, "[controller]\nmultitap_analog = true\n"},
        {"only inside [controller]", "[audio]\nmultitap_analog = false\n[controller]\nother = 1\n[video]\nx = 2\n",
         "multitap_analog", true, "[audio]\nmultitap_analog = false\n[controller]\nother = 1\nmultitap_analog = true\n[video]\nx = 2\n"},
        {"before trailing blank lines", "[controller]\na = 1\n# note\n\n  \n[next]\n",
         "multitap_analog", false, "[controller]\na = 1\n# note\nmultitap_analog = false\n\n  \n[next]\n"},
        {"empty body", "[controller]\n\n\n[next]\nb = 2\n",
         "multitap_analog", true, "[controller]\nmultitap_analog = true\n\n\n[next]\nb = 2\n"},
        {"header at the end", "a = 1\n[controller]", "k", true, "a = 1\n[controller]\nk = true"},
        {"no table, no final line feed", "[game]\nid = \"X\"", "multitap_analog", true,
         "[game]\nid = \"X\"\n\n[controller]\nmultitap_analog = true\n"},
        {"no table, final line feed", "[game]\n", "k", false, "[game]\n\n[controller]\nk = false\n"},
        {"no table, CRLF kept", "[game]\r\nid = 1\r\n", "k", true, "[game]\r\nid = 1\r\n\n[controller]\nk = true\n"},
        {"empty file", "", "k", true, "\n[controller]\nk = true\n"},
        {"CRLF becomes LF when the table is found", "[game]\r\nid = 1\r\n[controller]\r\nk = false\r\nz = 3\r\n",
         "k", true, "[game]\nid = 1\n[controller]\nk = true\nz = 3\n"},
        {"commented key line is not the key", "[controller]\n# multitap_analog = false\nx = 1\n",
         "multitap_analog", true, "[controller]\n# multitap_analog = false\nx = 1\nmultitap_analog = true\n"},
        {"longer key is not the key", "[controller]\nmultitap_analog_extra = false\n",
         "multitap_analog", true, "[controller]\nmultitap_analog_extra = false\nmultitap_analog = true\n"},
        {"header comment allowed", "[controller] # pads\nk = true\n", "k", false, "[controller] # pads\nk = false\n"},
        {"indented header", "  [controller]\nk = true\n", "k", false, "  [controller]\nk = false\n"},
        {"array of tables is not the table", "[[controller]]\nk = true\n", "k", false,
         "[[controller]]\nk = true\n\n[controller]\nk = false\n"},
        {"spaced header is not the table", "[ controller ]\nk = true\n", "k", false,
         "[ controller ]\nk = true\n\n[controller]\nk = false\n"},
        {"sub-table is not the table", "[controller.sub]\nk = true\n", "k", false,
         "[controller.sub]\nk = true\n\n[controller]\nk = false\n"},
        {"first matching header wins", "[controller]\na = 1\n[x]\n[controller]\nk = true\n", "k", false,
         "[controller]\na = 1\nk = false\n[x]\n[controller]\nk = true\n"},
        // Other spellings of the same key must not survive beside the new line.
        {"two blanks before =", "[controller]\nk  = true\nz = 1\n", "k", false, "[controller]\nk = false\nz = 1\n"},
        {"tab before =", "[controller]\nk\t= true\n", "k", false, "[controller]\nk = false\n"},
        {"quoted key", "[controller]\n\"k\" = true\n", "k", false, "[controller]\nk = false\n"},
        {"literal-quoted key", "[controller]\n'k'=true\n", "k", false, "[controller]\nk = false\n"},
        {"duplicate assignments collapse", "[controller]\nk = true\nz = 1\nk = false\n", "k", true,
         "[controller]\nk = true\nz = 1\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TempDir dir("upsert");
        const fs::path p = dir / "game.toml";
        write_file(p, r.before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(p, r.key, r.value));
        EXPECT_EQ(read_file(p), r.after);
    }
}

TEST(ControllerKeyRewrite, RefusalsLeaveTheFileAlone) {
    TempDir dir("upsert");
    const fs::path p = dir / "game.toml";
    write_file(p, "[controller]\nk = true\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(p, "", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(p, nullptr, true));
    EXPECT_EQ(read_file(p), "[controller]\nk = true\n");

    // A folder in the file's place can be neither read nor replaced.
    fs::create_directories(dir / "dir.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "dir.toml", "k", true));
    EXPECT_TRUE(fs::is_directory(dir / "dir.toml"));
}

TEST(ControllerKeyRewrite, MissingFileGetsOnlyTheTable) {
    TempDir dir("upsert");
    const fs::path p = dir / "game.toml";
    EXPECT_TRUE(upsert_game_toml_controller_bool(p, "multitap_analog", false));
    EXPECT_EQ(read_file(p), "\n[controller]\nmultitap_analog = false\n");
}

// Every other byte stays; the result is still TOML with the key set once.
TEST(ControllerKeyRewrite, RealisticFileChangesOnlyThatKey) {
    const std::string before =
        "# Game description\r\n[game]\r\nname = \"Test\"\r\nid = \"SLES_000.00\"\r\n\r\n"
        "[controller]\r\n# pad setup\r\nmode = \"analog\"   # default\r\nmultitap_analog = false\r\n\r\n"
        "[runtime]\r\noverlay_cache = true\r\n";
    TempDir dir("upsert");
    const fs::path p = dir / "game.toml";
    write_file(p, before);
    ASSERT_TRUE(upsert_game_toml_controller_bool(p, "multitap_analog", true));
    std::string expected = before;
    expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
    const std::string from = "multitap_analog = false", to = "multitap_analog = true";
    expected.replace(expected.find(from), from.size(), to);
    EXPECT_EQ(read_file(p), expected);
}
