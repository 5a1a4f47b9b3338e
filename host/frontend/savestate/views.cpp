// Savestate menu and rewind view logic: slot selection by keys and pad (with 160 ms pad repeat),
// save and load requests (carried out later at a safe point), the input guard after closing.
#include "host/frontend/savestate/views.h"

#include <cstdio>

#include "state/state.h"

// Tick stamps in milliseconds, written as a pair. Leaving a modal view and submitting a load of an
// occupied slot both restart them from the current time.
uint32_t g_savestate_input_guard_min_until = 0, g_savestate_input_guard_max_until = 0;

namespace {

bool savestate_menu_open_flag = false;
int savestate_menu_slot = 0;
// Key that opened the menu and has not been released yet, or 0. Its key-down events are dropped
// until key_up clears this, so the opening press cannot also act inside the menu.
int32_t savestate_menu_open_key = 0;
bool savestate_menu_ignore_toggle_release = false;
// poll_nav edge memory
bool s_prev_load = false, s_prev_save = false, s_prev_cancel = false, s_prev_toggle = false;
int s_held_dir = 0;
uint32_t s_last_step = 0;

// Hands the open flag and slot to the overlay. Anything that changes either must call this
// afterwards, or the drawn menu goes stale.
void show()
{
    psx_savestate_menu_set_state(savestate_menu_open_flag ? 1 : 0, savestate_menu_slot);
}

void select(int slot)
{
    // The remainder of a negative number is negative in C++, hence the added 12: slot -1 gives -1,
    // then 11, and slot 12 gives 0.
    savestate_menu_slot = (slot % 12 + 12) % 12;
    show();
}

void close_menu(bool toast)
{
    savestate_menu_open_flag = false;
    show();
    if (toast) host_osd_push("Save states closed", 800);
}

void set_guard(uint32_t now)
{
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
}

// 1 when accepted.
int request_save(int slot)
{
    // During netplay the request goes through the session. A guest and a host whose request is
    // refused get the same toast.
    if (psx_netplay_active()) {
        if (psx_netplay_is_host() && psx_netplay_request_save(slot)) return 1;
        host_osd_push("Save states are host-only in netplay", 1500);
        return 0;
    }
    return savestate_request_save(slot);
}

void save_selected()
{
    if (request_save(savestate_menu_slot) && savestate_menu_open_flag) close_menu(false);
}

}  // namespace

void savestate_menu_open(int32_t open_key, uint32_t now)
{
    savestate_menu_open_flag = true;
    savestate_menu_open_key = open_key;
    savestate_menu_ignore_toggle_release = true;  // until the pad binding is seen released
    // Seeding the edge memory as pressed means a button already held on opening does nothing until
    // it is released and pressed again.
    s_prev_load = s_prev_save = s_prev_cancel = true;
    s_prev_toggle = true;
    s_held_dir = 0;
    s_last_step = now;
    show();
}

void savestate_menu_toggle(int32_t open_key, uint32_t now)
{
    if (savestate_menu_open_flag)
        close_menu(true);
    else
        savestate_menu_open(open_key, now);
}

bool savestate_menu_is_open() { return savestate_menu_open_flag; }
int savestate_menu_selected_slot() { return savestate_menu_slot; }

int savestate_menu_submit(int save, uint32_t now)
{
    const int slot = savestate_menu_slot;
    int ok;
    if (save) {
        ok = request_save(slot);
    } else {
        // An empty slot returns before the guard is set and leaves the menu open for another
        // choice.
        if (!savestate_slot_exists(slot)) {
            char text[32];
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            host_osd_push(text, 1200);
            return 0;
        }
        // Set before the request is made, so it stays in force even if the load is then refused.
        set_guard(now);
        if (psx_netplay_active()) {
            ok = psx_netplay_is_host() && psx_netplay_request_load(slot);
            if (!ok) host_osd_push("Save states are host-only in netplay", 1500);
        } else {
            ok = savestate_request_load(slot);
        }
    }
    if (!ok) return 0;
    if (savestate_menu_open_flag) close_menu(false);
    return 1;
}

void savestate_menu_key_up(int32_t key)
{
    if (key == savestate_menu_open_key) savestate_menu_open_key = 0;
}

