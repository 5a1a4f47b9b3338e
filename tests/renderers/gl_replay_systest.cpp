// The OpenGL renderer against the software rasterizer: one stream of GP0 work (uploads, fills
// across the VRAM edges, copies, flat and textured rectangles in every blend mode with the mask
// bits, triangles, lines, a read-back) is fed through the GPU core once with the software table
// and once with the OpenGL table on a real GL 3.3 context, at internal scales 1, 2 and 4. The
// VRAM read back from the GPU must equal the software result exactly where the drawing is made
// of whole pixels (uploads, fills, copies, rectangles, blends); triangles and lines may differ on
// their edges. Also: a copy crossing the VRAM edge is clipped, the context is shut down and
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
#include "support/gpu_png_dump.h"

using namespace sdl3;

namespace {

std::string shot_dir()
{
    const std::string d = std::string(PSX_BINARY_DIR) + "/tests/gl_shots";
    std::string cmd = "mkdir -p '" + d + "'";
    if (std::system(cmd.c_str()) != 0) return ".";
    return d;
}

// ---- the GP0 stream ----
void gp0(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) gpu_write_gp0(w);
}
uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }
uint32_t uvw(int u, int v, int hi) { return (uint32_t)(u & 0xFF) | (uint32_t)(v & 0xFF) << 8 | (uint32_t)hi << 16; }

void upload(int x, int y, int w, int h, uint16_t (*pixel)(int, int))
{
    gp0({0xA0000000u, xy(x, y), xy(w, h)});
    const int n = w * h;
    for (int i = 0; i < n; i += 2) {
        const uint32_t a = pixel(i % w, i / w), b = (i + 1 < n) ? pixel((i + 1) % w, (i + 1) / w) : 0;
        gpu_write_gp0(a | b << 16);
    }
}

uint16_t bg_pixel(int x, int y)
{
    return (uint16_t)(((x * 7 + y * 3) & 31) | (((x + y * 5) & 31) << 5) | (((x * 3 + y) & 31) << 10) |
                      ((x % 7 == 0 && y % 5 == 0) ? 0x8000 : 0));
}
uint16_t tex15_pixel(int u, int v)
{
    if ((u + v) % 11 == 0) return 0;  // transparent texels
    return (uint16_t)((u & 31) | ((v & 31) << 5) | (((u ^ v) & 31) << 10) | ((u % 3 == 0) ? 0x8000 : 0));
}
uint16_t tex4_word(int x, int v) { return (uint16_t)(((x * 5 + v) & 0xF) | ((x + v * 3) & 0xF) << 4 | ((x ^ v) & 0xF) << 8 | ((x + 7) & 0xF) << 12); }
uint16_t tex8_word(int x, int v) { return (uint16_t)(((x * 9 + v) & 0xFF) | (((x + v * 7) & 0xFF) << 8)); }
uint16_t clut_pixel(int i, int)
{
    if (i == 0) return 0;
    return (uint16_t)((i * 3 & 31) | ((i * 5 & 31) << 5) | ((i * 7 & 31) << 10) | ((i % 4 == 1) ? 0x8000 : 0));
}

constexpr int kTex15 = 8 | 16 | (2 << 7);   // page at (512, 256), 15-bit
constexpr int kTex4 = 9 | 16;               // page at (576, 256), 4-bit
constexpr int kTex8 = 10 | 16 | (1 << 7);   // page at (640, 256), 8-bit
constexpr uint32_t kClut4 = (512 >> 4) | (448 << 6), kClut8 = (512 >> 4) | (449 << 6);

void draw_mode(int tpage, int semi) { gpu_write_gp0(0xE1000000u | (uint32_t)((tpage & ~0x60) | (semi << 5))); }
void mask(int set, int check) { gpu_write_gp0(0xE6000000u | (uint32_t)set | (uint32_t)check << 1); }

