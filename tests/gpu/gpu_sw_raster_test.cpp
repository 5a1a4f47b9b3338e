// Golden pixel tests of the software rasterizer on small VRAM fixtures. Every expected value is
// derived by hand from the edge, interpolation, texel and pixel-write rules (the derivations are
// in the comments).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/renderer.h"
#include "gpu/sw_internal.h"
#include "gpu/vram_dirty.h"
#include "support/gpu_png_dump.h"

namespace {

// Bit 15 is clear, so the destination mask check never protects an untouched pixel. row_cover
// treats this value as "not drawn", so a test that counts coverage must draw in another colour.
constexpr uint16_t kBg = 0x0421;  // (1,1,1): distinguishable from black and from drawn colours

// The fixture owns the VRAM buffer and the renderer draws straight into it, which is why at() sees
// results without a read-back call. GoogleTest builds a new fixture for each test, so pixels never
// carry over, while renderer settings live outside the object and can.
class SwRaster : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, kBg);

    // Tests leave the drawing area, mask bits, blending and modulation as they last set them.
    // SetUp resets only tracking, scale and the wide configuration itself and counts on
    // sw_renderer_init for the rest.
    void SetUp() override {
        gpu_vram_dirty_set_tracking(0);
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_renderer_init(vram.data());
    }
    // The dump shows only the top-left 64 x 64 pixels, so failures in tests that draw at row 100
    // and below need another window. Scale goes back to 1 here even after a failed ASSERT, because
    // a scaled test returns early in that case.
    void TearDown() override {
        if (HasFailure()) {
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            gpu_test_write_vram_png(gpu_test_dump_dir() + "/sw_raster_" + name + ".png",
                                    vram.data(), 0, 0, 64, 64);
        }
        sw_renderer_set_scale(1);
    }
    // There is no bounds check: x = 1024 would quietly address column 0 of the next row.
    uint16_t at(int x, int y) const { return vram[(size_t)y * 1024 + x]; }
    void set(int x, int y, uint16_t v) { vram[(size_t)y * 1024 + x] = v; }
    // The drawn pixels of one row within [0, w), as x positions.
    std::vector<int> row_cover(int y, int w = 64) const {
        std::vector<int> xs;
        // Pixels at or beyond w are not looked at, so an empty result says nothing about the rest
        // of the row.
        for (int x = 0; x < w; ++x)
            if (at(x, y) != kBg) xs.push_back(x);
        return xs;
    }
    static std::vector<int> range(int a, int b) {  // [a, b)
        std::vector<int> v;
        for (int i = a; i < b; ++i) v.push_back(i);
        return v;
    }
};

// Red sits in the low five bits and bit 15 stays clear. Components are not masked, so a value
// above 31 would spill into the next channel.
uint16_t rgb(int r, int g, int b) { return (uint16_t)(r | (g << 5) | (b << 10)); }

// ---- triangle coverage ----

TEST_F(SwRaster, FlatTriangleFillRuleRightAndBottomEdgesExcluded) {
    // Edge (4,0)->(0,4) has x = 4 - y exactly, the long edge x = 0: spans [0, 4 - y).
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(row_cover(0), range(0, 4));
    EXPECT_EQ(row_cover(1), range(0, 3));
    EXPECT_EQ(row_cover(3), range(0, 1));
    // The row of the bottom vertex is excluded, so a triangle from y 0 to y 4 fills rows 0 to 3.
    EXPECT_TRUE(row_cover(4).empty());
}

TEST_F(SwRaster, SinglePixelSpanTriangle) {
    sw_draw_flat_triangle(10, 10, 11, 10, 10, 11, 0x001F);
    EXPECT_EQ(row_cover(10, 32), std::vector<int>{10});
    EXPECT_TRUE(row_cover(11, 32).empty());
    EXPECT_TRUE(row_cover(9, 32).empty());
}

TEST_F(SwRaster, FractionalEdgesRoundUpOnBothSides) {
    // Edge (0,0)->(3,5): slope = (3*2^32 + 4) / 5 = 2576980378; x(y) = (slope*y + 0xFFFFF800) >> 32
    // gives 0, 1, 2, 2, 3 for y = 0..4.
    sw_draw_flat_triangle(0, 0, 3, 5, 0, 5, 0x7C00);
    // The added 0xFFFFF800 is 2048 units short of a whole pixel. Row 1 is at 0.6 and rounds up to
    // 1, while an exact integer stays put even if the rounded slope has crept a few units above
    // it. Row 0 is therefore the empty span [0, 0).
    EXPECT_TRUE(row_cover(0).empty());
    EXPECT_EQ(row_cover(1), range(0, 1));
    EXPECT_EQ(row_cover(2), range(0, 2));
    EXPECT_EQ(row_cover(3), range(0, 2));
    EXPECT_EQ(row_cover(4), range(0, 3));
    EXPECT_TRUE(row_cover(5).empty());
}

TEST_F(SwRaster, FractionalLeftEdge) {
    // Edge (3,0)->(0,5): slope = trunc((-3*2^32 - 4) / 5) = -2576980378; x = 3, 3, 2, 2, 1 for
    // y = 0..4; right edge x = 3.
    sw_draw_flat_triangle(3, 0, 0, 5, 3, 5, 0x03E0);
    // The same rounding up now applies to the left side: 2.4 in row 1 becomes 3 and meets the
    // right edge, which leaves nothing to draw. Row 2 is at 1.8, becomes 2 and yields the single
    // pixel 2.
    EXPECT_TRUE(row_cover(0).empty());
    EXPECT_TRUE(row_cover(1).empty());
    EXPECT_EQ(row_cover(2), range(2, 3));
    EXPECT_EQ(row_cover(3), range(2, 3));
    EXPECT_EQ(row_cover(4), range(1, 3));
}

TEST_F(SwRaster, DegenerateTrianglesDrawNothing) {
    sw_draw_flat_triangle(0, 3, 5, 3, 9, 3, 0x7FFF);  // one row
    sw_draw_flat_triangle(0, 0, 2, 4, 4, 8, 0x7FFF);  // collinear
    for (int y = 0; y < 10; ++y) EXPECT_TRUE(row_cover(y).empty()) << y;
}

