// One stream of GP0 work for comparing a hardware renderer with the software rasterizer: uploads,
// fills across the VRAM edges, copies, flat and textured rectangles in every blend mode with the
// mask bits, a texture window (stream_exact, whole pixels), then triangles and lines
// (stream_edges); read-back through GPUREAD and the comparison helpers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace gpustream {

void gp0(std::initializer_list<uint32_t> words);
uint32_t xy(int x, int y);
uint32_t uvw(int u, int v, int hi);
void upload(int x, int y, int w, int h, uint16_t (*pixel)(int, int));
uint16_t bg_pixel(int x, int y);

// Whole-pixel work in columns 0..511 of rows 0..255 (and the wrapped fill at the corners).
void stream_exact();
// Triangles and lines in columns 700..1000 of rows 0..250.
void stream_edges();

std::vector<uint16_t> vram_copy();
// Read-back through GPUREAD of a rectangle.
std::vector<uint16_t> read_back(int x, int y, int w, int h);

struct Compare {
    int differ = 0, far = 0, drawn = 0;
};
// Differ by more than 2 in a channel or in the mask bit.
bool far_apart(uint16_t a, uint16_t b);
// Pixels of [x0, x1) x [y0, y1): how many differ, how many differ by more than a shade, and how
// many the software drew (differ from the reference before).
Compare compare(const std::vector<uint16_t>& hw, const std::vector<uint16_t>& sw, const std::vector<uint16_t>& before,
                int x0, int y0, int x1, int y1);
// Where two VRAM images differ: counts per 32 x 32 cell and the first values, for a failure report.
std::string where_differs(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0, int x1,
                          int y1, bool far_only = false);

}  // namespace gpustream
