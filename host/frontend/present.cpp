// The VBLANK callback: everything the host does once per guest frame, in a fixed order, on the
// main thread in the middle of guest execution. Diagnostics, the overlay tick, window events
// and hotkeys, the modal views, pads, rumble, load acceleration, movie skip, the audio gate,
// fast forward, wall-clock pacing, mod frame hooks, adaptive aspect and the present.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/checksum.h"
#include "core/exec/fntrace.h"
#include "core/sched/scheduler.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "gpu/gpu.h"
#include "host/frontend/internal.h"
#include "host/frontend/savestate/views.h"
#include "host/startup/startup.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "state/state.h"

using namespace sdl3;

extern "C" {
// Runs the host's share of a guest frame in numbered steps and decides whether that frame is
// shown. sdl_vblank_present calls the body, which may return early at many points, and then does
// the work that must follow on any path: closing the performance frame, feeding the probe and
// running the netplay tail. The body reports through VblankResult and two file-level flags. Input
// is sampled before the waits, and the pacing steps share one "waited" flag so that a frame is not
// paced twice. Fast forward, accelerated loads and skipped movies present only some of their
// frames.
extern int32_t g_ws_projection_mode;
// A display aspect other than 4:3 is in force; cleared at game entry.
int32_t g_ws_engaged = 0;
// Frames presented while load acceleration ran.
uint64_t g_turbo_loads_frames = 0;
// The wall-clock speed-up of an accelerated load: each such frame waits 1/multiplier of a frame
// period; below 2 it does not wait.
int32_t g_turbo_load_wall_multiplier = 0;
}

psx_frontend_step_tap_fn s_step_tap = nullptr;
// Holds a single tap: a later call replaces the earlier one.
extern "C" void psx_frontend_set_step_tap(psx_frontend_step_tap_fn tap) { s_step_tap = tap; }

