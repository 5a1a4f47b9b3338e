// Binding files of the launcher library's other console systems: the N64 input.cfg, the NES
// keybinds.ini with light gun and camera keys, the Genesis settings.ini sections, the Game Boy
// runtime_prefs.ini lines, and the gamepad specs of the N64 and SNES pad profiles. Each store reads
// its file once, keeps it in memory and writes after every change; none reports errors.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"

namespace {

// Drops a carriage return before the newline, so files with Windows line ends are read alike and
// get plain newlines when rewritten. "a\nb\n" gives two lines, and so does "a\nb". found tells a
// missing file from an empty one, as both give no lines.
std::vector<std::string> file_lines(const char* path, bool* found = nullptr)
{
    std::vector<std::string> lines;
    size_t size = 0;
    char* raw = read_whole(path, &size);
    if (found) *found = raw != nullptr;
    if (!raw) return lines;
    size_t start = 0;
    // i runs one past the last byte to close a final line without a newline. The check below keeps
    // a file that ends in a newline from gaining an empty line.
    for (size_t i = 0; i <= size; ++i) {
        if (i != size && raw[i] != '\n') continue;
        if (i == size && start == size) break;
        std::string l(raw + start, i - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        start = i + 1;
    }
    std::free(raw);
    return lines;
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The cast is needed because tolower is undefined for a negative char.
std::string lower(std::string s)
{
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// Puts a newline after each line, the last included, and passes the whole text on in one write.
int write_lines(const char* path, const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return launcher_write_file_atomic(path, out.data(), out.size());
}

// "key" then blanks then "=" at the start of the line (after blanks).
bool assigns(const std::string& line, const std::string& key)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Case counts here, and apart from blanks only "=" may follow the key: "keyboard.up.0 = none"
    // matches the key "keyboard.up.0", while "keyboard.up.01=none" does not.
    if (line.compare(i, key.size(), key) != 0) return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == '=';
}

// Null and empty both mean the fallback name, so the public functions can be called without a
// path.
const char* or_default(const char* path, const char* fallback) { return path && path[0] ? path : fallback; }

}  // namespace

// ================= N64: input.cfg =================

const char* const kN64InputKey[VUI_N64_INPUTS] = {"A",        "B",          "Z",       "START",    "DPAD_UP",
                                                  "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",      "R",
                                                  "C_UP",     "C_DOWN",     "C_LEFT",  "C_RIGHT",  "STICK_UP",
                                                  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

namespace {

// kind is an index into kN64FieldKind, and value is the scancode, button or axis number that goes
// with it. An empty slot is {0, -1}.
struct N64Slot {
    int32_t kind, value;
};
// Indexed by device, input and slot; device 0 is the keyboard and device 1 stands for every
// gamepad. There is no player index, so a change reaches all players.
N64Slot s_binds[2][VUI_N64_INPUTS][2];
// One flag for the store, not one per path. After the first load the path only says where to
// write, and reading another file takes a call to vui_n64_binds_init.
bool s_n64_loaded = false;

// SDL scancodes in the order of kN64InputKey. Z and START have two keys; the others leave slot 1
// empty.
const N64Slot kN64DefaultsKb[VUI_N64_INPUTS][2] = {
    {{1, 27}, {0, -1}},  {{1, 29}, {0, -1}}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, {0, -1}},
    {{1, 81}, {0, -1}},  {{1, 80}, {0, -1}}, {{1, 79}, {0, -1}},  {{1, 20}, {0, -1}}, {{1, 8}, {0, -1}},
    {{1, 12}, {0, -1}},  {{1, 14}, {0, -1}}, {{1, 13}, {0, -1}},  {{1, 15}, {0, -1}}, {{1, 26}, {0, -1}},
    {{1, 22}, {0, -1}},  {{1, 4}, {0, -1}},  {{1, 7}, {0, -1}}};
// By the label tables below, Z takes either trigger ({3, 4} and {3, 5}) and C_UP is {4, 3}, the
// right stick pushed up. The four STICK inputs are the two sides of axes 0 and 1.
const N64Slot kN64DefaultsPad[VUI_N64_INPUTS][2] = {
    {{2, 0}, {0, -1}},  {{2, 1}, {0, -1}},  {{3, 4}, {3, 5}},   {{2, 6}, {0, -1}},  {{2, 11}, {0, -1}},
    {{2, 12}, {0, -1}}, {{2, 13}, {0, -1}}, {{2, 14}, {0, -1}}, {{2, 9}, {0, -1}},  {{2, 10}, {0, -1}},
    {{4, 3}, {0, -1}},  {{3, 3}, {0, -1}},  {{4, 2}, {0, -1}},  {{3, 2}, {0, -1}},  {{4, 1}, {0, -1}},
    {{3, 1}, {0, -1}},  {{4, 0}, {0, -1}},  {{3, 0}, {0, -1}}};
// The position is the kind number held in the slots, and the text is what the file holds.
// Inserting a word in the middle would shift the numbers used in the default tables and in
// vui_n64_binds_label.
const char* const kN64FieldKind[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
const char* const kN64Device[2] = {"kb", "pad"};

// Changes memory only. Init leaves it at that, and a device reset writes the file afterwards.
void n64_defaults(int device)
{
    for (int i = 0; i < VUI_N64_INPUTS; ++i)
        for (int s = 0; s < 2; ++s) s_binds[device][i][s] = device == 0 ? kN64DefaultsKb[i][s] : kN64DefaultsPad[i][s];
}

// Builds the file from memory alone, so comments and unknown lines in the old file are dropped at
// the first change.
int n64_write(const char* path)
{
    std::vector<std::string> out = {
        "# Input bindings of the launcher's per-controller rebinding menu.",
        "# One entry a line: <device>.<input>.<slot>=<field>, slot 0 or 1.",
        "# Devices: kb (keyboard) and pad (every gamepad).",
        "# Fields: none, key:N, button:N, axis+:N, axis-:N, joybtn:N, joyaxis+:N, joyaxis-:N."};
    char line[96];
    // Slot 0 has to be written before slot 1, because the reader empties slot 1 when it meets a
    // line for slot 0.
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < VUI_N64_INPUTS; ++i)
            for (int s = 0; s < 2; ++s) {
                const N64Slot& b = s_binds[d][i][s];
                // A kind outside 1 to 7 is written as none, which also keeps the index into
                // kN64FieldKind in range.
                if (b.kind >= 1 && b.kind <= 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d", kN64Device[d], kN64InputKey[i], s,
                                  kN64FieldKind[b.kind], b.value);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=none", kN64Device[d], kN64InputKey[i], s);
                out.push_back(line);
            }
    return write_lines(path, out);
}

void n64_ensure(const char* path)
{
    // The first get, set or reset loads the file if init has not run. Without this a set would
    // write a file of empty slots over the stored bindings.
    if (!s_n64_loaded) vui_n64_binds_init(path);
}

}  // namespace

// Starts from the full defaults and lets the file replace single slots, so a missing or short file
// still leaves a complete set. Nothing is written here.
void vui_n64_binds_init(const char* path)
{
    n64_defaults(0);
    n64_defaults(1);
    s_n64_loaded = true;
    for (const std::string& raw : file_lines(or_default(path, "input.cfg"))) {
        const std::string l = trim(raw);
        if (l.empty() || l[0] == '#') continue;
        const size_t eq = l.find('=');
        // "pad.Z.0=axis+:4" has its dots at 3 and 5 and the "=" at 7, which gives pad, Z, 0 and
        // axis+:4. The second dot must come before the "=". Blanks inside the line are not
        // removed, so "pad.Z.0 = none" is skipped.
        const size_t d1 = l.find('.'), d2 = d1 == std::string::npos ? d1 : l.find('.', d1 + 1);
        if (eq == std::string::npos || d2 == std::string::npos || d2 > eq) continue;
        const std::string dev = l.substr(0, d1), input = l.substr(d1 + 1, d2 - d1 - 1);
        const std::string slot = l.substr(d2 + 1, eq - d2 - 1), field = l.substr(eq + 1);
        const int d = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
        int in = -1;
        for (int i = 0; i < VUI_N64_INPUTS; ++i)
            if (input == kN64InputKey[i]) in = i;
        const int s = slot == "0" ? 0 : slot == "1" ? 1 : -1;
        if (d < 0 || in < 0 || s < 0) continue;
        N64Slot b{0, -1};
        if (field != "none") {
            const size_t colon = field.find(':');
            if (colon == std::string::npos) continue;
            const std::string k = field.substr(0, colon);
            int kind = -1;
            // Starts at 1, since "none" stands alone and takes no number.
            for (int i = 1; i < 8; ++i)
                if (k == kN64FieldKind[i]) kind = i;
            char* end = nullptr;
            const long v = std::strtol(field.c_str() + colon + 1, &end, 10);
            // A field without digits or with text after the number, as in "key:" or "key:12x", is
            // skipped and the slot keeps what it had.
            if (kind < 0 || end == field.c_str() + colon + 1 || *end) continue;
            b = N64Slot{kind, (int32_t)v};
        }
        s_binds[d][in][s] = b;
        // A line for slot 0 replaces the whole binding. "kb.Z.0=key:4" alone leaves Z with that
        // one key and without the default of slot 1. A line for slot 1 must come after it to last.
        if (s == 0) s_binds[d][in][1] = N64Slot{0, -1};
    }
}

// Indexes out of range read as an empty slot, and either out pointer may be null.
void vui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* value)
{
    n64_ensure(path);
    const bool ok = device >= 0 && device < 2 && input >= 0 && input < VUI_N64_INPUTS && slot >= 0 && slot < 2;
    if (kind) *kind = ok ? s_binds[device][input][slot].kind : 0;
    if (value) *value = ok ? s_binds[device][input][slot].value : -1;
}

// Each change writes the whole file. A bad index changes nothing and writes nothing.
void vui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int value)
{
    n64_ensure(path);
    if (device < 0 || device > 1 || input < 0 || input >= VUI_N64_INPUTS || slot < 0 || slot > 1) return;
    s_binds[device][input][slot] = N64Slot{kind, value};
    n64_write(or_default(path, "input.cfg"));
}

