// Mod-facing setters (ranges, stored values, messages), scanlines and the widescreen projection
// decision; the netplay front-end paths with no session; the diagnostics rings, the stack
// profile and the runtime cadence switches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"

namespace {

// The table of accepted and refused calls runs first, and the checks after it read what the last
// accepted call of each kind left in the globals, so the order of the rows matters. The later
// parts set up the vsync and message state they need themselves.
TEST(ModSettings, SetterRangesAndMessages)
{
    struct Case {
        int (*call)(uint32_t, uint32_t);
        uint32_t a, b;
        int taken;
    };
    // None of these lambdas captures anything, so each converts to the plain function pointer in
    // Case. Setters that take one argument drop the second, which the table fills with 0.
    auto fixed = [](uint32_t w, uint32_t h) { return psx_mod_set_fixed_display_aspect(w, h); };
    auto adaptive = [](uint32_t w, uint32_t h) { return psx_mod_set_adaptive_display_aspect(w, h); };
    auto rate = [](uint32_t f, uint32_t) { return psx_mod_set_native_vblank_rate(f); };
    auto interp = [](uint32_t f, uint32_t) { return psx_mod_set_frame_interpolation(f); };
    auto blend = [](uint32_t m, uint32_t) { return psx_mod_set_frame_interpolation_blend(m); };
    auto fmv = [](uint32_t on, uint32_t) { return psx_mod_set_auto_skip_fmv((int32_t)on); };
    auto load = [](uint32_t m, uint32_t r) { return psx_mod_set_load_acceleration(m, r); };
    auto disc = [](uint32_t d, uint32_t b) { return psx_mod_set_disc_speed(d, b); };
    auto mode = [](uint32_t p, uint32_t m) { return psx_mod_set_controller_mode_override(p, m); };
    // Rows sit on both sides of the limits: 32:9 passes and 33:9 fails, 5:4 fails for being
    // narrower than 4:3, and a rate of 0 passes although 59 fails. For disc speed, 999 is accepted
    // beside divisor 4, while with divisor 0 the second value must lie in 1 to 256.
    const Case cases[] = {
        {fixed, 16, 9, 1},    {fixed, 4, 3, 1},       {fixed, 32, 9, 1},    {fixed, 33, 9, 0},   {fixed, 5, 4, 0},
        {fixed, 100, 1, 0},   {fixed, 0, 3, 0},       {adaptive, 21, 9, 1}, {adaptive, 1, 1, 0}, {rate, 60, 0, 1},
        {rate, 1000, 0, 1},   {rate, 0, 0, 1},        {rate, 59, 0, 0},     {rate, 1001, 0, 0},  {interp, 0, 0, 1},
        {interp, 120, 0, 1},  {interp, 30, 0, 0},     {blend, 1, 0, 1},     {blend, 2, 0, 0},    {fmv, 1, 0, 1},
        {fmv, 2, 0, 0},       {load, 1024, 60, 1},    {load, 1025, 0, 0},   {load, 0, 61, 0},    {disc, 4, 999, 1},
        {disc, 0, 256, 1},    {disc, 0, 0, 0},        {disc, 0, 257, 0},    {disc, 1025, 1, 0},  {mode, 1, 2, 1},
        {mode, 2, 1, 0},      {mode, 0, 3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(c.a, c.b), c.taken) << c.a << ", " << c.b;
    // The last accepted disc row is (0, 256), which replaced (4, 999). The three refused rows
    // after it must leave both values alone.
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 256);
    EXPECT_EQ(g_mod_controller_mode_override[1], 2);
    // Refused calls store nothing: the later row (0, 61) fails on its second value, and its 0 must
    // not replace the 1024.
    EXPECT_EQ(g_mod_load_wall_multiplier, 1024);

    // Vsync: kept at 60, off above 60 and when uncapped.
    g_video_vsync = 1;
    psx_mod_set_native_vblank_rate(60);
    EXPECT_EQ(g_video_vsync, 1);
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60, 1e-9);
    psx_mod_set_native_vblank_rate(61);
    EXPECT_EQ(g_video_vsync, 0);
    // Vsync is switched on again because the call with 61 turned it off; without this the next
    // check would pass whatever the call did.
    g_video_vsync = 1;
    psx_mod_set_native_vblank_rate(0);
    EXPECT_EQ(g_video_vsync, 0);
    EXPECT_EQ(g_guest_frame_period_ms, 0.0);

