// Arithmetic both hardware renderers share, kept in one place: the texture-coordinate limits
// that reproduce the console's edge sampling of textured triangles and rectangles, and the test
// that a CPU transfer into a 24-bit display is a frame of the displayed picture.
#pragma once

#include <cstdint>
#include <utility>

#include "gpu/gpu.h"

namespace psxhw {

// The next triangle's sub-pixel vertices, given in 16.16 fixed point: stored in xs, ys (as pixels)
// and in xs16, ys16 (as given) when given; 1 when they are.
inline int take_precise_vertices(int valid, int x0, int y0, int x1, int y1, int x2, int y2, float* xs, float* ys,
                                 int* xs16, int* ys16)
{
    if (!valid) return 0;
    const int v[6] = {x0, y0, x1, y1, x2, y2};
    for (int i = 0; i < 3; ++i) {
        xs16[i] = v[2 * i];
        ys16[i] = v[2 * i + 1];
        xs[i] = (float)v[2 * i] / 65536.0f;
        ys[i] = (float)v[2 * i + 1] / 65536.0f;
    }
    return 1;
}

// The next triangle's perspective weights, stored in q; 1 when they are given and all positive.
inline int take_perspective_weights(int valid, float q0, float q1, float q2, float* q)
{
    q[0] = q0;
    q[1] = q1;
    q[2] = q2;
    return valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
}

// A triangle as the software edge walker takes it, for a fragment stage that repeats the walk in
// integer arithmetic: the vertices sorted by y (top, middle, bottom, ties in the walker's order)
// and the 32.32 slopes of the long (top-bottom), upper (top-middle) and lower (middle-bottom)
// edges, each as its floor and the 32 bits of its fraction.
struct WalkTriangle {
    int order[3];  // input indices of the top, middle and bottom vertex
    int x[3], y[3];
    int32_t whole[3];
    uint32_t frac[3];
};

inline void walk_edge(int xa, int ya, int xb, int yb, int32_t* whole, uint32_t* frac)
{
    const int64_t dy = (int64_t)yb - ya, dx = (int64_t)xb - xa;
    if (dy <= 0) {
        *whole = 0;
        *frac = 0;
        return;
    }
    const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
    const int64_t slope = (dx * 4294967296LL + bias) / dy;
    *whole = (int32_t)(slope >> 32);
    *frac = (uint32_t)((uint64_t)slope & 0xFFFFFFFFu);
}

inline void walk_setup(const int* xs, const int* ys, WalkTriangle* w)
{
    int t = 0, m = 1, b = 2;
    if (ys[m] < ys[t]) std::swap(t, m);
    if (ys[b] < ys[m]) std::swap(m, b);
    if (ys[m] < ys[t]) std::swap(t, m);
    const int o[3] = {t, m, b};
    for (int i = 0; i < 3; ++i) {
        w->order[i] = o[i];
        w->x[i] = xs[o[i]];
        w->y[i] = ys[o[i]];
    }
    walk_edge(w->x[0], w->y[0], w->x[2], w->y[2], &w->whole[0], &w->frac[0]);
    walk_edge(w->x[0], w->y[0], w->x[1], w->y[1], &w->whole[1], &w->frac[1]);
    walk_edge(w->x[1], w->y[1], w->x[2], w->y[2], &w->whole[2], &w->frac[2]);
}

// The vertices a hardware target of scale S walks: the native ones at scale 1, else the
// sub-pixel ones rounded at that scale when the triangle has them (as the software renderer's
// scaled target does), else the native ones times S.
inline int round_scaled_16(int scale, int p)
{
    const int64_t v = (int64_t)scale * p;
    return v >= 0 ? (int)((v + 0x8000) >> 16) : (int)(-((0x8000 - v) >> 16));
}

inline void walk_vertices(int S, const int* ix, const int* iy, int precise, const int* px16, const int* py16,
                          int* xs, int* ys)
{
    for (int i = 0; i < 3; ++i) {
        if (S > 1 && precise) {
            xs[i] = round_scaled_16(S, px16[i]);
            ys[i] = round_scaled_16(S, py16[i]);
        } else {
            xs[i] = ix[i] * S;
            ys[i] = iy[i] * S;
        }
    }
}

// The 14 words a flat or Gouraud triangle's vertices carry to the walking fragment stage: the
// sorted vertices (top x, y, middle x, y, bottom x, y), the 15-bit colours of the top and middle
// vertex (low, high half), the bottom vertex's colour with 1 in the high half (the triangle is
// walked; 0 marks geometry drawn as given, such as lines), then the whole and fraction parts of
// the long, upper and lower edges' slopes.
constexpr int kWalkWords = 14;

inline void walk_words(const int* xs, const int* ys, const uint16_t* colours, int32_t* w)
{
    WalkTriangle t;
    walk_setup(xs, ys, &t);
    for (int i = 0; i < 3; ++i) {
        w[2 * i] = t.x[i];
        w[2 * i + 1] = t.y[i];
        w[8 + 2 * i] = t.whole[i];
        w[9 + 2 * i] = (int32_t)t.frac[i];
    }
    w[6] = (int32_t)((colours[t.order[0]] & 0x7FFFu) | ((uint32_t)(colours[t.order[1]] & 0x7FFFu) << 16));
    w[7] = (int32_t)((colours[t.order[2]] & 0x7FFFu) | 0x10000u);
}

// The 16 words a textured triangle's vertices carry to the walking fragment stage: the sorted
// vertices (top x, y, middle x, y), bottom x, y, the long edge's slope (whole, fraction), the
// upper and lower edges' slopes, then per sorted vertex u | v << 8 | r << 16 | g << 21 | b << 26
// (5-bit shading or modulation colour), and 1 (walked).
constexpr int kTexWalkWords = 16;

inline void tex_walk_words(const int* xs, const int* ys, const int* us, const int* vs, const int* rgb5,
                           int32_t* w)
{
    WalkTriangle t;
    walk_setup(xs, ys, &t);
    for (int i = 0; i < 3; ++i) {
        w[2 * i] = t.x[i];
        w[2 * i + 1] = t.y[i];
        const int o = t.order[i];
        const uint32_t c = (uint32_t)rgb5[o];
        w[12 + i] = (int32_t)((uint32_t)(us[o] & 255) | ((uint32_t)(vs[o] & 255) << 8) | ((c & 31u) << 16) |
                              (((c >> 5) & 31u) << 21) | (((c >> 10) & 31u) << 26));
    }
    w[6] = t.whole[0];
    w[7] = (int32_t)t.frac[0];
    w[8] = t.whole[1];
    w[9] = (int32_t)t.frac[1];
    w[10] = t.whole[2];
    w[11] = (int32_t)t.frac[2];
    w[15] = 1;
}

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// Limits of one axis of a triangle: the slope's sign decides which end the console never samples.
inline void axis_limits(int a0, int a1, int a2, int slope, int* lo, int* hi)
{
    int mn = imin(a0, imin(a1, a2)), mx = imax(a0, imax(a1, a2));
    if (slope > 0 && mn < mx) mx -= 1;
    if (slope < 0 && mn < mx) mn += 1;
    if ((mn ^ mx) >= 256) {
        *lo = 0;
        *hi = 255;
    } else {
        *lo = mn & 255;
        *hi = mx & 255;
    }
}

inline int axis_slope(const float* xs, const float* ys, const int* a, long long D)
{
    const double nx = (double)a[0] * (ys[1] - ys[2]) + (double)a[1] * (ys[2] - ys[0]) + (double)a[2] * (ys[0] - ys[1]);
    const double ny = (double)a[0] * (xs[2] - xs[1]) + (double)a[1] * (xs[0] - xs[2]) + (double)a[2] * (xs[1] - xs[0]);
    double s = 0.0;
    if (nx == 0.0) s = ny;
    else if (ny == 0.0) s = nx;
    if (D < 0) s = -s;
    return s > 0.0 ? 1 : s < 0.0 ? -1 : 0;
}

// The limits of a triangle without given ones, and the coordinates moved by one texel on a
// negative slope (us, vs are adjusted in place).
inline void triangle_limits(const float* xs, const float* ys, int* us, int* vs, int lim[4])
{
    const double Df = (double)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (double)(xs[2] - xs[0]) * (ys[1] - ys[0]);
    const long long Ds = Df > 0 ? 1 : Df < 0 ? -1 : 0;
    const int su = Ds ? axis_slope(xs, ys, us, Ds) : 0;
    const int sv = Ds ? axis_slope(xs, ys, vs, Ds) : 0;
    axis_limits(us[0], us[1], us[2], su, &lim[0], &lim[2]);
    axis_limits(vs[0], vs[1], vs[2], sv, &lim[1], &lim[3]);
    if (Ds) {
        if (su < 0)
            for (int i = 0; i < 3; ++i) us[i] += 1;
        if (sv < 0)
            for (int i = 0; i < 3; ++i) vs[i] += 1;
    }
}

// One axis of a rectangle from a0 to a1 (exclusive end).
inline void rect_axis_limits(int a0, int a1, int* lo, int* hi)
{
    int mx = imax(a0, a1) - (a1 > a0 ? 1 : 0);
    int mn = imin(a0, a1);
    if (a1 < a0 && mn < mx) mn += 1;
    if ((mn ^ mx) > 255) {
        *lo = 0;
        *hi = 255;
    } else {
        *lo = mn & 255;
        *hi = mx & 255;
    }
}

// A transfer of w x h at (x, y) while a 24-bit picture is shown: a frame of that picture?
inline bool depth24_transfer_is_frame(int x, int y, int w, int h)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int W = imax(8, (info.width * 3 + 1) >> 1), H = imax(1, info.visible_height);
    const int dispx = info.x & 1023, dispy = info.y & 511;
    const int tx = x & 1023, ty = y & 511;
    const bool meets = tx < dispx + W && tx + w > dispx && ty < dispy + H && ty + h > dispy;
    return (w > 256 || h > 256) && meets &&
           ((h >= H - 8 && h <= H + 16 && w >= ((3 * W) >> 2)) || w * h >= ((W * H) >> 1));
}

}  // namespace psxhw
