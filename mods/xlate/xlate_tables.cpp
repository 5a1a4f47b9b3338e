// Translation tables: the TOML files of the translations folder read into the message table,
// the fixed-address items and the VRAM patches for the current language.
#include <cstdio>
#include <cstdlib>

#include "config/toml_input.h"
#include "core/exec/dispatch_gates.h"
#include "mods/fnv1a.h"
#include "mods/xlate/text_xlate.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace xlate {

// Held by text_xlate_init, text_xlate_set_language and text_xlate_table_keys while they touch the
// table, the language or the folder. It is not recursive, so load_tables_locked must not take it
// again.
std::mutex g_mtx;
// Keyed by the FNV-1a 64 hash of an entry's source bytes, so a lookup needs the same bytes hashed
// the same way.
std::unordered_map<uint64_t, TableEntry> g_table;
std::vector<XlateGlyphLabel> g_glyph_labels;
std::vector<XlateMsgInplace> g_msg_inplace;
std::vector<XlateSep> g_msg_seps;
std::vector<XlateVramPatch> g_vram_patches;
// Shares its key with g_table, which is how a load can mark the captured strings that have a
// translation.
std::unordered_map<uint64_t, CapturedString> g_inv;
std::string g_lang = "en";
fs::path g_dir;
std::atomic<int> g_apply_armed{0}, g_capture_on{0};
std::atomic<int> g_glyph_pending{0}, g_msg_inplace_pending{0}, g_msg_sep_pending{0}, g_vram_patch_n{0};
std::atomic<uint64_t> g_calls{0}, g_hits{0};
// One bit for each possible value of a hash's top 16 bits. A clear bit proves that a loaded table
// lacks the hash; a set bit proves nothing, since different hashes can share it.
std::atomic<uint64_t> g_table_filter[kTableFilterWords];

// The dispatch gate follows the two switches: called after every write of either.
void dispatch_gate_refresh()
{
    const int on = (g_apply_armed.load() | g_capture_on.load()) != 0 ? 1 : 0;
    __atomic_store_n(&g_text_xlate_dispatch_on, on, __ATOMIC_RELAXED);
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_XLATE, on);
}

}  // namespace xlate

