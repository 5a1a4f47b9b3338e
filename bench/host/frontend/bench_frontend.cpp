// Host cost of one VBLANK present of a 320x240 frame through the software path (CPU staging,
// texture upload, SDL 2D renderer, present) at scales 1 and 4, pacing off; the frame's pixels
// change every VBLANK, as a game's do. Beside the whole present, the part spent inside
// SDL_RenderPresent (where the renderer's batched work and the swap run: under Xvfb, Mesa's
// software rasterizer and the X server) and the part before it (the pipeline's own steps, the
// staging and the texture upload). Needs an X display: without one the program runs itself again
// under Xvfb.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/frontend/frontend.h"
#include "host/startup/startup.h"

namespace {

using clock_type = std::chrono::steady_clock;
clock_type::time_point s_swap_begin;

void step_tap(const char* callee)
{
    if (std::strcmp(callee, "SDL_RenderPresent") == 0) s_swap_begin = clock_type::now();
}

struct Cost {
    double whole_us, swap_us;
};

Cost present_cost_us(int scale)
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
    // A game draws a new picture every frame: a band of the displayed rows changes each VBLANK.
    uint32_t tick = 0;
    auto next_picture = [&]() {
        ++tick;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; x += 8) vram[(16 + y) * 1024 + x + (tick & 7)] ^= (uint16_t)(tick * 0x9E37u);
    };
    psx_frontend_set_step_tap(step_tap);
    for (int i = 0; i < 30; ++i) {  // warm-up
        next_picture();
        sdl_vblank_present();
    }
    int frames = 0;
    double whole = 0, swap = 0;
    do {
        next_picture();
        const auto t0 = clock_type::now();
        s_swap_begin = t0;
        sdl_vblank_present();
        const auto t1 = clock_type::now();
        whole += std::chrono::duration<double>(t1 - t0).count();
        swap += std::chrono::duration<double>(t1 - s_swap_begin).count();
        ++frames;
    } while (whole < 1.0 || frames < 60);
    psx_frontend_set_step_tap(nullptr);
    return {whole * 1e6 / frames, swap * 1e6 / frames};
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_RENDER_DRIVER", "software", 0);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x720x24", argv[0], argc > 1 ? argv[1] : (char*)nullptr,
               (char*)nullptr);
        std::perror("bench_frontend: xvfb-run");
        return 1;
    }
    PSXVarnokV4::g_headless = false;
    // A scale argument measures that scale alone (for a profiler).
    if (argc > 1) {
        std::printf("%.1f us\n", present_cost_us(std::atoi(argv[1])).whole_us);
        return 0;
    }
    for (int scale : {1, 4}) {
        const Cost c = present_cost_us(scale);
        std::printf("bench: present_frame_cost_s%d: %.1f us\n", scale, c.whole_us);
        std::printf("bench: present_frame_cost_s%d_before_swap: %.1f us\n", scale, c.whole_us - c.swap_us);
        std::printf("bench: present_frame_cost_s%d_in_swap: %.1f us\n", scale, c.swap_us);
    }
    return 0;
}
