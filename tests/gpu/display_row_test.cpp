// The row form of the displayed-pixel conversion the present path stages with: the same ARGB
// words as the per-pixel form for every screen-colour model, for 24-bit frames, and for a
// display that starts near the right end of VRAM (its columns wrap to x 0).
#include <vector>

#include "support/ws_fixture.h"

namespace {
using namespace ws_test;

TEST_F(WsTest, DisplayRowMatchesThePixelFormEverywhere) {
    uint16_t* vram = gpu_get_vram_ptr();
    for (int i = 0; i < 1024 * 512; ++i) vram[i] = (uint16_t)(i * 2654435761u >> 13);
    vram[0] = 0x7FFF;
    vram[1] = 0x001F;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    std::vector<uint32_t> row(400);
    gpu_display_row_argb(&d, 0, row.data(), 2);
    EXPECT_EQ(row[0], 0xFFF8F8F8u);  // plain expansion c << 3
    EXPECT_EQ(row[1], 0xFFF80000u);
    for (int kind = 0; kind < 4; ++kind) {
        gpu_set_screen_kind(kind);
        for (uint32_t start : {0x00000000u, 0x000003E0u | 20u << 10, 0x00000100u}) {
            for (int depth24 = 0; depth24 < 2; ++depth24) {
                gpu_write_gp1(0x05000000u | start);
                gpu_write_gp1(depth24 ? 0x08000011u : 0x08000001u);
                gpu_get_display_info(&d);
                for (int y : {0, 7, 239}) {
                    gpu_display_row_argb(&d, y, row.data(), 320);
                    for (int x = 0; x < 320; ++x)
                        ASSERT_EQ(row[x], gpu_display_pixel_argb(&d, x, y))
                            << "kind " << kind << " start " << std::hex << start << " 24-bit " << depth24
                            << std::dec << " at " << x << "," << y;
                }
            }
        }
    }
    gpu_set_screen_kind(0);
}

}  // namespace
