// Widescreen configuration and the per-primitive transforms. Expected values are derived by
// hand from the margin and offset formulas: margin = ((xden - xnum) * 160 + xnum / 2) / xnum,
// native-wide offset = (4 den + (3 num - 4 den) * 320) / (8 den).
#include "support/ws_fixture.h"

namespace {
using namespace ws_test;

struct MarginCase {
    int32_t num, den, mode, guard;
    int32_t xnum, xden, margin, offset, present_w, extra;
};

TEST_F(WsTest, MarginAndOffsetTables) {
    const MarginCase cases[] = {
        {4, 3, 1, 0, 1, 1, 0, 0, 320, 0},       // 4:3: nothing widens
        {0, 0, 1, 0, 1, 1, 0, 0, 320, 0},       // zero aspect falls back to 4:3
        {16, 9, 1, 0, 3, 4, 53, 0, 320, 0},     // (1 * 160 + 1) / 3
        {16, 9, 1, 10, 3, 4, 63, 0, 320, 0},    // guard added
        {21, 9, 1, 0, 4, 7, 120, 0, 320, 0},    // (3 * 160 + 2) / 4
        {16, 9, 2, 0, 1, 1, 53, 53, 426, 106},  // (36 + 12 * 320) / 72
        {21, 9, 2, 0, 1, 1, 120, 120, 560, 240},  // (36 + 27 * 320) / 72
        {16, 9, 0, 0, 1, 1, 0, 0, 320, 0},      // mode 0
    };
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << " mode " << c.mode);
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum);
        EXPECT_EQ(ws_xden, c.xden);
        EXPECT_EQ(psx_ws_x_margin(), c.margin);
        EXPECT_EQ(ws_nw_configured_offset(), c.offset);
        EXPECT_EQ(ws_nw_present_width(), c.present_w);
        EXPECT_EQ(ws_nw_extra(), c.extra);
        EXPECT_EQ(psx_ws_activation_margin(), (uint32_t)c.margin);
    }
    gpu_ws_set_cull_guard_pixels(999);  // clamped to 256
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 53 + 256);
    gpu_ws_set_margin_override(0);  // the override is never combined with the guard
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0u);
}

TEST_F(WsTest, GameModeDecidesThePresentation) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_FALSE(gpu_ws_present_native_43());
    // Without a 2D or GTE rule and no sprite tag recently, the frame is not gameplay.
    gpu_ws_set_full_2d(0);
    EXPECT_FALSE(ws_game_mode());
    EXPECT_TRUE(gpu_ws_present_native_43());
    EXPECT_EQ(psx_ws_x_margin(), 0);
    // The GTE rule: three projected vertices make this frame and the next 45 gameplay.
    gpu_ws_set_gte_game_mode(1);
    psx_ws_note_gte_project(3);
    EXPECT_TRUE(ws_game_mode());
    s_frame_count += 45;
    EXPECT_TRUE(ws_game_mode());
    s_frame_count += 1;
    EXPECT_FALSE(ws_game_mode());
    // A gameplay-state gate decides alone: word 7 at the address is gameplay, 8 is not.
    const uint32_t values[2] = {5, 7};
    gpu_ws_set_gameplay_state_gate(0x80001000u, values, 2);
    set_ram32(0x1000, 8);
    EXPECT_FALSE(ws_game_mode());
    EXPECT_TRUE(gpu_ws_present_native_43());
    set_ram32(0x1000, 7);
    EXPECT_TRUE(ws_game_mode());
}

TEST_F(WsTest, NativeWideFullScreenRectAndBackdrop) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    int32_t x = 0, w = 320;
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, -53);
    EXPECT_EQ(w, 426);
    x = 10, w = 300;  // not covering the viewport
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(w, 300);

    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(xs, ys);  // backdrop stretch off
    EXPECT_EQ(xs[0], 0);
    gpu_ws_set_nw_backdrop(1);
    ws_nw_backdrop_stretch_quad(xs, ys);  // 160 + round(-160 * 426 / 320) = -53
    EXPECT_EQ(xs[0], -53);
    EXPECT_EQ(xs[1], 373);
    EXPECT_EQ(xs[2], -53);
    EXPECT_EQ(xs[3], 373);
    int32_t low[4] = {0, 320, 0, 320}, lys[4] = {0, 0, 63, 63};  // 63 high: too low
    ws_nw_backdrop_stretch_quad(low, lys);
    EXPECT_EQ(low[0], 0);
}

TEST_F(WsTest, NativeWideHudShiftByThirds) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);  // corners off, no packet range
    gpu_ws_set_nw_hud_corners(1);
    struct {
        int32_t x, w, d;
    } cases[] = {{10, 20, -53}, {290, 20, 53}, {150, 20, 0}, {0, 320, 0}};
    for (const auto& c : cases) EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.d) << c.x;
    gpu_ws_configure(16, 9, 0, 0, 1);  // squash mode never shifts
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);
}

TEST_F(WsTest, SquashedSpritesAroundPivotAndTag) {
    gpu_ws_configure(16, 9, 0, 1, 1);
    int32_t x = 300;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 12);  // pivot 320: 320 + round(-20 * 3 / 4)
    EXPECT_EQ(x, 305);
    x = 300;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 1), 1);
    EXPECT_EQ(ws_hud_pivot(150, 20), 160);
    EXPECT_EQ(ws_hud_pivot(10, 20), 0);

    // A sprite tagged by guest code with anchor 100 squashes around it: 100 + round(-40 * 3/4).
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    set_ram32(0x2000, 0xABCD0064u);  // low half 100
    CPUState cpu{};
    memory_attach_cpu(&cpu);
    cpu.gpr[4] = 0x80003000u;
    psx_ws_sprite_tag(&cpu);
    const uint32_t words[3] = {0x74808080u, vtx(60, 10), 0};
    as_current_command(0x00003004u, words, 3);  // first command word after the tag word
    x = 60;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 8), 6);
    EXPECT_EQ(x, 70);
    as_current_command(0xFFFFFFFFu, words, 3);
    x = 60;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 8), 0);  // no source, no tag, no HUD pivot
    EXPECT_EQ(x, 60);
}

TEST_F(WsTest, BackdropCoordinateMapping) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_backdrop_x(-1), 39);  // 160 + round(-161 * 3 / 4)
    EXPECT_EQ(psx_ws_backdrop_x(0x10000 + 160), 160);  // low half only
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_backdrop_x(-1), -1);
}

}  // namespace
