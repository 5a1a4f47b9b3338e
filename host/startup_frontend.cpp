// Front-end start-up: headless sets up the audio pump and the VBLANK callback only; windowed
// goes through the front end's window seam, which this build does not have yet.
#include <cstdio>

#include "core/interrupts.h"
#include "gpu/gpu.h"
#include "devices/audio_trace.h"
#include "host/frontend.h"
#include "host/startup.h"

namespace PSXVarnokV4 {

int startup_frontend(char**, StartupOptions& o)
{
    audio_trace_init();
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    sdl_audio_pump();
    if (g_headless) {
        std::printf("psxvarnok: headless frontend enabled\n");
    } else {
        const char* error = nullptr;
        if (!psx_frontend_open_window(o.window_title.c_str(), g_video_win_w, 0, &error)) {
            std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", error ? error : "unknown error");
            return 1;
        }
    }
    gpu_set_vblank_callback(sdl_vblank_present);
    return kContinue;
}

}  // namespace PSXVarnokV4
