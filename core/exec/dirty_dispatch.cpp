// Dirty-RAM dispatch: the route for guest code that has no trusted compiled body. It tries the
// game's compiled function (while the text guard accepts its source), a native overlay shard,
// then interprets over RAM until control leaves the dirty code; plus the call protocol between
// interpreted and compiled code and the interrupt pumps that keep interpreted code preemptible.
#include <cstdio>
#include <cstring>

// Hidden visibility: the statically linked runtime reaches the globals of the per-jump path
// directly rather than through the global offset table.
#include "core/psx_abi.h"
PSX_HIDDEN_BEGIN
#include "core/exec/dirty_dispatch.h"

#include "core/sched/bios_hooks.h"
#include "core/exec/code_guard.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/exec/dispatch_internal.h"
#include "core/sched/exceptions.h"
#include "core/exec/fntrace.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_internal.h"
#include "core/cpu/interp_slice.h"
#include "core/cpu/interp_transfer.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "core/cpu/traps.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/fatal.h"
#include "mods/mod_runtime.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "platform/env.h"
#include "platform/fiber.h"
PSX_HIDDEN_END

extern "C" {

uint8_t s_ld_pend_armed = 0;
uint8_t s_ld_pend_age = 0;
uint32_t s_ld_pend_rt = 0;
int32_t s_ld_pend_val = 0;

uint32_t g_dirty_interp_active = 0;
int32_t g_exec_phase = 0;
int32_t g_mixed_depth = 0;
int32_t g_nl_exit_code = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
uint32_t g_async_rfe_resume_pc = 0;
uint64_t g_async_rfe_fire_count = 0;
uint32_t g_dirty_interp_chain_target = 0;

uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_dirty_ram_unsupported_midblock = 0;
uint64_t g_sentinel_reach_dirty = 0;
uint64_t g_dirty_ram_jump_runs = 0;
uint64_t g_pczero_count = 0;
uint32_t g_pczero_latched = 0;
PsxDirtyUnsupported g_dirty_ram_unsupported_last;
PsxPcZeroLatch g_pczero_first;

}  // extern "C"

uint64_t g_dirty_last_pump_insns = 0;
int32_t g_dispatch_recursion_limit = 0;

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kSentinel = 0x80000048u;
constexpr uint64_t kInstructionGuard = 1000000;
constexpr uint64_t kPumpGap = kDirtyPumpGap;

uint64_t& s_last_dirty_irq_pump_insns = g_dirty_last_pump_insns;
uint32_t s_interp_entry_poll = 0;
int32_t& s_rec_limit = g_dispatch_recursion_limit; // 0 = not read yet
int32_t s_rec_guard = 0;
int s_entry_poll = -1;
int s_mixed_owner = -1;
bool s_jump_fast_path = true;
uint64_t s_mixed_stack_bytes = 0;

PsxDirtyPcRecord g_dirty_ram_pc_table[PSX_DIRTY_PC_TABLE_SIZE];

inline bool same_pc(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }

PsxDirtyPcRecord* pc_slot(uint32_t p, bool create)
{
    uint32_t h = (p * 227761u) & (PSX_DIRTY_PC_TABLE_SIZE - 1);
    for (uint32_t probe = 0; probe < 128; ++probe, h = (h + 1) & (PSX_DIRTY_PC_TABLE_SIZE - 1)) {
        PsxDirtyPcRecord& r = g_dirty_ram_pc_table[h];
        if (r.used && r.pc == p) return &r;
        if (!r.used) {
            if (!create) return nullptr;
            r.used = 1;
            r.pc = p;
            return &r;
        }
    }
    return nullptr;
}

__attribute__((noinline)) int32_t read_recursion_limit()
{
    const char* v = psx_env_get("PSX_RECURSION_LIMIT");
    long long n = v ? psx_env_int("PSX_RECURSION_LIMIT", 256) : 256;
    s_rec_limit = n < 33 ? 32 : (n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n));
    return s_rec_limit;
}

inline int32_t recursion_limit() { return __builtin_expect(s_rec_limit != 0, 1) ? s_rec_limit : read_recursion_limit(); }

inline bool entry_poll_enabled()
{
    if (__builtin_expect(s_entry_poll < 0, 0)) {
        const char* v = psx_env_get("PSX_DIRTY_ENTRY_POLL");
        s_entry_poll = (v && v[0] == '0') ? 0 : 1;
    }
    return s_entry_poll != 0;
}

