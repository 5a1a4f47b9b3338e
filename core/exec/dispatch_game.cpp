// The game's compiled-function table: registration, row search and the guarded compiled call.
#include <cstring>

// Hidden visibility: the statically linked runtime reaches these globals directly rather
// than through the global offset table.
#include "core/psx_abi.h"
PSX_HIDDEN_BEGIN
#include "core/exec/code_guard.h"
#include "core/exec/dispatch_image.h"
#include "core/exec/dispatch_internal.h"
#include "core/sched/exceptions.h"
#include "core/timing/vsync_query.h"
PSX_HIDDEN_END

namespace {

// Borrowed from the game unit. Rows must ascend by physical address, because both searches below
// bisect them.
const PsxGameDispatchEntry* s_rows = nullptr;
uint32_t s_row_count = 0;
// References to the shared globals: assigning through these names updates what other units read.
const PsxGameCodeRange*& s_ranges = g_dispatch_game_ranges;
uint32_t& s_range_count = g_dispatch_game_range_count;

// Resets everything derived from the row table. It must run after s_rows and s_row_count are set,
// since the caches hold pointers into the old rows.
void build_row_map()
{
    std::memset(g_dispatch_game_row_cache, 0, sizeof g_dispatch_game_row_cache);
    std::memset(g_dispatch_row_verified, 0, sizeof g_dispatch_row_verified);
    // The empty value of quick depends on the slot, so the zeroing above is not enough for it.
    for (uint32_t i = 0; i < 256; ++i) g_dispatch_row_verified[i].quick = dispatch_quick_none(i);
    std::memset(g_dispatch_game_row_map, 0, sizeof g_dispatch_game_row_map);
    for (uint32_t i = 0; i < s_row_count; ++i) {
        // For 0x80012340 the offset is 0x2340 and w is 0x8D0, which sets bit 16 of map word 70. An
        // address below 0x10000 wraps to a huge offset and is dropped by the same test as one past
        // the end.
        const uint32_t off = (s_rows[i].address & 0x1FFFFFFFu) - 0x10000u;
        if (off >= 0x28000u) continue;
        const uint32_t w = off >> 2;
        g_dispatch_game_row_map[w >> 5] |= 1u << (w & 31u);
    }
    g_dispatch_game_rows = s_row_count;
}

}  // namespace

// One bit per instruction word of the 0x28000-byte text window: 40960 bits in 1280 words.
uint32_t g_dispatch_game_row_map[0x28000u / 4u / 32u];
uint32_t g_dispatch_game_rows = 0;
// Direct-mapped by address bits 2 to 9. Addresses 0x400 apart share a slot, so the stored key has
// to be compared.
DispatchGameRowCacheEntry g_dispatch_game_row_cache[256];
DispatchRowVerified g_dispatch_row_verified[256];
const PsxGameCodeRange* g_dispatch_game_ranges = nullptr;
uint32_t g_dispatch_game_range_count = 0;

// The game unit's tables, when one is linked into the program.
extern "C" {
// Weak symbols: with no game unit linked their addresses are null, which the constructor below
// tests before reading any value.
extern const PsxGameDispatchEntry k_psx_game_dispatch[] __attribute__((weak));
extern const uint32_t k_psx_game_dispatch_count __attribute__((weak));
extern const PsxGameCodeRange k_psx_game_code_ranges[] __attribute__((weak));
extern const uint32_t k_psx_game_code_range_count __attribute__((weak));
}

namespace {

struct LinkedGameTables {
    LinkedGameTables()
    {
        // Tables registered earlier during static initialisation are kept. The & tests whether the
        // count symbol exists, not whether the count is nonzero.
        if (s_rows || !k_psx_game_dispatch || !&k_psx_game_dispatch_count) return;
        s_rows = k_psx_game_dispatch;
        s_row_count = k_psx_game_dispatch_count;
        if (k_psx_game_code_ranges && &k_psx_game_code_range_count) {
            s_ranges = k_psx_game_code_ranges;
            s_range_count = k_psx_game_code_range_count;
        }
        build_row_map();
    }
} s_linked_game_tables;

}  // namespace

// Replaces the whole table. The arrays are kept by pointer and must outlive their use; a null
// array forces its count to 0, so no loop reads it.
extern "C" void psx_game_register_tables(const PsxGameDispatchEntry* rows, uint32_t row_count,
                                         const PsxGameCodeRange* ranges, uint32_t range_count)
{
    s_rows = rows;
    s_row_count = rows ? row_count : 0;
    s_ranges = ranges;
    s_range_count = ranges ? range_count : 0;
    build_row_map();
}

