// Host hotkeys: the [KeyMap] section of config.ini, the defaults for actions the file leaves
// alone, matching key events and key states against the map, and an action's printable label.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/frontend/input/input.h"
#include "platform/file_open.h"

using namespace sdl3;

namespace {

// An action number is an index into kActionNames, and kDefaults and the callers of host_keymap_*
// use the same numbers, so reordering the names silently moves hotkeys to other actions.
constexpr int kActions = 9, kMaxBindings = 4;
const char* const kActionNames[kActions] = {"Fullscreen", "Turbo",     "VolumeUp",      "VolumeDown", "DisplayPerf",
                                            "Rewind",     "SaveStateMenu", "Scanlines", "TurboToggle"};

// The keycode follows the keyboard layout and the scancode names the physical key. A scancode of 0
// means SDL knew none for the name, and such a binding can match by keycode only.
struct Binding {
    uint32_t keycode, scancode, mods;
};
// A count of 0 has two meanings, told apart by unbound: true when the file names the action but
// gives no usable key, false when the file is silent and the defaults still apply.
struct Action {
    Binding bindings[kMaxBindings];
    int count;
    bool unbound;
};
// Starts zeroed, so no hotkey matches until host_keymap_load or apply_defaults has run.
Action s_actions[kActions];

struct DefaultBinding {
    int action;
    Binding b;
};
// An action may own several rows, as action 0 does, but no more than kMaxBindings, since
// apply_defaults appends without a bounds check. Actions 0 and 4 share key 0x66 and are told apart
// only by Ctrl.
constexpr DefaultBinding kDefaults[] = {
    {0, {0x0D, 40, SDL_KMOD_ALT}},  {0, {0x66, 9, SDL_KMOD_CTRL}}, {1, {0x09, 43, 0}},
    {2, {0x40000057, 87, 0}},       {3, {0x40000056, 86, 0}},      {4, {0x66, 9, 0}},
    {5, {0x40000041, 65, 0}},       {6, {0x40000040, 64, 0}},      {7, {0x4000003F, 63, 0}},
    {8, {0x40000042, 66, 0}},
};

bool valid(int action) { return action >= 0 && action < kActions; }

// The three modifier groups present in a modifier word.
uint32_t groups(uint32_t mods)
{
    // Left and right keys fold into one bit and the lock keys drop out, so left Ctrl with Num Lock
    // on gives 2, the same as a binding written "Ctrl+".
    return ((mods & SDL_KMOD_SHIFT) ? 1u : 0u) | ((mods & SDL_KMOD_CTRL) ? 2u : 0u) | ((mods & SDL_KMOD_ALT) ? 4u : 0u);
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool iprefix(const std::string& s, const char* prefix)
{
    // ieq compares whole strings, so cutting s to the prefix's length first is what turns it into
    // a prefix test.
    const size_t n = std::strlen(prefix);
    return s.size() >= n && ieq(s.substr(0, n).c_str(), prefix);
}

void parse_value(Action& a, std::string value)
{
    if (value.size() > 255) value.resize(255);
    size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. "Alt+Return, F11" has 15
    // characters: the comma at 10 moves start to 11, then the missing comma counts as 15 and start
    // becomes 16.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string item = trim(value.substr(start, comma - start));
        start = comma + 1;
        // These add no binding. If nothing else on the line does, count stays 0 and read_file
        // marks the action unbound.
        if (item.empty() || item == "(unbound)" || ieq(item.c_str(), "None")) continue;
        uint32_t mods = 0;
        // Repeats until a pass strips nothing, so the prefixes may come in any order:
        // "Alt+Shift+F" loses "Alt+" in the first pass, "Shift+" in the second, and the third ends
        // the loop with both masks set.
        for (bool more = true; more;) {
            more = false;
            static const struct {
                const char* prefix;
                uint32_t mask;
            } kPrefixes[] = {{"Shift+", SDL_KMOD_SHIFT}, {"Ctrl+", SDL_KMOD_CTRL}, {"Alt+", SDL_KMOD_ALT}};
            for (const auto& p : kPrefixes)
                if (iprefix(item, p.prefix)) {
                    mods |= p.mask;
                    item.erase(0, std::strlen(p.prefix));
                    more = true;
                }
        }
        item = trim(item);
        // "," and "#" are written as the words Comma and Hash ("Keypad Comma"), since "," separates
        // bindings here.
        for (const auto& w : {std::pair<const char*, char>{"Comma", ','}, {"Hash", '#'}})
            if (item.size() >= std::strlen(w.first) &&
                ieq(item.c_str() + item.size() - std::strlen(w.first), w.first) && SDL_GetKeyFromName(item.c_str()) == 0)
                item = item.substr(0, item.size() - std::strlen(w.first)) + w.second;
        const SDL_Keycode key = SDL_GetKeyFromName(item.c_str());
        // Only this item is dropped; the others in the list still count.
        if (key == 0) {
            std::fprintf(stderr, "host_keymap: unknown key '%s'\n", item.c_str());
            continue;
        }
        // Bindings past the fourth are ignored.
        if (a.count < kMaxBindings)
            a.bindings[a.count++] = Binding{key, (uint32_t)SDL_GetScancodeFromName(item.c_str()), mods};
    }
}

void read_file(std::FILE* f)
{
    char buf[1024];
    bool in_keymap = false;
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        // Discards the rest of an overlong line, so that its tail is not parsed as a line of its
        // own. A last line without a newline also comes here and meets EOF at once.
        if (!line.empty() && line.back() != '\n') {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {}
        }
        if (line.size() > 511) line.resize(511);
        size_t lead = 0;
        while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
        line.erase(0, lead);
        if (line.empty() || line[0] == '\n' || line[0] == '\r' || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            in_keymap = ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(), "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        for (int i = 0; i < kActions; ++i) {
            if (!ieq(key.c_str(), kActionNames[i])) continue;
            Action& a = s_actions[i];
            // A repeated line replaces the earlier one instead of adding to it.
            a = Action{};
            parse_value(a, trim(line.substr(eq + 1)));
            // Keeps apply_defaults from giving the action its default keys back. This covers
            // "None", an empty value and a line whose key names are all unknown.
            a.unbound = a.count == 0;
            break;
        }
    }
}