// Host stack above the watermark: compiled and interpreted code recursing into each other.
bool host_stack_too_deep()
{
    if (s_mixed_owner < 0) {
        const char* v = psx_env_get("PSX_MIXED_OWNER");
        s_mixed_owner = (v && v[0] == '0') ? 0 : 1;
        long long kb = psx_env_int("PSX_MIXED_STACK_KB", 700);
        if (kb < 65) kb = 64;
        s_mixed_stack_bytes = static_cast<uint64_t>(kb) * 1024u;
    }
    if (!s_mixed_owner) return false;
    const uintptr_t base = psx_thread_stack_base();
    if (base == 0) return false;
    char here;
    const uintptr_t pos = reinterpret_cast<uintptr_t>(&here);
    return base > pos && base - pos > s_mixed_stack_bytes;
}

// Interrupt check at pc unless this cycle already checked it there. 1 = control was redirected
// (or a bail is pending); a pc the check cleared is put back.
int pump_at(CPUState* ctx, uint32_t pc, uint32_t site)
{
    const uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    interp_pump_check(ctx, pc, site, true);
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0 && pc != 0) {
        ctx->pc = pc;
        ++g_async_rfe_fire_count;
    }
    return !same_pc(ctx->pc, pc);
}

struct ModeSave {
    uint32_t active;
    int32_t phase;
    ModeSave() : active(g_dirty_interp_active), phase(g_exec_phase)
    {
        g_dirty_interp_active = 1;
        g_exec_phase = 1;
    }
    void restore() const
    {
        g_dirty_interp_active = active;
        g_exec_phase = phase;
    }
};

}  // namespace

// The dispatch end's rare duties: the zero-pc latch and the periodic pump.
__attribute__((noinline)) void dirty_ram_finish_dispatch_rare(CPUState* ctx)
{
    if (ctx->pc == 0) {
        ++g_pczero_count;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_first = {g_dirty_interp_chain_target, ctx->gpr[31], static_cast<uint32_t>(psx_get_in_exception()),
                              g_async_rfe_resume_pc, g_dirty_safe_resume_pc};
        }
    }
    if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= kPumpGap) {
        const uint32_t pc = ctx->pc;
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        interp_pump_check(ctx, pc, 6, true);
        if (ctx->pc == 0) ctx->pc = pc;
    }
}

