// The Vulkan renderer against the software rasterizer on lavapipe with the validation layer on
// (the test entry fails on any validation message): the shared GP0 stream through the "vulkan"
// table at internal scales 1 and 4, the VRAM read back equal to the software result where the
// drawing is made of whole pixels (uploads, fills across the edges, copies, rectangles, blends
// within a shade) and for triangles at scale 1, within tolerance on line edges and on triangle
// edges at scale 4; a copy crossing the VRAM edge
// clipped; a magnified texture filtered as the software rasterizer filters it; the pack of a random image equal to the CPU VRAM word for word; wide surfaces;
// presentation into the window (letterbox and picture read back with xwd, a resize re-creating
// the swapchain, the statistics as JSON read by Python's json); the four on-screen images (status
// line, volume bar, rewind strip, savestate menu) copied pixel for pixel to their places; and, in
// its own entry, a loader
// pointed at no driver making the init fail with the message.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "renderers/vk/vk_renderer.h"
#include "state/state.h"
#include "support/gpu_call_stream.h"
#include "support/gpu_png_dump.h"

namespace fs = std::filesystem;
using namespace sdl3;
using namespace gpustream;

namespace {

std::string shot_dir()
{
    const fs::path d = fs::path(PSX_BINARY_DIR) / "tests" / "vk_shots";
    fs::create_directories(d);
    return d.string();
}

SDL_Window* g_window = nullptr;

bool open_context(int scale)
{
    gr_set_backend(2);
    gpu_init();
    gr_set_scale(scale);
    vk_renderer_set_present_mode(0);
    return vk_renderer_init_context(g_window) == 1;
}

struct Oracle {
    std::vector<uint16_t> exact, edges, readback;
};

Oracle software_oracle()
{
    gr_set_backend(0);
    gpu_init();
    gr_set_scale(1);
    Oracle o;
    stream_exact();
    o.exact = vram_copy();
    o.readback = read_back(0, 160, 256, 64);
    stream_edges();
    o.edges = vram_copy();
    return o;
}

void dump(const std::string& name, const std::vector<uint16_t>& v)
{
    gpu_test_write_vram_png(shot_dir() + "/" + name + ".png", v.data(), 0, 0, 1024, 512);
}

// Every test leaves the context shut down, also when an assertion ends it early.
class VkTest : public ::testing::Test {
protected:
    void TearDown() override { vk_renderer_shutdown(); }
};
using VkReplayEdges = VkTest;
using VkPack = VkTest;
using VkWide = VkTest;
using VkPresent = VkTest;
using VkNoDriver = VkTest;
class VkReplay : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { vk_renderer_shutdown(); }
};

