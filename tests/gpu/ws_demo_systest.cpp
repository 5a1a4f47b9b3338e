// The demo at 16:9: booted from its disc through the compiled open BIOS, once at 4:3 and once
// with the widescreen settings of its game TOML at 16:9 native-wide, drawn by the software
// renderer. The wide picture is 426 columns; the sky reaches into both margins; the overlay
// text keeps its distance to the screen edges (the left line's start moves into the left
// corner, the right line's end into the right corner). A PNG of the wide frame is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "config/game_config.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "support/open_bios_boot.h"
#include "support/gpu_png_dump.h"
#include "support/toolchain_guest_map.h"


namespace {

constexpr uint32_t kFrames = 24;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t s_frame_addr = 0;
bool s_wide = false;

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

void on_vblank(uint64_t frame) {
    if (frame == 1) {
        const PSXVarnokV4::GameConfig g = PSXVarnokV4::load_game_config(DEMO_GAME_TOML);
        gpu_ws_set_nw_hud_corners(g.widescreen_nw_hud_corners);
        gpu_ws_set_nw_backdrop(g.widescreen_nw_backdrop);
        gpu_ws_set_gte_game_mode(g.widescreen_gte_game_mode);
        if (s_wide) gpu_ws_configure(16, 9, 0, 0, g.widescreen_native_wide ? 2 : 1);
        else gpu_ws_configure(4, 3, 0, 0, 0);
    }
    if (ram_word(s_frame_addr) >= kFrames) psx_request_return_to_lobby();
}

struct Picture {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// The displayed frame: the wide surface's rows when wide, else the VRAM scan-out.
Picture run(bool wide) {
    s_frame_addr = psx_test_guest_symbol(psx_test_read_guest_map(DEMO_MAP), "demo_frame");
    s_wide = wide;
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 300'000'000ull;
    o.on_vblank = on_vblank;
    const BootHarnessResult r = boot_harness_run(&ctx, o);
    EXPECT_TRUE(r.activated);
    EXPECT_FALSE(r.cycle_limit_hit);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    Picture p;
    p.h = d.visible_height;
    if (wide) {
        EXPECT_TRUE(ws_native_wide_active()) << "the demo's frames did not count as game play";
        p.w = ws_nw_present_width();
        p.px.resize((size_t)p.w * p.h);
        EXPECT_GT(gr_render_wide_display(p.px.data(), p.w * 4, d.x, d.y, p.h), 0);
    } else {
        p.w = d.width;
        p.px.resize((size_t)p.w * p.h);
        const uint16_t* v = gpu_get_vram_ptr();
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint16_t c = v[(d.y + y) * 1024 + d.x + x];
                auto ch = [&](int s) { return (uint32_t)(((c >> s) & 31) * 255 / 31); };
                p.px[(size_t)y * p.w + x] = 0xFF000000u | ch(0) << 16 | ch(5) << 8 | ch(10);
            }
    }
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_gte_game_mode(0);
    cdrom_init("/nonexistent/demo-no-disc.iso");
    return p;
}

// Leftmost and rightmost white (overlay text) column in the rows of the overlay panel.
std::pair<int, int> text_extent(const Picture& p) {
    int lo = p.w, hi = -1;
    for (int y = 190; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y) == kWhite) lo = std::min(lo, x), hi = std::max(hi, x);
    return {lo, hi};
}

int channel_gap(uint32_t a, uint32_t b) {
    int g = 0;
    for (int s = 0; s < 24; s += 8) g = std::max(g, std::abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF)));
    return g;
}

TEST(WsDemo, SixteenByNineShowsAWiderPictureWithTheHudAtItsEdges) {
    const Picture narrow = run(false);
    const Picture wide = run(true);
    ASSERT_EQ(narrow.w, 320);
    ASSERT_EQ(wide.w, 426) << "16:9 of a 320 x 240 frame: 53 more columns on each side";
    ASSERT_EQ(wide.h, 240);
    gpu_test_write_argb_png(gpu_test_dump_dir() + "/ws_demo_16x9.png", wide.px.data(), wide.w, wide.h);
    gpu_test_write_argb_png(gpu_test_dump_dir() + "/ws_demo_4x3.png", narrow.px.data(), narrow.w, narrow.h);
    // The sky spans the frame: in its top rows (above the scene) each margin column carries the
    // sky's colour of that row, as the picture's middle does.
    for (int y : {2, 20}) {
        const uint32_t middle = wide.at(213, y);
        EXPECT_NE(middle & 0xFFFFFFu, 0u);
        for (int x : {0, 10, 40, 390, 425}) EXPECT_LE(channel_gap(wide.at(x, y), middle), 16) << x << "," << y;
    }
    // The text: its left end 16 pixels in from the left edge and its right end as far in from
    // the right edge in both pictures (without the shift it would sit 53 further in).
    const auto [l43, r43] = text_extent(narrow);
    const auto [lw, rw] = text_extent(wide);
    ASSERT_LT(r43, narrow.w) << "no overlay text in the 4:3 frame";
    ASSERT_LT(l43, 64);
    EXPECT_EQ(lw, l43);
    EXPECT_EQ(wide.w - 1 - rw, narrow.w - 1 - r43);
}

}  // namespace
