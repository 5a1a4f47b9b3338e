// Interrupt check and exception delivery: delivery is not built yet, so the
// checks do nothing and no handler is ever running. The resume latches are
// kept so callers observe the pcs they announce.
#include "core/exceptions.h"

#include "core/dirty_dispatch.h"
#include "core/dispatch.h"
#include "overlay/overlay.h"
#include "diagnostics/fatal.h"

extern "C" {

int32_t g_rfe_escape_pending = 0;
int32_t g_exc_escape_reason = 0;
uint32_t g_exception_real_epc = 0;
uint64_t g_exc_setjmp_epoch = 0;
int32_t g_pending_exception_longjmp = 0;

static int32_t s_in_exception = 0;
static uint32_t s_compiled_interrupt_resume_pc = 0;
static uint32_t s_last_interrupt_check_pc = 0;
static uint64_t s_last_interrupt_check_cycle = ~0ull;

void psx_check_interrupts(CPUState*) {}

void psx_check_interrupts_at(CPUState* ctx, uint32_t pc) {
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = pc;
    psx_check_interrupts(ctx);
    s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(ctx, pc);
}

// No check latches a cycle yet, so no pc counts as already checked.
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
int psx_interrupt_delivery_needed(CPUState*) { return 0; }

void psx_rfe_mark_escape(void) {
    if (!s_in_exception) return;
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
}

void psx_rfe_escape_check(CPUState*) {}

void psx_exception_longjmp(void) {
    // Only reachable from inside a delivered handler, which cannot exist yet.
    psx_fatal_halt("exception escape requested with no exception being delivered");
}

void psx_restore_state_escape(void) {}

int psx_get_in_exception(void) { return s_in_exception; }

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc != 0 && (pc & 3u) == 0) {
        s_compiled_interrupt_resume_pc = pc;
        s_last_interrupt_check_pc = pc;
    }
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
}

uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    static const int k_site_safe[7] = {1, 1, 1, 1, 1, 0, 1};
    const uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (s_in_exception) return 0;
    if (g_call_unit_depth != 0 || g_psx_dispatch_depth > 1) return 0;
    if (pc == 0 || (pc & 3u) != 0) return 0;
    const uint32_t latched = g_dirty_safe_resume_pc;
    if (latched == 0 || ((latched ^ pc) & 0x1FFFFFFFu) != 0) return 0;
    if (site >= 7) return 0;
    return k_site_safe[site];
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

} // extern "C"