TEST_F(SwRaster, TriangleClippedToDrawingAreaAndVram) {
    // Both corners of the drawing area are inclusive, so 2 to 5 keeps four columns and four rows.
    // The triangle's own right edge is at x = 18 in row 2 and x = 15 in row 5, so the spans below
    // are cut by the area alone.
    sw_set_draw_area(2, 2, 5, 5);
    sw_draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x7FFF);
    EXPECT_TRUE(row_cover(1).empty());
    EXPECT_EQ(row_cover(2), range(2, 6));
    EXPECT_EQ(row_cover(5), range(2, 6));
    EXPECT_TRUE(row_cover(6).empty());
    // Bottom vertex far below VRAM: rows stop at 511, nothing wraps to the top.
    sw_set_draw_area(0, 0, 1023, 511);
    // The right edge has only moved to about x = 609.7 by row 511, so column 600 is still inside
    // there. Row 512 would land on row 0 if rows wrapped, which is what the second check looks
    // for.
    sw_draw_flat_triangle(600, 500, 610, 500, 600, 900, 0x001F);
    EXPECT_EQ(at(600, 511), 0x001F);
    EXPECT_EQ(at(600, 0), kBg);
}

// ---- gouraud ----

TEST_F(SwRaster, GouraudInterpolationTruncates) {
    // (0,0) c=0, (8,0) c=31, (0,8) c=0, red and blue. Row 0: c = trunc(x/8 * 31).
    // Row 4: right edge colour 31 + trunc(0.5 * -31) = 16 over 4 pixels: 0, 4, 8, 12.
    const uint16_t c31 = rgb(31, 0, 31);
    // The right edge pixel is excluded, so the full value 31 is never drawn. At x = 3 in row 0 the
    // value is 3 * 31 / 8 = 11.625, stored as 11.
    sw_draw_gouraud_triangle(0, 0, 0, 8, 0, c31, 0, 8, 0);
    const int row0[8] = {0, 3, 7, 11, 15, 19, 23, 27};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), rgb(row0[x], 0, row0[x])) << x;
    const int row4[4] = {0, 4, 8, 12};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, 4), rgb(row4[x], 0, row4[x])) << x;
    EXPECT_EQ(at(8, 0), kBg);
    EXPECT_EQ(at(4, 4), kBg);
}

TEST_F(SwRaster, GouraudEdgeColourIsTheExactQuotient) {
    // Long edge (0,0) red 0 to (0,23) red 23: at rows 7 and 14 the edge colour is 7 * 23 / 23 and
    // 14 * 23 / 23 exactly (a float fraction 7/23 or 14/23 times 23 falls just short of them).
    sw_draw_gouraud_triangle(0, 0, 0, 40, 0, 0, 0, 23, rgb(23, 0, 0));
    // Column 0 is the first pixel of its span, so it shows the edge colour with no horizontal step
    // added. Truncation turns a result just below 7 into 6, which makes the smallest shortfall
    // visible.
    EXPECT_EQ(at(0, 7), rgb(7, 0, 0));
    EXPECT_EQ(at(0, 14), rgb(14, 0, 0));
    EXPECT_EQ(at(0, 22), rgb(22, 0, 0));
}

// The expected value is built with blend_pixels, whose own results are pinned by hand in
// BlendModes. Here the row writer is under test: five blend settings times four mask settings take
// rows 200 to 219.
TEST_F(SwRaster, GouraudRowsBlendAndHonourMasks) {
    // A uniform-colour gouraud row of 16 pixels through every blend mode and mask setting.
    const uint16_t c = rgb(20, 9, 30);
    int row = 200;
    for (int semi = -1; semi < 4; ++semi)
        for (int mask = 0; mask < 4; ++mask, ++row) {
            // Odd pixels get bit 15 explicitly. Pixels 12 and 14 have it too, because 0x0C63 * i
            // passes 0x7FFF from i = 11 on. The protected pixels are thus mixed with the writable
            // ones inside each group of eight.
            for (int i = 0; i < 16; ++i) set(i, row, (uint16_t)((i & 1 ? 0x8000 : 0) | (0x0C63 * i)));
            const std::vector<uint16_t> dst(vram.begin() + (size_t)row * 1024,
                                            vram.begin() + (size_t)row * 1024 + 16);
            // semi = -1 stands for blending switched off; the mode is then passed as 0.
            sw_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
            // Bit 0 of mask turns on setting bit 15 on write, bit 1 turns on the check that
            // protects destinations with bit 15.
            sw_set_mask_bits(mask & 1, (mask >> 1) & 1);
            // All three vertices share one colour, so interpolation drops out, and the horizontal
            // top edge makes the first row exactly 16 pixels wide.
            sw_draw_gouraud_triangle(0, row, c, 16, row, c, 0, row + 16, c);
            for (int i = 0; i < 16; ++i) {
                const uint16_t d = dst[i];
                uint16_t want = d;
                // The check looks at the destination as it was before the draw, and a protected
                // pixel keeps all 16 bits, even when set-mask is on too.
                if (!((mask & 2) && (d & 0x8000)))
                    want = (uint16_t)((semi >= 0 ? blend_pixels(d, c, semi) : c) |
                                      ((mask & 1) ? 0x8000 : 0));
                ASSERT_EQ(at(i, row), want) << "semi " << semi << " mask " << mask << " px " << i;
            }
            sw_set_mask_bits(0, 0);
            sw_set_semi_transparency(0, 0);
            // The triangle also painted the shorter rows below its first one, down to row + 15.
            // They return to background before the next case moves down a row.
            std::fill(vram.begin() + (size_t)(row + 1) * 1024,
                      vram.begin() + (size_t)(row + 17) * 1024, kBg);
        }
}

// ---- textured triangles ----

class SwTextured : public SwRaster {
protected:
    // The low four bits select the page's x in steps of 64 (8 * 64 = 512), and bits 7 and 8 hold
    // the texel depth, where 2 means direct 15-bit colour.
    static constexpr uint16_t kPage15 = 8 | (2 << 7);  // 15-bit texels at VRAM x 512
    void SetUp() override {
        SwRaster::SetUp();
        // Red holds u and the lowest green bit holds the parity of v. No texel is 0, so none is
        // transparent, and bit 15 is clear, so none would be blended.
        for (int v = 0; v < 32; ++v)
            for (int u = 0; u < 32; ++u) set(512 + u, v, (uint16_t)(0x0400 + u + 32 * (v & 1)));
    }
    // This reads the live VRAM, so it gives the expected colour only while the test has not drawn
    // over the page.
    uint16_t texel(int u, int v) const { return at(512 + u, v); }
};

