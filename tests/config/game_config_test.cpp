/*
 * Checks load_game_config from TOML text to the finished GameConfig, and the exact wording of its
 * refusals. Each test writes its text into a temporary project, loads it, and compares fields or
 * the caught message. One large fixture covers nearly the whole structure, while short texts cover
 * defaults, precedence and error order. Small synthetic PS-X EXE files feed the header detection
 * that fills in addresses the text leaves out. Expected paths are built from the temporary root,
 * so they hold wherever that folder lies.
 */
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <toml.hpp>

#include "config/game_config.h"
#include "config/game_test_util.h"

using namespace PSXVarnokV4;
using game_test::base_with;
using game_test::game_toml;
using game_test::load_error;
using game_test::load_text;
using game_test::TempProject;
namespace fs = std::filesystem;

namespace {

using U32 = std::vector<uint32_t>;

// A minimal PS-X EXE: header words at the given offsets, then `image_size` zero bytes.
std::vector<uint8_t> make_exe(uint32_t pc, uint32_t load, uint32_t image_size, uint32_t word30, uint32_t word38) {
    // The header takes 2048 bytes (0x800) and the image follows it, so the file's length agrees
    // with the size stored at 0x1C. HeaderDetection shortens the result to break just that
    // agreement.
    std::vector<uint8_t> bytes(2048 + image_size, 0);
    std::memcpy(bytes.data(), "PS-X EXE", 8);
    auto put = [&](size_t off, uint32_t v) {
        // Writes the word little-endian whatever the host's byte order: 0x80010000 becomes 00 00
        // 01 80.
        for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0x10, pc);
    put(0x18, load);
    put(0x1C, image_size);
    put(0x30, word30);
    put(0x38, word38);
    return bytes;
}

// Creates the parent folder first, because ofstream doesn't, and a file that failed to open would
// go unnoticed here.
void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// Wraps lines for [game] in the least text that loads. Unlike the shared game_toml helper it
// supplies no executable and no addresses, so a test can leave those out on purpose.
std::string recompiler_only(const std::string& game_lines) {
    return "[game]\nname = \"T\"\n" + game_lines + "\n[recompiler]\nseeds = \"s\"\n";
}

}  // namespace

