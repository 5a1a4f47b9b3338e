// The dispatch loop of a compiled BIOS image: turns guest pcs into generated functions until the
// guest hands back pc 0 (or, for a call-and-wait, comes back to the return pc at the caller's
// stack depth). Guest calls never nest host calls here; only host code that must wait for guest
// code (exception delivery, kernel-call hooks, interpreted callers) nests dispatch loops.
#include <cstring>

// Hidden visibility: the statically linked runtime reaches these globals directly rather
// than through the global offset table.
#include "core/psx_abi.h"
PSX_HIDDEN_BEGIN
#include "core/sched/bios_hooks.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch_gates.h"
#include "core/exec/dispatch_image.h"
#include "core/exec/dispatch_internal.h"
#include "core/sched/exceptions.h"
#include "core/exec/fntrace.h"
#include "core/cpu/icache.h"
#include "core/cpu/traps.h"
#include "diagnostics/debug_server.h"
PSX_HIDDEN_END

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

inline bool same_pc(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }
inline bool in_scratchpad(uint32_t sp) { return sp - 0x1F800000u < 0x400u; }

// The A0/B0/C0 call vectors hold lui t0 / addiu t0 / jr t0 / nop: follow the jump without a
// generated function (the vector bytes are RAM the kernel writes at boot).
bool run_vector_stub(CPUState* ctx, uint32_t t, uint32_t p)
{
    const uint32_t w0 = ctx->read32(p), w1 = ctx->read32(p + 4), w2 = ctx->read32(p + 8), w3 = ctx->read32(p + 12);
    if ((w0 & 0xFFFF0000u) != 0x3C080000u || (w1 & 0xFFFF0000u) != 0x25080000u || w2 != 0x01000008u || w3 != 0)
        return false;
    psx_icache_fetch(ctx, t);
    psx_cyc_step(ctx, 0x100);
    psx_cyc_step(ctx, 0x100);
    psx_cyc_step(ctx, 0x101);
    psx_cyc_step(ctx, 0x001);
    ctx->gpr[8] = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFFu)));
    ctx->pc = ctx->gpr[8];
    return true;
}

// The image psx_dispatch_plain_text_pages last worked on and its answer, worked out again only
// when the image's windows or table change.
PsxDispatchImage s_plain_seen{};
uint64_t s_plain_pages = 0;
bool s_plain_known = false;

inline bool same_image(const PsxDispatchImage& a, const PsxDispatchImage& b)
{
    return a.kernel_rom_lo == b.kernel_rom_lo && a.kernel_rom_hi == b.kernel_rom_hi && a.kernel_ram_lo == b.kernel_ram_lo &&
           a.kernel_ram_hi == b.kernel_ram_hi && a.shell_ram_lo == b.shell_ram_lo && a.shell_ram_size == b.shell_ram_size &&
           a.shell_rom_origin == b.shell_rom_origin && a.table == b.table && a.rows == b.rows;
}

inline uint64_t plain_text_pages(const PsxDispatchImage* img)
{
    return s_plain_known && same_image(s_plain_seen, *img) ? s_plain_pages : psx_dispatch_plain_text_pages(img);
}

// The loop's quick road: t is game text on a plain page outside the shell, so the road below
// would hand it to the dirty-RAM route, and that route would run its verified row at once (the
// row returned). Every test that could make either road do anything else is made: the gate word
// (the trace's rare duties, text translation, the boot-entry watch, the vertical-sync query, a
// kernel-call hook other than the built-in one, which acts only on the call vectors and on the
// shell's entry, which no note names), the recursion guard, and (once per target and image,
// noted in the row's verified entry) the text page and the sites whose entries are counted.
//
// What the note says depends on the image's plain text pages and shell window and on the shell's
// entry anchor (no note names it): each set of them gets its own tag, and a loop reads and writes
// notes with the tag of its image only. A BIOS activated while loops run drops every note.
struct QuickSig {
    uint64_t pages;
    uint32_t shell_lo, shell_size, anchor;
};
QuickSig s_quick_sig{};
uint32_t s_quick_gen = 0;

constexpr uint32_t kQuickTagShift = 10;  // keeps bits 2 to 9 of a tag 0