// Each vertex is passed as x, y, u, v, followed by the CLUT position and the page. No modulation
// is set, so the comparison also needs the state after SetUp to pass texels through unchanged.
TEST_F(SwTextured, UvInterpolationAcrossSpan) {
    // Row 0 runs u 0..16 over 16 pixels: u = x exactly. Row 8: u = x, v = 8.
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, kPage15);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, 0), texel(x, 0)) << x;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 8), texel(x, 8)) << x;
    EXPECT_EQ(at(16, 0), kBg);
}

TEST_F(SwTextured, UvTruncation) {
    // u 0..8 over 16 pixels: u = x / 2 truncated.
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 8, 0, 0, 16, 0, 16, 0, 0, kPage15);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, 0), texel(x / 2, 0)) << x;
}

TEST_F(SwTextured, EdgeCoordinateIsTheExactQuotient) {
    // Long edge (0,0) u 0 to (0,23) u 23: at rows 7 and 14 the texel column is 7 and 14, the exact
    // 7 * 23 / 23 and 14 * 23 / 23 (a float fraction times 23 falls just short of them).
    sw_draw_textured_triangle(0, 0, 0, 0, 40, 0, 0, 0, 0, 23, 23, 0, 0, 0, kPage15);
    // v is 0 at all three vertices, so a wrong column can come only from the interpolation of u
    // down the long edge.
    EXPECT_EQ(at(0, 7), texel(7, 0));
    EXPECT_EQ(at(0, 14), texel(14, 0));
    // Across row 0 the span from u 0 to u 0 stays at column 0; row 11 starts at u 11.
    EXPECT_EQ(at(39, 0), texel(0, 0));
    EXPECT_EQ(at(0, 11), texel(11, 0));
}

// The same triangle is drawn twice, first affine and then with perspective weights, and the images
// are compared. With equal weights the factor cancels in (u * w) / w, so both passes must pick the
// same texels.
TEST_F(SwTextured, EqualPerspectiveWeightsMatchAffine) {
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 8, 0, 0, 16, 0, 16, 0, 0, kPage15);
    std::vector<uint16_t> affine(vram.begin(), vram.begin() + 1024 * 20);
    // This wipes whole rows, including the texture at x 512. The SetUp call that follows rebuilds
    // it, and without that the second pass would sample background colour.
    std::fill(vram.begin(), vram.begin() + 1024 * 20, kBg);
    SetUp();
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 0.5f, 0.5f, 0.5f);
    // The counter moves when the weights are accepted, before anything is drawn.
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 8, 0, 0, 16, 0, 16, 0, 0, kPage15);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, y), affine[(size_t)y * 1024 + x]) << x << "," << y;
}

TEST_F(SwTextured, PerspectiveWeightsRejectNonPositive) {
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    // NaN needs its own case because w <= 0 is false for it. A test of that form would let it
    // through, whereas requiring w > 0 turns it away.
    sw_set_perspective_triangle(1, 1.0f, __builtin_nanf(""), 2.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
}

TEST_F(SwTextured, ShadedTexturedNeutralColourKeepsTexels) {
    // Each 0x80 component becomes 128 >> 3 = 16, and (t * 16) >> 4 gives back t, so 128 rather
    // than 255 is the neutral value. The last argument, 0, keeps modulation on.
    sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 16, 0, 16, 0, 0x808080, 0, 16, 0, 16,
                                     0x808080, 0, 0, kPage15, 0);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, 0), texel(x, 0)) << x;
}

TEST_F(SwTextured, ZeroAreaTexturedTriangleDrawsNothing) {
    // Precise vertices are pending as well, all at the origin, so both the integer triangle and
    // the precise one have no area.
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_draw_textured_triangle(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 0, 0, kPage15);
    for (int y = 0; y < 10; ++y) EXPECT_TRUE(row_cover(y, 16).empty());
}

// ---- texel fetch ----

TEST_F(SwRaster, FourBitClutFetch) {
    // Page x 640 (tpage 10, depth 0); indices 0..7 packed low nibble first.
    set(640, 0, 0x3210);
    set(641, 0, 0x7654);
    for (int i = 0; i < 16; ++i) set(16 + i, 500, (uint16_t)(0x1000 + 33 * i + 1));
    const uint16_t tpage = 10;
    // A halfword holds four indices, so these eight texels come from two neighbouring halfwords.
    // For u = 5 that is halfword 641, second nibble of 0x7654, which is 5.
    sw_draw_textured_rect(0, 20, 8, 1, 0, 0, 16, 500, tpage);
    for (int u = 0; u < 8; ++u) EXPECT_EQ(at(u, 20), 0x1000 + 33 * u + 1) << u;
    EXPECT_EQ(texel_fetch(5, 0, tpage, 16, 500), 0x1000 + 33 * 5 + 1);
}

TEST_F(SwRaster, SpriteOverwritingItsOwnClutReadsVramAsItGoes) {
    // Indices 0, 1, 2, 3; the sprite at (1, 50) writes entry k + 1 before pixel k + 1 reads it,
    // so every pixel ends with entry 0.
    set(640, 0, 0x3210);
    for (int i = 0; i < 16; ++i) set(i, 50, (uint16_t)(0x0100 + i));
    // Raw mode copies the palette entries unchanged, so the zero colour factors have no effect.
    sw_set_color_modulation(0, 0, 0, 1);
    // The pixel at x = 1 takes entry 0 and overwrites entry 1, which the pixel at x = 2 then
    // reads, and so on. A palette cached before the draw would give 0x0100, 0x0101, 0x0102, 0x0103
    // instead.
    sw_draw_textured_rect(1, 50, 4, 1, 0, 0, 0, 50, 10);
    for (int x = 1; x <= 4; ++x) EXPECT_EQ(at(x, 50), 0x0100) << x;
    // The same through a triangle whose rows cover the table.
    for (int i = 0; i < 16; ++i) set(i, 60, (uint16_t)(0x0200 + i));
    // The triangle is one row high, so only row 60 is drawn, with u running 0 to 3 over x 1 to 4.
    sw_draw_textured_triangle(1, 60, 0, 0, 5, 60, 4, 0, 1, 61, 0, 1, 0, 60, 10);
    for (int x = 1; x <= 4; ++x) EXPECT_EQ(at(x, 60), 0x0200) << x;
}

