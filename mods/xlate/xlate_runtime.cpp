// Text translation while the game runs: the dispatch hook over the four argument registers,
// the capture of candidate strings, the fixed-address passes, VRAM patches after uploads and
// the debug answers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/bus/memory.h"
#include "gpu/renderer.h"
#include "host/frontend/frontend.h"
#include "mods/fnv1a.h"
#include "mods/xlate/text_xlate.h"

namespace PSXVarnokV4 {

using namespace xlate;

namespace {

// Swaps the game's text for translations as it runs. At each dispatch the hook treats the four
// argument registers as possible string pointers, scans and hashes what they point at, records
// candidates, and on a table hit writes the translation below the stack and repoints the register.
// Text at fixed addresses is patched in place by passes that the hook repeats while entries are
// pending, and VRAM patches follow uploads. The tables are shared under g_mtx; atomic flags,
// counters and a hash filter let the hook skip the lock in the common case. Functions ending in
// _locked expect the caller to hold it.
constexpr uint32_t kRamMask = 0x1FFFFFu;
constexpr size_t kScanLimit = 512;
constexpr size_t kResultLimit = 512;

// The last 32 scratch addresses written, 0 for an unused slot; the hook uses them to recognise its
// own copies.
uint32_t g_scratch_ring[32];
std::atomic<uint32_t> g_scratch_pos{0};

// Tests bits 23 to 28 and ignores the segment bits above: 0x80012345 passes, the scratchpad at
// 0x1F800000 does not.
inline bool is_ram(uint32_t a) { return (a & 0x1F800000u) == 0; }
inline uint8_t ram_byte(uint32_t a) { return g_psx_ram[a & kRamMask]; }
// The gap from 0xA0 to 0xDF between the two lead ranges holds the single-byte katakana.
inline bool sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
inline bool printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
inline bool katakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// Whether the range [a, a + n) is RAM at both ends and does not wrap.
bool ram_range(uint32_t a, uint32_t n)
{
    if (n == 0) return is_ram(a);
    const uint64_t last = static_cast<uint64_t>(a) + n - 1;
    // The last test refuses a range that crosses the 2 MiB end, since the callers use one flat
    // block of g_psx_ram: 0x801FFFFE with n 4 ends at offset 0x200002 and fails.
    return last <= 0xFFFFFFFFu && is_ram(a) && is_ram(static_cast<uint32_t>(last)) &&
           (a & kRamMask) + static_cast<uint64_t>(n) <= kRamMask + 1;
}

bool ram_holds(uint32_t a, const std::vector<uint8_t>& bytes)
{
    return ram_range(a, static_cast<uint32_t>(bytes.size())) &&
           std::memcmp(g_psx_ram + (a & kRamMask), bytes.data(), bytes.size()) == 0;
}

// Whether n bytes from a stay inside the 2 MiB of RAM (a mirror address counts by its offset).
inline bool fits_ram(uint32_t a, size_t n) { return n <= kRamMask + 1 - (a & kRamMask); }

// Copies n bytes to RAM at a; a copy that would run past the end of RAM writes nothing.
bool ram_write(uint32_t a, const uint8_t* bytes, size_t n)
{
    if (!fits_ram(a, n)) return false;
    std::memcpy(g_psx_ram + (a & kRamMask), bytes, n);
    // The copy goes round the bus, so the code guard has to be told of it here.
    code_guard_note_direct_ram_write(a & kRamMask, static_cast<uint32_t>(n));
    return true;
}

int env_flag_once(const char* name, int& cache)
{
    // A negative cache means not read yet, so the environment is consulted once per flag. The
    // cache has no lock of its own; translate calls this with g_mtx held.
    if (cache < 0) {
        const char* v = std::getenv(name);
        cache = v && v[0] == '1' ? 1 : 0;
    }
    return cache;
}

int s_little_endian = -1, s_allow_nul = -1;

// A scanned string: its bytes, how it ended, what it holds and its hash.
struct Scan {
    uint8_t bytes[kScanLimit];
    uint32_t len = 0;
    uint32_t term = kXlateTermNul;
    uint32_t doubles = 0, chars = 0;
    bool control = false;  // a single byte below 0x20 other than LF and 0x10
    uint64_t hash = PSX_FNV1A64_START;
};

// Scans at most 512 bytes from o (a RAM address), hashing as it goes; false when no end is met.
bool scan_string(uint32_t o, Scan& s)
{
    // The first address with bit 23 set ends the string; o itself has it clear.
    const uint32_t to_bit23 = 0x00800000u - (o & 0x007FFFFFu);
    // For o = 0x807FFFF0, 16 bytes remain before bit 23 is set, so the limit is 16 and not 512.
    const uint32_t limit = to_bit23 < kScanLimit ? to_bit23 : static_cast<uint32_t>(kScanLimit);
    const uint32_t base = o & kRamMask;
    uint64_t h = PSX_FNV1A64_START;
    for (uint32_t i = 0; i < limit;) {
        // The mask wraps reads at the 2 MiB end, so a string crossing into the next mirror is
        // followed correctly.
        const uint8_t b = g_psx_ram[(base + i) & kRamMask];
        if (b == 0) {
            s.hash = h;
            s.term = kXlateTermNul;
            return true;
        }
        // Past the limit the next byte counts as 0, which can neither complete a pair nor an FF FF
        // mark.
        const uint8_t next = i + 1 < limit ? g_psx_ram[(base + i + 1) & kRamMask] : 0;
        // Two FF bytes end the string; a single one is an ordinary byte. The mark stays out of the
        // hash, so the same text ended either way has the same hash.
        if (b == 0xFF && next == 0xFF) {
            s.hash = h;
            s.term = kXlateTermFfff;
            return true;
        }
        if (sjis_lead(b) && i + 1 < limit && sjis_trail(next)) {
            s.bytes[s.len++] = b;
            s.bytes[s.len++] = next;
            // The same result as hashing the two bytes one after the other, so the hash depends on
            // the bytes alone and not on how they pair up.
            h = ((h ^ b) * PSX_FNV1A64_PRIME ^ next) * PSX_FNV1A64_PRIME;
            ++s.doubles;
            ++s.chars;
            i += 2;
            continue;
        }
        s.bytes[s.len++] = b;
        h = (h ^ b) * PSX_FNV1A64_PRIME;
        if (printable(b) || katakana(b)) ++s.chars;
        else if (b < 0x20 && b != 0x0A && b != 0x10) s.control = true;
        ++i;
    }
    // A shorter limit means bit 23 was reached, which counts as a NUL end. A full 512 bytes
    // without an end is not taken as a string.
    if (limit < kScanLimit) {  // stopped by bit 23
        s.hash = h;
        s.term = kXlateTermNul;
        return true;
    }
    return false;
}

void capture(const Scan& s, uint64_t hash, uint32_t o, uint32_t pc, uint32_t ra)
{
    // Accepts a string only where the bytes before it are an end mark or lie outside RAM, so a
    // pointer into the middle of a text is not recorded as a new string.
    const bool starts = !is_ram(o - 1) || ram_byte(o - 1) == 0 || (ram_byte(o - 1) == 0xFF && ram_byte(o - 2) == 0xFF);
    if (!starts || s.len < 4) return;
    // v counts the double-byte pairs, j those whose lead byte is in the ranges tested below, k
    // those with lead 0x83, or lead 0x82 and a trail above 0x4E.
    uint32_t v = 0, j = 0, k = 0;
    for (uint32_t i = 0; i < s.len;) {
        const uint8_t b = s.bytes[i];
        if (sjis_lead(b) && i + 1 < s.len && sjis_trail(s.bytes[i + 1])) {
            const uint8_t t = s.bytes[i + 1];
            ++v;
            if ((b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) ++j;
            if (b == 0x83 || (b == 0x82 && t > 0x4E)) ++k;
            i += 2;
        } else {
            ++i;
        }
    }
    // Asks for two k pairs, four fifths of the pairs in j, and j pairs filling half the bytes.
    // Four pairs that count in both pass (20 >= 16, 16 >= 8); two such pairs among 12 ASCII bytes
    // fail, as 8 < 16.
    if (!(k >= 2 && v > 0 && 5 * j >= 4 * v && 4 * j >= s.len)) return;
    // Taken after the filter, so rejected strings never wait for the lock.
    std::lock_guard<std::mutex> lock(g_mtx);
    auto it = g_inv.find(hash);
    // A known string keeps its first bytes and frame, while address, pc and ra move to the latest
    // sighting.
    if (it != g_inv.end()) {
        ++it->second.count;
        it->second.addr = o;
        it->second.pc = pc;
        it->second.ra = ra;
        return;
    }
    // The limit stops new strings; those already held go on being counted above.
    if (g_inv.size() >= kCaptureLimit) return;
    CapturedString& c = g_inv[hash];
    // The first 96 bytes are kept; full_len still tells the real length, up to 512.
    c.stored_len = static_cast<uint16_t>(s.len < sizeof c.bytes ? s.len : sizeof c.bytes);
    std::memcpy(c.bytes, s.bytes, c.stored_len);
    c.full_len = static_cast<uint16_t>(s.len);
    c.term = s.term;
    c.addr = o;
    c.pc = pc;
    c.ra = ra;
    c.frame = static_cast<uint32_t>(s_frame_count);
    c.count = 1;
    c.translated = g_table.count(hash) ? 1 : 0;
}

// The translated bytes with their terminator kind into out (at most cap bytes); false to leave the argument.
bool translate(const Scan& s, uint64_t hash, uint8_t* out, size_t cap, size_t& len, uint32_t& term)
{
    uint32_t entry_term;
    std::string coded;
    {
        // The text is transcoded inside the lock because it belongs to the table, which a reload
        // empties.
        std::lock_guard<std::mutex> lock(g_mtx);
        auto it = g_table.find(hash);
        if (it == g_table.end()) return false;
        entry_term = it->second.term;
        // A string with stray control bytes that did not end in FF FF is more likely data than
        // text, and is left alone unless the environment flag allows it.
        if (s.term != kXlateTermFfff && !env_flag_once("PSX_XLATE_ALLOW_NUL", s_allow_nul) && s.control) return false;
        coded = sj_transcode(it->second.text, env_flag_once("PSX_XLATE_LE", s_little_endian) != 0);
    }
    if (coded.empty()) return false;
    // NUL in the entry defers to the mark the scanned string ended with; FFFF in the entry holds
    // whatever the string had.
    term = entry_term == kXlateTermNul ? s.term : entry_term;
    len = 0;
    // Going byte by byte is sound: both bytes of each transcoded character are 0x40 or higher, so
    // a control value here is always a real CR, LF or FF.
    for (unsigned char c : coded) {
        uint8_t pair[2];
        size_t n = 1;
        pair[0] = c;
        if (c == '\n') {
            // A line break exists just in the FF FF form, as FE FF; in other text it is dropped.
            if (term != kXlateTermFfff) continue;
            pair[0] = 0xFE, pair[1] = 0xFF, n = 2;
        } else if (c == '\r') {
            pair[0] = 0x10, pair[1] = 0xFC, n = 2;
        } else if (c == '\f') {
            pair[0] = 0x30, pair[1] = 0xFC, n = 2;
        }
        // A translation that does not fit is refused whole, not cut. The caller's buffer has two
        // bytes beyond cap for the end mark.
        if (len + n > cap) return false;
        std::memcpy(out + len, pair, n);
        len += n;
    }
    return true;
}

// Text patched in place is stored low byte first: 0x8140 goes out as 40 81.
void put_code_low_first(std::vector<uint8_t>& out, uint16_t code)
{
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(code >> 8));
}

// Passes on the bytes as they stand in RAM, so it has to come after the write.
void bless(uint32_t addr, uint32_t n) { dirty_ram_text_bless(addr & kRamMask, g_psx_ram + (addr & kRamMask), n); }

void glyph_pass_locked()
{
    int pending = 0;
    for (XlateGlyphLabel& g : g_glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        // The label's source bytes are not in RAM yet, or its width cannot hold them; it stays
        // pending and a later pass looks again.
        if (!ram_range(g.addr, g.width) || g.width < g.src.size() || !ram_holds(g.addr, g.src)) {
            ++pending;
            continue;
        }
        // Rounded down to whole characters. Width 7 gives 6 bytes, so "AB" becomes 60 82 61 82 40
        // 81, the rest filled with full-width spaces.
        const size_t room = g.width & ~1u;
        std::vector<uint8_t> out;
        for (size_t i = 0; i < g.text.size() && out.size() + 2 <= room;)
            put_code_low_first(out, fw_sjis_for_code_point(xlate_next_code_point(g.text, i)));
        while (out.size() + 2 <= room) put_code_low_first(out, 0x8140);
        if (out.empty()) {
            ++pending;
            continue;
        }
        if (!ram_write(g.addr, out.data(), out.size())) {
            ++pending;
            continue;
        }
        bless(g.addr, static_cast<uint32_t>(out.size()));
        g.patched = 1;
    }
    g_glyph_pending = pending;
}

void inplace_pass_locked()
{
    int pending = 0;
    for (XlateMsgInplace& m : g_msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty()) continue;
        // Waits until the original message is in memory, so nothing else at that address gets
        // overwritten.
        if (!ram_holds(m.addr, m.src)) {
            ++pending;
            continue;
        }
        std::vector<uint8_t> out;
        for (size_t i = 0; i < m.text.size();) {
            const uint32_t c = xlate_next_code_point(m.text, i);
            if (c == '\r') out.insert(out.end(), {0x10, 0xFC});
            else if (c == '\f') out.insert(out.end(), {0x30, 0xFC});
            else if (c == '\n') out.insert(out.end(), {0xFE, 0xFF});
            else put_code_low_first(out, fw_sjis_for_code_point(c));
        }
        while (out.size() > m.src.size()) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
        // Messages with an end mark are padded to the source's length first, so the mark comes
        // after the padding; without one, the bytes beyond a shorter text are left as they were.
        if (m.term == kXlateTermNul || m.term == kXlateTermFfff)
            while (out.size() + 2 <= m.src.size()) put_code_low_first(out, 0x8140);
        if (m.term == kXlateTermNul) out.push_back(0);
        else if (m.term == kXlateTermFfff) out.insert(out.end(), {0xFF, 0xFF});
        // The length without the end mark; the blessed range below is this plus two bytes for
        // either kind of mark.
        const size_t body = m.term == kXlateTermNul ? out.size() - 1 : m.term == kXlateTermFfff ? out.size() - 2 : out.size();
        if (ram_range(m.addr, static_cast<uint32_t>(out.size())) && ram_write(m.addr, out.data(), out.size())) {
            if (ram_range(m.addr, static_cast<uint32_t>(body + 2))) bless(m.addr, static_cast<uint32_t>(body + 2));
        }
        m.patched = 1;
    }
    g_msg_inplace_pending = pending;
}

}  // namespace

