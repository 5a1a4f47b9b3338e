// Keyboard (and mouse button) bindings for five players: keybinds.ini, the key-name grammar and
// the three per-frame queries of the pad sampler.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frontend/input/input.h"
#include "platform/file_open.h"
#include "platform/file_sync.h"

using namespace sdl3;

namespace {

// Players are 1 to 5 in section names and function arguments but 0 to 4 as table rows, hence the
// subtraction at each entry point.
constexpr int kPlayers = 5, kInputs = 24;

// name is the key written in the ini file and label the text for display. bit is the button's
// place in the pad word, 0 for stick directions, which have none.
struct KeybindButton {
    const char* name;
    const char* label;
    uint16_t bit;
};
// The order matters: psx_keybinds_dpad_active reads the first four entries, psx_keybinds_pad_word
// the first sixteen, and the kLs and kRs constants index the rest. kDefaults and both binding
// tables follow the same order.
constexpr KeybindButton s_buttons[kInputs] = {
    {"up", "Up", 0x0010},
    {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000},
    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},
    {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},
    {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},
    {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},
    {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0},
    {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0},
    {"rs_right", "R-Stick Right", 0},
};
// Codes 82, 81, 80 and 79 appear twice, so by default the same four keys drive both the d-pad and
// the left stick. The right stick starts unbound.
constexpr int32_t kDefaults[kInputs] = {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21,
                                        23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};
enum { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// Codes 1 to 511 are SDL scancodes, 513 to 517 are mouse buttons 1 to 5, and 0 means unbound. The
// alternate table starts out all 0.
int32_t s_binds[kPlayers][kInputs];
int32_t s_alt_binds[kPlayers][kInputs];
std::string s_ini_path;

bool valid(int player, int index) { return player >= 1 && player <= kPlayers && index >= 0 && index < kInputs; }

void reset_defaults(int p)
{
    // Touches the primary bindings only; a full reset must clear the alternates too, as
    // psx_keybinds_reset_player does.
    std::memcpy(s_binds[p], kDefaults, sizeof kDefaults);
}

// Runs during static initialisation, so the defaults are in place even if psx_keybinds_init is
// never called or finds no readable file.
[[maybe_unused]] const bool s_init = [] {
    for (int p = 0; p < kPlayers; ++p) reset_defaults(p);
    return true;
}();

bool held(const bool* keys, int32_t code)
{
    // Both limits matter: 0 is the unbound code and must never read as held, and 511 is the last
    // scancode looked up in keys.
    if (code >= 1 && code <= 511) return keys[code];
    // SDL's button mask has button 1 in bit 0, so 514 (Mouse2) shifts by 1 and tests the middle
    // button.
    if (code >= 513 && code <= 517) return (SDL_GetMouseState(nullptr, nullptr) >> (code - 513)) & 1u;
    return false;
}

bool input_held(const bool* keys, int p, int i) { return held(keys, s_binds[p][i]) || held(keys, s_alt_binds[p][i]); }

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The inverse of name_to_scancode for the ini file: 515 gives "Mouse3", which reads back as 515. A
// code without a name is written as "None".
std::string key_name(int32_t code)
{
    if (code == 0) return "None";
    if (code >= 513 && code <= 517) return "Mouse" + std::to_string(code - 512);
    const char* n = code > 0 && code < 512 ? SDL_GetScancodeName(code) : "";
    std::string text = n && n[0] ? n : "None";
    // A name holding a comma after other text ("Keypad ,") would split the value: written "Keypad Comma".
    if (text.size() > 1 && text.back() == ',') text.replace(text.size() - 1, 1, "Comma");
    return text;
}

void read_ini(std::FILE* f)
{
    int player = 0;  // 1..5, 0 = none
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        if (!line.empty() && line.back() != '\n') {
            // Longer than the line limit: the rest of the line is dropped.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {}
        }
        if (line.size() > 255) line.resize(255);
        // Also removes the line ending, including the carriage return of a CRLF file.
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // Cleared before the name is examined, so lines under an unknown section are ignored
            // instead of going to the previous player.
            player = 0;
            if (name.compare(0, 6, "player") == 0) {
                // "player2" gives 2. A missing or non-numeric suffix gives 0, which fails the
                // range test.
                const int n = std::atoi(name.c_str() + 6);
                if (n >= 1 && n <= kPlayers) player = n;
            }
            continue;
        }
        const size_t eq = line.find('=');
        // Lines ahead of the first valid section belong to no player and are skipped.
        if (player == 0 || eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        for (char& c : key) c = (char)std::tolower((unsigned char)c);
        int index = -1;
        for (int i = 0; i < kInputs; ++i)
            if (key == s_buttons[i].name) index = i;
        // An unknown input name is skipped, and an input the file does not mention keeps its
        // current binding.
        if (index < 0) continue;
        const std::string value = line.substr(eq + 1);
        // The comma key itself is named ","; as a primary it is the value's first character and
        // the separator is the next comma (the file writes it so).
        const size_t lead = value.find_first_not_of(" \t");
        // For " X, Mouse1" the search starts at 0 and splits after X. For " ,, X" the first comma
        // is the key itself, so the search starts behind it and the second comma separates.
        const size_t comma = value.find(',', lead != std::string::npos && value[lead] == ',' ? lead + 1 : 0);
        const std::string first = trim(value.substr(0, comma));
        const std::string second = comma == std::string::npos ? std::string() : trim(value.substr(comma + 1));
        s_binds[player - 1][index] = name_to_scancode(first.c_str());
        // A line without a second value clears the alternate. Nothing removes duplicates here: a
        // file may give one key to several inputs, as the defaults do, and only the setters
        // enforce a single use.
        s_alt_binds[player - 1][index] = comma == std::string::npos ? 0 : name_to_scancode(second.c_str());
    }
    // A player whose primaries are all 0 after reading gets the default map back, so a section
    // that sets every input to None does not leave that slot without keys. Alternates are not
    // counted and stay as read.
    for (int p = 0; p < kPlayers; ++p) {
        bool any = false;
        for (int i = 0; i < kInputs; ++i) any = any || s_binds[p][i] != 0;
        if (!any) reset_defaults(p);
    }
}

