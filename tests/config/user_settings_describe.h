// Every field of a UserSettings record as one line per field, for whole-record comparisons
// with a readable difference.
#pragma once

#include <sstream>
#include <string>

#include "config/user_settings.h"

namespace user_test {

inline std::string describe(const PSXVarnokV4::UserSettings& u) {
    std::ostringstream o;
#define PSX_F(f) o << (u.has_##f ? "+" : "-") << #f << "=" << u.f << "\n";
    o << "syntax_error=" << u.syntax_error << "\n";
    PSX_F(renderer) PSX_F(supersampling) PSX_F(window_width) PSX_F(antialiasing)
    PSX_F(texture_filtering) PSX_F(fmv_filter) PSX_F(geometry_correction)
    PSX_F(perspective_texturing) PSX_F(crt_filter) PSX_F(scanlines) PSX_F(scanline_strength)
    PSX_F(auto_skip_fmv) PSX_F(turbo_loads) PSX_F(fast_boot) PSX_F(bios_hle) PSX_F(fullscreen)
    PSX_F(low_latency_input) PSX_F(vsync) PSX_F(frame_interpolation)
    PSX_F(frame_interpolation_fps) PSX_F(skip_launcher) PSX_F(player_name) PSX_F(lobby_url)
    o << (u.has_aspect_ratio ? "+" : "-") << "aspect_ratio=" << u.aspect_num << ":" << u.aspect_den << "\n";
    PSX_F(adaptive_view) PSX_F(rewind) PSX_F(rewind_depth) PSX_F(rewind_interval) PSX_F(rewind_pad)
    PSX_F(save_state_menu_pad) PSX_F(fast_forward_pad) PSX_F(fast_forward_toggle_pad) PSX_F(spu_hq)
    PSX_F(frequency) PSX_F(bios_path) PSX_F(disc_path) PSX_F(disc_selected) PSX_F(memcard_dir)
    PSX_F(card1) PSX_F(card2) PSX_F(enable1) PSX_F(enable2)
    for (int p = 0; p < 5; ++p) {
        o << (u.has_pad_device[p] ? "+" : "-") << "p" << p + 1 << "_device=" << u.pad_device[p] << "\n";
        o << (u.has_pad_mode[p] ? "+" : "-") << "p" << p + 1 << "_mode=" << u.pad_mode[p] << "\n";
        o << (u.has_pad_deadzone[p] ? "+" : "-") << "p" << p + 1 << "_deadzone=" << u.pad_deadzone[p] << "\n";
    }
    PSX_F(deadzone) PSX_F(multitap) PSX_F(multitap_analog) PSX_F(language) PSX_F(quillo_mode)
    PSX_F(extra_early) PSX_F(extra_late)
#undef PSX_F
    return o.str();
}

}  // namespace user_test
