// The gamepad mapping store behind input.ini: a default mapping row and, per remembered pad (by
// SDL GUID), its name, deadzone and sources. Loaded once per path, queried from memory, rewritten
// whole after every edit while every line outside its own sections is kept.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"

// Turns input.ini into in-memory tables of button sources, one default row plus one row per pad,
// and writes them back after edits. Public calls go through ensure_init, which picks the slot for
// the given spec, loads the file when the path is new to that slot, and otherwise answers from
// memory. Edits change a PadBindMap and then call write_ini, which merges the tables with the
// lines currently on disk. All state sits in the static s_stores table without a lock, so callers
// must not overlap. The vui_psx_ functions at the end are the same calls bound to one spec.
const char* const kPsxPadKeyName[24] = {"up",    "down",    "left",    "right",    "triangle", "circle",
                                        "cross", "square",  "l1",      "l2",       "r1",       "r2",
                                        "l3",    "r3",      "start",   "select",   "ls_up",    "ls_down",
                                        "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
// Runs parallel to kPsxPadKeyName: entry i is the source for key i, so both tables must be
// reordered or extended together. An axis source ends in its direction, as in "lefty-" for ls_up.
const char* const kPsxPadDefaults[24] = {"dpup",    "dpdown",       "dpleft",        "dpright",      "y",
                                         "b",       "a",            "x",             "leftshoulder", "lefttrigger",
                                         "rightshoulder", "righttrigger", "leftstick", "rightstick",  "start",
                                         "back",    "lefty-",       "lefty+",        "leftx-",       "leftx+",
                                         "righty-", "righty+",      "rightx-",       "rightx+"};
namespace {
// Starts the file when write_ini finds no line to keep. It must not hold a [gamepads] or [mapping]
// section, because write_ini appends those itself.
const char kPsxSeed[] =
    "; PSXVarnok input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
// Line prefixes that show a file already has the stick keys. The loader walks this list until it
// meets nullptr, so the terminator must stay last.
const char* const kPsxProbe[] = {"ls_", "rs_", nullptr};
}  // namespace

// The address of this object is its identity: store_for compares pointers, so a copy with equal
// contents would get a slot and a load of its own.
const PadBindSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxProbe, 0};

