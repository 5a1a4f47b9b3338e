// The built-in mods made for this one game: frame-rate presentation, movie skipping, widescreen
// modes and the in-game debug menu. May call the mod plugin registry, the front end's mod
// setters and the mod runtime's plugin services.
#pragma once

#include <cstdint>

extern "C" {
// Start-up registrations of the twelve plugin ids (run before main from the plugin registry).
void wexla2_register_debug_menu_plugin(void);
void wexla2_register_frame_rate_plugins(void);
void wexla2_register_skip_fmv_plugin(void);
void wexla2_register_widescreen_plugins(void);

void wexla2_debug_menu_vblank(void);
}

namespace PSXVarnokV4 {

constexpr uint32_t kWexla2DebugMenuWords = 1718;
constexpr uint32_t kWexla2DebugMenuCodeWords = 1498;
constexpr uint32_t kWexla2DebugMenuBase = 0x8000C000u;
// The debug menu's MIPS code and data as they lie in guest RAM from kWexla2DebugMenuBase.
extern const uint32_t kWexla2DebugMenuPayload[kWexla2DebugMenuWords];
// The menu's last reported state: 0 none yet, 1 installed, 2 detour site not recognised, 3 region in use.
int wexla2_debug_menu_report();
// Forgets the install state (tests start each case from a fresh process state).
void wexla2_debug_menu_reset_for_tests();

}  // namespace PSXVarnokV4
