// Gamepads as PlayStation pads: the 24-entry button maps, input.ini and its source grammar, the
// choice and opening of a gamepad per player slot, the button word and stick bytes of a gamepad,
// and the rumble motors driven from the emulated pads.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "devices/sio/sio.h"
#include "platform/file_open.h"
#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"
#include "host/frontend/savestate/views.h"
#include "host/startup/startup.h"
#include "platform/env.h"
#include "platform/file_sync.h"
#include "platform/path_text.h"

using namespace sdl3;

// One entry per player slot, in step with g_players. Opening a slot fills its entry,
// stop_and_close resets it, and the button, stick and rumble code reads the gamepad from here. A
// joystick_id of -1 means no pad is open.
PlayerDevice g_player_devices[2] = {{nullptr, -1, 0, 0, 0, 0, nullptr}, {nullptr, -1, 0, 0, 0, 0, nullptr}};
extern "C" {
// Fallback threshold on SDL's 0..32767 axis scale, about a tenth of the range. It applies where a
// slot has no deadzone of its own, and input.ini may replace it.
int32_t controller_deadzone = 3277;
}

namespace {

// One row of the map: its input.ini key, the pad bits it pulls low, the d-pad bits it pulls low
// only when the pad is digital, and its default sources as text.
struct EntryDefault {
    const char* name;
    uint16_t mask;
    uint16_t stick_mask;
    const char* sources;
};
// Row order matters: entry_index returns positions in this table, and pad_sticks_for expects each
// stick's rows as up, down, left, right. The left stick's stick_mask repeats the d-pad bits, so
// the stick steers a digital pad; the right stick has no bits at all.
constexpr EntryDefault kEntries[kMapEntries] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};
// Index of the first row of each stick in kEntries. Inserting a row before them means changing
// these too.
enum { kLsUp = 16, kRsUp = 20 };