uint32_t quick_tag(const PsxDispatchImage* img, uint64_t plain_pages)
{
    if (s_quick_gen != 0 && s_quick_sig.pages == plain_pages && s_quick_sig.shell_lo == img->shell_ram_lo &&
        s_quick_sig.shell_size == img->shell_ram_size && s_quick_sig.anchor == psx_bios_image.shell_entry_anchor)
        return s_quick_gen << kQuickTagShift;
    if (s_quick_gen == 0 || (++s_quick_gen >> (32 - kQuickTagShift)) != 0) {
        // The first tag, or tags come round again: no note may outlive its own.
        for (uint32_t i = 0; i < 256; ++i) g_dispatch_row_verified[i].quick = dispatch_quick_none(i);
        s_quick_gen = 1;
    }
    s_quick_sig = QuickSig{plain_pages, img->shell_ram_lo, img->shell_ram_size, psx_bios_image.shell_entry_anchor};
    return s_quick_gen << kQuickTagShift;
}

// The verified entry of t's row when its note is to be made (t passes the tests), else null.
__attribute__((noinline)) const DispatchRowVerified* quick_note(uint32_t t, uint32_t p, const PsxDispatchImage* img,
                                                                uint64_t plain_pages, uint32_t tag)
{
    const uint32_t page = (p - 0x10000u) >> 12;
    if (page >= 40u || !((plain_pages >> page) & 1u) || p - img->shell_ram_lo < img->shell_ram_size ||
        p == psx_bios_image.shell_entry_anchor)
        return nullptr;
    if (dirty_ram_counted_site(t) || !dispatch_game_verified_row(t)) return nullptr;
    DispatchRowVerified& v = g_dispatch_row_verified[(p >> 2) & 255u];
    v.quick = t ^ tag;
    return &v;
}

// The verified entry whose row the quick road runs at t, else null. An entry whose note matches
// has a row: an entry without one holds the mark of no note (quick_tag, build_row_map). A target
// whose slot holds no verified row of its own (interpreted code, the images' own rows) goes to
// the full road without the note's tests.
inline const DispatchRowVerified* quick_row(uint32_t t, uint32_t p, const PsxDispatchImage* img, uint64_t plain_pages,
                                            uint32_t tag)
{
    if (psx_dispatch_gates_now() != 0 || g_psx_dispatch_depth > g_dispatch_recursion_limit) return nullptr;
    const DispatchRowVerified& v = g_dispatch_row_verified[(t >> 2) & 255u];
    if (v.quick == (t ^ tag)) {
        if (v.epoch == g_text_page_epoch[v.page]) return &v;
    } else if (!v.row || v.key != p) {
        return nullptr;
    }
    return quick_note(t, p, img, plain_pages, tag);
}

// The verified entry of t's slot (the table's 32-byte entries indexed by bits 2 to 9 of t).
static_assert(sizeof(DispatchRowVerified) == 32, "slot addressing below assumes 32-byte entries");
inline const DispatchRowVerified& verified_slot(uint32_t t)
{
    return *reinterpret_cast<const DispatchRowVerified*>(reinterpret_cast<const char*>(g_dispatch_row_verified) +
                                                         static_cast<uintptr_t>(t & 0x3FCu) * 8u);
}

// The dispatch entry check of the quick road: nothing to do when the code that handed over t made
// its light exit check at t in this cycle (outside lockstep); else the full test, and the check
// when it is due. The check sees pc 0, as at every dispatch. quick_entry_check_chained is the
// same for a chained row, lockstep being off.
__attribute__((noinline)) void quick_entry_check_rest(CPUState* ctx, uint32_t t, uint64_t now)
{
    if (psx_dispatch_entry_check_due_at(t, now)) {
        ctx->pc = 0;
        psx_check_interrupts_dispatch_entry(ctx, t);
    }
}
inline void quick_entry_check(CPUState* ctx, uint32_t t, uint64_t now)
{
    if (__builtin_expect(
            g_psx_exit_check_cycle != now || ((g_psx_exit_check_pc ^ t) | static_cast<uint32_t>(g_ls_mode)) != 0, 0))
        quick_entry_check_rest(ctx, t, now);
}
inline void quick_entry_check_chained(CPUState* ctx, uint32_t t, uint64_t now)
{
    if (__builtin_expect(g_psx_exit_check_cycle != now || g_psx_exit_check_pc != t, 0))
        quick_entry_check_rest(ctx, t, now);
}

