// The bindings layer for the launcher library's other systems: which store a profile edits, the
// label rules of each, the N64 field edits, the NES light gun and camera keys, and the SNES pad
// profiles kept in config.ini. This program's "psx" profile never comes here.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"

namespace {

// Gives null when the model, its profile or the id is missing, so callers test one pointer instead
// of three.
const char* system_id(const LauncherModel* m) { return m && m->profile && m->profile->id ? m->profile->id : nullptr; }
// A null model, or one without an id, matches no name. A true result therefore proves that m is
// not null, and several functions below read m->settings after this test without another check.
bool is(const LauncherModel* m, const char* id)
{
    const char* s = system_id(m);
    return s && std::strcmp(s, id) == 0;
}
bool is_gb(const LauncherModel* m) { return is(m, "gb") || is(m, "gbc"); }

// The one path setting serves whichever system is active, so a caller names its own file only as
// the fallback for a null or empty setting.
const char* store_path(const char* fallback)
{
    return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : fallback;
}
const char* config_path()
{
    return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
}
const char* n64_cfg() { return store_path("input.cfg"); }
// The path lands in a static buffer that each call fills again, so use the pointer at once and
// don't keep it across a change of the keybinds path.
const char* n64_ini()
{
    static char path[1024];
    vui_n64_pad_binds_path(n64_cfg(), path, sizeof path);
    return path;
}

// Codes 1 to 511 are looked up as SDL scancodes, and 513 to 517 are mouse buttons: 514 gives
// "Mouse2". The rest, such as 0, 512 or a scancode SDL has no name for, read as unbound. out needs
// room for 32 bytes.
void key_label(int32_t code, char* out)
{
    const char* text = "(unbound)";
    char mouse[8];
    if (code >= 513 && code <= 517) {
        std::snprintf(mouse, sizeof mouse, "Mouse%d", code - 512);
        text = mouse;
    } else if (code > 0 && code < 512) {
        const char* s = sdl3::SDL_GetScancodeName(code);
        if (s && s[0]) text = s;
    }
    lm_copy_text(out, 32, text);
}

// Indexed by menu row, each entry is the button index in the shared keyboard store: SNES row 0
// goes to 8, row 4 to 0. The GBA table has ten rows and leaves out 2 and 3. Labels and edits must
// use the same table, or a row would show one button and change another.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// ---- SNES profiles in config.ini ----

const char* const kSnesDefaultTokens[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                            "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// The position is the SDL gamepad button number, so 9 gives "Lb".
const char* const kSnesButtonToken[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                          "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};

// Also cuts the carriage return of a Windows line end, since isspace counts it as a blank. The
// cast matters because isspace is undefined for a negative char.
std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

// One value of config.ini: section and key matched ignoring case, the value trimmed; values of
// [GamepadMap] end at "#". False when the key is absent.
bool ini_get(const char* section, const char* key, std::string& out)
{
    size_t size = 0;
    // read_whole hands over a malloc buffer, freed as soon as the text is copied. A file that
    // can't be read counts as an absent key and leaves out as it was.
    char* raw = read_whole(config_path(), &size);
    if (!raw) return false;
    const std::string text(raw, size);
    std::free(raw);
    bool active = false, found = false;
    // pos may equal the size so that a last line without a newline is still read; after it pos is
    // size + 1 and the loop ends. The first matching key wins.
    for (size_t pos = 0; pos <= text.size() && !found;) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string l = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            const size_t close = l.find(']');
            // The name starts at 1, so its length is close - 1: in "[GamepadMap]" the bracket is
            // at 11 and the name has 10 characters. active is worked out at each header, so a
            // section that appears twice is searched both times.
            active = lps_streq_ci(trim(l.substr(1, close == std::string::npos ? std::string::npos : close - 1)).c_str(),
                                  section);
            continue;
        }
        const size_t eq = l.find('=');
        if (!active || eq == std::string::npos || !lps_streq_ci(trim(l.substr(0, eq)).c_str(), key)) continue;
        std::string v = l.substr(eq + 1);
        // Other sections hold free text such as pad names, where a "#" belongs to the value. With
        // no "#", find gives npos and substr keeps the whole text.
        if (lps_streq_ci(section, "GamepadMap")) v = v.substr(0, v.find('#'));
        out = trim(v);
        // A key with nothing after the "=" counts as found too, which is why the profile functions
        // also test v.empty().
        found = true;
    }
    return found;
}

std::string join(const std::vector<std::string>& t)
{
    std::string s;
    for (size_t i = 0; i < t.size(); ++i) s += (i ? "," : "") + t[i];
    return s;
}

// Any p but 0 selects the second player, so the range must be checked before this call.
const char* map_key(int p) { return p == 0 ? "Controls" : "ControlsP2"; }

// The player's 12 tokens in configuration order (defaults where the list is short or missing).
std::vector<std::string> snes_tokens(int p)
{
    // The list is laid over the defaults from the left. "A,,B" sets entries 0 to 2, with entry 1
    // empty and so shown as unbound, while entries 3 to 11 keep their defaults.
    std::vector<std::string> t(kSnesDefaultTokens, kSnesDefaultTokens + 12);
    std::string v;
    if (!ini_get("GamepadMap", map_key(p), v)) return t;
    size_t i = 0, start = 0;
    // Reaching k == v.size() closes the last item, which has no comma after it. Items past the
    // twelfth are ignored.
    for (size_t k = 0; k <= v.size() && i < 12; ++k)
        if (k == v.size() || v[k] == ',') {
            t[i++] = trim(v.substr(start, k - start));
            start = k + 1;
        }
    return t;
}

// Matching ignores case, and "Lb" and "L1" give the same label. Tokens outside the table, such as
// "A" or "X", are shown as written.
void snes_pad_label(const std::string& token, char* out)
{
    static const struct {
        const char* token;
        const char* text;
    } kText[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Lb", "L1"}, {"L1", "L1"}, {"Rb", "R1"}, {"R1", "R1"},
                 {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
    if (token.empty()) return lm_copy_text(out, 32, "(unbound)");
    for (const auto& k : kText)
        if (lps_streq_ci(token.c_str(), k.token)) return lm_copy_text(out, 32, k.text);
    lm_copy_text(out, 32, token.c_str());
}

// The profile functions must all build the section name here, or a saved profile would not be
// found again.
std::string section_of(const char* guid) { return std::string("Controller.") + guid; }

// Kind 1 is a button and kind 2 an axis, whose sign follows the name: axis 4 with direction 1
// gives "lefttrigger+". Direction 0 counts as plus. An axis without an SDL name shows as "axis"
// and its sign, an unnamed button as unbound.
void genesis_pad_label(int kind, int number, int direction, char* out)
{
    char t[48];
    if (kind == 2) {
        const char* n = sdl3::SDL_GetGamepadStringForAxis(number);
        std::snprintf(t, sizeof t, "%s%s", n && n[0] ? n : "axis", direction < 0 ? "-" : "+");
    } else if (kind == 1) {
        const char* n = sdl3::SDL_GetGamepadStringForButton(number);
        std::snprintf(t, sizeof t, "%s", n && n[0] ? n : "(unbound)");
    } else {
        std::snprintf(t, sizeof t, "(unbound)");
    }
    lm_copy_text(out, 32, t);
}

bool two_players(int player) { return player == 1 || player == 2; }

}  // namespace

// Labels of one player (0-based) for the profile's store.
void launcher_binds_other_relabel(LauncherModel* m, int p)
{
    // Eight players are let through because the N64 profile fills them all. The load loop relies
    // on the other systems leaving early for the higher numbers.
    if (!m || !system_id(m) || p < 0 || p > 7) return;
    if (is(m, "n64")) {
        for (int i = 0; i < VUI_N64_INPUTS; ++i) {
            int kind = 0, value = -1;
            // Keyboard bindings belong to a device, not to a player, so the eight players get the
            // same key labels, taken from slot 0 of device 0. Pad labels can differ, as they
            // follow the player's own pad guid.
            vui_n64_binds_get(n64_cfg(), 0, i, 0, &kind, &value);
            vui_n64_binds_label(kind, value, m->key_labels[p][i], 32);
            vui_pad_binds_label(&kN64PadSpec, n64_ini(), m->settings.pad_guid[p], i, m->pad_labels[p][i], 32);
        }
    } else if (p > 1) {
        return;
    } else if (is(m, "nes")) {
        for (int a = 0; a < VUI_NES_ACTIONS; ++a)
            key_label(vui_nes_binds_get(store_path("keybinds.ini"), p, a), m->key_labels[p][a]);
    } else if (is(m, "genesis")) {
        for (int b = 0; b < VUI_GEN_BUTTONS; ++b) {
            key_label(vui_genesis_binds_get_key(store_path("settings.ini"), p, b), m->key_labels[p][b]);
            int kind = 0, number = 0, direction = 0;
            vui_genesis_binds_get_pad(store_path("settings.ini"), p, b, &kind, &number, &direction);
            genesis_pad_label(kind, number, direction, m->pad_labels[p][b]);
        }
    } else if (is_gb(m)) {
        if (p != 0) return;
        for (int a = 0; a < VUI_GB_ACTIONS; ++a)
            key_label(vui_gb_binds_get(store_path("runtime_prefs.ini"), a), m->key_labels[0][a]);
    } else {
        // Takes snes, gba and any other id not tested above. The shared keyboard store counts
        // players from 1, hence p + 1.
        const bool gba = is(m, "gba");
        const int rows = gba ? 10 : 12;
        for (int r = 0; r < rows; ++r)
            key_label(varnokui_keybinds_get_button(p + 1, (unsigned)(gba ? kGbaKbIndex[r] : kKbIndexSnes[r])),
                      m->key_labels[p][r]);
        if (is(m, "snes")) {
            const std::vector<std::string> t = snes_tokens(p);
            // Tokens are kept in configuration order and rows are not: row 4 reads token 6, "B" by
            // default.
            for (int r = 0; r < 12; ++r) snes_pad_label(t[(size_t)kSnesUiToGamepadConfig[r]], m->pad_labels[p][r]);
        }
    }
}

// Each vui init reads its file again. That is needed when the path has changed, because the get
// functions load once and then ignore the path they are given. Labels come last, since they read
// the stores filled here.
void launcher_binds_other_load(LauncherModel* m)
{
    if (is(m, "n64")) {
        vui_n64_binds_init(n64_cfg());
        vui_pad_binds_init(&kN64PadSpec, n64_ini());
    } else if (is(m, "nes")) {
        vui_nes_binds_init(store_path("keybinds.ini"));
        int mouse = 1, cross = 1;
        vui_nes_zapper_get(store_path("keybinds.ini"), &mouse, &cross);
        m->zapper_mouse = (uint8_t)mouse;
        m->zapper_crosshair = (uint8_t)cross;
    } else if (is(m, "genesis")) {
        vui_genesis_binds_init(store_path("settings.ini"));
    } else if (is_gb(m)) {
        vui_gb_binds_init(store_path("runtime_prefs.ini"));
    } else {
        varnokui_keybinds_init(nullptr);
    }
    // is() accepts a null model, so in that case the chain above has ended in the shared keyboard
    // setup. From here on m is read.
    if (!m) return;
    for (int p = 0; p < 8; ++p) launcher_binds_other_relabel(m, p);
    launcher_binds_refresh_camera(m);
}

void launcher_binds_other_set_button(LauncherModel* m, int player, int action, int32_t code)
{
    if (!system_id(m)) return;
    // A key goes to slot 0 as kind 1. set_field checks the ranges and refreshes the labels itself.
    if (is(m, "n64")) return launcher_binds_set_field(m, player, action, 0, 1, code);
    if (is_gb(m)) {
        if (player != 1 || action < 0 || action >= VUI_GB_ACTIONS) return;
        vui_gb_binds_set(store_path("runtime_prefs.ini"), action, code);
    } else if (!two_players(player)) {
        return;
    } else if (is(m, "nes")) {
        if (action < 0 || action >= VUI_NES_ACTIONS) return;
        vui_nes_binds_set(store_path("keybinds.ini"), player - 1, action, code);
    } else if (is(m, "genesis")) {
        if (action < 0 || action >= VUI_GEN_BUTTONS) return;
        vui_genesis_binds_set_key(store_path("settings.ini"), player - 1, action, code);
    } else {
        const bool gba = is(m, "gba");
        if (action < 0 || action >= (gba ? 10 : 12)) return;
        // This store has a separate save call, whereas the others write their file inside the set
        // function.
        varnokui_keybinds_set_button(player, (unsigned)(gba ? kGbaKbIndex[action] : kKbIndexSnes[action]), code);
        varnokui_keybinds_save();
    }
    launcher_binds_other_relabel(m, player - 1);
}

void launcher_binds_other_set_pad_button(LauncherModel* m, int player, int action, int kind, int number, int direction)
{
    if (is(m, "n64")) {
        if (player < 1 || player > 8 || action < 0 || action >= VUI_N64_INPUTS) return;
        const char* guid = m->settings.pad_guid[player - 1];
        if (!guid[0]) return;
        // An N64 pad edit goes to two places: the mapping of this pad's guid, and the pad device
        // in input.cfg that all players share. Without a guid neither is written.
        vui_pad_binds_set(&kN64PadSpec, n64_ini(), guid, action, kind, number, direction);
        vui_pad_binds_remember(&kN64PadSpec, n64_ini(), guid, m->pad_name[player - 1], -1);
        // Turns the pad kinds into those of input.cfg: button 1 becomes 2, axis 2 becomes 3 for
        // plus or 4 for minus. Right stick up arrives as kind 2, number 3, direction -1 and is
        // stored as kind 4, value 3. Other kinds empty the slot, with value -1.
        const int k = kind == 1 ? 2 : kind == 2 ? (direction >= 0 ? 3 : 4) : 0;
        vui_n64_binds_set(n64_cfg(), 1, action, 0, k, k ? number : -1);
        // Players may use the same guid, and all share input.cfg, so one edit can change the
        // labels of several.
        for (int p = 0; p < 8; ++p) launcher_binds_other_relabel(m, p);
    } else if (is(m, "genesis")) {
        if (!two_players(player) || action < 0 || action >= VUI_GEN_BUTTONS) return;
        vui_genesis_binds_set_pad(store_path("settings.ini"), player - 1, action, kind, number, direction);
        launcher_binds_other_relabel(m, player - 1);
    } else if (is(m, "snes")) {
        if (!two_players(player) || action < 0 || action >= 12) return;
        const char* token = nullptr;
        // Among the axes only the positive side of 4 and 5, the triggers, has a token. A stick
        // movement or an unbind request finds none and leaves the profile as it is.
        if (kind == 1 && number >= 0 && number <= 14) token = kSnesButtonToken[number];
        else if (kind == 2 && direction >= 0 && (number == 4 || number == 5)) token = number == 4 ? "L2" : "R2";
        if (!token) return;
        // The whole list is written back with one entry changed, so entries that came from the
        // defaults are now spelled out in the file.
        std::vector<std::string> t = snes_tokens(player - 1);
        t[(size_t)kSnesUiToGamepadConfig[action]] = token;
        launcher_ini_kv_write(config_path(), "GamepadMap", map_key(player - 1), join(t).c_str());
        launcher_binds_other_relabel(m, player - 1);
    }
}

void launcher_binds_other_reset_player(LauncherModel* m, int player)
{
    if (!system_id(m)) return;
    if (is(m, "n64")) {
        if (player < 1 || player > 8) return;
        const int p = player - 1;
        // Source 2 with a guid means the player uses a pad: that pad's mapping and the shared pad
        // device are reset. Otherwise the keyboard device is. Both devices serve all players,
        // hence the full refresh below.
        if (m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0]) {
            vui_pad_binds_reset(&kN64PadSpec, n64_ini(), m->settings.pad_guid[p]);
            vui_n64_binds_reset_device(n64_cfg(), 1);
        } else {
            vui_n64_binds_reset_device(n64_cfg(), 0);
        }
        for (int q = 0; q < 8; ++q) launcher_binds_other_relabel(m, q);
        return;
    }
    if (is_gb(m)) {
        // The Game Boy store has a single set of keys, so the player number is not looked at.
        vui_gb_binds_reset(store_path("runtime_prefs.ini"));
        return launcher_binds_other_relabel(m, 0);
    }
    if (!two_players(player)) return;
    if (is(m, "nes")) {
        vui_nes_binds_reset(store_path("keybinds.ini"), player - 1);
    } else if (is(m, "genesis")) {
        vui_genesis_binds_reset(store_path("settings.ini"), player - 1);
    } else {
        varnokui_keybinds_reset_player(player);
        varnokui_keybinds_save();
        // The SNES pad map lies in config.ini, apart from the keyboard store, and needs its own
        // reset.
        if (is(m, "snes"))
            launcher_ini_kv_write(config_path(), "GamepadMap", map_key(player - 1),
                                  join(std::vector<std::string>(kSnesDefaultTokens, kSnesDefaultTokens + 12)).c_str());
    }
    launcher_binds_other_relabel(m, player - 1);
}

// ---- N64 fields, NES light gun and camera ----

void launcher_binds_set_field(LauncherModel* m, int player, int input, int slot, int kind, int value)
{
    if (!is(m, "n64") || player < 1 || player > 8 || input < 0 || input >= VUI_N64_INPUTS) return;
    // Keys (kind 1) go to the keyboard device even when the player uses a pad. Other kinds,
    // unbinding included, follow the player's source. The slot is checked in vui_n64_binds_set.
    const int device = kind != 1 && m->settings.player_source[player - 1] == 2 ? 1 : 0;
    vui_n64_binds_set(n64_cfg(), device, input, slot, kind, value);
    for (int p = 0; p < 8; ++p) launcher_binds_other_relabel(m, p);
}

// No model comes in, so the check for the nes profile falls to the caller, and the model's zapper
// fields are left alone.
void launcher_binds_set_zapper(int mouse, int crosshair)
{
    vui_nes_zapper_set(store_path("keybinds.ini"), mouse, crosshair);
}

void launcher_binds_refresh_camera(LauncherModel* m)
{
    if (!m) return;
    // Code 0 turns the labels into "(unbound)" for other systems, so none stay behind from an NES
    // profile.
    for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i)
        key_label(is(m, "nes") ? vui_nes_camera_bind_get(store_path("keybinds.ini"), i) : 0, m->camera_labels[i]);
}

