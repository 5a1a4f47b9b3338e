// Interrupt check and exception delivery. Handlers run as nested dispatches
// under exception_jmpbuf; RFE, kernel calls and the sentinel return leave
// them by a long jump back into deliver().
#include "core/sched/exceptions.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/timing/idle_skip.h"
#include "core/sched/interrupts.h"
#include "core/exec/lockstep.h"
#include "core/sched/scheduler.h"
#include "core/sched/scheduler_internal.h"
#include "core/bus/bus_master.h"
#include "core/timing/catchup.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "gpu/gpu.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "platform/env.h"
#include "state/state.h"

extern "C" {

// Decides at each check whether a pending interrupt may be taken, and runs the guest's exception
// handler if so. psx_check_interrupts sorts checks into light and full ones, evaluate applies the
// gates, and deliver enters the vector and afterwards restores the registers or switches guest
// thread. The resume pc must be latched before a check, since deliver takes EPC from it. Whenever
// psx_check_interrupts returns, record suppression has been lowered once, either at its exit label
// or inside deliver. The quickest checks are counted by a countdown alone, so psx_irq_counts_fold
// must run before their counters are read.
int32_t g_rfe_escape_pending = 0;
// 0 while no exit is marked, 1 after an RFE, 3 when deliver had no usable resume pc and set EPC to
// the sentinel.
int32_t g_exc_escape_reason = 0;
// The EPC as delivered, kept apart from cop0 because the handler can change that copy before
// deliver compares it with the exit pc.
uint32_t g_exception_real_epc = 0;
uint64_t g_exc_setjmp_epoch = 0;
// Jump code left for the owner fiber when a handler is left on another fiber: a long jump must
// land on the stack that called setjmp.
int32_t g_pending_exception_longjmp = 0;
PsxFiber* g_exception_owner_fiber = nullptr;
jmp_buf exception_jmpbuf;

uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
// Deliveries with line 2 pending (g_cdrom_deliver_count is the CD-ROM
// controller's own count of raised interrupts).
uint64_t g_irq_deliver_count = 0, g_vblank_deliver_count = 0, g_exc_cdrom_deliver_count = 0;
uint64_t exception_entries_total = 0, exception_reentry_blocks = 0;

PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
uint64_t g_irqctx_seq = 0;

int32_t g_psx_in_exception = 0;
int32_t g_psx_defer_switch_pending = 0;
// One bit per reason to avoid the quickest check. Zero means no reason stands, so a single test
// replaces several.
uint32_t g_psx_irq_quick_off = PSX_IRQ_QUICK_IDLE_WATCH;
uint64_t g_psx_edge_horizon = 0;
uint64_t g_psx_irq_path_entry = 0, g_psx_irq_path_fast_sr = 0, g_psx_irq_path_fast_none = 0;
uint32_t g_psx_irq_fast_maintenance = 0;
uint32_t g_psx_edge_quick_left = 0x4000u, g_psx_edge_quick_mark = 0x4000u;  // maintenance count 0
uint32_t g_psx_last_irq_check_pc = 0;
uint32_t g_psx_exit_check_pc = 0;
// All ones means no check yet, a value the cycle counter doesn't reach in practice.
uint64_t g_psx_exit_check_cycle = ~0ull;
uint64_t g_psx_last_irq_check_cycle = ~0ull;

} // extern "C"