TEST_F(SwRaster, SpriteOverwritingItsOwnTexelsReadsVramAsItGoes) {
    // 15-bit page at (0, 0); the sprite at (1, 0) reads texel k after writing it from texel
    // k - 1, so all twelve pixels end with texel 0.
    for (int u = 0; u < 16; ++u) set(u, 0, (uint16_t)(0x0300 + u));
    // The sprite is longer than eight pixels on purpose. Code that loaded eight texels before
    // storing any would leave the old 0x0301 at x = 2.
    sw_draw_textured_rect(1, 0, 12, 1, 0, 0, 0, 0, 2 << 7);
    for (int x = 1; x <= 12; ++x) EXPECT_EQ(at(x, 0), 0x0300) << x;
    EXPECT_EQ(at(13, 0), 0x030D);
}

TEST_F(SwRaster, EightBitClutFetchHighByte) {
    // u = 255 reads pixel base + 127, high byte.
    set(640 + 127, 3, 0xAB12);
    set(0xAB, 400, 0x5555);
    set(0x12, 400, 0x2222);
    const uint16_t tpage = 10 | (1 << 7);
    // Two indices share a halfword, low byte first: u = 254 selects 0x12 and u = 255 selects 0xAB
    // from the same one.
    EXPECT_EQ(texel_fetch(255, 3, tpage, 0, 400), 0x5555);
    EXPECT_EQ(texel_fetch(254, 3, tpage, 0, 400), 0x2222);
}

TEST_F(SwRaster, PageWrapAndSecondRow) {
    // Page 15 with bit 4: rows from 256, x from 960; u = 70 wraps to column 6.
    set(6, 256 + 2, 0x1234);
    set(960 + 10, 256 + 2, 0x4321);
    const uint16_t tpage = 15 | 0x10 | (2 << 7);
    // 960 + 70 = 1030 passes the end of the row and must come back to column 6 of the same row
    // 258. A plain linear address would land in row 259.
    EXPECT_EQ(texel_fetch(70, 2, tpage, 0, 0), 0x1234);
    EXPECT_EQ(texel_fetch(10, 2, tpage, 0, 0), 0x4321);
}

TEST_F(SwRaster, TextureWindow) {
    // mask x = 1, offset x = 1: u 0 -> 8, 8 -> 8, 16 -> 24.
    for (int u = 0; u < 32; ++u) set(512 + u, 0, (uint16_t)(0x100 + u));
    const uint16_t tpage = 8 | (2 << 7);
    // The window replaces the coordinate bits chosen by the mask, in units of 8: (u & ~(mask * 8))
    // | ((offset & mask) * 8). For u = 16 that is 16 | 8 = 24, texel 0x118.
    sw_set_texture_window(1u | (1u << 10));
    EXPECT_EQ(texel_fetch(0, 0, tpage, 0, 0), 0x108);
    EXPECT_EQ(texel_fetch(8, 0, tpage, 0, 0), 0x108);
    EXPECT_EQ(texel_fetch(16, 0, tpage, 0, 0), 0x118);
    // mask y = 2, offset y = 3: v 5 -> (5 & ~16) | (2 & 2) * 8 = 21.
    set(512, 21, 0x7777);
    // Offset 3 has a bit outside mask 2, and that bit is dropped, which leaves 16 to combine with
    // 5. The x mask is now 0, so u passes through unchanged.
    sw_set_texture_window(2u << 5 | 3u << 15);
    EXPECT_EQ(texel_fetch(0, 5, tpage, 0, 0), 0x7777);
}

// ---- modulation, blending and the mask rules ----

TEST(SwPixelRules, BlendModes) {
    // Both inputs carry bit 15 and none of the expected results does: blend_pixels returns colour
    // only, and the pixel write adds the mask bit afterwards.
    const uint16_t d = rgb(3, 30, 16) | 0x8000, s = rgb(10, 31, 7) | 0x8000;
    struct Case {
        int mode;
        uint16_t want;
    } cases[] = {
        {0, rgb(6, 30, 11)},  // (d + s) >> 1
        {1, rgb(13, 31, 23)}, // min(d + s, 31)
        {2, rgb(0, 0, 9)},    // max(d - s, 0)
        {3, rgb(5, 31, 17)},  // min(d + s / 4, 31)
    };
    // In mode 3 the source is divided before the addition. Green gives 31 >> 2 = 7 and 30 + 7 =
    // 37, clamped to 31; blue gives 16 + (7 >> 2) = 17.
    for (const Case& c : cases) EXPECT_EQ(blend_pixels(d, s, c.mode), c.want) << c.mode;
    // 30 + 7 exceeds five bits while green and blue are 0, so a carry out of red would show up in
    // green.
    EXPECT_EQ(blend_pixels(rgb(30, 0, 0), rgb(31, 0, 0), 3), rgb(31, 0, 0));
}

// The operands are those of BlendModes, so the four results must equal the values pinned there.
TEST_F(SwRaster, EveryBlendModeThroughAFlatRect) {
    for (int mode = 0; mode < 4; ++mode) {
        set(mode, 30, rgb(3, 30, 16));
        sw_set_semi_transparency(1, mode);
        sw_draw_flat_rect(mode, 30, 1, 1, rgb(10, 31, 7));
    }
    EXPECT_EQ(at(0, 30), rgb(6, 30, 11));
    EXPECT_EQ(at(1, 30), rgb(13, 31, 23));
    EXPECT_EQ(at(2, 30), rgb(0, 0, 9));
    EXPECT_EQ(at(3, 30), rgb(5, 31, 17));
}

TEST_F(SwRaster, MaskCheckAndSet) {
    set(0, 0, 0x8001);
    set(1, 0, 0x0001);
    // The first argument forces bit 15 on written pixels, the second protects destinations that
    // have it. The two are tested apart here.
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(0, 0, 2, 1, 0x001F);
    EXPECT_EQ(at(0, 0), 0x8001);  // protected
    EXPECT_EQ(at(1, 0), 0x001F);
    sw_set_mask_bits(1, 0);
    sw_draw_flat_rect(0, 1, 1, 1, 0x001F);
    EXPECT_EQ(at(0, 1), 0x801F);
}

