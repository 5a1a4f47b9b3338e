// Arithmetic both hardware renderers share, kept in one place: the texture-coordinate limits
// that reproduce the console's edge sampling of textured triangles and rectangles, and the test
// that a CPU transfer into a 24-bit display is a frame of the displayed picture.
#pragma once

#include "gpu/gpu.h"

namespace psxhw {

// The next triangle's sub-pixel vertices, given in 16.16 fixed point: stored in xs, ys when given;
// 1 when they are.
inline int take_precise_vertices(int valid, int x0, int y0, int x1, int y1, int x2, int y2, float* xs, float* ys)
{
    if (!valid) return 0;
    const int v[6] = {x0, y0, x1, y1, x2, y2};
    for (int i = 0; i < 3; ++i) {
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
