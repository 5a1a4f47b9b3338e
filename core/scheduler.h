/* Scheduler run loop, escapes, guest threads and the crash file. Built so
 * far: the crash file and trap_crash, TCB access and context save/restore,
 * the bail ledger and the lobby flags; the run loop dispatches ctx->pc once
 * (no escapes or thread switching yet) and the kernel thread switch answers
 * 0 (continue after the SYSCALL). */
#ifndef PSX_CORE_SCHEDULER_H
#define PSX_CORE_SCHEDULER_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_EXCEPTION_SENTINEL 0x80000048u

/* Why a handler zeroed ctx->pc: 0 thread entry, 1 switch to the running
 * thread, 2 fiber switch completed, 3 critical section call, 4 zero or
 * unknown target. */
extern uint32_t g_pc0_reason;
extern uint32_t g_sched_return_tcb;
extern uint8_t g_in_scheduler_run;

void psx_scheduler_run(CPUState* ctx);
void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
void psx_hle_scheduler_set_default(int flag);
int psx_hle_scheduler_enabled(void);
int psx_is_dispatchable(uint32_t pc);

uint32_t psx_sched_current_tcb(CPUState* ctx);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb);
uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb);
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);
/* Kernel ChangeThreadSubFunction (SYSCALL 3, a1 = target TCB). */
uint32_t psx_sched_change_thread(CPUState* ctx);

/* Writes message + newline to psx_crash.txt, then psx_fatal_halt. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void trap_crash(const char* message);
/* Writes the crash file only (callers that go on to halt themselves). */
void psx_crash_file_write(const char* message);

void psx_bail_record(uint32_t site_ra, uint32_t wild_pc, uint32_t site_sp, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique);
uint32_t traps_parity_rw(void* ctx, uint32_t address);
void psx_ra_tripwire(CPUState* ctx, uint32_t site, uint32_t previous_ra, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
