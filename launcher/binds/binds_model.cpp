// The bindings layer between the launcher model and the binding stores: edits go to the files at
// once and the model's label tables are rebuilt from the stores; for the console it also decides
// which connected gamepad drives which player and saves each pad's profile at launch.
#include <cstdio>
#include <cstring>

#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"

// Edits made in the launcher go to the binding stores first, and the labels in the model are then
// read back from there, so the screen shows what was stored. Calls for a system other than psx are
// handed to the launcher_binds_other functions where one exists, and otherwise do nothing.
// Keyboard bindings are kept per player in the keybinds file, while pad bindings, names and
// deadzones are kept per pad guid in input.ini beside it. launcher_binds_load must run first,
// because it sets the two paths below and prepares the stores that the other functions use.
const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

namespace {

// Holds the text that input_path() returns. Several functions read it directly, which works only
// after input_path() has run in the same call, either directly or through remembered_name().
std::string psx_input_ini_path;

// Also false for a null model, so a !is_psx(m) test doubles as the null check in the functions
// below.
bool is_psx(const LauncherModel* m) { return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }
// The generic word "Gamepad" counts as no name at all, so it gets replaced by a remembered or
// fallback name wherever one is looked up.
bool is_name(const char* n) { return n && n[0] && std::strcmp(n, "Gamepad") != 0; }

const char* keybinds_path()
{
    return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : "keybinds.ini";
}

const char* input_path()
{
    // Worked out again on each call, so input.ini follows the keybinds path when
    // launcher_binds_load changes it.
    psx_input_ini_path = vui_pad_binds_sibling(keybinds_path(), "input.ini");
    return psx_input_ini_path.c_str();
}

void scancode_label(int32_t code, char* out)
{
    const char* text = "(unbound)";
    // Declared outside the branch because text may point into it until the copy at the end.
    char mouse[8];
    // Codes 513 to 517 are mouse buttons, so 514 reads "Mouse2". Codes 1 to 511 are looked up as
    // SDL scancodes, and 0, 512 or a key without a name stays "(unbound)".
    if (code >= 513 && code <= 517) {
        std::snprintf(mouse, sizeof mouse, "Mouse%d", code - 512);
        text = mouse;
    } else if (code > 0 && code < 512) {
        const char* s = sdl3::SDL_GetScancodeName(code);
        if (s && s[0]) text = s;
    }
    lm_copy_text(out, 32, text);
}

// Player p is 0-based here.
void reload_player_display(LauncherModel* m, int p)
{
    const char* kb = keybinds_path();
    const char* in = input_path();
    for (int a = 0; a < 24; ++a) {
        // Keyboard bindings exist only for the first VUI_PSX_KB_PLAYERS players. The rest pass
        // code 0, which gives "(unbound)" without asking the store for a row it lacks.
        const bool kb_player = p < VUI_PSX_KB_PLAYERS;
        scancode_label(kb_player ? vui_psx_binds_get_slot(kb, p, a, 0) : 0, m->key_labels[p][a]);
        scancode_label(kb_player ? vui_psx_binds_get_slot(kb, p, a, 1) : 0, m->key_alt_labels[p][a]);
        vui_psx_pad_binds_label(in, m->settings.pad_guid[p], a, m->pad_labels[p][a], 32);
    }
}

// For functions that take players counted from 1. The sync and apply functions below count from 0
// and do not use this check.
bool player_ok(int player) { return player >= 1 && player <= 8; }

// True when another player whose source is a pad (2) already holds this guid. An empty guid is
// never claimed, so players still without a pad do not block one another.
bool claimed_by_other(const LauncherModel* m, int p, const char* guid)
{
    if (!guid || !guid[0]) return false;
    for (int o = 0; o < 8; ++o)
        if (o != p && m->settings.player_source[o] == 2 && m->settings.pad_guid[o][0] &&
            std::strcmp(m->settings.pad_guid[o], guid) == 0)
            return true;
    return false;
}

void remembered_name(const char* guid, char* out, size_t size)
{
    vui_psx_pad_binds_name(input_path(), guid, out, size);
}

}  // namespace

void launcher_pad_fallback_name(const char* guid, char* buffer, size_t size)
{
    char text[64];
    const size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0) std::snprintf(text, sizeof text, "Controller");
    else if (n < 8) std::snprintf(text, sizeof text, "Controller %s", guid);
    else std::snprintf(text, sizeof text, "Controller \xE2\x80\xA6%s", guid + n - 8);
    lm_copy_text(buffer, size, text);
}