namespace {

constexpr uint32_t kSentinel = PSX_EXCEPTION_SENTINEL;
constexpr uint32_t kSR_IEc = 1u, kSR_IM2 = 0x400u, kSR_BEV = 1u << 22;

// The resume pc given by compiled code. The interpreter's own latch takes precedence, see
// resume_hint.
uint32_t s_compiled_interrupt_resume_pc = 0;
uint32_t& s_last_interrupt_check_pc = g_psx_last_irq_check_pc;
uint64_t& s_last_interrupt_check_cycle = g_psx_last_irq_check_cycle;
uint64_t total_checks = 0;
uint32_t& s_fast_maintenance = g_psx_irq_fast_maintenance;
uint32_t s_last_full_istat = 0;
// 0x000 is nothing pending, 0x100 delivered, and 0x201 to 0x204 are refusals: blocked nesting,
// cooldown, interrupts disabled, and line masked.
uint16_t s_last_outcome = 0;

// A switch of the quick-check word: reads as its variable; every write keeps its bit.
class QuickSwitch {
public:
    constexpr QuickSwitch(int32_t& v, uint32_t bit) : v_(v), bit_(bit) {}
    QuickSwitch& operator=(int32_t x)
    {
        // Flag and bit must change together, because fast paths test the combined word alone.
        // Writing the underlying variable directly would leave the two out of step.
        PSX_IRQ_QUICK_SET(v_, bit_, x);
        return *this;
    }
    operator int32_t() const { return v_; }

private:
    int32_t& v_;
    uint32_t bit_;
};

QuickSwitch in_exception{g_psx_in_exception, PSX_IRQ_QUICK_IN_EXCEPTION};
int32_t exception_nest_depth = 0;
// Cycle before which evaluate refuses further deliveries; 0 means no cooldown.
uint64_t post_exception_cooldown_until = 0;

QuickSwitch s_defer_switch_pending{g_psx_defer_switch_pending, PSX_IRQ_QUICK_DEFER_SWITCH};
// Meaningful only while the pending switch is set; both values stay behind after a switch is done
// or dropped.
uint32_t s_defer_switch_from = 0, s_defer_switch_target = 0;

uint64_t& s_irq_path_entry = g_psx_irq_path_entry;
uint64_t& s_irq_path_fast_sr = g_psx_irq_path_fast_sr;
uint64_t& s_irq_path_fast_none = g_psx_irq_path_fast_none;
uint64_t s_irq_path_eval = 0;
uint64_t s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0,
         s_skip_nested = 0;

int s_defer_switch_env = -1;    // cached switch
int s_clear_latch_env = -1;     // cached decimal
int s_same_thread_env = -2;     // -2 not read, -1 unset, 0..3

bool defer_switch_enabled() {
    if (s_defer_switch_env < 0) {
        const char* v = psx_env_get("PSX_DEFER_SWITCH");
        s_defer_switch_env = (v && v[0] == '0') ? 0 : 1;
    }
    return s_defer_switch_env != 0;
}

bool clear_latch_enabled() {
    if (s_clear_latch_env < 0) s_clear_latch_env = psx_env_int("PSX_EXC_CLEAR_RESUME_LATCH", 1) != 0;
    return s_clear_latch_env != 0;
}

int same_thread_mode() {
    if (s_same_thread_env == -2) {
        const int v = psx_env_int("PSX_SAME_THREAD_RESTORE", -1);
        s_same_thread_env = (v >= -1 && v <= 3) ? v : -1;
    }
    // An explicit setting wins. Without one the choice is made anew on each call, so starting
    // netplay or the self-check changes the mode at once.
    if (s_same_thread_env >= 0) return s_same_thread_env;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

inline uint32_t resume_hint() {
    return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
}

void set_outcome(uint16_t code) {
    if (code != s_last_outcome) {
        s_last_outcome = code;
        event_ring_record(2, static_cast<uint8_t>(code & 0xFFu));
    }
}

void run_polls(CPUState* ctx, uint32_t pc) {
    savestate_poll(ctx, pc);
    psx_netplay_poll_snap(ctx, pc);
    psx_selfcheck_poll(ctx, pc);
    psx_rewind_poll(ctx, pc);
}

// The word at 0x108 points to a block whose first word is the current thread's control block,
// hence two reads. A null pointer gives 0.
uint32_t current_tcb_raw(CPUState* ctx) {
    const uint32_t ptr = ctx->read32(0x108);
    return ptr ? ctx->read32(ptr & 0x1FFFFFFFu) : 0;
}

bool epc_candidate_valid(uint32_t pc) {
    if (pc == 0 || (pc & 3u) != 0) return false;
    // The masks drop the segment bits, so 0x80010000 and 0xA0010000 both count as RAM below 2 MB,
    // and 0xBFC00180 falls in the 512 KB ROM window.
    const bool ram = (pc & 0x1FE00000u) == 0;
    const bool rom = (pc & 0x1FF80000u) == 0x1FC00000u;
    return (ram || rom) && psx_is_dispatchable(pc);
}

[[noreturn]] void switch_escape(uint32_t target) {
    // The jump abandons the host frames that would otherwise restore these latches, so they are
    // cleared here.
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    sched_escape_jump(1, target, 0);
}

// Deferred thread switch at a full check outside handlers. Returns true when
// the check must be left.
bool try_deferred_switch(CPUState* ctx) {
    if (!psx_hle_scheduler_enabled()) return false;
    const uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
    // If another thread has become current since the switch was put off, the request is stale and
    // is dropped.
    if (from == 0 || target == 0 || psx_sched_current_tcb(ctx) != from) {
        s_defer_switch_pending = false;
        debug_server_log_thread_event(0x21, ctx, from, target, s_last_interrupt_check_pc);
        return false;
    }
    const uint32_t pc = s_last_interrupt_check_pc;
    // There is no usable resume point here, so the request stays pending and a later full check
    // tries again.
    if (g_cosim_dirty_pump_site != 0 || pc == 0 || (pc & 3u) != 0 || !psx_is_dispatchable(pc))
        return false;
    if (overlay_loader_shadow_native_thread_switch_bail()) return true;
    s_defer_switch_pending = false;
    // The old thread's registers must be saved before the target becomes current, because the
    // context still holds them.
    psx_sched_save_context(ctx, from, pc);
    psx_sched_set_current_tcb(ctx, target);
    debug_server_log_thread_event(0x20, ctx, from, target, pc);
    switch_escape(target);
}

// Returns true when it already lowered the record suppression.
bool deliver(CPUState* ctx) {
    const uint32_t hint = resume_hint();
    // Sampled before the handler runs, since the handler normally acknowledges the lines.
    const uint32_t pending_hw = i_stat & i_mask;
    set_outcome(0x100);
    event_ring_record_aux(1, 0, hint);
    ++g_irq_deliver_count;
    if (pending_hw & 1u) ++g_vblank_deliver_count;
    if (pending_hw & 4u) ++g_exc_cdrom_deliver_count;
    uint32_t* const cop0 = ctx->cop0;
    const uint32_t pre_sr = cop0[PSX_COP0_SR];

    PsxIrqCtxRecord& rec = g_irqctx_ring[g_irqctx_seq % PSX_IRQCTX_RING_SIZE];
    std::memset(&rec, 0, sizeof rec);
    // The sequence number moves on before the handler is dispatched, so a nested delivery fills
    // the next slot and this reference stays valid for the exit values below.
    rec.seq = g_irqctx_seq++;
    rec.cycle = psx_get_cycle_count();
    rec.frame = static_cast<uint32_t>(s_frame_count);
    rec.i_stat = i_stat;
    rec.i_mask = i_mask;
    rec.sr = pre_sr;
    rec.probe_word = ctx->read32(0x80079D44u);
    rec.cdrom_dma_active = static_cast<uint32_t>(psx_dev_cdrom_dma_active());
    rec.vblank_pending = i_stat & i_mask & 1u;
    rec.dma_exec_depth = static_cast<uint32_t>(g_dma_exec_depth);
    ls_note_exception_entry();

    // A nested delivery must leave the flag set for the outer one, so the old value is restored
    // instead of false.
    const bool was_in = in_exception;
    ++exception_nest_depth;
    in_exception = true;
    ++exception_entries_total;

    // Exception code 0 in CAUSE means an interrupt.
    cop0[PSX_COP0_CAUSE] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    const uint32_t istat_at = i_stat;
    // Pushes the mode and interrupt-enable stack as the CPU does: the low four bits move up two
    // places and interrupts go off. SR 0x401 becomes 0x404.
    cop0[PSX_COP0_SR] = (pre_sr & ~0x3Fu) | ((pre_sr & 0xFu) << 2);

    g_rfe_escape_pending = 0;
    uint32_t cand = hint;
    if (cand == 0 && psx_scheduler_top_level_resume_active()) cand = ctx->pc;
    uint32_t epc;
    if (epc_candidate_valid(cand)) {
        epc = cand;
        g_exc_escape_reason = 0;
    } else {
        // Without a valid resume pc the handler returns to the sentinel address, whose word is set
        // to 0, a MIPS nop.
        ctx->write32(kSentinel, 0);
        epc = kSentinel;
        g_exc_escape_reason = 3;
    }
    cop0[PSX_COP0_EPC] = epc;
    g_exception_real_epc = epc;
    rec.resume_candidate = cand;
    rec.epc = epc;
    rec.sp_at_delivery = ctx->gpr[29];
    rec.snapshot_site = g_cosim_dirty_pump_site;

    uint32_t saved_gpr[32];
    // Taken before the vector code touches a register, so a later restore gives back exactly the
    // interrupted state.
    std::memcpy(saved_gpr, ctx->gpr, sizeof saved_gpr);
    const uint32_t saved_hi = ctx->hi, saved_lo = ctx->lo;
    const uint32_t tcb_before = current_tcb_raw(ctx);

    uint32_t vector;
    if (pre_sr & kSR_BEV) {
        vector = 0xBFC00180u;
    } else {
        const uint32_t w1 = ctx->read32(0x80000080u), w2 = ctx->read32(0x80000084u);
        // Computes the jump target from the lui and addiu pair at the RAM vector instead of
        // running it. The low half is sign-extended: upper half 1 with lower half 0xFFF0 gives
        // 0xFFF0, not 0x1FFF0.
        vector = (w1 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w2 & 0xFFFFu)));
        const uint32_t rt = (w2 >> 16) & 0x1Fu;
        // Gives the addiu's target register the value the skipped instructions would have left
        // there; r0 must stay 0.
        if (rt != 0) ctx->gpr[rt] = vector;
    }

