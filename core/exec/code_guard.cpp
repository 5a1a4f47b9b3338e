// Code-integrity guards: kernel blessing, code-dirty pages, text-image guard, overlay watch.
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Hidden visibility: the statically linked runtime reaches these globals directly rather
// than through the global offset table.
#include "core/psx_abi.h"
// Decides whether compiled code may run for an address by checking that RAM still holds the bytes
// it was built from, and keeps the bookkeeping that stores need to withdraw that answer. Kernel
// bodies are compared with the ROM, game text with a registered reference image, and other
// addresses go by dirty state. Stores arrive at code_guard_note_ram_store, which updates page
// bitmaps, verdicts and generation counters. g_store_guard_page sums up which pages need that
// work, so a change to a bitmap behind it must be followed by a recomputation. Resets and restores
// clear the derived state first and let the overlay loader act last.
PSX_HIDDEN_BEGIN
#include "core/exec/code_guard.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "overlay/overlay.h"
#include "platform/env.h"
PSX_HIDDEN_END

extern "C" {

uint32_t dirty_ram_bitmap[PSX_PAGE_BITMAP_WORDS];
// Raised when dirty answers may have changed; a store into a kernel page that is already dirty
// leaves it alone.
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_overlay_region_floor = 0x98000;
uint32_t g_text_image_lo = 0x10000;
uint32_t g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_page_clears[PSX_RAM_PAGES];
uint32_t g_dirty_ram_exec_known_end = 0;
int g_dirty_env_force_interp = -1;
int g_dirty_env_shellwin_interp = -1;

// Pages where a store wrote bytes that differ from the reference image. The bit asks for a
// comparison and does not by itself refuse native code.
uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS];
// Image pages whose stores still have to be compared with the image; the bit goes off at the first
// differing store.
uint32_t g_text_guard_bitmap[PSX_PAGE_BITMAP_WORDS];
// Pages where dirty_ram_text_native_ok found a difference; that check refuses the whole page until
// the bit is cleared.
uint32_t text_diverged_bitmap[PSX_PAGE_BITMAP_WORDS];
uint8_t* text_ref_image = nullptr;
uint32_t text_ref_lo = 0, text_ref_hi = 0;
uint64_t g_text_native_blocked = 0;
uint32_t g_text_diverged_pages = 0;
uint32_t g_text_verified_bitmap[PSX_PAGE_BITMAP_WORDS];
// Raising a page's epoch outdates every verified range stamped with the old value, without
// searching the slots.
uint64_t g_text_page_epoch[PSX_RAM_PAGES];
PsxTextVerified g_text_verified[PSX_TEXT_VERIFIED_SLOTS];

uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t overlay_page_gen[PSX_RAM_PAGES];
uint8_t g_store_guard_page[PSX_RAM_PAGES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // the kernel area

// -1 until kbless_init_once has run, then 0 or 1.
int32_t kbless_enabled = -1;
uint64_t kbless_native_hits = 0, kbless_verifies = 0, kbless_mismatches = 0, kbless_invalidations = 0;

}