// Whole-pixel work in columns 0..511 of rows 0..255 (and the wrapped fill at the corners).
void stream_exact()
{
    gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
    upload(0, 0, 512, 256, bg_pixel);
    upload(512, 256, 64, 64, tex15_pixel);
    upload(576, 256, 16, 64, tex4_word);
    upload(640, 256, 32, 64, tex8_word);
    upload(512, 448, 16, 1, clut_pixel);
    upload(512, 449, 256, 1, clut_pixel);
    // A fill across the right and bottom edges: four segments.
    gp0({0x02336699u, xy(1008, 500), xy(32, 20)});
    gp0({0x02204080u, xy(480, 240), xy(32, 16)});
    // Flat rectangles, opaque and in the four blend modes.
    draw_mode(kTex15, 0);
    gp0({0x60F08040u, xy(8, 8), xy(24, 20)});
    for (int m = 0; m < 4; ++m) {
        draw_mode(kTex15, m);
        gp0({0x6270A0D0u, xy(40 + 40 * m, 8), xy(32, 20)});
    }
    // Textured rectangles: 15-bit, 4-bit and 8-bit pages, modulated and raw, opaque and semi.
    const int pages[3] = {kTex15, kTex4, kTex8};
    const uint32_t cluts[3] = {0, kClut4, kClut8};
    for (int p = 0; p < 3; ++p) {
        draw_mode(pages[p], 0);
        gp0({0x64808080u, xy(8 + 70 * p, 40), uvw(0, 0, cluts[p]), xy(64, 48)});
        gp0({0x6540A0FFu, xy(8 + 70 * p, 92), uvw(3, 5, cluts[p]), xy(40, 30)});
        gp0({0x6460C090u, xy(8 + 70 * p, 126), uvw(8, 2, cluts[p]), xy(40, 30)});
        for (int m = 0; m < 4; ++m) {
            draw_mode(pages[p], m);
            gp0({0x66808080u, xy(220 + 72 * m, 40 + 40 * p), uvw(4 * m, 3, cluts[p]), xy(64, 36)});
        }
    }
    // 16 x 16 sprite and a texture window.
    draw_mode(kTex15, 0);
    gp0({0x7C808080u, xy(8, 170), uvw(5, 9, 0)});
    gp0({0xE2000000u | 0x1Fu << 0 | 0x1Cu << 5 | 0x02u << 10 | 0x01u << 15});
    gp0({0x64808080u, xy(30, 170), uvw(0, 0, 0), xy(48, 32)});
    gp0({0xE2000000u});
    // Mask bits: set, then checked against the background's bit-15 pixels.
    mask(1, 0);
    gp0({0x60203040u, xy(90, 170), xy(20, 20)});
    draw_mode(kTex15, 0);
    gp0({0x64808080u, xy(114, 170), uvw(0, 0, 0), xy(20, 20)});
    mask(0, 1);
    gp0({0x60FFFFFFu, xy(90, 160), xy(60, 40)});
    draw_mode(kTex15, 1);
    gp0({0x66808080u, xy(150, 160), uvw(0, 0, 0), xy(40, 40)});
    mask(1, 1);
    gp0({0x62404040u, xy(196, 160), xy(30, 30)});
    mask(0, 0);
    // Copies: overlapping by one column, plain, and under mask check.
    gp0({0x80000000u, xy(8, 40), xy(9, 204), xy(64, 20)});
    gp0({0x80000000u, xy(220, 40), xy(300, 204), xy(60, 30)});
    mask(1, 1);
    gp0({0x80000000u, xy(0, 0), xy(400, 200), xy(40, 40)});
    mask(0, 0);
}

// Triangles and lines in columns 700..1000 of rows 0..250.
void stream_edges()
{
    gp0({0x20FF8040u, xy(700, 10), xy(760, 12), xy(705, 70)});
    gp0({0x30FF0000u, xy(770, 10), 0x0000FF00u, xy(840, 20), 0x000000FFu, xy(780, 80)});
    for (int m = 0; m < 4; ++m) {
        draw_mode(kTex15, m);
        gp0({0x2280A040u, xy(850 + 36 * m, 10), xy(880 + 36 * m, 14), xy(852 + 36 * m, 60)});
    }
    draw_mode(kTex15, 0);
    gp0({0x24808080u, xy(700, 90), uvw(0, 0, 0), xy(763, 90), uvw(63, 0, kTex15), xy(700, 153), uvw(0, 63, 0)});
    gp0({0x2C808080u, xy(770, 90), uvw(0, 0, kClut4), xy(830, 90), uvw(63, 0, kTex4), xy(770, 150), uvw(0, 63, 0),
         xy(830, 150), uvw(63, 63, 0)});
    gp0({0x2C808080u, xy(840, 90), uvw(0, 0, kClut8), xy(900, 95), uvw(63, 0, kTex8), xy(845, 150), uvw(0, 63, 0),
         xy(905, 152), uvw(63, 63, 0)});
    gp0({0x34FF8080u, xy(910, 90), uvw(0, 0, 0), 0x0080FF80u, xy(990, 100), uvw(60, 4, kTex15), 0x008080FFu,
         xy(920, 170), uvw(10, 60, 0)});
    for (int m = 0; m < 4; ++m) {
        gp0({0x26808080u, xy(700 + 60 * m, 170), uvw(0, 0, 0), xy(750 + 60 * m, 170),
             uvw(50, 0, (uint32_t)((kTex15 & ~0x60) | m << 5)), xy(700 + 60 * m, 220), uvw(0, 50, 0)});
    }
    draw_mode(kTex15, 0);
    gp0({0x4000FF00u, xy(700, 240), xy(990, 246)});
    gp0({0x50FF0000u, xy(700, 248), 0x000000FFu, xy(850, 236)});
    gp0({0x40FFFFFFu, xy(960, 20), xy(964, 200)});
}

