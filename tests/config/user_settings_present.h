// Names of the presence flags a UserSettings record has set, in declaration order.
#pragma once

#include <string>
#include <vector>

#include "config/user_settings.h"

namespace user_test {

// The result is an ordered list, so a caller can compare it exactly and a flag set by mistake
// fails just as one left unset does. Expected lists must follow the push order here, not the order
// of keys in the settings text.
inline std::vector<std::string> present(const PSXVarnokV4::UserSettings& u) {
    std::vector<std::string> out;
// The field suffix is pasted and stringized from one token, so the flag tested and the name
// reported cannot drift apart.
#define PSX_FLAG(f) \
    if (u.has_##f) out.push_back(#f);
    PSX_FLAG(renderer) PSX_FLAG(supersampling) PSX_FLAG(window_width) PSX_FLAG(antialiasing)
    PSX_FLAG(texture_filtering) PSX_FLAG(fmv_filter) PSX_FLAG(geometry_correction)
    PSX_FLAG(perspective_texturing) PSX_FLAG(crt_filter) PSX_FLAG(scanlines)
    PSX_FLAG(scanline_strength) PSX_FLAG(auto_skip_fmv) PSX_FLAG(turbo_loads) PSX_FLAG(fast_boot)
    PSX_FLAG(bios_hle) PSX_FLAG(fullscreen) PSX_FLAG(low_latency_input) PSX_FLAG(vsync)
    PSX_FLAG(frame_interpolation) PSX_FLAG(frame_interpolation_fps) PSX_FLAG(skip_launcher)
    PSX_FLAG(player_name) PSX_FLAG(lobby_url) PSX_FLAG(aspect_ratio) PSX_FLAG(adaptive_view)
    PSX_FLAG(rewind) PSX_FLAG(rewind_depth) PSX_FLAG(rewind_interval) PSX_FLAG(rewind_pad)
    PSX_FLAG(save_state_menu_pad) PSX_FLAG(fast_forward_pad) PSX_FLAG(fast_forward_toggle_pad)
    PSX_FLAG(spu_hq) PSX_FLAG(frequency) PSX_FLAG(bios_path) PSX_FLAG(disc_path)
    PSX_FLAG(disc_selected) PSX_FLAG(memcard_dir) PSX_FLAG(card1) PSX_FLAG(card2)
    PSX_FLAG(enable1) PSX_FLAG(enable2)
#undef PSX_FLAG
    for (int p = 0; p < 5; ++p) {
        // Players are indexed from 0 but named from 1: index 1 with a deadzone gives
        // "p2_deadzone".
        const std::string n = "p" + std::to_string(p + 1);
        if (u.has_pad_device[p]) out.push_back(n + "_device");
        if (u.has_pad_mode[p]) out.push_back(n + "_mode");
        if (u.has_pad_deadzone[p]) out.push_back(n + "_deadzone");
    }
// Defined a second time because the per-player names go between the two groups, which puts
// "deadzone" after "p5_deadzone".
#define PSX_FLAG(f) \
    if (u.has_##f) out.push_back(#f);
    PSX_FLAG(deadzone) PSX_FLAG(multitap) PSX_FLAG(multitap_analog) PSX_FLAG(language)
    PSX_FLAG(quillo_mode) PSX_FLAG(extra_early) PSX_FLAG(extra_late)
#undef PSX_FLAG
    return out;
}

}  // namespace user_test
