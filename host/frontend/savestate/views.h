// The front end's savestate room: the savestate menu and rewind views, their modal loop and the
// savestate hooks; it may call state/ and the present pipeline.
// The savestate menu and rewind views of the front end: the key, pad and navigation logic of
// the two modal views, independent of the window system. The present pipeline's modal loop feeds
// them its events and draws the images of psx_savestate_menu_overlay_image and
// psx_rewind_overlay_image over the held picture.
#pragma once

#include <cstdint>

// Key codes as the window system reports them (the values of SDL's keycodes).
enum SsKey : int32_t {
    SS_KEY_BACKSPACE = 8,
    SS_KEY_RETURN = 13,
    SS_KEY_ESCAPE = 27,
    SS_KEY_SPACE = 32,
    SS_KEY_MINUS = '-',
    SS_KEY_EQUALS = '=',
    SS_KEY_RIGHT = 0x4000004F,
    SS_KEY_LEFT = 0x40000050,
    SS_KEY_DOWN = 0x40000051,
    SS_KEY_UP = 0x40000052,
};
constexpr uint16_t SS_MOD_SHIFT = 0x0003;

// Player 1's gamepad as the views read it.
struct SsPadState {
    bool dpad_left, dpad_right, dpad_up, dpad_down;
    int16_t left_x;
    bool south, west, east, back, right_stick;
    bool menu_binding;  // the SaveStateMenu pad binding is held
    // Player 1's pad word (active low): the gamepad's when player 1 uses one, the keyboard
    // bindings' when player 1 uses the keyboard, else 0xFFFF.
    uint16_t pad_word = 0xFFFF;
};

// Fills player 1's state; false when player 1 has no gamepad and no keyboard pad (the pad
// sampling of the front end supplies it; the default answers false).
bool frontend_pad_state_p1(SsPadState* out);
// Where the modal loops read player 1's state from: null (the default) is frontend_pad_state_p1;
// tests script a pad here.
using SsPadSource = bool (*)(SsPadState* out);
void savestate_views_set_pad_source(SsPadSource source);

// Input guard after a modal view (ticks in ms); pad sampling holds the buttons back until then.
extern uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;

// ---- savestate menu ----
// Opens the menu at its remembered slot. open_key: the key that opened it (0 from a pad); the
// pad toggle is ignored until it is seen released once.
void savestate_menu_open(int32_t open_key, uint32_t now_ms);
// The SaveStateMenu hotkey or pad binding on the main event path: closes an open menu with its
// toast, else opens it (open_key as above).
void savestate_menu_toggle(int32_t open_key, uint32_t now_ms);
bool savestate_menu_is_open();
int savestate_menu_selected_slot();
// A key event of the modal loop; is_menu_action: the key matches the SaveStateMenu host action.
void savestate_menu_key_down(int32_t key, bool repeat, uint16_t mods, bool is_menu_action, uint32_t now_ms);
void savestate_menu_key_up(int32_t key);
void savestate_menu_poll_nav(const SsPadState& pad, uint32_t now_ms);
// 1 when the request was accepted.
int savestate_menu_submit(int save, uint32_t now_ms);
// Call when a modal loop ends (sets the input guard and resumes the freeze heartbeat, which the
// loop paused on entry).
void savestate_views_leave(uint32_t now_ms);

// ---- rewind view ----
struct SsRewindKeys {
    bool left, right, ret, space, z, a, escape, backspace, x, b;
};
// Navigation of one pass of the rewind view: keyboard state, player 1's pad word (active low,
// 0xFFFF when none) and gamepad.
void rewind_view_nav(const SsRewindKeys& keys, uint16_t pad_word, const SsPadState& pad, uint32_t now_ms);

// ---- the modal loops (loop.cpp); the VBLANK pipeline runs them ----
extern "C" void savestate_menu_run_view(void);
extern "C" void rewind_run_view(void);
