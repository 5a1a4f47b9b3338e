// Host cost of one VBLANK present of a 320x240 frame through the software path (CPU staging,
// texture upload, SDL 2D renderer, present) at scales 1 and 4, pacing off. Needs an X display:
// without one the program runs itself again under Xvfb with SDL's software renderer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/frontend.h"
#include "host/startup.h"

namespace {

double present_cost_us(int scale)
{
    g_video_scale = scale;
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    g_video_vsync = 0;
    const char* error = nullptr;
    frontend_windowed_shutdown();
    if (!frontend_windowed_startup("bench", nullptr, 640, &error)) {
        std::fprintf(stderr, "bench_frontend: %s\n", error ? error : "no window");
        std::exit(1);
    }
    g_guest_frame_period_ms = 0;  // uncapped: the pacer never waits
    g_frame_period_ms = 0;
    gpu_init();
    gr_set_scale(scale);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    uint16_t* vram = gpu_get_vram_ptr();
    for (int i = 0; i < 1024 * 512; ++i) vram[i] = (uint16_t)(i * 2654435761u >> 16);
    for (int i = 0; i < 30; ++i) sdl_vblank_present();  // warm-up
    using clock = std::chrono::steady_clock;
    int frames = 0;
    const auto t0 = clock::now();
    double secs = 0;
    do {
        sdl_vblank_present();
        ++frames;
        secs = std::chrono::duration<double>(clock::now() - t0).count();
    } while (secs < 1.0 || frames < 60);
    return secs * 1e6 / frames;
}

}  // namespace

int main(int argc, char** argv)
{
    (void)argc;
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_RENDER_DRIVER", "software", 0);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x720x24", argv[0], (char*)nullptr);
        std::perror("bench_frontend: xvfb-run");
        return 1;
    }
    PSXVarnokV4::g_headless = false;
    for (int scale : {1, 4}) std::printf("bench: present_frame_cost_s%d: %.1f us\n", scale, present_cost_us(scale));
    return 0;
}