TEST_F(SwRaster, TexturedPixelRules) {
    const uint16_t tpage = 8 | (2 << 7);
    set(512, 0, 0x0000);           // transparent
    set(513, 0, 0x8000);           // black with bit 15: not transparent
    set(514, 0, rgb(31, 10, 0));   // modulated below
    set(0, 40, rgb(8, 8, 8));
    set(1, 40, rgb(8, 8, 8));
    set(2, 40, rgb(8, 8, 8));
    sw_set_color_modulation(255, 200, 0, 0);  // 31, 25, 0
    sw_draw_textured_rect(0, 40, 3, 1, 0, 0, 0, 0, tpage);
    EXPECT_EQ(at(0, 40), rgb(8, 8, 8));
    EXPECT_EQ(at(1, 40), 0x0000);  // bit 15 not carried without set-mask
    // red min((31*31)>>4, 31) = 31, green (10*25)>>4 = 15, blue 0
    EXPECT_EQ(at(2, 40), rgb(31, 15, 0));
    // Semi-transparency blends only texels with bit 15.
    set(0, 41, rgb(8, 8, 8));
    set(1, 41, rgb(8, 8, 8));
    set(2, 41, rgb(8, 8, 8));
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_semi_transparency(1, 1);
    set(514, 0, rgb(4, 4, 4));
    set(515, 0, rgb(4, 4, 4) | 0x8000);
    // u starts at 1, so the three pixels take the texels at 513, 514 and 515. Modulation by 128 is
    // neutral, which leaves blending as the only thing that changes a colour.
    sw_draw_textured_rect(0, 41, 3, 1, 1, 0, 0, 0, tpage);
    EXPECT_EQ(at(0, 41), rgb(8, 8, 8));     // 0x8000 + add -> unchanged
    EXPECT_EQ(at(1, 41), rgb(4, 4, 4));     // opaque texel replaces
    EXPECT_EQ(at(2, 41), rgb(12, 12, 12));  // blended, bit 15 dropped
    // Raw texture ignores the modulation.
    sw_set_semi_transparency(0, 0);
    sw_set_color_modulation(0, 0, 0, 1);
    sw_draw_textured_rect(0, 42, 1, 1, 2, 0, 0, 0, tpage);
    EXPECT_EQ(at(0, 42), rgb(4, 4, 4));
}

// Sixteen-pixel rows go through the eight-pixel write; every pixel must still follow the
// per-pixel rule: modulation min((t * m) >> 4, 31), blending of bit-15 texels, mask bits.
TEST_F(SwRaster, WideRowsFollowThePerPixelRule) {
    const uint16_t tpage = 8 | (2 << 7);
    // Up to 0x801F the texels come in pairs of one colour without and with bit 15, so blended and
    // opaque pixels alternate within a group of eight. 0x0000 is transparent, but its partner
    // 0x8000 is drawn as black.
    const uint16_t texels[16] = {0x0000, 0x8000, 0x7FFF, 0xFFFF, 0x1234, 0x9234, 0x0421, 0x8421,
                                 0x03E0, 0x83E0, 0x7C00, 0xFC00, 0x001F, 0x801F, 0x5555, 0xAAAA};
    uint16_t dst[16];
    // The channels run from 7 to 22 and never carry into each other or into bit 15, so here
    // exactly the odd pixels are protected by the mask check.
    for (int i = 0; i < 16; ++i) dst[i] = (uint16_t)((i & 1 ? 0x8000 : 0) | (0x1CE7 + 0x0421 * i));
    for (int u = 0; u < 16; ++u) set(512 + u, 0, texels[u]);
    // The first entry is neutral, the second scales each channel differently, the third drives
    // bright channels into the clamp, and the raw entry has dark factors that would show if they
    // were applied.
    struct Mod {
        int r, g, b, raw;
    } mods[] = {{128, 128, 128, 0}, {200, 100, 40, 0}, {255, 255, 255, 0}, {8, 8, 8, 1}};
    // Five blend settings, four modulations, four mask settings and two primitives make 160 cases,
    // on rows 100 to 259. The last triangle reaches row 274, well inside VRAM.
    int row = 100;
    for (int semi = -1; semi < 4; ++semi)
        for (const Mod& m : mods)
            for (int mask = 0; mask < 4; ++mask)
                for (int tri = 0; tri < 2; ++tri, ++row) {
                    for (int i = 0; i < 16; ++i) set(i, row, dst[i]);
                    sw_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
                    sw_set_mask_bits(mask & 1, (mask >> 1) & 1);
                    sw_set_color_modulation(m.r, m.g, m.b, m.raw);
                    if (tri)  // row 'row' of this triangle runs u 0..16 over 16 pixels
                        sw_draw_textured_triangle(0, row, 0, 0, 16, row, 16, 0, 0, row + 16, 0, 16,
                                                  0, 0, tpage);
                    else
                        sw_draw_textured_rect(0, row, 16, 1, 0, 0, 0, 0, tpage);
                    for (int i = 0; i < 16; ++i) {
                        const uint16_t t = texels[i], d = dst[i];
                        uint16_t want = d;
                        if (t != 0 && !((mask & 2) && (d & 0x8000))) {
                            uint16_t c;
                            if (m.raw) {
                                c = t & 0x7FFF;
                            } else {
                                // The factors drop to five bits first, with 16 meaning 1.0. For
                                // 100 the factor is 12, so a full channel gives (31 * 12) >> 4 =
                                // 23; for 200 it is 25, which gives 48 and is clamped to 31.
                                const int ms[3] = {m.r >> 3, m.g >> 3, m.b >> 3};
                                c = 0;
                                for (int k = 0; k < 3; ++k) {
                                    const int v = (((t >> (5 * k)) & 31) * ms[k]) >> 4;
                                    c |= (uint16_t)((v > 31 ? 31 : v) << (5 * k));
                                }
                            }
                            // Modulation comes before blending, and the choice to blend depends on
                            // the texel's own bit 15, which c no longer holds at this point.
                            if (semi >= 0 && (t & 0x8000)) c = blend_pixels(d, c, semi);
                            want = (uint16_t)(c | ((mask & 1) ? 0x8000 : 0));
                        }
                        ASSERT_EQ(at(i, row), want) << "semi " << semi << " mod " << m.r
                                                    << " mask " << mask << " tri " << tri
                                                    << " px " << i;
                    }
                    sw_set_mask_bits(0, 0);
                    sw_set_semi_transparency(0, 0);
                    if (tri) std::fill(vram.begin() + (size_t)(row + 1) * 1024,
                                       vram.begin() + (size_t)(row + 16) * 1024, kBg);
                }
}