// The map for gamepads without a section of their own. Names and masks are set here, but the
// source lists stay empty until load_input_config_file runs, so nothing is pressed before that.
ControllerMap controller_map = [] {
    ControllerMap m;
    for (int i = 0; i < kMapEntries; ++i) m[i] = PsxButtonMap{kEntries[i].mask, kEntries[i].name, {}, kEntries[i].stick_mask};
    return m;
}();
// Keyed by lower-case GUID: section names are lowered when read, and lookups lower the device
// name.
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// The trace switch of the rumble motors (-1 until read).
int s_rumble_trace = -1;

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s)
{
    // The cast matters because tolower is undefined for negative char values, which bytes above
    // 0x7F can be.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

int entry_index(const std::string& name)
{
    for (int i = 0; i < kMapEntries; ++i)
        if (name == kEntries[i].name) return i;
    return -1;
}

ControllerSource button(int b) { return {1, b}; }
// Kind 1 is a button, 2 an axis pushed in the positive direction and 3 in the negative one. The
// code is SDL's button or axis number.
ControllerSource axis(int a, bool negative) { return {negative ? 3 : 2, a}; }

bool source_active(const ControllerSource& s, SDL_Gamepad* g, int threshold)
{
    switch (s.kind) {
    case 1: return SDL_GetGamepadButton(g, s.code);
    // Strictly greater: with threshold 3277 a reading of 3277 is still off and 3278 is on.
    case 2: return SDL_GetGamepadAxis(g, s.code) > threshold;
    case 3: return SDL_GetGamepadAxis(g, s.code) < -threshold;
    default: return false;
    }
}

bool entry_active(const PsxButtonMap& e, SDL_Gamepad* g, int threshold)
{
    for (const ControllerSource& s : e.sources)
        if (source_active(s, g, threshold)) return true;
    return false;
}

// Expects lower-case text. An unknown word keeps the current setting.
bool parse_enabled(const std::string& v, bool current)
{
    if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
    if (v == "0" || v == "no" || v == "off" || v == "false") return false;
    return current;
}

// Also called for slots with no open gamepad, where it only clears the rumble state.
void stop_and_close(int slot)
{
    PlayerDevice& d = g_player_devices[slot];
    if (d.gamepad) {
        // The motors are stopped before closing, but only if the last levels handed over were not
        // both zero.
        if (d.last_small || d.last_large) SDL_RumbleGamepad(d.gamepad, 0, 0, 0);
        SDL_CloseGamepad(d.gamepad);
        d.gamepad = nullptr;
        d.joystick_id = -1;
        // The map belongs to the closed device's GUID; the next gamepad looks up its own.
        d.map = nullptr;
    }
    d.last_small = d.last_large = d.rumble_sent = d.rumble_error_told = 0;
}

// Picks the gamepad whose GUID equals the slot's device_name, or else the first free one. With no
// free gamepad, or when opening fails, the slot stays closed.
void open_for_slot(int slot)
{
    PsxPlayerSlot& p = g_players[slot];
    PlayerDevice& d = g_player_devices[slot];
    SDL_JoystickID ids[64];
    const int n = SDL_GetJoysticks(ids, 64);
    int chosen = -1;
    for (int i = 0; i < n; ++i) {
        if (!SDL_IsGamepad(ids[i])) continue;
        const PlayerDevice& other = g_player_devices[slot ^ 1];
        // Compares instance ids, not GUIDs, since two pads of the same model share a GUID and each
        // slot must still get its own.
        if (other.gamepad && other.joystick_id == (int32_t)ids[i]) continue;
        char guid[40];
        SDL_GetJoystickGUIDStringForID(ids[i], guid, sizeof guid);
        if (p.device_name[0] && lower(guid) == lower(p.device_name)) {
            chosen = i;
            break;
        }
        // Remembers the first free gamepad as the fallback while the loop goes on looking for an
        // exact match.
        if (chosen < 0) chosen = i;
    }
    if (chosen < 0) return;
    SDL_Gamepad* g = SDL_OpenGamepad(ids[chosen]);
    if (!g) return;
    d.gamepad = g;
    const SDL_JoystickID id = SDL_GetGamepadID(g);
    d.joystick_id = id ? (int32_t)id : -1;
    // The slot now carries the GUID of the gamepad really opened, which may differ from the one
    // asked for. Map lookups by device_name then follow the actual device.
    SDL_GetJoystickGUIDStringForID(ids[chosen], p.device_name, sizeof p.device_name);
    // Points into controller_maps_by_guid, or is null for the default map. Adding entries there
    // keeps the pointer valid, but clearing the container ends it, so the configuration must be
    // loaded before a slot opens.
    d.map = controller_map_for_guid(lower(p.device_name));
    // Marks the motor state as unknown to this device, so an idle first update sends nothing.
    d.rumble_sent = 0;
    const char* name = SDL_GetGamepadName(g);
    std::printf("psxvarnok runtime: opened controller for slot: %s\n", name && name[0] ? name : "(unnamed)");
}

}  // namespace

// ---- the source grammar ----

