// The OpenGL renderer against the software rasterizer: one stream of GP0 work (uploads, fills
// across the VRAM edges, copies, flat and textured rectangles in every blend mode with the mask
// bits, triangles, lines, a read-back) is fed through the GPU core once with the software table
// and once with the OpenGL table on a real GL 3.3 context, at internal scales 1, 2 and 4. The
// VRAM read back from the GPU must equal the software result exactly where the drawing is made
// of whole pixels (uploads, fills, copies, rectangles, blends) and, at scale 1, for triangles;
// lines, and triangles at the larger scales, may differ on their edges. Also: a copy crossing the VRAM edge is clipped, the context is shut down and
// created again in one process with GL debug output clean, and a context the driver refuses
// falls back with the message.
#include <gtest/gtest.h>

#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "host/sdl3/adapter.h"
#include "renderers/gl/gl_renderer.h"
#include "support/gpu_call_stream.h"
#include "support/gpu_png_dump.h"

using namespace sdl3;
using namespace gpustream;

namespace {

std::string shot_dir()
{
    const std::string d = std::string(PSX_BINARY_DIR) + "/tests/gl_shots";
    std::string cmd = "mkdir -p '" + d + "'";
    if (std::system(cmd.c_str()) != 0) return ".";
    return d;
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

// ---- the window and context ----
SDL_Window* g_window = nullptr;
int g_debug_errors = 0;

void APIENTRY on_debug(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* msg, const void*)
{
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
        ++g_debug_errors;
        std::fprintf(stderr, "GL debug: %s\n", msg);
    }
}

bool open_context(int scale)
{
    gr_set_backend(1);
    gpu_init();
    gr_set_scale(scale);
    gl_renderer_set_swap_interval(0);
    if (!gl_renderer_init_context(g_window)) return false;
    auto cb = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(SDL_GL_GetProcAddress("glDebugMessageCallback"));
    if (cb) {
        auto en = reinterpret_cast<void (*)(GLenum)>(SDL_GL_GetProcAddress("glEnable"));
        if (en) en(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        cb(on_debug, nullptr);
    }
    return true;
}

void dump(const std::string& name, const std::vector<uint16_t>& v)
{
    gpu_test_write_vram_png(shot_dir() + "/" + name + ".png", v.data(), 0, 0, 1024, 512);
}

class GlReplay : public ::testing::TestWithParam<int> {};

TEST_P(GlReplay, GpuVramMatchesTheSoftwareRasterizer)
{
    const int S = GetParam();
    const Oracle sw = software_oracle();
    auto imin = [](int a, int b) { return a < b ? a : b; };
    auto imax = [](int a, int b) { return a > b ? a : b; };
    ASSERT_TRUE(open_context(S));
    g_debug_errors = 0;
    stream_exact();
    gl_renderer_sync_cpu();
    const std::vector<uint16_t> gl_exact = vram_copy();
    const std::vector<uint16_t> gl_read = read_back(0, 160, 256, 64);
    stream_edges();
    gl_renderer_sync_cpu();
    const std::vector<uint16_t> gl_edges = vram_copy();
    dump("replay_gl_s" + std::to_string(S), gl_edges);
    if (S == 1) dump("replay_sw", sw.edges);

    // Exact: the whole-pixel area and the wrapped fill's segments.
    const std::vector<uint16_t> zero(1024 * 512, 0);
    const Compare ex = compare(gl_exact, sw.exact, zero, 0, 0, 1024, 512);
    EXPECT_EQ(ex.differ, 0) << "scale " << S << "\n" << where_differs(gl_exact, sw.exact, 0, 0, 1024, 512);
    EXPECT_EQ(gl_read, sw.readback) << "scale " << S;
    // The fill across both edges reached all four segments: colour 0x336699 is (19, 12, 6).
    for (const int* p : {(const int[]){1010, 505}, (const int[]){5, 505}, (const int[]){1010, 3}, (const int[]){5, 3}})
        EXPECT_EQ(gl_exact[(size_t)p[1] * 1024 + p[0]], 19 | 12 << 5 | 6 << 10) << p[0] << "," << p[1];
    // Triangles and lines: the same pixels away from their edges.
    // Per group of primitives: how many of the software's drawn pixels may differ by more than a
    // shade: edge pixels, and, where the texture mapping is not axis-aligned, texels picked on the
    // other side of a texel boundary (the GPU interpolates coordinates in floating point).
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
        const Compare ed = compare(gl_edges, sw.edges, sw.exact, g.x0, g.y0, g.x1, g.y1);
        std::printf("%s at scale %d: %d of %d drawn pixels differ, %d by more than a shade\n", g.what, S, ed.differ,
                    ed.drawn, ed.far);
        EXPECT_GT(ed.drawn, 200) << g.what;
        // At scale 1 the fragment stage walks triangles as the software rasterizer does: every
        // pixel of the triangle groups equal, but for the columns of the white line drawn last.
        if (S == 1 && g.y0 < 234) {
            const int differ = compare(gl_edges, sw.edges, sw.exact, g.x0, g.y0, imin(g.x1, 958), g.y1).differ +
                               compare(gl_edges, sw.edges, sw.exact, imax(g.x0, 967), g.y0, g.x1, g.y1).differ;
            EXPECT_EQ(differ, 0) << g.what << "\n" << where_differs(gl_edges, sw.edges, g.x0, g.y0, g.x1, g.y1, true);
        }
        EXPECT_LE(ed.far * 100, ed.drawn * g.percent)
            << g.what << ": far " << ed.far << " of " << ed.drawn << " drawn, scale " << S << "\n"
            << where_differs(gl_edges, sw.edges, g.x0, g.y0, g.x1, g.y1, true);
    }
    const Compare rest = compare(gl_edges, sw.edges, zero, 0, 256, 1024, 512);
    EXPECT_EQ(rest.differ, 0);

    // The GPU side itself, checked by the renderer's own comparison against the oracle.
    std::memcpy(gpu_get_vram(), sw.exact.data(), 1024 * 512 * 2);
    uint32_t count = 0;
    int32_t box[4];
    GlDiffSample samples[8];
    const int r = gl_renderer_vram_diff(&count, box, samples);
    ASSERT_GE(r, 1);
    const Compare all = compare(gl_edges, sw.exact, zero, 0, 0, 1024, 512);
    EXPECT_EQ((int)count, all.differ);
    if (count) {
        EXPECT_GE(box[0], 690);
        EXPECT_EQ(r - 1, (int)((count - 1) / 977 + 1 > 8 ? 8 : (count - 1) / 977 + 1));
        EXPECT_EQ(samples[0].gpu, gl_edges[(size_t)samples[0].y * 1024 + samples[0].x]);
    }
    gl_renderer_sync_cpu();
    EXPECT_EQ(g_debug_errors, 0);
    gl_renderer_shutdown();
}

INSTANTIATE_TEST_SUITE_P(Scales, GlReplay, ::testing::Values(1, 2, 4));

TEST(GlReplayEdges, CopyAcrossTheVramEdgeIsClipped)
{
    ASSERT_TRUE(open_context(2));
    upload(0, 0, 512, 256, bg_pixel);
    gp0({0x02102030u, xy(992, 300), xy(32, 20)});
    gp0({0x02304050u, xy(0, 300), xy(96, 20)});
    gl_renderer_sync_cpu();
    const std::vector<uint16_t> before = vram_copy();
    gp0({0x80000000u, xy(1000, 300), xy(200, 100), xy(100, 16)});
    gl_renderer_sync_cpu();
    const std::vector<uint16_t> after = vram_copy();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint16_t want = x < 24 ? before[(size_t)(300 + y) * 1024 + 1000 + x] : before[(size_t)(100 + y) * 1024 + 200 + x];
            ASSERT_EQ(after[(size_t)(100 + y) * 1024 + 200 + x], want) << x << "," << y;
        }
    // After the read-back both copies agree; the GPU-side read gives the same pixels.
    uint32_t count = 99;
    int32_t box[4] = {0, 0, 0, 0};
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, nullptr), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[1], 512);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], -1);
    std::vector<uint16_t> peek(100 * 16);
    ASSERT_EQ(gl_renderer_fbo_peek(200, 100, 100, 16, peek.data()), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(peek[(size_t)y * 100 + x], after[(size_t)(100 + y) * 1024 + 200 + x]);
    EXPECT_EQ(gl_renderer_fbo_peek(1000, 0, 25, 1, peek.data()), 0);  // x + width = 1025
    gl_renderer_shutdown();
}