namespace {

constexpr uint32_t kRamEnd = 0x200000;
constexpr uint32_t kMaxBodies = 4096;

uint32_t s_kb_lo = 0, s_kb_span = 0, s_kb_rom_off = 0;
// One verdict per row of psx_bios_kernel_bodies: 0 not compared yet, 1 equal to the ROM, 2
// different.
uint8_t kbless_state[kMaxBodies];

uint64_t g_text_exact_mismatches = 0;
uint32_t g_text_exact_last_range_lo = 0, g_text_exact_last_range_len = 0, g_text_exact_last_mismatch = 0,
         g_text_exact_last_live = 0, g_text_exact_last_ref = 0;

// Second names for the exported switches, so both names share one stored value.
int& s_force_interp = g_dirty_env_force_interp;
int& s_shellwin_interp = g_dirty_env_shellwin_interp;

inline bool bit_get(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1u; }
inline void bit_set(uint32_t* bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
inline void bit_clear(uint32_t* bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

constexpr uint32_t kRamPages = kRamEnd >> 12;

// The store-guard bit of one page from the bitmaps behind it.
inline void store_guard_page(uint32_t page)
{
    const uint32_t w = page >> 5, bit = 1u << (page & 31u);
    // Pages 0 to 15 stay on whatever the bitmaps say, because kernel stores always have dirty bits
    // and verdicts to maintain.
    const bool on = page < 16u || ((g_dirty_ram_exec_page_bitmap[w] | g_text_guard_bitmap[w] | overlay_watch_bitmap[w] |
                                    g_text_verified_bitmap[w]) &
                                   bit);
    code_guard_store_guard_write(page, on ? 1 : 0);
}

inline void store_guard_all()
{
    for (uint32_t pg = 0; pg < kRamPages; ++pg) store_guard_page(pg);
}

// Last page of [offset, offset + length), saturating at the end of RAM (also when the end wraps).
inline uint32_t last_page(uint32_t offset, uint32_t length)
{
    // The length must not be 0, which callers rule out. For example offset 0x1FF000 with length
    // 0x2000 ends at 0x200FFF and is cut to 0x1FFFFF, page 511.
    uint32_t end = offset + length - 1;
    if (end < offset || end > kRamEnd - 1) end = kRamEnd - 1;
    return end >> 12;
}

uint32_t body_count() { return psx_bios_kernel_body_count; }

bool window_bodies_tracked() { return kbless_enabled > 0 && body_count() >= 1 && body_count() <= kMaxBodies; }

void kbless_init_once()
{
    if (kbless_enabled >= 0) return;
    const char* v = psx_env_get("PSX_KERNEL_BLESS");
    kbless_enabled = (v && v[0] == '0') ? 0 : 1;
    // kbless_state has room for 4096 rows, so a larger table turns the feature off instead of
    // indexing past it.
    if (body_count() >= kMaxBodies + 1) kbless_enabled = 0;
    s_kb_lo = psx_bios_image.kernel_ram_base;
    s_kb_span = psx_bios_image.kernel_ram_end - psx_bios_image.kernel_ram_base;
    s_kb_rom_off = psx_bios_image.kernel_rom_offset;
    if (s_kb_span == 0) {
        kbless_enabled = 0;
        return;
    }
    // Summed in 64 bits so that a large offset cannot wrap past the test; the later ROM
    // comparisons rely on the window lying inside the image.
    if (static_cast<uint64_t>(s_kb_rom_off) + s_kb_span > PSX_BIOS_BYTES) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb_rom_off,
                     s_kb_span, PSX_BIOS_BYTES);
        std::exit(1);
    }
}

// Resets every non-zero verdict when [s, s+n) overlaps the kernel window.
void kbless_reset_all_if_overlaps(uint32_t s, uint32_t n)
{
    if (n == 0 || !window_bodies_tracked() || s_kb_span == 0) return;
    uint64_t end = static_cast<uint64_t>(s) + n;
    if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
    // Both ranges are half-open: a write that ends exactly at s_kb_lo touches nothing.
    if (!(s < static_cast<uint64_t>(s_kb_lo) + s_kb_span && end > s_kb_lo)) return;
    for (uint32_t i = 0; i < body_count(); ++i) {
        // Every verdict goes, even for bodies outside the written range; the price is one new
        // comparison at their next dispatch.
        if (kbless_state[i]) {
            kbless_state[i] = 0;
            ++kbless_invalidations;
        }
    }
}

// Forgets the ranges verified on page (a store there, or its image bytes changed).
inline void text_verified_drop(uint32_t page)
{
    // A clear bit means nothing on the page is currently verified, so repeated stores do not keep
    // raising the epoch.
    if (!bit_get(g_text_verified_bitmap, page)) return;
    bit_clear(g_text_verified_bitmap, page);
    ++g_text_page_epoch[page];
}

// The same for a change that did not come through a store, and the page's store guard worked out again.
inline void text_verified_unguard(uint32_t page)
{
    if (!bit_get(g_text_verified_bitmap, page)) return;
    text_verified_drop(page);
    // A store recomputes the guard itself at the end of code_guard_note_ram_store; other changes
    // have to do it here.
    store_guard_page(page);
}

void text_verified_drop_all()
{
    std::memset(g_text_verified_bitmap, 0, sizeof g_text_verified_bitmap);
    for (uint64_t& e : g_text_page_epoch) ++e;
}

void clear_text_bitmaps()
{
    text_verified_drop_all();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    // Rebuilt from the image bounds, so text_ref_lo and text_ref_hi must already be current. The
    // upper bound is exclusive: an end of 0x20000 makes 0x1F the last page.
    std::memset(g_text_guard_bitmap, 0, sizeof g_text_guard_bitmap);
    if (text_ref_image && text_ref_hi > text_ref_lo)
        for (uint32_t pg = text_ref_lo >> 12; pg <= (text_ref_hi - 1) >> 12; ++pg) bit_set(g_text_guard_bitmap, pg);
    store_guard_all();
}

}  // namespace