std::vector<ControllerSource> parse_source_list(const std::string& text)
{
    // Splits at commas and appends sources in text order. "a, lefty-" gives {1, 0} and {3, 1}:
    // button 0, then axis 1 in its negative direction. Names that match nothing are dropped
    // without a message.
    std::vector<ControllerSource> out;
    size_t start = 0;
    // The <= lets an empty last item through, which is then skipped. The loop still ends, because
    // start becomes size + 1 after the last item.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = lower(trim(text.substr(start, comma - start)));
        start = comma + 1;
        if (item.empty() || item == "none" || item == "disabled") continue;
        int sign = 0;
        if (item.size() >= 2 && (item.back() == '+' || item.back() == '-')) {
            const unsigned char before = (unsigned char)item[item.size() - 2];
            // A sign is taken off only behind a letter, digit or underscore, so an item such as
            // "--" keeps its text and matches nothing.
            if (std::isalnum(before) || before == '_') {
                sign = item.back() == '+' ? 1 : -1;
                item.pop_back();
            }
        }
        // Aliases share one code: "back", "view" and "select" all mean button 4. This table is
        // searched before SDL's own names, so it wins where both know a word.
        static const struct {
            const char* name;
            int code;
        } kButtons[] = {{"a", 0},          {"b", 1},          {"x", 2},         {"y", 3},          {"back", 4},
                        {"view", 4},       {"select", 4},     {"guide", 5},     {"start", 6},      {"menu", 6},
                        {"leftstick", 7},  {"rightstick", 8}, {"leftshoulder", 9}, {"lb", 9},       {"l1", 9},
                        {"rightshoulder", 10}, {"rb", 10},    {"r1", 10},       {"dpup", 11},      {"dpadup", 11},
                        {"dpdown", 12},    {"dpaddown", 12},  {"dpleft", 13},   {"dpadleft", 13},  {"dpright", 14},
                        {"dpadright", 14}};
        bool done = false;
        for (const auto& b : kButtons)
            if (item == b.name) {
                out.push_back(button(b.code));
                done = true;
                break;
            }
        if (done) continue;
        if (item == "lefttrigger" || item == "lt" || item == "l2") {
            // A trigger without a sign counts as positive, so "lefttrigger" and "lefttrigger+" are
            // the same source.
            out.push_back(axis(4, sign < 0));
        } else if (item == "righttrigger" || item == "rt" || item == "r2") {
            out.push_back(axis(5, sign < 0));
        } else if (item == "leftx" || item == "lefty" || item == "rightx" || item == "righty") {
            const int a = item == "leftx" ? 0 : item == "lefty" ? 1 : item == "rightx" ? 2 : 3;
            // A bare stick axis has no direction and adds nothing; "leftx" needs its + or -.
            if (sign != 0) out.push_back(axis(a, sign < 0));
        } else if (item == "lsright" || item == "lsleft" || item == "lsdown" || item == "lsup") {
            // These names carry their direction, and up is negative: "lsup" gives {3, 1}, the same
            // as "lefty-".
            out.push_back(axis(item == "lsright" || item == "lsleft" ? 0 : 1, item == "lsleft" || item == "lsup"));
        } else if (item == "rsright" || item == "rsleft" || item == "rsdown" || item == "rsup") {
            out.push_back(axis(item == "rsright" || item == "rsleft" ? 2 : 3, item == "rsleft" || item == "rsup"));
        } else if (const int b = SDL_GetGamepadButtonFromString(item.c_str()); b >= 0) {
            out.push_back(button(b));
        } else if (const int a = SDL_GetGamepadAxisFromString(item.c_str()); a >= 0) {
            out.push_back(axis(a, sign < 0));
        }
    }
    return out;
}

void apply_sources_to_map(const std::string& name, const std::string& text)
{
    // Replaces the entry's whole list in the default map. An unknown name is ignored.
    const int i = entry_index(name);
    if (i >= 0) controller_map[i].sources = parse_source_list(text);
}

const ControllerMap& controller_default_map() { return controller_map; }

// Null means the GUID has no section of its own. The guid must already be lower-case.
const ControllerMap* controller_map_for_guid(const std::string& guid)
{
    const auto it = controller_maps_by_guid.find(guid);
    return it == controller_maps_by_guid.end() ? nullptr : &it->second;
}

const ControllerMap& controller_map_for(int player)
{
    // An invalid player or a slot with no device name gets the default map.
    if (player < 0 || player > 1 || !g_players[player].device_name[0]) return controller_map;
    // An open gamepad uses the map found when it was opened; only a closed slot is looked up by
    // name.
    if (g_player_devices[player].gamepad)
        return g_player_devices[player].map ? *g_player_devices[player].map : controller_map;
    const ControllerMap* m = controller_map_for_guid(lower(g_players[player].device_name));
    return m ? *m : controller_map;
}

// ---- input.ini ----

extern const char kInputIniDefaultText[] =
    "; PSXVarnok input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