// Only the given device goes back to its defaults. The file is written with the other one as it
// stands in memory.
void vui_n64_binds_reset_device(const char* path, int device)
{
    n64_ensure(path);
    if (device < 0 || device > 1) return;
    n64_defaults(device);
    n64_write(or_default(path, "input.cfg"));
}

void vui_n64_binds_label(int kind, int value, char* buffer, size_t size)
{
    if (!buffer || !size) return;
    static const char* const kButtons[15] = {"A",  "B",  "X",         "Y",           "Back",        "Guide",
                                             "Start", "L3", "R3",      "LB",          "RB",          "D-Pad Up",
                                             "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    // The tables cover six axes, the sticks first and the triggers last. Axis 1 is "L-Stick Down"
    // as kind 3 and "L-Stick Up" as kind 4, while a trigger has the same label either way.
    const bool axis_ok = value >= 0 && value < 6;
    switch (kind) {
    case 1: {
        // Codes of 0 or less and scancodes without an SDL name fall back to the number, such as
        // "Key 0".
        const char* n = value > 0 ? sdl3::SDL_GetScancodeName(value) : nullptr;
        if (n && n[0]) std::snprintf(buffer, size, "%s", n);
        else std::snprintf(buffer, size, "Key %d", value);
        break;
    }
    case 2: std::snprintf(buffer, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: std::snprintf(buffer, size, "%s", axis_ok ? kPlus[value] : "Axis+"); break;
    case 4: std::snprintf(buffer, size, "%s", axis_ok ? kMinus[value] : "Axis-"); break;
    case 5: std::snprintf(buffer, size, "Btn %d", value); break;
    case 6: std::snprintf(buffer, size, "Axis %d+", value); break;
    case 7: std::snprintf(buffer, size, "Axis %d-", value); break;
    default: std::snprintf(buffer, size, "\xE2\x80\x94"); break;
    }
}

// The N64 and SNES gamepad profiles in input.ini, through the shared mapping store.
const char* const kN64PadKeyName[18] = {"a",        "b",          "z",         "start",     "dpad_up",   "dpad_down",
                                        "dpad_left", "dpad_right", "l",         "r",         "c_up",      "c_down",
                                        "c_left",   "c_right",    "stick_up",  "stick_down", "stick_left", "stick_right"};
// Entry i belongs to kN64PadKeyName[i]. The order is also that of kN64InputKey, because the label
// code passes one input number to both stores.
const char* const kN64PadDefaults[18] = {"a",       "b",       "lefttrigger+",  "start",         "dpup",    "dpdown",
                                         "dpleft",  "dpright", "leftshoulder",  "rightshoulder", "righty-", "righty+",
                                         "rightx-", "rightx+", "lefty-",        "lefty+",        "leftx-",  "leftx+"};
static const char kN64Seed[] =
    "; N64 input mapping. An N64 input is active when any listed\n"
    "; source is pressed.\n"
    "; Per-device overrides live in [mapping.<guid>], keyed by SDL joystick GUID.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds stay in input.cfg.\n";
// 18 is the length of both tables and must change with them.
const PadBindSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 11, kN64Seed, nullptr, 4};

const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
// "a" starts on the gamepad's "b" and "x" on its "y", because the SNES layout has each pair the
// other way round. The order is that of kSnesPadKeyName.
const char* const kSnesPadDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                          "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
static const char kSnesSeed[] =
    "; SNES input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n";
const PadBindSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 6, kSnesSeed, nullptr, 0};

