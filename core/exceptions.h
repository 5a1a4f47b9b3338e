/* Interrupt check and exception delivery. The checks are block-edge hooks of
 * the generated code, the dispatcher and the interpreter. Until delivery is
 * built the checks do nothing, no handler ever runs (psx_get_in_exception is
 * 0) and the escape hooks have nothing to escape from. */
#ifndef PSX_CORE_EXCEPTIONS_H
#define PSX_CORE_EXCEPTIONS_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* ctx);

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

uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

extern int32_t g_rfe_escape_pending;
extern int32_t g_exc_escape_reason;
extern uint32_t g_exception_real_epc;
extern uint64_t g_exc_setjmp_epoch;
extern int32_t g_pending_exception_longjmp;

#ifdef __cplusplus
}
#endif

#endif
