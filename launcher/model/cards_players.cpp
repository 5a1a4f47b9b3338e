// Memory-card slots, the multitap, each player's input source and pad type, stick, mouse and
// motion options, and the binding-capture state machine.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/media/media.h"
#include "launcher/model/launcher_model.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool is_psx(const LauncherModel* m) { return m->profile && lps_streq_ci(m->profile->id, "psx"); }

bool has_pad_table(const LauncherModel* m) { return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0; }

bool pad_types_free(const LauncherModel* m) { return m->pad_modes_offered && m->pad_mode_selectable && !has_pad_table(m); }

// Actions of the profile, pad-mode tables not consulted.
int profile_button_count(const LauncherModel* m)
{
    if (!m->profile) return 12;
    return m->profile->button_count < 24 ? m->profile->button_count : 24;
}

bool gamepad_player(const LauncherModel* m, int p)
{
    return m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
}

void start_capture(LauncherModel* m, int32_t action, bool pad)
{
    m->capture_active = 1;
    m->capture_action = action;
    m->capture_alt = 0;
    m->capture_mouse_ok = 1;
    m->camera_capture = 0;
    m->capture_pad = pad ? 1 : 0;
    m->assist_capture = 0;
    m->hk_capture = 0;
}

}  // namespace

extern "C" {

const int32_t kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

void lm_inspect_memcard(LauncherModel* m, int slot)
{
    if (!m || slot < 0 || slot > 1) return;
    m->card_inspected[slot] = 0;
    m->card_valid[slot] = 0;
    // A card that cannot be inspected shows nothing of an earlier one.
    m->card_used_mask[slot] = 0;
    if (!m->memcard_inspect_cb || !m->settings.card_path[slot][0]) return;
    VarnokLauncherCMemcard r;
    std::memset(&r, 0, sizeof r);
    if (!m->memcard_inspect_cb(m->settings.card_path[slot], &r)) return;
    uint16_t mask = 0;
    for (int k = 0; k < 15; ++k)
        if (r.used[k]) mask = static_cast<uint16_t>(mask | (1u << k));
    m->card_used_mask[slot] = mask;
    m->card_valid[slot] = r.valid ? 1 : 0;
    m->card_inspected[slot] = 1;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path)
{
    if (!m || slot < 0 || slot > 1) return;
    lm_copy_text(m->settings.card_path[slot], 512, path ? path : "");
    m->card_created[slot] = 0;
    lm_inspect_memcard(m, slot);
}

namespace {

int format_card(LauncherModel* m, int slot, const char* path)
{
    if (varnokui_memcard_format_file(path) != 0) {
        std::snprintf(m->rom_patch_status, sizeof m->rom_patch_status, "cannot create %s: %s", path, std::strerror(errno));
        return 0;
    }
    lm_copy_text(m->settings.card_path[slot], 512, path);
    lm_inspect_memcard(m, slot);
    m->card_created[slot] = 1;
    return 1;
}

}  // namespace

int launcher_model_new_memcard(LauncherModel* m, int slot, const char* path)
{
    if (!m || slot < 0 || slot > 1 || !path || !path[0]) return 0;
    // A name the card field cannot hold whole is refused: a card at a cut name would be another file.
    if (!lm_path_fits(m, path, sizeof m->settings.card_path[slot])) return 0;
    // A file already there may hold saves: it is formatted over only once the user says yes.
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISDIR(st.st_mode)) {
        lm_copy_text(m->card_replace_path, sizeof m->card_replace_path, path);
        m->card_replace_slot = slot;
        m->card_replace_open = 1;
        return 2;
    }
    return format_card(m, slot, path);
}

int launcher_model_new_memcard_confirm(LauncherModel* m)
{
    if (!m || !m->card_replace_open) return 0;
    m->card_replace_open = 0;
    const int slot = m->card_replace_slot;
    return slot >= 0 && slot <= 1 && m->card_replace_path[0] ? format_card(m, slot, m->card_replace_path) : 0;
}

void launcher_model_new_memcard_cancel(LauncherModel* m)
{
    if (!m) return;
    m->card_replace_open = 0;
    m->card_replace_path[0] = 0;
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot)
{
    if (!m || slot < 0 || slot > 1) return;
    m->settings.card_inserted[slot] = m->settings.card_inserted[slot] ? 0 : 1;
}

uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot)
{
    if (!m || slot < 0 || slot > 1) return 0;
    if (m->card_inspected[slot]) return m->card_used_mask[slot];
    if (m->card_created[slot] || m->memcard_inspect_cb) return 0;
    uint16_t mask = 0;
    if (m->profile && m->profile->card_inspect && m->profile->card_inspect(m, slot, &mask)) return mask;
    return slot == 0 ? 0x25 : 0x09;
}

