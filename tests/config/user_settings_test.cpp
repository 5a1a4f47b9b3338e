// settings.toml reader: accepted and refused values, snaps and clamps, whole-file failures.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "tests/config/user_settings_present.h"
#include "support/unprivileged.h"
#include "tests/config/user_test_util.h"

using PSXVarnokV4::load_user_settings;
using PSXVarnokV4::UserSettings;
using testing::ElementsAre;
using testing::IsEmpty;
using user_test::present;

namespace {

// Writes the text to a settings.toml in a folder of its own and reads it back through the real
// loader, so file access is part of what is tested. The folder lasts until the result has been
// built and is then removed, so no call can see another call's file.
UserSettings load_text(const std::string& text) {
    user_test::TempDir dir("settings");
    const auto path = dir / "settings.toml";
    user_test::write_file(path, text);
    return load_user_settings(path);
}

// One table row: a settings text and what must come out of it. The name in what is only used to
// label a failure.
struct Case {
    const char* what;
    const char* toml;
    std::vector<std::string> flags;  // exactly the presence flags that end up set
    // May be null. Rows for refused values mostly leave it so, since an empty flag list already
    // shows that the key was not applied.
    std::function<void(const UserSettings&)> check;
};

// Loads every row separately, so no setting carries over from one to the next. The expectations
// are non-fatal, so one bad row does not hide the results of those after it.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UserSettings u = load_text(c.toml);
        // A value that is refused is not a broken file. Even rows whose keys are all ignored must
        // parse without an error.
        EXPECT_FALSE(u.syntax_error);
        // The comparison is exact and ordered. It catches a missing flag, an extra flag, and a row
        // whose list is not in the order that present() uses.
        EXPECT_EQ(present(u), c.flags);
        if (c.check) c.check(u);
    }
}

}  // namespace

TEST(UserSettingsReader, FilesWithNothingToReadGiveDefaults) {
    // The texts cover an empty file, comments alone, unknown tables including one nested under
    // video, known tables without keys, and a key outside its table. The last one names vulkan at
    // top level, so the renderer must stay at 1 instead of becoming 2.
    for (const char* text : {"", "# only a comment\n# another\n", "[other]\nx = 1\n[video.sub]\n",
                             "[video]\n[audio]\n", "renderer = \"vulkan\"\n"}) {
        SCOPED_TRACE(text);
        const UserSettings u = load_text(text);
        EXPECT_FALSE(u.syntax_error);
        // The flags are checked as well as the values, because a key that sets a field to its
        // default would leave the same value but also set its flag.
        EXPECT_THAT(present(u), IsEmpty());
        EXPECT_EQ(u.renderer, 1);
        EXPECT_EQ(u.window_width, 1280);
        EXPECT_TRUE(u.antialiasing);
        EXPECT_DOUBLE_EQ(u.scanline_strength, 0.5);
        EXPECT_TRUE(u.low_latency_input);
        EXPECT_EQ(u.vsync, 1);
        EXPECT_EQ(u.aspect_num, 4);
        EXPECT_EQ(u.aspect_den, 3);
        EXPECT_EQ(u.rewind_depth, 50);
        EXPECT_EQ(u.rewind_interval, 15);
        EXPECT_EQ(u.rewind_pad, 1272);
        EXPECT_EQ(u.save_state_menu_pad, 2040);
        EXPECT_EQ(u.fast_forward_pad, 1528);
        EXPECT_EQ(u.fast_forward_toggle_pad, 0);
        EXPECT_EQ(u.frequency, 44100);
        EXPECT_EQ(u.disc_selected, 1);
        EXPECT_TRUE(u.enable1);
        EXPECT_TRUE(u.enable2);
        // Only the first player starts with a device. The other four start with "none", while mode
        // and deadzone start the same for all five.
        EXPECT_EQ(u.pad_device[0], "keyboard");
        for (int p = 1; p < 5; ++p) EXPECT_EQ(u.pad_device[p], "none");
        for (int p = 0; p < 5; ++p) {
            EXPECT_EQ(u.pad_mode[p], 1);
            EXPECT_EQ(u.pad_deadzone[p], 3277);
        }
        EXPECT_EQ(u.deadzone, 3277);
        EXPECT_TRUE(u.multitap);
        EXPECT_TRUE(u.multitap_analog);
        EXPECT_EQ(u.language, "en");
        EXPECT_EQ(u.quillo_mode, "stock");
    }
}

