// Renderer selection and forwarders, VRAM dirty rows, scan-out, wide surfaces, screen colour
// tables and the GP0 diagnostics ring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/screen_colour.h"
#include "gpu/vram_dirty.h"
#include "renderers/vk/vk_renderer.h"
#include "gpu/widescreen.h"
#include "support/gpu_png_dump.h"
#include "support/own_process.h"

namespace {

// ---- renderer table ----

TEST(GpuRendererTable, SoftwareIsCurrentAndUnknownIdsSelectItSilently) {
    // This check holds only while no earlier test in the process leaves another renderer selected,
    // so a test that switches has to put 0 back.
    EXPECT_EQ(gr_backend(), 0);
    testing::internal::CaptureStdout();
    // Id 7 names no renderer. The call falls back to software without printing, whereas selecting
    // 1 or 2 prints a line.
    gr_set_backend(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(gr_wide_supported(), 1);
    EXPECT_STREQ(SW_BACKEND.name, "software");
}

TEST(GpuRendererTable, OpenGlAndVulkanAreSelectedByName) {
    testing::internal::CaptureStdout();
    gr_set_backend(1);
    // GetCapturedStdout also ends the capture. That has to happen before the next CaptureStdout,
    // because googletest allows one stdout capture at a time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarnok: renderer = opengl (opengl)\n");
    EXPECT_EQ(gr_backend(), 1);
    testing::internal::CaptureStdout();
    gr_set_backend(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarnok: renderer = vulkan (vulkan)\n");
    EXPECT_EQ(gr_backend(), 2);
    EXPECT_EQ(vk_backend_get()->wide_dump_full, nullptr);  // the one operation Vulkan does not offer
    // The selection outlives the test, so software is put back for the tests that assume it.
    gr_set_backend(0);
}

TEST(GpuRendererTable, ForwardersReachTheSoftwareRenderer) {
    // VRAM is 1024 x 512 halfwords stored row by row, so pixel (x, y) is at index y * 1024 + x.
    std::vector<uint16_t> vram(1024 * 512, 0);
    gr_set_backend(0);
    gr_init(vram.data());
    gr_set_scale(1);
    gr_vram_write(3, 4, 0x1234);
    EXPECT_EQ(gr_vram_read(3, 4), 0x1234);
    gr_fill_rect(0, 10, 16, 1, 0x4321);
    // The fill covers x 0 to 15 of row 10, and this is its last pixel. Reading it from the vector
    // shows that the renderer writes into the caller's memory.
    EXPECT_EQ(vram[10 * 1024 + 15], 0x4321);
    uint32_t out[2];
    // The second argument is the output pitch in bytes: 2 pixels of 4 bytes make 8. The result is
    // the number of pixels written.
    EXPECT_EQ(gr_render_display(out, 8, 3, 4, 2, 1), 2);
    EXPECT_EQ(out[0], 0xFFA58C21u);  // 0x1234: r 20 -> 0xA5, g 17 -> 0x8C, b 4 -> 0x21
}

// ---- VRAM dirty rows ----

class GpuVramDirty : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
    // Tracking is switched off here and again in TearDown, because the setting is shared by the
    // whole process. A test that needs it must turn it on itself.
    void SetUp() override {
        gr_set_backend(0);
        sw_renderer_set_scale(1);
        sw_renderer_init(vram.data());
        gpu_vram_dirty_set_tracking(0);
    }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

// With tracking off, a clear has no effect: all 512 rows keep counting as dirty, so a consumer
// that skips unchanged rows skips none.
TEST_F(GpuVramDirty, OffMeansEverythingDirty) {
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(GpuVramDirty, RowsAccumulateAndWrap) {
    EXPECT_EQ(gpu_vram_dirty_set_tracking(1), 1);
    // Turning tracking on starts with every row dirty, so writes made before that moment are not
    // missed. The first clear gives the empty baseline.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    sw_fill_rect(0, 510, 16, 2, 0x1111);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    const uint64_t* m = gpu_vram_dirty_mask();
    // The mask has one bit per row, 64 rows to a word. Rows 510 and 511 are 7 * 64 + 62 and 7 * 64
    // + 63, hence bits 62 and 63 of word 7.
    EXPECT_EQ(m[7], 3ull << 62);
    gpu_vram_dirty_clear();
    // Three rows from 511 wrap past the bottom to 511, 0 and 1: bit 63 of word 7 and bits 0 and 1
    // of word 0. The mask pointer taken earlier is expected to show the new state.
    gpu_vram_dirty_mark_rows(511, 3);
    EXPECT_EQ(m[7], 1ull << 63);
    EXPECT_EQ(m[0], 3ull);
    gpu_vram_dirty_clear();
    // The arguments are x, y, width and height. A rectangle of zero width marks nothing, even
    // though it is 3 rows high.
    gpu_vram_dirty_mark_rect(0, 5, 0, 3);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_rect(0, 0, 1024, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
}

TEST_F(GpuVramDirty, RasterizerMarksOnlyWrittenRows) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_draw_flat_triangle(0, 100, 4, 100, 0, 104, 0x7FFF);  // rows 100..103
    // Unlike the triangle, whose bottom row 104 is left out, a line includes both end points. It
    // adds rows 200 and 201, which makes 4 + 2 = 6 rows in all.
    sw_draw_line(0, 200, 0, 201, 0x7FFF);
    // A texel 0 sprite writes nothing and marks nothing.
    sw_draw_textured_rect(0, 300, 4, 4, 0, 0, 0, 0, 8 | (2 << 7));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 6);
    const uint64_t* m = gpu_vram_dirty_mask();
    // Word 1 starts at row 64, so rows 100 to 103 are its bits 36 to 39. Word 3 starts at row 192,
    // which puts rows 200 and 201 at bits 8 and 9.
    EXPECT_EQ(m[1], 0xFull << (100 - 64));
    EXPECT_EQ(m[3], 3ull << (200 - 192));
}

TEST(GpuVramDirtyEnv, VerifySwitchReadOnce) {
    struct Case {
        // A null pointer means that the variable is removed from the environment before the first
        // read.
        const char* value;
        int want;
    } cases[] = {{"0", 0}, {"yes", 1}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        // The first read fixes the answer for the life of the process, so each case runs in a
        // child. The child then sets the variable to the opposite value and reads again: with
        // "yes" the first read gives 1, and it must still give 1 after the change to "0".
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
                else
                    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
                const int first = gpu_vram_dirty_verify_enabled();
                setenv("PSX_NET_VRAM_DIRTY_VERIFY", first ? "0" : "1", 1);
                std::exit(first == c.want && gpu_vram_dirty_verify_enabled() == first ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
}

// ---- scan-out ----

class GpuScanout : public GpuVramDirty {};

// A VRAM pixel holds red in bits 0 to 4, green in 5 to 9 and blue in 10 to 14, while the output is
// 0xAARRGGBB with alpha FF. Bit 15 does not reach the output, so 0x8000 comes out as opaque black.
TEST_F(GpuScanout, ArgbConversion) {
    vram[0] = 0x7FFF;
    vram[1] = 0x8000;
    vram[2] = 0x001F;
    vram[3] = 0x0421;  // 1 -> (1 << 3) | (1 >> 2) = 8
    uint32_t out[4];
    ASSERT_EQ(sw_render_display(out, 16, 0, 0, 4, 1), 4);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFFFF0000u);
    EXPECT_EQ(out[3], 0xFF080808u);
    EXPECT_EQ(sw_render_display(out, 16, 0, 0, 0, 1), 0);
}

TEST_F(GpuScanout, WrapsColumnsAndHonoursPitch) {
    // Row 7 gets a repeating red ramp while row 8 stays zero. A read that ran on past column 1023
    // instead of wrapping to column 0 of the same row would therefore show black and fail.
    for (int x = 0; x < 1024; ++x) vram[(size_t)7 * 1024 + x] = (uint16_t)(x & 31);
    std::vector<uint32_t> out(2 * 400, 0xDEADBEEF);
    // The 320 columns from 960 are 960 to 1023 followed by 0 to 255. The return value counts the
    // pixels of both rows, 2 * 320 = 640, and not the unused part of the pitch.
    ASSERT_EQ(sw_render_display(out.data(), 400 * 4, 960, 7, 320, 2), 640);
    for (int j = 0; j < 320; ++j) {
        const uint32_t c = (uint32_t)((960 + j) & 1023) & 31;
        ASSERT_EQ(out[j], 0xFF000000u | ((c << 3 | c >> 2) << 16)) << j;
    }
    EXPECT_EQ(out[320], 0xDEADBEEFu);  // the pitch leaves the rest of the row alone
}

TEST_F(GpuScanout, HiresAtScaleOneIsPlain) {
    vram[5] = 0x1234;
    uint32_t a[8], b[8];
    // At scale 1 the high-resolution path has to agree with the plain one in the pixel count as
    // well as in every pixel.
    EXPECT_EQ(sw_render_display_hires(a, 32, 0, 0, 8, 1), sw_render_display(b, 32, 0, 0, 8, 1));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], b[i]);
}

// ---- wide surfaces ----

TEST_F(GpuScanout, WideSurfaceCacheHasFourSlots) {
    // The arguments are the surface width and the column at which x 0 of the display sits: 428 =
    // 54 + 320 + 54.
    sw_wide_configure(428, 54);
    EXPECT_EQ(sw_wide_width(), 428);
    // Each new display origin takes one of the four surfaces, so these calls use them all up.
    for (int x : {0, 256, 512, 768}) sw_wide_set_target(x);
    sw_wide_set_target(896);  // fifth display origin: no surface, VRAM only
    sw_draw_flat_rect(896, 0, 4, 1, 0x7FFF);
    std::vector<uint32_t> row(428);
    EXPECT_EQ(sw_render_wide_display(row.data(), 428 * 4, 896, 0, 1), 0);
    // Drawing into the surface of x 0: VRAM x 0 sits at surface column 54.
    sw_wide_set_target(0);
    // The rectangle covers x -10 to 9. With offset 54 that is columns 44 to 63, and the checks
    // below look at both edges and the pixel just outside each.
    sw_draw_flat_rect(-10, 3, 20, 1, 0x001F);
    ASSERT_EQ(sw_render_wide_display(row.data(), 428 * 4, 0, 3, 1), 428);
    EXPECT_EQ(row[44], 0xFFFF0000u);  // x -10 lands in the left margin
    EXPECT_EQ(row[43], 0xFF000000u);
    EXPECT_EQ(row[63], 0xFFFF0000u);
    EXPECT_EQ(row[64], 0xFF000000u);
    // Same width, new offset: contents kept.
    sw_wide_configure(428, 60);
    sw_wide_set_target(0);
    ASSERT_EQ(sw_render_wide_display(row.data(), 428 * 4, 0, 3, 1), 428);
    // The new offset does not move pixels already drawn: the red run still starts at column 44,
    // not at 50.
    EXPECT_EQ(row[44], 0xFFFF0000u);
    // Margin clear of the left side only.
    sw_wide_clear_margins(0, 3, 1, 0x03E0, 1);
    sw_render_wide_display(row.data(), 428 * 4, 0, 3, 1);
    EXPECT_EQ(row[0], 0xFF00FF00u);
    // With offset 60 the left margin is columns 0 to 59. Column 60 is the first one outside it and
    // keeps its red from the rectangle at 44 to 63.
    EXPECT_EQ(row[59], 0xFF00FF00u);
    EXPECT_EQ(row[60], 0xFFFF0000u);
    // Width 0 turns the wide surfaces off. They are shared state, so leaving them on would affect
    // later tests.
    sw_wide_configure(0, 0);
}

TEST_F(GpuScanout, WideClearsDisplayAndDump) {
    sw_wide_configure(100, 0);
    sw_wide_clear_margins(0, 0, 512, 0x7FFF, 3);  // offset 0: nothing
    // Of the 20 rows from 500, just 500 to 511 exist. The rest are dropped and do not wrap to the
    // top, which the dump below confirms: row 0 is black and row 511 is red.
    sw_wide_clear(0, 500, 20, 0x001F);
    std::vector<uint32_t> out(100 * 20);
    ASSERT_EQ(sw_render_wide_display(out.data(), 400, 0, 500, 20), 2000);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[19 * 100 + 99], 0xFFFF0000u);  // row 511 repeated
    std::vector<uint32_t> small(10);
    uint32_t w = 7, h = 7;
    // The dump needs 100 * 512 = 51200 pixels of room. With space for 10 it returns 0 and leaves
    // the size outputs alone, so the 7 put there beforehand survives.
    EXPECT_EQ(sw_wide_dump_full(small.data(), 10, &w, &h, 0), 0);
    EXPECT_EQ(w, 7u);
    std::vector<uint32_t> full(100 * 512);
    EXPECT_EQ(sw_wide_dump_full(full.data(), 100 * 512, &w, &h, 0), 100 * 512);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 512u);
    EXPECT_EQ(full[0], 0xFF000000u);
    EXPECT_EQ(full[511 * 100], 0xFFFF0000u);
    sw_wide_configure(0, 0);
    EXPECT_EQ(sw_render_wide_display(out.data(), 400, 0, 500, 20), 0);
}

