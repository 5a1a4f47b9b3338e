/* The dispatch loop's gate word: one bit per rarely-true condition that takes a dispatch off the
 * loop's quick road (the function trace's rare duties, text translation, the mods' boot-entry
 * watch, the host vertical-sync query, a kernel-call hook other than the built-in one). A bit is
 * set exactly while its condition holds; every write of a condition's variables goes through code
 * that keeps its bit (psx_dispatch_gate_note), so the loop reads one word instead of each
 * variable. The writes are atomic: text translation is switched from other threads. Host code
 * only (not for generated units). Plain C. */
#ifndef PSX_CORE_DISPATCH_GATES_H
#define PSX_CORE_DISPATCH_GATES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_dispatch_gates;
#define PSX_DISPATCH_GATE_PARITY 0x01u   /* g_parity_trace_armed */
#define PSX_DISPATCH_GATE_START 0x02u    /* g_fntrace_start_pending */
#define PSX_DISPATCH_GATE_ARM 0x04u      /* g_fntrace_arm_gate */
#define PSX_DISPATCH_GATE_BAIL 0x08u     /* g_psx_bail_flattened differs from g_fntrace_last_flat */
#define PSX_DISPATCH_GATE_XLATE 0x10u    /* g_text_xlate_dispatch_on */
#define PSX_DISPATCH_GATE_MOD_BOOT 0x20u /* g_mod_boot_entry_watch names a pc (is not 0xFFFFFFFF) */
#define PSX_DISPATCH_GATE_VSYNC 0x40u    /* g_vsync_query_hle_func set */
#define PSX_DISPATCH_GATE_HOOK 0x80u     /* g_psx_bios_hle_hook set to a hook other than the built-in one */

static inline void psx_dispatch_gate_note(uint32_t bit, int on) {
    if (on)
        __atomic_fetch_or(&g_psx_dispatch_gates, bit, __ATOMIC_RELAXED);
    else
        __atomic_fetch_and(&g_psx_dispatch_gates, ~bit, __ATOMIC_RELAXED);
}
static inline uint32_t psx_dispatch_gates_now(void) { return __atomic_load_n(&g_psx_dispatch_gates, __ATOMIC_RELAXED); }

#ifdef __cplusplus
}
#endif

#endif