// The quick road for t (whose verified entry v quick_row returned) and, while each target a row
// hands back is again on the quick road, for the rows after it. Each row gets what the dirty-RAM
// route does for a target whose verified row runs (dirty_ram_dispatch_text), in short: the loop's
// tail record, the interpreter's flags saying "compiled code entered from the dirty-RAM route"
// while the row and its entry check run, the mixed depth one up, the game-row count, and at its
// end the zero-pc latch and the periodic pump when due.
//
// What the loop does between two dispatches (the escape and bail tests, the end tests) has
// nothing to do while neither flag is up and the next target is neither 0 nor the return point,
// so the chain goes straight on with quick_row's tests of that target (its matching note only).
// The flags and the mixed depth stay at their in-row values between two rows of a chain (nothing
// between reads them; the flags are set again before each row) and are put back whenever
// anything else can look: at the dispatch end's rare duties and at the chain's end. A stack
// switch, whose record reads guest memory, ends the chain before its tail record: the loop makes
// both. Returns with ctx->pc as the last row left it, for the loop's tests after a dispatch.
//
// The recursion limit is read once by the dirty-RAM route and never changes after: while a loop
// may take the quick road it holds still. Within the chain the cycle is the counter and the batch
// alone and lockstep is off: a local accumulator or lockstep ends the chain (the loop's road
// counts the one and tests the other). (Kept scalar: packing the tail record's pc and ra into one
// vector store costs more than it saves.) kTop: the loop waits for no return point (r is 0), so
// a target that is not 0 is never it.
#if defined(__GNUC__) && !defined(__clang__)
#define PSX_QUICK_CHAIN_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define PSX_QUICK_CHAIN_SCALAR
#endif
template <bool kTop>
__attribute__((noinline)) PSX_QUICK_CHAIN_SCALAR void quick_chain(CPUState* ctx, uint32_t t, const DispatchRowVerified* v,
                                                                  uint32_t r, uint32_t tag)
{
    uint64_t now = psx_cycle_count_now();
    if (__builtin_expect(fntrace_record_tail(ctx, t, now), 0)) now = psx_cycle_count_now();
    // (In memory: read back once at the end, they leave the registers to the loop.)
    volatile const uint32_t active = g_dirty_interp_active;
    volatile const int32_t phase = g_exec_phase;
    const int32_t limit = g_dispatch_recursion_limit;
    ++g_mixed_depth;
    g_dirty_interp_active = 1;
    g_exec_phase = 3;
    quick_entry_check(ctx, t, now);
    bool rare = false; // the chain ends at the dispatch end's rare duties
    for (;;) {
        const PsxGameDispatchEntry* row = v->row;
        ctx->pc = row->resume_pc;
        ++g_dispatch_game_hits;
        row->fn(ctx);
        const uint32_t n = ctx->pc;
        if (__builtin_expect(n == 0 || g_dirty_ram_insns_run - g_dirty_last_pump_insns >= kDirtyPumpGap, 0)) {
            rare = true;
            break;
        }
        if (__builtin_expect((g_rfe_escape_pending | g_psx_call_bail) != 0 || (!kTop && n == r), 0)) break;
        const DispatchRowVerified& next = verified_slot(n);
        if (__builtin_expect((static_cast<uint32_t>(g_ls_mode) | psx_dispatch_gates_now() |
                              reinterpret_cast<uintptr_t>(g_psx_cyc_local_acc)) != 0 ||
                                 g_psx_dispatch_depth > limit || next.quick != (n ^ tag) ||
                                 next.epoch != g_text_page_epoch[next.page],
                             0))
            break;
        const uint32_t sp = ctx->gpr[29], ra = ctx->gpr[31];
        if (__builtin_expect((sp ^ g_fntrace_spdom_prev_sp) > 0xFFFFu, 0)) break;
        t = n;
        v = &next;
        now = psx_cycle_count + g_psx_cyc_batch;
        const uint64_t seq = g_disp_tail_seq;
        FntraceTailRecord& rec = g_disp_tail[seq & (FNTRACE_TAIL_SIZE - 1)];
        rec.cycle = now;
        rec.pc = t;
        rec.ra = ra;
        rec.sp = sp;
        g_disp_tail_seq = seq + 1;
        g_dirty_interp_active = 1;
        g_exec_phase = 3;
        quick_entry_check_chained(ctx, t, now);
    }
    --g_mixed_depth;
    if (__builtin_expect(rare, 0)) {
        g_exec_phase = 1;
        dirty_ram_finish_dispatch_rare(ctx);
    }
    g_dirty_interp_active = active;
    g_exec_phase = phase;
}

}  // namespace