// Builds the whole text in memory and hands it over in one call. The file is generated from the
// tables, so a save replaces whatever comments or extra lines a user had added.
void write_ini(const std::string& path)
{
    std::string text = kKeybindsHeader;
    char line[300];
    for (int p = 0; p < kPlayers; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int i = 0; i < kInputs; ++i) {
            // The second value is written only when there is one; an alternate without a primary
            // comes out as "None, X", which read_ini takes back as 0 and X.
            if (s_alt_binds[p][i])
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[i].name, key_name(s_binds[p][i]).c_str(),
                              key_name(s_alt_binds[p][i]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[i].name, key_name(s_binds[p][i]).c_str());
            text += line;
        }
        text += "\n";
    }
    if (psx_file_replace_atomic(path.c_str(), text.data(), text.size())) std::printf("[Keybinds] Wrote %s\n", path.c_str());
}

}  // namespace

extern const char kKeybindsHeader[] =
    "# PSXVarnok Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

// Tries SDL's own names first, then the Comma spelling, then the aliases. 0 stands for both "none"
// and an unknown name, so callers cannot tell the two apart.
int32_t name_to_scancode(const char* name)
{
    if (!name || !name[0]) return 0;
    if (const int s = SDL_GetScancodeFromName(name); s > 0) return s;
    // Undoes the spelling used by key_name: "Keypad Comma" has 12 characters, loses the last 5 and
    // is looked up as "Keypad ,".
    if (const size_t len = std::strlen(name); len > 5 && ieq(name + len - 5, "Comma")) {
        const std::string spelled = std::string(name, len - 5) + ",";
        if (const int s = SDL_GetScancodeFromName(spelled.c_str()); s > 0) return s;
    }
    char l[32];
    size_t n = 0;
    // Cuts the name at 31 characters, which is longer than any alias, so a cut name cannot match
    // one by accident.
    for (; name[n] && n < sizeof l - 1; ++n) l[n] = (char)std::tolower((unsigned char)name[n]);
    l[n] = '\0';
    static const struct {
        const char* name;
        int32_t code;
    } kAliases[] = {{"enter", 40},       {"return", 40},      {"tab", 43},         {"space", 44},
                    {"lshift", 225},     {"rshift", 229},     {"lctrl", 224},      {"rctrl", 228},
                    {"lalt", 226},       {"ralt", 230},       {"backslash", 49},   {"esc", 41},
                    {"escape", 41},      {"backspace", 42},   {"none", 0},         {"lmb", 513},
                    {"mouse left", 513}, {"mmb", 514},        {"mouse middle", 514}, {"rmb", 515},
                    {"mouse right", 515}, {"mouse x1", 516},  {"mouse x2", 517}};
    for (const auto& a : kAliases)
        if (!std::strcmp(l, a.name)) return a.code;
    // "mouse3" gives 512 + 3 = 515. The end check rejects longer forms such as "mouse12".
    if (!std::strncmp(l, "mouse", 5) && l[5] >= '1' && l[5] <= '5' && l[6] == '\0') return 512 + (l[5] - '0');
    return 0;
}

// A last path component without a dot counts as a folder: "/games/psx" gives
// "/games/psx/keybinds.ini", "/games/psx.exe" gives "/games/keybinds.ini", and a bare "psx.exe"
// gives "keybinds.ini" in the working directory.
std::string keybinds_path_for(const char* arg)
{
    if (!arg || !arg[0]) return "keybinds.ini";
    const std::string a(arg);
    const size_t sep = a.find_last_of("/\\");
    std::string folder;
    if (a.back() == '/' || a.back() == '\\') folder = a;
    else if (a.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) folder = a + "/";
    else folder = sep == std::string::npos ? std::string() : a.substr(0, sep + 1);
    return folder + "keybinds.ini";
}

const std::string& keybinds_path() { return s_ini_path; }

bool psx_keybinds_any_held(const bool* keys, int player)
{
    if (!keys || player < 1 || player > kPlayers) return false;
    for (int i = 0; i < kInputs; ++i)
        if (input_held(keys, player - 1, i)) return true;
    return false;
}