    // Capture starts here so that output from the calls above stays out of the comparison.
    // Accepted settings report on stdout and refused ones on stderr, so order is checked within
    // each stream but not between them.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_mod_set_fixed_display_aspect(16, 9);
    psx_mod_set_adaptive_display_aspect(32, 9);
    psx_mod_set_native_vblank_rate(120);
    psx_mod_set_disc_speed(0, 0);
    psx_mod_set_bezel_artwork("");
    psx_mod_set_bezel_artwork("art/bezel.png");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "psxvarnok: mod selected fixed display aspect 16:9\n"
              "psxvarnok: mod selected adaptive display aspect (initial 16:9, range 4:3 through 32:9)\n"
              "psxvarnok: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n"
              "psxvarnok: mod selected bezel artwork art/bezel.png\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxvarnok: mod rejected disc speed (divisor 0, instant budget 0)\n"
              "psxvarnok: mod rejected empty bezel artwork path\n");
    EXPECT_EQ(g_bezel_path, "art/bezel.png");
    EXPECT_TRUE(g_ws_adaptive_view);

    // The first two calls each break one rule, a null callback and then mode 3. The third is
    // valid, and its nonzero last argument, 5, must read back as true.
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, [](void*, uint64_t) { return 1; }, 3, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, [](void*, uint64_t) { return 1; }, 2, 5), 1);
    EXPECT_EQ(g_mod_controller_policy[1].mode, 2);
    EXPECT_TRUE(g_mod_controller_policy[1].config_capable);
}

