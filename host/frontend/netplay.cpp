// The front end's side of a netplay session: per-frame admission, the soft exit, holding the
// last picture, the catch-up present rule, the local player's half of a split screen and the
// present-gap timing. The netplay interface of this build has no engine, so a session never
// becomes active and every path here answers at once; each still asks the interface what a
// session would need.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sched/scheduler.h"
#include "core/timing/cycles.h"
#include "diagnostics/freeze_watchdog.h"
#include "gpu/widescreen.h"
#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "platform/env.h"
#include "state/state.h"

using namespace sdl3;

namespace {

// Runs the per-frame admission and the present decisions of a netplay session. netplay_frame_tail
// drives the frame end: it waits in netplay_barrier_admit until the interface admits the frame,
// then spends catch-up budget or waits on the pacer. During a replay netplay_resim_present_hold
// picks between a live picture and a repeat of the last one, using a tick watermark and a rate
// limit. A fatal condition goes through netplay_soft_exit, which either requests the lobby or ends
// the process, so callers test the lobby request afterwards. The clocks, counters and once-only
// log flags below are shared by these functions without locking.
int s_np_timing_enabled = -1;
// 0 means no present was noted yet, which is why a real clock value of 0 is stored as 1.
uint32_t s_present_last_ms = 0;
uint32_t s_present_gaps_ms[128];
uint32_t s_present_gaps_n = 0;
uint32_t s_hold_last_ms = 0;
// A separate flag marks the first hold, so s_hold_last_ms needs no reserved value.
bool s_hold_presented = false;
uint32_t s_catchup_last_live_ms = 0;
uint32_t s_catchup_logged_sim = 0;
int s_fmv_present_div = -1;
// Highest simulation tick recorded by netplay_raise_present_watermark; ticks at or below it count
// as already shown.
uint32_t s_netplay_present_sim_watermark = 0;
// Admit ticks add up the time spent inside the barrier, guest ticks the time from one admission to
// the next barrier entry.
uint64_t s_np_admit_ticks = 0, s_np_guest_ticks = 0, s_np_timing_frames = 0, s_np_last_admit_end = 0;
bool s_desync_logged = false;
uint32_t s_fmv_present_count = 0;

bool timing_on() { return psx_env_switch("PSX_NETPLAY_TIMING", &s_np_timing_enabled) != 0; }

uint32_t now_ms() { return (uint32_t)SDL_GetTicks(); }

}  // namespace

// Hold period: the frame period rounded to whole milliseconds, within 8..33.
int netplay_hold_period_ms(double frame_period_ms)
{
    // Adding 0.5 and truncating rounds to the nearest millisecond: 16.683 becomes 17.183 and then
    // 17. A period of 5 gives 8, and one of 40 gives 33.
    const double p = std::trunc(frame_period_ms + 0.5);
    return p < 8 ? 8 : p > 33 ? 33 : (int)p;
}

