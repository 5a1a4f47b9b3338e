// Defaults of the front-end and diagnostics services this subsystem calls. They are weak: the
// front end, the overlay loader and the freeze watchdog replace them with their own.
#include "state/state.h"

extern "C" {

__attribute__((weak)) void psx_frontend_on_savestate_notify(int, int, int) {}
__attribute__((weak)) void psx_frontend_on_savestate_loaded(void) {}
__attribute__((weak)) void psx_frontend_on_rb_snap_loaded(void) {}
__attribute__((weak)) void host_osd_push(const char*, int) {}
__attribute__((weak)) const char* host_keymap_label(int) { return nullptr; }
__attribute__((weak)) int freeze_heartbeat_set_paused(int on) { return on != 0; }
__attribute__((weak)) void overlay_loader_set_load_freeze(int) {}
__attribute__((weak)) void overlay_loader_clear_lazy_miss(void) {}

}
