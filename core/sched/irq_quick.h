/* The quick-check word: one bit per switch that keeps the interrupt check off its quickest
 * outcome (a handler running, a deferred thread switch, netplay, record suppression, the idle-skip
 * watch), kept like the slow-path word (core/bus/slow_paths.h): a bit is set exactly while its switch
 * is non-zero, so the check that generated code and the interpreter make at every block end reads
 * one word instead of each switch. Every write of a switch goes through its setter. Emulation
 * thread only. Plain C. */
#ifndef PSX_CORE_IRQ_QUICK_H
#define PSX_CORE_IRQ_QUICK_H

#include <stdint.h>
#include "core/psx_abi.h"
#include "core/bus/slow_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

PSX_HIDDEN extern uint32_t g_psx_irq_quick_off;

#define PSX_IRQ_QUICK_IN_EXCEPTION 0x01u  /* g_psx_in_exception */
#define PSX_IRQ_QUICK_DEFER_SWITCH 0x02u  /* g_psx_defer_switch_pending */
#define PSX_IRQ_QUICK_NETPLAY 0x04u       /* g_psx_netplay_active */
#define PSX_IRQ_QUICK_LS_SUPPRESS 0x08u   /* g_ls_suppress_record */
#define PSX_IRQ_QUICK_IDLE_WATCH 0x10u    /* g_idle_skip_enabled: on, or not decided yet (-1) */

/* The block-edge horizon: generated code's block end takes the check's quickest outcome (no
 * catch-up due, no switch in this word, no line pending and enabled) with one compare while the
 * cycle counter is below it. It never exceeds psx_next_service_cycle, and it is 0 whenever a line
 * may be pending and enabled, a switch of this word is on, charging is not plain or precise
 * slicing is on (core/bus/slow_paths.h). Every write that may lower the
 * service horizon, raise or unmask a line, or turn on a switch pulls it in; only the block end's
 * full path sets it again (psx_edge_horizon_refresh). It is 0 too while a software interrupt is
 * raised and enabled: every write of SR or CAUSE that may make one so pulls it in
 * (psx_edge_horizon_note_soft). The periodic polls are tested beside it. */
/* g_psx_edge_horizon itself is declared with the slow-path word. */
static inline void psx_edge_horizon_pull(void) { g_psx_edge_horizon = 0; }
static inline void psx_edge_horizon_lower(uint64_t v) {
    if (v < g_psx_edge_horizon) g_psx_edge_horizon = v;
}

/* Sets (on != 0) or clears bit. */
static inline void psx_irq_quick_note(uint32_t bit, int on) {
    psx_switch_word_note(&g_psx_irq_quick_off, bit, on);
    if (on) psx_edge_horizon_pull();
}

/* A switch's write: var = v, and its bit follows. */
#define PSX_IRQ_QUICK_SET(var, bit, v) do { (var) = (v); psx_irq_quick_note((bit), (var) != 0); } while (0)

#ifdef __cplusplus
}
#endif

#endif
