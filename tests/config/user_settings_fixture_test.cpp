// A realistic hand-edited settings.toml, read in full, then saved and read back unchanged.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "tests/config/user_settings_describe.h"
#include "tests/config/user_test_util.h"

namespace fs = std::filesystem;
using PSXVarnokV4::load_user_settings;
using PSXVarnokV4::UserSettings;

namespace {

const fs::path kFixture = fs::path(PSX_SOURCE_DIR) / "tests/fixtures/config/user/settings_full.toml";

// What the fixture says, worked out from its text by hand.
UserSettings expected_from_fixture() {
    UserSettings u;
    u.has_renderer = true, u.renderer = 2;
    u.has_supersampling = true, u.supersampling = 2;
    u.has_window_width = true, u.window_width = 1600;
    u.has_antialiasing = true, u.antialiasing = false;
    u.has_texture_filtering = true, u.texture_filtering = 1;
    u.has_fmv_filter = true, u.fmv_filter = 3;
    u.has_geometry_correction = true, u.geometry_correction = true;
    u.has_perspective_texturing = true, u.perspective_texturing = true;
    u.has_crt_filter = true, u.crt_filter = 2;
    u.has_scanlines = true, u.scanlines = true;
    u.has_scanline_strength = true, u.scanline_strength = 1.0;
    u.has_auto_skip_fmv = true, u.auto_skip_fmv = true;
    u.has_turbo_loads = true, u.turbo_loads = true;
    u.has_fast_boot = true, u.fast_boot = true;
    u.has_bios_hle = true, u.bios_hle = false;
    u.has_fullscreen = true, u.fullscreen = 1;
    u.has_low_latency_input = true, u.low_latency_input = false;
    u.has_vsync = true, u.vsync = -1;
    u.has_frame_interpolation = true, u.frame_interpolation = true;
    u.has_frame_interpolation_fps = true, u.frame_interpolation_fps = 144;
    u.has_aspect_ratio = true, u.aspect_num = 21, u.aspect_den = 9;
    u.has_adaptive_view = true, u.adaptive_view = true;
    u.has_rewind = true, u.rewind = true;
    u.has_rewind_depth = true, u.rewind_depth = 100;
    u.has_rewind_interval = true, u.rewind_interval = 8;
    u.has_frequency = true, u.frequency = 48000;
    u.has_spu_hq = true, u.spu_hq = true;
    u.has_rewind_pad = true, u.rewind_pad = 1272;
    u.has_save_state_menu_pad = true, u.save_state_menu_pad = 105;
    u.has_fast_forward_toggle_pad = true, u.fast_forward_toggle_pad = 11;
    u.has_skip_launcher = true, u.skip_launcher = true;
    u.has_player_name = true, u.player_name = "Ann \"Fox\" \\o/";
    u.has_lobby_url = true, u.lobby_url = "wss://lobby.example.net:4516/room";
    u.has_bios_path = true, u.bios_path = "D:/emu/bios/SCPH1001.BIN";
    u.has_disc_path = true, u.disc_path = "D:/emu/discs/Game (Disc 1).cue";
    u.has_disc_selected = true, u.disc_selected = 1;
    u.has_memcard_dir = true, u.memcard_dir = "D:/emu/cards";
    u.has_card1 = true, u.card1 = "D:/emu/cards/slot1.mcd";
    u.has_enable1 = true, u.enable1 = true;
    u.has_enable2 = true, u.enable2 = false;
    u.has_pad_device = {true, true, true, false, false};
    u.pad_device = {"keyboard", "gamepad:0", "gamepad:1", "none", "none"};
    u.has_pad_mode = {true, true, true, false, false};
    u.pad_mode = {2, 2, 1, 1, 1};
    u.has_pad_deadzone = {true, true, true, true, true};
    u.pad_deadzone = {4096, 2000, 4096, 4096, 4096};
    u.has_deadzone = true, u.deadzone = 4096;
    u.has_multitap = true, u.multitap = true;
    u.has_multitap_analog = true, u.multitap_analog = false;
    u.has_language = true, u.language = "it";
    u.has_quillo_mode = true, u.quillo_mode = "medium";
    u.has_extra_early = true, u.extra_early = 5;
    return u;
}

}  // namespace

TEST(UserSettingsFixture, ReadsEverySection) {
    ASSERT_TRUE(fs::exists(kFixture));
    EXPECT_EQ(user_test::describe(load_user_settings(kFixture)),
              user_test::describe(expected_from_fixture()));
}

TEST(UserSettingsFixture, SavedCopyReadsBackTheSame) {
    user_test::TempDir dir("fixture");
    const fs::path out = dir / "settings.toml";
    const UserSettings first = load_user_settings(kFixture);
    ASSERT_TRUE(PSXVarnokV4::save_user_settings(out, first));
    UserSettings want = first;
    // Never written back; the shared deadzone line carries player 1's value, which changes
    // nothing since every player's own value is written too.
    want.has_turbo_loads = false, want.turbo_loads = false;
    want.deadzone = first.pad_deadzone[0];
    EXPECT_EQ(user_test::describe(load_user_settings(out)), user_test::describe(want));

    // Saving what was read back gives the same bytes: the layout is stable.
    const std::string once = user_test::read_file(out);
    ASSERT_TRUE(PSXVarnokV4::save_user_settings(out, load_user_settings(out)));
    EXPECT_EQ(user_test::read_file(out), once);
}