// Loads the fixture from config/, one level below the root, and checks field by field. Most
// expected values differ from the defaults, so a key that is no longer read shows up as a
// mismatch.
TEST(GameConfigFile, FullFixtureLoads) {
    TempProject project;
    std::ifstream in(fs::path(PSX_SOURCE_DIR) / "tests/fixtures/config/game/game_full.toml", std::ios::binary);
    // Stops when the fixture is missing; an empty text would otherwise be refused for lacking a
    // [game] block.
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path path = project.write("config/game_ita.toml", text);
    const fs::path& R = project.root();

    const GameConfig c = load_game_config(path);
    EXPECT_EQ(c.config_path, path);
    EXPECT_EQ(c.project_root, R);
    EXPECT_EQ(c.name, "Corsa Notturna");
    EXPECT_EQ(c.id, "SLES_123.45");
    EXPECT_EQ(c.region, "PAL-I");
    EXPECT_EQ(c.players, 2);
    EXPECT_EQ(c.exe_path, R / "images/SLES_123.45");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80011A2Cu);
    EXPECT_EQ(c.text_size, 0x6C000u);
    EXPECT_EQ(c.stack_base, 0x801FFF00u);
    // Asserted because the next lines index the vector. The same pattern guards the other lists
    // below.
    ASSERT_EQ(c.disc_paths.size(), 2u);
    EXPECT_EQ(c.disc_paths[0], R / "discs/Corsa Notturna (Disc 1).cue");
    EXPECT_EQ(c.disc_paths[1], R / "discs/Corsa Notturna (Disc 2).cue");
    EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLES-12345", "SLES-22345"}));
    // The flag records that a CRC was given, since zero is a valid CRC and can't stand for "none";
    // GameTableValues loads that very case.
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xA1B2C3D4u);
    EXPECT_EQ(c.disc_sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    EXPECT_TRUE(c.netplay_require_cue);
    EXPECT_EQ(c.netplay_required_tracks, 12);
    EXPECT_TRUE(c.netplay_check_leadout);
    EXPECT_EQ(c.netplay_required_leadout_lba, 251734u);
    EXPECT_EQ(c.netplay_required_disc_fp, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    EXPECT_EQ(c.netplay_required_disc_fps,
              (std::vector<std::string>{"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                                        "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752"}));
    EXPECT_EQ(c.netplay_local_viewport, "vertical_split");
    EXPECT_EQ(c.netplay_local_viewport_aspect, "16:9");

    EXPECT_EQ(c.recompiler_seeds, R / "recomp/seeds.txt");
    EXPECT_EQ(c.recompiler_bios_thunks, R / "recomp/bios_thunks.txt");
    // An absolute path stays as written, while the paths around it are joined to the project root.
    EXPECT_EQ(c.recompiler_bios_config, fs::path("/opt/corsa/bios_config.toml"));
    EXPECT_EQ(c.recompiler_out_dir, R / "build/generated/game");
    EXPECT_FALSE(c.recompiler_strict);
    EXPECT_EQ(c.recompiler_discovery, "reachable");
    // Here ".45" belongs to the name. The standard stem() would cut it and leave "SLES_123".
    EXPECT_EQ(c.recompiler_out_stem, "SLES_123.45");
    ASSERT_EQ(c.recompiler_patches.size(), 2u);
    EXPECT_EQ(c.recompiler_patches[0].id, "skip-region-check");
    EXPECT_EQ(c.recompiler_patches[0].address, 0x80012344u);
    EXPECT_EQ(c.recompiler_patches[0].expected, 0x14400003u);
    EXPECT_EQ(c.recompiler_patches[0].replacement, 0u);
    EXPECT_EQ(c.recompiler_patches[0].note, "branch over the region lock");
    EXPECT_EQ(c.recompiler_patches[1].id, "fix-timer-wait");
    // A patch address without segment bits is stored as written, next to one in KSEG0. Normalising
    // happens just for the duplicate check, which RefUSALS of patches in GameConfigRecompiler
    // covers.
    EXPECT_EQ(c.recompiler_patches[1].address, 0x00020A10u);
    EXPECT_EQ(c.recompiler_patches[1].expected, 0x2C420010u);
    EXPECT_EQ(c.recompiler_patches[1].replacement, 0x24020001u);
    EXPECT_EQ(c.recompiler_patches[1].note, "");

    EXPECT_EQ(c.data_shard_funcs, (U32{0x80040000, 0x80041230}));
    // File order and repeats survive loading; 0x80034A10 appears twice. Sorting and merging are
    // left to the hash, not done here.
    EXPECT_EQ(c.mod_function_entry_funcs, (U32{0x80034A10, 0x80021000, 0x80034A10}));
    EXPECT_EQ(c.hot_funcs, (U32{0x8001C000, 0x8001C2A0}));
    EXPECT_TRUE(c.load_charge_batch);
    EXPECT_EQ(c.load_charge_batch_funcs, (U32{0x8001C000, 0x8001C2A0}));

    EXPECT_EQ(c.vsync_query_func, 0x8003F100u);
    EXPECT_EQ(c.vsync_query_counter_addr, 0x800A0010u);
    EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 0x800A0014u);
    EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 0x800A0018u);
    EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x800A001Cu);
    EXPECT_EQ(c.vsync_query_event_horizon_sites, (U32{0x8003F1A8, 0x8003F1C0, 0x80050004}));
    EXPECT_EQ(c.vsync_query_event_horizon_extra_sites, (U32{0x80060008}));
    EXPECT_TRUE(c.vsync_query_event_horizon_any);
    EXPECT_TRUE(c.offer_vulkan);

    EXPECT_EQ(c.widescreen_sprite_tag_funcs, (U32{0x80025000, 0x80025100}));
    EXPECT_EQ(c.widescreen_sprite_anchor_addr, 0x800B0000u);
    EXPECT_TRUE(c.widescreen_hud_sprt_squash);
    EXPECT_TRUE(c.widescreen_auto_ui_squash);
    EXPECT_TRUE(c.widescreen_full_2d);
    EXPECT_TRUE(c.widescreen_gte_game_mode);
    EXPECT_TRUE(c.widescreen_precise_nclip);
    EXPECT_EQ(c.widescreen_gameplay_state_addr, 0x800C0000u);
    EXPECT_EQ(c.widescreen_gameplay_state_values, (U32{3, 4, 7}));
    EXPECT_FALSE(c.widescreen_native_wide);
    EXPECT_TRUE(c.widescreen_nw_hud_corners);
    EXPECT_EQ(c.widescreen_nw_left_hud_packet_lo, 0x80100000u);
    EXPECT_EQ(c.widescreen_nw_left_hud_packet_hi, 0x80108000u);
    EXPECT_TRUE(c.widescreen_nw_backdrop);
    EXPECT_TRUE(c.widescreen_clear_reveal);
    EXPECT_TRUE(c.widescreen_nw_flat_backdrop);
    EXPECT_TRUE(c.widescreen_nw_phase_backdrop);
    EXPECT_TRUE(c.widescreen_nw_textured_edges);
    EXPECT_EQ(c.widescreen_nw_textured_edge_scale, 150);
    EXPECT_TRUE(c.widescreen_nw_full_mirror);
    EXPECT_FALSE(c.widescreen_offer);
    EXPECT_TRUE(c.widescreen_offer_ultrawide);
    EXPECT_TRUE(c.widescreen_adaptive_view);
    ASSERT_EQ(c.widescreen_signed_x_bounds.size(), 3u);
    EXPECT_EQ(c.widescreen_signed_x_bounds[1].address, 0x80030108u);
    EXPECT_EQ(c.widescreen_signed_x_bounds[1].expected, 0x3404FEC0u);

    EXPECT_EQ(c.cull_bias_sites, (U32{0x80031000}));
    EXPECT_EQ(c.cull_range_sites, (U32{0x80031004, 0x80031008}));
    EXPECT_EQ(c.cull_a1_sites, (U32{0x8003100C}));
    EXPECT_EQ(c.cull_screen_x_sites, (U32{0x80031010}));
    EXPECT_EQ(c.cull_slti_sites, (U32{0x80031014}));
    EXPECT_EQ(c.cull_slti_lower_sites, (U32{0x80031018}));
    EXPECT_EQ(c.cull_bltz_sites, (U32{0x8003101C}));
    EXPECT_EQ(c.cull_negsub_sites, (U32{0x80031020}));
    EXPECT_EQ(c.cull_vxrange_sites, (U32{0x80031024}));
    EXPECT_EQ(c.cull_depth_sites, (U32{0x80031028}));
    EXPECT_EQ(c.cull_plane_nx_sites, (U32{0x8003102C}));
    EXPECT_EQ(c.cull_xclip_load_sites, (U32{0x80031030}));
    EXPECT_EQ(c.cull_nclip_keep_sites, (U32{0x80031034}));
    EXPECT_EQ(c.cull_nclip_exact_sites, (U32{0x80031038}));
    // Another repeat that has to be kept by the loader.
    EXPECT_EQ(c.cull_branch_keep_sites, (U32{0x8003103C, 0x8003103C}));
    EXPECT_EQ(c.cull_guard_pixels, 32);
    EXPECT_EQ(c.cull_activation_guard_pixels, 16);
    EXPECT_EQ(c.cull_screen_w_imms, (U32{0x140, 0x180}));
    EXPECT_EQ(c.cull_screen_h_imms, (U32{0xF0}));
    EXPECT_TRUE(c.cull_auto_screen_x);
    EXPECT_TRUE(c.cull_auto_backdrop);
    ASSERT_EQ(c.cull_keep_sites.size(), 2u);
    EXPECT_EQ(c.cull_keep_sites[0].result, 1);
    EXPECT_EQ(c.cull_keep_sites[1].expected, 0x0085182Bu);
    ASSERT_EQ(c.cull_angle_sites.size(), 2u);
    EXPECT_EQ(c.cull_angle_sites[1].address, 0x80033008u);

    EXPECT_EQ(c.aspect_cone_forward_addr, 0x800D0002u);
    EXPECT_EQ(c.aspect_cone_object_type_offset, 12);
    EXPECT_EQ(c.aspect_cone_object_reg, 16);
    EXPECT_EQ(c.aspect_cone_x_reg, 8);
    EXPECT_EQ(c.aspect_cone_z_reg, 9);
    EXPECT_EQ(c.aspect_cone_y_reg, 10);
    EXPECT_EQ(c.aspect_cone_hysteresis_pixels, 8);
    EXPECT_EQ(c.aspect_cone_queue_reserve, 4);
    // These three are fixed arrays of three, one slot per queue, so index 2 means the same queue
    // in counts, capacities and masks.
    EXPECT_EQ(c.aspect_cone_queue_count_addrs, (std::array<uint32_t, 3>{0x800E0000, 0x800E0002, 0x800E0004}));
    EXPECT_EQ(c.aspect_cone_queue_capacities, (std::array<int32_t, 3>{64, 128, 32}));
    EXPECT_EQ(c.aspect_cone_queue_type_masks, (std::array<uint32_t, 3>{0x1, 0x6, 0xF0}));
    ASSERT_EQ(c.aspect_cone_sites.size(), 2u);
    // Site 0 has the shared registers from above except for x, where it has 11 and not 8. Site 1
    // differs in object (17 for 16) and y (12 for 10) but has the shared x.
    const auto& s0 = c.aspect_cone_sites[0];
    EXPECT_EQ(s0.address, 0x80034000u);
    EXPECT_EQ(s0.cosine_threshold, 512);
    EXPECT_EQ(s0.object_reg, 16);
    EXPECT_EQ(s0.x_reg, 11);
    EXPECT_EQ(s0.z_reg, 9);
    EXPECT_EQ(s0.y_reg, 10);
    EXPECT_FALSE(s0.queue_guard);
    const auto& s1 = c.aspect_cone_sites[1];
    EXPECT_EQ(s1.cosine_threshold, 300);
    EXPECT_EQ(s1.object_reg, 17);
    EXPECT_EQ(s1.x_reg, 8);
    EXPECT_EQ(s1.y_reg, 12);
    EXPECT_TRUE(s1.queue_guard);

    EXPECT_EQ(c.bg2d_count_site, 0x80035000u);
    EXPECT_EQ(c.bg2d_startcol_site, 0x80035004u);
    EXPECT_EQ(c.bg2d_startx_site, 0x80035008u);
    EXPECT_EQ(c.bg2d_stream_left_site, 0x8003500Cu);
    EXPECT_EQ(c.bg2d_stream_right_site, 0x80035010u);
    EXPECT_EQ(c.bg2d_bufbase_site, 0x80035014u);
    EXPECT_EQ(c.bg2d_cap_site, 0x80035018u);
    EXPECT_EQ(c.bg2d_layer_base, 0x80097200u);
    EXPECT_EQ(c.bg2d_ring_base, 0x800A2200u);
    EXPECT_EQ(c.bg2d_map_size_addr, 0x800CD340u);
    EXPECT_EQ(c.bg2d_layer_stride_addr, 0x8008EC20u);
    EXPECT_EQ(c.bg2d_ring_cols, 32u);
    EXPECT_EQ(c.bg2d_layer_count, 4u);
    EXPECT_EQ(c.bg2d_layer_struct_stride, 96u);
    EXPECT_EQ(c.bg2d_packet_cap, 1500u);
    EXPECT_EQ(c.bg2d_init_func, 0x80035100u);
    EXPECT_EQ(c.backdrop_x_sites, (U32{0x80036000, 0x80036010}));
    EXPECT_EQ(c.backdrop_unsquash_funcs, (U32{0x80036100}));
    EXPECT_EQ(c.dome_call_sites, (U32{0x80037000, 0x80037020}));

    // A reference into c, so it stays valid for the rest of this test.
    const RuntimeConfig& r = c.runtime;
    EXPECT_EQ(r.language, "it");
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0].code, "it");
    EXPECT_EQ(r.languages[0].label, "Italiano");
    EXPECT_EQ(r.languages[1].code, "en");
    EXPECT_EQ(r.languages[1].label, "en");
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 4516);
    EXPECT_TRUE(r.has_window_title);
    EXPECT_EQ(r.window_title, "Corsa Notturna");
    EXPECT_TRUE(r.has_controller);
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_TRUE(r.has_memcard_dir);
    EXPECT_EQ(r.memcard_dir, R / "saves/cards");
    EXPECT_TRUE(r.has_disc_speed);
    EXPECT_EQ(r.disc_speed, "2x");
    EXPECT_TRUE(r.has_instant_max_per_frame);
    EXPECT_EQ(r.instant_max_per_frame, 64u);
    ASSERT_EQ(r.warm_cd_routes.size(), 2u);
    EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 24000u);
    EXPECT_EQ(r.warm_cd_routes[0].lbas, (U32{24010, 24020, 24030}));
    // The first route's limit is 16 and the second's 32, while the general limit above is 64, so a
    // mix-up between route and global value can't pass.
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 16u);
    EXPECT_EQ(r.warm_cd_routes[1].lbas, (U32{30000}));
    EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 32u);
    EXPECT_TRUE(r.fast_boot);
    EXPECT_FALSE(r.openbios);
    EXPECT_FALSE(r.bios_hle);
    EXPECT_TRUE(r.bios_hle_keep_intro);
    EXPECT_FALSE(r.hle_scheduler);
    EXPECT_TRUE(r.overlay_cache);
    EXPECT_TRUE(r.overlay_capture_history);
    // Stays the plain text of the file, unlike memcard_dir above, which is joined to the root.
    EXPECT_EQ(r.overlay_capture_persist_dir, "captures/overlays");
    EXPECT_TRUE(r.turbo_loads);
    // The has_ flags separate "given" from the value itself. The offer below shows why both are
    // needed: it is given and false.
    EXPECT_TRUE(r.has_turbo_loads);
    EXPECT_FALSE(r.offer_turbo_loads);
    EXPECT_TRUE(r.has_offer_turbo_loads);
    EXPECT_TRUE(r.turbo_audio_sink);
    EXPECT_TRUE(r.idle_skip);
    EXPECT_TRUE(r.has_overlay_autocompile_cmd);
    EXPECT_EQ(r.overlay_autocompile_cmd, "python3 tools/compile_overlays.py");
    // The command for the other backend has its own flag, which stays false even though
    // overlay_backend is "tcc".
    EXPECT_FALSE(r.has_overlay_autocompile_cmd_tcc);
    EXPECT_EQ(r.overlay_backend, "tcc");
    EXPECT_TRUE(r.has_overlay_region_floor);
    EXPECT_EQ(r.overlay_region_floor, 0x80060000u);
    EXPECT_EQ(r.overlay_native_block, (U32{0x80061000, 0x80062000}));
    EXPECT_TRUE(r.has_quillo_timing);
    EXPECT_EQ(r.quillo_mode, "tight");
    EXPECT_EQ(r.quillo_extra_early, 2);
    EXPECT_EQ(r.quillo_extra_late, 60);
    EXPECT_EQ(r.supersampling, 2);
    EXPECT_EQ(r.window_width, 1280);
    EXPECT_FALSE(r.antialiasing);
    EXPECT_EQ(r.texture_filtering, 1);
    EXPECT_EQ(r.fmv_filter, 3);
    EXPECT_EQ(r.renderer, 2);
    EXPECT_TRUE(r.geometry_correction);
    EXPECT_TRUE(r.perspective_texturing);
    EXPECT_TRUE(r.pgxp_cpu_mode);
    // 0.75 has an exact binary form, so the comparison doesn't hinge on rounding.
    EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 0.75);
    EXPECT_TRUE(r.offer_vulkan);
    EXPECT_FALSE(r.low_latency_input);
    // A negative value must survive; it is not clamped to zero or read as unsigned.
    EXPECT_EQ(r.vsync, -1);
    EXPECT_TRUE(r.frame_interpolation);
    EXPECT_EQ(r.frame_interpolation_fps, 120);
    EXPECT_FALSE(r.offer_frame_interpolation);
    EXPECT_EQ(r.crt_filter, 3);
    EXPECT_TRUE(r.scanlines);
    EXPECT_DOUBLE_EQ(r.scanline_strength, 1.0);
    EXPECT_TRUE(r.auto_skip_fmv);
    EXPECT_FALSE(r.offer_skip_fmv);
    EXPECT_EQ(r.fmv_skip_total_table, 18);
    EXPECT_EQ(r.fmv_skip_movie_id, 3);
    EXPECT_EQ(r.fmv_skip_end_total, 17);
    EXPECT_TRUE(r.fmv_skip_no_xa);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 30);
    EXPECT_EQ(r.aspect_w, 16);
    EXPECT_EQ(r.aspect_h, 9);
    EXPECT_EQ(r.buffer_ms, 120);
    EXPECT_TRUE(r.spu_hq);
    EXPECT_TRUE(r.has_pad_modes);
    EXPECT_EQ(r.p1_mode, 2);
    EXPECT_EQ(r.p2_mode, 1);
    EXPECT_TRUE(r.has_p1_device);
    // Presence is tracked per port: giving a device for port 1 must not mark port 2.
    EXPECT_FALSE(r.has_p2_device);
    EXPECT_EQ(r.p1_device, "keyboard");
    EXPECT_TRUE(r.lock_mode);
    EXPECT_TRUE(r.lock_device);
    EXPECT_TRUE(r.has_deadzone);
    EXPECT_EQ(r.deadzone, 4000);
    EXPECT_TRUE(r.has_multitap_port);
    EXPECT_EQ(r.multitap_port, 2);
    // Given and false, the mirror image of an option that is simply absent.
    EXPECT_TRUE(r.has_multitap_analog);
    EXPECT_FALSE(r.multitap_analog);
    EXPECT_TRUE(r.legacy_pad_config);
    EXPECT_TRUE(r.has_anti_deadzone);
    EXPECT_EQ(r.anti_deadzone, 1200);
}