TEST_F(GpuScanout, LinesRunIntoTheWideMargins) {
    sw_wide_configure(340, 10);
    sw_wide_set_target(0);
    sw_set_draw_area(0, 0, 319, 239);
    // The drawing area starts at x 0, yet the wide surface also takes the part to its left: x -5
    // to 2 lands in columns 5 to 12. In VRAM the line begins at x 0.
    sw_draw_line(-5, 2, 2, 2, 0x7FFF);
    std::vector<uint32_t> row(340);
    sw_render_wide_display(row.data(), 340 * 4, 0, 2, 1);
    EXPECT_EQ(row[5], 0xFFFFFFFFu);  // x -5
    EXPECT_EQ(row[12], 0xFFFFFFFFu);
    EXPECT_EQ(vram[2 * 1024 + 0], 0x7FFF);
    sw_wide_configure(0, 0);
}

TEST_F(GpuScanout, TrianglesAndSpritesAlsoDrawIntoTheWideTarget) {
    sw_wide_configure(340, 10);
    sw_wide_set_target(0);
    sw_set_draw_area(0, 0, 319, 239);
    // Row 0 covers x -2..5; the surface shows it from column 8, the VRAM from x 0.
    sw_draw_flat_triangle(-2, 0, 6, 0, -2, 8, 0x001F);
    std::vector<uint32_t> row(340);
    sw_render_wide_display(row.data(), 340 * 4, 0, 0, 1);
    EXPECT_EQ(row[7], 0xFF000000u);
    EXPECT_EQ(row[8], 0xFFFF0000u);
    EXPECT_EQ(row[15], 0xFFFF0000u);
    // Column 16 is x 6, the right edge of the triangle, which is not drawn. The VRAM copy follows
    // the same rule, so x 6 stays zero there.
    EXPECT_EQ(row[16], 0xFF000000u);
    EXPECT_EQ(vram[0], 0x001F);
    EXPECT_EQ(vram[6], 0);
    // A sprite beyond the right edge of the drawing area shows in the right margin.
    for (int u = 0; u < 4; ++u) vram[(size_t)44 * 1024 + 512 + u] = 0x03E0;
    // In the page word, 8 puts the texture base at x 512 and 2 << 7 selects direct 15-bit texels.
    // With v 44 the sprite reads the four texels just written, and x 322 to 325 lands in columns
    // 332 to 335.
    sw_draw_textured_rect(322, 5, 4, 1, 0, 44, 0, 0, 8 | (2 << 7));
    sw_render_wide_display(row.data(), 340 * 4, 0, 5, 1);
    EXPECT_EQ(row[332], 0xFF00FF00u);
    EXPECT_EQ(row[335], 0xFF00FF00u);
    EXPECT_EQ(vram[(size_t)5 * 1024 + 322], 0);  // clipped in VRAM
    sw_wide_disable_target();
    sw_draw_flat_triangle(100, 10, 104, 10, 100, 14, 0x7FFF);
    sw_render_wide_display(row.data(), 340 * 4, 0, 10, 1);
    EXPECT_EQ(row[110], 0xFF000000u);  // no target: VRAM only
    sw_wide_configure(0, 0);
}