extern "C" {

// Loops until psx_netplay_poll_admit answers 1 or a return to the lobby is requested. Both ends
// return 0, so the caller has to ask psx_return_to_lobby_requested to tell them apart.
int netplay_barrier_admit(int flags)
{
    if (!psx_netplay_active()) return 0;
    (void)flags;  // the front end always passes -1: the local pad comes from the player's devices
    // Pumping first moves pending system events into the queue, so the flush drops quit requests
    // made before the wait. A quit that arrives during the wait is handled in the loop below.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_EVENT_QUIT);
    const uint32_t entry = now_ms();
    const bool timing = timing_on();
    const uint64_t t_entry = psx_host_perf_counter();
    if (timing) {
        // The first timed frame has no earlier admission to measure from, so it adds no guest
        // time.
        if (s_np_last_admit_end) s_np_guest_ticks += t_entry - s_np_last_admit_end;
        ++s_np_timing_frames;
    }
    // Waiting for the peer is not a frozen guest, so the freeze heartbeat is paused for the wait.
    // Each way out of this function must set it back to 0.
    freeze_heartbeat_set_paused(1);
    uint32_t running_since = 0, last_wait_line = entry;
    for (bool first = true;; first = false) {
        const bool running = psx_netplay_is_running() != 0;
        const uint32_t now = now_ms();
        // Remembers when this call first saw the session running; 0 is reserved for not yet.
        if (running && !running_since) running_since = now ? now : 1;
        psx_netplay_pump();
        if (first) psx_netplay_touch_peer_liveness();
        const bool load_barrier = psx_netplay_in_load_barrier() != 0;
        if (running && !load_barrier) psx_netplay_running_liveness_timeout_ms();
        // netplay_soft_exit may return, so the lobby test two steps down is what ends the loop.
        if (psx_netplay_peer_disconnected()) netplay_soft_exit("netplay_peer_disconnect");
        if (psx_netplay_consume_load_apply_failed()) netplay_soft_exit("netplay_load_failed");
        if (psx_return_to_lobby_requested()) break;

        char stall[64];
        int sim = 0, lead = 0;
        psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
        const char* why = stall[0] ? stall : "?";
        const uint32_t waited = now - entry;
        const char* timeout = nullptr;
        const char* origin = nullptr;
        // A state load and an unfinished link each get 90 seconds from entry. A running session
        // gets 20 seconds from the moment it was seen running: if linking ends 60 seconds into the
        // wait, the admit stall fires at 80 seconds.
        if (load_barrier && waited >= 90000) {
            timeout = "state barrier";
            origin = "netplay_load_stall";
        } else if (!running && !load_barrier && waited >= 90000) {
            timeout = "link stall";
            origin = "netplay_link_stall";
        } else if (running && !load_barrier && now - running_since >= 20000) {
            timeout = "admit stall";
            origin = "netplay_admit_stall";
        }
        if (timeout) {
            std::fprintf(stderr, "psxvarnok: netplay %s timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                         timeout, (uint32_t)sim, why, lead);
            netplay_soft_exit(origin);
            if (psx_return_to_lobby_requested()) break;
        } else if (now - last_wait_line >= 2000) {
            // A progress line appears at most every 2 seconds, measured from entry for the first
            // one.
            std::fprintf(stderr, "psxvarnok: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", (uint32_t)sim,
                         why, lead, (unsigned long long)waited, running ? "" : ", linking");
            last_wait_line = now;
        }
        psx_lobby_pump();
        uint32_t tick = 0, local = 0, remote = 0;
        if (psx_netplay_input_desync(&tick, &local, &remote)) {
            // Logged once per stall; the flag is cleared by the next admission, so a later desync
            // is reported again.
            if (!s_desync_logged) {
                std::printf("psxvarnok: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", tick,
                            local, remote);
                s_desync_logged = true;
            }
            // A desynced pass neither stages input nor asks for admission. It sleeps and retries,
            // while the timeouts above keep counting.
            psx_host_sleep_ms(16);
            continue;
        }
        if (psx_netplay_needs_local_sample() || psx_netplay_rb_tip_holding()) {
            // A headless run stages this starting pad unchanged.
            PsxNetPad pad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
            if (!PSXVarnokV4::g_headless) {
                const int player = psx_netplay_input_player() == 1 ? 1 : 0;
                // A negative slot means none is assigned, and the player index stands in for it.
                const int slot = psx_netplay_local_slot() >= 0 ? psx_netplay_local_slot() : player;
                // If the chosen player's devices give nothing, the other player's are tried (1 -
                // player swaps 0 and 1), still for the same slot.
                if (!capture_pad_slot_exclusive(player, &pad, slot)) capture_pad_slot_exclusive(1 - player, &pad, slot);
                psx_netplay_normalize_pad(&pad);
            }
            psx_netplay_stage_local(&pad);
        }
        if (psx_netplay_poll_admit() == 1) {
            s_desync_logged = false;
            if (timing) {
                // The end of this admission is also the start of the next guest span, so it is
                // kept for the next entry.
                s_np_last_admit_end = psx_host_perf_counter();
                s_np_admit_ticks += s_np_last_admit_end - t_entry;
            }
            freeze_heartbeat_set_paused(0);
            return 0;
        }
        // The heartbeat counts again just for the resume flush, then pauses before the wait goes
        // on.
        freeze_heartbeat_set_paused(0);
        psx_netplay_rb_flush_resume();
        freeze_heartbeat_set_paused(1);
        if (!PSXVarnokV4::g_headless) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_EVENT_QUIT) {
                    // Closing the window here ends the session; the process ends too if no lobby
                    // is connected.
                    netplay_soft_exit("sdl_window_close");
                } else if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == 27) {
                    netplay_soft_exit("netplay_barrier_escape");
                    if (psx_return_to_lobby_requested()) break;
                } else if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) {
                    refresh_player_devices();
                }
            }
            SDL_UpdateGamepads();
        }
        if (psx_return_to_lobby_requested()) break;
        // While the rollback side is holding or busy, the last picture is repeated so the window
        // stays alive. The hold call limits its own rate.
        if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
            (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_is_resimulating()))
            netplay_hold_last_present_tick();
        psx_netplay_wait_recv(1);
        starvation_watchdog_heartbeat();
    }
    // Reached through the breaks, that is when the session is being left for the lobby.
    freeze_heartbeat_set_paused(0);
    return 0;
}