using namespace xlate;

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The key's value when it holds the kind asked for; a value of another kind counts as absent.
const toml::value* find_key(const toml::value& table, const std::string& key)
{
    // The argument must already be a table. xlate_read_file_text checks the root and read_array
    // checks each element before any reader gets here. The kind of the value found is left to the
    // callers to test.
    const auto& t = table.as_table();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

bool get_string(const toml::value& table, const std::string& key, std::string& out)
{
    const toml::value* v = find_key(table, key);
    // On failure the output string keeps its old content, which lets get_language_text try a
    // second key into the same string.
    if (!v || !v->is_string()) return false;
    out = v->as_string().str;
    return true;
}

int64_t get_int(const toml::value& table, const std::string& key, int64_t fallback)
{
    const toml::value* v = find_key(table, key);
    return v && v->is_integer() ? v->as_integer() : fallback;
}

// The language's text, else the "en" text (suffix "_hex" for pixels).
bool get_language_text(const toml::value& table, const std::string& lang, const char* suffix, std::string& out)
{
    // With language "fr" and suffix "_hex" this tries "fr_hex", then "en_hex". A string that is
    // present but empty still counts as found and stops the fallback.
    return get_string(table, lang + suffix, out) || get_string(table, std::string("en") + suffix, out);
}

bool guest_address(int64_t v, uint32_t& out)
{
    // Zero is refused along with negative and over-wide values, so callers can pass 0 to get_int
    // as the default for a missing address.
    if (v <= 0 || v > 0xFFFFFFFFll) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

void read_entry(const toml::value& t, const std::string& lang, XlateFileItems& out)
{
    std::string hex, text, term;
    if (!get_string(t, "src_hex", hex)) return;
    XlateEntry e;
    e.src = hex_to_bytes(hex);
    // An entry is dropped alone, without failing its file, when its source bytes are malformed or
    // empty or when no non-empty text is found.
    if (e.src.empty() || !get_language_text(t, lang, "", e.text) || e.text.empty()) return;
    // A missing or unrecognised terminator name leaves the default that XlateEntry starts with.
    if (get_string(t, "term", term)) {
        if (term == "ffff" || term == "FFFF") e.term = kXlateTermFfff;
        else if (term == "none") e.term = kXlateTermNone;
    }
    uint32_t addr = 0;
    // The address is optional: without a valid one the entry still goes into the hash table, but
    // load_tables_locked makes no in-place item from it.
    if (guest_address(get_int(t, "ram_addr", 0), addr)) e.ram_addr = addr;
    out.entries.push_back(std::move(e));
}

void read_glyph_label(const toml::value& t, const std::string& lang, XlateFileItems& out)
{
    XlateGlyphLabel g;
    std::string hex;
    if (!guest_address(get_int(t, "addr", 0), g.addr) || !get_string(t, "src_hex", hex)) return;
    g.src = hex_to_bytes(hex);
    // Unlike an entry, a label may have an empty text as long as the key exists.
    if (g.src.empty() || !get_language_text(t, lang, "", g.text)) return;
    // The width defaults to the source length and may not be smaller. For a four-byte source, no
    // width gives 4, a width of 6 is kept and a width of 3 drops the label.
    const int64_t width = get_int(t, "width", static_cast<int64_t>(g.src.size()));
    if (width < static_cast<int64_t>(g.src.size()) || width > 0xFFFFFFFFll) return;
    g.width = static_cast<uint32_t>(width);
    out.glyph_labels.push_back(std::move(g));
}

void read_vram_patch(const toml::value& t, const std::string& lang, XlateFileItems& out)
{
    // The defaults are values the next check refuses, so a patch missing any of its four numbers
    // is dropped.
    const int64_t x = get_int(t, "x", -1), y = get_int(t, "y", -1), w = get_int(t, "w", 0), h = get_int(t, "h", 0);
    // Compared as room left, so that no sum of two values from the file can overflow.
    if (x < 0 || x >= 1024 || y < 0 || y >= 512 || w <= 0 || h <= 0 || w > 1024 - x || h > 512 - y) return;
    std::string src, dst;
    if (!get_string(t, "src_hex", src) || !get_language_text(t, lang, "_hex", dst)) return;
    XlateVramPatch p;
    p.x = static_cast<int32_t>(x);
    p.y = static_cast<int32_t>(y);
    p.w = static_cast<int32_t>(w);
    p.h = static_cast<int32_t>(h);
    p.src = hex_to_halfwords(src);
    p.dst = hex_to_halfwords(dst);
    // The range check above limits the product to 1024 * 512 = 524288, so it cannot overflow. Both
    // pixel strings must hold exactly one halfword per position: a 2 by 1 patch needs eight hex
    // digits in each.
    const size_t n = static_cast<size_t>(w * h);
    if (p.src.size() != n || p.dst.size() != n) return;
    out.vram_patches.push_back(std::move(p));
}

void read_sep(const toml::value& t, XlateFileItems& out)
{
    XlateSep s;
    if (guest_address(get_int(t, "addr", 0), s.addr)) out.seps.push_back(s);
}

// The tables of one array key; a non-table element fails the file.
template <typename Read>
bool read_array(const toml::value& root, const char* key, Read read)
{
    const toml::value* v = find_key(root, key);
    // A missing key, or one that is not an array, is accepted as an empty list.
    if (!v || !v->is_array()) return true;
    for (const toml::value& item : v->as_array()) {
        if (!item.is_table()) return false;
        read(item);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> hex_to_bytes(const std::string& text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        // One bad character, even a space, empties the whole result, and the readers here then
        // reject the item instead of using a partial byte string.
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string& text)
{
    const std::vector<uint8_t> bytes = hex_to_bytes(text);
    if (bytes.size() % 2) return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    // The low byte comes first: "3412" becomes the bytes 0x34, 0x12 and then the halfword 0x1234.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

bool xlate_read_file_text(const std::string& bytes, const std::string& name, const std::string& lang, bool fixed_items,
                          XlateFileItems& out)
{
    // Items gather in a local, so a file that fails halfway leaves the caller's output untouched.
    XlateFileItems items;
    try {
        const toml::value root = parse_toml_text(bytes, name);
        if (!root.is_table()) return false;
        if (!read_array(root, "entry", [&](const toml::value& t) { read_entry(t, lang, items); })) return false;
        if (!read_array(root, "glyph_label", [&](const toml::value& t) {
                // With fixed items off the elements are skipped, yet read_array still checks their
                // shape, so a malformed array fails the file under every language.
                if (fixed_items) read_glyph_label(t, lang, items);
            }))
            return false;
        if (!read_array(root, "vram_patch", [&](const toml::value& t) {
                if (fixed_items) read_vram_patch(t, lang, items);
            }))
            return false;
        if (!read_array(root, "msg_sep", [&](const toml::value& t) {
                if (fixed_items) read_sep(t, items);
            }))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    out = std::move(items);
    return true;
}

// The caller must hold g_mtx. Everything is rebuilt from scratch: lists and filter are emptied,
// each readable .toml file is merged in, then the pending counts, apply switch, gate, filter and
// captured marks are derived from the result.
size_t xlate::load_tables_locked()
{
    g_table.clear();
    g_glyph_labels.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_vram_patches.clear();
    g_glyph_pending = g_msg_inplace_pending = g_msg_sep_pending = g_vram_patch_n = 0;
    for (auto& word : g_table_filter) word.store(0, std::memory_order_relaxed);
    // Captured strings survive a reload; only their translated marks are recomputed.
    for (auto& [hash, captured] : g_inv) {
        (void)hash;
        captured.translated = 0;
    }
    std::error_code ec;
    if (g_dir.empty() || !fs::is_directory(g_dir, ec)) {
        // Without a folder nothing can be applied, but the gate stays open if capture is on.
        g_apply_armed = 0;
        dispatch_gate_refresh();
        return 0;
    }
    // For these codes the entries are still read, so captured strings can be marked as translated,
    // while fixed items are skipped and applying stays off.
    const bool allowed = !(g_lang.empty() || g_lang == "off" || g_lang == "jp");
    size_t stored = 0, files = 0;
    // The error-code forms keep a failing directory read from throwing; the loop ends and the
    // files already read are kept.
    for (fs::directory_iterator it(g_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".toml" || !it->is_regular_file(ec)) continue;
        std::string bytes;
        if (std::FILE* f = std::fopen(psx_path_text(path).c_str(), "rb")) {
            char chunk[65536];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
            std::fclose(f);
        } else {
            continue;
        }
        XlateFileItems items;
        if (!xlate_read_file_text(bytes, psx_path_text(path), g_lang, allowed, items)) continue;
        ++files;
        for (XlateEntry& e : items.entries) {
            // A repeated source overwrites the earlier text, and since directory order is
            // unspecified, the winner between two files is too. The returned count includes both,
            // so it can exceed the table's size.
            TableEntry& slot = g_table[psx_fnv1a64(e.src.data(), e.src.size())];
            // The text is copied here because the in-place item below may move it out of the
            // entry.
            slot.text = e.text;
            slot.term = e.term;
            ++stored;
            if (e.ram_addr) g_msg_inplace.push_back({e.ram_addr, std::move(e.src), std::move(e.text), e.term, 0});
        }
        for (XlateGlyphLabel& g : items.glyph_labels) g_glyph_labels.push_back(std::move(g));
        for (XlateVramPatch& v : items.vram_patches) g_vram_patches.push_back(std::move(v));
        for (const XlateSep& s : items.seps) g_msg_seps.push_back(s);
    }
    g_glyph_pending = static_cast<int>(g_glyph_labels.size());
    g_msg_inplace_pending = static_cast<int>(g_msg_inplace.size());
    g_msg_sep_pending = static_cast<int>(g_msg_seps.size());
    g_vram_patch_n = static_cast<int>(g_vram_patches.size());
    g_apply_armed = allowed && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                                !g_msg_inplace.empty() || !g_msg_seps.empty());
    dispatch_gate_refresh();
    for (const auto& [hash, entry] : g_table) {
        (void)entry;
        // A hash whose top 16 bits are 0x0085 gives 133: word 133 >> 6 = 2, bit 133 & 63 = 5.
        const uint32_t bit = static_cast<uint32_t>(hash >> 48);
        g_table_filter[bit >> 6].fetch_or(uint64_t{1} << (bit & 63), std::memory_order_relaxed);
    }
    for (auto& [hash, captured] : g_inv)
        if (g_table.count(hash)) captured.translated = 1;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 stored, g_glyph_labels.size(), g_vram_patches.size(), g_msg_inplace.size(), files,
                 psx_path_text(g_dir).c_str(), g_lang.c_str(), g_apply_armed ? "on" : "off");
    return stored;
}

// The keys come in the map's unspecified order.
std::vector<uint64_t> text_xlate_table_keys()
{
    std::lock_guard<std::mutex> lock(g_mtx);
    std::vector<uint64_t> keys;
    for (const auto& [hash, entry] : g_table) {
        (void)entry;
        keys.push_back(hash);
    }
    return keys;
}

}  // namespace PSXVarnokV4

using namespace PSXVarnokV4;

extern "C" {

void text_xlate_init(const char* base_folder, const char* language)
{
    const char* env_lang = std::getenv("PSX_LANG");
    std::lock_guard<std::mutex> lock(g_mtx);
    // The environment outranks the argument; when both are missing or empty the current language
    // stays.
    if (env_lang && env_lang[0]) g_lang = env_lang;
    else if (language && language[0]) g_lang = language;
    if (base_folder && base_folder[0]) g_dir = psx_path(base_folder) / "translations";
    if (const char* cap = std::getenv("PSX_XLATE_CAPTURE")) {
        // Any other first character leaves the capture switch as it was.
        if (cap[0] == '0') g_capture_on = 0;
        else if (cap[0] == '1') g_capture_on = 1;
        dispatch_gate_refresh();
    }
    load_tables_locked();
}

void text_xlate_set_language(const char* language)
{
    const char* env_lang = std::getenv("PSX_LANG");
    // A set PSX_LANG also overrides later language changes. The null check matters because a
    // std::string must not be built from a null pointer.
    const std::string code = env_lang && env_lang[0] ? env_lang : language ? language : "";
    std::lock_guard<std::mutex> lock(g_mtx);
    // Choosing the current language again does not reread the files.
    if (code == g_lang) return;
    g_lang = code;
    load_tables_locked();
}

}