// Turns a full-width space, 40 81 in memory, into the FF FF end mark, so that the text stops
// there. A separator whose space has not appeared yet stays pending.
void xlate::msg_seps_patch_locked()
{
    int pending = 0;
    static const std::vector<uint8_t> kSpace = {0x40, 0x81};
    for (XlateSep& s : g_msg_seps) {
        if (s.patched) continue;
        if (!ram_holds(s.addr, kSpace)) {
            ++pending;
            continue;
        }
        const uint8_t ff[2] = {0xFF, 0xFF};
        if (!ram_write(s.addr, ff, 2)) {
            ++pending;
            continue;
        }
        bless(s.addr, 2);
        s.patched = 1;
    }
    g_msg_sep_pending = pending;
}

int xlate::vram_patches_apply_locked(bool whole_vram, int x, int y, int w, int h)
{
    int applied = 0;
    for (XlateVramPatch& p : g_vram_patches) {
        // After an upload, just the patches lying wholly inside the uploaded rectangle are tried;
        // one that is partly covered is passed over.
        if (!whole_vram && !(p.x >= x && p.y >= y && p.x + p.w <= x + w && p.y + p.h <= y + h)) continue;
        bool match = true;
        for (int r = 0; r < p.h && match; ++r)
            for (int c = 0; c < p.w; ++c)
                if (gr_vram_read(p.x + c, p.y + r) != p.src[static_cast<size_t>(r * p.w + c)]) {
                    match = false;
                    break;
                }
        // Each pixel must equal the source before one is changed. Uploading the original picture
        // again makes the patch match again, which is why applied is a count and not a flag.
        if (!match) continue;
        for (int r = 0; r < p.h; ++r)
            for (int c = 0; c < p.w; ++c) gr_vram_write(p.x + c, p.y + r, p.dst[static_cast<size_t>(r * p.w + c)]);
        ++p.applied;
        ++applied;
    }
    return applied;
}