// ---- screen colour tables ----

struct LutCase {
    int kind;
    double strength;
    int gamut;
    // The raw 15-bit VRAM colour. For example 16912 is 16 in all three channels, a middle grey.
    uint16_t colour;
    uint8_t r, g, b;
};

TEST(GpuScreenColour, Tables) {
    // Reference values computed with an independent double-precision evaluation of the model
    // (python, standard library).
    const LutCase cases[] = {
        {1, -1, 0, 0, 13, 13, 13},           {2, -1, 0, 0, 29, 29, 29},
        {3, -1, 0, 0, 7, 7, 7},              {1, -1, 0, 16912, 121, 121, 121},
        {1, 5, 0, 16912, 107, 107, 107},     {1, -1, 0, 31, 239, 39, 13},
        {2, -1, 0, 31 << 5, 67, 240, 29},    {3, -1, 0, 31 << 10, 28, 35, 246},
        {1, -1, 1, 31, 220, 62, 37},         {1, -1, 0, 0x7FFF, 246, 246, 246},
    };
    // Black does not map to 0: colour 0 gives 13, 29 or 7 depending on the kind. Strength and
    // gamut matter too, as the same grey gives 121 at strength -1 and 107 at 5.
    for (const LutCase& c : cases) {
        const ColorLutParams p{c.kind, c.strength, c.gamut};
        ColorLut* lut = color_lut_create(&p);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(lut), 0);
        uint8_t r, g, b;
        color_lut_map555(lut, c.colour, &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.kind << " " << c.colour;
        EXPECT_EQ(g, c.g) << c.kind << " " << c.colour;
        EXPECT_EQ(b, c.b) << c.kind << " " << c.colour;
        // Bit 15 is not part of the colour, so setting it must not change the result.
        color_lut_map555(lut, (uint16_t)(c.colour | 0x8000), &r, &g, &b);
        EXPECT_EQ(r, c.r);
        color_lut_destroy(lut);
    }
}

