// The in-game runtime menu painted by the software renderer over a game frame, as a host that
// presents its own frames would call it once per frame: the standard item set, inside a section,
// at 640x480 and 1280x720 (the frame is refilled each time, as a new game frame would be).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "launcher/runtime_menu/runtime_ui.h"

namespace {

int get_value(void*, const VarnokRuntimeUiItem* item, int* out)
{
    *out = item->min;
    return 1;
}

double render_us(VarnokRuntimeUi* ui, int w, int h)
{
    std::vector<uint32_t> frame((size_t)w * (size_t)h);
    std::vector<double> runs;
    for (int r = 0; r < 300; ++r) {
        std::fill(frame.begin(), frame.end(), 0xFF406080u + (uint32_t)r);
        const auto t0 = std::chrono::steady_clock::now();
        varnok_runtime_ui_render_argb8888(ui, frame.data(), w, h, w * 4);
        runs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main()
{
    VarnokRuntimeUiStandardDesc sd{};
    sd.desc.title = "Settings";
    sd.desc.subtitle = "Demo";
    sd.desc.get_value = get_value;
    sd.desc.system_id = "psx";
    sd.features = 0x1FFFFull;
    sd.view_mode_flags = 6;
    VarnokRuntimeUi* ui = varnok_runtime_ui_create_standard(&sd);
    if (!ui) return 1;
    varnok_runtime_ui_open(ui);
    varnok_runtime_ui_enter_section(ui, 1);
    std::printf("bench: runtime_ui_argb_640x480_us: %.1f us\n", render_us(ui, 640, 480));
    std::printf("bench: runtime_ui_argb_1280x720_us: %.1f us\n", render_us(ui, 1280, 720));
    varnok_runtime_ui_destroy(ui);
    return 0;
}