TEST(ModSettings, ScanlinesAndWidescreenProjection)
{
    // A known strength is planted so that a refused value can be told from a stored one. 0.25 and
    // 0.75 are exact in binary, so comparing with EXPECT_EQ is sound.
    g_video_scanline_strength = 0.25f;
    // The on/off flag and the strength are judged separately: the flag is taken even when the
    // strength beside it is refused.
    psx_video_set_scanlines(1, 1.5f);
    EXPECT_EQ(psx_video_get_scanlines(), 1);
    EXPECT_EQ(g_video_scanline_strength, 0.25f) << "out of range: strength kept";
    // NaN compares false with everything, so a range test written as "below the minimum or above
    // the maximum" would let it through.
    psx_video_set_scanlines(0, std::nanf(""));
    EXPECT_EQ(psx_video_get_scanlines(), 0);
    EXPECT_EQ(g_video_scanline_strength, 0.25f);
    psx_video_set_scanlines(1, 0.75f);
    EXPECT_EQ(g_video_scanline_strength, 0.75f);

    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    // Writing the aspect globals directly doesn't update the projection, hence this call. For 16:9
    // below, psx_ws_set_native_wide has to bring the mode up to date itself.
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 0);
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    psx_ws_set_native_wide(0);
    EXPECT_EQ(g_ws_projection_mode, 1) << "stretched projection";
    EXPECT_EQ(g_ws_projection_num, 16);
    psx_ws_set_native_wide(1);
    EXPECT_EQ(g_ws_projection_mode, 2) << "native wide";
    EXPECT_EQ(psx_ws_get_native_wide(), 1);

    int on = -1;
    int32_t table = -1, movie = -1, hold = -1;
    const char* path = nullptr;
    g_auto_skip_fmv = 1;
    EXPECT_EQ(debug_get_fmv_config(&on, &table, &movie, &hold, &path), 1);
    EXPECT_EQ(hold, g_fmv_skip_no_xa_hold);
    // The path comes back as the literal text "(null)", not as a null pointer, which EXPECT_STREQ
    // would tell apart.
    EXPECT_STREQ(path, "(null)");
    EXPECT_EQ(debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(NetplayFrontEnd, NoSessionAnswersAtOnce)
{
    EXPECT_EQ(netplay_barrier_admit(-1), 0);
    EXPECT_EQ(netplay_local_viewport_slot(), -1);
    uint32_t px[4] = {1, 2, 3, 4};
    int w = 4;
    EXPECT_EQ(crop_present_to_netplay_local_viewport(px, &w, 1), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(netplay_gl_dual_quality(), 0);
    EXPECT_EQ(netplay_replay_catchup_should_live_present(25), 0) << "more than 24 frames to the frontier";
    // The period is given in whole milliseconds and held between 8 and 33: 16.68 becomes 17, 40.0
    // drops to 33 and 4.0 rises to 8.
    EXPECT_EQ(netplay_hold_period_ms(16.68), 17);
    EXPECT_EQ(netplay_hold_period_ms(40.0), 33);
    EXPECT_EQ(netplay_hold_period_ms(4.0), 8);
}

TEST(FrontendDiag, RingsKeepTheirNewestRecords)
{
    // Counting from the current total keeps the test independent of records committed earlier in
    // the same process.
    const uint64_t base = present_ring_total();
    for (int i = 0; i < 5000; ++i) {
        s_frame_count = (uint64_t)i;
        present_ring_commit(3, 320, 240, 320, i == 4999);
    }
    const uint64_t total = present_ring_total();
    ASSERT_EQ(total, base + 5000);
    PresentRecord r;
    // Indexes are running totals, so the total itself is one past the newest record. With 4096
    // records held, total - 4096 is the oldest: it was written at i = 904, which is its frame
    // number.
    EXPECT_EQ(present_ring_get(total, &r), 0);
    EXPECT_EQ(present_ring_get(total - 4097, &r), 0);
    ASSERT_EQ(present_ring_get(total - 4096, &r), 1) << "the oldest record still held";
    EXPECT_EQ(r.frame, 5000u - 4096u);
    ASSERT_EQ(present_ring_get(total - 1, &r), 1);
    EXPECT_EQ(r.fallback, 1);
    EXPECT_EQ(r.kind, 3);

    load_transition_note(0, 1, 0, 1);
    load_transition_note(0, 1, 0, 2);  // no flag changed
    load_transition_note(1, 1, 1, 70000);
    // The first and third calls are recorded, the second is not. This total is absolute, so the
    // test relies on no transition having been noted earlier in the process.
    ASSERT_EQ(load_transition_total(), 2u);
    LoadTransitionRecord t;
    ASSERT_EQ(load_transition_get(1, &t), 1);
    EXPECT_EQ(t.run, 65535) << "saturated";
    EXPECT_EQ(t.accel, 1);
    EXPECT_EQ(sizeof(LoadTransitionRecord), 16u);
}

TEST(FrontendDiag, StackProfileListsTheLast512)
{
    for (uint32_t i = 1; i <= 600; ++i) {
        // Each step moves the frame count by one stride of 128, so each call yields a sample. The
        // addresses are i * 1024 bytes apart, giving i kB. Of 600 samples the last 512 remain,
        // from i = 89 (frame 89 * 128 = 11392) to i = 600 (frame 76800).
        s_frame_count = (uint64_t)i * 128;
        stack_profile_note(0x10000000u + i * 1024u, 0x10000000u);
    }
    static char buf[65536];
    const int n = stack_profile_json(buf, sizeof buf);
    const std::string j(buf);
    EXPECT_EQ(n, (int)j.size());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(j.rfind("{\"now\":{\"f\":76800,\"kb\":600},\"max_kb\":600,\"stride\":128,\"count\":512,\"samples\":["
                      "{\"f\":11392,\"kb\":89},{\"f\":11520,\"kb\":90},",
                      0),
              0u)
        << j.substr(0, 200);
    EXPECT_EQ(j.substr(j.size() - 22), "{\"f\":76800,\"kb\":600}]}");
    // Samples are added only while the text is shorter than the size less 48.
    char small[128];
    // The limit here is 128 - 48 = 80. The text before the samples is 77 characters, so one sample
    // of 19 still goes in; at 96 the list stops, and the closing "]}" makes 98.
    const int m = stack_profile_json(small, sizeof small);
    EXPECT_EQ(m, (int)std::strlen(small));
    EXPECT_LT(m, (int)sizeof small);
    EXPECT_EQ(std::string(small).substr(m - 22), "[{\"f\":11392,\"kb\":89}]}") << small;
}

TEST(FrontendDiag, RuntimePerfSwitches)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    struct Case {
        const char* ms;
        const char* bench;
        uint32_t interval;
        bool bench_ok;
        const char* warning;
    };
    // Numbers outside the range are clamped without a warning, 100 to 250 and 900000 to 600000,
    // while text that is no number, or no value at all, gives the default 5000. A bad window is
    // warned about but doesn't disturb the interval.
    const Case cases[] = {
        {"100", nullptr, 250, false, ""},
        {"abc", nullptr, 5000, false, "psxvarnok: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='abc'\n"},
        {"900000", "5:5", 600000, false,
         "psxvarnok: ignoring invalid PSX_BENCH_WINDOW='5:5' (expected start:end, start >= 1, end > start)\n"},
        {nullptr, "0:10", 5000, false,
         "psxvarnok: ignoring invalid PSX_BENCH_WINDOW='0:10' (expected start:end, start >= 1, end > start)\n"},
        {"1000", "3:9", 1000, true, ""},
    };
    for (const Case& c : cases) {
        // A null entry unsets the variable, so that the value from the row before doesn't carry
        // over.
        c.ms ? setenv("PSX_RUNTIME_PERF_DIAG_MS", c.ms, 1) : unsetenv("PSX_RUNTIME_PERF_DIAG_MS");
        c.bench ? setenv("PSX_BENCH_WINDOW", c.bench, 1) : unsetenv("PSX_BENCH_WINDOW");
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        runtime_perf_diag_read_env();
        // The stdout capture is ended on every pass, even where its text isn't compared, because
        // GoogleTest allows one active capture per stream.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_EQ(runtime_perf_interval_ms(), c.interval) << (c.ms ? c.ms : "-");
        unsigned long long a = 0, b = 0;
        EXPECT_EQ(runtime_perf_bench_window(&a, &b), c.bench_ok);
        if (c.bench_ok) {
            EXPECT_EQ(out, "psxvarnok: runtime perf diagnostics enabled: interval=1000 ms, bench=3:9\n");
        }
    }
    // The environment belongs to the whole process, so the variables are removed before other
    // tests run.
    unsetenv("PSX_RUNTIME_PERF_DIAG");
    unsetenv("PSX_RUNTIME_PERF_DIAG_MS");
    unsetenv("PSX_BENCH_WINDOW");
}

}  // namespace
