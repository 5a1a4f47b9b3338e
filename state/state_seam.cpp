// Savestate, rewind, self-check and netplay placeholders: nothing is ever pending.
#include "state/state.h"

extern "C" {

int32_t g_psx_netplay_active = 0;
int psx_netplay_active(void) { return g_psx_netplay_active; }
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
void psx_rewind_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_poll(CPUState*, uint32_t) { return 0; }
void savestate_poll(CPUState*, uint32_t) {}
void boot_state_trigger_capture(CPUState*) {}

}
