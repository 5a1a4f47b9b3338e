// Host time on Windows: the performance counter, and sleeps on a high-resolution waitable timer
// (falling back to an ordinary one, then to Sleep) against an absolute deadline.
#include "platform/host_clock.h"

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

uint64_t counter_frequency() {
    static uint64_t s_freq = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? (uint64_t)f.QuadPart : 0ull;
    }();
    return s_freq;
}

// One timer per thread, made on the thread's first sleep and kept for its life.
struct ThreadTimer {
    HANDLE h = nullptr;
    bool tried = false;
    ~ThreadTimer() {
        if (h) CloseHandle(h);
    }
    HANDLE get() {
        if (!tried) {
            tried = true;
            h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
            if (!h) h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
        return h;
    }
};
thread_local ThreadTimer t_timer;

} // namespace

extern "C" uint64_t psx_platform_monotonic_ns(void) {
    const uint64_t f = counter_frequency();
    LARGE_INTEGER c;
    if (!f || !QueryPerformanceCounter(&c)) return 0;
    const uint64_t t = (uint64_t)c.QuadPart;
    // Split so that the product cannot overflow for any counter value.
    return t / f * 1000000000ull + t % f * 1000000000ull / f;
}

extern "C" uint64_t psx_platform_monotonic_frequency(void) { return counter_frequency() ? 1000000000ull : 0; }

extern "C" int psx_platform_sleep_ns(uint64_t ns) {
    if (ns == 0) return 0;
    const uint64_t start = psx_platform_monotonic_ns();
    if (!start) return -1;
    const uint64_t until = start + ns;
    HANDLE timer = t_timer.get();
    for (;;) {
        const uint64_t now = psx_platform_monotonic_ns();
        if (now >= until) return 0;
        const uint64_t left = until - now;
        if (timer) {
            LARGE_INTEGER due;
            // Relative due time in 100 ns units (negative), rounded up.
            due.QuadPart = -(LONGLONG)((left + 99) / 100);
            if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
                continue;
            timer = nullptr;
        }
        Sleep((DWORD)((left + 999999) / 1000000));
    }
}
