// In-game text translation: the tables read from the "translations" folder, the dispatch hook
// that repoints text arguments at translated Shift-JIS copies, the fixed-address and VRAM patches
// and the debug answers. May call guest RAM, the code guard, GPU VRAM access and the TOML reader.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "mods/mod_runtime.h"

extern "C" {
void text_xlate_init(const char* base_folder, const char* language);
void text_xlate_set_language(const char* language);
// The answer to a debug command (null means "stats") as NUL-terminated JSON; bytes written.
size_t text_xlate_debug_json(const char* command, char* buffer, size_t size);
}

namespace PSXVarnokV4 {

// ---- Text forms ----
enum XlateTerm : uint32_t { kXlateTermNone = 0, kXlateTermNul = 1, kXlateTermFfff = 2 };

// Pairs of hex digits (either case); an odd last digit is ignored; any other character gives nothing.
std::vector<uint8_t> hex_to_bytes(const std::string& text);
// hex_to_bytes taken as little-endian 16-bit values; an odd byte count gives nothing.
std::vector<uint16_t> hex_to_halfwords(const std::string& text);
// The next code point of UTF-8 text at i (advancing i); a byte it cannot read gives a space.
uint32_t xlate_next_code_point(const std::string& text, size_t& i);
// A code point as the game's full-width Shift-JIS character (the full-width space for anything unmapped).
uint16_t fw_sjis_for_code_point(uint32_t code);
uint16_t fw_sjis_for_ascii(uint8_t c);
// UTF-8 text in the game's byte form: CR, FF and LF as single bytes, every other character as
// two bytes, high byte first unless little_endian.
std::string sj_transcode(const std::string& text, bool little_endian);

// ---- Tables (one translation file's items, and the loaded set) ----
struct XlateEntry {
    std::vector<uint8_t> src;
    std::string text;
    uint32_t term = kXlateTermNul;
    uint32_t ram_addr = 0;
};
struct XlateGlyphLabel {
    uint32_t addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    uint32_t width = 0;
    uint8_t patched = 0;
};
struct XlateMsgInplace {
    uint32_t addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    uint32_t term = kXlateTermNul;
    uint8_t patched = 0;
};
struct XlateSep {
    uint32_t addr = 0;
    uint8_t patched = 0;
};
struct XlateVramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src, dst;
    uint64_t applied = 0;
};
struct XlateFileItems {
    std::vector<XlateEntry> entries;
    std::vector<XlateGlyphLabel> glyph_labels;
    std::vector<XlateVramPatch> vram_patches;
    std::vector<XlateSep> seps;
};

// Reads one translation file's text for a language: false (and nothing kept) when it does not
// parse or one of its arrays holds a non-table; items lacking a required key or out of range
// are left out. Fixed-address items are read only when `fixed_items` is set.
bool xlate_read_file_text(const std::string& bytes, const std::string& name, const std::string& lang, bool fixed_items,
                          XlateFileItems& out);

// ---- State shared by the room's sources; everything but the flags and counters under g_mtx ----
namespace xlate {

struct TableEntry {
    std::string text;
    uint32_t term = kXlateTermNul;
};
struct CapturedString {
    uint8_t bytes[96];
    uint16_t stored_len = 0;
    uint16_t full_len = 0;
    uint32_t term = kXlateTermNul;
    uint32_t addr = 0, pc = 0, ra = 0;
    uint32_t frame = 0;
    uint64_t count = 0;
    uint8_t translated = 0;
};

constexpr size_t kCaptureLimit = 60000;

extern std::mutex g_mtx;
extern std::unordered_map<uint64_t, TableEntry> g_table;
extern std::vector<XlateGlyphLabel> g_glyph_labels;
extern std::vector<XlateMsgInplace> g_msg_inplace;
extern std::vector<XlateSep> g_msg_seps;
extern std::vector<XlateVramPatch> g_vram_patches;
extern std::unordered_map<uint64_t, CapturedString> g_inv;
extern std::string g_lang;
extern std::filesystem::path g_dir;
extern std::atomic<int> g_apply_armed, g_capture_on;
extern std::atomic<int> g_glyph_pending, g_msg_inplace_pending, g_msg_sep_pending, g_vram_patch_n;
extern std::atomic<uint64_t> g_calls, g_hits;
// One bit per table hash (its top 16 bits), set at every load: the dispatch hook looks here before
// it takes the lock, and a set bit only sends it on to the table itself.
constexpr uint32_t kTableFilterWords = 1024;
extern std::atomic<uint64_t> g_table_filter[kTableFilterWords];
inline bool table_filter_may_hold(uint64_t hash)
{
    const uint32_t bit = static_cast<uint32_t>(hash >> 48);
    return (g_table_filter[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
}

// Empties and reloads every table from g_dir for g_lang; g_mtx held. The number of entries stored.
size_t load_tables_locked();
void msg_seps_patch_locked();
int vram_patches_apply_locked(bool whole_vram, int x, int y, int w, int h);

}  // namespace xlate

// Test reads: the hashes of the loaded table entries.
std::vector<uint64_t> text_xlate_table_keys();

}  // namespace PSXVarnokV4
