/* Console stop signals: SIGINT, SIGTERM and SIGHUP only record a stop request (the handler
 * does nothing else); the run loop polls it at a safe point. */
#ifndef PSX_PLATFORM_SIGNALS_H
#define PSX_PLATFORM_SIGNALS_H

#ifdef __cplusplus
extern "C" {
#endif

void psx_platform_install_stop_signals(void);
/* The signal number of the first stop request, 0 while none came. */
int psx_platform_stop_requested(void);

#ifdef __cplusplus
}
#endif

#endif
