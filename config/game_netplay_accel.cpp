// [netplay], the offer_vulkan key of [video] and [load_accel.vsync_query] of the game TOML.
#include <fmt/format.h>

#include "config/game_config_internal.h"

namespace PSXVarnokV4::game_detail {

// Without a [netplay] table the fields keep the defaults of GameConfig. Each key is likewise
// optional, but one of the wrong type throws.
void read_netplay(const toml::value& doc, const LoadContext&, GameConfig& out) {
    if (!has_key(doc, "netplay")) return;
    const toml::value& np = required(doc, "netplay");
    if (has_key(np, "require_cue")) out.netplay_require_cue = get_bool(required(np, "require_cue"));
    if (has_key(np, "required_tracks")) {
        out.netplay_required_tracks = static_cast<int32_t>(get_int(required(np, "required_tracks")));
    }
    if (has_key(np, "required_leadout_lba")) {
        out.netplay_required_leadout_lba = static_cast<uint32_t>(get_int(required(np, "required_leadout_lba")));
        // Records that a lead-out was configured at all, so the number itself need not reserve a
        // value for "unset".
        out.netplay_check_leadout = true;
    }
    if (has_key(np, "required_disc_fp")) {
        out.netplay_required_disc_fp = ascii_lower(get_string(required(np, "required_disc_fp")));
    }
    if (has_key(np, "required_disc_fps")) {
        // The list is kept apart from the single required_disc_fp; neither key replaces the other.
        // Both are lowercased the same way.
        for (auto& fp : get_string_array(required(np, "required_disc_fps"))) {
            out.netplay_required_disc_fps.push_back(ascii_lower(std::move(fp)));
        }
    }
    if (has_key(np, "local_viewport")) {
        out.netplay_local_viewport = ascii_lower(get_string(required(np, "local_viewport")));
        // An empty string is accepted and means the same as leaving the key out. Case is already
        // folded, so "Vertical_Split" passes.
        if (!out.netplay_local_viewport.empty() && out.netplay_local_viewport != "vertical_split") {
            fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                             out.netplay_local_viewport));
        }
    }
    // Must come after local_viewport, since the dependency test reads the value stored just above.
    // An aspect of "16:9" with no viewport fails, while an empty aspect is accepted with or
    // without one.
    if (has_key(np, "local_viewport_aspect")) {
        const std::string a = ascii_lower(get_string(required(np, "local_viewport_aspect")));
        if (!a.empty()) {
            if (a != "16:9" && a != "21:9" && a != "adaptive") {
                fail(fmt::format(
                    "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", a));
            }
            if (out.netplay_local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
        }
        out.netplay_local_viewport_aspect = a;
    }
}

void read_video_offer(const toml::value& doc, GameConfig& out) {
    // Assigned before the early return, so a document without [video] or without the key leaves
    // the offer off.
    out.offer_vulkan = false;
    if (!has_key(doc, "video")) return;
    const toml::value& video = required(doc, "video");
    if (has_key(video, "offer_vulkan")) out.offer_vulkan = get_bool(required(video, "offer_vulkan"));
}

// Five guest addresses form one unit: either none is given and the step does nothing, or all are
// given and parsed.
void read_load_accel(const toml::value& doc, const LoadContext& ctx, GameConfig& out) {
    if (!has_key(doc, "load_accel")) return;
    const toml::value& accel = required(doc, "load_accel");
    if (!has_key(accel, "vsync_query")) return;
    const toml::value& vq = required(accel, "vsync_query");

    static const char* const kAddrKeys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                            "timer1_cache_addr"};
    int count = 0;
    for (const char* k : kAddrKeys) count += has_key(vq, k) ? 1 : 0;
    // With no address present the event_horizon keys are not read either, so they have no effect
    // on their own.
    if (count == 0) return;
    // A partial set, for example func and counter_addr alone, counts 2 and stops the load instead
    // of leaving the other addresses at their defaults.
    if (count != 5) {
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, "
                         "and timer1_cache_addr must be set together",
                         ctx.path_text));
    }
    // The order must match kAddrKeys, because the loop pairs the two arrays by index. Swapping
    // entries in one alone would put addresses into the wrong fields without an error.
    uint32_t* const slots[] = {&out.vsync_query_func, &out.vsync_query_counter_addr,
                               &out.vsync_query_gpustat_ptr_addr, &out.vsync_query_timer1_ptr_addr,
                               &out.vsync_query_timer1_cache_addr};
    for (int i = 0; i < 5; ++i) {
        *slots[i] = get_hex(required(vq, kAddrKeys[i]), std::string("load_accel.vsync_query.") + kAddrKeys[i]);
    }
    // Both site lists are optional and come back empty when absent; one bad element throws.
    out.vsync_query_event_horizon_sites =
        optional_hex_list(vq, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    out.vsync_query_event_horizon_extra_sites =
        optional_hex_list(vq, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    if (has_key(vq, "event_horizon_any")) {
        out.vsync_query_event_horizon_any = get_bool(required(vq, "event_horizon_any"));
    }
}

}  // namespace PSXVarnokV4::game_detail
