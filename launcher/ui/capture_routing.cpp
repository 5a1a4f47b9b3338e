// Completing a pending binding capture from the input events the frame loop routes here while it
// waits (keys, mouse buttons, gamepad buttons and axes), and the per-frame direction-pad check.
#include <cstring>

#include "launcher/ui/ui.h"

namespace {

// The gamepad must come to rest before its next input counts (set after each Auto Map step).
bool s_await_release = false;
// Replacement gamepad queries; while null, the real input functions answer.
LauncherPadMaskFn s_mask = nullptr;
LauncherPadRestFn s_rest = nullptr;

uint32_t pad_mask(int pad) { return s_mask ? s_mask(pad) : launcher_input_gamepad_button_mask(pad); }
int pad_at_rest(int pad) { return s_rest ? s_rest(pad) : launcher_input_gamepad_at_rest(pad); }

// About 61 percent of the 32767 an SDL axis can reach, so a resting or slightly moved stick does
// not count as an input.
constexpr int kAxisThreshold = 20000;
constexpr int kDpadFirst = 11;  // up, down, left, right: 11..14

bool is_modifier(int32_t sc)
{
    // SDL scancodes 224 to 231 are the left and right Ctrl, Shift, Alt and GUI keys. A hotkey
    // takes its modifiers from the event of the main key, so pressing one of these alone keeps the
    // capture open.
    return sc == 224 || sc == 225 || sc == 226 || sc == 227 || sc == 228 || sc == 229 || sc == 230 || sc == 231;
}

const char* profile_id(const LauncherModel* m) { return m->profile && m->profile->id ? m->profile->id : ""; }
int key_slots(const LauncherModel* m) { return m->profile ? m->profile->key_slots : 1; }

// Ends a capture that has stored its input. During Map All it moves to the next action instead,
// and a pad must then come to rest first, or the press that filled one action would fill the next
// as well.
void finish(LauncherModel* m)
{
    if (m->map_all_active) {
        launcher_model_map_all_advance(m);
        if (m->capture_pad) s_await_release = true;
    } else {
        launcher_model_cancel_capture(m);
    }
}

// The pad the current player's capture listens to: the assigned one, else the one with the player's GUID.
uint32_t expected_pad(const LauncherModel* m)
{
    // Clamped to the eight player slots these arrays are indexed by.
    const int pl = m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
    if (m->pad_instance_id[pl]) return (uint32_t)m->pad_instance_id[pl];
    const char* guid = m->settings.pad_guid[pl];
    if (m->settings.player_source[pl] == 2 && guid[0])
        for (int i = 0; i < g_pad_count; ++i)
            if (std::strcmp(g_pads[i].guid, guid) == 0) return g_pads[i].instance_id;
    // Zero means no pad is known; launcher_capture_route then decides by profile whether another
    // pad may answer.
    return 0;
}

}  // namespace

void launcher_capture_set_pad_queries(LauncherPadMaskFn mask, LauncherPadRestFn rest)
{
    s_mask = mask;
    s_rest = rest;
}

void launcher_capture_set_await_release(int on) { s_await_release = on != 0; }
int launcher_capture_awaiting_release(void) { return s_await_release ? 1 : 0; }

int launcher_capture_pending(const LauncherModel* m)
{
    return m && (m->capture_active || m->hk_capture || m->camera_capture == 1);
}