namespace {

// Dispatch end: zero-pc latch and the periodic pump.
inline int finish_dispatch(CPUState* ctx, const ModeSave& mode)
{
    if (__builtin_expect(dirty_ram_finish_dispatch_due(ctx), 0)) dirty_ram_finish_dispatch_rare(ctx);
    mode.restore();
    return 1;
}

// The compiled game function of a row the text guard has just accepted.
inline void run_compiled_game(CPUState* ctx, const PsxGameDispatchEntry* row, uint32_t target)
{
    ++g_mixed_depth;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    dispatch_game_run_row(ctx, row, target);
    g_exec_phase = phase;
    --g_mixed_depth;
}

inline uint32_t page_of(uint32_t pc) { return (pc & 0x1FFFFFu) >> 12; }
inline bool page_dirty(uint32_t pc) { return dirty_ram_is_dirty_fast(pc & kPhysMask) != 0; }

// Outcomes of a run: nothing ran, ran (the dispatch end step follows), or ran and the dispatch
// returns 1 at once (active flag and phase restored).
enum RunEnd { kNotHandled = 0, kHandled = 1, kHandledNoEnd = 2 };

// Entry bookkeeping of a dispatch at t (p = its physical address).
PsxDirtyBlockRecord s_block_log{};
uint64_t s_block_log_count = 0;

void log_block(const CPUState* ctx, uint32_t t)
{
    const uint32_t* g = ctx->gpr;
    s_block_log = PsxDirtyBlockRecord{s_block_log_count++, t,     g[31], g[4], g[5], g[6], g[7], g[8], g[9], g[10],
                                      g[29],               static_cast<uint32_t>(s_frame_count)};
}

PsxDirtyPcRecord* note_entry(CPUState* ctx, uint32_t t, uint32_t p, bool dirty)
{
    if (g_debug_server_active && dirty) log_block(ctx, t);
    if (p < 0x10000u || p >= g_overlay_region_floor || dirty) ++g_dirty_window_dispatches;
    g_unsupported_seen = 0;
    psx_mod_function_entry(ctx, t);
    PsxDirtyPcRecord* rec = pc_slot(p, true);
    if (rec) {
        ++rec->dispatches;
        if (t != g_dirty_interp_chain_target) {
            ++rec->fresh_entries;
            uint32_t flag = 0;
            rec->resident_crc = psx_overlay_resident_crc_at(p, &flag);
            rec->resident_flag = static_cast<uint8_t>(flag);
            rec->ra = ctx->gpr[31];
        }
    }
    if (p < 0x200000u) {
        const uint32_t w = p >> 2;
        g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= 1u << (w & 31u);
        dirty_ram_note_exec_page(p >> 12);
    }
    g_dirty_interp_chain_target = 0;
    return rec;
}

// The entry poll's check, once it is due.
bool entry_poll_check(CPUState* ctx, uint32_t t)
{
    ctx->pc = t;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts_at(ctx, t);
    if (ctx->pc == 0) {
        ctx->pc = t;
        return false;
    }
    if (same_pc(ctx->pc, t)) return false;
    g_dirty_interp_chain_target = ctx->pc;
    interp_ld_pend_commit(ctx->gpr);
    return true;
}

// The periodic entry poll; true when it sent control elsewhere (the run ends at once).
inline bool entry_poll_redirects(CPUState* ctx, uint32_t t)
{
    if (!entry_poll_enabled()) return false;
    ++s_interp_entry_poll;
    const bool pending = (i_stat & i_mask) != 0 && !g_psx_in_exception && (ctx->cop0[PSX_COP0_SR] & 0x401u) == 0x401u;
    if (!pending && (s_interp_entry_poll & 0x3Fu) != 0x3Fu) return false;
    return entry_poll_check(ctx, t);
}

// interp_enter_compiled with its no-row answer inline.
inline bool enter_compiled(CPUState* ctx, uint32_t target)
{
    if (!dispatch_game_may_have_row(target)) {
        if (target == kEnterCompiledSite) site_stat_note(&g_site_interp);
        return false;
    }
    return interp_enter_compiled(ctx, target) != 0;
}

inline void count_site_entry(uint32_t t)
{
    if (__builtin_expect(t == kDirtyCountedSiteA, 0)) site_stat_note(&g_site_dd264);
    if (__builtin_expect(t == kDirtyCountedSiteB, 0)) site_stat_note(&g_site_dd954);
}

// The instruction-log freeze: each dispatch of an overlay candidate at the freeze address counts
// a visit, and the nth visit freezes the log. Reached only when p equals the freeze address.
__attribute__((noinline, cold)) void note_freeze_visit(uint32_t p, bool candidate)
{
    if (p == 0 || p != g_insn_freeze_addr || !candidate) return;
    if (++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
}

// The interpreter over RAM from t until control leaves dirty code. A jump into game code that
// the dispatch loop (img; null when not called by one) would only hand back to this routine,
// because it has no usable compiled body, is followed here instead: the run ends and a new one
// begins at the target with the same steps as that round trip (function trace, the kernel-call
// hook, the entry bookkeeping and entry poll), so counts, cycles and interrupt points stay the
// same. Returns kNotHandled only when the very first instruction is unsupported (nothing ran).
int interpret(CPUState* ctx, uint32_t t, uint32_t r, PsxDirtyPcRecord* rec, const PsxDispatchImage* img,
              const ModeSave& mode)
{
    uint32_t p = t & kPhysMask;
    bool entry_in_text = psx_game_address_in_text(t) != 0;
    const uint64_t plain_pages = img && s_jump_fast_path ? psx_dispatch_plain_text_pages(img) : 0;
    bool hopped = false;
    uint32_t pc = t;
    uint64_t i = 0;
    // The entry page runs interpreted for a reason (dirty, or its compiled body was refused).
    uint32_t known_page = page_of(pc);
    bool known_dirty = true;
    for (;;) {
        if (i >= kInstructionGuard) {
            ++g_dirty_ram_guard_yields;
            g_dirty_ram_unsupported_last.pc = pc;
            g_dirty_ram_unsupported_last.word = fetch_word(pc & kPhysMask);
            g_dirty_ram_unsupported_last.reason = "instruction guard";
            ctx->pc = pc;
            if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= kPumpGap) pump_at(ctx, pc, 4);
            if (ctx->pc == 0) ctx->pc = pc;
            break;
        }
        uint32_t word, next;
        int transfer;
        int checked = 0;
        uint32_t target = 0;
        if ((pc & 0x1FE00003u) == 0) {
            // Instructions that need none of the checks below run back to back, and so do
            // transfers whose steps below would only go on interpreting at their target; the last
            // one run comes back here for them.
            InterpRoad road{r, entry_in_text, p >= 0x10000u, &i, &s_last_dirty_irq_pump_insns};
            InterpStretch st;
            interp_run_stretch(ctx, pc, static_cast<uint32_t>(kInstructionGuard - i), &road, &st);
            pc = st.pc;
            word = st.word;
            next = st.next;
            transfer = st.transfer;
            checked = st.checked;
            target = st.target;
            if (st.followed) {
                known_page = page_of(pc);
                known_dirty = true;
            }
            if (!checked) {
                g_dirty_ram_insns_run += st.count - 1;
                i += st.count - 1;
            }
        } else {
            word = fetch_word(pc & kPhysMask);
            next = pc + 4;
            g_unsupported_seen = 0;
            transfer = exec_one_fetched(ctx, pc, word, &next);
        }
        // A transfer the stretch has counted and checked at its target goes on below that check.
        if (!checked) {
            if (g_unsupported_seen) {
                if (i == 0 && hopped) {
                    // What the loop does when the dispatch at t is refused: unknown dispatch.
                    mode.restore();
                    psx_unknown_dispatch(ctx, t, p);
                    return kHandledNoEnd;
                }
                if (i == 0) return kNotHandled;
                ++g_dirty_ram_unsupported_midblock;
                g_dirty_ram_unsupported_last = {t, ctx->gpr[31], ctx->gpr[29], i, pc, word, g_unsupported_reason};
                // Returning with pc 0 here would silently unwind the guest call chain: stop instead.
                char msg[160];
                std::snprintf(msg, sizeof msg,
                              "dirty-RAM dispatch: unsupported instruction 0x%08X at pc 0x%08X (%s), entered at 0x%08X",
                              g_unsupported_insn, g_unsupported_pc, g_unsupported_reason, t);
                psx_fatal_halt(msg);
            }
            ++g_dirty_ram_insns_run;
            ++i;

            // MTC0 to SR or CAUSE that unmasks a pending software interrupt: take it right here.
            if ((word & 0xFFE00000u) == 0x40800000u) {
                const uint32_t rd = (word >> 11) & 31u;
                const uint32_t sr = ctx->cop0[PSX_COP0_SR];
                if ((rd == 12 || rd == 13) && (sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)) {
                    const uint32_t resume = transfer ? ctx->pc : next;
                    ctx->pc = resume;
                    const uint32_t saved = g_dirty_safe_resume_pc;
                    g_dirty_safe_resume_pc = resume;
                    interp_ld_pend_commit(ctx->gpr);
                    psx_check_interrupts(ctx);
                    g_dirty_safe_resume_pc = saved;
                }
            }
        }

        if (transfer) {
            if (checked == 2) break;
            if (!checked) {
                if (g_psx_call_bail) break;
                if (g_rfe_escape_pending) psx_rfe_escape_check(ctx);
            }
            const uint32_t e = checked ? target : ctx->pc;
            if (!checked && e != 0 && !interp_transfer_check(ctx, e, &s_last_dirty_irq_pump_insns)) break;
            if (p < 0x10000u || e == 0 || (r != 0 && same_pc(e, r)) || (e & kPhysMask) < 0x10000u) break;
            if (!page_dirty(e)) {
                const uint32_t ep = e & kPhysMask;
                const uint32_t page = (ep - 0x10000u) >> 12;
                if (!psx_game_address_in_text(e) || !((plain_pages >> page) & 1u) ||
                    (g_rfe_escape_pending && g_psx_in_exception) ||
                    e == r || (dispatch_game_may_have_row(e) && psx_game_text_native_ok(e)))
                    break;
                // This run ends as it would on leaving (its instructions still count for the
                // dispatch that began the chain) ...
                if (rec) rec->insns += i;
                ++g_dirty_ram_blocks_run;
                interp_ld_pend_commit(ctx->gpr);
                ++g_dirty_ram_jump_runs;
                // ... the loop's steps for e (a jump is no dispatch: the dispatch tail and the
                // per-pc dispatch statistics keep to real dispatches; armed call traces see it) ...
                mode.restore();
                if (fntrace_is_armed())
                    fntrace_record(ctx, e);
                else
                    mod_runtime_on_dispatch(e);
                ctx->pc = 0;
                if (g_psx_bios_hle_hook && bios_hle_hook_may_act(g_psx_bios_hle_hook, ep) && g_psx_bios_hle_hook(ctx, ep)) {
                    ctx->pc = ctx->gpr[31];
                    return kHandledNoEnd;
                }
                // ... and a new dispatch at e, which finds no compiled body there.
                fntrace_maybe_mark_game_started(ctx, e);
                count_site_entry(e);
                g_dirty_interp_active = 1;
                g_exec_phase = 1;
                if (__builtin_expect(ep == g_insn_freeze_addr, 0)) note_freeze_visit(ep, overlay_loader_is_candidate(ep) != 0);
                if (overlay_loader_dispatch(ctx, e)) return kHandled;
                g_unsupported_seen = 0;
                psx_mod_function_entry(ctx, e);
                dirty_ram_note_exec_page(ep >> 12);
                g_dirty_interp_chain_target = 0;
                if (entry_poll_redirects(ctx, e)) return kHandledNoEnd;
                t = e;
                p = ep;
                entry_in_text = true;
                hopped = true;
                i = 0;
                known_page = page_of(e);
                known_dirty = true;
                pc = e;
                continue;
            }
            if (overlay_loader_is_candidate_inline(e)) {
                if (__builtin_expect((e & kPhysMask) == g_insn_freeze_addr, 0)) note_freeze_visit(e & kPhysMask, true);
                if (overlay_loader_dispatch(ctx, e)) {
                    ++g_dirty_ram_native_handoffs;
                    break;
                }
            }
            if (entry_in_text && enter_compiled(ctx, e)) {
                ++g_dirty_ram_native_handoffs;
                break;
            }
            if (psx_mod_function_entry_may_act()) psx_mod_function_entry(ctx, e);
            known_page = page_of(e);
            known_dirty = true;
            pc = e;
            if ((i & 0xFFFu) == 0) {
                debug_server_poll();
                debug_server_wait_if_paused();
            }
            continue;
        }

        // Fall-through.
        if (entry_in_text && dispatch_game_may_have_row(next) && psx_game_text_native_ok_full(next) &&
            interp_enter_compiled(ctx, next)) {
            ++g_dirty_ram_native_handoffs;
            break;
        }
        if (r != 0 && next == r) {
            ctx->pc = r;
            dirty_ram_pump_boundary(ctx, r, 2);
            break;
        }
        if (page_of(next) == page_of(pc) && known_dirty && known_page == page_of(pc)) {
            pc = next;
            continue;
        }
        if (page_dirty(next)) {
            known_page = page_of(next);
            known_dirty = true;
            pc = next;
            continue;
        }
        ctx->pc = next;
        dirty_ram_pump_boundary(ctx, next, 3);
        break;
    }
    if (rec) rec->insns += i;
    ++g_dirty_ram_blocks_run;
    g_dirty_interp_chain_target = ctx->pc;
    interp_ld_pend_commit(ctx->gpr);
    return kHandled;
}

int dispatch_run(CPUState* ctx, uint32_t t, uint32_t r, const PsxDispatchImage* img)
{
    const uint32_t p = t & kPhysMask;
    if (g_psx_dispatch_depth > recursion_limit() && !s_rec_guard) {
        s_rec_guard = 1;
        psx_fatal_halt(
            "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + dirty_block cycle for "
            "the recursing PC)");
    }
    if (g_fntrace_start_pending) fntrace_maybe_mark_game_started(ctx, t);
    count_site_entry(t);

    ModeSave mode;

    if (t == kSentinel) {
        ++g_sentinel_reach_dirty;
        const bool in_exc = psx_get_in_exception() != 0;
        if (!in_exc) ++g_sentinel_reach_traps;
        const uint32_t async_pc = g_async_rfe_resume_pc;
        g_sentinel_reach_async = async_pc;
        ctx->pc = 0;
        if (in_exc) {
            mode.restore();
            psx_exception_longjmp();
        }
        if (async_pc != 0) {
            g_async_rfe_resume_pc = 0;
            ctx->pc = async_pc;
            ++g_async_rfe_fire_count;
        }
        return finish_dispatch(ctx, mode);
    }

    if (const PsxGameDispatchEntry* row = dispatch_game_native_row(t)) {
        run_compiled_game(ctx, row, t);
        return finish_dispatch(ctx, mode);
    }

    if (__builtin_expect(p == g_insn_freeze_addr, 0)) note_freeze_visit(p, overlay_loader_is_candidate(p) != 0);
    if (overlay_fp_enabled() && (p < 0x10000u || p >= g_overlay_region_floor || dirty_ram_is_dirty_fast(p)) &&
        overlay_loader_is_candidate(p)) {
        OverlayRegsSnap snap;
        overlay_regs_snap(&snap, ctx);
        if (overlay_loader_dispatch(ctx, t)) {
            overlay_fp_log(t, &snap, ctx, 1);
            return finish_dispatch(ctx, mode);
        }
    } else if (overlay_loader_dispatch(ctx, t)) {
        return finish_dispatch(ctx, mode);
    }

    const bool dirty = dirty_ram_is_dirty_fast(p) != 0;
    if (!psx_game_address_in_text(t) && !dirty) {
        mode.restore();
        return 0;
    }

    PsxDirtyPcRecord* rec = note_entry(ctx, t, p, dirty);
    if (entry_poll_redirects(ctx, t)) {
        mode.restore();
        return 1;
    }

    const int ran = interpret(ctx, t, r, rec, img, mode);
    if (ran == kNotHandled || ran == kHandledNoEnd) {
        mode.restore();
        return ran == kHandledNoEnd ? 1 : 0;
    }
    return finish_dispatch(ctx, mode);
}

// dispatch_run for a target whose row is verified (so it runs compiled): the same steps in the
// same order, none of the other roads' set-up.
inline int dispatch_run_verified_row(CPUState* ctx, uint32_t t, uint32_t r, const PsxDispatchImage* img,
                                     const PsxGameDispatchEntry* row)
{
    if (__builtin_expect((g_psx_dispatch_depth > recursion_limit() && !s_rec_guard) || g_fntrace_start_pending ||
                             t == kSentinel,
                         0))
        return dispatch_run(ctx, t, r, img);
    count_site_entry(t);
    ModeSave mode;
    run_compiled_game(ctx, row, t);
    return finish_dispatch(ctx, mode);
}

}  // namespace