TEST(UserSettingsReader, MissingOrEmptyPathGivesDefaultsWithoutError) {
    user_test::TempDir dir("settings");
    // One path is empty and the other names a file that does not exist in a real folder. Both mean
    // that there are no settings yet, so syntax_error stays false, unlike a file that exists but
    // cannot be read.
    for (const auto& p : {std::filesystem::path(), dir / "absent.toml"}) {
        const UserSettings u = load_user_settings(p);
        EXPECT_FALSE(u.syntax_error);
        EXPECT_THAT(present(u), IsEmpty());
    }
}

TEST(UserSettingsReader, SyntaxErrorDiscardsEveryKey) {
    // The two valid video keys stand before the faulty audio line. A reader that applied keys as
    // it went would leave renderer at 2 and window_width at 1920, so the defaults below show that
    // the whole text must parse before anything is taken from it.
    const UserSettings u =
        load_text("[video]\nrenderer = \"vulkan\"\nwindow_width = 1920\n[audio]\nfrequency = = 3\n");
    EXPECT_TRUE(u.syntax_error);
    EXPECT_THAT(present(u), IsEmpty());
    EXPECT_EQ(u.renderer, 1);
    EXPECT_EQ(u.window_width, 1280);
}

// A file that cannot be opened or read applies nothing and is set aside like a broken one.
TEST(UserSettingsReader, UnopenableFileIsBroken) {
    user_test::TempDir dir("settings");
    // A folder where the file should be can never be opened as a file, even by root.
    std::filesystem::create_directories(dir / "settings.toml");
    const UserSettings u = load_user_settings(dir / "settings.toml");
    // syntax_error covers more than bad TOML: a path that exists but cannot be read as a file sets
    // it too. That is what sets this case apart from a missing file, which leaves it false.
    EXPECT_TRUE(u.syntax_error);
    EXPECT_THAT(present(u), IsEmpty());
}

TEST(UserSettingsReader, FileWithoutReadPermissionIsBroken) {
    // Root can read a file whatever its permission bits say, so the body is handed to a helper
    // that runs it without those rights.
    test_files::run_unprivileged([] {
        user_test::TempDir dir("settings");
        const auto path = dir / "settings.toml";
        user_test::write_file(path, "[video]\nrenderer = \"vulkan\"\n");
        // Replacing the permissions with none takes away the owner's read right too. The file has
        // to be written before this step.
        std::filesystem::permissions(path, std::filesystem::perms::none,
                                     std::filesystem::perm_options::replace);
        // Some systems and users can still open the file after the bits are cleared. The probe
        // finds that out and skips the test, since the loader would then rightly read the file and
        // the expectations below would fail for no fault of its own.
        if (std::FILE* probe = std::fopen(path.string().c_str(), "rb")) {
            std::fclose(probe);
            GTEST_SKIP() << "file permissions are not enforced for this user";
        }
        const UserSettings u = load_user_settings(path);
        EXPECT_TRUE(u.syntax_error);
        // The text itself is valid and names a renderer, so an empty list shows that nothing was
        // read rather than that nothing was there.
        EXPECT_THAT(present(u), IsEmpty());
    });
}

