// Fill rate of the software rasterizer: flat, gouraud and textured (4-bit CLUT, blended)
// triangles and textured sprites, at internal scales 1 and 4. Rates count pixels at the target
// resolution (native pixels times scale squared) per host second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gpu/renderer.h"

namespace {

std::vector<uint16_t> g_vram(1024 * 512);

void setup_texture() {
    // 4-bit page at VRAM (960, 256), clear of everything drawn; CLUT at (0, 480) with bit 15
    // set so every texel blends.
    uint32_t seed = 12345;
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 64; ++u) {
            seed = seed * 1103515245u + 12345u;
            g_vram[(size_t)(256 + v) * 1024 + 960 + u] = (uint16_t)(seed >> 16) | 0x1111;
        }
    for (int i = 0; i < 16; ++i) g_vram[(size_t)480 * 1024 + i] = (uint16_t)(0x8000 | (i * 0x0842 + 1));
}

template <typename Draw>
double measure(int scale, long long pixels_per_call, Draw&& draw) {
    sw_renderer_set_scale(scale);
    sw_renderer_init(g_vram.data());
    setup_texture();
    sw_set_draw_area(0, 0, 1023, 511);
    using clock = std::chrono::steady_clock;
    long long calls = 0;
    const auto t0 = clock::now();
    double secs = 0;
    do {
        for (int i = 0; i < 16; ++i) draw(calls++);
        secs = std::chrono::duration<double>(clock::now() - t0).count();
    } while (secs < 0.5);
    return (double)calls * (double)pixels_per_call * scale * scale / secs / 1e6;
}

void report(const char* kind, int scale, double mpix) {
    std::printf("bench: gpu_fill_%s_s%d: %.1f Mpix/s\n", kind, scale, mpix);
}

}  // namespace

int main() {
    // Right triangle with legs of 256: row y spans 256 - y pixels, 32896 in all.
    constexpr long long kTri = 256LL * 257 / 2;
    constexpr uint16_t kPage4 = 15 | 0x10;  // 4-bit, page (960, 256)
    for (int scale : {1, 4}) {
        sw_set_semi_transparency(0, 0);
        report("flat", scale, measure(scale, kTri, [](long long i) {
                   const int x = (int)(i & 7) * 64;
                   sw_draw_flat_triangle(x, 0, x + 256, 0, x, 256, (uint16_t)(i & 0x7FFF));
               }));
        report("gouraud", scale, measure(scale, kTri, [](long long i) {
                   const int x = (int)(i & 7) * 64;
                   sw_draw_gouraud_triangle(x, 0, 0x001F, x + 256, 0, 0x03E0, x, 256, 0x7C00);
               }));
        report("textured", scale, measure(scale, kTri, [](long long i) {
                   const int x = (int)(i & 7) * 64;
                   sw_set_semi_transparency(1, 0);
                   sw_set_color_modulation(128, 128, 128, 0);
                   sw_draw_textured_triangle(x, 0, 0, 0, x + 256, 0, 255, 0, x, 256, 0, 255, 0,
                                             480, kPage4);
               }));
        report("sprite", scale, measure(scale, 64 * 64, [](long long i) {
                   const int x = (int)(i & 15) * 48, y = (int)((i >> 4) & 3) * 64;
                   sw_set_semi_transparency(1, 0);
                   sw_set_color_modulation(128, 128, 128, 0);
                   sw_draw_textured_rect(x, y, 64, 64, 0, 0, 0, 480, kPage4);
               }));
    }
    sw_renderer_set_scale(1);
    return 0;
}
