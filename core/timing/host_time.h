/* Host time: monotonic milliseconds, precise sleeps, the frame pacer and the interpolated-present
 * schedule. Nothing here touches guest state. */
#ifndef PSX_CORE_HOST_TIME_H
#define PSX_CORE_HOST_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* deadline in performance-counter ticks; 0 = no deadline yet */
typedef struct FramePacer {
    uint64_t deadline;
} FramePacer;

/* All values in counter ticks; all zero = no schedule. */
typedef struct FrameInterpolationSchedule {
    double prev_source_end;
    double next_present;
    double source_start;
    double source_end;
    double display_period;
} FrameInterpolationSchedule;

/* Wait for the pacer's deadline and advance it by one period. */
void frame_pacer_wait(FramePacer* pacer, double period_ms);
/* The pacer's sleep length in ms for a wait from now to deadline (ticks at frequency per s). */
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks);

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now_ticks,
                                       uint64_t frequency, double source_hz, double display_hz);
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now_ticks,
                                      uint64_t* present_ticks, float* blend);
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

/* Performance counter and its frequency (ticks per second), as the pacer reads them. */
uint64_t psx_host_perf_counter(void);
uint64_t psx_host_perf_frequency(void);

uint64_t psx_host_mono_ms(void);
void psx_host_sleep_micros(uint64_t us);
void psx_host_sleep_ms(uint64_t ms); /* capped at 1,000,000 ms */

#ifdef __cplusplus
}
#endif

#endif