extern "C" {

// ---- kernel blessing ----

int psx_kernel_bless_dispatchable(uint32_t a)
{
    kbless_init_once();
    if (kbless_enabled <= 0) return 0;
    // One unsigned comparison covers both ends: an address below s_kb_lo wraps to a huge value and
    // fails.
    if (a - s_kb_lo >= s_kb_span) return 0;
    const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
    uint32_t count = body_count();
    if (!rows || count == 0) return 0;
    // The binary search needs the rows in ascending order of entry, and only an exact entry
    // address counts; an address in the middle of a body is refused.
    uint32_t lo = 0, hi = count;
    int hit = -1;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].entry == a) {
            hit = static_cast<int>(mid);
            break;
        }
        if (rows[mid].entry < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (hit < 0) return 0;
    uint8_t& v = kbless_state[hit];
    // A rejection is remembered like an approval, so a patched body is not compared again at each
    // dispatch. A store into the body or a reset returns it to 0.
    if (v == 2) return 0;
    if (v == 1) {
        ++kbless_native_hits;
        return 1;
    }
    ++kbless_verifies;
    const PsxBiosKernelBody& b = rows[hit];
    // The bounds come before memcmp and their order matters: body_end - s_kb_lo is meaningful only
    // once body_start is known to be at or above s_kb_lo. The ROM address is the body's distance
    // from s_kb_lo added to the window's ROM offset.
    bool equal = b.body_end >= b.body_start && b.body_start >= s_kb_lo && b.body_end <= kRamEnd &&
                 b.body_end - s_kb_lo <= s_kb_span &&
                 std::memcmp(memory_get_ram_ptr() + b.body_start,
                             memory_get_bios_ptr() + s_kb_rom_off + (b.body_start - s_kb_lo), b.body_end - b.body_start) == 0;
    if (equal) {
        v = 1;
        ++kbless_native_hits;
        return 1;
    }
    v = 2;
    ++kbless_mismatches;
    return 0;
}

void psx_kernel_bless_note_range(uint32_t start, uint32_t length) { kbless_reset_all_if_overlaps(start, length); }

void psx_kernel_bless_stats(uint64_t out[6])
{
    if (!out) return;
    // The row count may exceed the verdict array, so the scan is capped while out[0] still reports
    // the full count.
    uint32_t n = body_count() <= kMaxBodies ? body_count() : kMaxBodies;
    uint64_t blessed = 0, rejected = 0;
    for (uint32_t i = 0; i < n; ++i) {
        blessed += kbless_state[i] == 1;
        rejected += kbless_state[i] == 2;
    }
    out[0] = body_count();
    out[1] = blessed;
    out[2] = rejected;
    out[3] = kbless_native_hits;
    out[4] = kbless_verifies;
    out[5] = kbless_invalidations;
}

