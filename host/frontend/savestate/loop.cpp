// The modal loops of the savestate menu and the rewind view: while either is open the VBLANK
// callback stays in here, the guest does not advance, the held picture is presented every 8 ms
// with the menu or rewind image drawn over it, and the freeze heartbeat is paused. A stop request
// leaves the loop (the view stays open) so that the frame ends and the run with it. The key, pad
// and navigation logic lives in views.cpp.
#include <cstdio>
#include <cstdlib>

#include "core/timing/cycles.h"
#include "core/timing/host_time.h"
#include "host/frontend/internal.h"
#include "host/frontend/savestate/views.h"
#include "host/startup/startup.h"
#include "platform/signals.h"
#include "state/state.h"

using namespace sdl3;

namespace {

constexpr int kActionRewind = 5, kActionSaveStateMenu = 6;
constexpr uint32_t kPassMs = 8;

// Keyboard scancodes the rewind view reads from the keyboard state.
enum : int {
    kScanA = 4, kScanB = 5, kScanX = 27, kScanZ = 29, kScanReturn = 40, kScanEscape = 41, kScanBackspace = 42,
    kScanSpace = 44, kScanRight = 79, kScanLeft = 80,
};

uint32_t now_ms() { return static_cast<uint32_t>(SDL_GetTicks()); }

// Closing the window ends the process from inside the view, as on the main event path.
[[noreturn]] void quit_from_view()
{
    psx_crash_trace_set_exit_origin("sdl_window_close");
    PSXVarnokV4::shutdown_runtime();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

// Quit and the gamepad events both views handle alike; false for any other event.
bool common_event(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_EVENT_QUIT:
        quit_from_view();
    case SDL_EVENT_GAMEPAD_ADDED:
        refresh_player_devices();
        return true;
    case SDL_EVENT_GAMEPAD_REMOVED:
        close_controller();
        refresh_player_devices();
        return true;
    default:
        return false;
    }
}

SsPadSource s_pad_source = nullptr;

SsPadState pad_p1()
{
    SsPadState pad{};
    if (!(s_pad_source ? s_pad_source(&pad) : frontend_pad_state_p1(&pad))) pad = SsPadState{};
    return pad;
}

// The end of one pass: the held picture with the overlays, the watchdog fed, 8 ms of sleep.
void end_pass()
{
    rewind_pause_present();
    starvation_watchdog_heartbeat();
    psx_host_sleep_ms(kPassMs);
}

}  // namespace

void savestate_views_set_pad_source(SsPadSource source) { s_pad_source = source; }

extern "C" {

void savestate_menu_run_view(void)
{
    // The menu may have been opened by the overlay state alone (psx_savestate_menu_set_state);
    // when neither knows it open there is nothing to run.
    if (!savestate_menu_is_open()) {
        if (!psx_savestate_menu_needs_present()) return;
        savestate_menu_open(0, now_ms());
    }
    freeze_heartbeat_set_paused(1);
    while (savestate_menu_is_open() && !psx_platform_stop_requested()) {
        SDL_Event e;
        while (savestate_menu_is_open() && SDL_PollEvent(&e)) {
            if (common_event(e)) continue;
            if (e.type == SDL_EVENT_KEY_UP) {
                savestate_menu_key_up(static_cast<int32_t>(e.key.key));
            } else if (e.type == SDL_EVENT_KEY_DOWN) {
                const bool is_menu =
                    host_keymap_match_event(kActionSaveStateMenu, e.key.key, e.key.scancode, e.key.mod) != 0;
                savestate_menu_key_down(static_cast<int32_t>(e.key.key), e.key.repeat, e.key.mod, is_menu, now_ms());
            }
        }
        if (savestate_menu_is_open()) savestate_menu_poll_nav(pad_p1(), now_ms());
        end_pass();
    }
    savestate_views_leave(now_ms());
}

void rewind_run_view(void)
{
    if (!psx_rewind_is_open()) return;
    freeze_heartbeat_set_paused(1);
    while (psx_rewind_is_open() && !psx_platform_stop_requested()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (common_event(e)) continue;
            if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat &&
                host_keymap_match_event(kActionRewind, e.key.key, e.key.scancode, e.key.mod))
                psx_rewind_toggle();
        }
        if (!psx_rewind_is_open()) break;
        int n = 0;
        const bool* ks = SDL_GetKeyboardState(&n);
        auto down = [&](int sc) { return ks && sc < n && ks[sc]; };
        SsRewindKeys k{};
        k.left = down(kScanLeft);
        k.right = down(kScanRight);
        k.ret = down(kScanReturn);
        k.space = down(kScanSpace);
        k.z = down(kScanZ);
        k.a = down(kScanA);
        k.escape = down(kScanEscape);
        k.backspace = down(kScanBackspace);
        k.x = down(kScanX);
        k.b = down(kScanB);
        const SsPadState pad = pad_p1();
        rewind_view_nav(k, pad.pad_word, pad, now_ms());
        end_pass();
    }
    savestate_views_leave(now_ms());
}

// The overlay images as the on-screen layer asks for them.
bool psx_savestate_menu_image(const uint32_t** pixels, int* width, int* height)
{
    return psx_savestate_menu_overlay_image(pixels, width, height) != 0;
}

bool psx_rewind_osd_image(const uint32_t** pixels, int* width, int* height, float* slide)
{
    if (slide) *slide = psx_rewind_slide();
    return psx_rewind_overlay_image(pixels, width, height) != 0;
}

}  // extern "C"
