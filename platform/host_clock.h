/* Monotonic clock and sleeps of the host OS. */
#ifndef PSX_PLATFORM_HOST_CLOCK_H
#define PSX_PLATFORM_HOST_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nanoseconds of the monotonic clock; 0 when the clock cannot be read. */
uint64_t psx_platform_monotonic_ns(void);
/* Resolution of psx_platform_monotonic_ns in ticks per second (1e9), 0 when unavailable. */
uint64_t psx_platform_monotonic_frequency(void);
/* Sleep at least ns nanoseconds (restarted after signals). Returns 0, or -1 when the sleep
 * call itself failed. */
int psx_platform_sleep_ns(uint64_t ns);

#ifdef __cplusplus
}
#endif

#endif