void launcher_binds_refresh(LauncherModel* m)
{
    if (!m) return;
    for (int p = 0; p < 8; ++p) {
        if (is_psx(m)) reload_player_display(m, p);
        else launcher_binds_other_relabel(m, p);
    }
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds)
{
    // Only the pointers are kept, so the caller's strings must outlive the use of this layer. They
    // are set before anything else because keybinds_path() and input_path() depend on them.
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds;
    // Saves of an earlier run that was killed midway leave their temporaries beside the files.
    launcher_remove_stale_temporaries(keybinds_path());
    launcher_remove_stale_temporaries(input_path());
    launcher_remove_stale_temporaries(config_path && config_path[0] ? config_path : "config.ini");
    // The paths are set and old temporaries cleared even without a model; only the loading needs
    // one.
    if (!m) return;
    if (is_psx(m)) {
        // The order matters: both stores are initialised before names and labels are read from
        // them.
        vui_psx_binds_init(keybinds_path());
        vui_psx_pad_binds_init(input_path());
        launcher_binds_hydrate_psx_pad_names(m);
        launcher_binds_refresh(m);
        launcher_binds_refresh_camera(m);
    } else {
        launcher_binds_other_load(m);
    }
    launcher_binds_read_hotkey_labels(m);
}

void launcher_binds_set_button(LauncherModel* m, int player, int action, int32_t code)
{
    // Slot 0 is the main key, shown in key_labels; slot 1 is the alternative, shown in
    // key_alt_labels.
    if (is_psx(m)) launcher_binds_set_button_slot(m, player, action, 0, code);
    else launcher_binds_other_set_button(m, player, action, code);
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int action, int slot, int32_t code)
{
    // Players run from 1 to 8 and actions from 0 to 23. The store and the label tables count
    // players from 0, hence the player - 1 below.
    if (!is_psx(m) || !player_ok(player) || action < 0 || action > 23) return;
    vui_psx_binds_set_slot(keybinds_path(), player - 1, action, slot, code);
    reload_player_display(m, player - 1);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int action, int kind, int number, int direction)
{
    if (m && !is_psx(m)) return launcher_binds_other_set_pad_button(m, player, action, kind, number, direction);
    if (!is_psx(m) || !player_ok(player) || action < 0 || action > 23) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    // Pad bindings are filed under the guid, so a player without one has nowhere to store the
    // button.
    if (!guid[0]) return;
    vui_psx_pad_binds_set(input_path(), guid, action, kind, number, direction);
    vui_psx_pad_binds_remember(input_path(), guid, m->pad_name[p], -1);
    vui_psx_pad_binds_label(input_path(), guid, action, m->pad_labels[p][action], 32);
}

void launcher_binds_reset_player(LauncherModel* m, int player)
{
    if (m && !is_psx(m)) return launcher_binds_other_reset_player(m, player);
    if (!is_psx(m) || !player_ok(player)) return;
    const int p = player - 1;
    // The stored guid decides, not player_source: a player with a guid has that pad's bindings
    // reset, and one without has the keyboard row reset.
    if (m->settings.pad_guid[p][0]) vui_psx_pad_binds_reset(input_path(), m->settings.pad_guid[p]);
    else vui_psx_binds_reset(keybinds_path(), p);
    reload_player_display(m, p);
}

