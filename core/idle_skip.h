/* Idle skip of guest polling loops. The switch is decided as configured; the
 * observation itself is not built yet and never skips. */
#ifndef PSX_CORE_IDLE_SKIP_H
#define PSX_CORE_IDLE_SKIP_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_idle_skip_enabled; /* -1 until decided */
extern int32_t g_idle_note_suppress;
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;

int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
