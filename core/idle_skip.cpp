// Idle skip: the switch is decided as configured; no loop is skipped yet.
#include "core/idle_skip.h"

#include "platform/env.h"

extern "C" {

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;

int psx_idle_skip_is_enabled(void) {
    if (g_idle_skip_enabled < 0) {
        const char* v = psx_env_get("PSX_IDLE_SKIP");
        g_idle_skip_enabled = (v && v[0] == '1') ? 1 : 0;
    }
    return g_idle_skip_enabled;
}

void psx_idle_note_check(CPUState*, uint32_t) {}

} // extern "C"