TEST(GpuScreenColour, PassthroughAndNames) {
    // Null parameters still produce a table, one that only widens 5 bits to 8: 31 becomes 255 and
    // 1 becomes 8, as in the plain scan-out.
    ColorLut* lut = color_lut_create(nullptr);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(lut), 1);
    uint8_t r, g, b;
    color_lut_map555(lut, 0x7FFF, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(b, 255);
    color_lut_map555(lut, 0x0001, &r, &g, &b);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 0);
    color_lut_map555(lut, 0x0400, &r, &g, &b);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(r, 0);
    color_lut_destroy(lut);
    color_lut_destroy(nullptr);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
    int k = 9;
    // Names are matched with case: "crt" is accepted elsewhere, "CRT" is not. A failed lookup
    // leaves the output at its old value, here 9.
    EXPECT_EQ(screen_kind_from_name("CRT", &k), 0);
    EXPECT_EQ(k, 9);
    EXPECT_EQ(screen_kind_from_name("trinitron", &k), 1);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(screen_kind_from_name(nullptr, &k), 0);
}

// Runs in a child process, since it changes the environment and the GPU's screen setting, and
// returns the exit code: 0 when both steps behave. The first step shows that an unknown name in
// the variable leaves the configured kind in force, the second that a known name overrides it.
int screen_kind_child() {
    setenv("PSX_SCREEN", "bogus", 1);
    gpu_init();
    gpu_get_vram()[0] = 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    gpu_set_screen_kind(2);
    uint8_t r = 0, g = 0, b = 0;
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    const bool kept = r == 29;  // composite black
    setenv("PSX_SCREEN", "crt", 1);
    // The kind is already 2, so setting 2 again would not count as a change. Going through 1
    // forces the rebuild that picks up the new variable.
    gpu_set_screen_kind(1);
    gpu_set_screen_kind(2);  // a change rebuilds; the variable now names crt
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    // 13 is the black level of kind 1. As kind 2 was set last, it can only have come from the
    // variable.
    return kept && r == 13 ? 0 : 1;
}