    PsxFiber* const saved_owner = g_exception_owner_fiber;
    const int32_t saved_pending_jump = g_pending_exception_longjmp;
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    // A bail left over from the interrupted code must not carry into the handler's calls, so it is
    // counted and cleared.
    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        ++g_psx_bail_anomaly;
    }
    const uint32_t saved_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    const uint32_t saved_resume_latch = g_dirty_safe_resume_pc;
    const bool latch_cleared = clear_latch_enabled();
    // While set, this latch wins in resume_hint, so checks made inside the handler would report
    // the interrupted code's pc as their own.
    if (latch_cleared) g_dirty_safe_resume_pc = 0;
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = 3;
    const int32_t saved_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    jmp_buf saved_jmp;
    // A nested delivery reuses the one global jump buffer, so the outer target is kept here and
    // copied back afterwards.
    std::memcpy(&saved_jmp, &exception_jmpbuf, sizeof(jmp_buf));
    ++g_exc_setjmp_epoch;

    // Changed between setjmp and a later long jump; without volatile its value would be
    // indeterminate after the jump.
    volatile uint32_t restore_escapes = 0;
    const int code = setjmp(exception_jmpbuf);
    if (code == 0) {
        psx_dispatch(ctx, vector);
    } else if (code == 2) {
        // A state restore continues at the new pc within the same delivery. The jump buffer is
        // still armed, so this branch can run several times before the handler ends.
        restore_escapes = restore_escapes + 1;
        g_psx_dispatch_depth = 0;
        debug_server_log_restore_event(3, ctx->pc, 2);
        psx_dispatch(ctx, ctx->pc);
    } else if (code == 1) {
        g_psx_dispatch_depth = 0;
        debug_server_log_restore_event(4, ctx->pc, 1);
    }
    rec.restore_escapes = restore_escapes;

    // Reached by a plain return and by either jump, so host-side state is put back in one place.
    g_exception_owner_fiber = saved_owner;
    g_pending_exception_longjmp = saved_pending_jump;
    g_dirty_interp_active = saved_interp_active;
    std::memcpy(&exception_jmpbuf, &saved_jmp, sizeof(jmp_buf));
    if (latch_cleared) g_dirty_safe_resume_pc = saved_resume_latch;
    g_exec_phase = saved_phase;
    g_psx_dispatch_depth = saved_depth;

    const int mode = same_thread_mode();
    const uint32_t tcb_after = current_tcb_raw(ctx);
    const int32_t reason = g_exc_escape_reason;
    // Compares physical addresses, so leaving through another segment of the same address still
    // matches.
    const bool pc_match = g_exception_real_epc != 0 && ((g_exception_real_epc ^ ctx->pc) & 0x1FFFFFFFu) == 0;
    const bool same_thread = tcb_before != 0 && tcb_before == tcb_after;
    bool restore = false;
    // Decides whether the handler's exit leads back to the interrupted code. Mode 1 trusts the pc,
    // mode 2 also wants the same thread, mode 3 wants a marked exit and the same thread, and mode
    // 0 leaves the registers as the handler left them.
    switch (mode) {
    case 1: restore = reason != 3 && pc_match; break;
    case 2: restore = reason != 3 && pc_match && same_thread; break;
    case 3: restore = (reason == 1 || reason == 2) && same_thread; break;
    default: break;
    }
    // The sentinel is no real guest address, so the pc is replaced: by a latched pc when resuming
    // at top level, otherwise by 0, which returns to the caller.
    if (epc == kSentinel && same_thread && (reason == 1 || reason == 2)) {
        restore = true;
        if (psx_scheduler_top_level_resume_active()) {
            const uint32_t r = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc
                                                              : s_last_interrupt_check_pc;
            if (r) ctx->pc = r;
        } else {
            ctx->pc = 0;
        }
    }
    // The handler ended without a marked exit, so the interrupted code must get its own registers
    // back.
    if (reason == 3) restore = true;
    rec.exit_pc = ctx->pc;
    rec.escape_reason = static_cast<uint32_t>(reason);
    rec.same_thread = same_thread ? 1u : 0u;
    rec.restored = restore ? 1u : 0u;
    // Logged before the copy below, while the handler's and the saved values still differ.
    rec.v0_exit = ctx->gpr[2];
    rec.v0_saved = saved_gpr[2];
    rec.v1_exit = ctx->gpr[3];
    rec.v1_saved = saved_gpr[3];
    rec.ra_exit = ctx->gpr[31];
    rec.ra_saved = saved_gpr[31];
    if (restore) {
        std::memcpy(ctx->gpr, saved_gpr, sizeof saved_gpr);
        ctx->hi = saved_hi;
        ctx->lo = saved_lo;
    }

    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    uint32_t& sr = cop0[PSX_COP0_SR];
    // Pops the stack pushed at entry if the handler did not: 0x404 goes back to 0x401. With
    // interrupts already on, a second pop would lose a level.
    if (!(sr & kSR_IEc)) sr = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);

    in_exception = was_in;
    if (exception_nest_depth > 0) --exception_nest_depth;

    const uint64_t now = psx_get_cycle_count();
    const uint32_t pending_now = i_stat & i_mask;
    if (pending_now && i_stat == istat_at)
        post_exception_cooldown_until = now + 0x2000u;
    else if ((pending_now & 0x80u) || ((istat_at & 0x80u) && !(i_stat & 0x80u)))
        post_exception_cooldown_until = 0;
    else
        post_exception_cooldown_until = now + 0x80u;

    ls_suppress_record_lower();
    // Only the outermost delivery may switch threads; a nested one still has the outer handler's
    // frames beneath it.
    if (was_in) return true;

    if (tcb_before != 0 && tcb_after != 0 && tcb_before != tcb_after && psx_hle_scheduler_enabled() &&
        ctx->read32(tcb_after & 0x1FFFFFFFu) == 0x4000u) {
        if (overlay_loader_shadow_native_thread_switch_bail()) return true;
        // Host frames of compiled or dispatched code are still live, so switching now would
        // abandon them midway. The interrupted thread is put back exactly as it was and made
        // current again, and the target is kept for a later full check.
        if (defer_switch_enabled() && (epc & 0x1FFF0000u) != 0 &&
            (g_call_unit_depth != 0 || g_psx_dispatch_depth != 0) && epc_candidate_valid(epc)) {
            std::memcpy(ctx->gpr, saved_gpr, sizeof saved_gpr);
            ctx->hi = saved_hi;
            ctx->lo = saved_lo;
            sr = pre_sr;
            ctx->pc = epc;
            psx_sched_set_current_tcb(ctx, tcb_before);
            s_defer_switch_pending = true;
            s_defer_switch_from = tcb_before;
            s_defer_switch_target = tcb_after;
            s_compiled_interrupt_resume_pc = 0;
            debug_server_log_thread_event(0x1F, ctx, tcb_before, tcb_after, epc);
            return true;
        }
        debug_server_log_thread_event(0x1E, ctx, tcb_before, tcb_after, epc);
        switch_escape(tcb_after);
    }
    return true;
}

