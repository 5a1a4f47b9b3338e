// settings.toml: the user's own settings, every one optional.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace PSXVarnokV4 {

// Per-player key names, players 1..5.
extern const char* const kDevKeys[5];
extern const char* const kAnalogKeys[5];
extern const char* const kModeKeys[5];
extern const char* const kDzKeys[5];

// Each setting is a presence flag (set only for a value the file supplied and that was
// accepted) followed by its value, which holds the default until then.
struct UserSettings {
    bool syntax_error = false;  // the file exists but could not be opened, read or parsed

    bool has_renderer = false;
    int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_antialiasing = false;
    bool antialiasing = true;
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
    bool has_fmv_filter = false;
    int32_t fmv_filter = 0;  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool has_scanlines = false;
    bool scanlines = false;
    bool has_scanline_strength = false;
    double scanline_strength = 0.5;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_vsync = false;
    int32_t vsync = 1;  // 1 on, 0 immediate, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;  // 0 = the display's rate
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    bool has_aspect_ratio = false;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind = false;
    bool rewind = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50;
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15;
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_toggle_pad = false;
    int32_t fast_forward_toggle_pad = 0;
    bool has_spu_hq = false;
    bool spu_hq = false;
    bool has_frequency = false;
    int32_t frequency = 44100;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    std::array<bool, 5> has_pad_device{};
    std::array<std::string, 5> pad_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, 5> has_pad_mode{};
    std::array<int32_t, 5> pad_mode{1, 1, 1, 1, 1};  // 1 analog, 2 digital
    std::array<bool, 5> has_pad_deadzone{};
    std::array<int32_t, 5> pad_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_language = false;
    std::string language = "en";
    bool has_quillo_mode = false;
    std::string quillo_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;
};

// Never throws: a missing file gives the defaults, an unreadable or unparsable one syntax_error.
UserSettings load_user_settings(const std::filesystem::path& path);

}  // namespace PSXVarnokV4
