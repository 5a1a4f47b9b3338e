/* Console stop signals: SIGINT, SIGTERM and SIGHUP only record a stop request; the run loop
 * polls it at a safe point, so no file is cut mid-write. Signals that come within two seconds of
 * the first are the same request. A later one forces the end: a watcher thread (never the
 * handler) runs the forced-stop routines, newest first, and ends the process at once with
 * status 0. A hook may note each signal (it runs inside the handler and must be handler-safe):
 * count 1 for the request and its repeats, 2 for the signal that forces the end. */
#ifndef PSX_PLATFORM_SIGNALS_H
#define PSX_PLATFORM_SIGNALS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Signal numbers as the hook sees them. */
enum { PSX_SIG_INT = 2, PSX_SIG_TERM = 15, PSX_SIG_HUP = 1 };
/* Signals this long after the first one force the end. */
enum { PSX_STOP_REPEAT_MS = 2000 };
typedef void (*PsxStopHook)(int sig, int count);
typedef void (*PsxForcedStopFn)(void);

void psx_platform_install_stop_signals(void);
void psx_platform_set_stop_hook(PsxStopHook hook);
/* Adds a routine the forced end runs on the watcher thread while the main thread may still be
 * running: it must take the locks of what it touches. Up to 8; 0 when the table is full. */
int psx_platform_at_forced_stop(PsxForcedStopFn fn);
/* Runs those routines, newest first: the signal code calls it on the thread that ends the process. */
void psx_platform_run_forced_stops(void);
/* The signal number of the first stop request, 0 while none came. */
int psx_platform_stop_requested(void);

#ifdef __cplusplus
}
#endif

#endif