TEST(GpuScreenColour, DisplayPathUsesConfiguredKindUnlessEnvNamesOne) {
    EXPECT_EXIT(std::exit(screen_kind_child()), ::testing::ExitedWithCode(0), "");
}

// ---- diagnostics ----

TEST(GpuDiagnostics, RingRecordsPacketsAndPolylineStarts) {
    gpu_init();
    // The counter may already hold packets from earlier tests, so the checks compare differences.
    const uint64_t total0 = gpu_gp0_ring_total();
    gpu_write_gp0(0x48000000u);  // polyline start: one word
    gpu_write_gp0(0x55555555u);
    gpu_write_gp0(0x55555555u);
    gpu_write_gp0(0x55555555u);
    const uint32_t quad[12] = {0x3C000000u, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (uint32_t w : quad) gpu_write_gp0(w);
    // Two records for 16 words: one for the polyline start and one for the quad. The three
    // 0x55555555 words that finish the polyline add none.
    EXPECT_EQ(gpu_gp0_ring_total(), total0 + 2);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 1048576u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    uint32_t first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    std::vector<GpuGp0RingRecord> recs(4096);
    const int n = gpu_gp0_ring_dump_frame(last, recs.data(), (int)recs.size());
    ASSERT_GE(n, 2);
    // A dump lists a frame from oldest to newest, so the two packets just sent are at its end.
    // This works only while the frame fits in the 4096 records, because a full buffer keeps the
    // oldest ones.
    const GpuGp0RingRecord& poly = recs[n - 2];
    EXPECT_EQ(poly.command, 0x48);
    EXPECT_EQ(poly.word_count, 1);
    // Words beyond word_count read as zero, so nothing from an earlier packet shows through.
    for (int i = 1; i < 12; ++i) EXPECT_EQ(poly.words[i], 0u);
    const GpuGp0RingRecord& q = recs[n - 1];
    EXPECT_EQ(q.word_count, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(q.words[i], quad[i]);
    EXPECT_EQ(q.source_addr, 0xFFFFFFFFu);
    EXPECT_EQ(gpu_gp0_ring_dump_frame(last, recs.data(), 0), 0);
}

TEST(GpuDiagnostics, CountersAndTransferHistory) {
    gpu_init();
    uint64_t nop0, fill0, draw0, env0, copy0;
    gpu_get_gp0_stats(&nop0, &fill0, &draw0, &env0, &copy0);
    const uint32_t e1 = gpu_get_opcode_count(0xE1);
    const uint64_t words0 = gpu_get_gp0_count();
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0xE1000000u);
    // The fill command takes two more words, position and size. The five words therefore make
    // three commands, and the word count rises by 5 while each of the three counters rises by 1.
    gpu_write_gp0(0x02000000u);
    gpu_write_gp0(0);
    gpu_write_gp0(0);
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop, nop0 + 1);
    EXPECT_EQ(fill, fill0 + 1);
    EXPECT_EQ(env, env0 + 1);
    EXPECT_EQ(draw, draw0);
    EXPECT_EQ(gpu_get_opcode_count(0xE1), e1 + 1);
    EXPECT_EQ(gpu_get_gp0_count(), words0 + 5);
    // Transfers fill the history until 128 records exist; later data words count in the last.
    const int before = gpu_get_a0_count();
    for (int i = before; i < 129; ++i) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0);
        // Height 1 and width 2 make two halfwords, which is a single data word. The transfer is
        // complete after it, and the next 0xA0 word is read as a command again.
        gpu_write_gp0(1u << 16 | 2u);
        gpu_write_gp0(0x12345678u);
    }
    EXPECT_EQ(gpu_get_a0_count(), 128);
    uint16_t x, y, w, h;
    uint32_t fw, sw, seen;
    ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &fw, &sw, &seen), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(fw, 0x12345678u);
    // One word belongs to the 128th transfer itself. The other is from the 129th, which gets no
    // record of its own.
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &fw, &sw, &seen), 0);
}