TEST_P(VkReplay, GpuVramMatchesTheSoftwareRasterizer)
{
    const int S = GetParam();
    const Oracle sw = software_oracle();
    auto imin = [](int a, int b) { return a < b ? a : b; };
    auto imax = [](int a, int b) { return a > b ? a : b; };
    ASSERT_TRUE(open_context(S));
    EXPECT_EQ(gr_scale(), S);
    stream_exact();
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> vk_exact = vram_copy();
    const std::vector<uint16_t> vk_read = read_back(0, 160, 256, 64);
    stream_edges();
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> vk_edges = vram_copy();
    dump("replay_vk_s" + std::to_string(S), vk_edges);

    // Whole pixels, blends included: equal (channels are stored as channel x 8, so the 8-bit
    // blend arithmetic lands on the software rasterizer's 5-bit results).
    const std::vector<uint16_t> zero(1024 * 512, 0);
    const Compare ex = compare(vk_exact, sw.exact, zero, 0, 0, 1024, 512);
    EXPECT_EQ(ex.differ, 0) << "scale " << S << "\n" << where_differs(vk_exact, sw.exact, 0, 0, 1024, 512);
    EXPECT_EQ(vk_read, sw.readback) << "scale " << S;
    // The fill across both edges reached all four segments: colour 0x336699 is (19, 12, 6).
    for (const int* p : {(const int[]){1010, 505}, (const int[]){5, 505}, (const int[]){1010, 3}, (const int[]){5, 3}})
        EXPECT_EQ(vk_exact[(size_t)p[1] * 1024 + p[0]], 19 | 12 << 5 | 6 << 10) << p[0] << "," << p[1];

    struct Group {
        const char* what;
        int x0, y0, x1, y1, percent;
    };
    const Group groups[] = {
        {"flat and gouraud triangles", 690, 0, 850, 88, 3},  {"semi-transparent flat triangles", 850, 0, 1000, 88, 3},
        {"axis-aligned textured", 690, 88, 840, 160, 4},     {"skewed textured quads", 840, 88, 1000, 180, 25},
        {"semi-transparent textured", 690, 165, 1000, 234, 6}, {"lines", 690, 234, 1000, 256, 12},
    };
    for (const Group& g : groups) {
        const Compare ed = compare(vk_edges, sw.edges, sw.exact, g.x0, g.y0, g.x1, g.y1);
        std::printf("%s at scale %d: %d of %d drawn pixels differ, %d by more than a shade\n", g.what, S, ed.differ,
                    ed.drawn, ed.far);
        EXPECT_GT(ed.drawn, 200) << g.what;
        EXPECT_LE(ed.far * 100, ed.drawn * g.percent)
            << g.what << ": far " << ed.far << " of " << ed.drawn << " drawn, scale " << S << "\n"
            << where_differs(vk_edges, sw.edges, g.x0, g.y0, g.x1, g.y1, true);
        // At scale 1 the fragment stage walks triangles as the software rasterizer does: every
        // pixel of the triangle groups equal, but for the columns of the white line drawn last.
        if (S == 1 && g.y0 < 234) {
            const int differ = compare(vk_edges, sw.edges, sw.exact, g.x0, g.y0, imin(g.x1, 958), g.y1).differ +
                               compare(vk_edges, sw.edges, sw.exact, imax(g.x0, 967), g.y0, g.x1, g.y1).differ;
            EXPECT_EQ(differ, 0) << g.what << "\n" << where_differs(vk_edges, sw.edges, g.x0, g.y0, g.x1, g.y1, true);
        }
    }
    const Compare rest = compare(vk_edges, sw.edges, zero, 0, 256, 1024, 512);
    EXPECT_EQ(rest.differ, 0);
    vk_renderer_shutdown();
}

INSTANTIATE_TEST_SUITE_P(Scales, VkReplay, ::testing::Values(1, 4));

TEST_F(VkReplayEdges, CopyAcrossTheVramEdgeIsClipped)
{
    ASSERT_TRUE(open_context(2));
    upload(0, 0, 512, 256, bg_pixel);
    gp0({0x02102030u, xy(992, 300), xy(32, 20)});
    gp0({0x02304050u, xy(0, 300), xy(96, 20)});
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> before = vram_copy();
    gp0({0x80000000u, xy(1000, 300), xy(200, 100), xy(100, 16)});
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> after = vram_copy();
    // Clipped at the right edge: 24 columns come from (1000, 300); the rest of the destination
    // keeps the background (the copy does not wrap).
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint16_t want = x < 24 ? before[(size_t)(300 + y) * 1024 + 1000 + x]
                                         : before[(size_t)(100 + y) * 1024 + 200 + x];
            ASSERT_EQ(after[(size_t)(100 + y) * 1024 + 200 + x], want) << x << "," << y;
        }
    // An overlapping copy one row down: the GPU reads a snapshot of the source.
    gp0({0x80000000u, xy(0, 0), xy(0, 1), xy(64, 32)});
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> moved = vram_copy();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(moved[(size_t)(y + 1) * 1024 + x], after[(size_t)y * 1024 + x]) << x << "," << y;
    vk_renderer_shutdown();
}

