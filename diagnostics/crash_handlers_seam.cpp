// Crash handlers and the freeze watchdog as far as this build has them: the stop signals end
// a run softly; faults, aborts and freeze dumps are not handled here yet.
#include "diagnostics/fatal.h"

#include "platform/signals.h"

extern "C" void psx_crash_trace_install_handlers(void) { psx_platform_install_stop_signals(); }

extern "C" void freeze_heartbeat_start(const char*) {}
