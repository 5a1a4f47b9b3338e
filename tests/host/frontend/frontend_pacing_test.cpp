// Wall-clock pacing on a fake clock: this program supplies the platform clock, so the pacer's
// sleeps and spins advance simulated time only.
#include <gtest/gtest.h>

#include <cmath>

#include "host/frontend/internal.h"

namespace {
uint64_t s_now_ns = 1'000'000'000ull;
}

extern "C" uint64_t psx_platform_monotonic_ns(void)
{
    s_now_ns += 1000;  // every read costs a microsecond, so spins end
    return s_now_ns;
}
extern "C" uint64_t psx_platform_monotonic_frequency(void) { return 1'000'000'000ull; }
extern "C" int psx_platform_sleep_ns(uint64_t ns)
{
    s_now_ns += ns;
    return 0;
}

namespace {

TEST(FrontendPacingClock, SixHundredFramesTakeSixHundredPeriods)
{
    g_guest_frame_period_ms = 1000.0 / 59.94;
    g_frame_period_ms = g_guest_frame_period_ms;
    ASSERT_EQ(present_should_wall_pace(), 1);
    s_frame_pacer.deadline = 0;
    const uint64_t start = s_now_ns;
    for (int i = 0; i < 600; ++i) {
        s_now_ns += 4'000'000;  // the guest's own work this frame: 4 ms
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
    }
    const double elapsed_ms = (double)(s_now_ns - start) / 1e6;
    // The first frame starts the schedule; each later one ends on its deadline.
    EXPECT_NEAR(elapsed_ms, 600 * 16.683, 16.683);

    // A frame three periods late is caught up without waiting.
    s_now_ns += 50'000'000;
    const uint64_t before = s_now_ns;
    frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
    EXPECT_LT(s_now_ns - before, 1'000'000u);
}

}  // namespace