// The path of the pad file is derived from that of input.cfg and has no setting of its own.
void vui_n64_pad_binds_path(const char* input_cfg, char* buffer, size_t size)
{
    vui_pad_binds_sibling_path(or_default(input_cfg, "input.cfg"), "input.ini", buffer, size);
}

// Turns a token of the config.ini pad map into a gamepad source name, ignoring case: "Lb" and "L1"
// both give "leftshoulder". Null, unknown tokens and those of 24 characters or more give "none".
// The result is a constant string and must not be freed.
const char* vui_snes_pad_binds_legacy_token(const char* token)
{
    if (!token || std::strlen(token) >= 24) return "none";
    const std::string t = lower(token);
    static const struct {
        const char* from;
        const char* to;
    } kLegacyToken[] = {{"dpadup", "dpup"},       {"dpaddown", "dpdown"},       {"dpadleft", "dpleft"},
                        {"dpadright", "dpright"}, {"a", "a"},                   {"b", "b"},
                        {"x", "x"},               {"y", "y"},                   {"back", "back"},
                        {"start", "start"},       {"guide", "guide"},           {"l1", "leftshoulder"},
                        {"lb", "leftshoulder"},   {"r1", "rightshoulder"},      {"rb", "rightshoulder"},
                        {"l2", "lefttrigger"},    {"r2", "righttrigger"},       {"l3", "leftstick"},
                        {"r3", "rightstick"}};
    for (const auto& e : kLegacyToken)
        if (t == e.from) return e.to;
    return "none";
}