// Names are turned into numbers, and an unknown name, a different case or a value that is not a
// string leaves the flag unset. The accepted names belong to each key: "sharp" is valid for
// fmv_filter but refused for texture_filtering. Two names may share a number, as "off" and
// "immediate" both give 0 for vsync, and adaptive is the one negative choice, -1.
TEST(UserSettingsReader, VideoStringChoices) {
    run({
        {"renderer software", "[video]\nrenderer = \"software\"\n", {"renderer"},
         [](const UserSettings& u) { EXPECT_EQ(u.renderer, 0); }},
        {"renderer vulkan", "[video]\nrenderer = \"vulkan\"\n", {"renderer"},
         [](const UserSettings& u) { EXPECT_EQ(u.renderer, 2); }},
        {"renderer is case-sensitive", "[video]\nrenderer = \"OpenGL\"\n", {}, nullptr},
        {"renderer integer", "[video]\nrenderer = 2\n", {}, nullptr},
        {"texture bilinear", "[video]\ntexture_filtering = \"bilinear\"\n", {"texture_filtering"},
         [](const UserSettings& u) { EXPECT_EQ(u.texture_filtering, 1); }},
        {"texture sharp refused", "[video]\ntexture_filtering = \"sharp\"\n", {}, nullptr},
        {"fmv bicubic", "[video]\nfmv_filter = \"bicubic\"\n", {"fmv_filter"},
         [](const UserSettings& u) { EXPECT_EQ(u.fmv_filter, 3); }},
        {"fmv sharp", "[video]\nfmv_filter = \"sharp\"\n", {"fmv_filter"},
         [](const UserSettings& u) { EXPECT_EQ(u.fmv_filter, 2); }},
        {"crt trinitron", "[video]\ncrt_filter = \"trinitron\"\n", {"crt_filter"},
         [](const UserSettings& u) { EXPECT_EQ(u.crt_filter, 3); }},
        {"crt raw", "[video]\ncrt_filter = \"raw\"\n", {"crt_filter"},
         [](const UserSettings& u) { EXPECT_EQ(u.crt_filter, 0); }},
        {"crt unknown", "[video]\ncrt_filter = \"lcd\"\n", {}, nullptr},
        {"vsync vsync", "[video]\nvsync = \"vsync\"\n", {"vsync"},
         [](const UserSettings& u) { EXPECT_EQ(u.vsync, 1); }},
        {"vsync off", "[video]\nvsync = \"off\"\n", {"vsync"},
         [](const UserSettings& u) { EXPECT_EQ(u.vsync, 0); }},
        {"vsync immediate", "[video]\nvsync = \"immediate\"\n", {"vsync"},
         [](const UserSettings& u) { EXPECT_EQ(u.vsync, 0); }},
        {"vsync adaptive", "[video]\nvsync = \"adaptive\"\n", {"vsync"},
         [](const UserSettings& u) { EXPECT_EQ(u.vsync, -1); }},
        {"vsync ON refused", "[video]\nvsync = \"ON\"\n", {}, nullptr},
        {"vsync boolean refused", "[video]\nvsync = true\n", {}, nullptr},
    });
}