namespace {

// Per-frame result record of the body.
struct VblankResult {
    // Read after the event step, so it stays 0 when that step ends the frame by leaving a session.
    int32_t netplay;
    // 1 when the frame ends unpresented because the run is headless or the frame was thinned out.
    // Other early returns, such as the present holds, leave it 0.
    int32_t tail_skip;
    int32_t admission;
};

// The values are passed to the host keymap as action numbers, so they have to agree with its
// numbering.
enum HostKeyAction { kFullscreen = 0, kTurbo = 1, kVolumeUp = 2, kVolumeDown = 3, kDisplayPerf = 4, kRewind = 5,
                     kSaveStateMenu = 6, kScanlines = 7, kTurboToggle = 8 };

// Frame number at which the VRAM checksum is printed; 0 means not armed.
uint32_t s_stats_frame = 0;

// Pad hotkey edges.
int s_prev_pad_menu = 0, s_prev_pad_rewind = 0, s_prev_pad_ff_toggle = 0;
// Savestate menu.

// Fast forward.
int g_manual_turbo_latched = 0;
int s_ff_multiplier = -2;  // -2 unread, -1 uncapped, else 2..16
// Whether fast forward was already on in the previous frame, so that the message appears once per
// press.
bool turbo_was_down = false;
// Position in the present cycle of fast forward; a frame is shown when it comes round to 0.
uint32_t turbo_skip = 0;

// FPS readout.
int s_fps_telemetry_enabled = -1;
// A time of 0 means there is no baseline yet, and the next readout step takes one.
uint64_t s_fps_last_time = 0, s_fps_last_frame = 0;
// The window title without the readout, so that updates replace the figures instead of appending
// more.
char s_fps_base_title[200] = {};

// Load acceleration and movie skip present decimation.
uint32_t s_turbo_present_skip = 0, s_fmv_skip_present_skip = 0;

// Stays null until the first hook is registered, which creates the list.
std::vector<void (*)(void)>* mod_frame_hooks = nullptr;

// Load acceleration was active this frame (for the post-load probe when the body ends).
bool s_frame_load_accel = false, s_frame_presented = false;

// A run without a window (a test harness driving the VBLANK) is headless as well: nothing is
// drawn, polled or paced, the counters and per-frame services still run.
bool headless() { return PSXVarnokV4::g_headless || !sdl_window; }

int fps_telemetry_enabled()
{
    if (s_fps_telemetry_enabled < 0) {
        const char* v = psx_env_get("PSX_FPS_TELEMETRY");
        // The first character decides: "1" or "yes" switches it on, while "0" or an empty value
        // leaves it off.
        s_fps_telemetry_enabled = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_fps_telemetry_enabled;
}

int manual_fast_forward_multiplier()
{
    if (s_ff_multiplier == -2) {
        const char* v = psx_env_get("PSX_FAST_FORWARD_SPEED");
        if (!v || !v[0]) {
            // Unset or empty means 4x.
            s_ff_multiplier = 4;
        } else if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) {
            s_ff_multiplier = -1;
        } else {
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            // The whole string must be a number from 2 to 16: "8" gives 8, while "1", "20" and
            // "3x" fall back to 4.
            s_ff_multiplier = (end && *end == '\0' && n >= 2 && n <= 16) ? (int)n : 4;
        }
    }
    return s_ff_multiplier;
}

void ff_toast(const char* suffix)
{
    char text[64];
    const int m = manual_fast_forward_multiplier();
    if (m < 0)
        std::snprintf(text, sizeof text, "Fast forward: max%s", suffix);
    else
        std::snprintf(text, sizeof text, "Fast forward: %dx%s", m, suffix);
    host_osd_push(text, 900);
}

void fps_readout_step()
{
    // Does nothing while netplay waits at its load barrier, so no rate is worked out during that
    // wait.
    if (fps_telemetry_enabled() != 1 || psx_netplay_in_load_barrier()) return;
    frontend_step("fps_readout");
    const uint64_t now = psx_host_perf_counter();
    const uint64_t freq = psx_host_perf_frequency();
    if (s_fps_last_time == 0) {
        // 0 is reserved for "no baseline", so a clock that reads 0 is stored as 1.
        s_fps_last_time = now ? now : 1;
        s_fps_last_frame = s_frame_count;
        // Taken only while the stored title is empty. After a restart the window may still show
        // the readout, and copying it again would make the old figures part of the base title.
        if (sdl_window && !s_fps_base_title[0]) {
            const char* t = SDL_GetWindowTitle(sdl_window);
            std::snprintf(s_fps_base_title, sizeof s_fps_base_title, "%s", t ? t : "");
        }
        return;
    }
    // Updates at most once per second; until then frames keep adding up against the old baseline.
    if (freq == 0 || now - s_fps_last_time < freq) return;
    const double secs = (double)(now - s_fps_last_time) / (double)freq;
    const double rate = (double)(s_frame_count - s_fps_last_frame) / secs;
    // 59.94 frames per second counts as normal speed: 120 frames in 1.001 seconds are 119.88 fps,
    // shown as 2.00x.
    const double speed = rate / 59.94;
    double display = 0.0;
    // The display rate is shown only with interpolation on the GL renderer; a configured rate of 0
    // falls back to the monitor's refresh rate.
    if (g_frame_interpolation && g_gl_active)
        display = g_frame_interpolation_fps > 0 ? (double)g_frame_interpolation_fps : g_host_refresh_hz;
    if (!headless()) {
        if (sdl_window) {
            char title[256];
            if (display > 0)
                std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps_base_title,
                              rate, speed, display);
            else
                std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title, rate, speed);
            SDL_SetWindowTitle(sdl_window, title);
        }
        char status[96];
        if (display > 0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", rate, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", rate, speed);
        host_osd_set_status(status);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", rate, speed,
                 (unsigned long long)s_frame_count);
    std::fflush(stderr);
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
}