// Maps a menu row to its position in the SNES configuration order, which is that of
// kSnesPadKeyName: row 4 is position 6, "a". Rows 10 and 11 cross over to 5 ("start") and 4
// ("select"). Each position must appear once, or a button could no longer be edited.
const int32_t kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// -1 marks a row outside the table, so test the result before using it as an index.
int vui_snes_pad_binds_index_from_ui(int row) { return row >= 0 && row < 12 ? kSnesUiToGamepadConfig[row] : -1; }

// ================= NES: keybinds.ini =================

const char* const kNesAction[VUI_NES_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The names must be in lower case, because the reader lowers a key before it compares. Their order
// must match kNesCameraDefaults.
const char* const kNesCameraKey[VUI_NES_CAMERA_KEYS] = {"look_up",   "look_down",  "look_left",      "look_right",
                                                        "roll_left", "roll_right", "zoom_in",        "zoom_out",
                                                        "sprite_smaller", "sprite_larger", "reset", "toggle"};

namespace {

// SDL scancodes by player, then in the order of kNesAction.
const int32_t kNesDefaults[2][VUI_NES_ACTIONS] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
const int32_t kNesCameraDefaults[VUI_NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
int32_t s_nes_binds[2][VUI_NES_ACTIONS];
int32_t s_nes_camera_binds[VUI_NES_CAMERA_KEYS];
// Set for the camera keys found in the file, so that init can add the absent ones.
bool s_nes_camera_seen[VUI_NES_CAMERA_KEYS];
bool s_nes_zapper_mouse = true, s_nes_zapper_crosshair = true;
bool s_nes_loaded = false;

// This store saves key names, where the other stores here save numbers. The text is copied into
// the string before the local buffer goes away.
std::string key_name(int32_t code)
{
    char n[64];
    return psx_kb_code_name(code, n, sizeof n);
}

// SDL's names and the console store's aliases, but no Alt shorthands or mouse buttons here.
int32_t nes_code(const std::string& v)
{
    const std::string l = lower(v);
    if (l == "lalt" || l == "ralt") return 0;
    const int32_t c = psx_kb_name_to_scancode(v.c_str());
    // Mouse buttons have codes above 512. Those become 0, unbound, like any other result that is
    // not a keyboard scancode.
    return c > 0 && c < 512 ? c : 0;
}

// Used only when there is no file yet. Later changes go through launcher_ini_kv_write, one entry
// at a time.
void nes_write_new(const char* path)
{
    std::vector<std::string> o = {"# NES Controller Keybinds", "# Edit key names to customize. Use SDL key names.",
                                  "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right",
                                  "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift", ""};
    static const int kOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
    for (int p = 0; p < 2; ++p) {
        o.push_back("[player" + std::to_string(p + 1) + "]");
        for (int k : kOrder) o.push_back(std::string(kNesAction[k]) + " = " + key_name(s_nes_binds[p][k]));
        o.push_back("");
    }
    o.push_back("[zapper]");
    o.push_back("# The mouse aims and fires the light gun when on.");
    o.push_back("# true or false.");
    o.push_back(std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false"));
    o.push_back("# Draw a crosshair where the gun points.");
    o.push_back(std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false"));
    o.push_back("");
    o.push_back("[camera]");
    o.push_back("# Keys of the 3D camera controls.");
    for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i)
        o.push_back(std::string(kNesCameraKey[i]) + " = " + key_name(s_nes_camera_binds[i]));
    o.push_back("");
    o.push_back("# Gamepad bindings, per player: each key lists one or more SDL gamepad");
    o.push_back("# sources separated by commas (a, b, x, y, back, start, dpup, dpdown,");
    o.push_back("# dpleft, dpright, leftshoulder, rightshoulder).");
    o.push_back("# deadzone is the stick threshold (0..32767); analog = true lets the");
    o.push_back("# left stick drive the D-pad.");
    o.push_back("# These sections are read by the game, not by the launcher.");
    // vui_nes_binds_init gives these sections no number and passes over their lines, so they have
    // no copy in memory.
    for (int p = 0; p < 2; ++p) {
        o.push_back("[gamepad" + std::to_string(p + 1) + "]");
        for (const char* l : {"a = a,b", "b = x,y", "select = back", "start = start", "up = dpup", "down = dpdown",
                              "left = dpleft", "right = dpright", "deadzone = 16000", "analog = true"})
            o.push_back(l);
        o.push_back("");
    }
    write_lines(path, o);
}

void nes_ensure(const char* path)
{
    if (!s_nes_loaded) vui_nes_binds_init(path);
}

}  // namespace

void vui_nes_binds_init(const char* path_hint)
{
    const char* path = or_default(path_hint, "keybinds.ini");
    for (int p = 0; p < 2; ++p)
        for (int a = 0; a < VUI_NES_ACTIONS; ++a) s_nes_binds[p][a] = kNesDefaults[p][a];
    for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i) {
        s_nes_camera_binds[i] = kNesCameraDefaults[i];
        // Cleared so that a second init judges the file by the lines it has now.
        s_nes_camera_seen[i] = false;
    }
    s_nes_zapper_mouse = s_nes_zapper_crosshair = true;
    s_nes_loaded = true;
    bool found = false;
    const std::vector<std::string> lines = file_lines(path, &found);
    // Only a missing file is created. One that exists but is empty goes on, keeps the defaults in
    // memory and gets its camera keys added below.
    if (!found) {
        nes_write_new(path);
        return;
    }
    int section = -1;  // 0, 1 players, 2 zapper, 3 camera
    for (const std::string& raw : lines) {
        const std::string l = trim(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            // In "[player1]" the closing bracket is at 8, so the name takes 7 characters. Without
            // a bracket the rest of the line is the name. Section names must match in case, unlike
            // the keys below.
            const std::string name = l.substr(1, l.find(']') == std::string::npos ? std::string::npos : l.find(']') - 1);
            section = name == "player1" ? 0 : name == "player2" ? 1 : name == "zapper" ? 2 : name == "camera" ? 3 : -1;
            continue;
        }
        const size_t eq = l.find('=');
        if (eq == std::string::npos || section < 0) continue;
        const std::string k = lower(trim(l.substr(0, eq))), v = trim(l.substr(eq + 1));
        if (section <= 1) {
            // A later line for the same action replaces an earlier one. A key name that gives no
            // scancode leaves the action unbound instead of on its default.
            for (int a = 0; a < VUI_NES_ACTIONS; ++a)
                if (k == kNesAction[a]) s_nes_binds[section][a] = nes_code(v);
        } else if (section == 2) {
            const std::string lv = lower(v);
            // Any other word switches the option off.
            const bool on = lv == "1" || lv == "yes" || lv == "true";
            if (k == "mouse") s_nes_zapper_mouse = on;
            if (k == "crosshair") s_nes_zapper_crosshair = on;
        } else {
            for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i)
                if (k == kNesCameraKey[i]) {
                    s_nes_camera_binds[i] = nes_code(v);
                    s_nes_camera_seen[i] = true;
                }
        }
    }
    // Camera keys the file lacks are added with their defaults, one write each. Missing player and
    // zapper entries get their defaults in memory only.
    for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i)
        if (!s_nes_camera_seen[i]) {
            launcher_ini_kv_write(path, "camera", kNesCameraKey[i], key_name(s_nes_camera_binds[i]).c_str());
            s_nes_camera_seen[i] = true;
        }
}

