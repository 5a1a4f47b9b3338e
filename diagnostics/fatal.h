/* Fatal halt and the run report. */
#ifndef PSX_DIAGNOSTICS_FATAL_H
#define PSX_DIAGNOSTICS_FATAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Stops emulation: on the first call records the message, writes the run report and the
 * fatal freeze dump, prints "psxvarnok: ERROR: <message>" once and exits with status 1.
 * Never returns. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_fatal_halt(const char* message);

/* Non-zero once psx_fatal_halt was entered (exit handlers that save data skip their work). */
int psx_fatal_halt_entered(void);

/* Crash handlers: in this build only the console stop signals (SIGINT, SIGTERM, SIGHUP), which
 * ask the run to end at its next safe point with exit status 0. */
void psx_crash_trace_install_handlers(void);
/* The freeze watchdog (not built: nothing is sampled). */
void freeze_heartbeat_start(const char* name);

/* Writes psx_last_run_report.json (reason text, optional exception record). */
void psx_crash_trace_dump(const char* reason, const void* exception_record);

#ifdef __cplusplus
}
#endif

#endif