void launcher_binds_set_camera(LauncherModel* m, int index, int32_t code)
{
    if (!is(m, "nes") || index < 0 || index >= VUI_NES_CAMERA_KEYS) return;
    vui_nes_camera_bind_set(store_path("keybinds.ini"), index, code);
    launcher_binds_refresh_camera(m);
}

void launcher_binds_reset_camera(LauncherModel* m)
{
    if (!is(m, "nes")) return;
    vui_nes_camera_bind_reset(store_path("keybinds.ini"));
    launcher_binds_refresh_camera(m);
}

// ---- SNES pad profiles ----

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player)
{
    if (!is(m, "snes") || !two_players(player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!guid[0]) return;
    const std::string sec = section_of(guid);
    // snes_tokens fills the gaps, so the saved profile has twelve entries even when [GamepadMap]
    // has none.
    launcher_ini_kv_write(config_path(), sec.c_str(), "Controls", join(snes_tokens(p)).c_str());
    const int dz = m->settings.pad_deadzone[p] < 0 ? 0 : m->settings.pad_deadzone[p] > 100 ? 100 : m->settings.pad_deadzone[p];
    launcher_ini_kv_write(config_path(), sec.c_str(), "Deadzone", std::to_string(dz).c_str());
    if (m->pad_name[p][0]) launcher_ini_kv_write(config_path(), sec.c_str(), "Name", m->pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name)
{
    if (!is(m, "snes") || !two_players(player) || !name || !name[0]) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    const std::string sec = section_of(m->settings.pad_guid[p]);
    launcher_ini_kv_write(config_path(), sec.c_str(), "Name", name);
    // Marks the name as set through a rename; delete puts the mark back to 0.
    launcher_ini_kv_write(config_path(), sec.c_str(), "NameCustom", "1");
    lm_copy_text(m->pad_name[p], sizeof m->pad_name[p], name);
}

// Works on the stored section only. The player's current map in [GamepadMap] and the values in the
// model stay in use.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player)
{
    if (!is(m, "snes") || !two_players(player)) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    const std::string sec = section_of(m->settings.pad_guid[p]);
    for (const char* k : {"Controls", "Name", "Deadzone"}) launcher_ini_kv_write(config_path(), sec.c_str(), k, "");
    launcher_ini_kv_write(config_path(), sec.c_str(), "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player)
{
    if (!is(m, "snes") || !two_players(player)) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    const std::string sec = section_of(m->settings.pad_guid[p]);
    std::string v;
    // The reverse of save: a value found in the section replaces the current one, and a missing
    // one leaves it alone. A failed ini_get ends the test, so text left in v by an earlier key is
    // not used.
    if (ini_get(sec.c_str(), "Controls", v) && !v.empty())
        launcher_ini_kv_write(config_path(), "GamepadMap", map_key(p), v.c_str());
    if (ini_get(sec.c_str(), "Deadzone", v) && !v.empty()) {
        // atoi gives 0 for text that is not a number. The limits are the 0 to 100 that save keeps,
        // so 140 becomes 100.
        const int dz = std::atoi(v.c_str());
        m->settings.pad_deadzone[p] = dz < 0 ? 0 : dz > 100 ? 100 : dz;
    }
    if (ini_get(sec.c_str(), "Name", v) && !v.empty()) lm_copy_text(m->pad_name[p], sizeof m->pad_name[p], v.c_str());
    // Must follow the write to [GamepadMap], because the pad labels are read back from that file.
    launcher_binds_other_relabel(m, p);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const ConnectedPad* pads, int count)
{
    if (!is(m, "snes")) return;
    for (int p = 0; p < 2; ++p) {
        if (m->settings.player_source[p] != 2 || !m->settings.pad_guid[p][0]) continue;
        std::string v;
        // The stored name goes first, so a renamed pad keeps its name over the one the device
        // reports.
        if (ini_get(section_of(m->settings.pad_guid[p]).c_str(), "Name", v) && !v.empty()) {
            lm_copy_text(m->pad_name[p], sizeof m->pad_name[p], v.c_str());
            continue;
        }
        // A null list skips the loop, and the first pad with the guid is taken.
        for (int i = 0; pads && i < count; ++i)
            if (std::strcmp(pads[i].guid, m->settings.pad_guid[p]) == 0) {
                lm_copy_text(m->pad_name[p], sizeof m->pad_name[p], pads[i].name);
                m->pad_instance_id[p] = (int32_t)pads[i].instance_id;
                break;
            }
    }
}

// "Controls" decides: a section with only a name or a dead zone does not count as a profile.
int launcher_binds_snes_profile_exists(const char* guid)
{
    if (!guid || !guid[0]) return 0;
    std::string v;
    return ini_get(section_of(guid).c_str(), "Controls", v) && !v.empty() ? 1 : 0;
}