// 0 stands both for an unbound action and for an index out of range.
int32_t vui_nes_binds_get(const char* path, int player, int action)
{
    nes_ensure(path);
    return player >= 0 && player < 2 && action >= 0 && action < VUI_NES_ACTIONS ? s_nes_binds[player][action] : 0;
}

void vui_nes_binds_set(const char* path, int player, int action, int32_t code)
{
    nes_ensure(path);
    if (player < 0 || player > 1 || action < 0 || action >= VUI_NES_ACTIONS) return;
    s_nes_binds[player][action] = code;
    // Only this entry is sent to the file. Players count from 0 here and from 1 in the section
    // names, so player 0 goes to "player1".
    launcher_ini_kv_write(or_default(path, "keybinds.ini"), player ? "player2" : "player1", kNesAction[action],
                          key_name(code).c_str());
}

// Memory and file are reset action by action, with one write for each. The other player, the
// zapper and the camera keys stay as they are.
void vui_nes_binds_reset(const char* path, int player)
{
    nes_ensure(path);
    if (player < 0 || player > 1) return;
    for (int a = 0; a < VUI_NES_ACTIONS; ++a) {
        s_nes_binds[player][a] = kNesDefaults[player][a];
        launcher_ini_kv_write(or_default(path, "keybinds.ini"), player ? "player2" : "player1", kNesAction[a],
                              key_name(s_nes_binds[player][a]).c_str());
    }
}

