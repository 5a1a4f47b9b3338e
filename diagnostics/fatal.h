/* Exit origin, crash handlers, the fatal halt and the run report. Plain C. */
#ifndef PSX_DIAGNOSTICS_FATAL_H
#define PSX_DIAGNOSTICS_FATAL_H

#include "diagnostics/freeze_watchdog.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PsxFaultInfo;

/* Why the process is exiting (initial "unknown"); the pointer is kept, so pass texts with
 * static lifetime. A null origin is ignored. */
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
/* The first fatal reason (null while the run is healthy). */
extern const char* volatile g_psx_fatal_reason;

/* Installs the stop-signal, fault and abort handlers and the exit handler that writes the run
 * report; returns the result of registering the exit handler (0 on success). Call first. */
int psx_crash_trace_install_handlers(void);

/* Stops emulation: on the first call records the message ("(fatal)" for null), prints
 * "psxvarnok: ERROR: <message>", writes the run report and the fatal freeze dump and exits with
 * status 1 (or keeps serving a running debug server). Never returns. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_fatal_halt(const char* message);

/* Non-zero once psx_fatal_halt was entered (exit handlers that save data skip their work). */
int psx_fatal_halt_entered(void);

/* Writes psx_last_run_report.json: why the process ends and the emulation state. fault is the
 * fault handler's record, or null. Returns 0 when the last write failed. */
int psx_crash_trace_dump(const char* reason, const struct PsxFaultInfo* fault);

#ifdef __cplusplus
}
#endif

#endif