TEST_F(SwRaster, WideShadedTexturedRowsFollowThePerPixelRule) {
    const uint16_t tpage = 8 | (2 << 7);
    const uint16_t texels[16] = {0x0000, 0x8000, 0x7FFF, 0xFFFF, 0x1234, 0x9234, 0x0421, 0x8421,
                                 0x03E0, 0x83E0, 0x7C00, 0xFC00, 0x001F, 0x801F, 0x5555, 0xAAAA};
    for (int u = 0; u < 16; ++u) set(512 + u, 0, texels[u]);
    // Left vertex (200, 30, 90) -> (25, 3, 11), right (40, 250, 128) -> (5, 31, 16).
    const uint32_t c0 = 200 | 30 << 8 | 90 << 16, c1 = 40 | 250 << 8 | 128 << 16;
    // Vertex colours are cut to five bits before interpolation, not after, so the expected steps
    // start from these values.
    const int l5[3] = {25, 3, 11}, r5[3] = {5, 31, 16};
    int row = 300;
    for (int semi = -1; semi < 4; ++semi)
        for (int raw = 0; raw < 2; ++raw)
            for (int mask = 0; mask < 4; ++mask, ++row) {
                // Bit 15 now follows i & 2, and pixels 12 and 13 gain it from the product, so only
                // pixels 0, 1, 4, 5, 8 and 9 can be written when the check is on.
                for (int i = 0; i < 16; ++i) set(i, row, (uint16_t)((i & 2 ? 0x8000 : 0) | (0x0C63 * i)));
                std::vector<uint16_t> dst(vram.begin() + (size_t)row * 1024,
                                          vram.begin() + (size_t)row * 1024 + 16);
                sw_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
                sw_set_mask_bits(mask & 1, (mask >> 1) & 1);
                // The third vertex colour has no influence on the compared row, because both ends
                // of the top edge are vertices with their own colours.
                sw_draw_shaded_textured_triangle(0, row, 0, 0, c0, 16, row, 16, 0, c1, 0, row + 16,
                                                 0, 16, 0x808080, 0, 0, tpage, raw);
                for (int i = 0; i < 16; ++i) {
                    const uint16_t t = texels[i], d = dst[i];
                    uint16_t want = d;
                    if (t != 0 && !((mask & 2) && (d & 0x8000))) {
                        uint16_t c = t & 0x7FFF;
                        if (!raw) {
                            c = 0;
                            const float f = (float)i / 16.0f;
                            for (int k = 0; k < 3; ++k) {
                                // The factor is truncated before it multiplies the texel. At i = 1
                                // red is 25 - 1.25 = 23.75, used as 23, and green is 3 + 1.75 =
                                // 4.75, used as 4.
                                int m = (int)((float)l5[k] + f * (float)(r5[k] - l5[k]));
                                m = m < 0 ? 0 : (m > 31 ? 31 : m);
                                const int v = (((t >> (5 * k)) & 31) * m) >> 4;
                                c |= (uint16_t)((v > 31 ? 31 : v) << (5 * k));
                            }
                        }
                        if (semi >= 0 && (t & 0x8000)) c = blend_pixels(d, c, semi);
                        want = (uint16_t)(c | ((mask & 1) ? 0x8000 : 0));
                    }
                    ASSERT_EQ(at(i, row), want) << "semi " << semi << " raw " << raw << " mask "
                                                << mask << " px " << i;
                }
                sw_set_mask_bits(0, 0);
                sw_set_semi_transparency(0, 0);
                std::fill(vram.begin() + (size_t)(row + 1) * 1024,
                          vram.begin() + (size_t)(row + 17) * 1024, kBg);
            }
}

// ---- rectangles ----

TEST_F(SwRaster, FlatRectangles) {
    sw_draw_flat_rect(5, 5, 1, 1, 0x7FFF);
    EXPECT_EQ(row_cover(5), std::vector<int>{5});
    sw_draw_flat_rect(5, 7, 0, 3, 0x7FFF);
    EXPECT_TRUE(row_cover(7).empty());
    // Clipping on the left shortens the rectangle and does not shift it: columns -3 to 4 leave 0
    // to 4.
    sw_draw_flat_rect(-3, 10, 8, 1, 0x7FFF);
    EXPECT_EQ(row_cover(10), range(0, 5));
}

TEST_F(SwTextured, TexturedRectWrapsUWithinPage) {
    // u + w passes 256: u wraps to 0 within the page.
    set(512 + 0, 5, 0x0101);
    set(512 + 255, 5, 0x0202);
    // The second pixel has u = 256. Without the wrap it would read x 768, outside this 256-texel
    // page.
    sw_draw_textured_rect(0, 50, 2, 1, 255, 5, 0, 0, kPage15);
    EXPECT_EQ(at(0, 50), 0x0202);
    EXPECT_EQ(at(1, 50), 0x0101);
}

TEST_F(SwTextured, StretchedRectangleSamplesEveryOtherTexel) {
    // The texture range is given as start and end corners, u 0 to 32 over 16 pixels, so u advances
    // by 2. The end value is never sampled: the mirrored case below stops at u = 1.
    sw_draw_textured_rect_scaled(0, 60, 16, 1, 0, 0, 32, 1, 0, 0, kPage15);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, 60), texel(2 * x, 0)) << x;
    // Mirrored: u runs 16 -> 0: tu = 16 + (j * -16) / 16 = 16 - j.
    sw_draw_textured_rect_scaled(0, 61, 16, 1, 16, 0, 0, 1, 0, 0, kPage15);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, 61), texel(16 - x, 0)) << x;
}

// ---- lines ----