void flip_fps_readout()
{
    // Reading through the function makes sure the environment setting is loaded before it is
    // flipped.
    const int was = fps_telemetry_enabled();
    s_fps_telemetry_enabled = was ? 0 : 1;
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    if (was) {
        // The title is put back before the stored copy is cleared below; an empty copy makes the
        // next switch-on capture the title afresh.
        if (sdl_window && s_fps_base_title[0]) SDL_SetWindowTitle(sdl_window, s_fps_base_title);
        host_osd_set_status(nullptr);
        host_osd_push("FPS readout off", 1500);
    } else {
        host_osd_push("FPS readout on", 1500);
    }
    s_fps_base_title[0] = '\0';
}

// Step 6.1: one key-down event. Answers false when the body must return at once.
bool handle_key_down(const SDL_KeyboardEvent& k)
{
    // 27 is Escape. During netplay it leaves the session, and the frame stops here.
    if (k.key == 27 && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        return false;
    }
    auto match = [&](int action) { return host_keymap_match_event(action, k.key, k.scancode, k.mod) != 0; };
    // Rewind and the savestate menu are tested first and on the initial press only, so holding the
    // key does not open and close them repeatedly.
    if (!k.repeat) {
        if (match(kRewind)) {
            psx_rewind_toggle();
            return true;
        }
        if (match(kSaveStateMenu)) {
            if (!psx_rewind_is_open()) savestate_menu_toggle(static_cast<int32_t>(k.key), static_cast<uint32_t>(SDL_GetTicks()));
            return true;
        }
    }
    // Ctrl+C: 99 is the key code of "c", and 0x00C0 covers SDL's left and right Ctrl bits. It is
    // tested ahead of the actions below, so one of those bound to the same keys does not fire.
    if (k.key == 99 && (k.mod & 0x00C0)) {
        std::printf("[DEBUG] Forzando reinserción de CD...\n");
        debug_force_cd_reinsert();
        host_osd_push("CD reinsert", 1500);
        return true;
    }
    // From here on only the volume keys respond to key repeat; the toggles would flicker while
    // held.
    if (k.repeat) {
        if (match(kVolumeUp)) host_volume_adjust(+5);
        else if (match(kVolumeDown)) host_volume_adjust(-5);
        return true;
    }
    if (match(kTurboToggle)) {
        fast_forward_toggle_flip();
    } else if (match(kDisplayPerf)) {
        flip_fps_readout();
    } else if (match(kScanlines)) {
        const int on = !psx_video_get_scanlines();
        psx_video_set_scanlines(on, g_video_scanline_strength);
        host_osd_push(on ? "Scanlines on" : "Scanlines off", 1200);
    } else if (match(kVolumeUp)) {
        host_volume_adjust(+5);
    } else if (match(kVolumeDown)) {
        host_volume_adjust(-5);
    } else if (match(kFullscreen) && sdl_window) {
        if (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN) {
            SDL_SetWindowFullscreen(sdl_window, false);
            host_osd_push("Windowed", 1500);
        } else {
            SDL_SetWindowFullscreen(sdl_window, true);
            host_osd_push("Fullscreen", 1500);
        }
    }
    return true;
}

