/* Interrupt check and exception delivery. The checks are block-edge hooks of
 * the generated code, the dispatcher and the interpreter; a delivered handler
 * runs as a nested dispatch and is left by RFE, a kernel call or the
 * sentinel return. */
#ifndef PSX_CORE_EXCEPTIONS_H
#define PSX_CORE_EXCEPTIONS_H

#include <stdint.h>
#include "core/psx_abi.h"
#include "core/bus/memory.h"
#include "core/timing/cycles.h"
#include "core/timing/idle_skip.h"
#include "core/sched/interrupts.h"
#include "core/sched/irq_quick.h"
#include "core/exec/lockstep.h"
#include "state/state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* ctx);

/* State the inline check below reads; the out-of-line check owns it. */
extern int32_t g_psx_in_exception;
extern int32_t g_psx_defer_switch_pending;
extern uint64_t g_psx_irq_path_entry, g_psx_irq_path_fast_sr, g_psx_irq_path_fast_none;
extern uint32_t g_psx_irq_fast_maintenance;
/* The check's quickest outcome ("nothing pending", inline) is counted by one countdown: it adds
 * one to the entry, "nothing pending" and maintenance counts above, which hold what was counted
 * up to the last fold. g_psx_edge_quick_left is one more than the light outcomes the checks may
 * still take before the periodic polls fall due (kept so by every write of the maintenance
 * count); g_psx_edge_quick_mark is what it read at the last fold. Whatever reads the three counts
 * folds first; whatever writes the maintenance count derives the countdown from it after. */
extern uint32_t g_psx_edge_quick_left, g_psx_edge_quick_mark;
void psx_irq_counts_fold(void);
void psx_irq_counts_derive(void);
extern uint32_t g_psx_last_irq_check_pc;    /* where and when the last check ran */
extern uint64_t g_psx_last_irq_check_cycle;

/* Whether the last check was made at pc in cycle now. */
static inline int psx_interrupts_checked_at(uint32_t pc, uint64_t now) {
    return g_psx_last_irq_check_cycle == now && ((pc ^ g_psx_last_irq_check_pc) & 0x1FFFFFFFu) == 0;
}
/* psx_interrupts_checked_at_current_cycle, inline. */
static inline int psx_interrupts_checked_now_at(uint32_t pc) { return psx_interrupts_checked_at(pc, psx_cycle_count_now()); }

/* Whether this check is due for the periodic polls (which only the full check makes). */
static inline int psx_check_interrupts_polls_due(void) { return g_psx_edge_quick_left == 1u; }
/* One quickest outcome counted (the polls not due). */
static inline void psx_check_interrupts_quick_counted(void) { --g_psx_edge_quick_left; }

/* No line pending and enabled, no software interrupt raised and enabled. */
static inline int psx_check_interrupts_lines_quiet(const CPUState* ctx) {
    return (i_stat & i_mask) == 0 && (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) == 0;
}

/* Whether the check may take a light outcome at all: no handler running, no deferred switch, not
 * due for the periodic polls, no netplay. */
static inline int psx_check_interrupts_light_allowed(void) {
    return !(g_psx_in_exception | g_psx_defer_switch_pending) && !psx_check_interrupts_polls_due() &&
           !g_psx_netplay_active;
}

/* The light outcome "nothing pending": no line pending and enabled, no software interrupt, no
 * idle-skip watch. */
static inline int psx_check_interrupts_nothing_pending(const CPUState* ctx) {
    return psx_check_interrupts_lines_quiet(ctx) && g_idle_skip_enabled == 0;
}

/* The commonest light outcome in one test: no handler, deferred switch, netplay, record
 * suppression or idle-skip watch (the quick-check word is zero), not due for the periodic polls,
 * and nothing pending. Then the outcome is "nothing pending" and its only other duty is the
 * maintenance count (the suppression it would lower is zero). */
static inline __attribute__((always_inline)) int psx_check_interrupts_quick(const CPUState* ctx) {
    return g_psx_irq_quick_off == 0 && !psx_check_interrupts_polls_due() && psx_check_interrupts_lines_quiet(ctx);
}

/* The check's two light outcomes for a caller that has just flushed the batch: nothing pending
 * (and no idle-skip watch), or lines pending that SR masks. Returns 1 when the check is done (with
 * the counters the full check keeps); 0 for every other case, and for every check that is due for
 * the periodic polls, which then takes the full check. The commonest outcome is inline, the rest
 * out of line. */
int psx_check_interrupts_light_rest(CPUState* ctx);
static inline __attribute__((always_inline)) int psx_check_interrupts_light(CPUState* ctx) {
    if (psx_check_interrupts_quick(ctx)) {
        psx_check_interrupts_quick_counted();
        return 1;
    }
    return psx_check_interrupts_light_rest(ctx);
}