namespace {

// One slot per spec, claimed at first use and not handed back. Static storage starts zeroed, and a
// null spec marks a free slot.
PadBindStore s_stores[VUI_PAD_MAX_STORES];

// Caps the row loops at 24 keys even if a spec claims more.
int key_count(const PadBindSpec* spec) { return (int)(spec->count < 24 ? spec->count : 24); }

// Cuts to size - 1 bytes and always terminates, so a 48-byte source holds at most 47 characters.
// The size must not be 0, as size - 1 would wrap round and lift the limit.
void copy(char* dst, size_t size, const std::string& s)
{
    const size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

std::string lower(std::string s)
{
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Treats null, empty and exactly "Gamepad" as no name, so the generic word neither replaces a
// stored name in remember nor gets listed by known_at.
bool is_name(const char* n) { return n && n[0] && std::strcmp(n, "Gamepad") != 0; }

PadBindStore* store_for(const PadBindSpec* spec)
{
    // The search for an existing slot finishes before a free one is claimed, so a spec cannot end
    // up with two stores.
    for (PadBindStore& s : s_stores)
        if (s.spec == spec) return &s;
    for (PadBindStore& s : s_stores)
        if (!s.spec) {
            // The clear has to come before the spec is set, since it wipes that field too.
            std::memset(&s, 0, sizeof s);
            s.spec = spec;
            return &s;
        }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise VUI_PAD_MAX_STORES\n", (const void*)spec);
    return nullptr;
}

// The comparison is exact. Ids read from the file were lower-cased by storable_guid, so a caller
// must pass lower case to meet them.
PadBindMap* find_map(PadBindStore* st, const char* guid)
{
    for (PadBindMap& m : st->maps)
        if (m.used && std::strcmp(m.guid, guid) == 0) return &m;
    return nullptr;
}

// Finds the pad's map or claims the first free one; null means that all slots are taken, and the
// callers then drop the edit.
PadBindMap* alloc_map(PadBindStore* st, const std::string& guid)
{
    // The id is cut to 39 characters before the search, so that a longer id finds the entry it was
    // stored under instead of claiming a second one.
    char g[40];
    copy(g, sizeof g, guid);
    if (PadBindMap* m = find_map(st, g)) return m;
    for (PadBindMap& m : st->maps) {
        if (m.used) continue;
        std::memset(&m, 0, sizeof m);
        m.used = 1;
        std::memcpy(m.guid, g, sizeof g);
        m.deadzone = (int32_t)st->spec->default_deadzone;
        // A new pad gets a snapshot of the default row, with the spec's default wherever that row
        // is empty. Later changes to the default row do not reach it. During a load, a pad first
        // met in [gamepads] ahead of [mapping] is therefore seeded before the file's defaults are
        // known, and its own section then overrides the keys it lists.
        for (int k = 0; k < key_count(st->spec); ++k)
            copy(m.sources[k], 48, st->default_row[k][0] ? st->default_row[k] : st->spec->defaults[k]);
        return &m;
    }
    return nullptr;
}

// Stores one "key = source" pair in the row. Unknown keys are ignored, and a repeated key keeps
// its last value. Only the part before the first comma counts: "Y, b" is stored as "y". An empty
// value, "none" or "disabled" leaves the key unbound, held as an empty string.
void parse_mapping_line(const PadBindSpec* spec, char (*row)[48], const std::string& key_in, const std::string& value_in)
{
    std::string key = lower(key_in.substr(0, 31));
    int k = -1;
    for (int i = 0; i < key_count(spec); ++i)
        if (key == spec->key_names[i]) k = i;
    if (k < 0) return;
    std::string v = value_in.substr(0, 47);
    const size_t comma = v.find(',');
    if (comma != std::string::npos) v.resize(comma);
    v = lower(trim(v));
    if (v == "none" || v == "disabled") v.clear();
    copy(row[k], 48, v);
}

// One line of the file as the reader sees it: up to a zero byte, without blanks at its ends.
std::string line_text(const char* p, size_t n) { return trim(std::string(p, strnlen(p, n))); }

// A pad id or name as read from the file, cut to what the store keeps: blanks that the cut leaves
// at the end go, as the next read would drop them.
std::string cut_trimmed(const std::string& s, size_t n) { return trim(s.substr(0, n)); }

// A pad id read from a section name or a [gamepads] key, or "" when it could not be written back as
// both: "=" and "]" would split it, and a leading "#", ";" or "[" would make its line a comment or
// a section.
std::string storable_guid(const std::string& text)
{
    const std::string g = lower(cut_trimmed(text, 39));
    if (g.empty() || g.find_first_of("=]") != std::string::npos || g[0] == '#' || g[0] == ';' || g[0] == '[') return "";
    return g;
}

// Takes a long so that a huge number from strtol is limited before it is narrowed to int: 150
// gives 100, -5 gives 0.
int clamp_dz(long v) { return v < 0 ? 0 : v > 100 ? 100 : (int)v; }

// Names the sections that write_ini drops and regenerates, comments inside them included. The dot
// matters: "mapping.ab" belongs to the store, "mappings" does not. Names must arrive in lower
// case.
bool managed_section(const std::string& name_lower)
{
    return name_lower == "gamepads" || name_lower == "mapping" || name_lower.compare(0, 8, "mapping.") == 0;
}

// Expects a line that starts with "[". For "[mapping]" the bracket closes at index 8, so 7
// characters are taken from index 1. Without a "]" the rest of the line is the name, and text
// after the "]" is ignored.
std::string section_of(const std::string& line)
{
    const size_t close = line.find(']');
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

// Rebuilds the file from the lines on disk now, not from those seen at load, so changes made
// meanwhile in other sections survive. The order is kept lines, [gamepads], [mapping], then one
// section per pad.
void write_ini(PadBindStore* st)
{
    const PadBindSpec* spec = st->spec;
    size_t size = 0;
    char* raw = read_whole(st->path, &size);
    std::string out;
    bool kept_any = false;
    if (raw) {
        bool inside = false;
        size_t start = 0;
        // Running to i == size handles a last line that has no newline; the test on i comes first,
        // so raw[size] is not read.
        for (size_t i = 0; i <= size; ++i) {
            if (i != size && raw[i] != '\n') continue;
            std::string line(raw + start, i - start);
            start = i + 1;
            while (!line.empty() && line.back() == '\r') line.pop_back();  // so that a second save changes nothing
            // Empty lines are dropped because the writer adds its own after each block; keeping
            // them would make the file grow with every save.
            if (line.empty()) continue;
            // Sections are told apart as the reader tells them.
            const std::string text = line_text(line.data(), line.size());
            if (!text.empty() && text[0] == '[') inside = managed_section(lower(section_of(text).substr(0, 95)));
            if (inside) continue;
            out += line + "\n";
            kept_any = true;
        }
        std::free(raw);
    }
    // Also applies when the file held nothing but managed sections, so such a file gains the seed
    // text as well.
    if (!kept_any) out = spec->seed_text ? spec->seed_text : "";
    int width = spec->key_column_width;
    // Without a fixed width, the column fits the longest key. The start value 11 is the length of
    // "name_custom", which is written in each pad section beside the spec's keys.
    if (width <= 0) {
        width = 11;
        for (int k = 0; k < key_count(spec); ++k)
            if ((int)std::strlen(spec->key_names[k]) > width) width = (int)std::strlen(spec->key_names[k]);
    }
    // Keeps the padded lines well inside the 512-byte buffer used below.
    if (width > 64) width = 64;
    char line[512];
    bool named = false;
    for (const PadBindMap& m : st->maps) named = named || (m.used && m.name[0]);
    // The heading is left out when no pad has a name. Unnamed pads still get their own section
    // further down, which is enough for the next load to know them.
    if (named) {
        out += "[gamepads]\n";
        for (const PadBindMap& m : st->maps)
            if (m.used && m.name[0]) {
                out += std::string(m.guid, strnlen(m.guid, sizeof m.guid)) + " = " +
                       std::string(m.name, strnlen(m.name, sizeof m.name)) + "\n";
            }
        out += "\n";
    }
    // An unbound key has to be written as "none". If its line were left out, the next load would
    // keep the default that the row was filled with beforehand, and the key would be bound again.
    auto rows = [&](const char (*row)[48]) {
        for (int k = 0; k < key_count(spec); ++k) {
            std::string key = spec->key_names[k];
            if ((int)key.size() < width) key.append((size_t)(width - (int)key.size()), ' ');
            out += key + " = " + (row[k][0] ? std::string(row[k], strnlen(row[k], 48)) : std::string("none")) + "\n";
        }
        out += "\n";
    };
    out += "[mapping]\n";
    rows(st->default_row);
    for (const PadBindMap& m : st->maps) {
        if (!m.used) continue;
        out += "[mapping." + std::string(m.guid, strnlen(m.guid, sizeof m.guid)) + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "deadzone", clamp_dz(m.deadzone));
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "name_custom", m.name_custom ? 1 : 0);
        out += line;
        rows(m.sources);
    }
    launcher_write_file_atomic(st->path, out.data(), out.size());
}

// Returns the loaded store for the spec, or null for a null spec, a full table or an overlong
// path. A matching path returns at once, so changes made to the file by others are not seen until
// vui_pad_binds_init. Another path reuses the same slot and replaces its contents.
PadBindStore* ensure_init(const PadBindSpec* spec, const char* path_in)
{
    if (!spec) return nullptr;
    PadBindStore* st = store_for(spec);
    if (!st) return nullptr;
    // The fallback name is relative, so it depends on the working directory.
    const char* path = path_in && path_in[0] ? path_in : "input.ini";
    if (st->loaded && std::strcmp(st->path, path) == 0) return st;
    // A cut name could be some other file: such a path is neither read nor written.
    if (std::strlen(path) >= sizeof st->path) {
        static bool s_told = false;
        if (!s_told) std::fprintf(stderr, "[pad_binds] path too long, gamepad mappings are not kept: %s\n", path);
        s_told = true;
        return nullptr;
    }
    copy(st->path, sizeof st->path, path);
    // Defaults go in before the file is read, so keys the file omits keep them. Each counted entry
    // of spec->defaults must be non-null, as it is turned into a std::string.
    for (int k = 0; k < key_count(spec); ++k) copy(st->default_row[k], 48, spec->defaults[k]);
    std::memset(st->maps, 0, sizeof st->maps);
    // Set even if the file turns out to be missing, so that later queries do not try to read it
    // again.
    st->loaded = 1;

    size_t size = 0;
    char* raw = read_whole(st->path, &size);
    bool probe_hit = false;
    const bool probe_on = spec->legacy_probe && spec->legacy_probe[0];
    std::string section;
    PadBindMap* current = nullptr;
    if (raw) {
        size_t start = 0;
        for (size_t i = 0; i <= size; ++i) {
            if (i != size && raw[i] != '\n') continue;
            const std::string line = line_text(raw + start, i - start);
            start = i + 1;
            // The prefix may start a line in any section. One such line, for example "ls_up =
            // lefty-", is enough to count the file as current.
            if (probe_on)
                for (const char* const* p = spec->legacy_probe; *p; ++p)
                    if (line.compare(0, std::strlen(*p), *p) == 0) probe_hit = true;
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
            if (line[0] == '[') {
                section = lower(section_of(line).substr(0, 95));
                // Ends the previous pad's section. Without this, keys of an unrelated section
                // would be stored in that pad's row.
                current = nullptr;
                // The length test skips "[mapping.]", which carries no id.
                const std::string guid = section.size() > 8 && section.compare(0, 8, "mapping.") == 0
                                             ? storable_guid(section.substr(8))
                                             : std::string();
                if (!guid.empty()) current = alloc_map(st, guid);
                continue;
            }
            // Splits at the first "=", so a pad name may itself contain that sign.
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq);
            while (!key.empty() && std::isspace((unsigned char)key.back())) key.pop_back();
            size_t vs = eq + 1;
            while (vs < line.size() && std::isspace((unsigned char)line[vs])) ++vs;
            const std::string value = line.substr(vs);
            if (section == "gamepads") {
                const std::string guid = storable_guid(key);
                // A line here is enough to make a pad known, even without a [mapping.<guid>]
                // section. If that section came earlier, the same map is found and only gains the
                // name.
                if (PadBindMap* m = guid.empty() ? nullptr : alloc_map(st, guid))
                    copy(m->name, sizeof m->name, cut_trimmed(value, 63));
            } else if (section == "mapping") {
                parse_mapping_line(spec, st->default_row, key, value);
            } else if (current) {
                const std::string k = lower(key);
                // Text that does not start with a number reads as 0.
                if (k == "deadzone") current->deadzone = clamp_dz(std::strtol(value.c_str(), nullptr, 10));
                else if (k == "name_custom") current->name_custom = std::strtol(value.c_str(), nullptr, 10) != 0;
                else if (k == "name") {
                    // A name inside the pad's own section only fills a gap, so [gamepads] wins
                    // whichever comes first. The writer puts names only in [gamepads], so the next
                    // save moves it there.
                    if (!current->name[0]) copy(current->name, sizeof current->name, cut_trimmed(value, 63));
                } else parse_mapping_line(spec, current->sources, key, value);
            }
        }
        std::free(raw);
    }
    bool healed = heal_cardinals(spec, st->default_row) != 0;
    // The heal call stands left of the || on purpose: the other way round, one healed row would
    // short-circuit the call for the pads after it.
    for (PadBindMap& m : st->maps)
        if (m.used) healed = heal_cardinals(spec, m.sources) != 0 || healed;
    // A missing file is created; a file from before the stick keys is upgraded.
    if (!raw || (probe_on && !probe_hit) || healed) write_ini(st);
    return st;
}

}  // namespace

