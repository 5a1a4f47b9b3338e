// Front-end start-up: headless sets up the audio pump and the VBLANK callback only; windowed
// also opens the window with its present objects.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sched/interrupts.h"
#include "gpu/gpu.h"
#include "devices/spu/audio_trace.h"
#include "host/frontend/frontend.h"
#include "host/frontend/audio/audio.h"
#include "host/sdl3/adapter.h"
#include "host/startup/startup.h"

namespace PSXVarnokV4 {

namespace {

const char* const kHeadlessHint = "--headless runs without a window";

int32_t clamp_deadzone(int32_t v, int32_t fallback) { return v < 0 ? fallback : v > 32767 ? 32767 : v; }

// Gamepads and keyboard bindings: input.ini, keybinds.ini, the dead zones, the slots' devices.
int startup_input(char** argv, const StartupOptions& o)
{
    using namespace sdl3;
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    SDL_SetHint("SDL_JOYSTICK_ENHANCED_REPORTS", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
    const uint32_t want = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD;
    if (SDL_WasInit(want) != want && !SDL_Init(want)) {
        std::fprintf(stderr, "SDL_Init failed: %s; %s\n", SDL_GetError(), kHeadlessHint);
        return 1;
    }
    // Without a display SDL falls back to a video driver that opens no window; unless the user
    // asked for that driver by name, that is no window for us either.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
        !(asked && std::strstr(asked, driver))) {
        std::fprintf(stderr, "SDL_Init failed: no display (SDL's only video driver here is \"%s\", which shows no "
                             "window); %s\n", driver, kHeadlessHint);
        return 1;
    }
    load_input_config(argv[0]);
    const int32_t shared = clamp_deadzone(o.shared_deadzone, 3277);
    g_players[0].deadzone = clamp_deadzone(o.p1_deadzone, shared);
    g_players[1].deadzone = clamp_deadzone(o.p2_deadzone, shared);
    controller_deadzone = g_players[0].deadzone;
    refresh_player_devices();
    return kContinue;
}

// The mid-frame pump and one pump now, unless the audio gate mutes.
void start_audio_pump()
{
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    if (s_audio_gate != 1) sdl_audio_pump_discard(s_audio_gate == 2);
}

}  // namespace

int startup_frontend(char** argv, StartupOptions& o)
{
    if (g_headless) {
        audio_trace_init();
        start_audio_pump();
        std::printf("psxvarnok: headless frontend enabled\n");
    } else {
        if (startup_input(argv, o) != kContinue) return 1;
        audio_trace_init();
        frontend_audio_open();  // no device is no failure: the game runs without sound
        start_audio_pump();
        const char* error = nullptr;
        if (!frontend_windowed_startup(o.window_title.c_str(), argv[0], g_video_win_w, &error)) {
            const char* text = error ? error : "SDL_CreateWindow failed: unknown error";
            if (!std::strncmp(text, "SDL_CreateWindow failed", 23))
                std::fprintf(stderr, "%s; %s\n", text, kHeadlessHint);
            else
                std::fprintf(stderr, "%s\n", text);
            return 1;
        }
    }
    gpu_set_vblank_callback(sdl_vblank_present);
    return kContinue;
}

}  // namespace PSXVarnokV4