// Matches the visible pad players with the connected pads. A player without a guid is given a pad,
// and one with a guid has its name and instance id brought up to date.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const ConnectedPad* pads, int count)
{
    if (!is_psx(m)) return;
    // Called for its effect on psx_input_ini_path, which is read directly further down.
    input_path();
    const int visible = launcher_model_visible_player_count(m);
    if (visible <= 0) return;
    if (!pads) count = 0;
    for (int p = 0; p < visible && p < 8; ++p) {
        if (m->settings.player_source[p] != 2) continue;
        if (!m->settings.pad_guid[p][0]) {
            if (count > 0) {
                // The first pad is the default, and the loop replaces it with the first one no
                // other player holds. With pads A and B and A held by player 0, player 1 gets B;
                // if both are held, A is shared.
                const ConnectedPad* pick = &pads[0];
                for (int i = 0; i < count; ++i)
                    if (pads[i].guid[0] && !claimed_by_other(m, p, pads[i].guid)) {
                        pick = &pads[i];
                        break;
                    }
                launcher_model_set_source(m, p, 2, (int32_t)pick->instance_id, pick->name, pick->guid);
            } else {
                char guid[40], name[64];
                // With nothing connected, the first remembered pad that is still unclaimed is
                // assigned, with instance id 0. The loop ends when known_at reports no entry at
                // index i.
                for (int i = 0; vui_psx_pad_binds_known_at(psx_input_ini_path.c_str(), i, guid, sizeof guid, nullptr, 0); ++i) {
                    if (claimed_by_other(m, p, guid)) continue;
                    remembered_name(guid, name, sizeof name);
                    if (!is_name(name)) launcher_pad_fallback_name(guid, name, sizeof name);
                    launcher_model_set_source(m, p, 2, 0, name, guid);
                    break;
                }
            }
            continue;
        }
        const char* guid = m->settings.pad_guid[p];
        const ConnectedPad* hit = nullptr;
        for (int i = 0; i < count && !hit; ++i)
            if (std::strcmp(pads[i].guid, guid) == 0) hit = &pads[i];
        char name[64];
        if (hit) {
            m->pad_instance_id[p] = (int32_t)hit->instance_id;
            // A custom name wins over the one the device reports, so reconnecting a renamed pad
            // does not undo the renaming.
            if (vui_psx_pad_binds_name_is_custom(psx_input_ini_path.c_str(), guid)) {
                remembered_name(guid, name, sizeof name);
                // Only emptiness is tested here, so a custom name of "Gamepad" is accepted.
                if (name[0]) lm_copy_text(m->pad_name[p], 64, name);
            } else if (is_name(hit->name) && std::strcmp(hit->name, m->pad_name[p]) != 0) {
                lm_copy_text(m->pad_name[p], 64, hit->name);
                // Reached only when the reported name differs from the model's, so repeated syncs
                // do not store the same name again.
                vui_psx_pad_binds_remember(psx_input_ini_path.c_str(), guid, hit->name, -1);
            }
        } else {
            remembered_name(guid, name, sizeof name);
            // For an absent pad the remembered name comes first, then a real name already in the
            // model, and last the one made from the guid.
            if (is_name(name)) lm_copy_text(m->pad_name[p], 64, name);
            else if (!is_name(m->pad_name[p])) launcher_pad_fallback_name(guid, m->pad_name[p], 64);
            m->pad_instance_id[p] = 0;
        }
    }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m)
{
    if (!is_psx(m)) return;
    for (int p = 0; p < 8; ++p) {
        const char* guid = m->settings.pad_guid[p];
        // Only pad players with a guid and no real name are filled in, so a name already in the
        // model is kept. This needs no list of connected pads.
        if (m->settings.player_source[p] != 2 || !guid[0] || is_name(m->pad_name[p])) continue;
        char name[64];
        remembered_name(guid, name, sizeof name);
        if (is_name(name)) lm_copy_text(m->pad_name[p], 64, name);
        else launcher_pad_fallback_name(guid, m->pad_name[p], 64);
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player)
{
    if (!is_psx(m)) return;
    // Here player counts from 0 and is clamped: -1 becomes 0 and 9 becomes 7.
    const int p = player < 0 ? 0 : player > 7 ? 7 : player;
    const char* guid = m->settings.pad_guid[p];
    if (m->settings.player_source[p] != 2 || !guid[0]) return;
    char name[64];
    remembered_name(guid, name, sizeof name);
    if (is_name(name)) lm_copy_text(m->pad_name[p], 64, name);
    // The path is current because remembered_name() above has just called input_path().
    m->settings.pad_deadzone[p] = vui_psx_pad_binds_deadzone(psx_input_ini_path.c_str(), guid);
    reload_player_display(m, p);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name)
{
    if (!is_psx(m) || !player_ok(player) || !name || !name[0]) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    vui_psx_pad_binds_rename(input_path(), m->settings.pad_guid[p], name);
    lm_copy_text(m->pad_name[p], 64, name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player)
{
    if (!is_psx(m) || !player_ok(player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (m->settings.player_source[p] != 2 || !guid[0]) return;
    char name[64];
    if (is_name(m->pad_name[p])) lm_copy_text(name, sizeof name, m->pad_name[p]);
    else launcher_pad_fallback_name(guid, name, sizeof name);
    // The custom flag is read first and passed back unchanged, so saving a profile does not alter
    // whether its name counts as custom.
    const int custom = vui_psx_pad_binds_name_is_custom(input_path(), guid);
    // Keeps the stored deadzone within 0 to 100: -5 is saved as 0 and 130 as 100. The model's own
    // value is left as it is.
    const int dz = m->settings.pad_deadzone[p] < 0 ? 0 : m->settings.pad_deadzone[p] > 100 ? 100 : m->settings.pad_deadzone[p];
    vui_psx_pad_binds_save_profile(psx_input_ini_path.c_str(), guid, name, custom, dz);
    lm_copy_text(m->pad_name[p], 64, name);
    reload_player_display(m, p);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player)
{
    if (!is_psx(m) || !player_ok(player)) return;
    vui_psx_binds_save(keybinds_path());
    reload_player_display(m, player - 1);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player)
{
    if (!is_psx(m) || !player_ok(player)) return;
    // A copy is needed because the loop below changes the source of players holding this guid,
    // while it still compares the others with it.
    char guid[40];
    lm_copy_text(guid, sizeof guid, m->settings.pad_guid[player - 1]);
    if (!guid[0]) return;
    vui_psx_pad_binds_delete(input_path(), guid);
    // Players who share the deleted pad are switched together to source 1, so none of them keeps
    // pointing at a profile that is gone.
    for (int p = 0; p < 8; ++p)
        if (m->settings.player_source[p] == 2 && std::strcmp(m->settings.pad_guid[p], guid) == 0)
            launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const ConnectedPad* pads, int count)
{
    if (!is_psx(m)) return;
    const char* in = input_path();
    if (!pads) count = 0;
    // Covers all eight players, not just the visible ones as the sync does.
    for (int p = 0; p < 8; ++p) {
        if (m->settings.player_source[p] != 2) continue;
        if (!m->settings.pad_guid[p][0] && count > 0) {
            const ConnectedPad* pick = &pads[0];
            if (p > 0)
                for (int i = 0; i < count; ++i) {
                    bool taken = false;
                    // Only lower-numbered players are checked, since they have been settled by
                    // earlier passes. Player 0 simply takes the first pad, and a later player
                    // finding every pad taken falls back to it too.
                    for (int e = 0; e < p; ++e)
                        taken = taken || (m->settings.player_source[e] == 2 && m->settings.pad_guid[e][0] &&
                                          std::strcmp(m->settings.pad_guid[e], pads[i].guid) == 0);
                    if (!taken) {
                        pick = &pads[i];
                        break;
                    }
                }
            launcher_model_set_source(m, p, 2, (int32_t)pick->instance_id, pick->name, pick->guid);
        }
        // Read after the assignment above, so a pad picked just now has its profile saved as well.
        const char* guid = m->settings.pad_guid[p];
        if (!guid[0]) continue;
        char name[64];
        const int custom = vui_psx_pad_binds_name_is_custom(in, guid);
        if (custom) {
            remembered_name(guid, name, sizeof name);
            if (!name[0]) launcher_pad_fallback_name(guid, name, sizeof name);
        } else {
            if (is_name(m->pad_name[p])) lm_copy_text(name, sizeof name, m->pad_name[p]);
            else launcher_pad_fallback_name(guid, name, sizeof name);
            // For a name that is not custom, the one reported by the connected pad replaces both
            // the text to save and the model's copy.
            for (int i = 0; i < count; ++i)
                if (std::strcmp(pads[i].guid, guid) == 0 && is_name(pads[i].name)) {
                    lm_copy_text(name, sizeof name, pads[i].name);
                    lm_copy_text(m->pad_name[p], 64, pads[i].name);
                    m->pad_instance_id[p] = (int32_t)pads[i].instance_id;
                    break;
                }
        }
        const int dz = m->settings.pad_deadzone[p] < 0 ? 0 : m->settings.pad_deadzone[p] > 100 ? 100 : m->settings.pad_deadzone[p];
        vui_psx_pad_binds_save_profile(in, guid, name, custom, dz);
    }
}

int launcher_binds_psx_known_count(void) { return vui_psx_pad_binds_known_count(input_path()); }
int launcher_binds_psx_known_at(int index, char* guid, size_t gs, char* name, size_t ns)
{
    return vui_psx_pad_binds_known_at(input_path(), index, guid, gs, name, ns);
}
int launcher_binds_psx_name_is_custom(const char* guid)
{
    if (!guid || !guid[0]) return 0;
    return vui_psx_pad_binds_name_is_custom(input_path(), guid);
}