TEST_F(SwRaster, LineBothEndsDrawn) {
    // One row of height over three steps puts y at 0, 1/3, 2/3 and 1, rounded to the nearest row,
    // so the step falls between x = 1 and x = 2.
    sw_draw_line(0, 0, 3, 1, 0x7FFF);
    EXPECT_EQ(row_cover(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(row_cover(1), (std::vector<int>{2, 3}));
    // A line of no length has zero steps to divide by and must still draw its one pixel.
    sw_draw_line(10, 10, 10, 10, 0x7FFF);
    EXPECT_EQ(row_cover(10), std::vector<int>{10});
    // Reversed direction covers the same steep line from the other end.
    sw_draw_line(20, 23, 20, 20, 0x001F);
    for (int y = 20; y <= 23; ++y) EXPECT_EQ(at(20, y), 0x001F) << y;
}

TEST_F(SwRaster, ShadedLineSteps) {
    sw_draw_shaded_line(0, 0, rgb(0, 0, 0), 4, 0, rgb(31, 0, 0));
    // 31 * x / 4 is truncated, so 7.75 becomes 7. Unlike a triangle span, a line includes its end
    // point and therefore reaches 31.
    const int want[5] = {0, 7, 15, 23, 31};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(at(x, 0), rgb(want[x], 0, 0)) << x;
    // With start and end in the same place, the start colour is the one drawn.
    sw_draw_shaded_line(0, 2, rgb(5, 0, 0), 0, 2, rgb(31, 0, 0));
    EXPECT_EQ(at(0, 2), rgb(5, 0, 0));
}

TEST_F(SwRaster, LineClippedToDrawingArea) {
    sw_set_draw_area(2, 0, 4, 10);
    sw_draw_line(0, 0, 6, 0, 0x7FFF);
    EXPECT_EQ(row_cover(0), range(2, 5));
}

// ---- fills, copies, transfers ----

TEST_F(SwRaster, FillWrapsAndIgnoresMask) {
    set(1020, 0, 0x8000);
    sw_set_mask_bits(0, 1);
    // Column 1020 holds bit 15 and the check is on, yet the fill must overwrite it, unlike a drawn
    // rectangle.
    sw_fill_rect(1016, 0, 16, 1, 0x1234);
    for (int x = 1016; x < 1024; ++x) EXPECT_EQ(at(x, 0), 0x1234) << x;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), 0x1234) << x;
    EXPECT_EQ(at(8, 0), kBg);
    sw_fill_rect(0, 510, 16, 4, 0x4321);
    for (int y : {510, 511, 0, 1}) EXPECT_EQ(at(3, y), 0x4321) << y;
    EXPECT_EQ(at(3, 2), kBg);
}

TEST_F(SwRaster, CopyRowsTopToBottom) {
    for (int x = 0; x < 4; ++x) set(x, 0, (uint16_t)(0x100 + x));
    // The destination overlaps the source one row down. Row 1 is written before it is read as the
    // source for row 2, so the first row repeats through row 3.
    sw_copy_rect(0, 0, 0, 1, 4, 3);
    for (int y = 1; y <= 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), 0x100 + x) << x << "," << y;
    // Within one row the copy is exact.
    for (int x = 0; x < 8; ++x) set(x, 20, (uint16_t)(0x200 + x));
    sw_copy_rect(0, 20, 2, 20, 4, 1);
    // Columns 2 and 3 are both source and destination. They must be read before they are
    // overwritten: a simple left-to-right copy would put 0x200 and 0x201 at x 4 and 5.
    const uint16_t want[8] = {0x200, 0x201, 0x200, 0x201, 0x202, 0x203, 0x206, 0x207};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 20), want[x]) << x;
}

TEST_F(SwRaster, CopyWrapsAndHonoursMaskFlags) {
    set(1022, 30, 1);
    set(1023, 30, 2);
    set(0, 30, 3);
    set(1, 30, 4);
    set(11, 40, 0x8000);
    sw_set_mask_bits(1, 1);
    // The source runs through columns 1022, 1023, 0 and 1 of the same row 30. Set-mask adds bit 15
    // to each pixel written, so 1 arrives as 0x8001.
    sw_copy_rect(1022, 30, 10, 40, 4, 1);
    EXPECT_EQ(at(10, 40), 0x8001);
    EXPECT_EQ(at(11, 40), 0x8000);  // masked destination kept
    EXPECT_EQ(at(12, 40), 0x8003);
    EXPECT_EQ(at(13, 40), 0x8004);
}

TEST_F(SwRaster, TransferInWrapsAndOutReadsBack) {
    const uint16_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The block hangs over the bottom right corner, so both axes wrap: the second source row goes
    // to VRAM row 0.
    sw_vram_transfer_in(1022, 511, 4, 2, px);
    EXPECT_EQ(at(1022, 511), 1);
    EXPECT_EQ(at(1023, 511), 2);
    EXPECT_EQ(at(0, 511), 3);
    EXPECT_EQ(at(1, 511), 4);
    EXPECT_EQ(at(1022, 0), 5);
    EXPECT_EQ(at(1, 0), 8);
    uint16_t out[8] = {};
    sw_vram_transfer_out(1022, 511, 4, 2, out);
    EXPECT_EQ(0, std::memcmp(out, px, sizeof px));
    EXPECT_EQ(sw_vram_read(1024 + 5, 512 + 7), at(5, 7));
}

TEST_F(SwRaster, DrawAreaSetterClamps) {
    // Each coordinate is clamped on its own, x to 0..1023 and y to 0..511. The corners are not put
    // in order, so top 511 stays below bottom 0.
    sw_set_draw_area(-5, 600, 2000, -1);
    int a, b, c, d;
    sw_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 511);
    EXPECT_EQ(c, 1023);
    EXPECT_EQ(d, 0);
}

// ---- bilinear sampling ----