// Step 6. Answers false when the body must return at once (netplay exits).
bool handle_host_events()
{
    frontend_step("SDL_PollEvent");
    SDL_Event e;
    // Returning from inside the loop leaves the remaining events queued for a later frame.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_EVENT_QUIT:
            // In a netplay session closing the window ends the session and not the process.
            if (psx_netplay_active()) {
                netplay_soft_exit("sdl_window_close");
                return false;
            }
            // Recorded before the shutdown starts, so the crash trace already knows the reason for
            // the exit.
            psx_crash_trace_set_exit_origin("sdl_window_close");
            PSXVarnokV4::shutdown_runtime();
            std::fflush(stdout);
            std::fflush(stderr);
            std::exit(0);
        case SDL_EVENT_GAMEPAD_ADDED:
            refresh_player_devices();
            break;
        case SDL_EVENT_GAMEPAD_REMOVED:
            // Losing a gamepad that neither player uses changes nothing.
            if ((int32_t)e.which == player_joystick_id(0) || (int32_t)e.which == player_joystick_id(1)) {
                close_controller();
                refresh_player_devices();
            }
            break;
        case SDL_EVENT_KEY_DOWN:
            if (!handle_key_down(e.key)) return false;
            break;
        default:
            break;
        }
    }
    // Pad hotkeys, each on its rising edge.
    frontend_step("hotkey_pad_binding_down");
    // The binding reports a level, so the previous frame's value is needed to find the press:
    // levels 0, 1, 1, 1, 0 toggle once.
    const int menu = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu);
    if (menu && !s_prev_pad_menu && !psx_rewind_is_open()) savestate_menu_toggle(0, static_cast<uint32_t>(SDL_GetTicks()));
    // Stored even if the toggle was blocked by the open rewind view, so a button still held when
    // that view closes does not count as a new press.
    s_prev_pad_menu = menu;
    const int rewind = hotkey_pad_binding_down(g_hotkey_pad_rewind);
    if (rewind && !s_prev_pad_rewind && !psx_rewind_is_open()) psx_rewind_toggle();
    s_prev_pad_rewind = rewind;
    const int fft = hotkey_pad_binding_down(g_hotkey_pad_fast_forward_toggle);
    if (fft && !s_prev_pad_ff_toggle) fast_forward_toggle_flip();
    s_prev_pad_ff_toggle = fft;

    frontend_step("psx_rewind_note_frame");
    psx_rewind_note_frame();
    psx_rewind_present_tick(static_cast<uint32_t>(SDL_GetTicks()));
    // The view runs inside this callback, so the guest stands still until it returns.
    if (savestate_menu_is_open()) {
        frontend_step("savestate_menu_run_view");
        savestate_menu_run_view();
    }
    // Tested after the menu view has returned, so a rewind view that is open by then runs in the
    // same frame.
    if (psx_rewind_is_open()) {
        frontend_step("rewind_run_view");
        rewind_run_view();
    }
    return true;
}

void input_step(VblankResult& r)
{
    // Netplay finishes the frame's input by itself; the local sampling and self-check below are
    // bypassed.
    if (r.netplay) {
        frontend_step("psx_netplay_finish_frame");
        psx_netplay_finish_frame();
        return;
    }
    // Three or more pads do not fit two ports without a multitap. It is switched on once the game
    // has started, and the last test keeps this from repeating in later frames.
    if (g_offline_pad_count >= 3 && fntrace_is_game_started() && !sio_get_multitap()) {
        sio_set_multitap(1);
        for (int port = 0; port < 2; ++port) {
            if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) {
                sio_set_pad_config_capable(port, 0);
                // Analog mode goes off with the sticks centred at 128.
                sio_set_pad_analog(port, 0, 128, 128, 128, 128);
            }
        }
    }
    // When a replay has supplied the input, live sampling is skipped so that it cannot overwrite
    // it.
    if (!psx_selfcheck_replay_input()) {
        if (headless()) {
            frontend_step("psx_selfcheck_mash_override");
            // Pad words are active low, so 0xFFFF means no button is pressed.
            uint16_t word = 0xFFFF;
            if (psx_selfcheck_mash_override(&word)) {
                apply_input_override_to_sio(word);
            } else {
                sio_set_pad_state_slot(0, 0xFFFF);
                sio_set_pad_state_slot(1, 0xFFFF);
            }
        } else {
            frontend_step("sample_pad_into_sio");
            sample_pad_into_sio();
        }
    }
    frontend_step("psx_selfcheck_finish_frame");
    // The flag is 1 while three or more pads are configured but the multitap is still off, as
    // before the game starts.
    psx_selfcheck_finish_frame(g_offline_pad_count >= 3 && !sio_get_multitap() ? 1 : 0);
}

