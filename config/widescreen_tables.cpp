// [widescreen] of the game TOML with its [cull], [bg2d], [backdrop] and [dome] sub-tables.
#include <fmt/format.h>

#include "config/game_config_internal.h"

namespace PSXVarnokV4::game_detail {

namespace {

// Turns the [widescreen] table of the game file into GameConfig members, starting at
// read_widescreen. If the table is absent, all the members handled here take defaults and parsing
// stops; otherwise top-level keys are read one by one with a fallback, followed by the sub-tables.
// For cull and bg2d a reset runs before the reader, because the readers append to lists or skip
// absent keys and would otherwise keep values from an earlier load. Defaults are therefore written
// in more than one place and have to stay in agreement.
bool opt_bool(const toml::value& t, const char* key, bool fallback) {
    return has_key(t, key) ? get_bool(required(t, key)) : fallback;
}

// Appends and does not replace, so the list must be emptied beforehand: reset_cull does it for the
// site lists, read_cull for the two immediate lists.
void read_cull_hex_list(const toml::value& cull, const std::string& key, std::vector<uint32_t>& list) {
    if (!has_key(cull, key)) return;
    for (uint32_t v : get_hex_list(required(cull, key), "widescreen.cull." + key)) list.push_back(v);
}

// An absent key gives 0, so a caller whose member has a non-zero default must test for the key
// first. The error label carries the full key path.
uint32_t read_bg2d_hex(const toml::value& bg2d, const std::string& key) {
    if (!has_key(bg2d, key)) return 0;
    return get_hex(required(bg2d, key), "widescreen.bg2d." + key);
}

uint32_t read_bg2d_count(const toml::value& bg2d, const std::string& key, uint32_t fallback) {
    if (!has_key(bg2d, key)) return fallback;
    const int64_t v = get_int(required(bg2d, key));
    // Tested on the 64-bit value before narrowing, so 4294967296 is refused instead of wrapping to
    // 0. The largest accepted value is 4294967295.
    if (v < 1 || v > 0xFFFFFFFFll) fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return static_cast<uint32_t>(v);
}

// Puts the members filled by read_cull and its helpers back to their defaults. read_widescreen
// runs it whether or not the file has a cull table, so sites from a previous load do not survive.
void reset_cull(GameConfig& out) {
    // Loops over pointers so that the members themselves are cleared. These are the same fifteen
    // lists that read_cull fills; a list added there but not here would gather entries across
    // loads.
    for (auto* list : {&out.cull_bias_sites, &out.cull_range_sites, &out.cull_a1_sites, &out.cull_screen_x_sites,
                       &out.cull_slti_sites, &out.cull_slti_lower_sites, &out.cull_bltz_sites,
                       &out.cull_negsub_sites, &out.cull_vxrange_sites, &out.cull_depth_sites,
                       &out.cull_plane_nx_sites, &out.cull_xclip_load_sites, &out.cull_nclip_keep_sites,
                       &out.cull_nclip_exact_sites, &out.cull_branch_keep_sites}) {
        list->clear();
    }
    out.cull_keep_sites.clear();
    out.cull_angle_sites.clear();
    out.aspect_cone_sites.clear();
    out.aspect_cone_forward_addr = 0;
    out.aspect_cone_object_type_offset = 0;
    out.aspect_cone_object_reg = 0;
    out.aspect_cone_x_reg = 0;
    out.aspect_cone_z_reg = 0;
    out.aspect_cone_y_reg = 0;
    out.aspect_cone_hysteresis_pixels = 0;
    out.aspect_cone_queue_reserve = 0;
    out.aspect_cone_queue_count_addrs = {};
    out.aspect_cone_queue_capacities = {};
    out.aspect_cone_queue_type_masks = {};
    // These two lists default to values, not to empty: 320 and 321 for the width, 224 and 241 for
    // the height. That is why read_cull clears them before reading a replacement.
    out.cull_screen_w_imms = {0x140, 0x141};
    out.cull_screen_h_imms = {0xE0, 0xF1};
    out.cull_guard_pixels = 0;
    out.cull_activation_guard_pixels = 0;
    out.cull_auto_screen_x = false;
    out.cull_auto_backdrop = false;
}

// Zero stands for a site or function the file did not give. The four addresses below have their
// defaults in this function alone, and read_bg2d overwrites them when their key is present.
void reset_bg2d(GameConfig& out) {
    out.bg2d_count_site = out.bg2d_startcol_site = out.bg2d_startx_site = 0;
    out.bg2d_stream_left_site = out.bg2d_stream_right_site = out.bg2d_bufbase_site = out.bg2d_cap_site = 0;
    out.bg2d_init_func = 0;
    out.bg2d_layer_base = 0x800971F8;
    out.bg2d_ring_base = 0x800A21B8;
    out.bg2d_map_size_addr = 0x800CD338;
    out.bg2d_layer_stride_addr = 0x8008EC10;
    // These four counts appear again as fallbacks in read_bg2d, so a changed default has to be
    // changed in both places.
    out.bg2d_ring_cols = 64;
    out.bg2d_layer_count = 3;
    out.bg2d_layer_struct_stride = 84;
    out.bg2d_packet_cap = 1000;
}

int32_t read_guard(const toml::value& cull, const char* key, const LoadContext& ctx) {
    if (!has_key(cull, key)) return 0;
    // The unsigned cast makes a negative setting huge: -1 becomes 4294967295 and fails the one
    // bound below. 0 and 256 are both accepted.
    const uint32_t v = static_cast<uint32_t>(get_int(required(cull, key)));
    if (v > 256) fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", ctx.path_text, key));
    return static_cast<int32_t>(v);
}

// Expects reset_cull to have run just before, since the list readers and the three site readers
// add to whatever their lists already hold.
void read_cull(const toml::value& cull, const LoadContext& ctx, GameConfig& out) {
    // Paired by position with lists below: kKeys[i] is read into *lists[i]. Reordering or
    // inserting in one array alone would send sites to the wrong list without any error.
    static const char* const kKeys[] = {"bias_sites",       "range_sites",       "a1_sites",
                                        "screen_x_sites",   "slti_sites",        "slti_lower_sites",
                                        "bltz_sites",       "negsub_sites",      "vxrange_sites",
                                        "depth_sites",      "plane_nx_sites",    "xclip_load_sites",
                                        "nclip_keep_sites", "nclip_exact_sites", "branch_keep_sites"};
    std::vector<uint32_t>* const lists[] = {
        &out.cull_bias_sites,       &out.cull_range_sites,       &out.cull_a1_sites,
        &out.cull_screen_x_sites,   &out.cull_slti_sites,        &out.cull_slti_lower_sites,
        &out.cull_bltz_sites,       &out.cull_negsub_sites,      &out.cull_vxrange_sites,
        &out.cull_depth_sites,      &out.cull_plane_nx_sites,    &out.cull_xclip_load_sites,
        &out.cull_nclip_keep_sites, &out.cull_nclip_exact_sites, &out.cull_branch_keep_sites};
    for (size_t i = 0; i < std::size(kKeys); ++i) read_cull_hex_list(cull, kKeys[i], *lists[i]);

    // These three have entries that are tables with an expected instruction word, not bare
    // addresses, so they need their own validating readers.
    read_cull_keep(cull, ctx, out);
    read_cull_angle(cull, ctx, out);
    read_aspect_cone(cull, ctx, out);

    out.cull_guard_pixels = read_guard(cull, "guard_pixels", ctx);
    out.cull_activation_guard_pixels = read_guard(cull, "activation_guard_pixels", ctx);
    // A given list replaces the default instead of extending it: screen_w_imms = [0x180] leaves
    // just 0x180, without 0x140 and 0x141. With the key absent, the defaults from reset_cull stay.
    if (has_key(cull, "screen_w_imms")) {
        out.cull_screen_w_imms.clear();
        read_cull_hex_list(cull, "screen_w_imms", out.cull_screen_w_imms);
    }
    if (has_key(cull, "screen_h_imms")) {
        out.cull_screen_h_imms.clear();
        read_cull_hex_list(cull, "screen_h_imms", out.cull_screen_h_imms);
    }
    out.cull_auto_screen_x = opt_bool(cull, "auto_screen_x", false);
    out.cull_auto_backdrop = opt_bool(cull, "auto_backdrop", false);
}

// The site keys and init_func may fall back to 0 and are assigned directly; the other keys have
// non-zero defaults, which are kept either by a key test or by a fallback argument.
void read_bg2d(const toml::value& bg, GameConfig& out) {
    out.bg2d_count_site = read_bg2d_hex(bg, "count_site");
    out.bg2d_startcol_site = read_bg2d_hex(bg, "startcol_site");
    out.bg2d_startx_site = read_bg2d_hex(bg, "startx_site");
    out.bg2d_stream_left_site = read_bg2d_hex(bg, "stream_left_site");
    out.bg2d_stream_right_site = read_bg2d_hex(bg, "stream_right_site");
    out.bg2d_bufbase_site = read_bg2d_hex(bg, "bufbase_site");
    out.bg2d_cap_site = read_bg2d_hex(bg, "cap_site");
    // The key test is needed because read_bg2d_hex returns 0 for an absent key, which would wipe
    // the default address set by reset_bg2d.
    if (has_key(bg, "layer_base")) out.bg2d_layer_base = read_bg2d_hex(bg, "layer_base");
    if (has_key(bg, "ring_base")) out.bg2d_ring_base = read_bg2d_hex(bg, "ring_base");
    if (has_key(bg, "map_size_addr")) out.bg2d_map_size_addr = read_bg2d_hex(bg, "map_size_addr");
    if (has_key(bg, "layer_stride_addr")) out.bg2d_layer_stride_addr = read_bg2d_hex(bg, "layer_stride_addr");
    out.bg2d_ring_cols = read_bg2d_count(bg, "ring_cols", 64);
    out.bg2d_layer_count = read_bg2d_count(bg, "layer_count", 3);
    out.bg2d_layer_struct_stride = read_bg2d_count(bg, "layer_struct_stride", 84);
    out.bg2d_packet_cap = read_bg2d_count(bg, "packet_cap", 1000);
    // A power of two shares no bits with the number below it: 64 & 63 is 0, while 48 & 47 is 32
    // and is refused. Zero would also pass this test, but read_bg2d_count has already rejected it.
    if ((out.bg2d_ring_cols & (out.bg2d_ring_cols - 1u)) != 0) {
        fail("widescreen.bg2d.ring_cols must be a power of two");
    }
    out.bg2d_init_func = read_bg2d_hex(bg, "init_func");
}

}  // namespace

// Has two paths that must agree: the early return assigns each default directly, and the main path
// repeats them as fallbacks. A new member needs its default in both, or a file without the table
// will leave it at its old value.
void read_widescreen(const toml::value& doc, const LoadContext& ctx, GameConfig& out) {
    const bool present = has_key(doc, "widescreen");
    if (!present) {
        // Every member takes its documented default.
        out.widescreen_sprite_tag_funcs.clear();
        out.widescreen_sprite_anchor_addr = 0;
        out.widescreen_hud_sprt_squash = out.widescreen_auto_ui_squash = false;
        out.widescreen_full_2d = out.widescreen_gte_game_mode = out.widescreen_precise_nclip = false;
        out.widescreen_gameplay_state_addr = 0;
        out.widescreen_gameplay_state_values.clear();
        // Native wide and, further down, offer are the two flags that default to true; the
        // fallbacks passed to opt_bool on the main path match.
        out.widescreen_native_wide = true;
        out.widescreen_nw_hud_corners = false;
        out.widescreen_nw_left_hud_packet_lo = out.widescreen_nw_left_hud_packet_hi = 0;
        out.widescreen_nw_backdrop = out.widescreen_clear_reveal = out.widescreen_nw_flat_backdrop = false;
        out.widescreen_nw_phase_backdrop = out.widescreen_nw_textured_edges = false;
        out.widescreen_nw_textured_edge_scale = 0;
        out.widescreen_nw_full_mirror = false;
        out.widescreen_signed_x_bounds.clear();
        out.widescreen_offer = true;
        out.widescreen_offer_ultrawide = out.widescreen_adaptive_view = false;
        reset_cull(out);
        reset_bg2d(out);
        out.backdrop_x_sites.clear();
        out.backdrop_unsquash_funcs.clear();
        out.dome_call_sites.clear();
        return;
    }
    const toml::value& ws = required(doc, "widescreen");

    out.widescreen_sprite_tag_funcs = optional_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    out.widescreen_sprite_anchor_addr =
        has_key(ws, "sprite_anchor_addr") ? get_hex(required(ws, "sprite_anchor_addr"), "widescreen.sprite_anchor_addr")
                                          : 0;
    // The tag functions depend on the anchor. An absent anchor and an explicit 0 are treated
    // alike, while an anchor without any functions is accepted.
    if (out.widescreen_sprite_anchor_addr == 0 && !out.widescreen_sprite_tag_funcs.empty()) {
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", ctx.path_text));
    }
    out.widescreen_hud_sprt_squash = opt_bool(ws, "hud_sprt_squash", false);
    out.widescreen_auto_ui_squash = opt_bool(ws, "auto_ui_squash", false);
    out.widescreen_full_2d = opt_bool(ws, "full_2d", false);
    out.widescreen_gte_game_mode = opt_bool(ws, "gte_game_mode", false);
    out.widescreen_precise_nclip = opt_bool(ws, "precise_nclip", false);

    const bool has_gs_addr = has_key(ws, "gameplay_state_addr");
    const bool has_gs_values = has_key(ws, "gameplay_state_values");
    // The comparison is true when exactly one of the two keys is present, so both or neither pass,
    // and has_gs_addr alone can then stand for the pair.
    if (has_gs_addr != has_gs_values) {
        fail(fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together",
                         ctx.path_text));
    }
    // Cleared outside the branch, so a file without the pair does not keep the state address and
    // values of an earlier load.
    out.widescreen_gameplay_state_addr = 0;
    out.widescreen_gameplay_state_values.clear();
    if (has_gs_addr) {
        out.widescreen_gameplay_state_addr =
            get_hex(required(ws, "gameplay_state_addr"), "widescreen.gameplay_state_addr");
        out.widescreen_gameplay_state_values =
            get_hex_list(required(ws, "gameplay_state_values"), "widescreen.gameplay_state_values");
        if (out.widescreen_gameplay_state_values.empty()) {
            fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", ctx.path_text));
        }
    }