int launcher_model_multitap_available(const LauncherModel* m) { return m && m->port_count > 2 && is_psx(m) ? 1 : 0; }

int launcher_model_multitap_enabled(const LauncherModel* m)
{
    return launcher_model_multitap_available(m) && m->settings.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m)
{
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    const int visible = !m->settings.multitap ? 2 : (m->port_count > 8 ? 8 : m->port_count);
    if (m->config_player >= visible) m->config_player = visible - 1;
}

int launcher_model_visible_player_count(const LauncherModel* m)
{
    if (!m) return 1;
    const int n = clampi(m->port_count, 1, 8);
    if (is_psx(m) && n > 2 && !m->settings.multitap) return 2;
    return n;
}

int launcher_model_multitap_analog_available(const LauncherModel* m)
{
    return launcher_model_multitap_available(m) && !(!m->pad_mode_selectable && m->fixed_pad_mode == 2) ? 1 : 0;
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m)
{
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m)
{
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->virtual_stylus_offered ? 1 : 0; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m)
{
    return m && m->virtual_stylus_offered && m->settings.virtual_stylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m)
{
    if (m && m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

void launcher_model_set_source(LauncherModel* m, int player, int kind, int32_t instance_id, const char* name,
                               const char* guid)
{
    if (!m) return;
    const int p = clampi(player, 0, 7);
    m->settings.player_source[p] = clampi(kind, 0, 2);
    if (m->settings.player_source[p] == 2) {
        m->pad_instance_id[p] = instance_id;
        lm_copy_text(m->pad_name[p], 64, name ? name : "Gamepad");
        lm_copy_text(m->settings.pad_guid[p], 40, guid ? guid : "");
    } else {
        m->pad_instance_id[p] = 0;
        m->pad_name[p][0] = 0;
        m->settings.pad_guid[p][0] = 0;
    }
    if (pad_types_free(m)) {
        if (kind == 1) m->settings.pad_mode[p] = 2;
        else if (kind >= 2) m->settings.pad_mode[p] = 1;
    }
}

void launcher_model_cycle_player_src(LauncherModel* m, int player)
{
    if (!m) return;
    const int p = clampi(player, 0, 7);
    const int src = (m->settings.player_source[p] + 1) % 3;
    m->settings.player_source[p] = src < 0 ? 0 : src;
    if (pad_types_free(m)) {
        if (src == 1) m->settings.pad_mode[p] = 2;
        else if (src == 2) m->settings.pad_mode[p] = 1;
    }
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int32_t mode)
{
    if (!m || !m->pad_modes_offered || !m->pad_mode_selectable) return;
    const int p = player <= 0 ? 0 : 1;
    if (has_pad_table(m)) {
        for (int k = 0; k < m->profile->pad_mode_count; ++k)
            if (m->profile->pad_modes[k].id == mode) {
                m->settings.pad_mode[p] = mode;
                return;
            }
        return;
    }
    if (m->settings.player_source[p] == 1) {
        m->settings.pad_mode[p] = 2;  // a keyboard cannot drive the analog sticks
        return;
    }
    m->settings.pad_mode[p] = mode < 2 ? 1 : 2;
}

int launcher_model_active_button_count(const LauncherModel* m, int player)
{
    if (!m) return 12;
    if (has_pad_table(m)) {
        const int32_t mode = m->settings.pad_mode[player > 0 ? 1 : 0];
        for (int k = 0; k < m->profile->pad_mode_count; ++k)
            if (m->profile->pad_modes[k].id == mode) return clampi(m->profile->pad_modes[k].button_count, 0, 24);
    }
    return profile_button_count(m);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int32_t delta)
{
    if (!m) return;
    const int p = clampi(player, 0, 7);
    m->settings.pad_deadzone[p] = clampi(m->settings.pad_deadzone[p] + delta, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on)
{
    if (!m || !m->mouse_offered) return;
    m->settings.player_source[0] = 1;
    m->pad_instance_id[0] = 0;
    m->pad_name[0][0] = 0;
    m->settings.pad_guid[0][0] = 0;
    if (pad_types_free(m)) m->settings.pad_mode[0] = 2;
    m->settings.mouse_enabled = on != 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float v)
{
    if (!m) return;
    m->settings.mouse_sensitivity = v < 0.01f ? 0.01f : v > 0.5f ? 0.5f : v;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m)
{
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m)
{
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int button, int32_t action)
{
    if (!m || button < 0 || button > 2) return;
    m->settings.mouse_bind[button] = action < 0 ? -1 : action;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float v)
{
    if (!m || !m->gyro_offered) return;
    m->settings.gyro_sensitivity = v < 0.25f ? 0.25f : v > 4.0f ? 4.0f : v;
}

const char* launcher_model_player_src_label(const LauncherModel* m, int player)
{
    if (!m) return "None";
    const int p = clampi(player, 0, 7);
    switch (m->settings.player_source[p]) {
    case 1: return p == 0 && m->mouse_offered && m->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
    case 2:
        if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
        if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
        return "Gamepad";
    default: return "None";
    }
}

void launcher_model_begin_capture(LauncherModel* m, int32_t action)
{
    if (!m || action < 0 || action >= profile_button_count(m)) return;
    start_capture(m, action, false);
}

void launcher_model_begin_capture_slot(LauncherModel* m, int32_t action, int32_t slot)
{
    if (!m || action < 0 || action >= profile_button_count(m)) return;
    start_capture(m, action, false);
    m->capture_alt = slot == 1 ? 1 : 0;
}

void launcher_model_begin_pad_capture(LauncherModel* m, int32_t action)
{
    if (!m) return;
    if (action < 0 || action >= profile_button_count(m)) {
        if (m->capture_active) m->capture_pad = 1;
        return;
    }
    start_capture(m, action, true);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int32_t control, int pad)
{
    if (!m || !m->assist_supported || control < 0 || control >= m->assist_count) return;
    m->capture_active = 1;
    m->assist_capture = 1;
    m->hk_capture = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_action = control;
    m->capture_alt = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int32_t code)
{
    if (!m || !m->capture_active || m->capture_pad) return;
    const int a = m->capture_action;
    if (m->assist_capture) {
        if (a >= 0 && a < m->assist_count) m->settings.assist_keys[a] = code;
        return;
    }
    const int p = clampi(m->config_player, 0, 7);
    if (a >= 0 && a < launcher_model_active_button_count(m, p)) m->settings.key_binds[p][a] = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, int32_t code)
{
    if (!m || !m->capture_active || !m->capture_pad) return;
    const int a = m->capture_action;
    if (m->assist_capture) {
        if (a >= 0 && a < m->assist_count) m->settings.assist_pads[a] = code;
        return;
    }
    const int p = clampi(m->config_player, 0, 7);
    if (a >= 0 && a < launcher_model_active_button_count(m, p)) m->settings.pad_binds[p][a] = code;
}

void launcher_model_cancel_capture(LauncherModel* m)
{
    if (!m) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->assist_capture = 0;
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->map_all_index = 0;
}

void launcher_model_begin_map_all(LauncherModel* m)
{
    if (!m || !is_psx(m)) return;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    m->map_all_index = 0;
    const int p = clampi(m->config_player, 0, 7);
    const int buttons = launcher_model_active_button_count(m, p);
    if (gamepad_player(m, p)) {
        if (buttons >= 1) start_capture(m, 0, true);
        else if (m->capture_active) m->capture_pad = 1;
    } else if (buttons >= 1) {
        start_capture(m, 0, false);
    }
}

void launcher_model_map_all_advance(LauncherModel* m)
{
    if (!m || !m->map_all_active) return;
    if (m->map_all_index++ >= 23) {
        m->map_all_active = 0;
        m->map_all_pad = 0;
        m->map_all_index = 0;
        m->capture_active = 0;
        m->capture_pad = 0;
        return;
    }
    const int action = kPsxGamepadBindOrder[m->map_all_index];
    const int p = clampi(m->config_player, 0, 7);
    const int buttons = launcher_model_active_button_count(m, p);
    if (gamepad_player(m, p)) {
        m->map_all_pad = 1;
        if (action < buttons) start_capture(m, action, true);
        else if (m->capture_active) m->capture_pad = 1;
    } else {
        m->map_all_pad = 0;
        if (action < buttons) start_capture(m, action, false);
    }
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player)
{
    if (!m || !m->assist_supported || !m->has_defaults) return;
    const int p = clampi(player, 0, 7);
    std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
    std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m)
{
    if (!m || !m->assist_supported) return;
    std::memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
    std::memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}

void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey)
{
    if (!m || hotkey < 0 || hotkey > 15) return;
    m->capture_active = 0;
    m->camera_capture = 0;
    m->hk_capture = 1;
    m->hk_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m)
{
    if (m) m->hk_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int32_t binding)
{
    if (!m || binding < 0 || binding > 11) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->hk_capture = 0;
    m->camera_capture = 1;
    m->camera_index = binding;
}

void launcher_model_cancel_camera_capture(LauncherModel* m)
{
    if (m) m->camera_capture = 0;
}

}  // extern "C"