void psx_kernel_bless_reset_for_boot(void)
{
    // The next dispatch query reads the environment and the BIOS window again.
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

// Only the verdicts depend on RAM contents; the window and the switch stay valid across a restore.
void psx_kernel_bless_resync_after_restore(void) { std::memset(kbless_state, 0, sizeof kbless_state); }

// ---- code-dirty pages ----

void dirty_ram_set_force_interp(int on)
{
    s_force_interp = on ? 1 : 0;
    ++g_dirty_ram_code_gen;
}

// Overlay space and RAM below the executable always count as dirty; the kernel area and the
// executable's text go by the bitmap.
int dirty_ram_is_dirty(uint32_t p)
{
    if (p > kRamEnd - 1) return 0;
    if (p >= 0x10000 && psx_env_switch("PSX_FORCE_INTERP", &s_force_interp)) return 1;
    // Covers 0x30000 to 0x5AFFF with one comparison: 0x2FFFF wraps to a huge value and 0x5B000
    // gives 0x2B000, above the limit of 0x2AFFF.
    if (p - 0x30000u <= 0x5AFFFu - 0x30000u && psx_env_switch("PSX_SHELLWIN_INTERP", &s_shellwin_interp)) return 1;
    if (p >= g_overlay_region_floor) return 1;
    if (p >= 0x10000 && p < g_text_image_lo) return 1;
    return bit_get(dirty_ram_bitmap, p >> 12);
}

int dirty_ram_is_dirty_reading_switches(uint32_t p)
{
    // dirty_ram_is_dirty can return before it reaches either switch, for instance for a kernel
    // address, so both are read up front.
    psx_env_switch("PSX_FORCE_INTERP", &s_force_interp);
    psx_env_switch("PSX_SHELLWIN_INTERP", &s_shellwin_interp);
    return dirty_ram_is_dirty(p);
}

void dirty_ram_mark_executable_range(uint32_t s, uint32_t n)
{
    if (n == 0 || s >= kRamEnd) return;
    // New code in the kernel window makes earlier comparisons with the ROM worthless.
    kbless_reset_all_if_overlaps(s, n);
    for (uint32_t pg = s >> 12, last = last_page(s, n); pg <= last; ++pg) bit_set(dirty_ram_bitmap, pg);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_clear_image_baseline(void)
{
    if (g_overlay_region_floor <= 0x10000) return;
    // Clears only the part of the text where the bitmap decides. With the initial bounds, 0x10000
    // and 0x98000, that is pages 0x10 to 0x97.
    uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    uint32_t hi = g_overlay_region_floor < kRamEnd ? g_overlay_region_floor : kRamEnd;
    if (lo >= hi) return;
    for (uint32_t pg = lo >> 12; pg <= (hi - 1) >> 12; ++pg) bit_clear(dirty_ram_bitmap, pg);
    ++g_dirty_ram_code_gen;
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? dirty_ram_bitmap[i] : 0; }
uint32_t dirty_ram_get_bitmap_word_count(void) { return PSX_PAGE_BITMAP_WORDS; }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count)
{
    if (words && count) {
        // A shorter array replaces only the leading words and a longer one is cut; the generation
        // rises even if nothing was copied.
        uint32_t n = count < PSX_PAGE_BITMAP_WORDS ? count : PSX_PAGE_BITMAP_WORDS;
        std::memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    }
    ++g_dirty_ram_code_gen;
}

void dirty_ram_reset_for_boot(void)
{
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    clear_text_bitmaps();
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    code_guard_exec_marks_clear(0, kRamPages - 1);
    store_guard_all();
    ++g_dirty_ram_code_gen;
    // Has to follow the clearing of the watch bitmap, which would wipe out watches armed earlier.
    overlay_loader_rearm_watch_after_reset();  // loaded shards stay bound across boots
}

// ---- text-image guard ----

void dirty_ram_register_text_image(uint32_t offset, uint8_t* image, uint32_t size)
{
    if (offset > kRamEnd - 1 || !image || size == 0) return;
    // The pointer is kept, not the bytes: the buffer must outlive its registration and be
    // writable, because dirty_ram_text_bless changes it.
    text_ref_image = image;
    text_ref_lo = offset;
    // Clipped without adding offset and size first, which could wrap. Offset 0x1F0000 with size
    // 0x20000 ends at 0x200000.
    text_ref_hi = offset + (size < kRamEnd - offset ? size : kRamEnd - offset);
    // Must come after the new bounds are set, since the guard pages are built from them.
    clear_text_bitmaps();
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = g_text_exact_last_mismatch = 0;
    g_text_exact_last_live = g_text_exact_last_ref = 0;
}

int dirty_ram_text_image_registered(void) { return text_ref_image != nullptr; }

int dirty_ram_text_native_ok(uint32_t p)
{
    // Outside the image there is nothing to compare with, so the answer is simply that the address
    // is not dirty.
    if (!text_ref_image || p < text_ref_lo || p >= text_ref_hi) return 1 - dirty_ram_is_dirty_fast(p);
    uint32_t pg = p >> 12;
    if (bit_get(text_diverged_bitmap, pg)) {
        ++g_text_native_blocked;
        return 0;
    }
    if (!bit_get(text_modified_bitmap, pg) && !dirty_ram_is_dirty_fast(p)) return 1;
    // Looks at no more than 256 bytes from p, fewer near the image end: 64 bytes before it, n is
    // 64. A match leaves the modified bit set, so the next query compares again.
    uint32_t n = text_ref_hi - p < 256 ? text_ref_hi - p : 256;
    if (std::memcmp(memory_get_ram_ptr() + p, text_ref_image + (p - text_ref_lo), n) == 0) return 1;
    bit_set(text_diverged_bitmap, pg);
    ++g_text_diverged_pages;
    ++g_text_native_blocked;
    return 0;
}

namespace {

// A range whose bytes differ from the image: the mismatch statistics, and the answer no.
__attribute__((noinline)) int text_range_mismatch(const uint8_t* live, const uint8_t* ref, uint32_t start, uint32_t len)
{
    // The scan has no end test: callers must already know that the ranges differ within len.
    uint32_t k = 0;
    while (live[k] == ref[k]) ++k;
    ++g_text_exact_mismatches;
    g_text_exact_last_range_lo = start;
    g_text_exact_last_range_len = len;
    g_text_exact_last_mismatch = start + k;
    g_text_exact_last_live = live[k];
    g_text_exact_last_ref = ref[k];
    ++g_text_native_blocked;
    return 0;
}

// Whether a page of the range is modified or dirty (the first page's modified bit aside).
__attribute__((noinline)) bool text_range_may_differ(uint32_t start, uint32_t len)
{
    // Each page is asked at an address inside the range, because dirtiness also depends on bounds
    // that need not fall on page edges. Start 0x12340 with length 0x2000 asks at 0x12340, 0x13000
    // and 0x14000.
    for (uint32_t pg = start >> 12, last = (start + len - 1) >> 12; pg <= last; ++pg)
        if ((pg != start >> 12 && bit_get(text_modified_bitmap, pg)) || dirty_ram_is_dirty_fast(pg << 12 < start ? start : pg << 12))
            return true;
    return false;
}

}  // namespace

int dirty_ram_text_native_ok_ranges_from(const PsxTextRange* pairs, uint32_t count)
{
    // An empty list is a refusal, not a trivial success. Otherwise every range must pass, and the
    // first failure ends the loop.
    if (count == 0 || !pairs || !text_ref_image) return 0;
    const uint8_t* ram = g_psx_ram;
    const uint32_t lo = text_ref_lo, hi = text_ref_hi;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = pairs[i].start & 0x1FFFFFFFu;
        const uint32_t len = pairs[i].length;
        // Written as len > hi - start because start + len could wrap; start < hi has been tested
        // by then.
        if (len == 0 || start < lo || start >= hi || len > hi - start) {
            ++g_text_native_blocked;
            return 0;
        }
        // The live bytes are compared once any page of the range may differ from the image.
        if (!bit_get(text_modified_bitmap, start >> 12) && !text_range_may_differ(start, len)) continue;
        const uint8_t* live = ram + start;
        const uint8_t* ref = text_ref_image + (start - lo);
        if (std::memcmp(live, ref, len) != 0) return text_range_mismatch(live, ref, start, len);
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxTextRange* pairs, int count)
{
    // A negative count becomes 0 here, as the cast would turn it into a huge unsigned number.
    return count <= 0 ? dirty_ram_text_native_ok_ranges_from(pairs, 0)
                      : dirty_ram_text_native_ok_ranges_from(pairs, static_cast<uint32_t>(count));
}

void dirty_ram_text_bless(uint32_t p, const uint8_t* bytes, uint32_t n)
{
    if (n == 0 || !bytes || !text_ref_image) return;
    // The end is taken in 64 bits so it cannot wrap, then the range is clipped to the image; bytes
    // outside it are ignored.
    uint64_t lo = p, hi = static_cast<uint64_t>(p) + n;
    if (lo < text_ref_lo) lo = text_ref_lo;
    if (hi > text_ref_hi) hi = text_ref_hi;
    if (lo >= hi) return;
    const uint8_t* src = bytes + (lo - p);
    uint8_t* dst = text_ref_image + (lo - text_ref_lo);
    size_t len = static_cast<size_t>(hi - lo);
    // Identical bytes change nothing, so diverged bits and verified ranges stay as they are.
    if (std::memcmp(dst, src, len) == 0) return;
    std::memcpy(dst, src, len);
    for (uint32_t pg = static_cast<uint32_t>(lo) >> 12; pg <= static_cast<uint32_t>(hi - 1) >> 12; ++pg) {
        // The earlier refusal was against the old reference bytes; with the bit clear, the next
        // query judges the page afresh.
        bit_clear(text_diverged_bitmap, pg);
        text_verified_unguard(pg);
    }
}

void code_guard_note_direct_ram_write(uint32_t offset, uint32_t length)
{
    if (offset > kRamEnd - 1 || length == 0) return;
    // Withdraws verified ranges only; dirty bits, modified bits and kernel verdicts are not
    // touched here.
    for (uint32_t pg = offset >> 12, last = last_page(offset, length); pg <= last; ++pg) text_verified_unguard(pg);
}

void dirty_ram_text_note_verified(uint32_t start, uint32_t length)
{
    const uint32_t page = start >> 12;
    // Only ranges inside one page are recorded, since a slot carries a single page's epoch. Start
    // 0x12FF0 with length 0x20 ends at 0x1300F and is skipped.
    if (length == 0 || page >= kRamPages || ((start + length - 1) >> 12) != page) return;
    // A recorded epoch is therefore never 0, which tells it apart from a slot that was never
    // filled.
    if (g_text_page_epoch[page] == 0) g_text_page_epoch[page] = 1;
    *dirty_ram_text_verified_slot(start) = PsxTextVerified{start, length, g_text_page_epoch[page]};
    if (!bit_get(g_text_verified_bitmap, page)) {
        bit_set(g_text_verified_bitmap, page);
        code_guard_store_guard_write(page, 1);
    }
}

uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? text_modified_bitmap[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? text_diverged_bitmap[i] : 0; }

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, PsxTextExactMismatch* last)
{
    if (count) *count = g_text_exact_mismatches;
    if (last) {
        last->lo = g_text_exact_last_range_lo;
        last->len = g_text_exact_last_range_len;
        last->mismatch = g_text_exact_last_mismatch;
        last->live = g_text_exact_last_live;
        last->ref = g_text_exact_last_ref;
    }
}

