/*
 * Reads and sleeps against CLOCK_MONOTONIC, in nanoseconds throughout, so setting the wall clock
 * moves neither the readings nor a sleep's deadline.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <time.h>

extern "C" uint64_t psx_platform_monotonic_ns(void) {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

extern "C" uint64_t psx_platform_monotonic_frequency(void) {
    static int s_state = -1; // -1 not probed, 0 unavailable, 1 available
    if (s_state < 0) {
        struct timespec ts;
        s_state = clock_gettime(CLOCK_MONOTONIC, &ts) == 0 ? 1 : 0;
    }
    return s_state ? 1000000000ull : 0;
}

extern "C" int psx_platform_sleep_ns(uint64_t ns) {
    if (ns == 0) return 0;
    // An absolute deadline keeps the total sleep exact when a signal interrupts it.
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
    // total adds the two sub-second parts and stays below two seconds. With tv_nsec at 700000000
    // and ns at 1500000000 it is 1200000000, so until lies two seconds on with tv_nsec 200000000.
    uint64_t total = (uint64_t)now.tv_nsec + ns % 1000000000ull;
    struct timespec until;
    until.tv_sec = now.tv_sec + (time_t)(ns / 1000000000ull) + (time_t)(total / 1000000000ull);
    until.tv_nsec = (long)(total % 1000000000ull);
    for (;;) {
        // The error number is the return value here; errno is not set.
        int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (rc == 0) return 0;
        if (rc != EINTR) return -1;
    }
}