// Repairs doubled sources within the spec's cardinal range and returns 1 if a row changed. An
// entry goes back to its default when it holds the default of another entry that still has it.
// With up and down in range, up = dpdown beside down = dpdown makes up dpup again. A true swap, up
// = dpdown and down = dpup, stays, because neither entry holds its own default.
int heal_cardinals(const PadBindSpec* spec, char (*row)[48])
{
    if (!spec || !row) return 0;
    const int n = key_count(spec);
    int start = spec->cardinal_start < 0 ? 0 : spec->cardinal_start;
    int end = start + spec->cardinal_count;
    if (end > n) end = n;
    int healed = 0;
    for (int i = start; i < end; ++i) {
        if (!row[i][0] || std::strcmp(row[i], spec->defaults[i]) == 0) continue;
        for (int k = start; k < end; ++k)
            if (k != i && std::strcmp(spec->defaults[k], row[i]) == 0 && std::strcmp(row[k], spec->defaults[k]) == 0) {
                copy(row[i], 48, spec->defaults[i]);
                healed = 1;
                break;
            }
    }
    return healed;
}

// The result points into the static table, so the caller must not free it, and later edits or a
// load of another path for this spec change what it shows.
const PadBindStore* vui_pad_binds_store(const PadBindSpec* spec, const char* path) { return ensure_init(spec, path); }