// i must be inside the text. It moves on by at least one, so the callers' loops end even on broken
// input.
uint32_t xlate_next_code_point(const std::string& text, size_t& i)
{
    const uint8_t b = static_cast<uint8_t>(text[i]);
    const size_t left = text.size() - i - 1;
    if (b < 0x80) {
        ++i;
        return b;
    }
    if (b >= 0xC0 && b <= 0xDF && left >= 1) {
        const uint32_t c = (b & 0x1Fu) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
        i += 2;
        return c;
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 2) {
        // E3 80 80 gives 0x3000, the full-width space.
        const uint32_t c = (b & 0x0Fu) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6 |
                           (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
        i += 3;
        return c;
    }
    // Skips one byte, so a four-byte sequence comes out as four spaces.
    ++i;
    return ' ';
}

uint16_t fw_sjis_for_ascii(uint8_t c)
{
    // One offset serves digits and capitals: '0' gives 0x824F and 'A' 0x8260. Small letters need
    // one more, 'a' giving 0x8281.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return static_cast<uint16_t>(c + 0x821F);
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c + 0x8220);
    switch (c) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    case '_': return 0x8151;
    // Characters without a case, '#' among them, become the full-width space.
    default: return 0x8140;
    }
}

uint16_t fw_sjis_for_code_point(uint32_t code)
{
    // Full-width forms fold back to ASCII first: U+FF21 becomes 0x41 and then 0x8260.
    if (code >= 0xFF01 && code <= 0xFF5E) code -= 0xFEE0;
    else if (code == 0x3000) code = ' ';
    // Has to precede the cast to a byte, or U+0141 would be cut to 0x41 and come out as 'A'.
    if (code >= 127) code = ' ';
    return fw_sjis_for_ascii(static_cast<uint8_t>(code));
}