void launcher_capture_route(LauncherModel* m, const LauncherInputEvent* e)
{
    if (!m || !e) return;
    // The bindings operations count players from 1, the model from 0.
    const int player = (m->config_player < 0 ? 0 : m->config_player) + 1;
    // Escape is tested before everything else, so it cancels all three kinds of capture and cannot
    // be bound here.
    if (e->kind == LIE_KEY_DOWN && e->keycode == 27u) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        s_await_release = false;
        return;
    }
    // A camera capture takes only keys; other events are swallowed so they do not reach the
    // captures below.
    if (m->camera_capture == 1) {
        if (e->kind == LIE_KEY_DOWN) {
            launcher_binds_set_camera(m, m->camera_index, e->scancode);
            launcher_model_cancel_camera_capture(m);
        }
        return;
    }
    if (!m->capture_active) {
        if (m->hk_capture && e->kind == LIE_KEY_DOWN && !is_modifier(e->scancode)) {
            launcher_binds_set_hotkey(m, m->hk_index, e->keycode, e->mod);
            launcher_model_cancel_hk_capture(m);
        }
        return;
    }
    const bool psx = std::strcmp(profile_id(m), "psx") == 0;
    if (!m->capture_pad) {
        if (e->kind == LIE_KEY_DOWN) {
            // A held key sends repeats, which would fill one action after another while Map All
            // advances.
            if (m->map_all_active && e->repeat) return;
            if (m->assist_capture) {
                launcher_model_set_captured_key(m, e->scancode);
            } else if (key_slots(m) >= 2) { launcher_binds_set_button_slot(m, player, m->capture_action, m->capture_alt, e->scancode);
            } else {
                launcher_binds_set_button(m, player, m->capture_action, e->scancode);
            }
            finish(m);
        } else if (e->kind == LIE_MOUSE_DOWN && key_slots(m) >= 2 && m->capture_mouse_ok && e->mouse_button >= 1 &&
                   e->mouse_button <= 5) {
            // Mouse buttons share the key slots as codes 513 to 517.
            launcher_binds_set_button_slot(m, player, m->capture_action, m->capture_alt, 512 + e->mouse_button);
            finish(m);
        }
        return;
    }
    if (m->assist_capture) {
        if (e->kind == LIE_PAD_AXIS && (e->value >= kAxisThreshold || e->value <= -kAxisThreshold)) {
            // Two codes per axis: axis 1 gives 102 for the negative side and 103 for the positive.
            launcher_model_set_captured_pad(m, 100 + 2 * e->axis + (e->value > 0 ? 1 : 0));
            launcher_model_cancel_capture(m);
        } else if (e->kind == LIE_PAD_BUTTON_DOWN) {
            uint32_t mask = pad_mask((int)e->pad);
            // The polled mask may not hold the button of this event yet, so its bit is added
            // before the buttons are counted.
            if (e->button >= 0 && e->button < 32) mask |= 1u << e->button;
            int32_t code;
            // Several buttons held together are stored as mask plus 1000, a single one as its
            // number plus 1. Buttons 0 and 4 give mask 17 and code 1017; button 0 alone gives 1.
            if (__builtin_popcount(mask) > 1) code = (int32_t)mask + 1000;
            else if (std::strcmp(settings_pad_button_label(e->button), "select") != 0) code = e->button + 1;
            else return;  // a lone select press keeps listening
            launcher_model_set_captured_pad(m, code);
            launcher_model_cancel_capture(m);
        }
        return;
    }
    const uint32_t want = expected_pad(m);
    // With no known pad, the psx and n64 profiles ignore every pad and other profiles accept any.
    const bool any_pad = !want && !psx && std::strcmp(profile_id(m), "n64") != 0;
    if (e->kind != LIE_PAD_AXIS && e->kind != LIE_PAD_BUTTON_DOWN && e->kind != LIE_PAD_BUTTON_UP) return;
    if (!any_pad && (!want || e->pad != want)) return;
    const int target = m->capture_action;
    if (e->kind == LIE_PAD_AXIS) {
        // While waiting for release, events only serve to check whether the pad has come to rest;
        // the one that ends the wait is not bound either.
        if (s_await_release) {
            if (pad_at_rest((int)e->pad)) s_await_release = false;
            return;
        }
        if (e->value < kAxisThreshold && e->value > -kAxisThreshold) return;
        // On this profile the stick axes 0 to 3 may fill only actions 16 to 23, so a stick push
        // cannot land on a button. Higher axes may fill any action.
        if (psx && e->axis <= 3 && (target < 16 || target > 23)) return;
        // Kind 2 stores an axis with its sign, kind 1 further down a button.
        launcher_binds_set_pad_button(m, player, target, 2, e->axis, e->value < 0 ? -1 : 1);
        finish(m);
    } else if (e->kind == LIE_PAD_BUTTON_UP) {
        if (s_await_release && pad_at_rest((int)e->pad)) s_await_release = false;
    } else {
        if (s_await_release) {
            if (pad_at_rest((int)e->pad)) s_await_release = false;
            return;
        }
        if (psx) {
            const bool dpad = e->button >= kDpadFirst && e->button <= kDpadFirst + 3;
            // Actions 0 to 3 accept only their own direction: action 2 takes button 13 and nothing
            // else. Other actions refuse all four direction buttons.
            if (target >= 0 && target <= 3 ? e->button != kDpadFirst + target : dpad) return;
        }
        launcher_binds_set_pad_button(m, player, target, 1, e->button, 0);
        finish(m);
    }
}

void launcher_capture_poll(LauncherModel* m)
{
    if (!m || !m->capture_active || !m->capture_pad || m->assist_capture) {
        // Once no capture is active, a leftover wait is dropped so it cannot block the next
        // capture.
        if (m && !m->capture_active) s_await_release = false;
        return;
    }
    const int pl = m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
    const int pad = m->pad_instance_id[pl];
    if (!pad) return;
    if (s_await_release) {
        if (pad_at_rest(pad)) s_await_release = false;
        return;
    }
    const int target = m->capture_action;
    // Reads the pad's state instead of its events, so a direction that is already held still fills
    // its action. Action 1 looks at bit 12.
    if (target >= 0 && target <= 3 && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0 &&
        (pad_mask(pad) >> (kDpadFirst + target) & 1u)) {
        launcher_binds_set_pad_button(m, pl + 1, target, 1, kDpadFirst + target, 0);
        finish(m);
    }
}