// Characters such as '[' (91) and '`' (96) lie above the range host_keymap_label lets through and
// would show as '?', so punctuation is spelled as a word. Both characters of a shifted pair give
// the same word.
const char* punctuation_word(char c)
{
    switch (c) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

}  // namespace

bool ieq(const char* text, const char* name)
{
    if (!name || !text) return false;
    for (; *text && *name; ++text, ++name)
        if (std::tolower((unsigned char)*text) != std::tolower((unsigned char)*name)) return false;
    // Equal only if both strings ended together, so "Turbo" does not match "TurboToggle".
    return *text == *name;
}

// Fills only actions with no binding that were not unbound on purpose. A second call changes
// nothing, because count is then no longer 0.
void apply_defaults()
{
    for (int i = 0; i < kActions; ++i) {
        Action& a = s_actions[i];
        if (a.count != 0 || a.unbound) continue;
        for (const DefaultBinding& d : kDefaults)
            if (d.action == i) a.bindings[a.count++] = d.b;
    }
}

// Describes the first binding only. The result is the caller's buffer, or a constant empty string
// when there is no room even for the terminator.
const char* host_keymap_label(int action, char* buffer, size_t size)
{
    if (!buffer || size == 0) return "";
    buffer[0] = '\0';
    if (!valid(action)) return buffer;
    const Action& a = s_actions[action];
    std::string text;
    if (a.count == 0) {
        // Reached with unbound false only before the defaults are applied; the two names are the
        // keys kDefaults holds for these actions.
        if (!a.unbound) text = action == 6 ? "F7" : action == 5 ? "F8" : "";
    } else {
        const Binding& b = a.bindings[0];
        if (b.mods & SDL_KMOD_CTRL) text += "Ctrl+";
        if (b.mods & SDL_KMOD_ALT) text += "Alt+";
        if (b.mods & SDL_KMOD_SHIFT) text += "Shift+";
        const char* name = SDL_GetKeyName(b.keycode);
        std::string n = name && name[0] ? name : "?";
        if (n.size() == 1)
            if (const char* w = punctuation_word(n[0])) n = w;
        text += n;
    }
    size_t i = 0;
    // Keeps one byte for the terminator: with size 4, "Ctrl+F" becomes "CTR".
    for (; i < text.size() && i + 1 < size; ++i) {
        const unsigned char c = (unsigned char)std::toupper((unsigned char)text[i]);
        // Works byte by byte, so a non-ASCII letter of two UTF-8 bytes shows as two question
        // marks.
        buffer[i] = c >= 32 && c <= 90 ? (char)c : '?';
    }
    buffer[i] = '\0';
    return buffer;
}

extern "C" {

// Clears the table first, so a reload drops bindings since removed from the file. A null path or a
// file that does not open leaves pure defaults.
void host_keymap_load(const char* path)
{
    for (Action& a : s_actions) a = Action{};
    if (path)
        if (std::FILE* f = psx_fopen_input(path)) {
            read_file(f);
            std::fclose(f);
        }
    apply_defaults();
}

int host_keymap_match_event(int action, uint32_t keycode, uint32_t scancode, uint16_t modifiers)
{
    if (!valid(action)) return 0;
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const Binding& b = a.bindings[i];
        // Either code may match, but scancode 0 is excluded, or an unknown key would match a
        // binding without a scancode. The modifier groups must be equal, not merely present:
        // Ctrl+Alt+Return does not trigger Alt+Return.
        if ((b.keycode == keycode || (scancode > 0 && b.scancode == scancode)) && groups(modifiers) == groups(b.mods))
            return 1;
    }
    return 0;
}

int host_keymap_match(int action, uint32_t keycode, uint16_t modifiers)
{
    if (!valid(action)) return 0;
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; ++i)
        if (a.bindings[i].keycode == keycode && groups(modifiers) == groups(a.bindings[i].mods)) return 1;
    return 0;
}

// Polls held keys instead of events. The array is indexed by scancode, so a binding with scancode
// 0 never matches here.
int host_keymap_down(int action, const bool* keys, uint16_t modifiers)
{
    if (!valid(action) || !keys) return 0;
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const Binding& b = a.bindings[i];
        if (b.scancode >= 1 && b.scancode <= 511 && keys[b.scancode] && groups(modifiers) == groups(b.mods)) return 1;
    }
    return 0;
}

// The savestate menu and the rewind view ask by action number alone: the label, or null when
// the action has none.
const char* host_keymap_label(int action)
{
    // Shared by all calls: the next one overwrites the text, so a caller that needs two labels at
    // once must copy the first.
    static char s_label[64];
    host_keymap_label(action, s_label, sizeof s_label);
    return s_label[0] ? s_label : nullptr;
}

}  // extern "C"