TEST_F(SwRaster, BilinearWeights) {
    const uint16_t tpage = 8 | (2 << 7);
    set(512 + 10, 10, rgb(4, 0, 0) | 0x8000);
    set(512 + 9, 10, rgb(8, 0, 0) | 0x8000);
    set(512 + 10, 9, rgb(12, 0, 0));
    set(512 + 9, 9, rgb(16, 0, 0));
    // Fractions one half: the main texel alone.
    EXPECT_EQ(texel_fetch_bilinear(10.5f, 10.5f, tpage, 0, 0), rgb(4, 0, 0) | 0x8000);
    // Fractions 0: neighbours at -1 on both axes, equal weights: (4+8+12+16)/4 = 10, half masked.
    EXPECT_EQ(texel_fetch_bilinear(10.0f, 10.0f, tpage, 0, 0), rgb(10, 0, 0) | 0x8000);
    // A transparent neighbour is left out: (4+8+12)/3 = 8.
    set(512 + 9, 9, 0);
    // The remaining weights are scaled back to a sum of one, so the missing neighbour does not
    // darken the result. Two of the three texels left have bit 15, which is over half, so it stays
    // set.
    EXPECT_EQ(texel_fetch_bilinear(10.0f, 10.0f, tpage, 0, 0), rgb(8, 0, 0) | 0x8000);
    // A transparent main texel makes the result transparent.
    set(512 + 10, 10, 0);
    // The main texel alone decides transparency, although two opaque neighbours are still there.
    EXPECT_EQ(texel_fetch_bilinear(10.0f, 10.0f, tpage, 0, 0), 0);
}

// ---- scaled passes ----

TEST_F(SwRaster, ScaleSettings) {
    // Requests are clamped to 1..4 instead of being refused.
    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
    sw_renderer_set_scale(9);
    EXPECT_EQ(sw_renderer_scale(), 4);
    sw_renderer_set_scale(1);
    EXPECT_EQ(sw_renderer_scale(), 1);
}

TEST_F(SwTextured, ScaleTwoAgreesWithScaleOneAfterDownsampling) {
    sw_renderer_set_scale(2);
    ASSERT_EQ(sw_renderer_scale(), 2);
    // This has to be a copy, because the transfer writes into vram and would otherwise read from
    // the buffer it is filling.
    const std::vector<uint16_t> image = vram;  // the scaled copy starts black: upload
    sw_vram_transfer_in(0, 0, 1024, 512, image.data());
    // Flat, gouraud and textured triangles with edges whose coverage scales exactly, a sprite,
    // a fill and a line.
    sw_draw_flat_triangle(0, 100, 8, 100, 0, 108, 0x7C00);
    sw_draw_gouraud_triangle(20, 100, 0, 28, 100, rgb(31, 0, 31), 20, 108, 0);
    sw_draw_textured_triangle(40, 100, 0, 0, 56, 100, 16, 0, 40, 116, 0, 16, 0, 0, kPage15);
    sw_draw_textured_rect(60, 100, 16, 16, 0, 0, 0, 0, kPage15);
    sw_fill_rect(80, 100, 16, 4, 0x1111);
    sw_draw_line(100, 100, 107, 103, 0x03E0);
    std::vector<uint32_t> hi(2048 * 64);
    // The pitch is given in bytes, hence the factor 4, and the return value is the number of
    // pixels produced: 1024 x 32 at scale 2 gives 2048 * 64.
    ASSERT_EQ(sw_render_display_hires(hi.data(), 2048 * 4, 0, 100, 1024, 32), 2048 * 64);
    std::vector<uint32_t> lo(1024 * 32);
    ASSERT_EQ(sw_render_display(lo.data(), 1024 * 4, 0, 100, 1024, 32), 1024 * 32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 110; ++x) {
            // Only the top left sample of each 2 x 2 block is compared here. Along a slanted
            // triangle edge the other three samples may legitimately differ from the native pixel.
            const uint32_t h = hi[(size_t)(2 * y) * 2048 + 2 * x];
            ASSERT_EQ(h, lo[(size_t)y * 1024 + x]) << x << "," << y;
            // Sprites, fills and lines fill whole 2 x 2 blocks.
            if ((x >= 60 && x < 96) || x >= 100) {
                ASSERT_EQ(hi[(size_t)(2 * y + 1) * 2048 + 2 * x + 1], h) << x << "," << y;
            }
        }
}

TEST_F(SwTextured, ScaledSpriteTexelBlocks) {
    sw_renderer_set_scale(2);
    sw_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, kPage15);
    std::vector<uint32_t> hi(32 * 32);
    sw_render_display_hires(hi.data(), 32 * 4, 0, 0, 16, 16);
    std::vector<uint32_t> one(1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Each expected colour is read through the native display path as a single pixel of
            // the texture page, so both sides go through a conversion to 32 bits and no colour
            // table is needed in the test.
            sw_render_display(one.data(), 4, 512 + x / 2, y / 2, 1, 1);
            ASSERT_EQ(hi[(size_t)y * 32 + x], one[0]) << x << "," << y;
        }
}

TEST_F(SwRaster, PreciseVerticesMoveOnlyTheScaledPass) {
    // The scale must be 2 before the upload that follows, so that the background reaches the
    // scaled copy, where hi[0] is later expected to show it.
    sw_renderer_set_scale(2);
    const std::vector<uint16_t> image = vram;
    sw_vram_transfer_in(0, 0, 1024, 512, image.data());
    // Integer triangle (0,0),(8,0),(0,8); precise vertices shifted by +0.5 pixel in x.
    sw_set_precise_triangle(1, 0x8000, 0, 8 * 65536 + 0x8000, 0, 0x8000, 8 * 65536);
    // The precise coordinates are 16.16 fixed point, so 0x8000 is half a pixel, which becomes one
    // whole pixel at scale 2.
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);
    std::vector<uint32_t> hi(32 * 16);
    sw_render_display_hires(hi.data(), 32 * 4, 0, 0, 16, 8);
    EXPECT_EQ(row_cover(0), range(0, 8));  // native pass unchanged
    // Scaled vertices: round(2 * p / 65536) = (1,0), (17,0), (1,16): row 0 covers 1..16.
    EXPECT_EQ(hi[0], 0xFF080808u);  // background (1,1,1)
    EXPECT_EQ(hi[1], 0xFFFFFFFFu);
    EXPECT_EQ(hi[16], 0xFFFFFFFFu);
    // The precise data is used once.
    sw_draw_flat_triangle(0, 4, 8, 4, 0, 12, 0x7FFF);
    // Left-over precise vertices would start this triangle at scaled x = 1 again and leave hi[0]
    // as background. White there shows that the integer vertices were used.
    sw_render_display_hires(hi.data(), 32 * 4, 0, 4, 16, 8);
    EXPECT_EQ(hi[0], 0xFFFFFFFFu);
}

}  // namespace
