/* Code-integrity guards over guest RAM (4 KiB pages, 512 pages, bitmaps of 16 u32 words,
 * word i bit b = page 32*i + b): kernel blessing, code-dirty pages, the text-image guard and the
 * overlay watch. Offsets are physical RAM offsets unless noted. Plain C. */
#ifndef PSX_CORE_CODE_GUARD_H
#define PSX_CORE_CODE_GUARD_H

#include <stdint.h>
#include "core/bus/slow_paths.h"
#include "core/exec/dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_PAGES 512u
#define PSX_PAGE_BITMAP_WORDS 16u
#define PSX_WORD_BITMAP_WORDS 16384u /* one bit per RAM word */

/* Code-dirty state. */
extern uint32_t dirty_ram_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t g_dirty_ram_code_gen;   /* starts at 1; bumped whenever the bitmap or a switch changes */
extern uint32_t g_overlay_region_floor; /* default 0x98000 */
extern uint32_t g_text_image_lo;        /* default 0x10000 */
extern uint32_t g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_WORDS];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_WORD_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];
/* What the interpreter may know of the exec-pc marks between its checks. Every clear of a page's
 * marks counts in g_dirty_ram_exec_page_clears, so that a run of words seen marked stays known
 * marked while its page's count is unchanged; and the interpreter's current run, the words from
 * its start below g_dirty_ram_exec_known_end (0: none), becomes unknown at once when its page is
 * cleared. */
extern uint32_t g_dirty_ram_exec_page_clears[PSX_RAM_PAGES];
extern uint32_t g_dirty_ram_exec_known_end;
/* The count of mark clears of the page that holds the RAM address a (any segment). */
static inline uint32_t code_guard_exec_page_clears_at(uint32_t a) {
    return g_dirty_ram_exec_page_clears[(a >> 12) & (PSX_RAM_PAGES - 1u)];
}
/* Clears the exec-pc and dispatch-pc marks and the exec-page bits of pages first..last, and
 * counts the clear: every clear of those marks goes through here. */
void code_guard_exec_marks_clear(uint32_t first_page, uint32_t last_page);

/* Text-image guard. */
extern uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS];
/* Pages that overlap the registered text image and are not yet known to be modified: a store
 * there must be compared with the image. */
extern uint32_t g_text_guard_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t text_diverged_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint8_t* text_ref_image; /* NULL until registered */
extern uint32_t text_ref_lo, text_ref_hi;
extern uint64_t g_text_native_blocked;
extern uint32_t g_text_diverged_pages;
/* Verified ranges: a range whose bytes were compared equal to the image is remembered with its
 * page's epoch, and the page's store guard stays armed while the bit in g_text_verified_bitmap
 * is set; any store to the page (or any bulk change of RAM or of the image) clears the bit and
 * moves the epoch on, so a remembered range counts as equal only while nothing wrote its page.
 * Single-page ranges only. */
typedef struct PsxTextVerified {
    uint32_t start, length;
    uint64_t epoch; /* 0 = empty */
} PsxTextVerified;
#define PSX_TEXT_VERIFIED_SLOTS 256u
extern uint32_t g_text_verified_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint64_t g_text_page_epoch[PSX_RAM_PAGES];
extern PsxTextVerified g_text_verified[PSX_TEXT_VERIFIED_SLOTS];
static inline PsxTextVerified* dirty_ram_text_verified_slot(uint32_t start) {
    return &g_text_verified[(start >> 2) & (PSX_TEXT_VERIFIED_SLOTS - 1u)];
}
/* Whether [start, start + length) on one page was compared equal and its page not written since. */
static inline int dirty_ram_text_range_verified(uint32_t start, uint32_t length) {
    const PsxTextVerified* v = dirty_ram_text_verified_slot(start);
    return v->start == start && v->length == length && v->epoch == g_text_page_epoch[start >> 12];
}
/* Remembers a single-page range just compared equal and arms its page's store guard. */
void dirty_ram_text_note_verified(uint32_t start, uint32_t length);
/* Host code that writes guest RAM bytes directly (not through the bus) tells the guard here. */
void code_guard_note_direct_ram_write(uint32_t offset, uint32_t length);

/* Overlay watch. */
extern uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t overlay_page_gen[PSX_RAM_PAGES];

/* Pages whose stores the code guard must see: the kernel area's (below 0x10000) and every page
 * set in the exec-page, text-guard or overlay-watch bitmaps. The code guard keeps it; code that
 * sets or clears bits of those bitmaps elsewhere does so through dirty_ram_note_exec_page and
 * code_guard_store_guard_refresh below. One byte per page (1 = guarded); every write of one goes
 * through code_guard_store_guard_write, which keeps the bus's page map (core/bus/slow_paths.h),
 * the byte the plain stores test. */