// A 24-bit display: a frame-sized transfer into the shown picture is held back from the GPU, so
// a read-back of what the GPU drew leaves those CPU pixels as they are, also when the rectangle
// read crosses the band: rectangles over its corners and its last column and row (a rectangle's
// read-back rectangle reaches one pixel past it), two beside it whose union spans
// it, and fills (whose read-back rectangle is exactly their area) over one column or row of an
// edge and one column or row beside it.
TEST(GlDepth24, ReadBackKeepsTheHeldBackBand)
{
    struct Case {
        const char* name;
        int bx0;                              // the band: 480 x 240 VRAM pixels at (bx0, 16)
        std::vector<std::vector<int>> draws;  // x, y, w, h, fill (1: a fill, 0: a flat rectangle)
    };
    const Case cases[] = {
        {"over the top-left corner", 64, {{56, 8, 16, 16, 0}}},
        {"over the bottom-right corner", 64, {{536, 248, 16, 16, 0}}},
        {"over its last column", 64, {{543, 100, 5, 8, 0}}},
        {"over its last row", 64, {{220, 255, 8, 5, 0}}},
        {"two beside it whose union crosses it", 64, {{600, 100, 8, 8, 0}, {100, 300, 8, 8, 0}}},
        {"a fill over its first column", 79, {{64, 100, 16, 8, 1}}},
        {"a fill over its first row", 64, {{96, 12, 16, 5, 1}}},
        {"a fill one column left of it and over it", 65, {{64, 100, 16, 8, 1}}},
        {"a fill one row above it and over it", 64, {{96, 15, 16, 2, 1}}},
    };
    for (const Case& c : cases) {
        const int bx0 = c.bx0, by0 = 16, bx1 = bx0 + 479, by1 = by0 + 239;
        ASSERT_TRUE(open_context(2)) << c.name;
        g_debug_errors = 0;
        gpu_write_gp1(0x05000000u | (uint32_t)by0 << 10 | (uint32_t)bx0);
        gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
        gpu_write_gp1(0x07000000u | 16u | 256u << 10);
        gpu_write_gp1(0x08000011u);  // 320 wide, 24-bit
        gpu_write_gp1(0x03000000u);
        ASSERT_EQ(gpu_display_is_depth24(), 1);
        upload(bx0, by0, 480, 240, bg_pixel);
        gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
        for (const auto& d : c.draws)  // red (31, 0, 0)
            gp0({d[4] ? 0x020000F8u : 0x600000F8u, xy(d[0], d[1]), xy(d[2], d[3])});
        gl_renderer_sync_cpu();
        const std::vector<uint16_t> v = vram_copy();
        int changed = 0;
        for (int y = by0; y <= by1; ++y)
            for (int x = bx0; x <= bx1; ++x) changed += v[(size_t)y * 1024 + x] != bg_pixel(x - bx0, y - by0);
        EXPECT_EQ(changed, 0) << c.name;
        // What was drawn outside the band is read back.
        for (const auto& d : c.draws)
            for (int y = d[1]; y < d[1] + d[3]; ++y)
                for (int x = d[0]; x < d[0] + d[2]; ++x)
                    if (x < bx0 || x > bx1 || y < by0 || y > by1)
                        ASSERT_EQ(v[(size_t)y * 1024 + x], 31) << c.name << " " << x << "," << y;
        EXPECT_EQ(g_debug_errors, 0);
        gl_renderer_shutdown();
    }
}

