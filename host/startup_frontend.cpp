// Front-end start-up: headless sets up the audio pump and the VBLANK callback only; windowed
// also opens the window with its present objects.
#include <cstdio>

#include "core/interrupts.h"
#include "gpu/gpu.h"
#include "devices/audio_trace.h"
#include "host/frontend.h"
#include "host/startup.h"

namespace PSXVarnokV4 {

int startup_frontend(char** argv, StartupOptions& o)
{
    audio_trace_init();
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    sdl_audio_pump();
    if (g_headless) {
        std::printf("psxvarnok: headless frontend enabled\n");
    } else {
        const char* error = nullptr;
        if (!frontend_windowed_startup(o.window_title.c_str(), argv[0], g_video_win_w, &error)) {
            std::fprintf(stderr, "%s\n", error ? error : "SDL_CreateWindow failed: unknown error");
            return 1;
        }
    }
    gpu_set_vblank_callback(sdl_vblank_present);
    return kContinue;
}

}  // namespace PSXVarnokV4