/* psx_check_interrupts_at for a caller that has just flushed the batch (a second flush would
 * find nothing), light outcomes inline. */
static inline __attribute__((always_inline)) void psx_check_interrupts_at_flushed(CPUState* ctx, uint32_t pc) {
    if (!psx_check_interrupts_light(ctx)) psx_check_interrupts_at(ctx, pc);
}

/* Where and when compiled game code last left its function after a light check (the exit check). */
extern uint32_t g_psx_exit_check_pc;
extern uint64_t g_psx_exit_check_cycle;

/* psx_check_interrupts_at_flushed where compiled game code leaves its function for the
 * dispatcher. A light outcome is noted, so the dispatch entry that follows at the same pc in the
 * same cycle does not make the same check again (outside lockstep, whose recording counts checks). */
static inline void psx_check_interrupts_at_exit(CPUState* ctx, uint32_t pc) {
    if (psx_check_interrupts_light(ctx)) {
        g_psx_exit_check_pc = pc;
        g_psx_exit_check_cycle = psx_cycle_count_now();
    } else {
        psx_check_interrupts_at(ctx, pc);
    }
}

/* Whether the dispatch entry check at pc in cycle now has anything to do: neither a light exit
 * check (counted outside lockstep only) nor the last check was made at pc in that cycle. */
static inline int psx_dispatch_entry_check_due_at(uint32_t pc, uint64_t now) {
    if (g_ls_mode == 0 && g_psx_exit_check_cycle == now && ((pc ^ g_psx_exit_check_pc) & 0x1FFFFFFFu) == 0) return 0;
    return !psx_interrupts_checked_at(pc, now);
}
/* The same in the current cycle. */
static inline int psx_dispatch_entry_check_due(uint32_t pc) { return psx_dispatch_entry_check_due_at(pc, psx_cycle_count_now()); }

/* ---- the block end of generated code (BIOS and game units) ----
 * The block end flushes its charges into the counter (charged: whether it added any), then makes
 * the catch-up that is due and the interrupt check at pc. With plain charging, the commonest
 * outcome (no catch-up due, the check's "nothing pending" with no quick-check switch on) is one
 * compare of the counter against the block-edge horizon, beside the poll test; everything else
 * takes the full road out of line, which sets the horizon again. */
#define PSX_EDGE_PLAIN_NONE 0    /* plain charging, nothing charged since the last flush */
#define PSX_EDGE_PLAIN_CHARGED 1 /* plain charging, cycles added by the flush */
#define PSX_EDGE_FLUSHED 2       /* charging not plain: the flush made its own catch-up */
void psx_block_edge_slow(CPUState* ctx, uint32_t pc, int how);
void psx_block_edge_exit_slow(CPUState* ctx, uint32_t pc, int how);
/* The horizon again from the state it stands for (ctx: the CPU whose edges it serves). */
void psx_edge_horizon_refresh(const CPUState* ctx);
/* After a write of SR or CAUSE: a software interrupt raised and enabled pulls the horizon in
 * (every such write calls it; the refresh keeps the horizon at 0 while one stays so). */
static inline void psx_edge_horizon_note_soft(const CPUState* ctx) {
    if (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) psx_edge_horizon_pull();
}
/* What every write of SR or CAUSE outside the exception entry and RFE calls after it: the
 * horizon's software-interrupt term and the plain stores' cache-isolation bit follow. */
static inline void psx_cop0_sr_cause_note(const CPUState* ctx) {
    memory_note_sr();
    psx_edge_horizon_note_soft(ctx);
}
/* Whether a check made when the counter reads now surely takes the quickest outcome: now below
 * the horizon (which also stands for no software interrupt raised and enabled), the periodic
 * polls not due. */
static inline __attribute__((always_inline)) int psx_edge_quick_at(const CPUState* ctx, uint64_t now) {
    (void)ctx;
    return now < g_psx_edge_horizon && !psx_check_interrupts_polls_due();
}
static inline __attribute__((always_inline)) int psx_block_edge_quick(const CPUState* ctx, int how) {
    return how != PSX_EDGE_FLUSHED && psx_edge_quick_at(ctx, psx_cycle_count);
}
static inline __attribute__((always_inline)) void psx_block_edge_quick_done(void) {
    psx_check_interrupts_quick_counted();
}
/* psx_edge_quick_at and, when it holds, psx_block_edge_quick_done in one: the countdown is
 * stepped first and put back where it reaches the polls, which leaves it as the test alone
 * would have (one decrement and test instead of a read, a test and a write). */