// Pins which key wins when several compete, and how odd values are stored. [game] beats [program]
// here, the reverse of the BIOS profile reader; exe beats rom, and a discs list beats disc even
// when the list is empty.
TEST(GameConfigFile, GameTableValues) {
    fs::path path;
    const GameConfig c = load_text(
        "[game]\nname = \"N\"\nexe = \"../images/game.exe\"\nrom = \"other.bin\"\nload_address = \"80010000\"\n"
        "text_size = \"1A800\"\ndiscs = []\ndisc = \"ignored.cue\"\ndisc_serials = [\"SlEs-1\"]\n"
        "disc_sha1 = \"ABCDEF\"\n"
        "[program]\nname = \"ignored\"\nexe = \"p.exe\"\n"
        "[recompiler]\nseeds = \"s\"\n",
        &path);
    // The helper puts the file one folder below the project root, so two steps up from the file
    // lead to it.
    const fs::path root = path.parent_path().parent_path();
    EXPECT_EQ(c.name, "N");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.region, "");
    EXPECT_EQ(c.players, 1);
    // Paths are compared element by element, so the ".." has to be kept; a normalised path would
    // not be equal.
    EXPECT_EQ(c.exe_path, root / "../images/game.exe");
    EXPECT_TRUE(c.exe_path.is_absolute());
    // No EXE on disk: entry follows the load address and the stack takes its fixed default.
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010000u);
    EXPECT_EQ(c.text_size, 0x1A800u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    EXPECT_TRUE(c.disc_paths.empty());
    // Serials keep their case, while the SHA-1 below is folded to lower case.
    EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SlEs-1"}));
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0u);
    EXPECT_EQ(c.disc_sha1, "abcdef");
    EXPECT_EQ(c.recompiler_out_stem, "game");

    // [program] alone, rom alone, an absolute rom path, a single disc, low 32 bits of players.
    const GameConfig p = load_text(
        "[program]\nname = \"P\"\nrom = \"/abs/x/ROM.BIN\"\nplayers = 4294967298\nload_address = \"1\"\n"
        "entry_pc = \"2\"\ntext_size = \"3\"\nstack_base = \"4\"\ndisc = \"d/one.bin\"\ndisc_crc = \"0\"\n"
        "[recompiler]\nseeds = \"s\"\n",
        &path);
    EXPECT_EQ(p.name, "P");
    EXPECT_EQ(p.exe_path, fs::path("/abs/x/ROM.BIN"));
    // 4294967298 is 2^32 + 2, and its low 32 bits are 2.
    EXPECT_EQ(p.players, 2);
    EXPECT_EQ(p.stack_base, 4u);
    ASSERT_EQ(p.disc_paths.size(), 1u);
    EXPECT_EQ(p.disc_paths[0], path.parent_path().parent_path() / "d/one.bin");
    // A CRC of "0" still counts as given.
    EXPECT_TRUE(p.has_disc_crc);
    EXPECT_EQ(p.disc_crc, 0u);
    // The ending is cut whatever its case, and the rest keeps its own: "ROM.BIN" gives "ROM".
    EXPECT_EQ(p.recompiler_out_stem, "ROM");
}

