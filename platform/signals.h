/* Console stop signals: SIGINT, SIGTERM and SIGHUP only record a stop request; the run loop
 * polls it at a safe point, so no file is cut mid-write. A hook may note the signal (it runs
 * inside the handler and must be handler-safe); a second stop signal calls the hook with a
 * count of 2 and then ends the process at once with status 0. */
#ifndef PSX_PLATFORM_SIGNALS_H
#define PSX_PLATFORM_SIGNALS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Signal numbers as the hook sees them. */
enum { PSX_SIG_INT = 2, PSX_SIG_TERM = 15, PSX_SIG_HUP = 1 };
typedef void (*PsxStopHook)(int sig, int count);

void psx_platform_install_stop_signals(void);
void psx_platform_set_stop_hook(PsxStopHook hook);
/* The signal number of the first stop request, 0 while none came. */
int psx_platform_stop_requested(void);

#ifdef __cplusplus
}
#endif

#endif