void dirty_ram_text_guard_resync_after_restore(void) { clear_text_bitmaps(); }

// ---- overlay watch ----

void overlay_watch_set_range(uint32_t offset, uint32_t length)
{
    if (offset > kRamEnd - 1 || length == 0) return;
    for (uint32_t pg = offset >> 12, last = last_page(offset, length); pg <= last; ++pg) {
        bit_set(overlay_watch_bitmap, pg);
        code_guard_store_guard_write(pg, 1);
    }
}

void overlay_watch_clear_range(uint32_t offset, uint32_t length)
{
    if (offset > kRamEnd - 1 || length == 0) return;
    for (uint32_t pg = offset >> 12, last = last_page(offset, length); pg <= last; ++pg) {
        bit_clear(overlay_watch_bitmap, pg);
        // Recomputed, not set to 0, because the page may still be guarded for its text or executed
        // code.
        store_guard_page(pg);
    }
}

// Comparing two sums over the same range shows whether watched pages were written in between. The
// sum wraps modulo 2^32, so only equality means something, not size.
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t length)
{
    if (offset >= kRamEnd || length == 0) return 0;
    uint32_t sum = 0;
    for (uint32_t pg = offset >> 12, last = last_page(offset, length); pg <= last; ++pg) sum += overlay_page_gen[pg];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void)
{
    // A restore replaces RAM without passing through the store path, so all pages count as
    // written.
    for (uint32_t& g : overlay_page_gen) ++g;
    overlay_loader_note_code_write();
    clear_text_bitmaps();
    std::memset(kbless_state, 0, sizeof kbless_state);
    overlay_loader_resync_validation_after_restore();
}