// Clearing the flag forces a fresh read even when the path is unchanged.
void vui_pad_binds_init(const PadBindSpec* spec, const char* path)
{
    if (!spec) return;
    if (PadBindStore* st = store_for(spec)) st->loaded = 0;
    ensure_init(spec, path);
}

// Takes the first non-empty source from the pad's map, the default row and the spec's defaults, in
// that order. An unknown pad thus shows the default row, and a key out of range gives "(unbound)".
void vui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int key, char* buffer, size_t size)
{
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    PadBindStore* st = ensure_init(spec, path);
    const char* text = "(unbound)";
    if (st && key >= 0 && key < key_count(spec)) {
        const PadBindMap* m = guid && guid[0] ? find_map(st, guid) : nullptr;
        if (m && m->sources[key][0]) text = m->sources[key];
        else if (st->default_row[key][0]) text = st->default_row[key];
        else if (spec->defaults[key] && spec->defaults[key][0]) text = spec->defaults[key];
    }
    lm_copy_text(buffer, size, text);
}

// Kind 1 binds a button, kind 2 an axis with direction, and other kinds unbind the key. A pad not
// seen before is created first, so its remaining keys start from the defaults.
void vui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int key, int kind, int number,
                       int direction)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0] || key < 0 || key >= key_count(spec)) return;
    PadBindMap* m = alloc_map(st, guid);
    if (!m) return;
    // Clearing first is what makes other kinds an unbind; write_ini then stores "none".
    m->sources[key][0] = '\0';
    if (kind == 2) {
        const char* n = sdl3::SDL_GetGamepadStringForAxis(number);
        // Adds the sign the default table uses: axis "leftx" with direction -1 becomes "leftx-". A
        // direction of 0 counts as positive.
        std::snprintf(m->sources[key], 48, "%s%c", n ? n : "axis", direction >= 0 ? '+' : '-');
    } else if (kind == 1) {
        const char* n = sdl3::SDL_GetGamepadStringForButton(number);
        copy(m->sources[key], 48, n ? n : "");
    }
    write_ini(st);
}

