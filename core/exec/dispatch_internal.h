// Shared by the dispatch sources: the game function table lookups.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/bus/memory.h"
#include "core/timing/vsync_query.h"

// Rows found lately, by physical address (a call and its resume point come back often); emptied
// whenever tables are registered. The range table of the registered game.
struct DispatchGameRowCacheEntry {
    uint32_t key;
    const PsxGameDispatchEntry* row;
};
extern DispatchGameRowCacheEntry g_dispatch_game_row_cache[256];
extern const PsxGameCodeRange* g_dispatch_game_ranges;
extern uint32_t g_dispatch_game_range_count;

// The row search behind the cache (key: physical address); a found row is cached.
const PsxGameDispatchEntry* dispatch_game_find_uncached(uint32_t key);
// Row with exactly this address (compared AND 0x1FFFFFFF), or null.
inline const PsxGameDispatchEntry* dispatch_game_find(uint32_t address)
{
    const uint32_t key = address & 0x1FFFFFFFu;
    const DispatchGameRowCacheEntry& cached = g_dispatch_game_row_cache[(key >> 2) & 255u];
    if (cached.row && cached.key == key) return cached.row;
    return dispatch_game_find_uncached(key);
}
// The row's code ranges; count 0 when the row has none or they lie outside the range table.
inline const PsxGameCodeRange* dispatch_game_ranges(const PsxGameDispatchEntry* row, uint32_t* count)
{
    *count = 0;
    if (!row || row->range_count == 0 || row->first_range >= g_dispatch_game_range_count ||
        row->range_count > g_dispatch_game_range_count - row->first_range)
        return nullptr;
    *count = row->range_count;
    return g_dispatch_game_ranges + row->first_range;
}
// full = 0: dirty_ram_text_native_ok_ranges_from, full = 1: dirty_ram_text_native_ok_ranges.
int dispatch_game_text_native_ok(uint32_t address, int full);
int dispatch_game_compiled(CPUState* ctx, uint32_t address);
// The call of a row's compiled function, the text guard already passed.
inline void dispatch_game_run_row(CPUState* ctx, const PsxGameDispatchEntry* row, uint32_t address)
{
    if (psx_dispatch_entry_check_due(address)) psx_check_interrupts_dispatch_entry(ctx, address);
    ctx->pc = row->resume_pc;
    ++g_dispatch_game_hits;
    if (!psx_vsync_query_hle_may_act(address) || !psx_vsync_query_hle_try(ctx, address)) row->fn(ctx);
}
uint32_t dispatch_game_row_count(void);

// Whether any row can run at all: a table is registered, and so is the text image its guard
// compares the live code with (with none, the guard refuses every row).
extern uint32_t g_dispatch_game_rows;
inline bool dispatch_game_rows_live() { return g_dispatch_game_rows != 0 && text_ref_image != nullptr; }
// Cheap filter in front of dispatch_game_find for the interpreter's question: false only when
// no row surely runs at the address (no row can run, or a game-text address whose bit in the
// row map is clear).
extern uint32_t g_dispatch_game_row_map[0x28000u / 4u / 32u];
inline bool dispatch_game_may_have_row(uint32_t address)
{
    if (!dispatch_game_rows_live()) return false;
    const uint32_t off = (address & 0x1FFFFFFFu) - 0x10000u;
    if (off >= 0x28000u) return true;
    const uint32_t w = off >> 2;
    return (g_dispatch_game_row_map[w >> 5] >> (w & 31u)) & 1u;
}
// Where straight-line code from pc first reaches a row: the lowest address after pc and before
// limit (both in pc's segment, limit after pc) that has a row, else limit. The interpreter ends a
// run of fall-throughs there, so it need not ask at every instruction.
uint32_t dispatch_game_next_row(uint32_t pc, uint32_t limit);