// Wide surfaces: one per display base, at most four; a width of 0 frees them; a flat rectangle
// over the whole 4:3 window (a screen clear) fills the whole surface width.
TEST(GlWide, SurfacesPerBaseAtMostFourAndTheFullWidthBand)
{
    ASSERT_TRUE(open_context(1));
    gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
    gr_wide_configure(400, 40);  // 320 columns of 4:3 window and 40 on each side
    std::vector<uint32_t> row(400 * 2);
    for (int base : {0, 320, 640, 700}) {
        gr_wide_set_target(base);
        EXPECT_EQ(gr_render_wide_display(row.data(), 400 * 4, base, 0, 1), 400) << base;
    }
    gr_wide_set_target(900);  // a fifth base: no surface
    EXPECT_EQ(gr_render_wide_display(row.data(), 400 * 4, 900, 0, 1), 0);
    gr_wide_set_target(320);
    gp0({0x60102030u, xy(320, 10), xy(320, 4)});  // colour (6, 4, 2)
    gr_wide_disable_target();
    ASSERT_EQ(gr_render_wide_display(row.data(), 400 * 4, 320, 11, 1), 400);
    for (int x = 0; x < 400; ++x) ASSERT_EQ(row[x], 0xFF000000u | (6u << 3) << 16 | (4u << 3) << 8 | (2u << 3)) << x;
    gr_wide_configure(0, 40);
    EXPECT_EQ(gr_render_wide_display(row.data(), 400 * 4, 320, 11, 1), 0);
    gl_renderer_shutdown();
}

// Run with MESA_GL_VERSION_OVERRIDE=3.0 (its own test entry): a driver that offers no 3.3 core
// profile. The context fails with the message, the table stays usable and draws through the
// software twin.
TEST(GlContextRefused, FallsBackToSoftware)
{
    ASSERT_STREQ(std::getenv("MESA_GL_VERSION_OVERRIDE"), "3.0");
    gr_set_backend(1);
    gpu_init();
    testing::internal::CaptureStdout();
    const int ok = gl_renderer_init_context(g_window);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(out.find("psxvarnok: GL context creation failed (") == 0 ||
                out.find("psxvarnok: GL pipeline init failed \xe2\x80\x94 falling back to software renderer\n") !=
                    std::string::npos)
        << out;
    EXPECT_EQ(gl_renderer_pipeline_ready(), 0);
    gp0({0x02FFFFFFu, xy(0, 0), xy(16, 1)});
    EXPECT_EQ(gpu_get_vram()[3], 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // nothing to present with: no crash
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    gl_renderer_shutdown();
}

class GlEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        gl_renderer_configure_context_attributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
        g_window = SDL_CreateWindow("gl replay", 320, 240, SDL_WINDOW_OPENGL);
        ASSERT_NE(g_window, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        if (g_window) SDL_DestroyWindow(g_window);
    }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new GlEnv);

}  // namespace