// Evaluates and delivers. Returns true when the suppression was lowered.
bool evaluate(CPUState* ctx, uint32_t sw) {
    ++s_irq_path_eval;
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    const uint32_t pending = (i_stat & i_mask) | sw;
    if (pending == 0) {
        set_outcome(0x000);
        return false;
    }
    if (in_exception) {
        bool blocked = true;
        // The order decides which counter a refusal goes to. One nested delivery is possible, but
        // only with interrupts enabled and no exit under way; a third level is refused.
        if (exception_nest_depth >= 2) ++g_nestgate_depth;
        else if (g_rfe_escape_pending) ++g_nestgate_rfepend;
        else if (g_exc_escape_reason != 0) ++g_nestgate_escreason;
        else if (!(sr & kSR_IEc)) ++g_nestgate_iec;
        else blocked = false;
        if (blocked) {
            ++exception_reentry_blocks;
            set_outcome(0x201);
            return false;
        }
    }
    if (post_exception_cooldown_until != 0) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            set_outcome(0x202);
            return false;
        }
        // Clearing an expired cooldown spares later checks the clock read.
        post_exception_cooldown_until = 0;
    }
    if (!(sr & kSR_IEc)) {
        set_outcome(0x203);
        return false;
    }
    // The caller's pending test ignores the masks, so both sources are tested here against SR: the
    // controller through IM2, the two software bits through their own mask bits.
    const bool hw = (i_stat & i_mask) != 0 && (sr & kSR_IM2);
    const bool soft = (ctx->cop0[PSX_COP0_CAUSE] & sr & 0x300u) != 0;
    if (!hw && !soft) {
        set_outcome(0x204);
        return false;
    }
    return deliver(ctx);
}