// dirty_ram_text_native_ok_ranges_from for one range, its accepting cases inline: a range on one
// page that is neither modified nor dirty, or one whose bytes are the image's. Every other case,
// and every "no" with its statistics, takes the full form.
inline int dispatch_text_native_ok_range(const PsxTextRange* r)
{
    const uint32_t start = r->start & 0x1FFFFFFFu, len = r->length;
    if (text_ref_image && len != 0 && start >= text_ref_lo && start < text_ref_hi && len <= text_ref_hi - start) {
        if (((start ^ (start + len - 1)) >> 12) == 0 &&
            !((text_modified_bitmap[start >> 17] >> ((start >> 12) & 31u)) & 1u) && !dirty_ram_is_dirty_fast(start))
            return 1;
        // A range compared equal stays equal until its page is written (or RAM or the image
        // change as a whole).
        if (((start ^ (start + len - 1)) >> 12) == 0 && dirty_ram_text_range_verified(start, len)) return 1;
        if (std::memcmp(g_psx_ram + start, text_ref_image + (start - text_ref_lo), len) == 0) {
            if (((start ^ (start + len - 1)) >> 12) == 0) dirty_ram_text_note_verified(start, len);
            return 1;
        }
    }
    return dirty_ram_text_native_ok_ranges_from(r, 1);
}

// The row at address when its compiled function may run (the text guard accepts its source, as
// psx_game_text_native_ok), else null: the whole test.
const PsxGameDispatchEntry* dispatch_game_native_row_full(uint32_t address);

// Rows whose one single-page code range was lately compared equal to the image, with the epoch
// of that page then: while the epoch holds, nothing wrote the page (its store guard is armed), so
// the full test would accept the row again. Emptied whenever tables are registered.
// quick: the dispatch loop's note that its quick road applies to the target t (as dispatched)
// of this row, stored as t XOR the loop's image tag (dispatch_impl.cpp; bits 2 to 9 of a tag are
// 0). Any other entry, one without a row too, holds dispatch_quick_none(slot), which no target of
// its slot can match (zero-filled entries only until the dispatch loop's first tag).
struct DispatchRowVerified {
    uint32_t key, page;
    const PsxGameDispatchEntry* row;
    uint64_t epoch;
    uint32_t quick;
};
extern DispatchRowVerified g_dispatch_row_verified[256];
inline uint32_t dispatch_quick_none(uint32_t slot) { return ((slot + 1u) & 255u) << 2; }
// Drops every quick note (the shell's entry anchor changed under running loops).
extern "C" void dispatch_quick_forget(void);

// The verified row at address, else null (then ask dispatch_game_native_row_full).
inline const PsxGameDispatchEntry* dispatch_game_verified_row(uint32_t address)
{
    const uint32_t key = address & 0x1FFFFFFFu;
    const DispatchRowVerified& v = g_dispatch_row_verified[(key >> 2) & 255u];
    return v.row && v.key == key && v.epoch == g_text_page_epoch[v.page] ? v.row : nullptr;
}

// dispatch_game_native_row_full with the answer for a verified row inline.
inline const PsxGameDispatchEntry* dispatch_game_native_row(uint32_t address)
{
    if (const PsxGameDispatchEntry* row = dispatch_game_verified_row(address)) return row;
    return dispatch_game_native_row_full(address);
}

// The end of a dispatch that ran a row from the dirty-RAM route: the zero-pc latch and, every
// kDirtyPumpGap interpreted instructions, the interrupt pump (dirty_dispatch.cpp). Due when the
// row left pc 0 or the gap is reached since the last pump (g_dirty_last_pump_insns).
constexpr uint64_t kDirtyPumpGap = 4096;
extern uint64_t g_dirty_last_pump_insns;
void dirty_ram_finish_dispatch_rare(CPUState* ctx);
inline bool dirty_ram_finish_dispatch_due(const CPUState* ctx)
{
    return ctx->pc == 0 || g_dirty_ram_insns_run - g_dirty_last_pump_insns >= kDirtyPumpGap;
}

// The two sites whose entries through the dirty-RAM route are counted (dirty_dispatch.cpp).
constexpr uint32_t kDirtyCountedSiteA = 0x80046264u, kDirtyCountedSiteB = 0x8001A954u;
inline bool dirty_ram_counted_site(uint32_t t) { return t == kDirtyCountedSiteA || t == kDirtyCountedSiteB; }

// The dispatch recursion guard's limit once read (0 until the first dispatch through the
// dirty-RAM route reads PSX_RECURSION_LIMIT).
extern int32_t g_dispatch_recursion_limit;