extern "C" {

int dirty_ram_dispatch_text(CPUState* ctx, uint32_t t, uint32_t r, const PsxDispatchImage* img)
{
    if (const PsxGameDispatchEntry* row = dispatch_game_verified_row(t))
        return dispatch_run_verified_row(ctx, t, r, img, row);
    // Whether the page was dirty before anything ran: then a run that found nothing is tried again.
    const bool dirty = dirty_ram_is_dirty_fast(t & kPhysMask) != 0;
    return dispatch_run(ctx, t, r, img) || (dirty && dispatch_run(ctx, t, r, img));
}

const PsxDirtyPcRecord* dirty_ram_pc_record(uint32_t physical_pc) { return pc_slot(physical_pc, false); }

const PsxDirtyPcRecord* dirty_ram_pc_table(void) { return g_dirty_ram_pc_table; }

uint64_t dirty_ram_block_log(PsxDirtyBlockRecord* last)
{
    if (last) *last = s_block_log;
    return s_block_log_count;
}

int dirty_ram_dispatch(CPUState* ctx, uint32_t t, uint32_t r) { return dispatch_run(ctx, t, r, nullptr); }

int dirty_ram_dispatch_in_loop(CPUState* ctx, uint32_t t, uint32_t r, const PsxDispatchImage* img)
{
    return dispatch_run(ctx, t, r, img);
}

void dirty_ram_set_jump_fast_path(int on) { s_jump_fast_path = on != 0; }

int interp_enter_compiled(CPUState* ctx, uint32_t target)
{
    if (target == kDirtyCountedSiteB) site_stat_note(&g_site_interp);
    const PsxGameDispatchEntry* row = dispatch_game_native_row(target);
    if (!row) return 0;
    if (host_stack_too_deep()) {
        // Unwind to the outermost dispatcher, which runs target afresh on a shallow stack.
        ctx->pc = target;
        g_psx_call_bail = 1;
        return 1;
    }
    run_compiled_game(ctx, row, target);
    return 1;
}

int psx_call_contract(CPUState* ctx, uint32_t return_pc, uint32_t saved_sp) {
    if (g_psx_call_bail) {
        if (((ctx->pc ^ return_pc) & 0x1FFFFFFFu) != 0 || ctx->gpr[29] != saved_sp) return 1;
        ++g_psx_bail_resolved;
        g_psx_call_bail = 0;
        ctx->pc = 0;
        return 0;
    }
    if (ctx->gpr[29] == saved_sp && ((ctx->gpr[31] ^ return_pc) & 0x1FFFFFFFu) == 0) return 0;
    ++g_psx_bail_first;
    g_psx_call_bail = 1;
    psx_bail_record(return_pc, saved_sp, ctx->gpr[31], ctx->gpr[29]);
    ctx->pc = ctx->gpr[31];
    return 1;
}

int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int32_t site) {
    if (pump_at(ctx, pc, static_cast<uint32_t>(site))) return 1;
    ctx->pc = pc;
    return 0;
}