// Step 16. Answers true when the frame ends here (tail skip).
bool fast_forward_step(bool& waited)
{
    // Three sources are tried in turn: the latch, the key and the pad button. The key counts only
    // while the window has input focus; the other two work without it.
    bool held = g_manual_turbo_latched != 0;
    if (!held && (!sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS)))
        held = host_keymap_down(kTurbo, SDL_GetKeyboardState(nullptr), SDL_GetModState()) != 0;
    if (!held) held = hotkey_pad_binding_down(g_hotkey_pad_fast_forward) != 0;
    if (!held) {
        // Releasing resets the cycle, so the next use starts from the same point.
        turbo_skip = 0;
        turbo_was_down = false;
        return false;
    }
    const int m = manual_fast_forward_multiplier();
    // Speeds 2 to 4 show every second frame; higher ones and the uncapped mode show every fourth.
    const uint32_t mask = (m >= 2 && m <= 4) ? 1u : 3u;
    // The latched mode announces itself when it is toggled, so only a held key or button needs the
    // message here.
    if (!turbo_was_down && !g_manual_turbo_latched) ff_toast("");
    turbo_was_down = true;
    if (m >= 2 && g_frame_period_ms > 0) {
        frontend_step("frame_pacer_wait");
        const uint64_t pw = runtime_perf_begin();
        // At 4x a period of 16.68 ms becomes a wait of 4.17 ms. The uncapped mode, -1, does not
        // wait at all.
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / m);
        runtime_perf_end(1, pw);
        latency_ring_mark(1);
    }
    // Also set when uncapped, or the normal pacing in step 20 would slow the presented frames
    // down.
    waited = true;
    turbo_skip = (turbo_skip + 1) & mask;
    return turbo_skip != 0;
}