// ---- store-side duties ----

void code_guard_note_ram_store(uint32_t d, uint32_t value, uint32_t size)
{
    uint32_t page = d >> 12;
    text_verified_drop(page);
    if (d <= 0xFFFF) {
        uint32_t& w = dirty_ram_bitmap[page >> 5];
        uint32_t b = 1u << (page & 31);
        // Only the change from clean to dirty raises the generation; later stores to the page are
        // frequent and change no answer.
        if (!(w & b)) {
            w |= b;
            ++g_dirty_ram_code_gen;
        }
        if (kbless_enabled > 0 && d - s_kb_lo < s_kb_span && body_count() >= 1 && body_count() <= kMaxBodies) {
            const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
            for (uint32_t i = 0; rows && i < body_count(); ++i) {
                // Drops only the verdicts of bodies that contain d, unlike the range version, so
                // unrelated kernel code stays approved.
                if (kbless_state[i] && rows[i].body_start <= d && d < rows[i].body_end) {
                    kbless_state[i] = 0;
                    ++kbless_invalidations;
                }
            }
        }
    }
    if (text_ref_image && d >= text_ref_lo && d + size <= text_ref_hi) {
        // Laid out in little-endian order to match memory: 0x27BDFFE8 becomes E8 FF BD 27. Only
        // the first size bytes are compared, so size must not exceed 4.
        uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 24)};
        if (std::memcmp(text_ref_image + (d - text_ref_lo), bytes, size) != 0) {
            bit_set(text_modified_bitmap, page);
            // Once the page is marked modified, further comparisons would add nothing. A range
            // verified later guards the page again through its own bitmap.
            bit_clear(g_text_guard_bitmap, page);
        }
    }
    if (bit_get(g_dirty_ram_exec_page_bitmap, page)) {
        code_guard_exec_marks_clear(page, page);
    }
    // Comes after the verified, text and executed bits may have gone off, so the guard can drop as
    // soon as no reason is left.
    store_guard_page(page);
    if (bit_get(overlay_watch_bitmap, page)) {
        ++overlay_page_gen[page];
        overlay_loader_note_code_write();
        overlay_loader_active_write_check(d, size);
    }
}