// Addresses missing from the text come from the EXE's header, and a key in the text beats the
// header one field at a time. Moving load_address to 0x80020000 therefore leaves the entry at the
// header's 0x80011000. The second half checks that a damaged file supplies nothing.
TEST(GameConfigFile, HeaderDetection) {
    // `keys` holds extra [game] lines, image_size and word38 go into the header, and the last four
    // are the expected results.
    struct Case {
        const char* keys;
        // A size from the header is rounded up to a multiple of 0x1000: 0x1A800 becomes 0x1B000,
        // 0x1001 becomes 0x2000, and 0x1000 stays. A text_size written in the TOML is taken
        // exactly, so "1A800" remains 0x1A800.
        uint32_t image_size, word38;
        // The stack comes from the word at 0x38. Zero there means the default 0x801FFFF0, a bare
        // 0x1000 is moved into KSEG0 as 0x80001000, and 0x80180000 is used as it is.
        uint32_t load, entry, text, stack;
    };
    // Header: pc 0x80011000, load 0x80010000, stack word at 0x30 is a decoy.
    const Case cases[] = {
        {"", 0x1A800, 0x80180000, 0x80010000, 0x80011000, 0x1B000, 0x80180000},
        {"", 0x1000, 0, 0x80010000, 0x80011000, 0x1000, 0x801FFFF0},
        {"", 0x1000, 0x1000, 0x80010000, 0x80011000, 0x1000, 0x80001000},
        {"text_size = \"1A800\"\n", 0x1000, 0, 0x80010000, 0x80011000, 0x1A800, 0x801FFFF0},
        {"load_address = \"80020000\"\nstack_base = \"801F0000\"\n", 0x1000, 0x80180000, 0x80020000, 0x80011000,
         0x1000, 0x801F0000},
        {"entry_pc = \"80012000\"\n", 0x1001, 0, 0x80010000, 0x80012000, 0x2000, 0x801FFFF0},
    };
    for (const auto& c : cases) {
        TempProject project;
        // The 0x801FFF00 passed for offset 0x30 must not turn up in any result; reading the stack
        // from there would give it away.
        write_bytes(project.root() / "images/game.exe", make_exe(0x80011000, 0x80010000, c.image_size, 0x801FFF00,
                                                                 c.word38));
        const fs::path path =
            project.write("game.toml", recompiler_only(std::string("exe = \"images/game.exe\"\n") + c.keys));
        const GameConfig g = load_game_config(path);
        EXPECT_EQ(g.load_address, c.load) << c.keys << c.image_size;
        EXPECT_EQ(g.entry_pc, c.entry) << c.keys << c.image_size;
        EXPECT_EQ(g.text_size, c.text) << c.keys << c.image_size;
        EXPECT_EQ(g.stack_base, c.stack) << c.keys << c.image_size;
    }

    // A broken EXE (wrong length) counts as no header at all.
    TempProject project;
    auto bytes = make_exe(0x80011000, 0x80010000, 0x1000, 0, 0);
    // Four bytes short: 2048 + 0x1000 = 6144 bytes are promised and 6140 are there.
    bytes.resize(bytes.size() - 4);
    write_bytes(project.root() / "game.exe", bytes);
    // load_address is given so that text_size is the first field left without a source, which
    // makes the message below predictable.
    const fs::path path = project.write("game.toml", recompiler_only("exe = \"game.exe\"\nload_address = \"80010000\"\n"));
    try {
        load_game_config(path);
        // Reached when nothing was thrown; without it a load that succeeds would pass the test.
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        // This message starts with the bare file name, not the full path that other refusals use.
        EXPECT_STREQ(e.what(),
                     "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    }
}

// Exact messages for a faulty [game] or [program] table. Several texts have more than one fault,
// so the rows also fix the order of the checks.
TEST(GameConfigFile, Refusals) {
    struct Case {
        std::string text;
        std::string message;  // "@" stands for the file's absolute path
    };
    // "123456789" has nine hex digits and doesn't fit in 32 bits, hence "out of range". The last
    // row uses [program], yet its error names 'game.disc_crc', because the context is the same for
    // both tables. It has no [recompiler] either, so the disc CRC must be read before that block
    // is required.
    const Case cases[] = {
        {"[other]\nx = 1\n", "@: missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n[recompiler]\nseeds = \"s\"\n", "@: [game] missing 'exe' or 'rom' field"},
        {recompiler_only("exe = \"missing.exe\"\n"),
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {recompiler_only("exe = \"missing.exe\"\nload_address = \"80010000\"\n"),
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {recompiler_only("exe = \"x\"\nload_address = \"zz\"\ntext_size = \"1\"\n"),
         "config field 'game.load_address': expected hex string, got 'zz' (no conversion)"},
        {recompiler_only("exe = \"x\"\nload_address = \"1\"\nentry_pc = \"\"\ntext_size = \"1\"\n"),
         "config field 'game.entry_pc': expected hex string, got '' (no conversion)"},
        {recompiler_only("exe = \"x\"\nload_address = \"1\"\ntext_size = \"123456789\"\n"),
         "config field 'game.text_size': expected hex string, got '123456789' (out of range)"},
        {recompiler_only("exe = \"x\"\nload_address = \"1\"\ntext_size = \"1\"\nstack_base = \"q\"\n"),
         "config field 'game.stack_base': expected hex string, got 'q' (no conversion)"},
        {"[program]\nname = \"x\"\nexe = \"x\"\nload_address = \"1\"\ntext_size = \"1\"\ndisc_crc = \"g\"\n",
         "config field 'game.disc_crc': expected hex string, got 'g' (no conversion)"},
    };
    for (const auto& c : cases) {
        std::string path;
        // The helper returns the message and hands back the path it loaded, which can't be known
        // when the table is written.
        const std::string msg = load_error(c.text, &path);
        std::string want = c.message;
        // Looks at the first character alone, so a message must have its "@" there and must not be
        // empty.
        if (want[0] == '@') want = path + want.substr(1);
        EXPECT_EQ(msg, want) << c.text;
    }
}

// Errors from below the loader's own checks: a missing file, bad syntax, a folder, missing keys
// and wrong types. The types of the exceptions matter here, since callers may catch them
// separately.
TEST(GameConfigFile, ReaderErrorsPassThrough) {
    TempProject project;
    const fs::path missing = project.root() / "nope.toml";
    try {
        load_game_config(missing);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + missing.string());
    }

    const fs::path bad = project.write("bad.toml", "[game\nname = 1\n");
    try {
        load_game_config(bad);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The loader's prefix is compared in full, and the length check after it makes sure the
        // library's explanation follows.
        const std::string prefix = "TOML syntax error in " + bad.string() + ": ";
        EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
        EXPECT_GT(std::string(e.what()).size(), prefix.size());
    }

    // A folder in place of the file is the reader's own failure, never a crash.
    fs::create_directory(project.root() / "dir.toml");
    try {
        load_game_config(project.root() / "dir.toml");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The text is toml11's own, so an update of that library can change it without any change
        // in the loader.
        EXPECT_EQ(std::string(e.what()), "toml::parse: file open error -> " + (project.root() / "dir.toml").string());
    }

    // Missing required key and wrong types: toml11's own exceptions.
    auto load = [&](const std::string& text) { return load_game_config(project.write("t.toml", text)); };
    // [game] has no name here. The lookup of a required key throws std::out_of_range, whereas a
    // key of the wrong type throws toml::type_error.
    EXPECT_THROW(load("[game]\nexe = \"x\"\n[recompiler]\nseeds = \"s\"\n"), std::out_of_range);
    // Addresses must be quoted. Without quotes 0x80010000 is a TOML integer, and the reader
    // doesn't convert it.
    EXPECT_THROW(load(recompiler_only("exe = \"x\"\nload_address = 0x80010000\ntext_size = \"1\"\n")),
                 toml::type_error);
    EXPECT_THROW(load("game = 3\n"), toml::type_error);
    EXPECT_THROW(load(recompiler_only("exe = 5\n")), toml::type_error);
    EXPECT_THROW(load(recompiler_only("exe = \"x\"\nload_address = \"1\"\ntext_size = \"1\"\ndiscs = \"a\"\n")),
                 toml::type_error);
    // The list itself has the right type and its element doesn't, so elements are checked as well.
    EXPECT_THROW(load(recompiler_only("exe = \"x\"\nload_address = \"1\"\ntext_size = \"1\"\ndiscs = [1]\n")),
                 toml::type_error);
    // Unknown keys are ignored without a message.
    EXPECT_NO_THROW(load(recompiler_only("exe = \"x\"\nload_adress = 7\nload_address = \"1\"\ntext_size = \"1\"\n") +
                         "[unknown]\nkey = 1\n"));
}

// What the recompiler settings hold when the text gives just the seeds.
TEST(GameConfigRecompiler, Defaults) {
    fs::path path;
    const GameConfig c = load_text(game_toml(""), &path);
    const fs::path root = path.parent_path().parent_path();
    EXPECT_EQ(c.recompiler_seeds, root / "seeds.txt");
    EXPECT_EQ(c.recompiler_out_dir, root / "generated");
    EXPECT_TRUE(c.recompiler_out_dir.is_absolute());
    EXPECT_TRUE(c.recompiler_strict);
    EXPECT_EQ(c.recompiler_discovery, "whole-image");
    // An optional path that isn't given must stay empty. Joining the empty text to the root would
    // yield the root folder and look like a setting.
    EXPECT_TRUE(c.recompiler_bios_thunks.empty());
    EXPECT_TRUE(c.recompiler_bios_config.empty());
    EXPECT_EQ(c.recompiler_out_stem, "GAME");
    EXPECT_TRUE(c.recompiler_patches.empty());
    EXPECT_TRUE(c.data_shard_funcs.empty());
    EXPECT_TRUE(c.mod_function_entry_funcs.empty());
    EXPECT_TRUE(c.hot_funcs.empty());
    EXPECT_FALSE(c.load_charge_batch);
    EXPECT_TRUE(c.load_charge_batch_funcs.empty());
}

// Checks how the output stem is derived and where the batch list comes from.
TEST(GameConfigRecompiler, OutStemAndBatch) {
    // ".EXE" and ".bin" are cut while ".psx" stays. The last entry passes through two levels of
    // escaping, C++ and TOML, and ends up as dir\SLUS.bin; the backslash must count as a separator
    // even where the platform's paths don't treat it as one.
    const std::pair<const char*, const char*> stems[] = {
        {"images/game.EXE", "game"}, {"main.psx", "main.psx"}, {"abc", "abc"}, {"dir\\\\SLUS.bin", "SLUS"}};
    for (const auto& [exe, stem] : stems) {
        const GameConfig c = load_text(recompiler_only(std::string("exe = \"") + exe +
                                                       "\"\nload_address = \"1\"\ntext_size = \"1\"\n"));
        EXPECT_EQ(c.recompiler_out_stem, stem) << exe;
    }
    // A stem given in the text is used as it is and nothing is derived.
    EXPECT_EQ(load_text(game_toml("", "out_stem = \"custom\"\n")).recompiler_out_stem, "custom");

    // With batching on and no list of its own, the batch list is filled from hot_funcs.
    const GameConfig on = load_text(game_toml("", "load_charge_batch = true\nhot_funcs = [\"80010000\", \"80010100\"]\n"));
    EXPECT_EQ(on.load_charge_batch_funcs, (U32{0x80010000, 0x80010100}));
    // With batching off nothing is copied, even though hot_funcs has an entry.
    const GameConfig off = load_text(game_toml("", "load_charge_batch = false\nhot_funcs = [\"80010000\"]\n"));
    EXPECT_TRUE(off.load_charge_batch_funcs.empty());
    // A list given in the text wins over hot_funcs and keeps its repeat, which counts in the
    // code-generation hash.
    const GameConfig own = load_text(game_toml(
        "", "load_charge_batch = true\nhot_funcs = [\"80010000\"]\nload_charge_batch_funcs = [\"2\", \"2\"]\n"));
    EXPECT_EQ(own.load_charge_batch_funcs, (U32{2, 2}));

    const GameConfig two = load_text(game_toml("",
                                               "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012344\"\n"
                                               "expected = \"1\"\nreplacement = \"2\"\n"
                                               "[[recompiler.patch]]\nid = \"b\"\naddress = \"00012348\"\n"
                                               "expected = \"3\"\nreplacement = \"4\"\nnote = \"n\"\n"));
    ASSERT_EQ(two.recompiler_patches.size(), 2u);
    // The second patch keeps its address without segment bits, so each entry is stored as written.
    EXPECT_EQ(two.recompiler_patches[1].address, 0x00012348u);
    EXPECT_EQ(two.recompiler_patches[1].note, "n");
    EXPECT_EQ(load_text(game_toml("", "discovery = \"reachable\"\n")).recompiler_discovery, "reachable");
}

// Exact messages for the [recompiler] block and the address lists. "@" at the start stands for the
// file's path, as in GameConfigFile's Refusals.
TEST(GameConfigRecompiler, Refusals) {
    // Builds one well-formed patch entry; a row spoils it through its id or address alone.
    auto patch = [](const char* id, const char* addr) {
        return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + addr +
               "\"\nexpected = \"1\"\nreplacement = \"2\"\n";
    };
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string game = "[game]\nname = \"T\"\nexe = \"x\"\nload_address = \"1\"\ntext_size = \"1\"\n";
    // An empty id is reported before a misaligned address, as the row with both faults shows.
    // 0x80012346 leaves 2 when divided by 4, so it isn't aligned. Duplicates are found on the
    // physical address: 0x80012344 and 0xA0012344 both reduce to 0x00012344, and the message
    // prints that form and not the one written. The discovery mode is matched with regard to case.
    const Case cases[] = {
        {game, "@: missing [recompiler] block"},
        {game + "[recompiler]\nstrict = true\n", "@: [recompiler] missing 'seeds' field"},
        {game_toml("", "discovery = \"Reachable\"\n"), "@: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {game_toml("", "discovery = \"\"\n"), "@: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {game_toml("", patch("", "80012344")), "recompiler.patch.id must not be empty"},
        {game_toml("", patch("", "80012346")), "recompiler.patch.id must not be empty"},
        {game_toml("", patch("a", "80012346")), "@: recompiler patch 'a' address 0x80012346 is not instruction-aligned"},
        {game_toml("", patch("a", "80012344") + patch("b", "00012346")),
         "@: recompiler patch 'b' address 0x00012346 is not instruction-aligned"},
        {game_toml("", patch("a", "80012344") + patch("a", "80012348")), "@: duplicate [[recompiler.patch]] id 'a'"},
        {game_toml("", patch("a", "80012344") + patch("b", "00012344")),
         "@: duplicate [[recompiler.patch]] physical address 0x00012344 (KUSEG/KSEG aliases are one site)"},
        {game_toml("", patch("a", "A0012344") + patch("b", "80012344")),
         "@: duplicate [[recompiler.patch]] physical address 0x00012344 (KUSEG/KSEG aliases are one site)"},
        {game_toml("", patch("a", "xyz")), "config field 'recompiler.patch.address': expected hex string, got 'xyz' (no conversion)"},
        {game_toml("", "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"-\"\nreplacement = \"2\"\n"),
         "config field 'recompiler.patch.expected': expected hex string, got '-' (no conversion)"},
        {game_toml("", "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"1\"\nreplacement = \"\"\n"),
         "config field 'recompiler.patch.replacement': expected hex string, got '' (no conversion)"},
        {game_toml("", "hot_funcs = [\"1\", \"k\"]\n"), "config field 'recompiler.hot_funcs': expected hex string, got 'k' (no conversion)"},
        {game_toml("", "mod_function_entry_funcs = [\"k\"]\n"),
         "config field 'recompiler.mod_function_entry_funcs': expected hex string, got 'k' (no conversion)"},
        {game_toml("", "load_charge_batch_funcs = [\"k\"]\n"),
         "config field 'recompiler.load_charge_batch_funcs': expected hex string, got 'k' (no conversion)"},
        {game_toml("", "", "[data_shards]\nfuncs = [\"k\"]\n"),
         "config field 'data_shards.funcs': expected hex string, got 'k' (no conversion)"},
    };
    for (const auto& c : cases) {
        std::string path;
        // Each row must be refused; the message of the first failed check is what gets compared.
        const std::string msg = load_error(c.text, &path);
        std::string want = c.message;
        if (want[0] == '@') want = path + want.substr(1);
        EXPECT_EQ(msg, want) << c.text;
    }
    // A patch entry without a required field is the reader's own error.
    EXPECT_EQ(load_error(game_toml("", "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"1\"\n"))
                  .find("replacement") != std::string::npos,
              true);
}

// Defaults and stored forms for [netplay], [video] and the vsync query, including values that look
// like "nothing" and yet are settings.
TEST(GameConfigNetplay, Values) {
    const GameConfig none = load_text(game_toml(""));
    EXPECT_FALSE(none.netplay_require_cue);
    EXPECT_EQ(none.netplay_required_tracks, 0);
    EXPECT_FALSE(none.netplay_check_leadout);
    EXPECT_TRUE(none.netplay_local_viewport.empty());
    EXPECT_FALSE(none.offer_vulkan);

    // A lead-out of 0 still turns the check on, so it is the key's presence that counts. An empty
    // local_viewport is accepted and means none, and a [video] table without offer_vulkan leaves
    // the option off.
    const GameConfig a = load_text(base_with(
        "[netplay]\nrequired_leadout_lba = 0\nlocal_viewport = \"\"\nrequired_disc_fp = \"ABC0\"\n[video]\nx = 1\n"));
    EXPECT_TRUE(a.netplay_check_leadout);
    EXPECT_EQ(a.netplay_required_leadout_lba, 0u);
    EXPECT_EQ(a.netplay_local_viewport, "");
    EXPECT_EQ(a.netplay_required_disc_fp, "abc0");
    EXPECT_FALSE(a.offer_vulkan);

    // Both viewport texts are folded to lower case before they are checked and stored. The
    // lead-out 4294967297 is 2^32 + 1, of which the low 32 bits, 1, remain; a negative track count
    // is kept as it is.
    const GameConfig b = load_text(base_with(
        "[netplay]\nlocal_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n"
        "required_leadout_lba = 4294967297\nrequired_tracks = -3\n"));
    EXPECT_EQ(b.netplay_local_viewport, "vertical_split");
    EXPECT_EQ(b.netplay_local_viewport_aspect, "adaptive");
    EXPECT_EQ(b.netplay_required_leadout_lba, 1u);
    EXPECT_EQ(b.netplay_required_tracks, -3);

    // None of the five addresses is given, so the rest of the table is skipped: "zz" would be a
    // hex error if it were read, and the event_horizon_any flag stays false.
    const GameConfig vq = load_text(base_with(
        "[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]\nevent_horizon_any = true\n"));
    EXPECT_TRUE(vq.vsync_query_event_horizon_sites.empty());
    EXPECT_FALSE(vq.vsync_query_event_horizon_any);
    EXPECT_EQ(vq.vsync_query_func, 0u);
}

// The wrong values of [netplay] and the vsync query with their messages, followed by wrong types
// at the end.
TEST(GameConfigNetplay, Refusals) {
    // Four of the addresses that must come together; timer1_cache_addr is left out, so a row can
    // omit it, spoil it or complete the set.
    const std::string five =
        "func = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\ntimer1_ptr_addr = \"4\"\n";
    struct Case {
        std::string rest;
        std::string message;
    };
    // "Horizontal" and "Wide" are quoted back in lower case, since folding comes first. A bad
    // aspect without a viewport is reported for its value; a valid one such as "21:9" gets the
    // message about the missing viewport. The site lists are read once the five addresses are
    // complete, which is why those rows supply all of them.
    const Case cases[] = {
        {"[netplay]\nlocal_viewport = \"Horizontal\"\n", "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {"[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"16:10\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '16:10'"},
        {"[netplay]\nlocal_viewport_aspect = \"Wide\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got 'wide'"},
        {"[netplay]\nlocal_viewport_aspect = \"21:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
        {"[load_accel.vsync_query]\nfunc = \"1\"\n",
         "@: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
         "must be set together"},
        {"[load_accel.vsync_query]\n" + five,
         "@: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
         "must be set together"},
        {"[load_accel.vsync_query]\n" + five + "timer1_cache_addr = \"x\"\n",
         "config field 'load_accel.vsync_query.timer1_cache_addr': expected hex string, got 'x' (no conversion)"},
        {"[load_accel.vsync_query]\n" + five + "timer1_cache_addr = \"5\"\nevent_horizon_sites = [\"x\"]\n",
         "config field 'load_accel.vsync_query.event_horizon_sites': expected hex string, got 'x' (no conversion)"},
        {"[load_accel.vsync_query]\n" + five + "timer1_cache_addr = \"5\"\nevent_horizon_extra_sites = [\"x\"]\n",
         "config field 'load_accel.vsync_query.event_horizon_extra_sites': expected hex string, got 'x' (no "
         "conversion)"},
    };
    for (const auto& c : cases) {
        std::string path;
        const std::string msg = load_error(base_with(c.rest), &path);
        std::string want = c.message;
        if (want[0] == '@') want = path + want.substr(1);
        EXPECT_EQ(msg, want) << c.rest;
    }
    // The line goes in front of the rest because a key after a table header would belong to that
    // table and no longer be the top-level netplay.
    EXPECT_THROW(load_text("netplay = 1\n" + base_with("")), toml::type_error);
    EXPECT_THROW(load_text(base_with("[video]\noffer_vulkan = \"yes\"\n")), toml::type_error);
    // A number where a table belongs is an error, not an absent table that could be skipped.
    EXPECT_THROW(load_text(base_with("[load_accel]\nvsync_query = 2\n")), toml::type_error);
}