std::string sj_transcode(const std::string& text, bool little_endian)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const uint32_t c = xlate_next_code_point(text, i);
        // Kept as single bytes so that translate can turn them into the game's control pairs.
        if (c == '\r' || c == '\f' || c == '\n') {
            out += static_cast<char>(c);
            continue;
        }
        const uint16_t code = fw_sjis_for_code_point(c);
        const char hi = static_cast<char>(code >> 8), lo = static_cast<char>(code);
        out += little_endian ? lo : hi;
        out += little_endian ? hi : lo;
    }
    return out;
}

}  // namespace PSXVarnokV4

using namespace PSXVarnokV4;
using namespace PSXVarnokV4::xlate;

extern "C" {

int32_t g_text_xlate_dispatch_on = 0;

void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc)
{
    const int capture_on = g_capture_on.load(std::memory_order_relaxed);
    const int armed = g_apply_armed.load(std::memory_order_relaxed);
    if (!(capture_on | armed)) return;
    const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed);
    // The fixed-address passes compare memory under the lock, so they run on one call in 512, and
    // just while something is pending.
    if (armed && (n & 511) == 0 &&
        (g_glyph_pending.load(std::memory_order_relaxed) > 0 || g_msg_inplace_pending.load(std::memory_order_relaxed) > 0 ||
         g_msg_sep_pending.load(std::memory_order_relaxed) > 0)) {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (g_glyph_pending > 0) glyph_pass_locked();
        if (g_msg_inplace_pending > 0) inplace_pass_locked();
        if (g_msg_sep_pending > 0) msg_seps_patch_locked();
    }
    const uint32_t sp = ctx->gpr[29];
    // Register 29 is the stack pointer. The copy goes well below it, aligned to 8: sp 0x801FFF04
    // gives 0x801FF600.
    const uint32_t scratch = (sp & ~7u) - 0x900u;
    // Registers 4 to 7 carry the first four arguments in the MIPS calling convention.
    for (int r = 4; r <= 7; ++r) {
        const uint32_t o = ctx->gpr[r];
        if (!is_ram(o)) continue;
        const uint8_t first = ram_byte(o);
        // A cheap look at the first byte spares most non-text arguments the full scan.
        if (!(printable(first) || katakana(first) || sjis_lead(first))) continue;
        uint32_t recent = 0;  // no early exit, so the 32 tests run side by side
        // Skips pointers into a recent scratch copy, so a translation is not scanned as source
        // text. The subtraction is unsigned: 0x100 past a slot is a match, while an address below
        // it wraps to a huge value and is not.
        for (uint32_t s : g_scratch_ring) recent |= static_cast<uint32_t>(s != 0) & static_cast<uint32_t>(o - s < 516u);
        if (recent) continue;
        Scan s;
        if (!scan_string(o, s)) continue;
        // Shorter runs are too easily matched by chance in binary data.
        if (!(s.doubles >= 2 || s.chars >= 3)) continue;
        const uint64_t hash = s.hash;
        if (capture_on) capture(s, hash, o, pc, ctx->gpr[31]);
        // A clear filter bit proves the hash is not in the table, so the lock is not taken; a set
        // bit may still miss in translate.
        if (!armed || !table_filter_may_hold(hash)) continue;
        uint8_t out[kResultLimit + 2];
        size_t len = 0;
        uint32_t term = kXlateTermNul;
        if (!translate(s, hash, out, kResultLimit, len, term)) continue;
        // The scratch copy and its end mark must stay inside RAM: a stack in a mirror just
        // above a 2 MiB boundary puts the scratch at the top of RAM.
        if (!is_ram(scratch) || sp < 0x80001000u || len > kResultLimit ||
            ((scratch + static_cast<uint32_t>(len) + 2u) & 0x01800000u) || !fits_ram(scratch, len + 2))
            continue;
        if (term == kXlateTermFfff) out[len++] = 0xFF, out[len++] = 0xFF;
        else out[len++] = 0;
        if (!ram_write(scratch, out, len)) continue;
        g_scratch_ring[g_scratch_pos.fetch_add(1, std::memory_order_relaxed) & 31] = scratch;
        // Repointed after the copy is in RAM, so each refusal above leaves the game its original
        // argument.
        ctx->gpr[r] = scratch;
        g_hits.fetch_add(1, std::memory_order_relaxed);
    }
}

void text_xlate_vram_upload(int x, int y, int w, int h)
{
    // Uploads are checked against two atomics first, so without patches or with translation off
    // they do not take the lock.
    if (g_vram_patch_n.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    vram_patches_apply_locked(false, x, y, w, h);
}

}
