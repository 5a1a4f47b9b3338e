// The GP0 stream shared by the hardware renderers' comparison tests.
#include "support/gpu_call_stream.h"

#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"

namespace gpustream {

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

// Where two VRAM images differ: counts per 32 x 32 cell and the first values, for a failure report.
bool far_apart(uint16_t a, uint16_t b)
{
    bool far = (a ^ b) & 0x8000;
    for (int s = 0; s < 15; s += 5)
        if (std::abs(((a >> s) & 31) - ((b >> s) & 31)) > 2) far = true;
    return far;
}

std::string where_differs(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0, int x1, int y1,
                          bool far_only)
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

}  // namespace gpustream
