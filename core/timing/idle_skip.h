/* Idle skip of guest polling loops: a loop that keeps reaching the interrupt
 * check at one pc, with a constant period, no store, no register access and
 * at most one register counting down, is fast-forwarded to the next event
 * the guest can observe. */
#ifndef PSX_CORE_IDLE_SKIP_H
#define PSX_CORE_IDLE_SKIP_H

#include <stdint.h>
#include "core/sched/irq_quick.h"
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_idle_skip_enabled; /* -1 until decided */
/* Every write of it goes through this: it keeps the quick-check word (core/sched/irq_quick.h). */
static inline void psx_idle_skip_set_enabled(int32_t on) {
    PSX_IRQ_QUICK_SET(g_idle_skip_enabled, PSX_IRQ_QUICK_IDLE_WATCH, on);
}
extern int32_t g_idle_note_suppress;
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
/* After a state load: no loop watched, the last cycle set to the counter. */
void psx_idle_skip_reset_observation(void);

#ifdef __cplusplus
}
#endif

#endif