void load_input_config_file(const std::string& path)
{
    // Every load starts again from the defaults, so a key missing from the file has its default
    // source and nothing survives from an earlier load.
    for (int i = 0; i < kMapEntries; ++i) {
        controller_map[i].sources.clear();
        apply_sources_to_map(kEntries[i].name, kEntries[i].sources);
    }
    controller_maps_by_guid.clear();
    bool enabled = true;

    std::FILE* f = psx_fopen_input(path.c_str());
    if (!f) {
        // Only a file that does not exist is created. Any other open error leaves the path alone,
        // and the defaults set above stay in force either way.
        if (errno == ENOENT)
            psx_file_replace_atomic(path.c_str(), kInputIniDefaultText, std::strlen(kInputIniDefaultText));
        return;
    }
    std::string section;
    ControllerMap* device_map = nullptr;
    char buf[1024];
    std::string line;
    while (std::fgets(buf, sizeof buf, f)) {
        line.assign(buf);
        while (!line.empty() && line.back() != '\n' && std::fgets(buf, sizeof buf, f)) line += buf;
        // Both characters start a comment anywhere in the line, not just at its beginning.
        const size_t cut = line.find_first_of("#;");
        if (cut != std::string::npos) line.resize(cut);
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            // Cleared at every header, so that keys of a later section do not land in the previous
            // device's map.
            device_map = nullptr;
            if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
                const std::string guid = section.substr(8);
                auto it = controller_maps_by_guid.find(guid);
                // A new device section starts as a copy of the default map as read so far.
                // [mapping] lines placed after it no longer reach that device, while a repeated
                // section for the same GUID continues with its existing map.
                if (it == controller_maps_by_guid.end()) it = controller_maps_by_guid.emplace(guid, controller_map).first;
                device_map = &it->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == "controller") {
            if (key == "deadzone") {
                const long v = std::strtol(value.c_str(), nullptr, 10);
                // Text that is not a number reads as 0, negative values become 0, and 40000
                // becomes 32767.
                controller_deadzone = v < 1 ? 0 : v > 32767 ? 32767 : (int32_t)v;
            } else if (key == "enabled") {
                enabled = parse_enabled(lower(value), enabled);
            }
        } else if (section == "mapping" || device_map) {
            const int i = entry_index(key);
            // An unknown key is skipped. A known one replaces its default list, so an empty value
            // or "none" unbinds the entry.
            if (i < 0) continue;
            (device_map ? (*device_map)[i] : controller_map[i]).sources = parse_source_list(value);
        }
    }
    std::fclose(f);
    if (!enabled) {
        // Disabling works by emptying every source list: the button word then stays 0xFFFF and the
        // sticks stay centred, with the gamepad still open. It runs after parsing, so the position
        // of the "enabled" line does not matter.
        for (PsxButtonMap& e : controller_map) e.sources.clear();
        for (auto& kv : controller_maps_by_guid)
            for (PsxButtonMap& e : kv.second) e.sources.clear();
    }
}

extern "C" void load_input_config(const char* argv0)
{
    load_input_config_file(psx_path_text(PSXVarnokV4::exe_dir_from_argv(argv0) / "input.ini"));
    // The executable's folder is handed over as a folder: an extension-less program name would
    // otherwise be taken for one.
    std::string dir = psx_path_text(PSXVarnokV4::exe_dir_from_argv(argv0));
    if (dir.empty() || dir.back() != '/') dir += '/';
    psx_keybinds_init(dir.c_str());
}

// ---- buttons and sticks ----

int player_deadzone(int player)
{
    // A slot value below 1 means not set and gives way to the global deadzone.
    const int dz = (player >= 0 && player <= 1) ? g_players[player].deadzone : 0;
    return dz >= 1 ? dz : controller_deadzone;
}

uint16_t controller_pad_buttons(const ControllerMap& map, SDL_Gamepad* g, bool analog, int threshold)
{
    // The word is active low: 0xFFFF is nothing pressed, and cross alone gives 0xBFFF.
    if (!g) return 0xFFFF;
    if (threshold <= 0) threshold = controller_deadzone;
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        bool on = false;
        for (const ControllerSource& s : e.sources) {
            // In analog mode the four stick axes travel as stick bytes, so they must not press
            // buttons as well. Triggers, axes 4 and 5, still count.
            if (analog && (s.kind == 2 || s.kind == 3) && s.code >= 0 && s.code <= 3) continue;
            if (source_active(s, g, threshold)) {
                on = true;
                break;
            }
        }
        if (!on) continue;
        word &= (uint16_t)~e.button_mask;
        // On a digital pad the left stick's entries press the d-pad: ls_up clears 0x0010, just as
        // "up" does.
        if (!analog) word &= (uint16_t)~e.digital_stick_mask;
    }
    return word;
}