// Restores the spec's built-in sources, not the file's [mapping] row, and leaves the name and
// deadzone alone.
void vui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0]) return;
    PadBindMap* m = alloc_map(st, guid);
    if (!m) return;
    for (int k = 0; k < key_count(spec); ++k) copy(m->sources[k], 48, spec->defaults[k]);
    write_ini(st);
}

// Records a pad without overriding the user: a custom name is kept unless it is empty, and a
// negative deadzone means no change.
void vui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name, int deadzone)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0]) return;
    PadBindMap* m = alloc_map(st, guid);
    if (!m) return;
    if (is_name(name) && (!m->name_custom || !m->name[0])) copy(m->name, sizeof m->name, name);
    if (deadzone >= 0) m->deadzone = deadzone > 100 ? 100 : deadzone;
    write_ini(st);
}

// An empty name keeps the old one, but a negative deadzone sets the spec's default, unlike in
// vui_pad_binds_remember.
void vui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                int custom, int deadzone)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0]) return;
    PadBindMap* m = alloc_map(st, guid);
    if (!m) return;
    if (name && name[0]) copy(m->name, sizeof m->name, name);
    m->name_custom = custom ? 1 : 0;
    m->deadzone = clamp_dz(deadzone < 0 ? (long)spec->default_deadzone : deadzone);
    write_ini(st);
}