// Keys differ in how they treat a number out of range. supersampling, window_width and
// frame_interpolation_fps refuse it and leave the flag unset, so 639 is dropped while 640 is kept.
// fullscreen turns it into 0 and scanline_strength clamps it to 0.0 to 1.0, and both still set the
// flag. A new key needs a row for each edge and for whichever treatment it uses.
TEST(UserSettingsReader, VideoNumbersRangesAndClamps) {
    // The width at which a number is judged matters as well. supersampling looks at the whole
    // 64-bit value and refuses 4294967298, while fullscreen looks at the low 32 bits and takes
    // 4294967297 as 1. The type must also match: scanline_strength ignores the integer 1 although
    // 1.0 would be in range, and NaN ends up as 0.0.
    run({
        {"supersampling 4", "[video]\nsupersampling = 4\n", {"supersampling"},
         [](const UserSettings& u) { EXPECT_EQ(u.supersampling, 4); }},
        {"supersampling 5", "[video]\nsupersampling = 5\n", {}, nullptr},
        {"supersampling 0", "[video]\nsupersampling = 0\n", {}, nullptr},
        // 2^32 + 2 has low bits 2 but is out of the range as a whole.
        {"supersampling wide", "[video]\nsupersampling = 4294967298\n", {}, nullptr},
        {"window 640", "[video]\nwindow_width = 640\n", {"window_width"},
         [](const UserSettings& u) { EXPECT_EQ(u.window_width, 640); }},
        {"window 3840", "[video]\nwindow_width = 3840\n", {"window_width"},
         [](const UserSettings& u) { EXPECT_EQ(u.window_width, 3840); }},
        {"window 639", "[video]\nwindow_width = 639\n", {}, nullptr},
        {"window 3841", "[video]\nwindow_width = 3841\n", {}, nullptr},
        {"fullscreen 7 -> 0", "[video]\nfullscreen = 7\n", {"fullscreen"},
         [](const UserSettings& u) { EXPECT_EQ(u.fullscreen, 0); }},
        {"fullscreen -1 -> 0", "[video]\nfullscreen = -1\n", {"fullscreen"},
         [](const UserSettings& u) { EXPECT_EQ(u.fullscreen, 0); }},
        {"fullscreen 2", "[video]\nfullscreen = 2\n", {"fullscreen"},
         [](const UserSettings& u) { EXPECT_EQ(u.fullscreen, 2); }},
        {"fullscreen true ignored", "[video]\nfullscreen = true\n", {}, nullptr},
        // Low 32 bits of 2^32 + 1 are 1.
        {"fullscreen low bits", "[video]\nfullscreen = 4294967297\n", {"fullscreen"},
         [](const UserSettings& u) { EXPECT_EQ(u.fullscreen, 1); }},
        {"strength 1 (integer) ignored", "[video]\nscanline_strength = 1\n", {}, nullptr},
        {"strength 1.5 -> 1.0", "[video]\nscanline_strength = 1.5\n", {"scanline_strength"},
         [](const UserSettings& u) { EXPECT_DOUBLE_EQ(u.scanline_strength, 1.0); }},
        {"strength -0.2 -> 0.0", "[video]\nscanline_strength = -0.2\n", {"scanline_strength"},
         [](const UserSettings& u) { EXPECT_DOUBLE_EQ(u.scanline_strength, 0.0); }},
        {"strength 0.25", "[video]\nscanline_strength = 0.25\n", {"scanline_strength"},
         [](const UserSettings& u) { EXPECT_DOUBLE_EQ(u.scanline_strength, 0.25); }},
        {"strength nan -> 0.0", "[video]\nscanline_strength = nan\n", {"scanline_strength"},
         [](const UserSettings& u) { EXPECT_DOUBLE_EQ(u.scanline_strength, 0.0); }},
        {"fps 60 refused", "[video]\nframe_interpolation_fps = 60\n", {}, nullptr},
        {"fps 89 refused", "[video]\nframe_interpolation_fps = 89\n", {}, nullptr},
        {"fps 0", "[video]\nframe_interpolation_fps = 0\n", {"frame_interpolation_fps"},
         [](const UserSettings& u) { EXPECT_EQ(u.frame_interpolation_fps, 0); }},
        {"fps 90", "[video]\nframe_interpolation_fps = 90\n", {"frame_interpolation_fps"},
         [](const UserSettings& u) { EXPECT_EQ(u.frame_interpolation_fps, 90); }},
        {"fps 120", "[video]\nframe_interpolation_fps = 120\n", {"frame_interpolation_fps"},
         [](const UserSettings& u) { EXPECT_EQ(u.frame_interpolation_fps, 120); }},
        {"aspect 21:9", "[video]\naspect_ratio = \"21:9\"\n", {"aspect_ratio"},
         [](const UserSettings& u) {
             EXPECT_EQ(u.aspect_num, 21);
             EXPECT_EQ(u.aspect_den, 9);
         }},
        {"aspect 32:18 unreduced", "[video]\naspect_ratio = \"32:18\"\n", {"aspect_ratio"},
         [](const UserSettings& u) {
             // The pair is stored as written. 32:18 is the same shape as 16:9, but it must not be
             // reduced to it.
             EXPECT_EQ(u.aspect_num, 32);
             EXPECT_EQ(u.aspect_den, 18);
         }},
        {"aspect 3:4 refused", "[video]\naspect_ratio = \"3:4\"\n", {}, nullptr},
        {"aspect 16/9 refused", "[video]\naspect_ratio = \"16/9\"\n", {}, nullptr},
    });
}