static inline __attribute__((always_inline)) int psx_edge_quick_take(uint64_t now) {
    if (now >= g_psx_edge_horizon) return 0;
    if (__builtin_expect(--g_psx_edge_quick_left == 0u, 0)) {
        g_psx_edge_quick_left = 1u;
        return 0;
    }
    return 1;
}
/* psx_block_edge_quick with its quickest outcome counted when it is taken. */
static inline __attribute__((always_inline)) int psx_block_edge_take(int how) {
    return how != PSX_EDGE_FLUSHED && psx_edge_quick_take(psx_cycle_count);
}
/* The plain block end and its quickest outcome in one: with the batch empty, the block's local
 * charges cb go into the counter and the check takes "nothing pending" when the counter stays
 * below the horizon; 0 (nothing changed) for every other case, which then makes the full block
 * end. Generated code's common-case copy, where charging is plain, ends its blocks with it. */
static inline __attribute__((always_inline)) int psx_block_edge_quick_plain(const CPUState* ctx, uint32_t cb) {
    const uint64_t n = psx_cycle_count + cb;
    (void)ctx;
    if (g_psx_cyc_batch != 0 || !psx_edge_quick_take(n)) return 0;
    psx_cycle_count = n;
    return 1;
}
static inline __attribute__((always_inline)) void psx_block_edge(CPUState* ctx, uint32_t pc, int how) {
    if (!psx_block_edge_take(how)) psx_block_edge_slow(ctx, pc, how);
}
/* The same where compiled game code leaves its function (psx_check_interrupts_at_exit). */
static inline __attribute__((always_inline)) void psx_block_edge_exit(CPUState* ctx, uint32_t pc, int how) {
    if (psx_block_edge_take(how)) {
        g_psx_exit_check_pc = pc;
        g_psx_exit_check_cycle = psx_cycle_count;
    } else {
        psx_block_edge_exit_slow(ctx, pc, how);
    }
}

/* psx_check_interrupts with the batch flush and the light outcomes inline. */
static inline void psx_check_interrupts_fast(CPUState* ctx) {
    psx_cyc_batch_flush_fast();
    if (!psx_check_interrupts_light(ctx)) psx_check_interrupts(ctx);
}

static inline void psx_check_interrupts_at_fast(CPUState* ctx, uint32_t pc) {
    psx_cyc_batch_flush_fast();
    psx_check_interrupts_at_flushed(ctx, pc);
}

/* RFE executed by the guest. */
void psx_rfe_mark_escape(void);
/* After every dispatch step: leaves a handler whose RFE is pending. */
void psx_rfe_escape_check(CPUState* ctx);
/* Leaves the running handler (a kernel call or the sentinel return). */
void psx_exception_longjmp(void);
/* After a state restore made inside a handler. */
void psx_restore_state_escape(void);

int psx_get_in_exception(void);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);

/* Start-up and state loads: no handler running, no nesting, no cooldown, no
 * deferred switch, counters and resume latches cleared. */
void psx_exceptions_reset_state(void);
/* Tests: forget the cached PSX_DEFER_SWITCH / PSX_EXC_CLEAR_RESUME_LATCH /
 * PSX_SAME_THREAD_RESTORE values. */
void psx_exceptions_env_reset_for_tests(void);

uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

/* Diagnostics (output pointers may be NULL). */
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, int32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* checks, uint64_t* eval, uint64_t* deliveries);
/* 0x000 nothing, 0x100 delivered, 0x201 nested, 0x202 cooldown, 0x203 IEc
 * clear, 0x204 lines not enabled. */
uint16_t psx_interrupt_last_outcome(void);
uint64_t psx_exception_cooldown_until(void);
int32_t psx_exception_nest_depth(void);
int psx_deferred_switch_pending(uint32_t* from, uint32_t* target);
void interrupts_log_last_vblank_irqctx(const char* tag);

/* Delivery records. */
typedef struct PsxIrqCtxRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t sr;
    uint32_t probe_word;
    uint32_t cdrom_dma_active;
    uint32_t vblank_pending;
    uint32_t dma_exec_depth;
    uint32_t resume_candidate;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t escape_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved;
    uint32_t v1_exit, v1_saved;
    uint32_t ra_exit, ra_saved;
    uint32_t restore_escapes;
    uint32_t sp_at_delivery;
    uint32_t snapshot_site;
} PsxIrqCtxRecord;
#define PSX_IRQCTX_RING_SIZE 4096u
extern PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
extern uint64_t g_irqctx_seq;

extern int32_t g_rfe_escape_pending;
extern int32_t g_exc_escape_reason;
extern uint32_t g_exception_real_epc;
extern uint64_t g_exc_setjmp_epoch;
extern int32_t g_pending_exception_longjmp;
extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_exc_cdrom_deliver_count;
extern uint64_t exception_entries_total, exception_reentry_blocks;
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

#ifdef __cplusplus
}
#endif

#endif