TEST(GpuDiagnostics, ShadedQuadCaptureHoldsThirtyTwo) {
    gpu_init();
    gpu_write_gp0(0xE3000000u);
    // Together with the command before it, this opens the drawing area to all of VRAM, from (0, 0)
    // to (1023, 511).
    gpu_write_gp0(0xE4000000u | 1023u | (511u << 10));
    gpu_arm_shaded_quad_capture();
    for (int i = 0; i < 40; ++i) {
        // Colours and vertices alternate, and the first colour shares its word with the command
        // byte. A vertex is y << 16 | x, so the corners are (0, 0), (10, 0), (0, 10) and (10, 10).
        const uint32_t q[8] = {0x380000FFu, 0, 0x0000FF00u, 10, 0x00FF0000u, 10u << 16,
                               0x00FFFFFFu, 10u << 16 | 10u};
        for (uint32_t w : q) gpu_write_gp0(w);
    }
    const GpuShadedQuadRecord* recs = nullptr;
    // Forty quads are sent, but the capture stops at 32.
    EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 32);
    ASSERT_NE(recs, nullptr);
    EXPECT_EQ(recs[0].x[1], 10);
    EXPECT_EQ(recs[0].y[2], 10);
    EXPECT_EQ(recs[0].colour[3], 0x00FFFFFFu);
}