void savestate_menu_key_down(int32_t key, bool repeat, uint16_t mods, bool is_menu_action, uint32_t now)
{
    if (!savestate_menu_open_flag || repeat || (savestate_menu_open_key && key == savestate_menu_open_key)) return;
    // Slots count from 0 while keys follow the labels: '1' picks slot 0, '0' slot 9, minus 10 and
    // equals 11. These tests come before the menu action, so a hotkey bound to a digit selects
    // instead of closing.
    if (key >= '1' && key <= '9') return select(key - '1');
    if (key == '0') return select(9);
    if (key == SS_KEY_MINUS) return select(10);
    if (key == SS_KEY_EQUALS) return select(11);
    if (is_menu_action || key == SS_KEY_ESCAPE || key == SS_KEY_BACKSPACE) return close_menu(true);
    if (key == SS_KEY_LEFT || key == SS_KEY_UP) return select(savestate_menu_slot - 1);
    if (key == SS_KEY_RIGHT || key == SS_KEY_DOWN) return select(savestate_menu_slot + 1);
    if (key == SS_KEY_RETURN || key == SS_KEY_SPACE) {
        savestate_menu_submit((mods & SS_MOD_SHIFT) ? 1 : 0, now);
        return;
    }
    if (key == 'l') {
        savestate_menu_submit(0, now);
        return;
    }
    if (key == 's') save_selected();
}

void savestate_menu_poll_nav(const SsPadState& pad, uint32_t now)
{
    if (!savestate_menu_open_flag) return;
    int dir = 0;
    if (pad.dpad_left || pad.dpad_up || pad.left_x < -16000) dir = -1;
    if (pad.dpad_right || pad.dpad_down || pad.left_x > 16000) dir = 1;  // right wins
    bool toggle_edge = false;
    if (savestate_menu_ignore_toggle_release) {
        if (!pad.menu_binding) savestate_menu_ignore_toggle_release = false;
    } else {
        toggle_edge = pad.menu_binding && !s_prev_toggle;
    }
    // Recorded even while the toggle is being ignored, so the first press after the release counts
    // as an edge.
    s_prev_toggle = pad.menu_binding;
    const bool load = pad.south && !s_prev_load, save = pad.west && !s_prev_save;
    const bool cancel = (pad.east && !s_prev_cancel) || toggle_edge;
    s_prev_load = pad.south;
    s_prev_save = pad.west;
    s_prev_cancel = pad.east;
    if (load) savestate_menu_submit(0, now);
    // The load above may have closed the menu, so save and cancel each check the flag again.
    if (save && savestate_menu_open_flag) save_selected();
    if (cancel && savestate_menu_open_flag) close_menu(true);
    if (!savestate_menu_open_flag) return;
    if (!dir) {
        s_held_dir = 0;
        return;
    }
    // A new or reversed direction steps at once; a held one repeats every 160 ms. The signed
    // difference survives tick wraparound: from 0xFFFFFFF0 to 0x00000090 is 160, so it steps.
    if (dir != s_held_dir || static_cast<int32_t>(now - s_last_step) >= 160) {
        select(savestate_menu_slot + dir);
        s_held_dir = dir;
        s_last_step = now;
    }
}

void savestate_views_leave(uint32_t now)
{
    freeze_heartbeat_set_paused(0);
    set_guard(now);
}

void rewind_view_nav(const SsRewindKeys& k, uint16_t w, const SsPadState& pad, uint32_t now)
{
    // A clear bit in the pad word means pressed: 0xFF7F has bit 7 clear and reads as left, while
    // 0xFFFF adds nothing. Left and right can both be true here and are passed on as they are.
    const bool left = k.left || !(w & (1u << 7)) || pad.dpad_left || pad.left_x < -16000;
    const bool right = k.right || !(w & (1u << 5)) || pad.dpad_right || pad.left_x > 16000;
    const bool confirm = k.ret || k.space || k.z || k.a || !(w & (1u << 14)) || pad.south;
    const bool cancel = k.escape || k.backspace || k.x || k.b || !(w & 1u) || !(w & 4u) || !(w & (1u << 13)) || pad.east ||
                        pad.back || pad.right_stick;
    psx_rewind_nav_held(left, right, confirm, cancel, now);
}