int dirty_ram_finish_call_return(CPUState* ctx, uint32_t return_pc, uint32_t* next_pc) {
    const uint32_t saved = ctx->pc;
    ctx->pc = return_pc;
    if (pump_at(ctx, return_pc, 5)) return 1;
    ctx->pc = saved;
    *next_pc = return_pc;
    return 0;
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_pc, uint32_t* next_pc) {
    ctx->pc = 0;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_pc);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (ctx->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    ctx->pc = return_pc;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    interp_pump_check(ctx, return_pc, 5, false);
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0) {
        ++g_async_rfe_fire_count;
        ctx->pc = return_pc;
    }
    if (((ctx->pc ^ return_pc) & 0x1FFFFFFFu) == 0) {
        ctx->pc = 0;
        *next_pc = return_pc;
        return 0;
    }
    return 1;
}

uint32_t dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int32_t psx_exec_phase(void) { return g_exec_phase; }

void dirty_ram_ld_delay_flush(uint32_t gpr[32]) { interp_ld_pend_commit(gpr); }
void dirty_ram_ld_delay_discard(void) { s_ld_pend_armed = 0; }

void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    s_interp_entry_poll = 0;
}

uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;
uint32_t g_insn_freeze_addr = 0, g_insn_freeze_nth = 0, g_insn_freeze_count = 0;
uint64_t g_dirty_ram_insn_log_seq = 0;
uint32_t g_insn_freeze_on_target = 0;
int32_t g_freeze_snap_valid = 0;
uint32_t g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0, g_freeze_snap_gpr[32];
uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
int32_t g_s3_smear_valid = 0;
uint32_t g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0, g_s3_smear_tgt = 0,
         g_s3_smear_frame = 0;