// Step 22.
void adaptive_aspect_step()
{
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    // A window without area has no aspect ratio, so the current one is kept.
    if (w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    // Windows up to one pixel wider than 4:3 still count as 4:3: at height 480, 641 gives 1920 >
    // 1920, which is false, and 642 is the first to widen. The 64-bit products avoid overflow.
    if ((int64_t)(w - 1) * 3 > (int64_t)4 * h) {
        num = g_ws_adaptive_max_num;
        den = g_ws_adaptive_max_den;
        // Below the configured maximum the window's own ratio is used, reduced by its greatest
        // common divisor: 1280x720 has 80 and becomes 16:9. Wider windows stay at the maximum.
        if ((int64_t)w * den < (int64_t)h * num) {
            int a = w, b = h;
            while (b) {
                const int t = a % b;
                a = b;
                b = t;
            }
            num = w / a;
            den = h / a;
        }
    }
    // An unchanged ratio ends here, so the renderers are not set up again on each frame.
    if (num <= 0 || den <= 0 || (num == g_video_aspect_num && den == g_video_aspect_den)) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (sdl_renderer) {
        // The logical height is fixed at 480 times the scale and the width follows the ratio: 16:9
        // at scale 1 gives 7680 / 9 = 853.
        g_logical_w = num * (g_video_scale * 480) / den;
        SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, g_video_scale * 480,
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    refresh_widescreen_projection();
}

void run_stats_step()
{
    // The equality test makes this a single report; a number the frame counter has already passed
    // does not trigger it.
    if (s_stats_frame != 0 && s_frame_count == s_stats_frame) {
        if (g_gl_active) gl_renderer_sync_cpu();  // the CPU copy holds what the GPU drew
        if (g_vk_active) vk_renderer_sync_cpu();
        std::printf("psxvarnok runtime: [run stats] frame=%u vram_crc32=%08X\n", s_stats_frame,
                    crc32_compute(gpu_get_vram_ptr(), GPU_VRAM_BYTES));
        std::fflush(stdout);
    }
}

void sdl_vblank_present_body(VblankResult& r)
{
    // 1.
    r = VblankResult{0, 0, -1};
    // Cleared at the start because the caller reads both flags however early the body returns.
    s_frame_load_accel = false;
    s_frame_presented = false;
    frontend_step("psx_scheduler_top_level_resume_clear");
    psx_scheduler_top_level_resume_clear();
    // Counted before any early return, so skipped and headless frames are included in the frame
    // rate and in the run stats number.
    ++s_frame_count;
    run_stats_step();
    // 2-4.
    frontend_step("runtime_perf_diag_tick");
    runtime_perf_diag_tick();
    fps_readout_step();
    frontend_step("stack_profile_sample");
    stack_profile_sample();
    // 5.
    frontend_step("overlay_autocapture_tick");
    uint64_t t0 = runtime_perf_begin();
    overlay_autocapture_tick();
    runtime_perf_end(2, t0);
    if (const CodeProvider* p = code_provider_active()) {
        t0 = runtime_perf_begin();
        code_provider_poll(p);
        runtime_perf_end(3, t0);
    }
    // 6.
    if (!headless() && !handle_host_events()) return;
    // 7-9.
    r.netplay = psx_netplay_active() != 0;
    r.admission = -1;
    input_step(r);
    if (!headless()) {
        frontend_step("update_controller_rumble");
        update_controller_rumble(0);
        update_controller_rumble(1);
    }
    // 10.
    frontend_step("latency_ring_frame_begin");
    latency_ring_frame_begin();
    // Replayed frames have already had their boost step and audio once, so both are left out when
    // they run again.
    const bool resim = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
    if (!resim) {
        frontend_step("cdrom_savestate_boost_vblank");
        cdrom_savestate_boost_vblank();
    }
    // 11-13.
    frontend_step("load_acceleration_frame");
    int accel = 0, data_read = 0, loading = 0, run_length = 0;
    // Runs in headless mode as well, because it comes before the headless exit; its results drive
    // the decimation in step 17.
    load_acceleration_frame(&accel, &data_read, &loading, &run_length);
    s_frame_load_accel = accel != 0;
    load_transition_note(data_read, loading, accel, run_length);
    frontend_step("movie_auto_skip_frame");
    const bool fmv_skipping = movie_auto_skip_frame() != 0;
    if (!resim) {
        frontend_step("sdl_audio_update");
        sdl_audio_update();
    }
    // 14.
    if (headless()) {
        // Without a display the frame is finished here: no pacing, mod hooks or present follow.
        r.tail_skip = 1;
        return;
    }
    // 15.
    frontend_step("refresh_host_display_cadence");
    refresh_host_display_cadence(0, 0);
    // 16.
    bool waited = false;
    if (fast_forward_step(waited)) {
        r.tail_skip = 1;
        return;
    }
    // 17.
    if (accel) {
        // Counted before the thinning below, so frames that are not shown are included.
        ++g_turbo_loads_frames;
        if (g_turbo_load_wall_multiplier >= 2 && g_frame_period_ms > 0) {
            const uint64_t pw = runtime_perf_begin();
            // With a multiplier of 4, a 16 ms period gives a 4 ms wait per frame.
            frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / g_turbo_load_wall_multiplier);
            runtime_perf_end(1, pw);
            latency_ring_mark(1);
            waited = true;
        }
        // One frame in 30 goes on to be presented, which keeps the picture moving at little cost.
        // The counter is not reset between loads.
        s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
        if (s_turbo_present_skip != 0) {
            r.tail_skip = 1;
            return;
        }
    }
    // 18.
    if (fmv_skipping) {
        // The same one-in-30 thinning, with its own counter so that loads and movies do not
        // disturb each other's cycle.
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        if (s_fmv_skip_present_skip != 0) {
            r.tail_skip = 1;
            return;
        }
    }
    // 19.
    if (r.netplay && gpu_display_is_depth24() && mdec_recently_active(8) && netplay_movie_present_hold()) return;
    // 20.
    if (!r.netplay && !psx_selfcheck_resim_active()) {
        // Skipped if fast forward or the load pacing has already waited in this frame; a second
        // wait would cancel their speed-up.
        if (!waited && present_should_wall_pace()) {
            frontend_step("frame_pacer_wait");
            const uint64_t pw = runtime_perf_begin();
            frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
            runtime_perf_end(1, pw);
        }
        latency_ring_mark(1);
        // Samples the pad a second time, after the wait, so the guest gets input that is newer by
        // the length of that wait. Locked self-check input must not be overwritten.
        if (g_low_latency_input && !psx_selfcheck_input_locked()) {
            frontend_step("sample_pad_into_sio");
            // Gamepad state and pending events are refreshed first, or the new sample could repeat
            // the old state.
            SDL_UpdateGamepads();
            SDL_PumpEvents();
            sample_pad_into_sio();
            latency_ring_restamp_input();
        }
    }
    // 21.
    frontend_step("mod_frame_hooks");
    if (mod_frame_hooks)
        for (void (*hook)(void) : *mod_frame_hooks) hook();
    // 22.
    if (sdl_window && g_ws_adaptive_view) adaptive_aspect_step();
    // 23.
    frontend_step("gpu_depth24_present_hold_tick");
    // Comes after the hooks and the aspect update, so both still run on a frame that is held back
    // here.
    if (gpu_depth24_present_hold_tick()) return;
    // 24.
    if (g_ws_engaged == 0) {
        refresh_widescreen_projection();
    } else if (fntrace_is_game_started()) {
        // The first frame to get here after game start clears the engaged aspect and resets the
        // projection mode before refreshing; later frames take the branch above while it stays 0.
        g_ws_engaged = 0;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }
    // 25-26.
    if (r.netplay && psx_netplay_is_resimulating() && netplay_resim_present_hold()) return;
    netplay_raise_present_watermark();
    // 27.
    if (s_force_present_after_load && g_gl_active) gl_renderer_flush_cpu_uploads();
    // 28.
    frontend_step("gpu_get_display_info");
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    frontend_present_frame(info);
    // Set only here, so an earlier return reports the frame as not presented.
    s_frame_presented = true;
}

}  // namespace