// Gives 1 or 0, and either pointer may be null.
void vui_nes_zapper_get(const char* path, int* mouse, int* crosshair)
{
    nes_ensure(path);
    if (mouse) *mouse = s_nes_zapper_mouse;
    if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

// Any value but 0 turns an option on. Both are stored and written at each call, so pass the
// current value of the one that should not change.
void vui_nes_zapper_set(const char* path, int mouse, int crosshair)
{
    nes_ensure(path);
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    const char* p = or_default(path, "keybinds.ini");
    launcher_ini_kv_write(p, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(p, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int32_t vui_nes_camera_bind_get(const char* path, int i)
{
    nes_ensure(path);
    return i >= 0 && i < VUI_NES_CAMERA_KEYS ? s_nes_camera_binds[i] : 0;
}

void vui_nes_camera_bind_set(const char* path, int i, int32_t code)
{
    nes_ensure(path);
    if (i < 0 || i >= VUI_NES_CAMERA_KEYS) return;
    s_nes_camera_binds[i] = code;
    launcher_ini_kv_write(or_default(path, "keybinds.ini"), "camera", kNesCameraKey[i], key_name(code).c_str());
}

// Returns the camera keys to their defaults, one write each, and leaves the player keys and the
// zapper alone.
void vui_nes_camera_bind_reset(const char* path)
{
    nes_ensure(path);
    for (int i = 0; i < VUI_NES_CAMERA_KEYS; ++i) {
        s_nes_camera_binds[i] = kNesCameraDefaults[i];
        launcher_ini_kv_write(or_default(path, "keybinds.ini"), "camera", kNesCameraKey[i],
                              key_name(kNesCameraDefaults[i]).c_str());
    }
}

// ================= Genesis: settings.ini =================

const char* const kGenKeyName[VUI_GEN_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                  "C",  "Start", "X",   "Y",     "Z", "Mode"};

namespace {

// kind is 1 for a button, 2 for an axis and 0 for none. direction is -1 or 1 for an axis and 0
// otherwise.
struct GenPad {
    int32_t kind, number, direction;
};
// SDL scancodes by player, then in the order of kGenKeyName.
const int32_t kGenKeyDefaults[2][VUI_GEN_BUTTONS] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                                     {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
// Gamepad button numbers in the order of kGenKeyName, the same for both players: A is 1 and B is
// 0. No default uses an axis.
const int32_t kGenPadDefaults[VUI_GEN_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
int32_t s_key[2][VUI_GEN_BUTTONS];
GenPad s_pad[2][VUI_GEN_BUTTONS];
bool s_gen_loaded = false;

void gen_defaults(int p)
{
    for (int b = 0; b < VUI_GEN_BUTTONS; ++b) {
        s_key[p][b] = kGenKeyDefaults[p][b];
        s_pad[p][b] = GenPad{1, kGenPadDefaults[b], 0};
    }
}

// The text must stay readable for the sscanf patterns in vui_genesis_binds_init: {2, 4, 1} becomes
// "axis:4:+" and {1, 6, 0} becomes "button:6".
std::string gen_pad_text(const GenPad& g)
{
    char t[32];
    if (g.kind == 1) std::snprintf(t, sizeof t, "button:%d", g.number);
    else if (g.kind == 2) std::snprintf(t, sizeof t, "axis:%d:%c", g.number, g.direction < 0 ? '-' : '+');
    else std::snprintf(t, sizeof t, "none");
    return t;
}

// A line of the player's section "<prefix> = value": the prefix followed by blanks and "=".
void gen_write_player(const char* path, int p)
{
    // The file is read again for each write, so that comments, other sections and the other
    // player's entries survive. Only lines that assign one of this player's entries are replaced.
    std::vector<std::string> lines = file_lines(path);
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    std::vector<std::pair<std::string, std::string>> want;
    for (int b = 0; b < VUI_GEN_BUTTONS; ++b)
        want.emplace_back(std::string("key.") + kGenKeyName[b], std::to_string(s_key[p][b]));
    for (int b = 0; b < VUI_GEN_BUTTONS; ++b) want.emplace_back(std::string("pad.") + kGenKeyName[b], gen_pad_text(s_pad[p][b]));
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (trim(lines[i]) == header) {
            head = i;
            break;
        }
    // head is still the line count when no header matched. The new section goes at the end, with a
    // blank line before it unless the file is empty or already ends in one.
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& w : want) lines.push_back(w.first + " = " + w.second);
        write_lines(path, lines);
        return;
    }
    for (const auto& w : want) {
        // Found anew for each entry, because an insert moves the end of the section.
        size_t end = head + 1;
        while (end < lines.size() && trim(lines[end]).rfind('[', 0) != 0) ++end;
        size_t hit = end;
        for (size_t i = head + 1; i < end && hit == end; ++i)
            if (assigns(lines[i], w.first)) hit = i;
        const std::string entry = w.first + " = " + w.second;
        if (hit != end) {
            lines[hit] = entry;
        } else {
            // A new entry goes after the last line with text, ahead of the blanks before the next
            // section. With the header at 3, entries at 4 and 5, a blank at 6 and the next header
            // at 7, after is 5 and the entry lands at 6.
            size_t after = head;
            for (size_t i = head + 1; i < end; ++i)
                if (!trim(lines[i]).empty()) after = i;
            lines.insert(lines.begin() + (long)after + 1, entry);
        }
    }
    write_lines(path, lines);
}

void gen_ensure(const char* path)
{
    if (!s_gen_loaded) vui_genesis_binds_init(path);
}

}  // namespace

// Creates no file, unlike the NES store. With none there, the defaults stay in memory until the
// first change.
void vui_genesis_binds_init(const char* path)
{
    gen_defaults(0);
    gen_defaults(1);
    s_gen_loaded = true;
    int player = -1;
    for (std::string l : file_lines(or_default(path, "settings.ini"))) {
        if (l.size() > 511) l.resize(511);
        l = trim(l);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            // The whole trimmed line must equal the header, as it must in gen_write_player, or
            // reader and writer would pick different sections.
            player = l == "[input.p1]" ? 0 : l == "[input.p2]" ? 1 : -1;
            continue;
        }
        const size_t eq = l.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string k = trim(l.substr(0, eq)), v = trim(l.substr(eq + 1));
        for (int b = 0; b < VUI_GEN_BUTTONS; ++b) {
            if (k == std::string("key.") + kGenKeyName[b]) {
                // Text that is not a number reads as 0, which is shown as unbound.
                s_key[player][b] = std::atoi(v.c_str());
            } else if (k == std::string("pad.") + kGenKeyName[b]) {
                int n = 0;
                char sign = 0, extra = 0;
                GenPad g{0, 0, 0};
                // The %c catches anything after the number: "button:3" gives 1 result, while
                // "button:3x" gives 2 and is refused. The axis form expects 2, so "axis:4:-"
                // passes. What fits neither pattern, "none" included, stores kind 0 instead of
                // keeping the default.
                if (std::sscanf(v.c_str(), "button:%d%c", &n, &extra) == 1) g = GenPad{1, n, 0};
                else if (std::sscanf(v.c_str(), "axis:%d:%c%c", &n, &sign, &extra) == 2 && (sign == '+' || sign == '-'))
                    g = GenPad{2, n, sign == '-' ? -1 : 1};
                s_pad[player][b] = g;
            }
        }
    }
}

int32_t vui_genesis_binds_get_key(const char* path, int player, int button)
{
    gen_ensure(path);
    return player >= 0 && player < 2 && button >= 0 && button < VUI_GEN_BUTTONS ? s_key[player][button] : 0;
}

// Bad indexes read as an unbound entry, and each out pointer may be null.
void vui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* number, int* direction)
{
    gen_ensure(path);
    const bool ok = player >= 0 && player < 2 && button >= 0 && button < VUI_GEN_BUTTONS;
    const GenPad g = ok ? s_pad[player][button] : GenPad{0, 0, 0};
    if (kind) *kind = g.kind;
    if (number) *number = g.number;
    if (direction) *direction = g.direction;
}

// Writes all key and pad entries of the player, including those that were only defaults so far.
void vui_genesis_binds_set_key(const char* path, int player, int button, int32_t code)
{
    gen_ensure(path);
    if (player < 0 || player > 1 || button < 0 || button >= VUI_GEN_BUTTONS) return;
    s_key[player][button] = code;
    gen_write_player(or_default(path, "settings.ini"), player);
}

void vui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int number, int value)
{
    gen_ensure(path);
    if (player < 0 || player > 1 || button < 0 || button >= VUI_GEN_BUTTONS) return;
    const int k = kind == 1 || kind == 2 ? kind : 0;
    // Brings the entry into a form the file can hold. Kind 2, number 5, value -7 becomes {2, 5,
    // -1}. A button drops the value, and a kind other than 1 or 2 becomes {0, 0, 0}.
    s_pad[player][button] = GenPad{k, k ? number : 0, k == 2 ? (value < 0 ? -1 : 1) : 0};
    gen_write_player(or_default(path, "settings.ini"), player);
}

// The player's keys and pad buttons go back together; the other player is left alone.
void vui_genesis_binds_reset(const char* path, int player)
{
    gen_ensure(path);
    if (player < 0 || player > 1) return;
    gen_defaults(player);
    gen_write_player(or_default(path, "settings.ini"), player);
}

// ================= Game Boy: runtime_prefs.ini =================

const char* const kGbAction[VUI_GB_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};

namespace {

// SDL scancodes in the order of kGbAction.
const int32_t kGbDefaults[VUI_GB_ACTIONS] = {82, 81, 80, 79, 29, 27, 40, 42};
int32_t s_gb_binds[VUI_GB_ACTIONS];
bool s_gb_loaded = false;

// Action 0 gives "keyboard.up.0". Only keys that end in .0 are read or written here, so other
// lines for the same action stay as they are.
std::string gb_key(int a) { return std::string("keyboard.") + kGbAction[a] + ".0"; }

void gb_write(const char* path)
{
    std::vector<std::string> lines = file_lines(path);
    for (int a = 0; a < VUI_GB_ACTIONS; ++a) {
        // Code 82 for action 0 gives "keyboard.up.0=key:82"; a code of 0 or less is written as
        // none.
        const std::string entry = gb_key(a) + "=" + (s_gb_binds[a] > 0 ? "key:" + std::to_string(s_gb_binds[a]) : "none");
        // Only the first matching line is replaced, the same one that vui_gb_binds_init reads.
        // Without a match the entry goes at the end of the file.
        bool placed = false;
        for (std::string& l : lines)
            if (!placed && assigns(l, gb_key(a))) {
                l = entry;
                placed = true;
            }
        if (!placed) lines.push_back(entry);
    }
    write_lines(path, lines);
}

void gb_ensure(const char* path)
{
    if (!s_gb_loaded) vui_gb_binds_init(path);
}

}  // namespace

// Section headers play no part, as the full key is matched on any line of the file. A missing file
// is not created.
void vui_gb_binds_init(const char* path)
{
    for (int a = 0; a < VUI_GB_ACTIONS; ++a) s_gb_binds[a] = kGbDefaults[a];
    s_gb_loaded = true;
    std::vector<bool> seen(VUI_GB_ACTIONS, false);
    for (const std::string& l : file_lines(or_default(path, "runtime_prefs.ini")))
        for (int a = 0; a < VUI_GB_ACTIONS; ++a) {
            if (seen[(size_t)a] || !assigns(l, gb_key(a))) continue;
            // Marked before the value is parsed, so the first line for an action settles it even
            // when its value can't be read.
            seen[(size_t)a] = true;
            const std::string v = trim(l.substr(l.find('=') + 1));
            int code = 0;
            char extra = 0;
            // A value that is neither "none" nor "key:" with a plain number, such as "key:82x",
            // leaves the default in place.
            if (v == "none") s_gb_binds[a] = 0;
            else if (std::sscanf(v.c_str(), "key:%d%c", &code, &extra) == 1) s_gb_binds[a] = code;
        }
}

int32_t vui_gb_binds_get(const char* path, int action)
{
    gb_ensure(path);
    return action >= 0 && action < VUI_GB_ACTIONS ? s_gb_binds[action] : 0;
}

// The write covers all actions, so after the first change the file has a line for each of them.
void vui_gb_binds_set(const char* path, int action, int32_t code)
{
    gb_ensure(path);
    if (action < 0 || action >= VUI_GB_ACTIONS) return;
    s_gb_binds[action] = code;
    gb_write(or_default(path, "runtime_prefs.ini"));
}

void vui_gb_binds_reset(const char* path)
{
    gb_ensure(path);
    for (int a = 0; a < VUI_GB_ACTIONS; ++a) s_gb_binds[a] = kGbDefaults[a];
    gb_write(or_default(path, "runtime_prefs.ini"));
}
