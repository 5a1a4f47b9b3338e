// Host time services: millisecond clock, sleeps, the frame pacer and the interpolation schedule.
#include "core/timing/host_time.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/host_clock.h"

namespace {

// a * b / d without overflowing 64 bits on the way.
inline uint64_t mul_div(uint64_t a, uint64_t b, uint64_t d) {
    // The product is formed in 128 bits, so a nanosecond count times 1000 cannot wrap. The
    // quotient is truncated, and d must not be zero.
    return (uint64_t)((unsigned __int128)a * b / d);
}

} // namespace

extern "C" uint64_t psx_host_perf_counter(void) { return psx_platform_monotonic_ns(); }
extern "C" uint64_t psx_host_perf_frequency(void) { return psx_platform_monotonic_frequency(); }

extern "C" uint64_t psx_host_mono_ms(void) {
    static uint64_t s_freq = psx_host_perf_frequency(); // read once
    const uint64_t c = s_freq ? psx_host_perf_counter() : 0;
    // A zero frequency or a zero reading counts as no usable counter. The steady_clock value that
    // replaces it need not share the counter's epoch.
    if (s_freq == 0 || c == 0) {
        return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    return mul_div(c, 1000, s_freq);
}

extern "C" void psx_host_sleep_micros(uint64_t us) {
    if (us == 0) return;
    // The bound keeps us * 1000 from wrapping; a longer request goes straight to the fallback
    // below.
    if (us <= UINT64_MAX / 1000 && psx_platform_sleep_ns(us * 1000) == 0) return;
    // The precise sleep failed: fall back to millisecond granularity.
    std::this_thread::sleep_for(std::chrono::milliseconds(us >= 1000 ? us / 1000 : 1));
}

extern "C" void psx_host_sleep_ms(uint64_t ms) {
    if (ms == 0) return;
    if (ms > 1000000) ms = 1000000;
    psx_host_sleep_micros(ms * 1000);
}

// Holds back at least one millisecond for the caller to wait out. At 1,000,000 ticks per second,
// 16,700 ticks left make 16 whole ms, so the result is 15; anything under 2 ms gives 0.
extern "C" uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency,
                                          uint64_t max_ticks) {
    if (now >= deadline || frequency == 0) return 0;
    uint64_t ticks = deadline - now;
    if (ticks > max_ticks) ticks = max_ticks;
    const uint64_t ms = mul_div(ticks, 1000, frequency);
    if (ms < 2) return 0;
    return ms - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)(ms - 1);
}

extern "C" void frame_pacer_wait(FramePacer* pacer, double period_ms) {
    const uint64_t f = psx_host_perf_frequency();
    const uint64_t period = (uint64_t)(period_ms / 1000.0 * (double)f);
    const uint64_t now = psx_host_perf_counter();
    const uint64_t d = pacer->deadline;
    // With a 16 ms period the cadence restarts once the caller is 192 ms late.
    if (d == 0 || now >= d + 12 * period) {
        // First frame, or hopelessly late: start a new cadence from now.
        pacer->deadline = now + period;
        return;
    }
    if (now >= d) {
        // Only one period is added, so the deadline may still be in the past: 40 ms late at a 16
        // ms period becomes 24 ms late, and the next calls also return at once until the lag is
        // gone.
        pacer->deadline = d + period; // late but close: keep the phase
        return;
    }
    // Sleep in whole milliseconds up to one short of the deadline, then spin the rest.
    uint64_t t = psx_host_perf_counter();
    while (t < pacer->deadline && f != 0) {
        const uint64_t left = pacer->deadline - t;
        const uint64_t ms = mul_div(left < period ? left : period, 1000, f);
        if (ms < 2) break;
        psx_host_sleep_ms(ms - 1);
        t = psx_host_perf_counter();
    }
    if (f != 0) {
        while (psx_host_perf_counter() < pacer->deadline) {
        }
    }
    // Counting from the old deadline rather than from the clock keeps an overshoot of this wait
    // out of later frames.
    pacer->deadline += period;
}

extern "C" void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (!s) return;
    *s = FrameInterpolationSchedule{0, 0, 0, 0, 0};
}

// Opens one source interval, whose presents frame_interpolation_schedule_next then hands out. At
// 1,000,000 ticks per second, 50 Hz source and 100 Hz display, a first call at 1,000,000 sets the
// end to 1,020,000 and the presents to 1,010,000 (blend 0.5) and 1,020,000 (blend 1.0).
extern "C" int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now_ticks,
                                                  uint64_t frequency, double source_hz, double display_hz) {
    if (!s) return 0;
    const double f = (double)frequency;
    // An infinite source_hz fails the upper bound. A display slower than the source is refused,
    // and so is a period shorter than one tick.
    const bool bad = frequency == 0 || std::isnan(source_hz) || source_hz < 1.0 || source_hz > 1000.0 ||
                     !std::isfinite(display_hz) || display_hz > 1000.0 || source_hz > display_hz ||
                     f / source_hz < 1.0 || f / display_hz < 1.0;
    if (bad) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double P = f / source_hz;
    const double D = f / display_hz;
    const double now = (double)now_ticks;
    const double prev = s->prev_source_end;
    double start, end;
    if (prev <= 0.0 || prev > now + P || now > prev + 4.0 * P) {
        // No schedule, a jump back, or too far behind: restart at now.
        start = now;
        end = now + P;
        s->next_present = now + D;
    } else {
        start = prev; // continue seamlessly from the last interval
        end = prev + P;
    }
    s->prev_source_end = end;
    s->source_start = start;
    s->source_end = end;
    s->display_period = D;
    if (now >= s->next_present + D) {
        // Drops missed presents in one step while keeping their phase: next_present 1000, D 100
        // and now 1350 give k = 3 and a new value of 1300.
        const double k = std::floor((now - (s->next_present + D)) / D) + 1.0;
        s->next_present += k * D;
        while (now >= s->next_present + D) s->next_present += D;
    }
    return 1;
}

extern "C" int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now_ticks,
                                                 uint64_t* present_ticks, float* blend) {
    if (!s || s->display_period <= 0.0) return 0;
    const double t = s->next_present;
    const double end = s->source_end;
    const double start = s->source_start;
    // The half tick absorbs rounding from the repeated additions, so a present meant to fall
    // exactly on the end is still delivered.
    if (t > end + 0.5) return 0; // no more presents in this source interval
    s->next_present = t + s->display_period;
    const double now = (double)now_ticks;
    // A late present moves up to now but not past the interval's end, and the blend follows the
    // moved time.
    const double c = std::fmin(end, std::fmax(now, t));
    double b = end > start ? (c - start) / (end - start) : 1.0;
    if (b < 0.0) b = 0.0;
    if (b > 1.0) b = 1.0;
    if (present_ticks) *present_ticks = (uint64_t)(c + 0.5);
    if (blend) *blend = (float)b;
    return 1;
}

extern "C" uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    if (!s || s->source_end <= 0.0) return 0;
    return (uint64_t)(s->source_end + 0.5);
}