void vui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0] || !name || !name[0]) return;
    PadBindMap* m = alloc_map(st, guid);
    if (!m) return;
    copy(m->name, sizeof m->name, name);
    // Marks the name as the user's, so that vui_pad_binds_remember does not replace it.
    m->name_custom = 1;
    write_ini(st);
}

// Looks the pad up without creating it, so an unknown id causes no write.
void vui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0]) return;
    PadBindMap* m = find_map(st, guid);
    if (!m) return;
    // Zeroing clears the used flag and frees the slot. Indices for vui_pad_binds_known_at shift
    // down after it, and the next new pad takes the first free slot, so list order is not age
    // order.
    std::memset(m, 0, sizeof *m);
    write_ini(st);
}

int vui_pad_binds_known_count(const PadBindSpec* spec, const char* path)
{
    PadBindStore* st = ensure_init(spec, path);
    int n = 0;
    if (st)
        for (const PadBindMap& m : st->maps) n += m.used ? 1 : 0;
    return n;
}

int vui_pad_binds_known_at(const PadBindSpec* spec, const char* path, int index, char* guid, size_t guid_size,
                           char* name, size_t name_size)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || index < 0) return 0;
    for (const PadBindMap& m : st->maps) {
        // Unused slots do not count, as the || stops before the decrement. With slots 0 and 2 in
        // use, index 1 skips slot 0, passes slot 1 and returns slot 2.
        if (!m.used || index-- > 0) continue;
        if (guid && guid_size) lm_copy_text(guid, guid_size, m.guid);
        if (name && name_size) {
            if (is_name(m.name)) {
                lm_copy_text(name, name_size, m.name);
            } else {
                const size_t n = std::strlen(m.guid);
                char text[64];
                // Shows the last eight characters of the id to tell unnamed pads apart. The length
                // test keeps n - 8 from wrapping below zero.
                if (n > 7) std::snprintf(text, sizeof text, "Controller \xE2\x80\xA6%s", m.guid + n - 8);
                else std::snprintf(text, sizeof text, "Controller");
                lm_copy_text(name, name_size, text);
            }
        }
        return 1;
    }
    return 0;
}

// Gives the stored name as it is, without the made-up label of vui_pad_binds_known_at; an unknown
// pad gives an empty string.
void vui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* buffer, size_t size)
{
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0]) return;
    if (const PadBindMap* m = find_map(st, guid)) lm_copy_text(buffer, size, m->name);
}

