// The game's runtime defaults: [localization], [runtime], [quillo_timing], [video], [audio],
// [controller] of the game TOML.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnokV4 {

// Plain values with their defaults, filled by parse_runtime_block. Where a has_ flag stands beside
// a field, it tells a value given in the TOML from the default; a field without one cannot show
// the difference. The parser enforces the ranges and the struct does not, so code that sets fields
// directly must keep to them itself.
struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    // A route from the parser has 1 to 64 entries in lbas, and no two stored routes share both
    // arm_lba and the first entry.
    struct WarmCdRoute {
        uint32_t arm_lba = 0;
        std::vector<uint32_t> lbas;
        uint32_t instant_max_per_frame = 32;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    // Empty until has_controller is set, then "digital" or "dualshock" in lower case.
    std::string controller;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    // 0 means that no value was given; a parsed one lies in 1..4096.
    uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    // Empty, or a project-relative path with no ".." component.
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    // Stays false when the key is present but empty, as do the tcc flag and the two device flags
    // below.
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    // May carry a segment prefix, so mask it before comparing it with physical addresses.
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    bool has_quillo_timing = false;
    std::string quillo_mode = "stock";
    int32_t quillo_extra_early = 0;
    int32_t quillo_extra_late = 0;
    int32_t supersampling = 1;
    // 0 means that no width was given, as the parser accepts only 640..7680.
    int32_t window_width = 0;
    bool antialiasing = true;
    int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
    int32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    int32_t renderer = 1;           // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool offer_vulkan = false;
    bool low_latency_input = true;
    int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    // The parser keeps this within 0.0..1.0.
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    int32_t fmv_skip_total_table = 0;
    int32_t fmv_skip_movie_id = 0;
    int32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    int32_t fmv_skip_no_xa_hold = 4;
    int32_t aspect_w = 4;
    int32_t aspect_h = 3;
    int32_t buffer_ms = 180;
    bool spu_hq = false;
    // One flag for both pads: a key for either one raises it, while the other may still hold its
    // default.
    bool has_pad_modes = false;
    int32_t p1_mode = 1;  // pad-mode codes: 1 analog, 2 digital
    int32_t p2_mode = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    int32_t deadzone = 0;
    bool has_multitap_port = false;
    int32_t multitap_port = 1;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    int32_t anti_deadzone = 0;
};

}  // namespace PSXVarnokV4
