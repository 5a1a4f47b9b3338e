/*
 * Checks how the optional tables of a game's TOML config become a RuntimeConfig, and which inputs
 * are refused. Test inputs are small TOML fragments that go through base_with and then load_text,
 * or load_error where the wording of a refusal matters. Accepted input is judged by the resulting
 * fields, refused input by the exact message, wrongly typed input by the exception type, and the
 * older route form by what reaches stderr. The tests share no state, so they can run in any order.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <toml.hpp>

#include "config/game_config.h"
#include "config/game_test_util.h"

using namespace PSXVarnokV4;
using game_test::base_with;
using game_test::load_error;
using game_test::load_text;
namespace fs = std::filesystem;

namespace {

using U32 = std::vector<uint32_t>;

// When path is given, load_text fills it in with the location of the config it loaded, which a
// caller needs to check values resolved relative to that file.
RuntimeConfig runtime_of(const std::string& rest, fs::path* path = nullptr) {
    return load_text(base_with(rest), path).runtime;
}

// Builds n routes that cannot collide: routes(3) gives arm 0 with [1], arm 1 with [101] and arm 2
// with [102]. A count test such as routes(17) therefore trips the count limit and not the
// duplicate check.
std::string routes(int n, const std::string& lbas_of_first = "[1]") {
    std::string out = "[runtime]\n";
    for (int i = 0; i < n; ++i) {
        out += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) +
               "\nlbas = " + (i == 0 ? lbas_of_first : "[" + std::to_string(100 + i) + "]") + "\n";
    }
    return out;
}

// "[0,1,...,n-1]"
std::string lba_list(int n) {
    std::string out = "[";
    // The closing bracket is written together with the last number, so n must be at least 1. For n
    // = 3 the pieces are "0,", "1," and "2]".
    for (int i = 0; i < n; ++i) out += std::to_string(i) + (i + 1 < n ? "," : "]");
    return out;
}

}  // namespace

TEST(GameConfigRuntime, Defaults) {
    // An empty fragment sets none of the optional keys, so what follows is the contract for a
    // config that leaves them out. The has_ flags tell an absent key from one explicitly set to
    // its default value.
    const RuntimeConfig r = runtime_of("");
    EXPECT_EQ(r.language, "en");
    EXPECT_TRUE(r.languages.empty());
    EXPECT_FALSE(r.has_debug_port);
    EXPECT_FALSE(r.has_window_title);
    EXPECT_FALSE(r.has_controller);
    EXPECT_FALSE(r.has_memcard_dir);
    EXPECT_FALSE(r.has_disc_speed);
    EXPECT_FALSE(r.has_instant_max_per_frame);
    EXPECT_TRUE(r.warm_cd_routes.empty());
    EXPECT_FALSE(r.fast_boot);
    EXPECT_TRUE(r.openbios);
    EXPECT_TRUE(r.bios_hle);
    EXPECT_FALSE(r.bios_hle_keep_intro);
    EXPECT_TRUE(r.hle_scheduler);
    EXPECT_FALSE(r.overlay_cache);
    EXPECT_FALSE(r.has_overlay_region_floor);
    EXPECT_FALSE(r.has_quillo_timing);
    EXPECT_EQ(r.quillo_mode, "stock");
    EXPECT_EQ(r.supersampling, 1);
    // Zero lies outside the accepted 640..7680, so it cannot be confused with a configured width.
    EXPECT_EQ(r.window_width, 0);
    EXPECT_TRUE(r.antialiasing);
    EXPECT_EQ(r.texture_filtering, 0);
    EXPECT_EQ(r.fmv_filter, 0);
    EXPECT_EQ(r.renderer, 1);
    EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 0.5);
    EXPECT_TRUE(r.low_latency_input);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_TRUE(r.offer_frame_interpolation);
    EXPECT_EQ(r.crt_filter, 0);
    EXPECT_DOUBLE_EQ(r.scanline_strength, 0.5);
    EXPECT_TRUE(r.offer_skip_fmv);
    // The default is also the smallest accepted value; 3 is refused.
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4);
    EXPECT_EQ(r.aspect_w, 4);
    EXPECT_EQ(r.aspect_h, 3);
    EXPECT_EQ(r.buffer_ms, 180);
    EXPECT_FALSE(r.has_pad_modes);
    EXPECT_EQ(r.p1_mode, 1);
    EXPECT_EQ(r.p2_mode, 1);
    EXPECT_EQ(r.multitap_port, 1);
    EXPECT_TRUE(r.multitap_analog);
    // The flag stays false although multitap_analog itself is true, because the value is a default
    // and not read from the config.
    EXPECT_FALSE(r.has_multitap_analog);
}

TEST(GameConfigRuntime, AcceptedValues) {
    fs::path path;
    // One document covers many keys at once. Several values sit on an edge or are odd on purpose:
    // empty strings, a language entry without a code, a negative strength, and keys that compete
    // for the same field.
    RuntimeConfig r = runtime_of(
        "[localization]\nlanguage = \"fr\"\ndefault = \"de\"\nlanguages = [{code = \"\"}, {label = \"no code\"}, "
        "{code = \"it\"}]\n"
        "[runtime]\ncontroller = \"DualShock\"\nmemcard_dir = \"/abs/cards\"\nwindow_width = 1\n"
        "overlay_region_floor = \"0x80010000\"\noverlay_capture_persist_dir = \"a/..b/c\"\n"
        "overlay_autocompile_cmd = \"\"\nwarm_cd_route = {arm_lba = 5, lbas = [6]}\n"
        "[quillo_timing]\n"
        "[video]\nwindow_width = 640\nscanline_strength = -0.2\nvsync = \"vsync\"\nframe_interpolation_fps = 90\n"
        "fmv_skip_total_table = 4294967297\n"
        "[controller]\np1_analog = false\ndefault_mode = \"analog\"\np2_mode = \"dualshock\"\n",
        &path);
    // Both keys are present and default beats language. The next document gives language alone,
    // and then that one is used.
    EXPECT_EQ(r.language, "de");
    // Entries with an empty or missing code are dropped without an error, so one of three
    // survives. Having no label, it falls back to its code.
    ASSERT_EQ(r.languages.size(), 1u);
    EXPECT_EQ(r.languages[0].label, "it");
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_EQ(r.memcard_dir, fs::path("/abs/cards"));
    // The hex string keeps its KSEG0 prefix in the stored value; the prefix is set aside only for
    // the range check.
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    // The part "..b" merely starts with two dots. Only a whole component equal to ".." is refused,
    // as with "a/../b" among the refusals.
    EXPECT_EQ(r.overlay_capture_persist_dir, "a/..b/c");
    // An empty command counts as no command at all.
    EXPECT_FALSE(r.has_overlay_autocompile_cmd);
    ASSERT_EQ(r.warm_cd_routes.size(), 1u);
    EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 5u);
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32u);
    // The bare table header is enough to raise the flag, while the mode keeps its default.
    EXPECT_TRUE(r.has_quillo_timing);
    EXPECT_EQ(r.quillo_mode, "stock");
    // The width comes from [video]. The 1 under [runtime] is neither used nor range-checked,
    // otherwise the load would have failed.
    EXPECT_EQ(r.window_width, 640);
    EXPECT_DOUBLE_EQ(r.scanline_strength, 0.0);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.frame_interpolation_fps, 90);
    // 4294967297 is 2^32 + 1, and narrowing it to 32 bits leaves 1.
    EXPECT_EQ(r.fmv_skip_total_table, 1);
    EXPECT_TRUE(r.has_pad_modes);
    EXPECT_EQ(r.p1_mode, 1);  // the later key wins
    EXPECT_EQ(r.p2_mode, 1);  // unknown word: analog

    // The path is passed again because the relative memcard_dir below has to be compared with the
    // location of this load, not the previous one.
    r = runtime_of("[runtime]\nlanguage = \"es\"\nmemcard_dir = \"cards\"\n[video]\nwindow_width = 7680\n"
                   "vsync = \"immediate\"\nframe_interpolation_fps = 0\nscanline_strength = 1.7\n"
                   "aspect_ratio = \"21:9\"\n[controller]\ndefault_analog = true\np2_mode = \"Digital\"\n",
                   &path);
    EXPECT_EQ(r.language, "es");
    // A relative directory is resolved against the parent of the folder holding the config file,
    // whereas the absolute path above was kept unchanged.
    EXPECT_EQ(r.memcard_dir, path.parent_path().parent_path() / "cards");
    EXPECT_EQ(r.window_width, 7680);
    EXPECT_EQ(r.vsync, 0);
    EXPECT_DOUBLE_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(r.aspect_w, 21);
    EXPECT_EQ(r.p1_mode, 1);
    // Pad words ignore case. A case-sensitive match would treat "Digital" as unknown and give 1.
    EXPECT_EQ(r.p2_mode, 2);

    // Not a number is clamped into the range too (it compares false both ways).
    for (const char* v : {"nan", "-nan", "inf", "-inf"}) {
        r = runtime_of(std::string("[video]\nscanline_strength = ") + v + "\n");
        EXPECT_GE(r.scanline_strength, 0.0) << v;
        EXPECT_LE(r.scanline_strength, 1.0) << v;
    }
    // The loop only proves that the result is in range. These two lines fix which end is chosen:
    // nan goes to the lower bound and inf to the upper.
    EXPECT_DOUBLE_EQ(runtime_of("[video]\nscanline_strength = nan\n").scanline_strength, 0.0);
    EXPECT_DOUBLE_EQ(runtime_of("[video]\nscanline_strength = inf\n").scanline_strength, 1.0);

    // The older single route comes first and takes part in the duplicate test; 16 more are allowed.
    std::string many = "[runtime]\nwarm_cd_route = {arm_lba = 900, lbas = [901]}\n";
    for (int i = 0; i < 16; ++i) {
        // All sixteen share arm 7 and a trailing 0 but differ in their first LBA. Routes are
        // duplicates only when arm and first LBA both match, so none of these is refused.
        many += "[[runtime.warm_cd_routes]]\narm_lba = 7\nlbas = [" + std::to_string(i) + ", 0]\n";
    }
    r = runtime_of(many);
    ASSERT_EQ(r.warm_cd_routes.size(), 17u);
    EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 900u);
    // Index 16 is the last generated route (i = 15), which shows that file order is kept behind
    // the older route.
    EXPECT_EQ(r.warm_cd_routes[16].lbas, (U32{15, 0}));

    // 64 is the largest accepted list; 65 is among the refusals.
    EXPECT_EQ(runtime_of(routes(1, lba_list(64))).warm_cd_routes[0].lbas.size(), 64u);

    // The floor may be an integer or a hex string, with or without 0x. 2031616 is 0x1F0000.
    // 0xA01FFFFF without its KSEG1 prefix is 0x1FFFFF, the top of the allowed range.
    EXPECT_EQ(runtime_of("[runtime]\noverlay_region_floor = 2031616\n").overlay_region_floor, 0x1F0000u);
    EXPECT_EQ(runtime_of("[runtime]\noverlay_region_floor = \"A01FFFFF\"\n").overlay_region_floor, 0xA01FFFFFu);
    // Repeated entries are kept; the list is not reduced to unique values.
    EXPECT_EQ(runtime_of("[runtime]\noverlay_native_block = [\"1\", \"1\"]\n").overlay_native_block, (U32{1, 1}));
    EXPECT_EQ(runtime_of("[runtime]\noverlay_capture_persist_dir = \"\"\n").overlay_capture_persist_dir, "");
}

TEST(GameConfigRuntime, Refusals) {
    // The offending value is appended to this prefix. Values that fit in 32 unsigned bits appear
    // as eight hex digits, so 65535 becomes 0x0000FFFF, while -5 and 4294967296 stay decimal.
    // "8000FFFF" fails because its physical part, 0xFFFF, is one below the minimum.
    const std::string floor = "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
    // Numeric rows mostly sit one step outside a limit. Entry numbers count from zero within
    // warm_cd_routes only, so a clash with the older single route is reported as entry 0. The
    // controller word is lowercased before it is checked and echoed, while the [video] words are
    // matched and echoed as written. Backslashes are escaped twice, for C++ and for TOML: the
    // persist directory in the last of those rows is really a\.., so a backslash separates
    // components too. The NUL is likewise a TOML escape, which keeps the C++ literal whole.
    const std::pair<std::string, std::string> cases[] = {
        {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ncontroller = \"Analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\ninstant_max_per_frame = 4097\n", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [2]}, 5]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1}]\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[runtime]\nwarm_cd_route = {lbas = [1]}\n", "[runtime.warm_cd_route] arm_lba and lbas are required"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [2]}, {arm_lba = -1, lbas = [2]}]\n",
         "[[runtime.warm_cd_routes]] entry 1 arm_lba out of range: -1"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 2147483648, lbas = [2]}]\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: 2147483648"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = []}]\n", "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {routes(1, lba_list(65)), "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [2, 2147483648]}]\n",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [2], instant_max_per_frame = 0}]\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [2, 3]}, {arm_lba = 1, lbas = [2]}]\n",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 1 / first LBA 2"},
        {"[runtime]\nwarm_cd_route = {arm_lba = 1, lbas = [2]}\nwarm_cd_routes = [{arm_lba = 1, lbas = [2]}]\n",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 1 / first LBA 2"},
        {std::string("[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n"),
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_capture_persist_dir = \"/abs\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"\\\\srv\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"C:x\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"a/../b\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"..\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\\\..\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_region_floor = 65535\n", floor + "0x0000FFFF"},
        {"[runtime]\noverlay_region_floor = 2097152\n", floor + "0x00200000"},
        {"[runtime]\noverlay_region_floor = -5\n", floor + "-5"},
        {"[runtime]\noverlay_region_floor = 4294967296\n", floor + "4294967296"},
        {"[runtime]\noverlay_region_floor = \"8000FFFF\"\n", floor + "0x8000FFFF"},
        {"[runtime]\noverlay_region_floor = \"zz\"\n",
         "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (no conversion)"},
        {"[runtime]\noverlay_native_block = [\"1\", \"zz\"]\n",
         "config field 'runtime.overlay_native_block': expected hex string, got 'zz' (no conversion)"},
        {"[quillo_timing]\nextra_early = 61\n", "[quillo_timing] extra_early out of range (0..60): 61"},
        {"[quillo_timing]\nextra_late = -1\n", "[quillo_timing] extra_late out of range (0..60): -1"},
        {"[video]\nsupersampling = 0\n", "[video] supersampling out of range (1..4): 0"},
        {"[video]\nwindow_width = 639\n", "[video] window_width out of range (640..7680): 639"},
        {"[video]\ntexture_filtering = \"Bilinear\"\n", "[video] texture_filtering must be \"nearest\" or \"bilinear\": Bilinear"},
        {"[video]\nfmv_filter = \"lanczos\"\n",
         "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"},
        {"[video]\nrenderer = \"d3d\"\n", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d"},
        {"[video]\ncrt_filter = \"CRT\"\n", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": CRT"},
        {"[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nfmv_skip_no_xa_hold = 3601\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nvsync = \"On\"\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": On"},
        {"[video]\nframe_interpolation_fps = 60\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -90\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\naspect_ratio = \"3:4\"\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 3:4"},
        {"[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {"[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
        {"[controller]\np2_mode = \"hybrid\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
         "value. Use \"analog\" or \"digital\" here."},
        {"[controller]\ndeadzone = -1\n", "[controller] deadzone out of range (0..32767): -1"},
        {"[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\nanti_deadzone = 40000\n", "[controller] anti_deadzone out of range (0..32767): 40000"},
    };
    for (const auto& [rest, want] : cases) {
        // The whole message is compared, so rewording an error in the loader means changing its
        // row here. The fragment is printed on failure because every row shares this one
        // assertion.
        EXPECT_EQ(load_error(base_with(rest)), want) << rest;
    }
}

TEST(GameConfigRuntime, ReaderTypeErrors) {
    // A value of the wrong TOML type surfaces as the library's toml::type_error and not as one of
    // the loader's own messages. Integers are not converted: 1 is no float for scanline_strength
    // and no boolean for fast_boot. p1_mode takes a word, even though the field it fills is a
    // number.
    const char* const cases[] = {
        "[video]\nscanline_strength = 1\n",   "[video]\npgxp_tolerance = 1\n",   "[runtime]\nfast_boot = 1\n",
        "[runtime]\noverlay_region_floor = true\n", "[runtime]\nwarm_cd_route = 5\n",
        "[runtime]\nwarm_cd_routes = [{arm_lba = \"1\", lbas = [1]}]\n", "[controller]\np1_mode = 2\n",
        "[localization]\nlanguages = [1]\n",   "[audio]\nbuffer_ms = \"100\"\n",
    };
    for (const char* rest : cases) {
        EXPECT_THROW(load_text(base_with(rest)), toml::type_error) << rest;
    }
    // The key is put in front of the base text because a TOML key written after a table header
    // would belong to that table and not to the top level.
    EXPECT_THROW(load_text("runtime = 1\n" + base_with("")), toml::type_error);
    EXPECT_THROW(load_text("quillo_timing = \"x\"\n" + base_with("")), toml::type_error);
    // A languages value that is not an array is ignored.
    EXPECT_TRUE(load_text(base_with("[localization]\nlanguages = \"it\"\n")).runtime.languages.empty());
}

TEST(GameConfigRuntime, OldRouteFormWarns) {
    // Capturing has to start before the load and be ended by GetCapturedStderr before the next
    // capture begins, since googletest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    const RuntimeConfig r = runtime_of("[runtime]\nwarm_cd_route = {arm_lba = 5, lbas = [6, 7]}\n");
    const std::string err = testing::internal::GetCapturedStderr();
    // Exact equality also proves that the warning is printed once and that nothing else is
    // written.
    EXPECT_EQ(err, "psxvarnok: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(r.warm_cd_routes.size(), 1u);
    EXPECT_EQ(r.warm_cd_routes[0].lbas, (U32{6, 7}));

    testing::internal::CaptureStderr();
    // The result is dropped on purpose; only the silence of the newer form is of interest here.
    runtime_of(routes(1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