// A rewind value that is not on the list is never refused here, only moved to the closest
// candidate. 75 is 25 away from both 50 and 100 and becomes 50, while 76 becomes 100. For the
// interval, 10 is 2 away from both 8 and 12 and becomes 8, while 14 is nearer to 15 than to 12.
// Values beyond either end take the end candidate, so 1000 gives 200 and 15, and -3 gives 50 and
// 1.
TEST(UserSettingsReader, RewindSnapsToNearestWithTiesGoingLow) {
    struct Snap {
        // Input is 64 bits wide, as TOML integers are, while the snapped results fit in 32.
        int64_t in;
        int32_t depth;
        int32_t interval;
    };
    // Depth candidates 50/100/150/200, interval candidates 1/4/8/12/15.
    const Snap snaps[] = {
        {75, 50, 15},  {76, 100, 15}, {1000, 200, 15}, {10, 50, 8},  {6, 50, 4},
        {30, 50, 15},  {-3, 50, 1},   {14, 50, 15},    {13, 50, 12}, {125, 100, 15},
        {2, 50, 1},    {3, 50, 4},
    };
    for (const Snap& s : snaps) {
        SCOPED_TRACE(s.in);
        const std::string v = std::to_string(s.in);
        // The same number goes to both keys, so each row tests two candidate lists with one load.
        const UserSettings u = load_text("[video]\nrewind_depth = " + v + "\nrewind_interval = " + v + "\n");
        // Both flags are set even when the number was moved, so a snapped value counts as a choice
        // by the user.
        EXPECT_THAT(present(u), ElementsAre("rewind_depth", "rewind_interval"));
        EXPECT_EQ(u.rewind_depth, s.depth);
        EXPECT_EQ(u.rewind_interval, s.interval);
    }
}

TEST(UserSettingsReader, VideoBooleans) {
    // antialiasing and low_latency_input are true by default, so they are set to false here.
    // Setting them to true would pass on the value checks even if the reader ignored the keys.
    const UserSettings u = load_text(
        "[video]\nantialiasing = false\ngeometry_correction = true\nperspective_texturing = true\n"
        "scanlines = true\nauto_skip_fmv = true\nturbo_loads = true\nfast_boot = true\n"
        "bios_hle = true\nlow_latency_input = false\nframe_interpolation = true\n"
        "adaptive_view = true\nrewind = true\n");
    EXPECT_THAT(present(u),
                ElementsAre("antialiasing", "geometry_correction", "perspective_texturing", "scanlines",
                            "auto_skip_fmv", "turbo_loads", "fast_boot", "bios_hle",
                            "low_latency_input", "frame_interpolation", "adaptive_view", "rewind"));
    EXPECT_FALSE(u.antialiasing);
    EXPECT_TRUE(u.geometry_correction);
    EXPECT_TRUE(u.perspective_texturing);
    EXPECT_TRUE(u.scanlines);
    EXPECT_TRUE(u.auto_skip_fmv);
    EXPECT_TRUE(u.turbo_loads);
    EXPECT_TRUE(u.fast_boot);
    EXPECT_TRUE(u.bios_hle);
    EXPECT_FALSE(u.low_latency_input);
    EXPECT_TRUE(u.frame_interpolation);
    EXPECT_TRUE(u.adaptive_view);
    EXPECT_TRUE(u.rewind);

    // Integers and strings are not booleans.
    const UserSettings w = load_text("[video]\nantialiasing = 0\nscanlines = \"true\"\nrewind = 1\n");
    // No conversion takes place: the integer 0 does not turn antialiasing off, and neither the
    // string "true" nor the integer 1 counts as true.
    EXPECT_THAT(present(w), IsEmpty());
    EXPECT_TRUE(w.antialiasing);
}