int vui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = ensure_init(spec, path);
    if (!st || !guid || !guid[0]) return 0;
    const PadBindMap* m = find_map(st, guid);
    return m && m->name_custom ? 1 : 0;
}

int vui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid)
{
    PadBindStore* st = ensure_init(spec, path);
    // The store is also null for a null spec, hence the second check.
    if (!st) return spec ? (int)spec->default_deadzone : 0;
    const PadBindMap* m = guid && guid[0] ? find_map(st, guid) : nullptr;
    return m ? clamp_dz(m->deadzone) : (int)spec->default_deadzone;
}

// Swaps the file name after the last slash of either kind: "cfg/input.ini" with "pads.ini" gives
// "cfg/pads.ini". A path without a slash gives the bare file name.
std::string vui_pad_binds_sibling(const char* path, const char* file_name)
{
    std::string out;
    if (path) {
        const char* s = std::strrchr(path, '/');
        const char* b = std::strrchr(path, '\\');
        const char* last = s > b ? s : b;
        if (last) out.assign(path, (size_t)(last - path + 1));
    }
    out += file_name ? file_name : "";
    return out;
}

void vui_pad_binds_sibling_path(const char* path, const char* file_name, char* buffer, size_t size)
{
    // The size check is required by copy, which subtracts one from it.
    if (!buffer || size == 0) return;
    copy(buffer, size, vui_pad_binds_sibling(path, file_name));
}

// This and the wrappers below pass the same spec address, so they share one store.
void vui_psx_pad_binds_init(const char* p) { vui_pad_binds_init(&kPsxPadSpec, p); }
void vui_psx_pad_binds_label(const char* p, const char* g, int k, char* b, size_t n)
{
    vui_pad_binds_label(&kPsxPadSpec, p, g, k, b, n);
}
// The direction dir matters only for an axis, kind 2.
void vui_psx_pad_binds_set(const char* p, const char* g, int k, int kind, int num, int dir)
{
    vui_pad_binds_set(&kPsxPadSpec, p, g, k, kind, num, dir);
}
void vui_psx_pad_binds_reset(const char* p, const char* g) { vui_pad_binds_reset(&kPsxPadSpec, p, g); }
void vui_psx_pad_binds_remember(const char* p, const char* g, const char* n, int dz)
{
    vui_pad_binds_remember(&kPsxPadSpec, p, g, n, dz);
}
void vui_psx_pad_binds_save_profile(const char* p, const char* g, const char* n, int c, int dz)
{
    vui_pad_binds_save_profile(&kPsxPadSpec, p, g, n, c, dz);
}
void vui_psx_pad_binds_rename(const char* p, const char* g, const char* n) { vui_pad_binds_rename(&kPsxPadSpec, p, g, n); }
void vui_psx_pad_binds_delete(const char* p, const char* g) { vui_pad_binds_delete(&kPsxPadSpec, p, g); }
int vui_psx_pad_binds_known_count(const char* p) { return vui_pad_binds_known_count(&kPsxPadSpec, p); }
int vui_psx_pad_binds_known_at(const char* p, int i, char* g, size_t gs, char* n, size_t ns)
{
    return vui_pad_binds_known_at(&kPsxPadSpec, p, i, g, gs, n, ns);
}
void vui_psx_pad_binds_name(const char* p, const char* g, char* b, size_t n) { vui_pad_binds_name(&kPsxPadSpec, p, g, b, n); }
int vui_psx_pad_binds_name_is_custom(const char* p, const char* g) { return vui_pad_binds_name_is_custom(&kPsxPadSpec, p, g); }
// The spec is never null here, so an unknown pad or an unusable path yields its default deadzone.
int vui_psx_pad_binds_deadzone(const char* p, const char* g) { return vui_pad_binds_deadzone(&kPsxPadSpec, p, g); }