    out.widescreen_native_wide = opt_bool(ws, "native_wide", true);
    out.widescreen_nw_hud_corners = opt_bool(ws, "nw_hud_corners", false);

    const bool has_lo = has_key(ws, "nw_left_hud_packet_lo");
    const bool has_hi = has_key(ws, "nw_left_hud_packet_hi");
    if (has_lo != has_hi) {
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together",
                         ctx.path_text));
    }
    out.widescreen_nw_left_hud_packet_lo = out.widescreen_nw_left_hud_packet_hi = 0;
    if (has_lo) {
        out.widescreen_nw_left_hud_packet_lo =
            get_hex(required(ws, "nw_left_hud_packet_lo"), "widescreen.nw_left_hud_packet_lo");
        out.widescreen_nw_left_hud_packet_hi =
            get_hex(required(ws, "nw_left_hud_packet_hi"), "widescreen.nw_left_hud_packet_hi");
        // The bounds must differ and be in order: equal values count as an empty range and are
        // refused just like reversed ones.
        if (!(out.widescreen_nw_left_hud_packet_lo < out.widescreen_nw_left_hud_packet_hi)) {
            fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", ctx.path_text));
        }
    }

    out.widescreen_nw_backdrop = opt_bool(ws, "nw_backdrop", false);
    out.widescreen_clear_reveal = opt_bool(ws, "clear_reveal", false);
    out.widescreen_nw_flat_backdrop = opt_bool(ws, "nw_flat_backdrop", false);
    out.widescreen_nw_phase_backdrop = opt_bool(ws, "nw_phase_backdrop", false);
    out.widescreen_nw_textured_edges = opt_bool(ws, "nw_textured_edges", false);

    out.widescreen_nw_textured_edge_scale = 0;
    if (has_key(ws, "nw_textured_edge_scale")) {
        const int32_t scale = static_cast<int32_t>(get_int(required(ws, "nw_textured_edge_scale")));
        // 0 is let through apart from the range because it is also the value used when the key is
        // absent. 100 and 400 are accepted; 99, 401 and negative scales are not.
        if (scale != 0 && (scale < 100 || scale > 400)) {
            fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", ctx.path_text));
        }
        out.widescreen_nw_textured_edge_scale = scale;
    }
    out.widescreen_nw_full_mirror = opt_bool(ws, "nw_full_mirror", false);

    // Called without a key test, as the reader clears its list and handles the missing key itself.
    read_signed_x_bounds(ws, ctx, out);

    out.widescreen_offer = opt_bool(ws, "offer", true);
    out.widescreen_offer_ultrawide = opt_bool(ws, "offer_ultrawide", false);
    out.widescreen_adaptive_view = opt_bool(ws, "adaptive_view", false);

    // The reset must come first: done afterwards it would discard what read_cull loaded, and left
    // out it would let the site lists grow with each load.
    reset_cull(out);
    if (has_key(ws, "cull")) read_cull(required(ws, "cull"), ctx, out);

    reset_bg2d(out);
    if (has_key(ws, "bg2d")) read_bg2d(required(ws, "bg2d"), out);

    // Both lists are emptied before the table test, so leaving out the whole backdrop table gives
    // empty lists; the dome list below follows the same pattern.
    out.backdrop_x_sites.clear();
    out.backdrop_unsquash_funcs.clear();
    if (has_key(ws, "backdrop")) {
        const toml::value& bd = required(ws, "backdrop");
        out.backdrop_x_sites = optional_hex_list(bd, "x_sites", "widescreen.backdrop.x_sites");
        out.backdrop_unsquash_funcs = optional_hex_list(bd, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    out.dome_call_sites.clear();
    if (has_key(ws, "dome")) {
        out.dome_call_sites = optional_hex_list(required(ws, "dome"), "call_sites", "widescreen.dome.call_sites");
    }
}

}  // namespace PSXVarnokV4::game_detail