// In a process of its own: the million records it writes would crowd the other cases' packets
// out of the frame they dump.
TEST(GpuDiagnostics, RingWrapKeepsTheNewestMillion) {
    test_files::run_in_own_process([] {
        gpu_init();
        const uint64_t total0 = gpu_gp0_ring_total();
        // Brings the total to one past a multiple of the capacity, wherever it started. From 0 it
        // writes 1048577 records, and from 5 it writes 1048572; both end at 1048577, so the ring
        // has wrapped by one slot.
        const uint64_t n = 1048577 - (total0 % 1048576);
        for (uint64_t i = 0; i < n; ++i) gpu_write_gp0(0x00000000u);
        EXPECT_EQ(gpu_gp0_ring_total(), total0 + n);
        uint32_t first = 0, last = 0;
        gpu_gp0_ring_frame_span(&first, &last);
        EXPECT_EQ(first, last);  // every record in this process belongs to frame 0
        // The oldest record held is the second of the last 1,048,577 written.
        GpuGp0RingRecord oldest;
        ASSERT_EQ(gpu_gp0_ring_dump_frame(first, &oldest, 1), 1);
        // With a total of 1048577 the oldest sequence number is 1, since record 0 has been
        // overwritten. The total has 64 bits and the stored number 32, hence the cast.
        EXPECT_EQ(oldest.seq, (uint32_t)(gpu_gp0_ring_total() - 1048576));
    });
}

// ---- PNG dump helper ----

TEST(GpuPngDump, WritesAPngOfTheRequestedSize) {
    std::vector<uint16_t> vram(1024 * 512, 0x7C00);
    const std::string path = ::testing::TempDir() + "gpu_png_dump_test.png";
    // Both directions wrap: 1000 + 40 passes column 1023 and 500 + 20 passes row 511.
    ASSERT_TRUE(gpu_test_write_vram_png(path, vram.data(), 1000, 500, 40, 20));  // wraps
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // A PNG starts with an 8-byte signature, then the length and the name of the IHDR chunk. Width
    // and height follow at bytes 16 and 20, high byte first.
    unsigned char h[24];
    ASSERT_EQ(std::fread(h, 1, 24, f), 24u);
    std::fclose(f);
    EXPECT_EQ(0, std::memcmp(h, "\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(0, std::memcmp(h + 12, "IHDR", 4));
    EXPECT_EQ((h[16] << 24 | h[17] << 16 | h[18] << 8 | h[19]), 40);
    EXPECT_EQ((h[20] << 24 | h[21] << 16 | h[22] << 8 | h[23]), 20);
    std::remove(path.c_str());
    // An empty rectangle is refused with false.
    EXPECT_FALSE(gpu_test_write_vram_png(path, vram.data(), 0, 0, 0, 20));
}

// ---- axis-aligned quad classification ----

TEST(GpuWidescreenSeams, AxisAlignedQuad) {
    const int32_t xs[4] = {0, 16, 0, 16}, ys[4] = {0, 0, 16, 16};
    EXPECT_EQ(ws_axis_aligned_quad(xs, ys), 1);
    // Moving one corner to x 1 gives three different x values, so the edges are no longer all
    // vertical.
    const int32_t skew[4] = {0, 16, 1, 16};
    EXPECT_EQ(ws_axis_aligned_quad(skew, ys), 0);
    const int32_t flat_y[4] = {0, 0, 0, 0};
    EXPECT_EQ(ws_axis_aligned_quad(xs, flat_y), 0);
    // The x and y values still come in two of each, but (16, 0) appears twice and (16, 16) not at
    // all. Counting distinct values would accept this quad, so all four corners have to be found.
    const int32_t dup_x[4] = {0, 16, 16, 0}, dup_y[4] = {0, 0, 0, 16};
    EXPECT_EQ(ws_axis_aligned_quad(dup_x, dup_y), 0);  // one corner missing
}

}  // namespace
