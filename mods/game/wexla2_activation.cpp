// The game's activation plugins: frame interpolation rates, automatic movie skipping and the
// widescreen aspect modes, each a fixed call of the front end's mod setters.
#include "host/frontend/frontend.h"
#include "mods/game/game_mods.h"
#include "mods/plugins/mod_plugins.h"

extern "C" {

namespace {

// Shared by the seven frame-rate activations below. The number goes to the setter unchanged, so
// the display variant passes 0 rather than a rate. Blending is switched on in every case,
// including that one.
void frame_rate(uint32_t fps)
{
    psx_mod_set_frame_interpolation_blend(1);  // motion-adaptive clarity
    psx_mod_set_frame_interpolation(fps);
}

}  // namespace

void wexla2_frame_rate_display_activate(void) { frame_rate(0); }
void wexla2_frame_rate_60_activate(void) { frame_rate(60); }
void wexla2_frame_rate_90_activate(void) { frame_rate(90); }
void wexla2_frame_rate_120_activate(void) { frame_rate(120); }
void wexla2_frame_rate_144_activate(void) { frame_rate(144); }
void wexla2_frame_rate_165_activate(void) { frame_rate(165); }
void wexla2_frame_rate_240_activate(void) { frame_rate(240); }
void wexla2_skip_fmvs_activate(void) { psx_mod_set_auto_skip_fmv(1); }
void wexla2_widescreen_16_9_activate(void) { psx_mod_set_fixed_display_aspect(16, 9); }
void wexla2_widescreen_21_9_activate(void) { psx_mod_set_fixed_display_aspect(21, 9); }
// Unlike the two fixed modes, this one makes two calls: it sets 16:9 as the fixed aspect and also
// hands 21:9 to the adaptive setter.
void wexla2_widescreen_adaptive_activate(void)
{
    psx_mod_set_fixed_display_aspect(16, 9);
    psx_mod_set_adaptive_display_aspect(21, 9);
}

// Registers seven of the twelve plugin ids. Each id string is paired by hand with its function,
// and nothing here checks the pairing: a new rate needs its own wrapper above, because the
// registered functions take no argument and so cannot be told which rate was picked.
void wexla2_register_frame_rate_plugins(void)
{
    psx_mod_register_activation_plugin("wexla2.framerate.display", wexla2_frame_rate_display_activate);
    psx_mod_register_activation_plugin("wexla2.framerate.60", wexla2_frame_rate_60_activate);
    psx_mod_register_activation_plugin("wexla2.framerate.90", wexla2_frame_rate_90_activate);
    psx_mod_register_activation_plugin("wexla2.framerate.120", wexla2_frame_rate_120_activate);
    psx_mod_register_activation_plugin("wexla2.framerate.144", wexla2_frame_rate_144_activate);
    psx_mod_register_activation_plugin("wexla2.framerate.165", wexla2_frame_rate_165_activate);
    psx_mod_register_activation_plugin("wexla2.framerate.240", wexla2_frame_rate_240_activate);
}

void wexla2_register_skip_fmv_plugin(void) { psx_mod_register_activation_plugin("wexla2.fmv.skip", wexla2_skip_fmvs_activate); }

// The aspect in the id uses a hyphen, while the setter receives the two numbers separately.
void wexla2_register_widescreen_plugins(void)
{
    psx_mod_register_activation_plugin("wexla2.widescreen.16-9", wexla2_widescreen_16_9_activate);
    psx_mod_register_activation_plugin("wexla2.widescreen.21-9", wexla2_widescreen_21_9_activate);
    psx_mod_register_activation_plugin("wexla2.widescreen.adaptive", wexla2_widescreen_adaptive_activate);
}

}
