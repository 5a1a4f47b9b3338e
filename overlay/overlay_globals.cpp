// Loader globals the core reads on its hot paths: the pending-cycle flush hook of a running
// native function, the native call depth and the shadow diff's device-access watch.
#include "overlay/overlay.h"

extern "C" {

psx_overlay_flush_fn g_overlay_flush_pending_cycles = nullptr;
int32_t g_call_unit_depth = 0;
uint64_t g_shadow_mmio_watch = 0;

}
