/* Lockstep checker: while compiled code runs the memory bus records every
 * guest access; the interpreter then replays the same code from a register
 * snapshot, loads served from the trace and stores compared against it, and
 * the register files are compared. The first divergence is kept as JSON. */
#ifndef PSX_CORE_LOCKSTEP_H
#define PSX_CORE_LOCKSTEP_H

#include <stdint.h>
#include "core/psx_abi.h"
#include "core/sched/irq_quick.h"
#include "core/bus/slow_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ls_mode;           /* 0 off, 1 record, 2 replay */
extern int32_t g_ls_replay_active;  /* 1 during any replay */
/* Every write of the two above goes through these: they keep the slow-path word. */
static inline void ls_set_mode(int32_t mode) { PSX_SLOW_SWITCH_SET(g_ls_mode, PSX_SLOW_LS_MODE, mode); }
static inline void ls_set_replay_active(int32_t on) { PSX_SLOW_SWITCH_SET(g_ls_replay_active, PSX_SLOW_LS_REPLAY, on); }
extern int32_t g_ls_suppress_record;
/* Every write of it goes through these: they keep the quick-check word (core/sched/irq_quick.h). */
static inline void ls_suppress_record_set(int32_t n) {
    PSX_IRQ_QUICK_SET(g_ls_suppress_record, PSX_IRQ_QUICK_LS_SUPPRESS, n);
}
static inline void ls_suppress_record_raise(void) { ls_suppress_record_set(g_ls_suppress_record + 1); }
static inline void ls_suppress_record_lower(void) {
    if (g_ls_suppress_record > 0) ls_suppress_record_set(g_ls_suppress_record - 1);
}
extern int32_t g_ls_dirty_observe;

#define LS_TRACE_MAX 65536u

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);

int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* records, uint32_t* saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual);
void ls_shadow_abort(void);
void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);

void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);

/* Block check at a block leader (snapshot = the context at the leader). */
void ls_at_leader(uint32_t leader_pc, const CPUState* snapshot);
/* Function check: arm at a compiled function's entry (flag non-zero), and
 * finish after it returned (ran = it really ran). */
void ls_func_enter(uint32_t entry, int flag);
void ls_func_exit(uint32_t entry, CPUState* ctx, int ran);
/* 1 while a function check is armed or recording. */
int ls_func_active(void);

int ls_get_diverge_json(char* buffer, int size);
int ls_get_func_json(char* buffer, int size);

/* Tests: everything off, divergences and counters cleared. */
void ls_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