// Drops the baseline so that time spent outside normal frames does not lower the next rate. The
// stored title is kept, unlike when the readout is toggled.
void frontend_fps_readout_restart()
{
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
}

extern "C" {

// The number is compared with the running frame count, so it should lie ahead of it; 0 disarms.
void psx_frontend_run_stats_arm(uint32_t frame) { s_stats_frame = frame; }

void fast_forward_toggle_flip(void)
{
    const int was = g_manual_turbo_latched;
    g_manual_turbo_latched = !was;
    if (was)
        host_osd_push("Fast forward: off", 900);
    else
        ff_toast(" (locked)");
}

// A null hook is ignored, and one registered twice runs twice. Hooks must not register others
// while they run, because growing the list can move the storage being iterated.
void mod_register_frame_hook(void (*hook)(void))
{
    if (!hook) return;
    if (!mod_frame_hooks) mod_frame_hooks = new std::vector<void (*)(void)>();
    mod_frame_hooks->push_back(hook);
}

void sdl_vblank_present(void)
{
    // Left uninitialised here: the body assigns it before its first possible return.
    VblankResult r;
    sdl_vblank_present_body(r);
    runtime_perf_frame_end();
    // 29.
    post_load_probe_scope(s_frame_load_accel ? 1 : 0, s_frame_presented ? 1 : 0);
    // Follows the probe call, so the probe has already accounted for this frame when the flush
    // runs.
    psx_selfcheck_flush_load();
    // 30: the netplay tail (no session ever runs in this system).
    if (r.netplay) netplay_frame_tail(r.tail_skip);
    // A console stop signal ends the run here, between guest steps, through the scheduler.
    if (psx_platform_stop_requested() && !psx_return_to_lobby_requested()) psx_request_return_to_lobby();
}

}
