// The front end's side of a netplay session: per-frame admission, the soft exit, holding the
// last picture, the catch-up present rule, the local player's half of a split screen and the
// present-gap timing. The netplay interface of this build has no engine, so a session never
// becomes active and every path here answers at once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sched/scheduler.h"
#include "gpu/widescreen.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "platform/env.h"
#include "state/state.h"

using namespace sdl3;

namespace {

int s_np_timing_enabled = -1;
uint32_t s_present_last_ms = 0;
uint32_t s_present_gaps_ms[128];
uint32_t s_present_gaps_n = 0;
uint32_t s_hold_last_ms = 0;
bool s_hold_presented = false;
uint32_t s_catchup_last_live_ms = 0;
uint32_t s_catchup_logged_sim = 0;
int s_fmv_present_div = -1;
uint32_t s_fmv_present_count = 0;

bool timing_on() { return psx_env_switch("PSX_NETPLAY_TIMING", &s_np_timing_enabled) != 0; }

uint32_t now_ms() { return (uint32_t)SDL_GetTicks(); }

}  // namespace

// Hold period: the frame period rounded to whole milliseconds, within 8..33.
int netplay_hold_period_ms(double frame_period_ms)
{
    const double p = std::trunc(frame_period_ms + 0.5);
    return p < 8 ? 8 : p > 33 ? 33 : (int)p;
}

extern "C" {

int netplay_barrier_admit(int flags)
{
    (void)flags;  // the front end always passes -1: the local pad comes from the player's devices
    // Admission waits for every player's input of the next frame; with no session there is
    // nothing to wait for.
    return 0;
}

void netplay_soft_exit(const char* origin)
{
    psx_crash_trace_set_exit_origin(origin);
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = false;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    if (!psx_lobby_connected()) {
        PSXVarnokV4::shutdown_runtime();
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(0);
    }
    std::printf("psxvarnok: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", origin ? origin : "?");
    std::fflush(stdout);
    psx_request_return_to_lobby();
}

void netplay_hold_last_present_tick(void)
{
    const uint32_t period = (uint32_t)netplay_hold_period_ms(g_frame_period_ms);
    if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
    const uint32_t now = now_ms();
    if (s_hold_presented && (int32_t)(now - s_hold_last_ms) < (int32_t)period) return;
    if (g_gl_active) {
        gl_renderer_present_hold_last();
    } else if (g_vk_active || !sdl_renderer || !sdl_texture) {
        return;
    } else {
        rewind_pause_present();
    }
    if (timing_on()) netplay_note_present();
    s_hold_last_ms = now;
    s_hold_presented = true;
}

int netplay_replay_catchup_should_live_present(uint32_t remaining)
{
    if (remaining > 24) return 0;
    const uint32_t now = now_ms();
    if (s_catchup_last_live_ms && (int32_t)(now - s_catchup_last_live_ms) < 150) return 0;
    s_catchup_last_live_ms = now ? now : 1;
    const uint32_t sim = psx_netplay_sim_tick();
    if (sim != s_catchup_logged_sim) {
        std::fprintf(stderr, "psxvarnok: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", remaining, sim,
                     sim + remaining);
        s_catchup_logged_sim = sim;
    }
    return 1;
}

int netplay_local_viewport_slot(void)
{
    if (g_netplay_local_viewport != 1 || !psx_netplay_active() || !gpu_last_frame_vertical_split_screen()) return -1;
    const int slot = psx_netplay_local_slot();
    return slot >= 0 && slot < 2 ? slot : -1;
}

int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int height)
{
    if (!pixels || !width || height <= 0 || *width <= 1) return 0;
    const int slot = netplay_local_viewport_slot();
    if (slot < 0) return 0;
    const int w = *width, half = w / 2, first = slot == 0 ? 0 : w - half;
    for (int y = 0; y < height; ++y) std::memmove(pixels + (size_t)y * half, pixels + (size_t)y * w + first, half * 4u);
    *width = half;
    return 1;
}

void netplay_note_present(void)
{
    if (!timing_on()) return;
    const uint32_t now = now_ms();
    if (s_present_last_ms && s_present_gaps_n < 128) s_present_gaps_ms[s_present_gaps_n++] = now - s_present_last_ms;
    s_present_last_ms = now ? now : 1;
}

int netplay_gl_dual_quality(void)
{
    return s_netplay_gl_present && g_gl_active && !g_gl_fbo_present && gl_renderer_cpu_auth_dual() ? 1 : 0;
}

// Step 19 of the pipeline: while a movie plays in 24-bit mode only every n-th frame is
// presented (PSX_NET_FMV_PRESENT_DIV, 1..8, default 2). 1 = hold this frame.
int netplay_movie_present_hold(void)
{
    if (s_fmv_present_div < 0) {
        const long long v = psx_env_int("PSX_NET_FMV_PRESENT_DIV", 2);
        s_fmv_present_div = v >= 1 && v <= 8 ? (int)v : 2;
    }
    return (++s_fmv_present_count % (uint32_t)s_fmv_present_div) != 0;
}

}  // extern "C"
