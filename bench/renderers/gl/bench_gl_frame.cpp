// One demo-like frame drawn and presented in a window, as a user's run does it at internal scale
// 4: a gouraud backdrop, a rotating checker-textured cube of 96 quads, a shaded pyramid, a
// semi-transparent panel and 60 text sprites, then the front end's present path. Once with the
// OpenGL renderer, once with the Vulkan renderer, once with the software rasterizer (scaled copy
// plus the SDL present), in the same window size; milliseconds per frame over the 16.7 ms of a
// 60 Hz frame, and the Vulkan frame's wait, acquire and present-call parts from its statistics.
// All run on this machine's software drivers (llvmpipe, lavapipe). Without a display the program
// runs itself under xvfb-run.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"

namespace {

uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }
uint32_t uv(int u, int v, int hi) { return (uint32_t)(u & 0xFF) | (uint32_t)(v & 0xFF) << 8 | (uint32_t)hi << 16; }

void display_320x240()
{
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    // An 8-bit checker texture at (640, 0) with its palette at (0, 480).
    gpu_write_gp0(0xA0000000u), gpu_write_gp0(xy(640, 0)), gpu_write_gp0(xy(32, 64));
    for (int v = 0; v < 64; ++v)
        for (int x = 0; x < 32; x += 2) {
            auto idx = [&](int u) { return (uint32_t)((((u / 8) ^ (v / 8)) & 1) ? 200 : 40) + (u & 7); };
            const uint32_t w0 = idx(2 * x) | idx(2 * x + 1) << 8, w1 = idx(2 * x + 2) | idx(2 * x + 3) << 8;
            gpu_write_gp0(w0 | w1 << 16);
        }
    gpu_write_gp0(0xA0000000u), gpu_write_gp0(xy(0, 480)), gpu_write_gp0(xy(256, 1));
    for (int i = 0; i < 256; i += 2)
        gpu_write_gp0((uint32_t)((i * 97 & 0x7FFF) | 1) | (uint32_t)(((i + 1) * 97 & 0x7FFF) | 1) << 16);
}

void draw_frame(int n)
{
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    gpu_write_gp0(0xE5000000u);
    gpu_write_gp0(0xE1000000u | 10u | 1u << 7);
    // Backdrop.
    gpu_write_gp0(0x38203010u), gpu_write_gp0(xy(0, 0)), gpu_write_gp0(0x00302010u), gpu_write_gp0(xy(320, 0));
    gpu_write_gp0(0x00401020u), gpu_write_gp0(xy(0, 240)), gpu_write_gp0(0x00504030u), gpu_write_gp0(xy(320, 240));
    // Cube: 6 faces of 4 x 4 textured quads, rotating.
    const double a = n * 0.03;
    for (int f = 0; f < 6; ++f)
        for (int q = 0; q < 16; ++q) {
            const double ang = a + f * 1.0471 + q * 0.05;
            const int cx = 160 + (int)(60 * std::cos(ang)), cy = 120 + (int)(40 * std::sin(ang * 1.3));
            const int s = 14 + (q & 3);
            gpu_write_gp0(0x2C808080u);
            gpu_write_gp0(xy(cx - s, cy - s)), gpu_write_gp0(uv(0, 0, (480 << 6)));
            gpu_write_gp0(xy(cx + s, cy - s + 3)), gpu_write_gp0(uv(63, 0, 10 | 1 << 7));
            gpu_write_gp0(xy(cx - s + 2, cy + s)), gpu_write_gp0(uv(0, 63, 0));
            gpu_write_gp0(xy(cx + s + 1, cy + s + 2)), gpu_write_gp0(uv(63, 63, 0));
        }
    // Pyramid.
    for (int i = 0; i < 4; ++i)
        gpu_write_gp0(0x30FF4040u), gpu_write_gp0(xy(60 + 10 * i, 120)), gpu_write_gp0(0x0040FF40u),
            gpu_write_gp0(xy(100, 150 + 5 * i)), gpu_write_gp0(0x004040FFu), gpu_write_gp0(xy(70, 180));
    // Panel and text.
    gpu_write_gp0(0xE1000000u | 10u | 1u << 7 | 0u << 5);
    gpu_write_gp0(0x62604040u), gpu_write_gp0(xy(8, 194)), gpu_write_gp0(xy(304, 36));
    for (int i = 0; i < 60; ++i)
        gpu_write_gp0(0x74808080u), gpu_write_gp0(xy(14 + (i % 30) * 10, 200 + (i / 30) * 12)),
            gpu_write_gp0(uv((i * 8) & 63, 0, 480 << 6));
}