extern "C" {

// The path is stored before the file is opened, so a later psx_keybinds_save writes to the same
// place even when loading fails.
void psx_keybinds_init(const char* exe_path_or_dir)
{
    s_ini_path = keybinds_path_for(exe_path_or_dir);
    std::FILE* f = psx_fopen_input(s_ini_path.c_str());
    if (!f) {
        // A missing file is written with the current bindings; one that exists but cannot be
        // read is left alone and the bindings stay as they are for this run.
        if (errno == ENOENT) write_ini(s_ini_path);
        return;
    }
    read_ini(f);
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

// The word is active low: 0xFFFF means nothing pressed, and a held input clears its bit. Cross
// (0x4000) and up (0x0010) together give 0xBFEF.
uint16_t psx_keybinds_pad_word(const bool* keys, int player)
{
    if (!keys || player < 1 || player > kPlayers) return 0xFFFF;
    uint16_t w = 0xFFFF;
    for (int i = 0; i < 16; ++i)
        if (input_held(keys, player - 1, i)) w &= (uint16_t)~s_buttons[i].bit;
    return w;
}

// Writes only the axes whose keys are held, so the caller must fill s with the resting or gamepad
// values first. The order is left x, left y, right x, right y, with 0x00 for left or up and 0xFF
// for right or down.
void psx_keybinds_sticks(const bool* keys, int player, uint8_t s[4])
{
    if (!keys || player < 1 || player > kPlayers) return;
    const int p = player - 1;
    if (input_held(keys, p, kLsLeft)) s[0] = 0x00;
    // Tested after left, so right wins when both are held; down wins over up in the same way.
    if (input_held(keys, p, kLsRight)) s[0] = 0xFF;
    if (input_held(keys, p, kLsUp)) s[1] = 0x00;
    if (input_held(keys, p, kLsDown)) s[1] = 0xFF;
    if (input_held(keys, p, kRsLeft)) s[2] = 0x00;
    if (input_held(keys, p, kRsRight)) s[2] = 0xFF;
    if (input_held(keys, p, kRsUp)) s[3] = 0x00;
    if (input_held(keys, p, kRsDown)) s[3] = 0xFF;
}

bool psx_keybinds_dpad_active(const bool* keys, int player)
{
    if (!keys || player < 1 || player > kPlayers) return false;
    for (int i = 0; i < 4; ++i)
        if (input_held(keys, player - 1, i)) return true;
    return false;
}

// Before psx_keybinds_init has set a path, the file goes to the working directory.
void psx_keybinds_save(void) { write_ini(s_ini_path.empty() ? std::string("keybinds.ini") : s_ini_path); }

// Returns the live primary table, not a copy, so later rebinds show through the pointer. Its rows
// count from 0: player 1 is row 0.
const int32_t (*psx_keybinds_get(void))[24] { return s_binds; }
int psx_keybinds_button_count(void) { return kInputs; }
const char* psx_keybinds_button_name(int i) { return i >= 0 && i < kInputs ? s_buttons[i].name : "?"; }
const char* psx_keybinds_button_label(int i) { return i >= 0 && i < kInputs ? s_buttons[i].label : "?"; }
int32_t psx_keybinds_get_button(int player, int i) { return valid(player, i) ? s_binds[player - 1][i] : 0; }
int32_t psx_keybinds_get_button_alt(int player, int i) { return valid(player, i) ? s_alt_binds[player - 1][i] : 0; }

// Gives the key to this input and takes it from every other input of the same player; other
// players keep theirs. With the default map, binding code 82 to "up" therefore also clears
// "ls_up", which shares it.
void psx_keybinds_set_button(int player, int index, int32_t code)
{
    if (!valid(player, index)) return;
    const int p = player - 1;
    // Code 0 unbinds this input alone; without the test the loop would have nothing to take away.
    if (code != 0)
        for (int i = 0; i < kInputs; ++i) {
            if (i != index && s_binds[p][i] == code) s_binds[p][i] = 0;
            // Has no exception for index, so a key that was this input's alternate moves to
            // primary instead of filling both places.
            if (s_alt_binds[p][i] == code) s_alt_binds[p][i] = 0;
        }
    s_binds[p][index] = code;
}

// Mirrors psx_keybinds_set_button. Choosing the input's own primary key moves it: with cross on
// 27, setting its alternate to 27 leaves the primary at 0.
void psx_keybinds_set_button_alt(int player, int index, int32_t code)
{
    if (!valid(player, index)) return;
    const int p = player - 1;
    if (code != 0)
        for (int i = 0; i < kInputs; ++i) {
            if (s_binds[p][i] == code) s_binds[p][i] = 0;
            if (i != index && s_alt_binds[p][i] == code) s_alt_binds[p][i] = 0;
        }
    s_alt_binds[p][index] = code;
}

// Changes the tables in memory only; the file keeps the old bindings until psx_keybinds_save is
// called.
void psx_keybinds_reset_player(int player)
{
    if (player < 1 || player > kPlayers) return;
    reset_defaults(player - 1);
    std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[player - 1]);
}

}  // extern "C"