// A 16 x 16 checker of 4 x 4 blocks (15-bit texels, none transparent) magnified four times onto
// a 64 x 64 quad with the texture filter off, then on; the rows of each from one table.
std::vector<uint16_t> magnified_checker(int filter)
{
    const int tpage = 8 | 16 | 2 << 7;  // (512, 256), 15-bit
    upload(512, 256, 16, 16, [](int x, int y) -> uint16_t {
        return (((x >> 2) ^ (y >> 2)) & 1) ? 0x7FFF : (uint16_t)(2 | 2 << 5 | 2 << 10);
    });
    gp0({0xE3000000u | 0u | 256u << 10, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
    gr_set_texture_filter(filter);
    gp0({0x2C808080u, xy(100, 300), uvw(0, 0, 0), xy(164, 300), uvw(16, 0, tpage), xy(100, 364), uvw(0, 16, 0),
         xy(164, 364), uvw(16, 16, 0)});
    return vram_copy();
}

// The texture filter chooses the bilinear pipelines: the magnified checker's block edges are
// blended as the software rasterizer blends them, and differ from the nearest texels.
TEST_F(VkReplayEdges, FilteredTexturesAreBlendedAsTheSoftwareRasterizerDoes)
{
    gr_set_backend(0);
    gpu_init();
    gr_set_scale(1);
    const std::vector<uint16_t> sw_near = magnified_checker(0);
    const std::vector<uint16_t> sw_filt = magnified_checker(1);
    ASSERT_TRUE(open_context(1));
    const std::vector<uint16_t> before = vram_copy();
    magnified_checker(0);
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> vk_near = vram_copy();
    magnified_checker(1);
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> vk_filt = vram_copy();
    gr_set_texture_filter(0);
    const Compare near = compare(vk_near, sw_near, before, 100, 300, 164, 364);
    const Compare filt = compare(vk_filt, sw_filt, before, 100, 300, 164, 364);
    const Compare apart = compare(sw_filt, sw_near, before, 100, 300, 164, 364);
    const Compare vk_apart = compare(vk_filt, vk_near, before, 100, 300, 164, 364);
    std::printf("nearest: %d far of %d; filtered: %d far of %d; filtering moves %d (software) %d (vulkan)\n", near.far,
                near.drawn, filt.far, filt.drawn, apart.far, vk_apart.far);
    EXPECT_EQ(near.drawn, 64 * 64);
    EXPECT_EQ(near.differ, 0) << where_differs(vk_near, sw_near, 100, 300, 164, 364);
    // Blending along the block edges moves many pixels far from the nearest texel.
    EXPECT_GT(apart.far, 64 * 8);
    EXPECT_GT(vk_apart.far, 64 * 8);
    EXPECT_LE(filt.far * 100, filt.drawn * 2) << where_differs(vk_filt, sw_filt, 100, 300, 164, 364, true);
    vk_renderer_shutdown();
}

// Random VRAM uploaded: the blit into the scaled image and the pack back into the raw mirror
// give the CPU VRAM word for word, and so does a read of single pixels.
TEST_F(VkPack, PackOfARandomImageEqualsTheCpuVram)
{
    for (int S : {1, 3}) {
        ASSERT_TRUE(open_context(S));
        std::mt19937 rng(1234 + S);
        std::vector<uint16_t> img(1024 * 512);
        for (auto& v : img) v = (uint16_t)rng();
        gp0({0xA0000000u, xy(0, 0), xy(1024, 512)});
        for (size_t i = 0; i < img.size(); i += 2) gpu_write_gp0((uint32_t)img[i] | (uint32_t)img[i + 1] << 16);
        // Something drawn, so the CPU copy is stale until the read-back.
        gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
        gp0({0x60000000u, xy(16, 16), xy(16, 16)});
        for (int y = 16; y < 32; ++y)
            for (int x = 16; x < 32; ++x) img[(size_t)y * 1024 + x] = 0;
        std::memset(gpu_get_vram(), 0xAB, 1024 * 512 * 2);
        vk_renderer_sync_cpu();
        const std::vector<uint16_t> got = vram_copy();
        size_t bad = 0, first = 0;
        for (size_t i = 0; i < img.size(); ++i)
            if (got[i] != img[i] && !bad++) first = i;
        EXPECT_EQ(bad, 0u) << "scale " << S << " first at " << first % 1024 << "," << first / 1024 << " got "
                           << got[first] << " want " << img[first];
        EXPECT_EQ(gr_vram_read(1023 + 1024, 511 + 512), img[(size_t)511 * 1024 + 1023]);
        std::vector<uint16_t> out(20 * 4);
        gr_vram_transfer_out(1020, 500, 4, 20, out.data());  // rows 500..511 then 0..7, columns wrap
        for (int j = 0; j < 20; ++j)
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(out[(size_t)j * 4 + i], img[(size_t)((500 + j) & 511) * 1024 + ((1020 + i) & 1023)]);
        vk_renderer_shutdown();
    }
}

// A 24-bit display: a frame-sized transfer into the shown picture is held back from the GPU, and
// the whole-VRAM read-back after a draw leaves those CPU pixels as they are.
using VkDepth24 = VkTest;
TEST_F(VkDepth24, HeldBackBandKeepsItsCpuPixels)
{
    ASSERT_TRUE(open_context(2));
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_write_gp1(0x08000011u);  // 320 wide, 24-bit
    gpu_write_gp1(0x03000000u);
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    upload(0, 0, 480, 240, bg_pixel);
    gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
    gp0({0x600000F8u, xy(600, 300), xy(8, 8)});  // red (31, 0, 0)
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> v = vram_copy();
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 480; x += 5) ASSERT_EQ(v[(size_t)y * 1024 + x], bg_pixel(x, y)) << x << "," << y;
    EXPECT_EQ(v[(size_t)304 * 1024 + 604], 31);
}

// Wide surfaces: one per display base, at most four; a flat rectangle over the whole 4:3 window
// fills the whole surface width; a width of 0 frees them.
TEST_F(VkWide, SurfacesPerBaseAtMostFourAndTheFullWidthBand)
{
    ASSERT_TRUE(open_context(1));
    gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
    gr_wide_configure(400, 40);
    std::vector<uint32_t> row(400 * 20);
    for (int base : {0, 320, 640, 700}) {
        gr_wide_set_target(base);
        EXPECT_EQ(gr_render_wide_display(row.data(), 400 * 4, base, 0, 1), 400) << base;
    }
    gr_wide_set_target(900);
    EXPECT_EQ(gr_render_wide_display(row.data(), 400 * 4, 900, 0, 1), 0);
    gr_wide_set_target(320);
    gp0({0x60102030u, xy(320, 10), xy(320, 4)});  // colour (6, 4, 2)
    gr_wide_disable_target();
    ASSERT_EQ(gr_render_wide_display(row.data(), 400 * 4, 320, 11, 1), 400);
    for (int x = 0; x < 400; ++x) ASSERT_EQ(row[x], 0xFF000000u | (48u << 16) | (32u << 8) | 16u) << x;
    // Margins: sides 3 clears both in one call, the middle keeps the band.
    gr_wide_clear_margins(320, 10, 4, 0x001F, 3);
    ASSERT_EQ(gr_render_wide_display(row.data(), 400 * 4, 320, 12, 1), 400);
    EXPECT_EQ(row[0], 0xFFF80000u);
    EXPECT_EQ(row[399], 0xFFF80000u);
    EXPECT_EQ(row[200], 0xFF000000u | (48u << 16) | (32u << 8) | 16u);
    // Rows past the bottom are cut: y 500, h 20 gives 12 rows.
    EXPECT_EQ(gr_render_wide_display(row.data(), 400 * 4, 320, 500, 20), 400 * 12);
    gr_wide_configure(0, 40);
    EXPECT_EQ(gr_render_wide_display(row.data(), 400 * 4, 320, 11, 1), 0);
    vk_renderer_shutdown();
}

// ---- presentation ----

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
int low_bit(uint32_t m)
{
    int s = 0;
    while (m && !(m & 1)) m >>= 1, ++s;
    return s;
}

struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// The window's pixels through xwd (ZPixmap, 32 bits a pixel), kept as PNG for people to look at.
Shot shoot(const std::string& name)
{
    Shot s;
    const std::string path = shot_dir() + "/" + name + ".xwd";
    if (std::system(("xwd -silent -name 'vk replay' -out '" + path + "'").c_str()) != 0) return s;
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 100) return s;
    auto field = [&](int i) { return be32(&b[4 * i]); };
    const uint32_t header = field(0), format = field(2), width = field(4), height = field(5), order = field(7);
    const uint32_t bpp = field(11), stride = field(12), rm = field(14), gm = field(15), bm = field(16);
    const size_t start = header + (size_t)field(19) * 12;
    if (format != 2 || bpp != 32 || b.size() < start + (size_t)stride * height) return s;
    s.w = (int)width;
    s.h = (int)height;
    s.px.resize((size_t)width * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &b[start + (size_t)y * stride + x * 4];
            const uint32_t v = order ? be32(p) : (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
            s.px[(size_t)y * width + x] =
                ((v & rm) >> low_bit(rm)) << 16 | ((v & gm) >> low_bit(gm)) << 8 | ((v & bm) >> low_bit(bm));
        }
    std::vector<uint32_t> argb(s.px.size());
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | s.px[i];
    gpu_test_write_argb_png(shot_dir() + "/" + name + ".png", argb.data(), s.w, s.h);
    fs::remove(path);
    return s;
}

void settle()
{
    SDL_PumpEvents();
    std::system("sleep 0.5");
    SDL_PumpEvents();
}

TEST_F(VkPresent, LetterboxPictureResizeAndStatistics)
{
    ASSERT_TRUE(SDL_SetWindowSize(g_window, 800, 800));
    settle();
    ASSERT_TRUE(open_context(2));
    // A 320 x 240 picture at VRAM (0, 0): red left half, green right half; blue elsewhere.
    gp0({0x02FF0000u, xy(0, 0), xy(1024, 512)});
    gp0({0x020000FFu, xy(0, 0), xy(160, 240)});
    gp0({0x0200FF00u, xy(160, 0), xy(160, 240)});
    vk_renderer_set_display_aspect(0, 9);  // not valid: 4:3
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    settle();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    VkRendererFacts f0{};
    vk_renderer_facts(&f0);
    EXPECT_EQ(f0.sc_width, 800u);
    EXPECT_EQ(f0.sc_height, 800u);
    const Shot a = shoot("present_800x800");
    ASSERT_EQ(a.w, 800);
    ASSERT_EQ(a.h, 800);
    // 800 x 600 picture at y 100: black above and below, red then green across.
    EXPECT_EQ(a.at(400, 50), 0x000000u);
    EXPECT_EQ(a.at(400, 750), 0x000000u);
    EXPECT_EQ(a.at(10, 101), 0xF80000u);
    EXPECT_EQ(a.at(390, 400), 0xF80000u);
    EXPECT_EQ(a.at(410, 400), 0x00F800u);
    EXPECT_EQ(a.at(790, 698), 0x00F800u);
    EXPECT_EQ(a.at(400, 98), 0x000000u);
    EXPECT_EQ(a.at(400, 702), 0x000000u);

    // A wider window: the swapchain is re-created at the new size, pillars left and right.
    ASSERT_TRUE(SDL_SetWindowSize(g_window, 1000, 600));
    settle();
    for (int i = 0; i < 6; ++i) vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    settle();
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    VkRendererFacts f1{};
    vk_renderer_facts(&f1);
    EXPECT_GT(f1.swapchain_creations, f0.swapchain_creations);
    EXPECT_EQ(f1.sc_width, 1000u);
    EXPECT_EQ(f1.sc_height, 600u);
    const Shot b = shoot("present_1000x600");
    ASSERT_EQ(b.w, 1000);
    ASSERT_EQ(b.h, 600);
    EXPECT_EQ(b.at(50, 300), 0x000000u);
    EXPECT_EQ(b.at(950, 300), 0x000000u);
    EXPECT_EQ(b.at(102, 300), 0xF80000u);
    EXPECT_EQ(b.at(897, 300), 0x00F800u);

    // A CPU frame of 320 x 224 keeps the scale of 240 lines: 560 rows centred in 600.
    std::vector<uint32_t> cpu(320 * 224, 0x000000FFu);  // blue
    vk_renderer_present_cpu(cpu.data(), 320, 224, 0, 0);
    settle();
    vk_renderer_present_cpu(cpu.data(), 320, 224, 0, 0);
    const Shot c = shoot("present_cpu_320x224");
    ASSERT_EQ(c.w, 1000);
    EXPECT_EQ(c.at(500, 19), 0x000000u);
    EXPECT_EQ(c.at(500, 21), 0x0000FFu);
    EXPECT_EQ(c.at(500, 578), 0x0000FFu);
    EXPECT_EQ(c.at(500, 581), 0x000000u);

    // A window of the picture's own size (320 x 240 at scale 2): the picture fills it, edge to
    // edge, with no black left over from the frames before and the colours in their places.
    ASSERT_TRUE(SDL_SetWindowSize(g_window, 640, 480));
    settle();
    for (int i = 0; i < 6; ++i) vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    settle();
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const Shot d = shoot("present_640x480");
    ASSERT_EQ(d.w, 640);
    ASSERT_EQ(d.h, 480);
    for (const int* p : {(const int[]){0, 0}, (const int[]){319, 0}, (const int[]){0, 479}, (const int[]){319, 479}})
        EXPECT_EQ(d.at(p[0], p[1]), 0xF80000u) << p[0] << "," << p[1];
    for (const int* p : {(const int[]){320, 0}, (const int[]){639, 0}, (const int[]){320, 479}, (const int[]){639, 479}})
        EXPECT_EQ(d.at(p[0], p[1]), 0x00F800u) << p[0] << "," << p[1];
    vk_renderer_present_blank();

    // The statistics: the last records as JSON that Python reads.
    std::vector<char> buf(1 << 20);
    const size_t n = vk_perf_json(buf.data(), buf.size(), 1000);
    ASSERT_GT(n, 2u);
    const std::string path = shot_dir() + "/vk_perf.json";
    {
        std::ofstream o(path);
        o.write(buf.data(), (std::streamsize)n);
    }
    const std::string cmd = "python3 -c \"import json,sys; r=json.load(open(sys.argv[1])); "
                            "assert isinstance(r, list) and len(r) >= 10; "
                            "assert list(r[0].keys()) == ['f','qpc','wait_us','acquire_us','present_us','alloc',"
                            "'alloc_kb','oneshot','submit','sync','pack','blit','upload','copy','geo','tex','wide',"
                            "'wclr']; assert all(b['f'] == a['f'] + 1 for a, b in zip(r, r[1:]))\" '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << std::string(buf.data(), n).substr(0, 400);
    char small[300];
    const size_t m = vk_perf_json(small, sizeof small, 1000);
    EXPECT_EQ(std::string(small, m).back(), ']');
    EXPECT_EQ(std::string(small, m).find("},{"), std::string::npos);  // room for one record only
    vk_renderer_shutdown();
    char empty[8];
    EXPECT_EQ(vk_perf_json(empty, sizeof empty, 0), 2u);
    EXPECT_STREQ(empty, "[]");
}

// The four on-screen images at once over a blue picture in a 1200 x 1000 window: each one is copied
// at its own size, so the window shows its pixels exactly, at (8, 8) for the status line (the FPS
// readout), right of centre for the volume bar, centred for the savestate menu and on the bottom
// edge for the rewind strip slid fully up. None of them overlaps another at this size.
TEST_F(VkPresent, OnScreenImagesAtTheirPlaces)
{
    const int W = 1200, H = 1000;
    ASSERT_TRUE(SDL_SetWindowSize(g_window, W, H));
    settle();
    ASSERT_TRUE(open_context(1));
    gp0({0x02FF0000u, xy(0, 0), xy(320, 240)});

    psx_rewind_set_enabled(1);
    psx_rewind_configure(1, 0x80010000u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(2000);
    ASSERT_EQ(psx_rewind_slide(), 1.0f);
    std::system("sleep 1.5");  // the view's toast (1.2 s) gives way to the status line
    const char* const status = "Game 60 FPS  1.00x";
    host_osd_set_status(status);
    host_osd_show_volume(50, 600000);
    psx_savestate_menu_set_state(1, 2);

    struct Img {
        const char* name;
        const uint32_t* px;
        int w, h, x, y;
    };
    std::vector<Img> imgs;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_osd_image(&px, &w, &h));
    ASSERT_EQ(w, 16 * (int)std::strlen(status) + 8) << "the status line, not a toast";
    imgs.push_back({"status line", px, w, h, 8, 8});
    ASSERT_TRUE(host_osd_volume_image(&px, &w, &h));
    imgs.push_back({"volume bar", px, w, h, W - w - 8, (H - h) / 2});
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    imgs.push_back({"rewind strip", px, w, h, (W - w) / 2, H - h});
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    imgs.push_back({"savestate menu", px, w, h, (W - w) / 2, (H - h) / 2});

    for (int i = 0; i < 3; ++i) EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    settle();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    const Shot s = shoot("overlays_1200x1000");
    ASSERT_EQ(s.w, W);
    ASSERT_EQ(s.h, H);
    for (const Img& o : imgs) {
        int bad = 0, distinct = 0;
        uint32_t first = o.px[0] & 0xFFFFFFu;
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x) {
                const uint32_t want = o.px[(size_t)y * o.w + x] & 0xFFFFFFu;
                distinct += want != first;
                bad += s.at(o.x + x, o.y + y) != want;
            }
        EXPECT_GT(distinct, 0) << o.name << ": a plain image shows nothing of its place";
        EXPECT_EQ(bad, 0) << o.name << " at (" << o.x << ", " << o.y << ") " << o.w << " x " << o.h;
    }
    // Outside them the picture: blue in the letterbox (1200 x 900 at y 50), black above.
    EXPECT_EQ(s.at(600, 200), 0x0000F8u);
    EXPECT_EQ(s.at(600, 20), 0x000000u);

    psx_rewind_cancel();
    psx_rewind_shutdown();
    psx_savestate_menu_set_state(0, 0);
    host_osd_set_status(nullptr);
    host_osd_show_volume(50, 1);  // gone a moment later
}

