// The debug answers of text translation: counters, glyph labels, reload, VRAM patches and the
// captured strings, as JSON into the caller's buffer. Every echoed text is JSON-escaped.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mods/xlate/text_xlate.h"

// mingw-w64 checks "printf" formats against the system library's; the C99 one formats here.
#ifdef __MINGW32__
#define XLATE_PRINTF gnu_printf
#else
#define XLATE_PRINTF printf
#endif

namespace PSXVarnokV4 {

using namespace xlate;

namespace {

// Appends into a fixed buffer, always NUL-terminated; what does not fit is cut.
struct Out {
    char* buf;
    size_t size;
    // Index of the terminator, kept at or below size - 1 so that the subtraction in room() cannot
    // wrap.
    size_t pos = 0;

    // Counts the terminator's byte too: a room of 100 holds 99 more characters.
    size_t room() const { return size - pos; }
    void add(const char* fmt, ...) __attribute__((format(XLATE_PRINTF, 2, 3)))
    {
        if (pos + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + pos, size - pos, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what it stored. With size 16, pos 10 and n
        // 9, five characters fit and pos becomes 15, the terminator's place.
        if (n > 0) pos += static_cast<size_t>(n) < size - pos ? static_cast<size_t>(n) : size - pos - 1;
    }
    void escaped(const std::string& text)
    {
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') add("\\%c", c);
            else if (c < 0x20) add("\\u%04x", c);
            else add("%c", c);
        }
    }
};

const char* flag(bool on) { return on ? "true" : "false"; }

// Reads g_inv, so the caller must hold g_mtx.
void captured_list(Out& o, bool only_untranslated)
{
    o.add("[");
    bool first = true;
    for (const auto& [hash, c] : g_inv) {
        if (only_untranslated && c.translated) continue;
        // A record takes at most 192 hex digits for its 96 stored bytes and well under 200
        // characters around them. Stopping below 512 therefore ends the list between records, with
        // space left for the closing bracket.
        if (o.room() < 512) break;
        o.add("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
              "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
              first ? "" : ",", static_cast<unsigned long long>(hash), c.addr, c.pc, c.ra, c.full_len,
              static_cast<unsigned long long>(c.count), c.term == kXlateTermFfff ? "ffff" : "nul", flag(c.translated));
        for (uint16_t i = 0; i < c.stored_len; ++i) o.add("%02x", c.bytes[i]);
        o.add("\"}");
        first = false;
    }
    o.add("]");
}

}  // namespace

}  // namespace PSXVarnokV4

using namespace PSXVarnokV4;
using namespace PSXVarnokV4::xlate;

extern "C" size_t text_xlate_debug_json(const char* command, char* buffer, size_t size)
{
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    const std::string cmd = command ? command : "stats";
    Out o{buffer, size};
    // Held for the whole answer: the branches walk the shared tables, and reload and vpatch call
    // functions that expect the lock to be held already.
    std::lock_guard<std::mutex> lock(g_mtx);
    if (cmd == "stats") {
        size_t glyph_patched = 0, inplace_patched = 0;
        for (const auto& g : g_glyph_labels) glyph_patched += g.patched ? 1 : 0;
        for (const auto& m : g_msg_inplace) inplace_patched += m.patched ? 1 : 0;
        unsigned long long vram_applied = 0;
        // Adds up applications, not patches: one patch written three times counts as 3.
        for (const auto& p : g_vram_patches) vram_applied += p.applied;
        o.add("{\"lang\":\"");
        o.escaped(g_lang);
        o.add("\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,"
              "\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
              "\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
              flag(g_apply_armed), flag(g_capture_on), g_table.size(), g_inv.size(),
              static_cast<unsigned long long>(g_calls.load()), static_cast<unsigned long long>(g_hits.load()),
              g_glyph_labels.size(), glyph_patched, g_glyph_pending.load(), g_vram_patches.size(), vram_applied,
              g_msg_inplace.size(), inplace_patched, g_msg_inplace_pending.load());
    } else if (cmd == "glyph") {
        o.add("[");
        // Stops adding labels when fewer than 256 bytes are left; the bracket is added after the
        // loop.
        for (size_t i = 0; i < g_glyph_labels.size() && o.room() >= 256; ++i) {
            const XlateGlyphLabel& g = g_glyph_labels[i];
            o.add("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", i ? "," : "", g.addr, g.width,
                  flag(g.patched));
            o.escaped(g.text);
            o.add("\"}");
        }
        o.add("]");
    } else if (cmd == "reload") {
        load_tables_locked();
        o.add("{\"reloaded\":true,\"entries\":%zu}", g_table.size());
    } else if (cmd == "vpatch") {
        // This command acts as well as reports: while translation is armed it tries each patch
        // against the whole of VRAM, and the four zeros are ignored.
        const int applied = g_apply_armed ? vram_patches_apply_locked(true, 0, 0, 0, 0) : 0;
        o.add("{\"applied_now\":%d,\"patches\":[", applied);
        for (size_t i = 0; i < g_vram_patches.size() && o.room() >= 160; ++i) {
            const XlateVramPatch& p = g_vram_patches[i];
            o.add("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", i ? "," : "", p.x, p.y, p.w, p.h,
                  static_cast<unsigned long long>(p.applied));
        }
        o.add("]}");
    } else {
        captured_list(o, cmd == "todo");
    }
    return o.pos;
}
