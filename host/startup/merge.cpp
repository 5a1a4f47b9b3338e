// Start-up value merge: the game TOML step, the settings.toml step, the two corrections and
// the late environment overrides, each value to its field, global or setter.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "config/user_settings.h"
#include "core/exec/code_guard.h"
#include "core/gte/gte.h"
#include "core/timing/idle_skip.h"
#include "core/cpu/interp_slice.h"
#include "core/sched/scheduler.h"
#include "core/timing/vsync_query.h"
#include "devices/sio/sio.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "host/startup/game_image.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "platform/env.h"
#include "renderers/renderers.h"
#include "state/state.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// Holds true until startup_merge_game replaces it with the game's runtime.openbios value, so code
// that reads it before that merge sees the permissive default rather than the game's choice.
bool s_openbios_allowed = true;
const char* const s_bundled_bios_rel = "bios/openbios.bin";

namespace {

// Filled as a whole by startup_merge_game and handed out by copy through
// startup_netplay_disc_expect. Before the merge it has just the type's initial values.
NetplayDiscExpect s_netplay_disc_expect;

// Narrows a container size to the signed count the engine setters take. There is no range check,
// so a table has to stay below 2^31 entries.
int32_t count_of(size_t n) { return static_cast<int32_t>(n); }

// The game's widescreen tables into the widescreen engine, in the engine's order.
void push_widescreen(const GameConfig& g)
{
    g_ws_anchor_addr = g.widescreen_sprite_anchor_addr;
    g_ws_hud_sprt = g.widescreen_hud_sprt_squash;
    gpu_ws_set_auto_ui_squash(g.widescreen_auto_ui_squash);
    gpu_ws_set_full_2d(g.widescreen_full_2d);
    gpu_ws_bg2d_configure(g.bg2d_layer_base, g.bg2d_ring_base, g.bg2d_map_size_addr, g.bg2d_layer_stride_addr,
                          g.bg2d_ring_cols, g.bg2d_layer_count, g.bg2d_layer_struct_stride, g.bg2d_packet_cap);
    gpu_ws_set_gte_game_mode(g.widescreen_gte_game_mode);
    gpu_ws_set_precise_nclip(g.widescreen_precise_nclip);
    // Tables go over as a bare pointer and a count. An empty vector still makes the call, with
    // count 0, here and in the site calls below, apart from the two guarded ones at the end.
    gpu_ws_set_gameplay_state_gate(g.widescreen_gameplay_state_addr, g.widescreen_gameplay_state_values.data(),
                                   count_of(g.widescreen_gameplay_state_values.size()));
    g_ws_native_wide = g.widescreen_native_wide;
    gpu_ws_set_nw_hud_corners(g.widescreen_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(g.widescreen_nw_left_hud_packet_lo, g.widescreen_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(g.widescreen_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(g.widescreen_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(g.widescreen_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(g.widescreen_nw_textured_edges, g.widescreen_nw_textured_edge_scale);
    // The sense flips here: the config asks for a full mirror, the renderer for the fast path, so
    // nw_full_mirror = true turns wide-fast off.
    gl_renderer_set_wide_fast(!g.widescreen_nw_full_mirror);
    std::vector<uint32_t> a, w;
    // Splits the site records into parallel arrays, where index i of a and of w belongs to the
    // same site. Both vectors are locals that are cleared and refilled for each later table, so
    // the pointers passed below hold good only during the call.
    for (const WidescreenSignedBoundSite& x : g.widescreen_signed_x_bounds) {
        a.push_back(x.address);
        w.push_back(x.expected);
    }
    gpu_ws_set_signed_x_bound_sites(a.data(), w.data(), count_of(a.size()));
    gpu_ws_set_clear_reveal(g.widescreen_clear_reveal);
    gpu_ws_set_cull_guard_pixels(g.cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(g.cull_activation_guard_pixels);
    gpu_ws_set_explicit_cull_sites(g.cull_bias_sites.data(), count_of(g.cull_bias_sites.size()),
                                   g.cull_slti_sites.data(), count_of(g.cull_slti_sites.size()),
                                   g.cull_range_sites.data(), count_of(g.cull_range_sites.size()));
    gpu_ws_set_slti_lower_cull_sites(g.cull_slti_lower_sites.data(), count_of(g.cull_slti_lower_sites.size()));
    gpu_ws_set_negsub_cull_sites(g.cull_negsub_sites.data(), count_of(g.cull_negsub_sites.size()));
    gpu_ws_set_vxrange_cull_sites(g.cull_vxrange_sites.data(), count_of(g.cull_vxrange_sites.size()));
    gpu_ws_set_depth_cull_sites(g.cull_depth_sites.data(), count_of(g.cull_depth_sites.size()));
    gpu_ws_set_plane_nx_sites(g.cull_plane_nx_sites.data(), count_of(g.cull_plane_nx_sites.size()));
    gpu_ws_set_xclip_load_sites(g.cull_xclip_load_sites.data(), count_of(g.cull_xclip_load_sites.size()));
    // Must be emptied before reuse, or the signed-bound sites would be passed again as cull-keep
    // sites and results would no longer line up with a and w.
    a.clear();
    w.clear();
    std::vector<int32_t> results;
    for (const WidescreenCullKeepSite& x : g.cull_keep_sites) {
        a.push_back(x.address);
        w.push_back(x.expected);
        results.push_back(x.result);
    }
    gpu_ws_set_cull_keep_sites(a.data(), w.data(), results.data(), count_of(a.size()));
    a.clear();
    w.clear();
    for (const WidescreenAngleSite& x : g.cull_angle_sites) {
        a.push_back(x.address);
        w.push_back(x.expected);
    }
    gpu_ws_set_angle_sites(a.data(), w.data(), count_of(a.size()));
    a.clear();
    w.clear();
    std::vector<int32_t> cos, obj, xr, zr, yr, guard;
    // A register of -1 in a site means "use the block's value". With a block x register of 5, a
    // site with -1 gets 5 while a site with 0 keeps 0, since 0 is a real choice and not a blank.
    auto or_block = [](int32_t v, int32_t block) { return v == -1 ? block : v; };
    // Every pass pushes once to each of the eight arrays, which keeps them the same length; the
    // single count passed below relies on that.
    for (const WidescreenAspectConeSite& x : g.aspect_cone_sites) {
        a.push_back(x.address);
        w.push_back(x.expected);
        cos.push_back(x.cosine_threshold);
        obj.push_back(or_block(x.object_reg, g.aspect_cone_object_reg));
        xr.push_back(or_block(x.x_reg, g.aspect_cone_x_reg));
        zr.push_back(or_block(x.z_reg, g.aspect_cone_z_reg));
        yr.push_back(or_block(x.y_reg, g.aspect_cone_y_reg));
        guard.push_back(x.queue_guard ? 1 : 0);
    }
    // Block-wide settings packed by position, so the order of these eight slots is part of the
    // contract with gpu_ws_set_aspect_cone. Signed fields are cast to unsigned, which turns -1
    // into 0xFFFFFFFF. Slots 2 to 5 carry the block registers that or_block falls back on.
    const uint32_t cone[8] = {g.aspect_cone_forward_addr,
                              static_cast<uint32_t>(g.aspect_cone_object_type_offset),
                              static_cast<uint32_t>(g.aspect_cone_object_reg),
                              static_cast<uint32_t>(g.aspect_cone_x_reg),
                              static_cast<uint32_t>(g.aspect_cone_z_reg),
                              static_cast<uint32_t>(g.aspect_cone_y_reg),
                              static_cast<uint32_t>(g.aspect_cone_hysteresis_pixels),
                              static_cast<uint32_t>(g.aspect_cone_queue_reserve)};
    // The count covers the cone sites only. The three queue tables travel as bare pointers, so
    // their length has to be agreed outside this call.
    gpu_ws_set_aspect_cone(a.data(), w.data(), cos.data(), obj.data(), xr.data(), zr.data(), yr.data(), guard.data(),
                           count_of(a.size()), cone, g.aspect_cone_queue_count_addrs.data(),
                           g.aspect_cone_queue_capacities.data(), g.aspect_cone_queue_type_masks.data());
    gte_ws_configure_dome_sites(g.dome_call_sites.data(), count_of(g.dome_call_sites.size()));
    gpu_ws_set_auto_hooks(g.cull_auto_screen_x, g.cull_auto_backdrop);
    // Called when at least one list has entries; the other may then go in with count 0. With both
    // empty the call is skipped and whatever the engine already holds stays in force.
    if (!g.cull_screen_w_imms.empty() || !g.cull_screen_h_imms.empty())
        gpu_ws_set_cull_imms(g.cull_screen_w_imms.data(), count_of(g.cull_screen_w_imms.size()),
                             g.cull_screen_h_imms.data(), count_of(g.cull_screen_h_imms.size()));
    if (!g.backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(g.backdrop_x_sites.data(), count_of(g.backdrop_x_sites.size()));
}

// Accepts 0, 1 to 26, 100 to 111 and anything above 1000. So 27, 99, 112, 1000 and all negative
// codes are refused, while 1272 passes. startup_merge_settings uses this to screen hotkey codes.
bool pad_code_valid(int32_t c) { return c == 0 || (c >= 1 && c <= 26) || (c >= 100 && c <= 111) || c > 1000; }

// Tests for presence, not for content: a variable set to "0" counts as set, which lets the
// environment switch a feature off as well as on.
bool env_set(const char* name) { return psx_env_get(name) != nullptr; }

}  // namespace

// Upper-cased disc stem -> serial and -> netplay TOC fingerprint.
std::vector<std::pair<std::string, std::string>> g_disc_serials, g_disc_netplay_fps;

// Returns a copy, so a caller that needs the game's requirements has to ask after
// startup_merge_game has run.
NetplayDiscExpect startup_netplay_disc_expect() { return s_netplay_disc_expect; }

// Lays down the base layer. Most values are assigned outright; those behind a has_ flag or a
// similar test leave the earlier value alone when the game gives none. Run it before
// startup_merge_settings, which reads disc_list, players and offer_vulkan from here; run
// afterwards, it would overwrite the player's settings with the game's values.
void startup_merge_game(const GameConfig& g, StartupOptions& o)
{
    const RuntimeConfig& r = g.runtime;
    o.game_name = g.name;
    o.game_id = g.id;
    o.game_region = g.region;
    o.players = g.players;
    // Offline play uses one or two pads whatever the game declares: 4 players gives 2, and 0 gives
    // 1. The unclamped number stays in o.players.
    g_offline_pad_count = std::clamp(g.players, 1, 2);
    o.has_disc_crc = g.has_disc_crc;
    o.disc_crc = g.disc_crc;
    // Initialised by position, so the order here has to follow the member order of
    // NetplayDiscExpect.
    s_netplay_disc_expect = {g.netplay_require_cue, g.netplay_required_tracks, g.netplay_check_leadout,
                             g.netplay_required_leadout_lba, g.netplay_required_disc_fp};
    // Any text other than "vertical_split" gives 0, and apply_netplay_local_viewport_aspect then
    // leaves the local viewport off.
    g_netplay_local_viewport = g.netplay_local_viewport == "vertical_split" ? 1 : 0;
    // Codes are 1 for 16:9, 2 for 21:9 and 3 for adaptive. An unknown or missing text becomes 0,
    // which also keeps the local viewport off.
    g_netplay_local_viewport_aspect = g.netplay_local_viewport_aspect == "16:9"     ? 1
                                      : g.netplay_local_viewport_aspect == "21:9"   ? 2
                                      : g.netplay_local_viewport_aspect == "adaptive" ? 3
                                                                                     : 0;
    // Cleared first because the loop below only appends; a second merge would otherwise list each
    // disc twice.
    o.disc_list.clear();
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    // Serials and fingerprints are matched to discs by index, and their lists may be shorter or
    // have blank entries. With three discs and two serials, the third disc still enters disc_list
    // but gets no serial entry. Keys are upper-cased stems, so folder and letter case do not
    // matter in a lookup.
    for (size_t i = 0; i < g.disc_paths.size(); ++i) {
        const std::string d = psx_path_text(g.disc_paths[i]);
        o.disc_list.push_back(d);
        if (i < g.disc_serials.size() && !g.disc_serials[i].empty())
            g_disc_serials.emplace_back(upper_disc_stem(d), g.disc_serials[i]);
        if (i < g.netplay_required_disc_fps.size() && !g.netplay_required_disc_fps[i].empty())
            g_disc_netplay_fps.emplace_back(upper_disc_stem(d), g.netplay_required_disc_fps[i]);
    }
    // The first listed disc is the default. With no discs listed, disc_path keeps what it held.
    if (!o.disc_list.empty()) o.disc_path = o.disc_list.front();
    if (r.has_memcard_dir) o.card_dir = r.memcard_dir;
    if (r.has_window_title) o.window_title = r.window_title;

    text_xlate_init(psx_path_text(g.project_root).c_str(), r.language.c_str());
    o.language = r.language;
    o.languages = r.languages;
    if (r.has_disc_speed) o.disc_speed = r.disc_speed;
    // Unlike disc_speed above, a missing key resets this to 0 instead of leaving the earlier
    // value.
    o.instant_max_per_frame = r.has_instant_max_per_frame ? r.instant_max_per_frame : 0;
    o.warm_cd_routes = r.warm_cd_routes;
    // Tests whether the keys are present, not what they say, so turbo_loads = false is reported
    // too. With both present the text reads "turbo_loads / offer_turbo_loads". Neither value is
    // stored.
    if (r.has_turbo_loads || r.has_offer_turbo_loads)
        std::printf("psxvarnok: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off "
                    "unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from "
                    "game.toml.\n",
                    r.has_turbo_loads ? "turbo_loads" : "",
                    r.has_turbo_loads && r.has_offer_turbo_loads ? " / " : "",
                    r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    // Can only switch the sink on; false leaves both globals as they were.
    if (r.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 1;
        std::printf("psxvarnok: turbo_audio_sink enabled (opt-in)\n");
    }
    const char* idle = psx_env_get("PSX_IDLE_SKIP");
    // When the variable is set it decides alone, and only a leading '1' means on.
    // PSX_IDLE_SKIP=true therefore turns idle skip off even if the game enables it.
    const bool idle_on = idle ? idle[0] == '1' : r.idle_skip;
    psx_idle_skip_set_enabled(idle_on ? 1 : 0);
    std::printf("psxvarnok: idle_skip %s%s\n", idle_on ? "enabled" : "disabled", idle ? " (environment override)" : "");
    psx_precise_slice_init_from_env();
    for (uint32_t a : g.vsync_query_event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(a);
    for (uint32_t a : g.vsync_query_event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(a);

    g_video_scale = r.supersampling;
    // A width of 0 or less means the game has no preference, so neither the width nor the explicit
    // flag is touched.
    if (r.window_width > 0) {
        g_video_win_w = r.window_width;
        g_video_win_w_explicit = true;
    }
    g_video_aa = r.antialiasing ? 1 : 0;
    g_video_texfilter = r.texture_filtering;
    g_video_fmv_filter = r.fmv_filter;
    g_video_geometry_correction = r.geometry_correction;
    g_video_perspective_texturing = r.perspective_texturing;
    g_video_pgxp_cpu_mode = r.pgxp_cpu_mode;
    g_video_pgxp_tolerance = static_cast<float>(r.pgxp_tolerance);
    g_video_renderer = r.renderer;
    g_video_screen = r.crt_filter;
    g_video_scanlines = r.scanlines;
    g_video_scanline_strength = static_cast<float>(r.scanline_strength);
    g_video_aspect_num = r.aspect_w;
    g_video_aspect_den = r.aspect_h;
    g_low_latency_input = r.low_latency_input;
    g_video_vsync = r.vsync;
    g_frame_interpolation = r.frame_interpolation;
    g_frame_interpolation_fps = r.frame_interpolation_fps;
    g_fmv_skip_total_table = r.fmv_skip_total_table;
    g_fmv_skip_movie_id = r.fmv_skip_movie_id;
    // Zero stands for "not given" here, so the current end total survives; the neighbouring FMV
    // fields are assigned even when zero.
    if (r.fmv_skip_end_total != 0) g_fmv_skip_end_total = r.fmv_skip_end_total;
    g_fmv_skip_no_xa = r.fmv_skip_no_xa;
    g_fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;

    push_widescreen(g);

    g_audio_spu_hq = r.spu_hq;
    g_auto_skip_fmv = r.auto_skip_fmv;
    o.p1_pad_mode = r.has_pad_modes ? r.p1_mode : 1;
    o.p2_pad_mode = r.has_pad_modes ? r.p2_mode : 1;
    // Keeps the game's own modes apart from p1_pad_mode and p2_pad_mode, which settings may
    // replace. startup_merge_corrections needs these copies to restore a locked mode.
    o.game_p1_mode = o.p1_pad_mode;
    o.game_p2_mode = o.p2_pad_mode;
    if (r.has_p1_device) o.p1_source = r.p1_device;
    if (r.has_p2_device) o.p2_source = r.p2_device;
    // With no deadzone key the shared value is -1, marking it as not given, while both pads still
    // get a usable 3277. With a key of 5000, all three become 5000.
    o.shared_deadzone = r.has_deadzone ? r.deadzone : -1;
    o.p1_deadzone = o.p2_deadzone = r.has_deadzone ? r.deadzone : 3277;
    if (r.has_anti_deadzone) controller_anti_deadzone = r.anti_deadzone;
    o.pad_mode_locked = r.lock_mode;
    o.pad_device_locked = r.lock_device;
    if (r.has_multitap_port) sio_set_multitap_port(r.multitap_port == 2);
    // The option defaults to true, but the SIO setter is called only when the key exists, so
    // without it the SIO side keeps its own state.
    o.multitap_analog = r.has_multitap_analog ? r.multitap_analog : true;
    if (r.has_multitap_analog) sio_set_multitap_analog(r.multitap_analog);
    sio_set_legacy_cfg(r.legacy_pad_config);
    const char* fbo = psx_env_get("PSX_GL_FORCE_CPU_PRESENT");
    // Any non-empty value that does not begin with '0' turns this on. An empty value or "0" leaves
    // the flag as it is rather than clearing it.
    if (fbo && fbo[0] && fbo[0] != '0') g_gl_fbo_present = true;

    o.entry_pc = g.entry_pc;
    o.fast_boot = r.fast_boot;
    o.bios_hle = r.bios_hle;
    o.bios_hle_keep_intro = r.bios_hle_keep_intro;
    s_openbios_allowed = r.openbios;
    o.program_path = psx_path_text(g.exe_path);
    o.load_address = g.load_address;
    psx_hle_scheduler_set_default(r.hle_scheduler);

    GameImageBounds b;
    b.load_address = g.load_address;
    b.text_size = g.text_size;
    // The floor is copied even when the game gives none, so the flag has to travel with it to tell
    // a real override from a filler value.
    b.has_floor_override = r.has_overlay_region_floor;
    b.floor_override = r.overlay_region_floor;
    game_image_set_bounds(b);

    o.overlay_cache = r.overlay_cache;
    // The overlay group is filled only when the cache is on. Otherwise o.overlay keeps its earlier
    // contents, so check overlay_cache before relying on it.
    if (o.overlay_cache) {
        o.overlay.project_root = g.project_root;
        o.overlay.game_id = g.id;
        o.overlay.native_block = r.overlay_native_block;
        // Computed from the whole game config as it stands at this point; changes made to g
        // afterwards are not reflected in the stored hash.
        o.overlay.codegen_hash = overlay_codegen_config_hash(g);
        o.overlay.backend = r.overlay_backend;
        o.overlay.has_autocompile_cmd = r.has_overlay_autocompile_cmd;
        o.overlay.autocompile_cmd = r.overlay_autocompile_cmd;
        o.overlay.has_autocompile_cmd_tcc = r.has_overlay_autocompile_cmd_tcc;
        o.overlay.autocompile_cmd_tcc = r.overlay_autocompile_cmd_tcc;
        o.overlay.capture_history = r.overlay_capture_history;
        o.overlay.capture_persist_dir = r.overlay_capture_persist_dir;
    }
    o.offer_vulkan = g.offer_vulkan;
}

// Lays the player's choices over the game's. Each has_ flag separates "absent" from a real 0 or
// false, so a missing key normally keeps the game's value. The exceptions, assigned either way,
// include skip_launcher, disc_number, the card enables and multitap_enabled. Command-line BIOS and
// disc choices outrank the saved ones.
void startup_merge_settings(const UserSettings& s, StartupOptions& o)
{
    if (s.has_renderer) {
        // Renderer 2 is Vulkan and is honoured only if the game offers it; otherwise the choice
        // drops to 1, OpenGL. This depends on offer_vulkan having been set by the game merge.
        if (s.renderer == 2 && !o.offer_vulkan) {
            g_video_renderer = 1;
            std::printf("psxvarnok: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
        } else {
            g_video_renderer = s.renderer;
        }
    }
    o.skip_launcher = s.has_skip_launcher && s.skip_launcher;
    // A saved but empty name counts as no name, so settings_player_name is left untouched.
    o.has_settings_player_name = s.has_player_name && !s.player_name.empty();
    if (o.has_settings_player_name) o.settings_player_name = s.player_name;
    if (s.has_supersampling) g_video_scale = s.supersampling;
    if (s.has_window_width) {
        g_video_win_w = s.window_width;
        // A width of 0 is stored as well, but only a positive one marks the width as explicitly
        // chosen.
        if (s.window_width > 0) g_video_win_w_explicit = true;
    }
    if (s.has_antialiasing) g_video_aa = s.antialiasing;
    if (s.has_texture_filtering) g_video_texfilter = s.texture_filtering;
    if (s.has_fmv_filter) g_video_fmv_filter = s.fmv_filter;
    if (s.has_geometry_correction) g_video_geometry_correction = s.geometry_correction;
    if (s.has_perspective_texturing) g_video_perspective_texturing = s.perspective_texturing;
    if (s.has_crt_filter) g_video_screen = s.crt_filter;
    if (s.has_scanlines) g_video_scanlines = s.scanlines;
    if (s.has_scanline_strength) g_video_scanline_strength = static_cast<float>(s.scanline_strength);
    if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv;
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf("psxvarnok: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
                    "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next settings "
                    "save.\n");
    if (s.has_fast_boot) o.fast_boot = s.fast_boot;
    if (s.has_bios_hle) o.bios_hle = s.bios_hle;
    if (s.has_fullscreen) g_fullscreen = s.fullscreen;
    if (s.has_aspect_ratio) {
        g_video_aspect_num = s.aspect_num;
        g_video_aspect_den = s.aspect_den;
    }
    if (s.has_frequency) g_audio_freq = s.frequency;
    if (s.has_spu_hq) g_audio_spu_hq = s.spu_hq;
    if (s.has_rewind) g_rewind_enabled = s.rewind;
    if (s.has_rewind_depth) g_rewind_depth = s.rewind_depth;
    if (s.has_rewind_interval) g_rewind_interval = s.rewind_interval;
    // A missing key leaves the hotkey alone, while a present but invalid code is replaced by the
    // fallback. A rewind_pad of 50 becomes 1272; a rewind_pad of 0 is valid and stays 0.
    auto pad = [](bool has, int32_t v, int32_t& out, int32_t fallback) {
        if (has) out = pad_code_valid(v) ? v : fallback;
    };
    pad(s.has_rewind_pad, s.rewind_pad, g_hotkey_pad_rewind, 1272);
    pad(s.has_save_state_menu_pad, s.save_state_menu_pad, g_hotkey_pad_save_state_menu, 2040);
    pad(s.has_fast_forward_pad, s.fast_forward_pad, g_hotkey_pad_fast_forward, 1528);
    pad(s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad, g_hotkey_pad_fast_forward_toggle, 0);
    // A BIOS named on the command line wins over the saved path. A blank saved path is ignored, so
    // it cannot wipe out an earlier one.
    if (s.has_bios_path && !s.bios_path.empty() && !o.bios_from_command_line) {
        o.bios_path = psx_path_text(s.bios_path);
        o.bios_explicit = true;
    }
    if (s.has_disc_path && !o.disc_arg) o.disc_path = psx_path_text(normalize_disc_path_for_launch(s.disc_path));
    o.disc_number = 1;
    const int32_t discs = static_cast<int32_t>(o.disc_list.size());
    // disc_number counts from 1 and is clamped to the list: a saved 5 with three discs gives 3.
    // With an empty list it stays 1, and the discs > 0 test also keeps std::clamp from getting an
    // upper bound below its lower one.
    if (s.has_disc_selected && discs > 0) o.disc_number = std::clamp(s.disc_selected, 1, discs);
    // Brings disc_path and disc_number into agreement. This matters only for sets of two or more
    // discs, and a disc given as an argument is left alone.
    if (!o.disc_arg && discs >= 2) {
        if (s.has_disc_selected) {
            const std::string& want = o.disc_list[static_cast<size_t>(o.disc_number - 1)];
            // If the current path already names the selected disc by stem, it is kept, since it
            // may point to a copy in another folder. Otherwise the selection wins: with disc 2
            // selected and a path to disc 1, the path becomes the second list entry.
            if (!o.disc_path.empty() && upper_disc_stem(o.disc_path) == upper_disc_stem(want))
                o.disc_path = psx_path_text(normalize_disc_path_for_launch(psx_path(o.disc_path)));
            else
                o.disc_path = psx_path_text(normalize_disc_path_for_launch(psx_path(want)));
        } else if (!o.disc_path.empty()) {
            // With no saved selection the number is derived from the path instead. The first
            // matching stem wins, and if none matches the number stays 1.
            for (int32_t i = 0; i < discs; ++i)
                if (upper_disc_stem(o.disc_list[static_cast<size_t>(i)]) == upper_disc_stem(o.disc_path)) {
                    o.disc_number = i + 1;
                    break;
                }
        }
    }
    if (s.has_memcard_dir) o.card_dir = s.memcard_dir;
    if (s.has_card1) o.card1_path = psx_path_text(s.card1);
    if (s.has_card2) o.card2_path = psx_path_text(s.card2);
    // A missing key means enabled, for both cards and for the multitap.
    o.card1_enabled = s.has_enable1 ? s.enable1 : true;
    o.card2_enabled = s.has_enable2 ? s.enable2 : true;
    o.multitap_enabled = s.has_multitap ? s.multitap : true;
    if (s.has_multitap_analog) {
        o.multitap_analog = s.multitap_analog;
        // The option and the SIO state are set together; changing one without the other would let
        // them drift apart.
        sio_set_multitap_analog(s.multitap_analog);
    }
    if (s.has_language) o.language = s.language;
    if (s.has_pad_device[0]) o.p1_source = s.pad_device[0];
    if (s.has_pad_device[1]) o.p2_source = s.pad_device[1];
    if (s.has_pad_mode[0]) o.p1_pad_mode = s.pad_mode[0];
    if (s.has_pad_mode[1]) o.p2_pad_mode = s.pad_mode[1];
    if (s.has_pad_deadzone[0]) o.p1_deadzone = s.pad_deadzone[0];
    if (s.has_pad_deadzone[1]) o.p2_deadzone = s.pad_deadzone[1];
    if (s.has_deadzone) o.shared_deadzone = s.deadzone;
    // Repeats the game merge's clamp from o.players, so a change to players between the two steps
    // is picked up.
    g_offline_pad_count = std::clamp(o.players, 1, 2);
    if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input;
    if (s.has_vsync) g_video_vsync = s.vsync;
    if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation;
    if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
}

// Overrules values that either earlier merge may have set, so it has to follow both. It must also
// precede startup_merge_environment, or it would wipe the frame interpolation chosen there.
void startup_merge_corrections(StartupOptions& o)
{
    o.multitap_analog_allowed = true;
    o.pad_lock_forces_digital = false;
    // With the mode locked, the player's saved pad modes are discarded in favour of the copies
    // kept by the game merge.
    if (o.pad_mode_locked) {
        o.p1_pad_mode = o.game_p1_mode;
        o.p2_pad_mode = o.game_p2_mode;
        // Both ports must be locked to mode 2 before analog multitap is withdrawn; with just one
        // at 2 it stays allowed. The SIO is told as well, because an earlier merge may already
        // have switched it on there.
        if (o.game_p1_mode == 2 && o.game_p2_mode == 2) {
            o.multitap_analog_allowed = false;
            sio_set_multitap_analog(0);
            o.pad_lock_forces_digital = true;
            o.multitap_analog = false;
        }
    }
    if (g_auto_skip_fmv != 0) {
        std::printf("psxvarnok: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_auto_skip_fmv = 0;
    }
    // Either value being non-zero resets both, so no frame rate is left behind without its mode.
    if (g_frame_interpolation != 0 || g_frame_interpolation_fps != 0) {
        std::printf("psxvarnok: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        g_frame_interpolation = g_frame_interpolation_fps = 0;
    }
    // Cross-multiplying compares the ratios without division. 16:9 gives 48 against 36 and is
    // reset to 4:3, while 8:6 gives 24 against 24 and is kept as written.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        std::printf("psxvarnok: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                    g_video_aspect_num, g_video_aspect_den);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
}

// Last layer: a variable that is set beats game, settings and corrections, and one that is not
// leaves the value alone. The values go through atoi, which yields 0 for text such as "true", so
// use numbers to switch something on.
void startup_merge_environment()
{
    if (env_set("PSX_LOW_LATENCY_INPUT")) g_low_latency_input = std::atoi(psx_env_get("PSX_LOW_LATENCY_INPUT")) != 0;
    // Keeps the whole integer instead of reducing it to on or off like the neighbouring switches.
    if (env_set("PSX_VSYNC")) g_video_vsync = std::atoi(psx_env_get("PSX_VSYNC"));
    if (env_set("PSX_SMOOTH_60FPS")) g_smooth_60fps = std::atoi(psx_env_get("PSX_SMOOTH_60FPS")) != 0;
    if (env_set("PSX_FRAME_INTERPOLATION"))
        g_frame_interpolation = std::atoi(psx_env_get("PSX_FRAME_INTERPOLATION")) != 0;
    if (env_set("PSX_FRAME_INTERPOLATION_FPS")) {
        const int n = std::atoi(psx_env_get("PSX_FRAME_INTERPOLATION_FPS"));
        // Accepts 0 or at least 90. A value such as 60 is dropped without a message and the
        // current rate stays.
        if (n == 0 || n >= 90) g_frame_interpolation_fps = n;
    }
}

// Applies the split-screen aspect for netplay. It writes the aspect globals that
// startup_merge_corrections forces to 4:3, so it has to run after that step to have a lasting
// effect.
void apply_netplay_local_viewport_aspect(bool active)
{
    // Any one of these conditions turns the local viewport off. The aspect globals are left as
    // they are on this path, not put back to an earlier ratio.
    if (!active || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    const int a = g_netplay_local_viewport_aspect;
    // Code 2 gives 21:9; codes 1 and 3 both give 16:9, which for adaptive is just the starting
    // shape.
    g_video_aspect_num = a == 2 ? 21 : 16;
    g_video_aspect_den = 9;
    // Cleared before the adaptive test so that a fixed aspect does not inherit adaptive mode from
    // an earlier call; code 3 sets it again below.
    g_ws_adaptive_view = false;
    std::printf("psxvarnok: mod selected fixed display aspect %u:%u\n", static_cast<unsigned>(g_video_aspect_num),
                static_cast<unsigned>(g_video_aspect_den));
    if (a == 3) {
        g_ws_adaptive_view = true;
        // Sets the widest shape the adaptive view may reach, 21:9. The lower end of 4:3 appears
        // only in the message and is not set here.
        g_ws_adaptive_max_num = 21;
        g_ws_adaptive_max_den = 9;
        std::printf("psxvarnok: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n", 16, 9,
                    21u, 9u);
    }
}

}  // namespace PSXVarnokV4