void netplay_raise_present_watermark(void)
{
    const uint32_t sim = psx_netplay_sim_tick();
    // Ticks 0 and 0xFFFFFFFF are ignored and the mark never drops: ticks 100, 98, 101 leave it at
    // 100, 100, 101.
    if (sim >= 1 && sim <= 0xFFFFFFFEu && sim > s_netplay_present_sim_watermark) s_netplay_present_sim_watermark = sim;
}

// Returns 1 when the live frame must be held back and 0 when it may be shown. While movie media is
// active both live cases are skipped and the frame is held.
int netplay_resim_present_hold(void)
{
    if (!psx_netplay_rb_fmv_media_active()) {
        const uint32_t sim = psx_netplay_sim_tick();
        if (sim >= 1 && sim <= 0xFFFFFFFEu && sim > s_netplay_present_sim_watermark) return 0;
        // Asked last because a yes uses up the 150 ms slot of the catch-up rule.
        if (netplay_replay_catchup_should_live_present(psx_netplay_rb_confirmed_remaining())) return 0;
    }
    netplay_hold_last_present_tick();
    return 1;
}

// The order matters: admission, then the resume flush, and after that the choice of pacing, since
// both earlier steps can change the state tested below.
void netplay_frame_tail(int tail_skip)
{
    if (!psx_return_to_lobby_requested()) netplay_barrier_admit(-1);
    psx_netplay_rb_flush_resume();
    if (tail_skip || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() || psx_netplay_rb_tip_holding())
        return;
    // A budgeted catch-up frame returns without the pacer wait, so the replay runs faster than
    // real time. A 24-bit display keeps normal pacing.
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    if (present_should_wall_pace()) {
        const uint64_t pw = runtime_perf_begin();
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
        runtime_perf_end(1, pw);
        latency_ring_mark(1);
    }
}

// Returns to its caller just when a lobby is connected. Otherwise the runtime is shut down and the
// process exits with status 0.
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
    // Done before the rate check, so interpolation is suspended even on a call that presents
    // nothing.
    if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
    const uint32_t now = now_ms();
    // The signed difference survives the wrap of the 32-bit millisecond clock: now 5 and last
    // 0xFFFFFFFB give 10.
    if (s_hold_presented && (int32_t)(now - s_hold_last_ms) < (int32_t)period) return;
    if (g_gl_active) {
        gl_renderer_present_hold_last();
    } else if (g_vk_active || !sdl_renderer || !sdl_texture) {
        // Nothing was shown, so the hold time stays untouched and the next call tries again.
        return;
    } else {
        rewind_pause_present();
    }
    if (timing_on()) netplay_note_present();
    s_hold_last_ms = now;
    s_hold_presented = true;
}

// Allows a live picture when at most 24 ticks remain and 150 ms have passed since the last one.
// Calls at 1000, 1100 and 1160 ms answer 1, 0, 1. A yes also restarts the interval, so ask once
// per frame.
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

// Returns 0 or 1 for the half to show, or -1 when the whole picture should be presented.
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
    // An odd width loses its middle column: 641 gives halves of 320 that start at 0 and 321.
    const int w = *width, half = w / 2, first = slot == 0 ? 0 : w - half;
    // Packs the rows in place from top to bottom. A row is written no further than the start of
    // the next unread row, and memmove covers overlap within the row. At width 640, slot 1, row 1
    // moves from pixel 960 to 320.
    for (int y = 0; y < height; ++y) std::memmove(pixels + (size_t)y * half, pixels + (size_t)y * w + first, half * 4u);
    *width = half;
    return 1;
}

void netplay_note_present(void)
{
    if (!timing_on()) return;
    const uint32_t now = now_ms();
    // Recording stops after 128 gaps, while the last present time keeps moving.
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
        // Read once and cached; a value outside 1..8, such as 0 or 9, becomes 2.
        const long long v = psx_env_int("PSX_NET_FMV_PRESENT_DIV", 2);
        s_fmv_present_div = v >= 1 && v <= 8 ? (int)v : 2;
    }
    // With 3 the counter holds calls 1 and 2 and lets call 3 through; with 1 nothing is held.
    return (++s_fmv_present_count % (uint32_t)s_fmv_present_div) != 0;
}

}  // extern "C"