void psx_stick_to_dualshock(int16_t x, int16_t y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y)
{
    // Rescales the distance from the centre and keeps the direction. Distances from the deadzone
    // to 32767 map onto the range from anti_deadzone to 32767, so movement just past the deadzone
    // starts at the anti-deadzone level.
    const double a = anti_deadzone < 0 ? 0 : anti_deadzone > 32767 ? 32767 : anti_deadzone;
    *out_x = *out_y = 0x80;
    // Leaves the stick centred and keeps the divisor 32767 - dz above zero.
    if (deadzone >= 32767) return;
    const double dz = deadzone < 0 ? 0 : deadzone;
    const double r = std::sqrt((double)x * x + (double)y * y);
    // Returning here for the centre also keeps r above zero for the division below.
    if (r <= dz) return;
    // With deadzone 3277, no anti-deadzone and x = 20000, y = 0, t is 16723 / 29490, about 0.567.
    // The scaled x is 18581, and (18581 >> 8) + 128 gives 200. A corner reading is capped at
    // 32767, so it lands on the circle.
    double t = ((r < 32767.0 ? r : 32767.0) - dz) / (32767.0 - dz);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double s = ((32767.0 - a) * t + a) / r;
    auto to_byte = [](double v) {
        double q = std::round(v);
        int32_t i = q < -32767.0 ? -32768 : q >= 32767.0 ? 32767 : (int32_t)q;
        // Maps the signed 16-bit range to 0..255 with 128 as the centre: 32767 gives 255 and
        // -32768 gives 0.
        return (uint8_t)((i >> 8) + 128);
    };
    *out_x = to_byte(x * s);
    *out_y = to_byte(y * s);
}

void pad_sticks_for(int player, int player_number, uint8_t out[4])
{
    // Every path that finds no input leaves this centre value. The bytes are left x, left y, right
    // x, right y.
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (player < 0 || player > 1) return;
    const PsxPlayerSlot& p = g_players[player];
    SDL_Gamepad* g = g_player_devices[player].gamepad;
    if (p.kind == 2 && g) {
        const ControllerMap& map = controller_map_for(player);
        const int threshold = player_deadzone(player);
        for (int stick = 0; stick < 2; ++stick) {
            const int first = stick ? kRsUp : kLsUp, ax = stick * 2, ay = ax + 1;
            const PsxButtonMap *up = &map[first], *down = &map[first + 1], *left = &map[first + 2],
                               *right = &map[first + 3];
            auto one = [](const PsxButtonMap* e, int kind, int code) {
                // True when the entry has exactly this one source. All four directions must pass
                // for the stick to be read proportionally; adding "dpup" to ls_up, for example,
                // turns the whole left stick into full-deflection steps.
                return e->sources.size() == 1 && e->sources[0].kind == kind && e->sources[0].code == code;
            };
            uint8_t* bx = &out[stick * 2];
            uint8_t* by = &out[stick * 2 + 1];
            if (one(up, 3, ay) && one(down, 2, ay) && one(left, 3, ax) && one(right, 2, ax)) {
                psx_stick_to_dualshock(SDL_GetGamepadAxis(g, ax), SDL_GetGamepadAxis(g, ay), threshold,
                                       controller_anti_deadzone, bx, by);
                continue;
            }
            // Rebound sticks give 0x00, 0x80 or 0xFF only. With opposite directions held, right
            // and down win because they are tested last.
            if (entry_active(*left, g, threshold)) *bx = 0x00;
            if (entry_active(*right, g, threshold)) *bx = 0xFF;
            if (entry_active(*up, g, threshold)) *by = 0x00;
            if (entry_active(*down, g, threshold)) *by = 0xFF;
        }
    } else if (p.kind == 1) {
        // player selects the slot here, while player_number is passed on to the keyboard bindings.
        psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), player_number, out);
    }
}

// ---- slot devices ----