// Each frame's drawing is recorded into a new work command buffer; once the queue has run it,
// it is freed. Counted by the C heap in use (the driver's and the layer's command-buffer state
// lives there): a thousand drawn and presented frames leave it where it was.
TEST_F(VkPresent, DrawnFramesLeaveTheHeapAsItWas)
{
    ASSERT_TRUE(SDL_SetWindowSize(g_window, 640, 480));
    settle();
    ASSERT_TRUE(open_context(1));
    auto frame = [](int i) {
        gp0({0x02000000u | (uint32_t)(i & 0xFF), xy(0, 0), xy(320, 240)});
        gp0({0x20FFFFFFu, xy(10, 10), xy(200, 30 + i % 100), xy(60, 200)});
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    };
    for (int i = 0; i < 200; ++i) frame(i);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1000; ++i) frame(i);
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + (1u << 20)) << "heap in use " << before << " -> " << after << " bytes";
}

// Run with the loader pointed at no driver (its own test entry).
TEST_F(VkNoDriver, InitFailsWithTheMessageAndTheTableStillWritesTheCpuVram)
{
    ASSERT_NE(std::getenv("PSX_VK_EXPECT_NO_DRIVER"), nullptr);
    gr_set_backend(2);
    gpu_init();
    testing::internal::CaptureStdout();
    const int ok = vk_renderer_init_context(g_window);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out.rfind("psxvarnok: vulkan: ", 0), 0u) << out;
    EXPECT_NE(out.find("\n"), std::string::npos);
    gp0({0x02FFFFFFu, xy(0, 0), xy(16, 1)});
    EXPECT_EQ(gpu_get_vram()[3], 0x7FFF);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
    vk_renderer_present_blank();
    vk_renderer_shutdown();
}

class VkEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The loader unloads the driver and the layer with each instance; kept mapped, their
        // one-time allocations stay attributable to them in a leak report.
        for (const char* lib : {"/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
            dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
        g_window = SDL_CreateWindow("vk replay", 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
        // Without a driver SDL refuses a Vulkan window: a plain one, on which the init fails.
        if (!g_window && std::getenv("PSX_VK_EXPECT_NO_DRIVER"))
            g_window = SDL_CreateWindow("vk replay", 640, 480, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(g_window, nullptr);
    }
    void TearDown() override
    {
        if (g_window) SDL_DestroyWindow(g_window);
    }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new VkEnv);

}  // namespace