uint32_t dispatch_game_row_count(void) { return s_row_count; }

// The key must already be physical, with the segment bits masked off, or it can match no row. A
// hit takes over its cache slot; a miss is not remembered.
const PsxGameDispatchEntry* dispatch_game_find_uncached(uint32_t key)
{
    uint32_t lo = 0, hi = s_row_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t a = s_rows[mid].address & 0x1FFFFFFFu;
        if (a == key) {
            g_dispatch_game_row_cache[(key >> 2) & 255u] = {key, &s_rows[mid]};
            return &s_rows[mid];
        }
        if (a < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Finds the first row strictly after pc and answers in pc's own segment. With pc 0x80010000, limit
// 0x80010100 and the next row at 0x10040, the result is 0x80010040; a row at or beyond limit gives
// limit.
uint32_t dispatch_game_next_row(uint32_t pc, uint32_t limit)
{
    const uint32_t key = pc & 0x1FFFFFFFu, end = key + (limit - pc);
    uint32_t lo = 0, hi = s_row_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // Using <= moves past a row at pc itself, so lo ends on the first greater address, or on
        // s_row_count when there is none.
        if ((s_rows[mid].address & 0x1FFFFFFFu) <= key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == s_row_count) return limit;
    const uint32_t a = s_rows[lo].address & 0x1FFFFFFFu;
    return a < end ? pc + (a - key) : limit;
}

const PsxGameDispatchEntry* dispatch_game_native_row_full(uint32_t address)
{
    if (!dispatch_game_may_have_row(address)) return nullptr;
    const PsxGameDispatchEntry* row = dispatch_game_find(address);
    uint32_t n = 0;
    const PsxGameCodeRange* r = dispatch_game_ranges(row, &n);
    // Rows with several ranges are decided by the guard on each call and are never entered in the
    // verified table.
    if (n != 1) return n != 0 && dirty_ram_text_native_ok_ranges_from(r, n) ? row : nullptr;
    if (!dispatch_text_native_ok_range(r)) return nullptr;
    // Accepted. A single-page range whose bytes equal the image's is remembered for the row
    // (the compare is made here when the test accepted without it).
    const uint32_t start = r->start & 0x1FFFFFFFu, len = r->length;
    // A range from 0x10FF0 of length 0x20 ends at 0x1100F, on another page, so one page epoch
    // could not cover it. Such a row is still returned, just not remembered.
    if (((start ^ (start + len - 1)) >> 12) != 0 || start < text_ref_lo || len > text_ref_hi - start) return row;
    if (!dirty_ram_text_range_verified(start, len)) {
        // Differing bytes do not undo the acceptance above; they only keep the row out of the
        // verified table.
        if (std::memcmp(g_psx_ram + start, text_ref_image + (start - text_ref_lo), len) != 0) return row;
        dirty_ram_text_note_verified(start, len);
    }
    const uint32_t key = address & 0x1FFFFFFFu;
    const uint32_t slot = (key >> 2) & 255u;
    // Stores the page's epoch as it stands now, which ties the entry to this state of the page. It
    // replaces whatever row held the slot.
    g_dispatch_row_verified[slot] =
        DispatchRowVerified{key, start >> 12, row, g_text_page_epoch[start >> 12], dispatch_quick_none(slot)};
    return row;
}

int dispatch_game_text_native_ok(uint32_t address, int full)
{
    // The short form may go through the row lookup that keeps verified entries; the full form
    // hands all the row's ranges to the guard and records nothing here.
    if (!full) return dispatch_game_native_row(address) != nullptr;
    if (!dispatch_game_may_have_row(address)) return 0;
    uint32_t n = 0;
    const PsxGameCodeRange* r = dispatch_game_ranges(dispatch_game_find(address), &n);
    if (n == 0) return 0;
    return dirty_ram_text_native_ok_ranges(r, static_cast<int>(n));
}

// The row is accepted before anything runs, so a return of 0 means no compiled function was
// entered.
int dispatch_game_compiled(CPUState* ctx, uint32_t address)
{
    const PsxGameDispatchEntry* row = dispatch_game_native_row(address);
    if (!row) return 0;
    dispatch_game_run_row(ctx, row, address);
    return 1;
}