uint32_t g_ra_load_watch = 0;
int32_t g_ra_load_snap_valid = 0;
uint32_t g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_before_ra = 0, g_ra_load_snap_srcaddr = 0,
         g_ra_load_snap_gpr[32];
uint32_t g_callret_lo = 0, g_callret_hi = 0;
uint64_t g_callret_seq = 0;
PsxCallRetRecord g_callret_ring[PSX_CALLRET_RING_SIZE];

// The call/return window is kept and reported; no call site records into its ring in this build.
uint32_t callret_begin(CPUState*, uint32_t, uint32_t) { return 0xFFFFFFFFu; }
void callret_end(uint32_t, CPUState*, int32_t) {}
int callret_armed(void) { return g_callret_lo < g_callret_hi ? 1 : 0; }

int dirty_ram_word_looks_decodable(uint32_t w) {
    if ((w & 0xFFFFFFFDu) == 0xFFFFFFFDu || w >= 0xEC000000u) return 0;
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t f = w & 0x3Fu;
        // 0, 2-4, 6-9, 12, 13, 16-19, 24-27, 32-39, 42, 43
        const uint64_t ok = (1ull << 0) | (0x7ull << 2) | (0xFull << 6) | (0x3ull << 12) |
                            (0xFull << 16) | (0xFull << 24) | (0xFFull << 32) | (0x3ull << 42);
        return static_cast<int>((ok >> f) & 1u);
    }
    if (op == 1) {
        const uint32_t rt = (w >> 16) & 0x1Fu;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    // 2-16, 18, 32-38, 40-43, 46, 48, 50, 56, 58
    const uint64_t ok = (0x7FFFull << 2) | (1ull << 18) | (0x7Full << 32) | (0xFull << 40) |
                        (1ull << 46) | (1ull << 48) | (1ull << 50) | (1ull << 56) | (1ull << 58);
    return static_cast<int>((ok >> op) & 1u);
}

} // extern "C"