// The Vulkan frame's parts from its statistics ring, averaged over the timed frames: waiting for
// the queue, acquiring the swapchain image, inside the present call.
double s_vk_wait = 0, s_vk_acquire = 0, s_vk_present = 0;
void vk_breakdown(int frames)
{
    static char json[65536];
    const size_t n = vk_perf_json(json, sizeof json, frames);
    json[n < sizeof json ? n : sizeof json - 1] = 0;
    double w = 0, a = 0, p = 0;
    int k = 0;
    for (const char* c = json; (c = std::strstr(c, "\"wait_us\":")) != nullptr; ++c, ++k) {
        unsigned wu = 0, au = 0, pu = 0;
        if (std::sscanf(c, "\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u", &wu, &au, &pu) != 3) break;
        w += wu, a += au, p += pu;
    }
    if (k > 0) s_vk_wait = w / k / 1000.0, s_vk_acquire = a / k / 1000.0, s_vk_present = p / k / 1000.0;
}

double frame_ms(int renderer)
{
    PSXVarnokV4::g_headless = false;
    g_video_renderer = renderer;
    g_video_win_w = 1280;
    g_video_win_w_explicit = true;
    g_video_aa = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_fullscreen = 0;
    g_video_vsync = 0;
    g_video_scale = 4;
    gr_set_backend(renderer);
    gpu_init();
    gr_set_scale(4);
    const char* error = nullptr;
    if (!frontend_windowed_startup("bench", nullptr, 1280, &error)) {
        std::fprintf(stderr, "bench_gl_frame: window: %s\n", error ? error : "?");
        return 0.0;
    }
    if ((renderer == 1 && !g_gl_active) || (renderer == 2 && !g_vk_active)) {
        std::fprintf(stderr, "bench_gl_frame: no %s context\n", renderer == 1 ? "OpenGL" : "Vulkan");
        frontend_windowed_shutdown();
        return 0.0;
    }
    g_video_scale = 4;
    display_320x240();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    for (int i = 0; i < 10; ++i) draw_frame(i), frontend_present_frame(info);
    const int kFrames = 120;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        draw_frame(i);
        frontend_present_frame(info);
    }
    if (g_gl_active) gl_renderer_sync_cpu();  // everything drawn has finished
    if (g_vk_active) vk_renderer_sync_cpu();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (g_vk_active) vk_breakdown(kFrames);
    frontend_windowed_shutdown();
    return ms / kFrames;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !(argc > 1 && !std::strcmp(argv[1], "--in-display"))) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = 0;
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", self, "--in-display", (char*)nullptr);
        std::fprintf(stderr, "bench_gl_frame: xvfb-run not found\n");
        return 1;
    }
    const double gl = frame_ms(1);
    const double vk = frame_ms(2);
    const double sw = frame_ms(0);
    std::printf("bench: gl_frame_ms: %.2f ms\n", gl);
    std::printf("bench: vk_frame_ms: %.2f ms\n", vk);
    std::printf("bench: sw_frame_ms: %.2f ms\n", sw);
    std::printf("bench: vk_frame_wait_ms: %.2f ms\n", s_vk_wait);
    std::printf("bench: vk_frame_acquire_ms: %.2f ms\n", s_vk_acquire);
    std::printf("bench: vk_frame_present_call_ms: %.2f ms\n", s_vk_present);
    if (sw > 0.0) std::printf("bench: vk_frame_vs_sw: %.2f x\n", vk / sw);
    std::printf("bench: gl_frame_budget_share: %.0f %% (of 16.7 ms)\n", gl / 16.683 * 100.0);
    std::printf("bench: vk_frame_budget_share: %.0f %% (of 16.7 ms)\n", vk / 16.683 * 100.0);
    return 0;
}
