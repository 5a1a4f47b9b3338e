// The front end's input room: keyboard and gamepad mapped to pads, hotkeys and the bindings
// files; it may call the SIO's host side, state (hotkey requests) and host/sdl3/adapter.h.
// Input of the front end, shared by its files: gamepad maps and input.ini (gamepad.cpp),
// pad sampling and the controller policy (pad_sampling.cpp), keyboard bindings and
// keybinds.ini (keybinds.cpp) and the host hotkeys of config.ini (hotkeys.cpp).
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "state/state.h"

// One host input that can drive a pad button: kind 0 none, 1 gamepad button, 2 positive half of
// an axis, 3 negative half; code is the gamepad button or axis number.
struct ControllerSource {
    int32_t kind;
    int32_t code;
};

// One of the 24 entries of a map (fixed order: up down left right cross circle square triangle
// l1 r1 l2 r2 l3 r3 start select ls_up ls_down ls_left ls_right rs_up rs_down rs_left rs_right).
struct PsxButtonMap {
    uint16_t button_mask;
    const char* name;
    std::vector<ControllerSource> sources;
    uint16_t digital_stick_mask;
};
inline constexpr int kMapEntries = 24;
using ControllerMap = std::array<PsxButtonMap, kMapEntries>;

// Where a mod controller policy looks for activity.
struct PadSources {
    uint8_t own_device, keyboard, every_gamepad;
};

// The record a mod controller policy receives (48 bytes).
struct PsxControllerPolicyQuery {
    uint32_t size, player, slot, base_mode, current_mode, stick_moved, dpad_active, buttons;
    uint32_t left_x, left_y, right_x, right_y;
};
static_assert(sizeof(PsxControllerPolicyQuery) == 48, "policy query layout");
static_assert(sizeof(PsxNetPad) == 8, "net pad layout");

using PsxControllerPolicyFn = int (*)(void* query, uint64_t user);
struct ModControllerPolicy {
    PsxControllerPolicyFn fn;
    int32_t mode;
    bool config_capable;
};
extern ModControllerPolicy g_mod_controller_policy[2];

// The open gamepad of a player slot and its rumble bookkeeping (the settings half of the slot
// is g_players).
struct PlayerDevice {
    sdl3::SDL_Gamepad* gamepad;
    int32_t joystick_id;
    uint8_t last_small, last_large, rumble_sent, rumble_error_told;
    const ControllerMap* map;  // the open gamepad's map, looked up once when it was opened
};
extern PlayerDevice g_player_devices[2];

// ---- gamepad mapping (gamepad.cpp) ----
// input.ini at an explicit path (load_input_config uses the executable's folder).
void load_input_config_file(const std::string& path);
extern const char kInputIniDefaultText[];
std::vector<ControllerSource> parse_source_list(const std::string& text);
void apply_sources_to_map(const std::string& button, const std::string& text);
const ControllerMap& controller_map_for(int player);
const ControllerMap& controller_default_map();
// The per-device map stored under a lower-case GUID text (null when none).
const ControllerMap* controller_map_for_guid(const std::string& guid);
uint16_t controller_pad_buttons(const ControllerMap& map, sdl3::SDL_Gamepad* gamepad, bool analog, int threshold);
void pad_sticks_for(int player, int player_number, uint8_t out[4]);
void psx_stick_to_dualshock(int16_t x, int16_t y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
int player_deadzone(int player);

// ---- keyboard bindings (keybinds.cpp) ----
extern "C" {
void psx_keybinds_init(const char* exe_path_or_dir);
uint16_t psx_keybinds_pad_word(const bool* keys, int player);
void psx_keybinds_sticks(const bool* keys, int player, uint8_t sticks[4]);
bool psx_keybinds_dpad_active(const bool* keys, int player);
void psx_keybinds_save(void);
const int32_t (*psx_keybinds_get(void))[24];
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
int32_t psx_keybinds_get_button(int player, int index);
int32_t psx_keybinds_get_button_alt(int player, int index);
void psx_keybinds_set_button(int player, int index, int32_t code);
void psx_keybinds_set_button_alt(int player, int index, int32_t code);
void psx_keybinds_reset_player(int player);
}
int32_t name_to_scancode(const char* name);
// The path worked out from an executable path or folder (the rule of psx_keybinds_init).
std::string keybinds_path_for(const char* exe_path_or_dir);
const std::string& keybinds_path();
// Whether any binding (primary or alternate) of the player is held.
bool psx_keybinds_any_held(const bool* keys, int player);
// The file's header text (934 bytes).
extern const char kKeybindsHeader[];

// ---- host hotkeys (hotkeys.cpp) ----
extern "C" {
int host_keymap_match(int action, uint32_t keycode, uint16_t modifiers);
}
void apply_defaults();
bool ieq(const char* text, const char* name);
const char* host_keymap_label(int action, char* buffer, size_t size);

// ---- pad sampling (pad_sampling.cpp) ----
int controller_policy_resolve_mode(int slot, int player_number, int base_mode, const PadSources& sources, int player,
                                   uint16_t presampled, const uint8_t sticks[4]);
int capture_pad_slot_exclusive(int slot, PsxNetPad* out, int sio_slot);
extern "C" int dev_any_input_enabled(void);
// Forget the cached PSX_DEV_INPUT switch (tests).
void dev_any_input_reset_for_tests();