extern "C" {

void dispatch_quick_forget(void)
{
    for (uint32_t i = 0; i < 256; ++i) g_dispatch_row_verified[i].quick = dispatch_quick_none(i);
}

uint32_t psx_dispatch_canonical_key(const PsxDispatchImage* img, uint32_t target)
{
    const uint32_t p = target & kPhysMask;
    uint32_t x = p >= 0x800000u ? p : (target & 0x1FFFFFu);
    if (x - img->kernel_rom_lo <= img->kernel_rom_hi - img->kernel_rom_lo) x = x - img->kernel_rom_lo + img->kernel_ram_lo;
    if (x - img->shell_ram_lo < img->shell_ram_size) x = x - img->shell_ram_lo + img->shell_rom_origin;
    return x;
}

const PsxBiosDispatchEntry* psx_dispatch_find_row(const PsxDispatchImage* img, uint32_t key)
{
    if (!img->table || img->rows == 0) return nullptr;
    uint32_t low = 0, high = img->rows - 1;
    for (;;) {
        const uint32_t mid = low + (high - low) / 2;
        const uint32_t a = img->table[mid].address;
        if (a == key) return &img->table[mid];
        if (a < key) {
            if (mid == high) return nullptr;
            low = mid + 1;
        } else {
            if (mid == low) return nullptr;
            high = mid - 1;
        }
    }
}

uint64_t psx_dispatch_plain_text_pages(const PsxDispatchImage* img)
{
    if (s_plain_known && same_image(s_plain_seen, *img)) return s_plain_pages;
    uint64_t pages = 0;
    for (uint32_t k = 0; k < 40; ++k) {
        const uint32_t lo = 0x10000u + (k << 12), hi = lo + 0xFFFu;
        const bool in_shell = lo < img->shell_ram_lo + img->shell_ram_size && hi >= img->shell_ram_lo;
        const bool in_kernel_rom = lo <= img->kernel_rom_hi && hi >= img->kernel_rom_lo;
        bool row = false;
        for (uint32_t i = 0; img->table && i < img->rows && !row; ++i)
            row = img->table[i].address >= lo && img->table[i].address <= hi;
        if (!in_shell && !in_kernel_rom && !row) pages |= 1ull << k;
    }
    s_plain_seen = *img;
    s_plain_pages = pages;
    s_plain_known = true;
    return pages;
}

// One dispatch of t by the loop's full road: the function trace, the kernel-call hook, the call
// vectors, the dirty-RAM route, the image's row.
static inline void dispatch_one(CPUState* ctx, uint32_t t, uint32_t r, const PsxDispatchImage* img, uint64_t plain_pages)
{
    fntrace_record_inline(ctx, t);
    ctx->pc = 0;
    const uint32_t p = t & kPhysMask;
    bool handled = false;
    if (g_psx_bios_hle_hook && bios_hle_hook_may_act(g_psx_bios_hle_hook, p) && g_psx_bios_hle_hook(ctx, p)) {
        ctx->pc = ctx->gpr[31];
        handled = true;
    } else if ((t & 0x1FFFFFEFu) == 0xA0u || p == 0xC0u) {
        handled = run_vector_stub(ctx, t, p);
    } else if (psx_game_address_in_text(t) && p - img->shell_ram_lo >= img->shell_ram_size &&
               ((plain_pages >> ((p - 0x10000u) >> 12)) & 1u)) {
        // Game text outside the shell on a plain page: the road below in short. Such an
        // address has no row of the image, so it goes to the dirty-RAM route (a second time
        // when its page was dirty and the first found nothing to run), else is unknown.
        if (!dirty_ram_dispatch_text(ctx, t, r, img)) psx_unknown_dispatch(ctx, t, p);
        handled = true;
    }
    bool text = false;
    if (!handled) {
        const bool shell = p - img->shell_ram_lo < img->shell_ram_size;
        text = psx_game_address_in_text(t) != 0;
        if ((shell && fntrace_is_game_started()) || (shell && text && dirty_ram_text_native_ok(p)) ||
            (text && dirty_ram_is_dirty_fast(p)))
            handled = dirty_ram_dispatch_in_loop(ctx, t, r, img) != 0;
    }
    if (!handled) {
        // Game text on a plain page is its own key and has no row.
        const bool plain = text && ((plain_pages >> ((p - 0x10000u) >> 12)) & 1u);
        const uint32_t key = plain ? p : psx_dispatch_canonical_key(img, t);
        const PsxBiosDispatchEntry* row = plain ? nullptr : psx_dispatch_find_row(img, key);
        if (row && key - img->kernel_ram_lo <= img->kernel_ram_hi - img->kernel_ram_lo &&
            !psx_kernel_bless_dispatchable(key))
            row = nullptr;
        if (row) {
            g_debug_current_func_addr = key;
            debug_server_trace_dispatch(key);
            row->fn(ctx);
            ++g_dispatch_static_hits;
        } else if (!dirty_ram_dispatch_in_loop(ctx, t, r, img)) {
            psx_unknown_dispatch(ctx, t, key);
        }
    }
}

void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t r, const PsxDispatchImage* img)
{
    const int32_t d0 = g_psx_dispatch_depth++;
    const uint32_t sp0 = ctx->gpr[29];
    // The image's windows and table hold still while the loop runs: its plain text pages once.
    const uint64_t plain_pages = plain_text_pages(img);
    const uint32_t tag = quick_tag(img, plain_pages);
    uint32_t t = target;
    for (;;) {
        const uint32_t p = t & kPhysMask;
        if (const DispatchRowVerified* quick = quick_row(t, p, img, plain_pages, tag)) {
            if (r == 0)
                quick_chain<true>(ctx, t, quick, 0, tag);
            else
                quick_chain<false>(ctx, t, quick, r, tag);
        } else {
            dispatch_one(ctx, t, r, img, plain_pages);
        }
        if (g_rfe_escape_pending) psx_rfe_escape_check(ctx);

        if (g_psx_call_bail) {
            if (r != 0 && same_pc(ctx->pc, r) && ctx->gpr[29] == sp0) {
                g_psx_call_bail = 0;
                ++g_psx_bail_resolved;
                break;
            }
            if (d0 > 0) {
                --g_psx_dispatch_depth;
                return;
            }
            // Nobody above waits for a return point: keep running where the guest went.
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            psx_dispatch_gate_note(PSX_DISPATCH_GATE_BAIL, 1);
            t = ctx->pc;
            continue;
        }

        const uint32_t n = ctx->pc;
        if (n == 0) {
            if (r == 0) {
                --g_psx_dispatch_depth;
                if (d0 == 0) psx_check_interrupts(ctx);
                return;
            }
            if (ctx->gpr[29] == sp0 && same_pc(ctx->gpr[31], r)) break;
            // The callee returned somewhere else than its return point.
            ++g_psx_bail_first;
            g_psx_call_bail = 1;
            ctx->pc = ctx->gpr[31];
            if (d0 > 0) {
                --g_psx_dispatch_depth;
                return;
            }
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            psx_dispatch_gate_note(PSX_DISPATCH_GATE_BAIL, 1);
            t = ctx->gpr[31];
            continue;
        }
        if (n != r) {
            t = n;
            continue;
        }
        if (ctx->gpr[29] == sp0) break;
        // A callee that moved its stack into the scratchpad (or back) still returns here.
        if (same_pc(ctx->gpr[31], r) && in_scratchpad(sp0) != in_scratchpad(ctx->gpr[29])) break;
        t = r;
    }
    // The call is finished.
    ctx->pc = 0;
    --g_psx_dispatch_depth;
    if (d0 > 0) return;
    psx_check_interrupts_at(ctx, r);
    if (same_pc(ctx->pc, r)) ctx->pc = 0;
}

}