// One light outcome besides the quickest: the maintenance count and the countdown follow.
inline void count_maintenance() {
    // The fold must come before the increment and the new countdown after it, or checks counted
    // only by the countdown would be lost.
    psx_irq_counts_fold();
    ++s_fast_maintenance;
    psx_irq_counts_derive();
}

inline void fast_maintenance(CPUState* ctx) {
    count_maintenance();
    if ((s_fast_maintenance & 0x3FFFu) == 0) {
        // The interpreter's latch when it is set: the compiled latch may still hold the pc a
        // restore resumed at, long after the guest moved on, and a state saved with it would
        // pair that pc with registers from elsewhere.
        run_polls(ctx, resume_hint());
        debug_server_poll();
    }
}

} // namespace

extern "C" {

void psx_check_interrupts(CPUState* ctx) {
    // Batched cycles must be on the clock before the cooldown and service times are compared with
    // it.
    psx_cyc_batch_flush();

    bool netplay_flush = false;
    if (psx_netplay_active()) {
        const uint32_t hint = resume_hint();
        if (hint) s_last_interrupt_check_pc = hint;
        if (!in_exception && !s_defer_switch_pending) {
            gpu_vblank_flush_present();
            // Remembers that a delivery was due, so that each exit below presents again after the
            // handler ran, unless a thread switch is waiting.
            netplay_flush = psx_interrupt_delivery_needed(ctx) != 0;
        }
        if (!in_exception &&
            (s_last_interrupt_check_pc == 0x8006CD54u || s_last_interrupt_check_pc == 0x800768C8u) &&
            (i_stat & i_mask) == 1u) {
            if (netplay_flush && !s_defer_switch_pending) gpu_vblank_flush_present();
            ls_suppress_record_lower();
            return;
        }
    }

    ++s_irq_path_entry;
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // A line pends but SR blocks it, so a full evaluation would refuse it anyway. The check is
    // only counted.
    if (!in_exception && !s_defer_switch_pending && (i_stat & i_mask) != 0 &&
        (sr & (kSR_IEc | kSR_IM2)) != (kSR_IEc | kSR_IM2)) {
        ++s_irq_path_fast_sr;
        fast_maintenance(ctx);
        goto leave;
    }
    {
        psx_idle_skip_is_enabled();
        const uint32_t sw = sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u;
        bool full;
        if (in_exception) {
            // Inside a handler with interrupts off nothing can be delivered, so even the check
            // counter is left alone.
            if (!(sr & kSR_IEc)) goto leave;
            full = true;
        } else if ((i_stat & i_mask) != 0 || sw != 0 || s_defer_switch_pending) {
            // A waiting switch needs the full path, because the deferred switch is tried only
            // there. A pending hardware line skips device servicing and goes straight to
            // evaluation.
            full = s_defer_switch_pending || (i_stat & i_mask) == 0;
        } else {
            if (psx_idle_skip_is_enabled()) {
                s_last_interrupt_check_pc = resume_hint();
                s_last_interrupt_check_cycle = psx_get_cycle_count();
                psx_idle_note_check(ctx, s_last_interrupt_check_pc);
            }
            // The idle note can move time on and raise a line, so the status is tested again
            // before the check is called empty.
            if ((i_stat & i_mask) == 0) {
                ++s_irq_path_fast_none;
                fast_maintenance(ctx);
                goto leave;
            }
            full = s_defer_switch_pending;
        }

        s_last_interrupt_check_pc = resume_hint();
        // Balanced by deliver when it runs, otherwise at the exit label.
        ls_suppress_record_raise();
        s_last_interrupt_check_cycle = psx_get_cycle_count();
        ++total_checks;
        if (!full) {
            if ((total_checks & 0x3FFFu) == 0) {
                run_polls(ctx, s_last_interrupt_check_pc);
                debug_server_poll();
            }
        } else {
            if ((total_checks & 0x3FFFu) == 0) debug_server_poll();
            if ((total_checks & 0xFFu) == 0) psx_dev_card_unstick_pump();
            // Servicing may raise new lines, so it comes before the idle note and the evaluation.
            interrupts_service_scheduled_events();
            if ((i_stat & i_mask) == 0) psx_idle_note_check(ctx, s_last_interrupt_check_pc);
            if (!in_exception) {
                run_polls(ctx, s_last_interrupt_check_pc);
                // Tried after the polls and before evaluation, so a waiting switch goes ahead of a
                // new delivery.
                if (s_defer_switch_pending && try_deferred_switch(ctx)) goto leave;
                ++dispatch_count;
            }
            if (i_stat != s_last_full_istat) {
                s_last_full_istat = i_stat;
                event_ring_record(4, 0);
            }
        }
        // The polls and device servicing above may have changed SR and CAUSE, so both are read
        // again.
        sr = ctx->cop0[PSX_COP0_SR];
        const uint32_t sw_now = sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u;
        // True means deliver already lowered the suppression; falling through to the exit label
        // would lower it twice.
        if (evaluate(ctx, sw_now)) {
            if (netplay_flush && !s_defer_switch_pending) gpu_vblank_flush_present();
            return;
        }
    }
leave:
    if (netplay_flush && !s_defer_switch_pending) gpu_vblank_flush_present();
    ls_suppress_record_lower();
}

// Returns 1 when the light path has completed the check, 0 when the caller still has to make a
// full one. A zero return changes no counter here.
int psx_check_interrupts_light_rest(CPUState* ctx) {
    if (!psx_check_interrupts_light_allowed()) return 0;
    if ((i_stat & i_mask) != 0) {
        if ((ctx->cop0[PSX_COP0_SR] & 0x401u) == 0x401u) return 0;
        ++g_psx_irq_path_fast_sr;
    } else if (psx_check_interrupts_nothing_pending(ctx)) {
        ++g_psx_irq_path_fast_none;
    } else {
        return 0;
    }
    ++g_psx_irq_path_entry;
    count_maintenance();
    ls_suppress_record_lower();
    return 1;
}

void psx_irq_counts_fold(void) {
    // The countdown's drop since the last fold is the number of uncounted checks: mark 0x4000 and
    // left 0x3FF0 add 16. Moving the mark makes an immediate second fold add nothing.
    const uint32_t q = g_psx_edge_quick_mark - g_psx_edge_quick_left;
    g_psx_irq_path_entry += q;
    g_psx_irq_path_fast_none += q;
    g_psx_irq_fast_maintenance += q;
    g_psx_edge_quick_mark = g_psx_edge_quick_left;
}

void psx_irq_counts_derive(void) {
    // The polls fall due at the check that brings the count to a multiple of 0x4000.
    g_psx_edge_quick_left = ((0u - (g_psx_irq_fast_maintenance + 1u)) & 0x3FFFu) + 1u;
    g_psx_edge_quick_mark = g_psx_edge_quick_left;
}

void psx_edge_horizon_refresh(const CPUState* ctx) {
    // Up to the next device service, a block end has nothing to check. Any quick-word bit, pending
    // line, slow-path flag or enabled software interrupt gives 0 instead, which withdraws that
    // shortcut.
    g_psx_edge_horizon = (g_psx_irq_quick_off == 0 && (i_stat & i_mask) == 0 && (g_psx_slow_paths & PSX_SLOW_EDGE_HORIZON) == 0 &&
                          (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) == 0)
                             ? psx_next_service_cycle
                             : 0;
}

namespace {
// The catch-up a plain block end's flush would have made.
inline void block_edge_catch_up(int how) {
    // A service cycle of 0 counts as due now, not as nothing scheduled.
    if (how == PSX_EDGE_PLAIN_CHARGED && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}
} // namespace

void psx_block_edge_slow(CPUState* ctx, uint32_t pc, int how) {
    // Devices catch up first so the check sees the lines they raise. The horizon is refreshed last
    // because the check can change SR, i_stat and the service time.
    block_edge_catch_up(how);
    psx_check_interrupts_at_flushed(ctx, pc);
    psx_edge_horizon_refresh(ctx);
}

void psx_block_edge_exit_slow(CPUState* ctx, uint32_t pc, int how) {
    block_edge_catch_up(how);
    psx_check_interrupts_at_exit(ctx, pc);
    psx_edge_horizon_refresh(ctx);
}

void psx_check_interrupts_at(CPUState* ctx, uint32_t pc) {
    // Checks can nest through a handler, so the outer latch is put back. A thread switch jumps
    // past this restore, which is why switch_escape clears the latch itself.
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = pc;
    psx_check_interrupts(ctx);
    s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
    if (!psx_dispatch_entry_check_due(pc)) return;
    psx_check_interrupts_at_fast(ctx, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) { return psx_interrupts_checked_now_at(pc); }

// Predicts whether a hardware interrupt or deferred switch would act, without delivering or ending
// a cooldown. Software interrupts are not considered. Each call bumps one diagnostic counter.
int psx_interrupt_delivery_needed(CPUState* ctx) {
    if (s_defer_switch_pending) {
        ++s_need_defer;
        return 1;
    }
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if ((i_stat & i_mask) == 0) {
        ++s_skip_none;
        return 0;
    }
    if ((sr & (kSR_IEc | kSR_IM2)) != (kSR_IEc | kSR_IM2)) {
        ++s_skip_sr;
        return 0;
    }
    if (post_exception_cooldown_until != 0 && psx_get_cycle_count() < post_exception_cooldown_until) {
        ++s_skip_cooldown;
        return 0;
    }
    if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason != 0)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

void psx_rfe_mark_escape(void) {
    if (!in_exception) return;
    // Only marks the exit; psx_rfe_escape_check makes the jump later, when ctx->pc holds the
    // address to resume at.
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
}

void psx_rfe_escape_check(CPUState* ctx) {
    // A return to the sentinel makes no jump here and leaves the mark in place.
    if (!g_rfe_escape_pending || !in_exception || ctx->pc == kSentinel) return;
    if (psx_fiber_current() != g_exception_owner_fiber) return;
    g_rfe_escape_pending = 0;
    // The RFE proves a regular exit, so deliver takes its marked-exit path for the sentinel
    // instead of the plain restore for reason 3.
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

static void leave_handler(int log_kind, int code) {
    const uint32_t pc = debug_cpu_ptr ? debug_cpu_ptr->pc : 0;
    debug_server_log_restore_event(static_cast<uint32_t>(log_kind), pc, static_cast<uint32_t>(code));
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    PsxFiber* const cur = psx_fiber_current();
    if (g_exception_owner_fiber && g_exception_owner_fiber != cur) {
        // The jump buffer belongs to the owner's stack, so the code is parked and control moves to
        // that fiber instead of jumping from here.
        g_pending_exception_longjmp = code;
        psx_fiber_switch(g_exception_owner_fiber);
        return;
    }
    longjmp(exception_jmpbuf, code);
}

void psx_exception_longjmp(void) {
    if (!in_exception) return;
    leave_handler(2, 1);
}

void psx_restore_state_escape(void) {
    if (!in_exception) return;
    // Code 2 makes deliver dispatch again at ctx->pc, whereas code 1 ends the handler.
    leave_handler(1, 2);
}

int psx_get_in_exception(void) { return in_exception ? 1 : 0; }

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    // A zero or unaligned pc is ignored and the earlier latches stay.
    if (pc != 0 && (pc & 3u) == 0) {
        s_compiled_interrupt_resume_pc = pc;
        s_last_interrupt_check_pc = pc;
    }
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
    g_psx_exit_check_pc = 0;
    g_psx_exit_check_cycle = ~0ull;
}

void psx_exceptions_reset_state(void) {
    in_exception = false;
    exception_nest_depth = 0;
    post_exception_cooldown_until = 0;
    s_defer_switch_pending = false;
    s_defer_switch_from = s_defer_switch_target = 0;
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    g_exception_real_epc = 0;
    g_pending_exception_longjmp = 0;
    g_exception_owner_fiber = nullptr;
    total_checks = 0;
    s_fast_maintenance = 0;
    // Derived from the zeroed count, which also discards quick checks not yet folded. The delivery
    // ring and the setjmp epoch are not reset.
    psx_irq_counts_derive();
    s_last_full_istat = 0;
    s_last_outcome = 0;
    s_irq_path_entry = s_irq_path_fast_sr = s_irq_path_fast_none = s_irq_path_eval = 0;
    s_need_defer = s_need_irq = s_skip_none = s_skip_sr = s_skip_cooldown = s_skip_nested = 0;
    g_nestgate_depth = g_nestgate_rfepend = g_nestgate_escreason = g_nestgate_iec = 0;
    g_irq_deliver_count = g_vblank_deliver_count = g_exc_cdrom_deliver_count = 0;
    exception_entries_total = exception_reentry_blocks = 0;
    psx_irq_clear_resume_latches();
}

void psx_exceptions_env_reset_for_tests(void) {
    s_defer_switch_env = -1;
    s_clear_latch_env = -1;
    s_same_thread_env = -2;
}

uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    static const int k_site_safe[7] = {1, 1, 1, 1, 1, 0, 1};
    const uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (in_exception) return 0;
    if (g_call_unit_depth != 0 || g_psx_dispatch_depth > 1) return 0;
    if (pc == 0 || (pc & 3u) != 0) return 0;
    const uint32_t latched = g_dirty_safe_resume_pc;
    // The interpreter's latch must name the same physical address as pc, or the registers would
    // not belong to it.
    if (latched == 0 || ((latched ^ pc) & 0x1FFFFFFFu) != 0) return 0;
    if (site >= 7) return 0;
    return k_site_safe[site];
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
uint32_t psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) {
    psx_irq_counts_fold();
    return s_fast_maintenance;
}

void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, int32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks) {
    // One clock reading serves both the comparison and the subtraction, so an expired cooldown
    // reports 0 instead of wrapping. Null outputs are skipped.
    const uint64_t now = psx_get_cycle_count();
    if (checks) *checks = total_checks;
    if (dispatches) *dispatches = dispatch_count;
    if (in_exc) *in_exc = in_exception ? 1 : 0;
    if (cooldown_left)
        *cooldown_left = post_exception_cooldown_until > now ? post_exception_cooldown_until - now : 0;
    if (entries) *entries = exception_entries_total;
    if (reentry_blocks) *reentry_blocks = exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested) {
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* checks, uint64_t* eval, uint64_t* deliveries) {
    psx_irq_counts_fold();
    if (entry) *entry = s_irq_path_entry;
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none;
    if (checks) *checks = total_checks;
    if (eval) *eval = s_irq_path_eval;
    if (deliveries) *deliveries = g_irq_deliver_count;
}

uint16_t psx_interrupt_last_outcome(void) { return s_last_outcome; }
uint64_t psx_exception_cooldown_until(void) { return post_exception_cooldown_until; }
int32_t psx_exception_nest_depth(void) { return exception_nest_depth; }
int psx_deferred_switch_pending(uint32_t* from, uint32_t* target) {
    // Both values are reported even when nothing is pending, so the return value decides whether
    // they count.
    if (from) *from = s_defer_switch_from;
    if (target) *target = s_defer_switch_target;
    return s_defer_switch_pending ? 1 : 0;
}

void interrupts_log_last_vblank_irqctx(const char* tag) {
    const uint64_t n = g_irqctx_seq < PSX_IRQCTX_RING_SIZE ? g_irqctx_seq : PSX_IRQCTX_RING_SIZE;
    for (uint64_t k = 0; k < n; ++k) {
        const PsxIrqCtxRecord& r = g_irqctx_ring[(g_irqctx_seq - 1 - k) % PSX_IRQCTX_RING_SIZE];
        if (!r.vblank_pending) continue;
        std::fprintf(stderr,
                     "psxvarnok: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u "
                     "exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag ? tag : "?", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle), r.restored, r.same_thread, r.escape_reason,
                     r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
        std::fflush(stderr);
        return;
    }
}

} // extern "C"