void code_guard_exec_marks_clear(uint32_t first, uint32_t last)
{
    if (last >= kRamPages) last = kRamPages - 1;
    if (first > last) return;
    // 1024 word bits per page = 32 words of the word bitmaps.
    const size_t words = size_t(last - first + 1) * 32;
    // A page's words begin at page * 32: page 0x12 covers words 576 to 607.
    std::memset(g_dirty_ram_exec_pc_bitmap + first * 32, 0, words * sizeof(uint32_t));
    std::memset(g_dirty_ram_dispatch_pc_bitmap + first * 32, 0, words * sizeof(uint32_t));
    for (uint32_t pg = first; pg <= last; ++pg) {
        bit_clear(g_dirty_ram_exec_page_bitmap, pg);
        ++g_dirty_ram_exec_page_clears[pg];
    }
    // The known run lies on one page, below its end (the word after the run's last, possibly the
    // next page's first word).
    const uint32_t run_page = ((g_dirty_ram_exec_known_end - 4u) >> 12) & (kRamPages - 1u);
    if (g_dirty_ram_exec_known_end != 0 && run_page >= first && run_page <= last) g_dirty_ram_exec_known_end = 0;
}

void code_guard_store_guard_refresh(uint32_t first, uint32_t last)
{
    for (uint32_t pg = first; pg <= last && pg < kRamPages; ++pg) store_guard_page(pg);
}

void code_guard_reset(void)
{
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    ++g_dirty_ram_code_gen;
    // The registered image survives the reset; its pages are guarded again from the bounds still
    // stored.
    clear_text_bitmaps();
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    code_guard_exec_marks_clear(0, kRamPages - 1);
    store_guard_all();
    // Besides the verdicts this forgets the switch and the window, which dirty_ram_reset_for_boot
    // leaves in place.
    psx_kernel_bless_reset_for_boot();
    overlay_loader_rearm_watch_after_reset();  // loaded shards stay bound across boots
}

}
