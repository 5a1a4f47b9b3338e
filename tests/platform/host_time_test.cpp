// Host time: the frame pacer's cadence rules, its sleep length, the interpolation schedule, the
// millisecond clock, sleeps and the executable folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/timing/host_time.h"
#include "platform/host_clock.h"
#include "platform/paths.h"

namespace {

// At the 1,000,000,000 ticks per second asserted below this is 1,000,000; the integer division
// would drop any remainder.
uint64_t ticks_per_ms() { return psx_host_perf_frequency() / 1000; }

TEST(FramePacer, FirstCallSetsTheDeadlineWithoutWaiting) {
    ASSERT_EQ(psx_host_perf_frequency(), 1000000000ull);
    // A deadline of 0 stands for a pacer that has not run yet.
    FramePacer p{0};
    const uint64_t before = psx_host_perf_counter();
    frame_pacer_wait(&p, 100.0);
    const uint64_t after = psx_host_perf_counter();
    const uint64_t period = 100 * ticks_per_ms();
    EXPECT_LT(after - before, period / 2) << "no wait on the first call";
    // The call reads its own time somewhere between before and after, so the new deadline can only
    // be bracketed, not matched exactly.
    EXPECT_GE(p.deadline, before + period);
    EXPECT_LE(p.deadline, after + period);
}

TEST(FramePacer, LateCallsKeepOrRebaseTheCadence) {
    const uint64_t period = 10 * ticks_per_ms();
    // Two periods late: the deadline advances by one period only, keeping the phase.
    FramePacer p{psx_host_perf_counter() - 2 * period};
    const uint64_t d = p.deadline;
    frame_pacer_wait(&p, 10.0);
    // The new deadline still lies about one period in the past, so a short delay is caught up over
    // the following calls instead of shifting the cadence.
    EXPECT_EQ(p.deadline, d + period);
    // Thirteen periods late: re-based on now.
    p.deadline = psx_host_perf_counter() - 13 * period;
    const uint64_t before = psx_host_perf_counter();
    frame_pacer_wait(&p, 10.0);
    const uint64_t after = psx_host_perf_counter();
    // Keeping the phase here would leave the deadline about twelve periods behind now, so this
    // lower bound tells re-basing from a one-period advance.
    EXPECT_GE(p.deadline, before + period);
    EXPECT_LE(p.deadline, after + period);
}

TEST(FramePacer, EarlyCallWaitsForTheDeadline) {
    const uint64_t period = 20 * ticks_per_ms();
    FramePacer p{psx_host_perf_counter() + 15 * ticks_per_ms()};
    // Saved first because the call moves p.deadline on after waiting for it.
    const uint64_t d = p.deadline;
    frame_pacer_wait(&p, 20.0);
    const uint64_t now = psx_host_perf_counter();
    EXPECT_GE(now, d);
    EXPECT_LT(now - d, 50 * ticks_per_ms()) << "the spin ends close to the deadline";
    // The next deadline counts from the old one, not from the moment of waking, so a late wake-up
    // does not add up over frames.
    EXPECT_EQ(p.deadline, d + period);
}

// The result is the remaining time, capped at max_ticks, in whole milliseconds less one; the last
// millisecond is left to the spin. 33,000,000 ticks at 1 GHz are 33 ms and give 32.
TEST(FramePacer, SleepLength) {
    struct Case {
        // All but ms are in ticks or ticks per second; with f at 1000 one tick is one millisecond.
        uint64_t now, deadline, f, max_ticks;
        uint32_t ms;
    } cases[] = {
        {100, 100, 1000, 1000, 0},          // at the deadline
        {200, 100, 1000, 1000, 0},          // past it
        {0, 100, 0, 1000, 0},               // no frequency
        {0, 5, 1000, 1000, 4},              // 5 ms: one short
        {0, 1, 1000, 1000, 0},              // below 2 ms: spin only
        {0, 2, 1000, 1000, 1},
        {0, 500, 1000, 16, 15},             // capped at max_ticks
        {0, 33000000, 1000000000, ~0ull, 32},
        {0, ~0ull, 1000000000, ~0ull, 0xFFFFFFFFu}, // very far: saturated, no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.f, c.max_ticks), c.ms)
            << c.now << " " << c.deadline << " " << c.f << " " << c.max_ticks;
}

TEST(FrameInterpolation, SixtyOnOneFortyFour) {
    const uint64_t f = 1440000; // ticks per second: 24,000 per source frame, 10,000 per display frame
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    uint64_t now = 5000000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, f, 60.0, 144.0), 1);
    uint64_t present = 0;
    float blend = -1;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, now, &present, &blend), 1);
    EXPECT_EQ(present, now + 10000);
    // The blend is the present's place within the source interval: 10,000 of 24,000 ticks, the
    // same as 60/144.
    EXPECT_FLOAT_EQ(blend, 60.0f / 144.0f);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, present, &present, &blend), 1);
    EXPECT_EQ(present, now + 20000);
    EXPECT_FLOAT_EQ(blend, 120.0f / 144.0f);
    // A third present would fall at 30,000 ticks, past the interval's end at 24,000, so the
    // schedule has no more to give.
    EXPECT_EQ(frame_interpolation_schedule_next(&s, present, &present, &blend), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), now + 24000);
    // Later intervals continue seamlessly and yield two or three presents each.
    for (int interval = 0; interval < 10; interval++) {
        const uint64_t end = frame_interpolation_schedule_end(&s);
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, end, f, 60.0, 144.0), 1);
        EXPECT_EQ(frame_interpolation_schedule_end(&s), end + 24000) << "continues from the last end";
        int presents = 0;
        uint64_t t = end;
        while (frame_interpolation_schedule_next(&s, t, &present, &blend)) {
            EXPECT_GE(blend, 0.0f);
            EXPECT_LE(blend, 1.0f);
            // Each present time is fed back as the current time, as if the caller had waited for
            // it. A source interval holds 2.4 display periods, hence two or three rounds.
            t = present;
            presents++;
        }
        EXPECT_GE(presents, 2) << interval;
        EXPECT_LE(presents, 3) << interval;
    }
}