std::vector<uint16_t> vram_copy()
{
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

// Read-back through GPUREAD of a rectangle.
std::vector<uint16_t> read_back(int x, int y, int w, int h)
{
    gp0({0xC0000000u, xy(x, y), xy(w, h)});
    std::vector<uint16_t> out;
    for (int i = 0; i < (w * h + 1) / 2; ++i) {
        const uint32_t word = gpu_read_gpuread();
        out.push_back((uint16_t)word);
        out.push_back((uint16_t)(word >> 16));
    }
    out.resize((size_t)w * h);
    return out;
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

bool far_apart(uint16_t a, uint16_t b);

struct Compare {
    int differ = 0, far = 0, drawn = 0;
};

// Pixels of [x0, x1) x [y0, y1): how many differ, how many differ by more than 2 in a channel
// or in the mask bit, and how many the software drew (differ from the reference before).
Compare compare(const std::vector<uint16_t>& gl, const std::vector<uint16_t>& sw, const std::vector<uint16_t>& before,
                int x0, int y0, int x1, int y1)
{
    Compare c;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t i = (size_t)y * 1024 + x;
            if (sw[i] != before[i]) ++c.drawn;
            if (gl[i] == sw[i]) continue;
            ++c.differ;
            if (far_apart(gl[i], sw[i])) ++c.far;
        }
    return c;
}

void dump(const std::string& name, const std::vector<uint16_t>& v)
{
    gpu_test_write_vram_png(shot_dir() + "/" + name + ".png", v.data(), 0, 0, 1024, 512);
}

// Where two VRAM images differ: counts per 32 x 32 cell and the first values, for a failure report.
bool far_apart(uint16_t a, uint16_t b)
{
    bool far = (a ^ b) & 0x8000;
    for (int s = 0; s < 15; s += 5)
        if (std::abs(((a >> s) & 31) - ((b >> s) & 31)) > 2) far = true;
    return far;
}

std::string where_differs(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0, int x1, int y1,
                          bool far_only = false)
{
    std::string out;
    int shown = 0;
    for (int cy = y0; cy < y1; cy += 32)
        for (int cx = x0; cx < x1; cx += 32) {
            int n = 0, fx = -1, fy = -1;
            for (int y = cy; y < cy + 32 && y < y1; ++y)
                for (int x = cx; x < cx + 32 && x < x1; ++x)
                    if (a[(size_t)y * 1024 + x] != b[(size_t)y * 1024 + x] &&
                        (!far_only || far_apart(a[(size_t)y * 1024 + x], b[(size_t)y * 1024 + x]))) {
                        if (!n++) fx = x, fy = y;
                    }
            if (n && shown++ < 24) {
                char line[160];
                std::snprintf(line, sizeof line, "cell (%d,%d): %d, first (%d,%d) gl %04X sw %04X\n", cx, cy, n, fx, fy,
                              a[(size_t)fy * 1024 + fx], b[(size_t)fy * 1024 + fx]);
                out += line;
            }
        }
    return out;
}

class GlReplay : public ::testing::TestWithParam<int> {};

TEST_P(GlReplay, GpuVramMatchesTheSoftwareRasterizer)
{
    const int S = GetParam();
    const Oracle sw = software_oracle();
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
