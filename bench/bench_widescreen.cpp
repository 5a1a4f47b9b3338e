// Host cost of widescreen per frame: one frame of a display list (1200 shaded triangles, 60 HUD
// rectangles in an ordering table in guest RAM) delivered node by node as the DMA walker does,
// drawn by the software renderer; 16:9 squash with automatic UI squash (prepass), sprite tags
// and the census on, against 4:3 with everything off.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "host/frontend.h"

namespace {

constexpr uint32_t kList = 0x40000;
std::vector<uint32_t> g_nodes;

void put(uint32_t a, uint32_t v) { std::memcpy(g_psx_ram + a, &v, 4); }
uint32_t vtx(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

void build_list() {
    uint32_t a = kList, seed = 7;
    auto rnd = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 16) % n; };
    g_nodes.clear();
    auto node = [&](const std::vector<uint32_t>& words) {
        g_nodes.push_back(a);
        const uint32_t next = a + 4 + 4 * (uint32_t)words.size();
        put(a, (uint32_t)words.size() << 24 | (next & 0xFFFFFF));
        for (size_t i = 0; i < words.size(); ++i) put(a + 4 + 4 * (uint32_t)i, words[i]);
        a = next;
    };
    node({});
    for (int i = 0; i < 1200; ++i) {
        const int x = rnd(400) - 40, y = rnd(220);
        node({0x30000080u | (uint32_t)rnd(255) << 8, vtx(x, y), 0x8000u, vtx(x + 40, y + 5),
              0x800000u, vtx(x + 10, y + 30)});
    }
    node({});
    for (int i = 0; i < 60; ++i)
        node({0x6000FF00u, vtx((i % 20) * 16, 4 + (i / 20) * 12), 10u << 16 | 12u});
    g_nodes.push_back(a);
    put(a, 0x00FFFFFFu);
}

void deliver_frame() {
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(kList);
    for (uint32_t addr : g_nodes) {
        uint32_t header;
        std::memcpy(&header, g_psx_ram + addr, 4);
        gpu_ws_validate_linked_list_header(addr, header);
        const uint32_t n = header >> 24;
        gpu_ws_validate_linked_list_node(addr, n);
        gpu_set_gp0_linked_list_node(addr, n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w;
            std::memcpy(&w, g_psx_ram + addr + 4 + 4 * i, 4);
            gpu_set_gp0_source(addr + 4 + 4 * i);
            gpu_write_gp0(w);
        }
    }
    gpu_ws_end_linked_list();
    s_frame_count++;
}

double frame_seconds() {
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 5; ++i) deliver_frame();
    int frames = 0;
    const auto t0 = clock::now();
    double secs = 0;
    do {
        deliver_frame();
        frames++;
        secs = std::chrono::duration<double>(clock::now() - t0).count();
    } while (secs < 1.0);
    return secs / frames;
}

}  // namespace

int main() {
    const std::string bios = std::string(PSX_BINARY_DIR) + "/bench_widescreen_bios.bin";
    if (FILE* f = std::fopen(bios.c_str(), "wb")) {
        std::vector<char> zero(PSX_BIOS_BYTES);
        std::fwrite(zero.data(), 1, zero.size(), f);
        std::fclose(f);
    }
    memory_init(bios.c_str());
    gr_set_backend(0);
    sw_renderer_set_scale(1);
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
    gpu_write_gp1(0x07000000u | 0x10u | 0x100u << 10);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    build_list();

    gpu_ws_census_set(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    const double off = frame_seconds();

    gpu_ws_census_set(1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_configure(16, 9, 0x80001000u, 1, 1);
    CPUState cpu{};
    memory_attach_cpu(&cpu);
    cpu.gpr[4] = 0x80100000u;  // a tagged packet nobody draws keeps the tag tables busy
    psx_ws_sprite_tag(&cpu);
    const double on = frame_seconds();
    std::printf("bench: ws_frame_overhead: %.1f %%\n", (on / off - 1.0) * 100.0);
    std::remove(bios.c_str());
    return 0;
}