// Sample rates are accepted from a fixed choice, so 22050 is refused although it is a common rate.
// Pad masks are accepted from 0 to 2098151 in these rows, and a refused one leaves its default in
// place. An empty lobby_url counts as not set, while an escaped quote inside player_name reaches
// the field as a plain quote.
TEST(UserSettingsReader, AudioHotkeysLauncherNetplay) {
    run({
        {"frequency 22050", "[audio]\nfrequency = 22050\n", {}, nullptr},
        {"frequency 48000", "[audio]\nfrequency = 48000\n", {"frequency"},
         [](const UserSettings& u) { EXPECT_EQ(u.frequency, 48000); }},
        {"frequency 32040", "[audio]\nfrequency = 32040\n", {"frequency"},
         [](const UserSettings& u) { EXPECT_EQ(u.frequency, 32040); }},
        // Compared on the low 32 bits: 2^32 + 32000.
        {"frequency low bits", "[audio]\nfrequency = 4294999296\n", {"frequency"},
         [](const UserSettings& u) { EXPECT_EQ(u.frequency, 32000); }},
        {"spu_hq", "[audio]\nspu_hq = true\n", {"spu_hq"},
         [](const UserSettings& u) { EXPECT_TRUE(u.spu_hq); }},
        {"pad 3000000 refused", "[hotkeys]\nrewind_pad = 3000000\n", {}, [](const UserSettings& u) {
             EXPECT_EQ(u.rewind_pad, 1272);
         }},
        {"pad 1000 accepted", "[hotkeys]\nrewind_pad = 1000\n", {"rewind_pad"},
         [](const UserSettings& u) { EXPECT_EQ(u.rewind_pad, 1000); }},
        {"pad upper bound", "[hotkeys]\nsave_state_menu_pad = 2098151\nfast_forward_pad = 2098152\n",
         {"save_state_menu_pad"}, [](const UserSettings& u) {
             // Both sides of the upper bound are in one text. 2098151 is taken and 2098152 is not,
             // which also shows that refusing one key does not affect its neighbour.
             EXPECT_EQ(u.save_state_menu_pad, 2098151);
             EXPECT_EQ(u.fast_forward_pad, 1528);
         }},
        {"pad negative", "[hotkeys]\nfast_forward_toggle_pad = -1\n", {}, nullptr},
        {"pad zero", "[hotkeys]\nfast_forward_toggle_pad = 0\nfast_forward_pad = 105\n",
         {"fast_forward_pad", "fast_forward_toggle_pad"}, [](const UserSettings& u) {
             // Zero is a valid mask and also the default, so only the flag in the expected list
             // proves that the key was read.
             EXPECT_EQ(u.fast_forward_toggle_pad, 0);
             EXPECT_EQ(u.fast_forward_pad, 105);
         }},
        {"skip_launcher", "[launcher]\nskip_launcher = true\n", {"skip_launcher"},
         [](const UserSettings& u) { EXPECT_TRUE(u.skip_launcher); }},
        {"netplay names", "[netplay]\nplayer_name = \"Ann \\\"A\\\"\"\nlobby_url = \"\"\n", {"player_name"},
         [](const UserSettings& u) { EXPECT_EQ(u.player_name, "Ann \"A\""); }},
    });
}

// An empty string is treated as no choice for the BIOS path, a memory card and the language, so no
// flag is set. A disc number below 1 is raised to 1 and does set its flag. The two timing extras
// accept 0 to 60: 60 and 0 are kept, 61 and -1 are dropped. The timing mode is matched without
// regard to case and stored in lower case, so "EASY" becomes "easy".
TEST(UserSettingsReader, PathsDiscMemcardLanguageTiming) {
    run({
        {"empty bios path", "[bios]\npath = \"\"\n", {}, nullptr},
        {"bios path", "[bios]\npath = \"C:/games/bios/SCPH1001.BIN\"\n", {"bios_path"},
         [](const UserSettings& u) { EXPECT_EQ(u.bios_path, "C:/games/bios/SCPH1001.BIN"); }},
        {"disc", "[disc]\npath = \"discs/game.cue\"\nselected = 2\n", {"disc_path", "disc_selected"},
         [](const UserSettings& u) {
             EXPECT_EQ(u.disc_path, "discs/game.cue");
             EXPECT_EQ(u.disc_selected, 2);
         }},
        {"disc selected below 1", "[disc]\nselected = -4\n", {"disc_selected"},
         [](const UserSettings& u) { EXPECT_EQ(u.disc_selected, 1); }},
        {"memcard", "[memcard]\ndir = \"cards\"\ncard1 = \"a.mcd\"\ncard2 = \"\"\nenable1 = false\nenable2 = 1\n",
         {"memcard_dir", "card1", "enable1"}, [](const UserSettings& u) {
             EXPECT_EQ(u.memcard_dir, "cards");
             EXPECT_EQ(u.card1, "a.mcd");
             EXPECT_FALSE(u.enable1);
             // This is the default, not the 1 from the text: an integer is not a boolean, and the
             // missing enable2 in the expected list is what shows it was ignored.
             EXPECT_TRUE(u.enable2);
         }},
        {"language", "[localization]\nlanguage = \"it\"\n", {"language"},
         [](const UserSettings& u) { EXPECT_EQ(u.language, "it"); }},
        {"empty language", "[localization]\nlanguage = \"\"\n", {}, nullptr},
        {"quillo EASY", "[quillo_timing]\nmode = \"EASY\"\n", {"quillo_mode"},
         [](const UserSettings& u) { EXPECT_EQ(u.quillo_mode, "easy"); }},
        {"quillo hard", "[quillo_timing]\nmode = \"hard\"\n", {}, nullptr},
        {"quillo extras", "[quillo_timing]\nextra_early = 60\nextra_late = 61\n", {"extra_early"},
         [](const UserSettings& u) { EXPECT_EQ(u.extra_early, 60); }},
        {"quillo extras negative", "[quillo_timing]\nextra_early = -1\nextra_late = 0\n", {"extra_late"},
         nullptr},
    });
}

