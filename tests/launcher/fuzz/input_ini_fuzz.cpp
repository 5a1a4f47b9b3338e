// libFuzzer target: the gamepad mapping store behind input.ini. A file is read, changed by one
// edit the launcher makes (the first byte picks which) and written; reading what was written
// must give the same store, and writing it again the same text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/binds/binds.h"
#include "tests/launcher/fuzz/fuzz_dir.h"

namespace fs = std::filesystem;
using launcher_fuzz::get;
using launcher_fuzz::put;

namespace {

struct Row {
    std::string guid, name;
    uint32_t custom;
    int32_t deadzone;
    std::vector<std::string> sources;
    bool operator<(const Row& o) const { return guid < o.guid; }
    bool operator==(const Row& o) const
    {
        return std::tie(guid, name, custom, deadzone, sources) == std::tie(o.guid, o.name, o.custom, o.deadzone, o.sources);
    }
};

struct Snapshot {
    std::vector<std::string> defaults;
    std::vector<Row> maps;
    bool operator==(const Snapshot& o) const { return defaults == o.defaults && maps == o.maps; }
};

std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The store's memory; with `healed`, as reading heals it (a d-pad key bound to another's default
// goes back to its own: an edit may leave such a row, the next read mends it).
Snapshot snapshot(const char* path, bool healed = false)
{
    Snapshot s;
    const PadBindStore* st = vui_pad_binds_store(&kPsxPadSpec, path);
    if (!st) __builtin_trap();
    auto add_row = [healed](const char (*row)[48], std::vector<std::string>& out) {
        char copy[VUI_PAD_MAX_KEYS][48];
        std::memcpy(copy, row, sizeof copy);
        if (healed) heal_cardinals(&kPsxPadSpec, copy);
        for (const auto& src : copy) out.push_back(field(src, sizeof src));
    };
    add_row(st->default_row, s.defaults);
    for (const PadBindMap& m : st->maps) {
        if (!m.used) continue;
        Row r{field(m.guid, sizeof m.guid), field(m.name, sizeof m.name), m.name_custom, m.deadzone, {}};
        add_row(m.sources, r.sources);
        s.maps.push_back(std::move(r));
    }
    std::sort(s.maps.begin(), s.maps.end());
    return s;
}

// A name the launcher could be given: printable, without blanks at its ends.
std::string edit_name(const uint8_t* data, size_t size)
{
    std::string n;
    for (size_t i = 0; i < size && n.size() < 40; ++i)
        if (data[i] >= 0x21 && data[i] <= 0x7E) n += static_cast<char>(data[i]);
    return n.empty() ? std::string("Pad") : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const fs::path& dir = launcher_fuzz::work_dir("input_ini");
    const std::string path = (dir / "input.ini").string();
    const uint8_t op = data[0], arg = data[1];
    put(path, data + 2, size - 2);
    vui_psx_pad_binds_init(path.c_str());

    // The pad the edit is for: one the file names, or a new one.
    char guid[40] = "03000000de280000ff11000001000000";
    const int known = vui_psx_pad_binds_known_count(path.c_str());
    if (known > 0 && (arg & 1)) vui_psx_pad_binds_known_at(path.c_str(), (arg >> 1) % known, guid, sizeof guid, nullptr, 0);
    const std::string name = edit_name(data + 2, size - 2 < 48 ? size - 2 : 48);
    switch (op % 6) {
    case 0: vui_psx_pad_binds_set(path.c_str(), guid, arg % 24, 1, arg % 21, 0); break;
    case 1: vui_psx_pad_binds_set(path.c_str(), guid, arg % 24, 2, arg % 6, arg & 0x80 ? 1 : -1); break;
    case 2: vui_psx_pad_binds_remember(path.c_str(), guid, name.c_str(), arg % 120 - 10); break;
    case 3: vui_psx_pad_binds_save_profile(path.c_str(), guid, name.c_str(), arg & 1, arg % 120 - 10); break;
    case 4: vui_psx_pad_binds_rename(path.c_str(), guid, name.c_str()); break;
    default: vui_psx_pad_binds_delete(path.c_str(), guid); break;
    }
    const Snapshot written = snapshot(path.c_str(), true);
    vui_psx_pad_binds_init(path.c_str());
    if (!(snapshot(path.c_str()) == written)) __builtin_trap();
    // Rewrites that change nothing of the store settle on one text (the first may drop blank
    // lines of the user's own sections, and the pads' sections come in the order the last read
    // met them, named pads first).
    if (vui_psx_pad_binds_known_count(path.c_str()) == 0) return 0;
    vui_psx_pad_binds_known_at(path.c_str(), 0, guid, sizeof guid, nullptr, 0);
    for (int settle = 0; settle < 2; ++settle) {
        vui_psx_pad_binds_init(path.c_str());
        vui_psx_pad_binds_remember(path.c_str(), guid, nullptr, -1);
    }
    const std::string text = get(path);
    vui_psx_pad_binds_init(path.c_str());
    vui_psx_pad_binds_remember(path.c_str(), guid, nullptr, -1);
    if (get(path) != text || !(snapshot(path.c_str()) == written)) __builtin_trap();
    return 0;
}
