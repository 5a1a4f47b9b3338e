/* Scheduler run loop, escapes, guest threads and the crash file. Guest
 * threads switch deterministically through the kernel's TCBs (HLE mode) or
 * run on one host fiber each. */
#ifndef PSX_CORE_SCHEDULER_H
#define PSX_CORE_SCHEDULER_H

#include <stdint.h>
#include "core/psx_abi.h"
#include "platform/fiber.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_EXCEPTION_SENTINEL 0x80000048u
#define PSX_SCHED_MAX_HOST_THREADS 32

/* Why a handler zeroed ctx->pc: 0 thread entry, 1 switch to the running
 * thread, 2 fiber switch completed, 3 critical section call, 4 zero or
 * unknown target. */
extern uint32_t g_pc0_reason;
extern uint32_t g_sched_return_tcb;
extern uint8_t g_in_scheduler_run;
extern uint8_t g_return_to_lobby_req;
extern uint8_t g_sched_top_level_resume;

typedef struct PsxSchedEscapeRecord {
    uint32_t seq, frame, kind, tcb_a, tcb_b, zero, pc, ra, sp;
} PsxSchedEscapeRecord;
typedef struct PsxThreadCtxRecord {
    uint32_t seq, frame;
    uint8_t kind; /* 0 save, 1 restore */
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
} PsxThreadCtxRecord;
extern PsxSchedEscapeRecord g_sched_escape_ring[256];
extern uint64_t g_sched_escape_seq;
extern PsxThreadCtxRecord g_thread_ctx_ring[256];
extern uint64_t g_thread_ctx_ring_seq;

/* Fiber-mode record of one guest thread. */
typedef struct PsxHostThread {
    uint32_t tcb;
    PsxFiber* fiber;
    PsxFiber* return_fiber;
    uint32_t return_tcb;
    CPUState* ctx;
    uint32_t in_use;
    uint32_t owned;
    uint32_t finished;
} PsxHostThread;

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
/* Kernel ChangeThreadSubFunction (SYSCALL 3, a1 = target TCB). 0 = continue
 * after the SYSCALL, 1 = control went elsewhere (ctx->pc); in HLE mode a
 * real switch does not return (it escapes to the run loop). */
uint32_t psx_sched_change_thread(CPUState* ctx);

PsxHostThread* psx_find_host_thread(uint32_t tcb);
PsxHostThread* psx_alloc_host_thread(void);
void psx_thread_fiber_entry(void* record);
/* Tests: frees the fiber records, forgets the cached mode and escape. */
void psx_sched_reset_threads_for_tests(void);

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
extern uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame;
extern uint8_t g_bail_first_in_exc;
uint32_t traps_parity_rw(void* ctx, uint32_t address);
void psx_ra_tripwire(CPUState* ctx, uint32_t site, uint32_t previous_ra, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