extern uint8_t g_store_guard_page[PSX_RAM_PAGES];
static inline void code_guard_store_guard_write(uint32_t page, uint8_t on) {
    if (g_store_guard_page[page] != on) {
        g_store_guard_page[page] = on;
        psx_store_page_note(page, on);
    }
}
static inline void dirty_ram_note_exec_page(uint32_t page) {
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31u);
    code_guard_store_guard_write(page, 1);
}
/* Works the store-guard bits of pages first..last out again from the bitmaps behind them. */
void code_guard_store_guard_refresh(uint32_t first_page, uint32_t last_page);

/* Kernel blessing counters. */
extern int32_t kbless_enabled; /* -1 until first use */
extern uint64_t kbless_native_hits, kbless_verifies, kbless_mismatches, kbless_invalidations;

/* ---- kernel blessing ---- */
int psx_kernel_bless_dispatchable(uint32_t address);
void psx_kernel_bless_note_range(uint32_t start, uint32_t length);
/* body count, blessed, rejected, native hits, verifies, invalidations */
void psx_kernel_bless_stats(uint64_t out[6]);
void psx_kernel_bless_reset_for_boot(void);
void psx_kernel_bless_resync_after_restore(void);

/* ---- code-dirty pages ---- */
int dirty_ram_is_dirty(uint32_t offset);
/* The PSX_FORCE_INTERP and PSX_SHELLWIN_INTERP switches: -1 until read, then 0 or 1. */
extern int g_dirty_env_force_interp, g_dirty_env_shellwin_interp;
/* dirty_ram_is_dirty after reading both switches (the inline form's first call). */
int dirty_ram_is_dirty_reading_switches(uint32_t offset);
/* dirty_ram_is_dirty inline (hot interpreter paths). */
static inline int dirty_ram_is_dirty_fast(uint32_t p) {
    if ((g_dirty_env_force_interp | g_dirty_env_shellwin_interp) < 0) return dirty_ram_is_dirty_reading_switches(p);
    if (p > 0x1FFFFFu) return 0;
    if (p >= 0x10000u && g_dirty_env_force_interp) return 1;
    if (p - 0x30000u <= 0x5AFFFu - 0x30000u && g_dirty_env_shellwin_interp) return 1;
    if (p >= g_overlay_region_floor) return 1;
    if (p >= 0x10000u && p < g_text_image_lo) return 1;
    return (int)((dirty_ram_bitmap[p >> 17] >> ((p >> 12) & 31u)) & 1u);
}
/* dirty_ram_is_dirty_fast for p in RAM from 0x10000 up while both switches read 0. */
static inline int dirty_ram_is_dirty_above_kernel_no_switches(uint32_t p) {
    return p >= g_overlay_region_floor || p < g_text_image_lo ||
           ((dirty_ram_bitmap[p >> 17] >> ((p >> 12) & 31u)) & 1u) != 0;
}
/* Sets the PSX_FORCE_INTERP switch for this process as if the environment had given it
 * (1 = every RAM page from 0x10000 up counts as dirty); hosts that run guest code under the
 * interpreter only (test harnesses, the demo) call it instead of changing the environment. */
void dirty_ram_set_force_interp(int on);
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t length);
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
void dirty_ram_reset_for_boot(void);

/* ---- text-image guard ---- */
/* {guest start address, byte length}: the game table's code-range rows are handed over as they are. */
typedef PsxGameCodeRange PsxTextRange;

typedef struct PsxTextExactMismatch {
    uint32_t lo, len, mismatch, live, ref;
} PsxTextExactMismatch;

/* image must stay valid and writable for the whole run. */
void dirty_ram_register_text_image(uint32_t offset, uint8_t* image, uint32_t size);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t offset);
int dirty_ram_text_native_ok_ranges_from(const PsxTextRange* pairs, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxTextRange* pairs, int count);
void dirty_ram_text_bless(uint32_t offset, const uint8_t* bytes, uint32_t length);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, PsxTextExactMismatch* last);
void dirty_ram_text_guard_resync_after_restore(void);

/* ---- overlay watch ---- */
void overlay_watch_set_range(uint32_t offset, uint32_t length);
void overlay_watch_clear_range(uint32_t offset, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

/* ---- store-side duties (the bus, before the bytes are written) and the reset by memory_init ---- */
void code_guard_note_ram_store(uint32_t d, uint32_t value, uint32_t size);
void code_guard_reset(void);

#ifdef __cplusplus
}
#endif

#endif