extern "C" void refresh_player_devices(void)
{
    for (int slot = 0; slot < 2; ++slot) {
        const PsxPlayerSlot& p = g_players[slot];
        // A slot that is not a gamepad slot is closed on each refresh; one that already has its
        // gamepad open is left as it is.
        if (p.kind != 2) stop_and_close(slot);
        else if (!g_player_devices[slot].gamepad) open_for_slot(slot);
        // During netplay the devices are still opened and closed, but the emulated pads keep their
        // connection and mode.
        if (psx_netplay_active()) continue;
        // Mode 1 is reported as analog, and mode 2 as a pad without configuration support. The
        // keyboard, and a multitap slot while multitap analog is off, are forced to 2. A mod
        // policy set for the slot overrides all of this.
        int mode = ((sio_pad_on_multitap(slot) && !sio_get_multitap_analog()) || p.kind == 1) ? 2 : p.pad_mode;
        const ModControllerPolicy& policy = g_mod_controller_policy[slot];
        if (policy.fn) mode = policy.mode;
        // A developer input run drives pad 1 even without a player source.
        sio_set_pad_connected(slot, p.kind != 0 || (slot == 0 && dev_any_input_enabled()));
        sio_set_pad_analog(slot, mode == 1, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_config_capable(slot, policy.fn ? policy.config_capable : mode != 2);
    }
}

extern "C" void close_controller(void)
{
    for (int slot = 0; slot < 2; ++slot) stop_and_close(slot);
}

extern "C" int32_t player_joystick_id(int player)
{
    return player >= 0 && player <= 1 ? g_player_devices[player].joystick_id : -1;
}

// ---- rumble ----

extern "C" void update_controller_rumble(int slot)
{
    if (slot < 0 || slot > 1) return;
    if (s_rumble_trace < 0) psx_env_switch("PSX_RUMBLE_TRACE", &s_rumble_trace);
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(slot, &small, &large);
    PlayerDevice& d = g_player_devices[slot];
    if (d.gamepad) {
        // The first update after a gamepad opens always counts as a change, because rumble_sent is
        // then 0.
        const bool changed = !d.rumble_sent || small != d.last_small || large != d.last_large;
        const bool running = small || large;
        // Running motors are sent again at every call because each command lasts only 100 ms, so
        // rumble dies out by itself if the calls stop. The stop is sent once, on the change to
        // zero.
        if (running || (changed && d.rumble_sent)) {
            // The large motor's byte is spread over 16 bits, 255 * 257 being 65535. The small
            // motor is either off or at full strength.
            if (!SDL_RumbleGamepad(d.gamepad, (uint16_t)(large * 257), small ? 0xFFFF : 0, running ? 100 : 0) &&
                !d.rumble_error_told) {
                std::fprintf(stderr, "psxvarnok runtime: controller for slot %d rejected rumble: %s\n", slot + 1,
                             SDL_GetError());
                // Limits the message to one until the slot is closed.
                d.rumble_error_told = 1;
            }
        }
        if (changed && s_rumble_trace == 1)
            std::printf("psxvarnok rumble: slot=%d small=%u large=%u\n", slot + 1, small, large);
    }
    // Stored even without a gamepad, so that change detection and the trace follow the emulated
    // pad.
    d.last_small = small;
    d.last_large = large;
    d.rumble_sent = 1;
}

// ---- player 1's gamepad for the savestate views ----

bool frontend_pad_state_p1(SsPadState* out)
{
    *out = SsPadState{};
    // Without a gamepad in the first slot the caller gets the freshly reset state and false.
    SDL_Gamepad* g = g_player_devices[0].gamepad;
    if (!g) return false;
    out->dpad_up = SDL_GetGamepadButton(g, 11);
    out->dpad_down = SDL_GetGamepadButton(g, 12);
    out->dpad_left = SDL_GetGamepadButton(g, 13);
    out->dpad_right = SDL_GetGamepadButton(g, 14);
    // The raw axis value; no deadzone is applied here.
    out->left_x = SDL_GetGamepadAxis(g, 0);
    out->south = SDL_GetGamepadButton(g, 0);
    out->east = SDL_GetGamepadButton(g, 1);
    out->west = SDL_GetGamepadButton(g, 2);
    out->back = SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_BACK);
    out->right_stick = SDL_GetGamepadButton(g, 8);
    out->menu_binding = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) != 0;
    // Built in analog mode whatever the pad's own mode, so with the default map stick movement
    // presses nothing in this word and is seen only through left_x.
    out->pad_word = controller_pad_buttons(controller_map_for(0), g, true, player_deadzone(0));
    return true;
}