TEST(FrameInterpolation, RefusedRatesClearTheSchedule) {
    struct Case {
        uint64_t f;
        double source, display;
    } cases[] = {
        {1000000, 120, 60},       {0, 60, 144},           {1000000, NAN, 144},
        {1000000, 0.5, 144},      {1000000, 1001, 2000},  {1000000, 60, INFINITY},
        {1000000, 60, 1001},      {100, 60, 144},         // display period below one tick
    };
    for (const Case& c : cases) {
        // Non-zero fields make the clearing visible: a refusal that left them alone would sum to
        // 15 below.
        FrameInterpolationSchedule s{1, 2, 3, 4, 5};
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, 1000, c.f, c.source, c.display), 0)
            << c.f << " " << c.source << " " << c.display;
        EXPECT_EQ(s.prev_source_end + s.next_present + s.source_start + s.source_end + s.display_period, 0.0);
        uint64_t present;
        float blend;
        // After a refusal the schedule acts as an empty one: no present is offered and its end is
        // 0.
        EXPECT_EQ(frame_interpolation_schedule_next(&s, 1000, &present, &blend), 0);
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    }
    // A null schedule is accepted by these three calls: begin refuses, end gives 0 and reset does
    // nothing.
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 0, 1000, 60, 144), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(nullptr), 0u);
    frame_interpolation_schedule_reset(nullptr);
}

TEST(FrameInterpolation, LateOrBackwardStartRestarts) {
    const uint64_t f = 1440000;
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000000, f, 60, 144), 1);
    // More than four source periods late: restart at now.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000000 + 24000 + 5 * 24000, f, 60, 144), 1);
    // The previous end was 1,024,000 and the new start is 1,144,000, five periods later.
    // Restarting there ends at 1,168,000; continuing would have ended at 1,048,000.
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 1000000u + 6 * 24000 + 24000);
    // A jump back: restart too.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 500000, f, 60, 144), 1);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 524000u);
    // Asked late: the present time clamps to the interval end and the blend to 1.
    uint64_t present;
    float blend;
    // 600,000 is 76,000 ticks past the end, yet the interval still yields a present, so a late
    // caller gets the final image.
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 600000, &present, &blend), 1);
    EXPECT_EQ(present, 524000u);
    EXPECT_FLOAT_EQ(blend, 1.0f);
}

TEST(HostTime, MillisecondClockAndSleeps) {
    const uint64_t a = psx_host_mono_ms();
    psx_host_sleep_ms(20);
    const uint64_t b = psx_host_mono_ms();
    EXPECT_GE(b - a, 20u);
    EXPECT_LT(b - a, 2000u);
    const uint64_t t0 = psx_platform_monotonic_ns();
    psx_host_sleep_micros(1500);
    const uint64_t t1 = psx_platform_monotonic_ns();
    // 1500 microseconds are 1,500,000 ns; a sleep may run over but must not end early.
    EXPECT_GE(t1 - t0, 1500000u);
    psx_host_sleep_micros(0);
    psx_host_sleep_ms(0);
    EXPECT_EQ(psx_platform_sleep_ns(0), 0);
}

TEST(HostPaths, ExecutableFolderHoldsTheExecutable) {
    const std::string dir = psx_platform_executable_dir();
    const std::string exe = psx_platform_executable_path();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir[0], '/');
    EXPECT_NE(dir.back(), '/');
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. It relies on the folder having no trailing slash, as checked above.
    ASSERT_EQ(exe.rfind(dir + "/", 0), 0u) << exe;
    // The search starts just after the separator, so another slash would mean a deeper folder.
    EXPECT_EQ(exe.find('/', dir.size() + 1), std::string::npos) << "directly inside the folder";
    EXPECT_TRUE(std::filesystem::is_regular_file(exe));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

} // namespace
