// The two-player keyboard store for systems with a sixteen-button pad: keybinds.ini with the
// sections [player1] and [player2]; used when the chosen system has no binding file of its own.
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/sdl3/adapter.h"
#include "platform/file_open.h"
#include "launcher/binds/binds.h"

namespace {

// Keeps a table of two players by sixteen buttons in memory, loads it from keybinds.ini and turns
// the held keys into a button mask. Init picks the file, then reads it or writes a new one from
// the built-in keys. Later changes touch only the table until varnokui_keybinds_save writes it
// out. The button names, the default keys and the mask bits share one index order, so a change to
// one array must be made in the others.
const char* const s_buttons[16] = {"a",    "b",    "x",     "y",     "l",  "r",  "start", "select",
                                   "up",   "down", "left",  "right", "l2", "r2", "l3",    "r3"};
// SDL scancodes, with 0 for unbound: start is 40 (Return), select is 229 (Right Shift), and l3 and
// r3 have no key.
const int32_t s_default_binds[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// Starts out equal to the defaults, so a button the file does not mention keeps its built-in key.
int32_t s_binds[2][16] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                          {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
// Room for the longest path init builds: a directory of at most 497 characters, the 12 of
// "keybinds.ini" and the terminator make 510.
char s_ini_path[512] = "keybinds.ini";

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Only player 2 selects the second row; any other number, 0 or 3 included, selects the first.
int index_of(int player) { return player == 2 ? 1 : 0; }

// Strips the line break fgets leaves, too. Text made only of white space comes back empty.
std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

int32_t name_to_code(const std::string& v)
{
    if (v.empty()) return 0;
    // SDL's own key names are tried first. The aliases then catch short forms such as "lshift"
    // (225), which SDL calls "Left Shift".
    if (const int s = sdl3::SDL_GetScancodeFromName(v.c_str()); s > 0) return s;
    std::string l = v.substr(0, 31);
    for (char& c : l) c = (char)std::tolower((unsigned char)c);
    static const struct {
        const char* name;
        int32_t code;
    } kAliases[] = {{"enter", 40}, {"return", 40}, {"tab", 43},       {"space", 44}, {"lshift", 225},
                    {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"esc", 41},
                    {"escape", 41}, {"backspace", 42}};
    for (const auto& a : kAliases)
        if (l == a.name) return a.code;
    // "None" ends up here and so means unbound, as does a name that neither lookup knows.
    return 0;
}

// Writes the whole file anew from the header and the table, so comments a user added by hand are
// not carried over.
int write_file(const char* path)
{
    std::string text = kHeader;
    char line[128];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int i = 0; i < 16; ++i) {
            // A code of 0, or one SDL has no name for, is written as "None", which name_to_code
            // reads back as 0.
            const char* n = s_binds[p][i] ? sdl3::SDL_GetScancodeName(s_binds[p][i]) : nullptr;
            std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[i], n && n[0] ? n : "None");
            text += line;
        }
        text += "\n";
    }
    if (!launcher_write_file_atomic(path, text.data(), text.size())) return 0;
    std::printf("[Keybinds] Wrote %s\n", path);
    return 1;
}

}  // namespace

void varnokui_keybinds_init(const char* hint)
{
    std::string path = "keybinds.ini";
    // Only the directory of the hint is used: "/games/config.ini" leads to "/games/keybinds.ini".
    // Without a separator, or with a directory of 498 characters or more, the file is taken from
    // the working directory.
    if (hint && hint[0]) {
        const char* s = std::strrchr(hint, '/');
        const char* b = std::strrchr(hint, '\\');
        const char* last = s > b ? s : b;
        if (last && (size_t)(last - hint + 1) < 498) path = std::string(hint, (size_t)(last - hint + 1)) + "keybinds.ini";
    }
    lm_copy_text(s_ini_path, sizeof s_ini_path, path.c_str());
    std::FILE* f = psx_fopen_input(s_ini_path);
    if (!f) {
        if (errno != ENXIO) write_file(s_ini_path);  // a FIFO or device stays as it stands
        return;
    }
    char buf[256];
    // -1 means outside a known section. Assignments met there are skipped, so an unknown section
    // cannot change either player.
    int player = -1;
    while (std::fgets(buf, sizeof buf, f)) {
        const std::string line = trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[player1]" the bracket is at index 8, so 7 characters are taken from index 1.
            // Without a closing bracket the rest of the line is the name. Section names must match
            // exactly, while keys ignore case.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0) continue;
        std::string key = trim(line.substr(0, eq));
        for (char& c : key) c = (char)std::tolower((unsigned char)c);
        // When a button is listed twice in a player's section, the later line wins.
        for (int i = 0; i < 16; ++i)
            if (key == s_buttons[i]) s_binds[player][i] = name_to_code(trim(line.substr(eq + 1)));
    }
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
}

// Hands out the live table, not a copy, so later changes show through the pointer.
const int32_t (*varnokui_keybinds_get(void))[16] { return s_binds; }
unsigned varnokui_keybinds_button_count(void) { return 16; }
const char* varnokui_keybinds_button_name(unsigned index) { return index < 16 ? s_buttons[index] : "?"; }
int32_t varnokui_keybinds_get_button(int player, unsigned index) { return index < 16 ? s_binds[index_of(player)][index] : 0; }
void varnokui_keybinds_set_button(int player, unsigned index, int scancode)
{
    // Changes memory only; the file follows at the next save. An index past 15 is ignored, and the
    // code is stored without a range check.
    if (index < 16) s_binds[index_of(player)][index] = scancode;
}
void varnokui_keybinds_reset_player(int player)
{
    std::memcpy(s_binds[index_of(player)], s_default_binds, sizeof s_default_binds);
}
int varnokui_keybinds_save(void)
{
    if (!s_ini_path[0]) lm_copy_text(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    return write_file(s_ini_path);
}

uint16_t varnokui_keybinds_read_player(const uint8_t* state, int player)
{
    if (!state) return 0;
    // Bit of each button in the mask, in button order; -1 for the four the mask leaves out.
    static const int kBit[16] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};
    uint16_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        const int32_t code = s_binds[index_of(player)][i];
        // kBit is tested first because a shift by -1 is undefined. The code limit keeps the lookup
        // inside a 512-entry key state, so mouse codes never count here. With the defaults,
        // holding 27 ("a", bit 3) and 29 ("b", bit 11) gives 0x0808.
        if (kBit[i] >= 0 && code > 0 && code < 512 && state[code]) mask |= (uint16_t)(1u << kBit[i]);
    }
    return mask;
}