// The shared deadzone is a fallback for players without one of their own. An unknown pad mode is
// handled unlike other string settings: "xyz" still sets the flag and gives 1, the same as
// "hybrid". Modes are matched without regard to case.
TEST(UserSettingsReader, ControllerPlayersAndSharedDeadzone) {
    run({
        {"shared deadzone fills the gaps", "[controller]\ndeadzone = 5000\np2_deadzone = 100\n",
         {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone", "p5_deadzone", "deadzone"},
         [](const UserSettings& u) {
             EXPECT_EQ(u.deadzone, 5000);
             // Player 1 has no key of its own and takes the shared 5000, and its presence flag is
             // set as if the file had named it. Player 2 keeps its 100. In the next row the shared
             // 32768 is over the limit of 32767, so it fills nothing and only p2_deadzone is
             // present.
             EXPECT_EQ(u.pad_deadzone[0], 5000);
             EXPECT_EQ(u.pad_deadzone[1], 100);
             EXPECT_EQ(u.pad_deadzone[2], 5000);
             EXPECT_EQ(u.pad_deadzone[3], 5000);
             EXPECT_EQ(u.pad_deadzone[4], 5000);
         }},
        {"deadzone out of range", "[controller]\ndeadzone = 32768\np1_deadzone = -1\np2_deadzone = 32767\n",
         {"p2_deadzone"}, [](const UserSettings& u) { EXPECT_EQ(u.pad_deadzone[1], 32767); }},
        {"p1_analog false", "[controller]\np1_analog = false\n", {"p1_mode"},
         [](const UserSettings& u) { EXPECT_EQ(u.pad_mode[0], 2); }},
        {"p1_mode beats p1_analog", "[controller]\np1_analog = false\np1_mode = \"analog\"\n", {"p1_mode"},
         [](const UserSettings& u) { EXPECT_EQ(u.pad_mode[0], 1); }},
        {"p3 hybrid", "[controller]\np3_mode = \"hybrid\"\n", {"p3_mode"},
         [](const UserSettings& u) { EXPECT_EQ(u.pad_mode[2], 1); }},
        {"p3 xyz", "[controller]\np3_mode = \"xyz\"\n", {"p3_mode"},
         [](const UserSettings& u) { EXPECT_EQ(u.pad_mode[2], 1); }},
        {"p5 DIGITAL", "[controller]\np5_mode = \"DIGITAL\"\n", {"p5_mode"},
         [](const UserSettings& u) { EXPECT_EQ(u.pad_mode[4], 2); }},
        {"devices", "[controller]\np2_device = \"gamepad:0\"\np4_device = \"\"\nmultitap = false\nmultitap_analog = false\n",
         {"p2_device", "multitap", "multitap_analog"}, [](const UserSettings& u) {
             EXPECT_EQ(u.pad_device[1], "gamepad:0");
             // An empty device name is ignored rather than stored, so the player keeps "none" and
             // no flag is set.
             EXPECT_EQ(u.pad_device[3], "none");
             EXPECT_FALSE(u.multitap);
             EXPECT_FALSE(u.multitap_analog);
         }},
    });
}

TEST(UserSettingsReader, SectionThatIsNotATableIsSkippedAlone) {
    // The text is valid TOML, but video is an integer where a table is expected. Only that section
    // is lost: the audio key after it is still applied and no syntax error is reported.
    const UserSettings u = load_text("video = 1\n[audio]\nfrequency = 48000\n");
    EXPECT_FALSE(u.syntax_error);
    EXPECT_THAT(present(u), ElementsAre("frequency"));
}
