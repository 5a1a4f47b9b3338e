// The demo booted from its disc and presented in a window (Xvfb, SDL's software renderer):
// the order in which one VBLANK reaches its callees, every VBLANK presented at 1x with the
// wall-clock pacer holding the guest to real time, and fast forward at 3x presenting every
// second frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sched/scheduler.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "support/open_bios_boot.h"


namespace {

constexpr uint64_t kPacedFrames = 600, kFastFrames = 120;

std::vector<std::string> s_calls;     // callees of the current VBLANK
std::vector<std::string> s_sequence;  // those of the last 1x VBLANK that presented a picture
std::vector<int> s_present_frames;    // per VBLANK: 1 when it reached the present step
uint64_t s_first = 0;
std::chrono::steady_clock::time_point s_paced_start, s_paced_end;

void tap(const char* callee) { s_calls.emplace_back(callee); }

bool contains(const std::vector<std::string>& v, const char* name)
{
    for (const std::string& s : v)
        if (s == name) return true;
    return false;
}

void on_vblank(uint64_t frame)
{
    if (s_first == 0) {
        s_first = frame;
        s_paced_start = std::chrono::steady_clock::now();
    }
    s_present_frames.push_back(contains(s_calls, "present_frame") ? 1 : 0);
    const uint64_t n = frame - s_first;
    if (n < kPacedFrames && contains(s_calls, "SDL_RenderPresent")) s_sequence = s_calls;
    s_calls.clear();
    if (n + 1 == kPacedFrames) {
        s_paced_end = std::chrono::steady_clock::now();
        fast_forward_toggle_flip();  // latched fast forward at PSX_FAST_FORWARD_SPEED
    }
    if (n + 1 == kPacedFrames + kFastFrames) psx_request_return_to_lobby();
}

TEST(FrontendDemoWindow, PipelineOrderPacingAndFastForward)
{
    setenv("PSX_FAST_FORWARD_SPEED", "3", 1);
    PSXVarnokV4::g_headless = false;
    g_video_renderer = 0;  // the SDL 2D presenter
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    g_video_vsync = 0;
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup("frontend demo", nullptr, 640, &error), 1) << (error ? error : "");
    psx_frontend_set_step_tap(tap);

    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 2'000'000'000ull;
    o.on_vblank = on_vblank;
    const BootHarnessResult r = boot_harness_run(&ctx, o);
    psx_frontend_set_step_tap(nullptr);
    ASSERT_TRUE(r.activated);
    ASSERT_FALSE(r.cycle_limit_hit);
    ASSERT_EQ(s_present_frames.size(), kPacedFrames + kFastFrames);

    // The callees of one presented VBLANK, in the order of the pipeline's steps.
    const std::vector<std::string> want = {
        "psx_scheduler_top_level_resume_clear", "runtime_perf_diag_tick", "stack_profile_sample",
        "overlay_autocapture_tick", "SDL_PollEvent", "hotkey_pad_binding_down", "psx_rewind_note_frame",
        "sample_pad_into_sio", "psx_selfcheck_finish_frame", "update_controller_rumble", "latency_ring_frame_begin",
        "cdrom_savestate_boost_vblank", "load_acceleration_frame", "movie_auto_skip_frame", "sdl_audio_update",
        "refresh_host_display_cadence", "frame_pacer_wait", "sample_pad_into_sio", "mod_frame_hooks",
        "gpu_depth24_present_hold_tick", "gpu_get_display_info", "present_frame", "SDL_RenderPresent"};
    EXPECT_EQ(s_sequence, want);

    // 1x: every VBLANK presented, and no faster than real time.
    int paced = 0;
    for (uint64_t i = 0; i < kPacedFrames; ++i) paced += s_present_frames[i];
    EXPECT_EQ(paced, (int)kPacedFrames);
    // The pacer runs at the guest's period, or at the panel's when the panel's rate is within 2 %
    // of the guest's (a 60 Hz display paces a 59.94 Hz game at 16.667 ms).
    const double guest_ms = 1000.0 / 59.94;
    EXPECT_TRUE(g_frame_period_ms == guest_ms ||
                std::fabs(1000.0 / g_frame_period_ms - 59.94) <= 0.02 * 59.94)
        << g_frame_period_ms;
    const double secs = std::chrono::duration<double>(s_paced_end - s_paced_start).count();
    EXPECT_GE(secs, (kPacedFrames - 2) * g_frame_period_ms / 1000.0) << "paced at " << g_frame_period_ms << " ms";
    // 3x: one frame in two reaches the present.
    for (uint64_t i = kPacedFrames; i < kPacedFrames + kFastFrames; ++i)
        EXPECT_EQ(s_present_frames[i], (i - kPacedFrames) % 2 == 1 ? 1 : 0) << "fast frame " << i - kPacedFrames;
}

}  // namespace
