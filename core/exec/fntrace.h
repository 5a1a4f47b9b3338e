/* Function-dispatch trace and the game-start latch. fntrace_record is the
 * dispatcher's hook for every guest address it dispatches. */
#ifndef PSX_CORE_FNTRACE_H
#define PSX_CORE_FNTRACE_H

#include <stdint.h>
#include "core/psx_abi.h"
#include "core/exec/dispatch.h"
#include "core/exec/parity.h"
#include "core/timing/cycles.h"
#include "mods/mod_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FntraceTailRecord {
    uint64_t cycle;
    uint32_t pc, ra, sp;
} FntraceTailRecord;
typedef struct FntraceSpdomRecord {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, pc, ra, thread, frame;
} FntraceSpdomRecord;
typedef struct FntraceCallRecord {
    uint32_t frame, pc, ra, a0, a1, a2, a3, s3, sp;
} FntraceCallRecord;

#define FNTRACE_TAIL_SIZE 128u
#define FNTRACE_SPDOM_SIZE 512u
#define FNTRACE_RING_SIZE 4194304u
extern FntraceTailRecord g_disp_tail[FNTRACE_TAIL_SIZE];
extern uint64_t g_disp_tail_seq;
extern FntraceSpdomRecord g_spdom_ring[FNTRACE_SPDOM_SIZE];
extern uint64_t g_spdom_seq;
extern FntraceCallRecord g_fntrace_ring[FNTRACE_RING_SIZE]; /* untouched until armed */
extern uint64_t g_fntrace_seq;
/* Set once a dispatch reaches the low vectors; the instruction log stops. */
extern int32_t g_insn_log_frozen;

/* 1 while a game entry is set and the game-start latch is still open. */
extern int32_t g_fntrace_start_pending;

void fntrace_record(CPUState* ctx, uint32_t pc);

/* The parts of fntrace_record that a dispatch seldom needs, and the state its inline form tests:
 * the stack pointer of the last stack switch, the bail-flattening count last seen and a word that
 * is nonzero while a call could be armed for the call ring (or the switch that arms all is
 * still unread). */
extern uint32_t g_fntrace_spdom_prev_sp;
extern uint64_t g_fntrace_last_flat;
extern int32_t g_fntrace_arm_gate;
void fntrace_record_stack_switch(CPUState* ctx, uint32_t pc, uint32_t sp, uint32_t ra);
void fntrace_record_rare(CPUState* ctx, uint32_t pc, uint32_t sp, uint32_t ra);
/* The dispatch tail record of pc in cycle now and the stack-switch test: what fntrace_record
 * does at every dispatch. 1 when a stack switch was recorded (that record reads guest memory). */
static inline int fntrace_record_tail(CPUState* ctx, uint32_t pc, uint64_t now) {
    const uint32_t sp = ctx->gpr[29], ra = ctx->gpr[31];
    FntraceTailRecord* t = &g_disp_tail[g_disp_tail_seq & (FNTRACE_TAIL_SIZE - 1)];
    t->cycle = now;
    t->pc = pc;
    t->ra = ra;
    t->sp = sp;
    ++g_disp_tail_seq;
    if (__builtin_expect((sp ^ g_fntrace_spdom_prev_sp) > 0xFFFFu, 0)) {
        fntrace_record_stack_switch(ctx, pc, sp, ra);
        return 1;
    }
    return 0;
}
/* fntrace_record inline (the dispatcher's loop). While the dispatch gate word
 * (core/exec/dispatch_gates.h) is clear, it is the tail record alone for a pc from 0x40 up. */
static inline void fntrace_record_inline(CPUState* ctx, uint32_t pc) {
    if (psx_mod_boot_entry_may_act(pc)) mod_runtime_on_dispatch(pc);
    const uint32_t sp = ctx->gpr[29], ra = ctx->gpr[31];
    fntrace_record_tail(ctx, pc, psx_cycle_count_now());
    if (psx_text_xlate_dispatch_may_act()) text_xlate_on_dispatch(ctx, pc);
    if (__builtin_expect((g_parity_trace_armed | g_fntrace_start_pending | g_fntrace_arm_gate) != 0 ||
                             g_psx_bail_flattened != g_fntrace_last_flat || (pc & 0x1FFFFFFFu) < 0x40u,
                         0))
        fntrace_record_rare(ctx, pc, sp, ra);
}
/* 1 while calls are being recorded into the call ring (armed, or PSX_FNTRACE_ALL). */
int fntrace_is_armed(void);
void fntrace_set_game_range(uint32_t entry_pc, uint32_t unused);
int fntrace_is_game_started(void);
void fntrace_mark_game_started(CPUState* ctx);
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t pc);
void fntrace_arm(int32_t value);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
void fntrace_clear(void);
void fntrace_arm_from_env(const char* name);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(void* ctx, uint32_t address);
/* Tests: forget the stack-switch origin, the armed list and PSX_FNTRACE_ALL. */
void fntrace_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
