// Software triangles: an exact integer edge walker shared by the flat, gouraud, textured and
// shaded textured rasterizers, and the operations that run them once per drawing pass.
#include <cstdint>
#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/renderer.h"
#include "gpu/sw_internal.h"
#include "gpu/widescreen.h"

namespace {

// Draws triangles into native VRAM, the scaled copy and the current wide surface. An sw_draw_*
// function hands the vertices to triangle_passes, which converts them for each existing target and
// calls a raster_* function. That function sorts the vertices by y, and walk passes each row
// inside the clip area to a callback that clips the span, interpolates and writes. Textured
// triangles take an eight-pixel path when textured_dispatch finds it possible, otherwise the
// general textured_rows. Precise positions and perspective weights apply to one triangle and are
// cleared by end_triangle.
struct Edge {
    int64_t base;  // xa << 32
    // Change of x per row with 32 fraction bits, like base.
    int64_t slope;
    int ya;
};

inline Edge make_edge(int xa, int ya, int xb, int yb) {
    const int64_t dy = (int64_t)yb - ya, dx = (int64_t)xb - xa;
    // The height must be positive, since it divides; walk checks that first. The bias rounds the
    // slope away from zero, because integer division truncates: dx = 1 over dy = 3 gives
    // 1431655766 rather than 1431655765. The multiplication by 2^32 stands in for a shift, which
    // would be a problem for negative values.
    const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
    return Edge{(int64_t)xa * 4294967296LL, (dx * 4294967296LL + bias) / dy, ya};
}

inline int edge_x(const Edge& e, int y) {
    // Rounds x up to the next whole pixel, with a slack of 2048 units that absorbs the rounded-up
    // slope. For dx = 1 over 3 rows, row 1 lies at about 0.33 and gives 1. At row 3 the sum is 2
    // units above 1.0 and still gives 1; a plain ceiling would give 2. Used for both ends, this
    // covers pixels with left <= x < right.
    return (int)((e.base + e.slope * (int64_t)(y - e.ya) + 0xFFFFF800LL) >> 32);
}

// One row of a triangle as the walker hands it to a rasterizer.
struct Row {
    int y;
    int x_long, x_short;  // unclipped edge positions
    float f_long;         // fraction along the long edge T->B
    float f_short;        // fraction along the current short edge
    int k_long, k_short;  // rows below the start of the long and of the current short edge
    float h_long, h_short;  // heights of those edges (at least 1)
    // The same heights as whole numbers, for the fixed-point divisions; also at least 1.
    int hi_long, hi_short;
    bool upper;           // short edge is T->M (else M->B)
};

struct Sorted {
    int t, m, b;  // vertex indices top, middle, bottom
};

inline Sorted sort_by_y(const int ys[3]) {
    // Three compare-and-swap steps sort the indices, not the values, so attributes can be looked
    // up with the same indices. Equal rows do not swap. For ys = {5, 2, 9} the result is t = 1, m
    // = 0, b = 2.
    int t = 0, m = 1, b = 2;
    if (ys[m] < ys[t]) std::swap(t, m);
    if (ys[b] < ys[m]) std::swap(m, b);
    if (ys[m] < ys[t]) std::swap(t, m);
    return Sorted{t, m, b};
}

// Visits every drawable row: rows T.y .. B.y - 1 inside the target's clip rows.
template <typename RowFn>
inline void walk(const RasterTarget& tg, const int xs[3], const int ys[3], const Sorted& s,
                 RowFn&& fn) {
    const int ty = ys[s.t], my = ys[s.m], by = ys[s.b];
    const int H = by - ty;
    if (H <= 0) return;
    const Edge lng = make_edge(xs[s.t], ty, xs[s.b], by);
    Edge up{0, 0, 0}, lo{0, 0, 0};
    // A short edge without height stays unset, since make_edge would divide by zero. It is not
    // read either: with my == ty no row is above my, and with by == my every row is.
    if (my > ty) up = make_edge(xs[s.t], ty, xs[s.m], my);
    if (by > my) lo = make_edge(xs[s.m], my, xs[s.b], by);
    // The bottom row is left out, so triangles that meet at a horizontal edge do not both draw it.
    // Vertices at y 10 and 13 cover rows 10, 11 and 12.
    int y0 = ty, y1 = by - 1;
    if (y0 < tg.clip_y1) y0 = tg.clip_y1;
    if (y0 < 0) y0 = 0;
    if (y1 > tg.clip_y2) y1 = tg.clip_y2;
    if (y1 > tg.height - 1) y1 = tg.height - 1;
    const float fH = (float)H;
    const float fUp = (float)(my - ty > 1 ? my - ty : 1);
    const float fLo = (float)(by - my > 1 ? by - my : 1);
    for (int y = y0; y <= y1; ++y) {
        Row r;
        r.y = y;
        r.x_long = edge_x(lng, y);
        r.f_long = (float)(y - ty) / fH;
        r.k_long = y - ty;
        r.h_long = fH;
        r.hi_long = H;
        r.upper = y < my;
        // The row of the middle vertex already belongs to the lower short edge, where its k_short
        // is 0.
        if (r.upper) {
            r.x_short = edge_x(up, y);
            r.f_short = (float)(y - ty) / fUp;
            r.k_short = y - ty;
            r.h_short = fUp;
            r.hi_short = my - ty > 1 ? my - ty : 1;
        } else {
            r.x_short = edge_x(lo, y);
            r.f_short = (float)(y - my) / fLo;
            r.k_short = y - my;
            r.h_short = fLo;
            r.hi_short = by - my > 1 ? by - my : 1;
        }
        fn(r);
    }
}

// Clipped pixel range [*xa, *xb) of a span with unclipped ends left (inclusive), right
// (exclusive).
inline bool clip_span(const RasterTarget& tg, int left, int right, int* xa, int* xb) {
    int a = left, b = right;
    if (a < tg.clip_x1) a = tg.clip_x1;
    if (a < 0) a = 0;
    // The clip rectangle includes its last column while the span excludes its end, hence the + 1.
    // The callers keep the unclipped left end for interpolation, so clipping hides pixels without
    // shifting colours or texture coordinates.
    if (b > tg.clip_x2 + 1) b = tg.clip_x2 + 1;
    if (b > tg.width) b = tg.width;
    *xa = a;
    *xb = b;
    return a < b;
}

// Attribute value on the long and short edge of a row (float interpolation).
inline float attr_long(const Row& r, const float a[3], const Sorted& s) {
    // The long edge runs from the top to the bottom vertex over the full height, so it needs no
    // test for the upper or lower part.
    return a[s.t] + r.f_long * (a[s.b] - a[s.t]);
}
inline float attr_short(const Row& r, const float a[3], const Sorted& s) {
    return r.upper ? a[s.t] + r.f_short * (a[s.m] - a[s.t])
                   : a[s.m] + r.f_short * (a[s.b] - a[s.m]);
}

// k * d / h truncated toward zero, for whole numbers with |k * d| + h below 2^24: the float
// quotient is correctly rounded, so it never crosses a whole number and its truncation is the
// exact one (the hardware renderers reproduce it with integer division).
inline int trunc_div(int kd, float h) { return (int)((float)kd / h); }

// Integer attribute with the edge truncation of the gouraud rasterizer: the exact quotient of
// the rows walked times the edge's change by the edge's height.
inline int iattr_long(const Row& r, const int c[3], const Sorted& s) {
    // From 0 to 31 over 10 rows, row 3 gives 93 / 10 = 9. Falling from 31 to 0 it gives 31 - 9 =
    // 22, because the quotient is cut toward zero in both directions.
    return c[s.t] + trunc_div(r.k_long * (c[s.b] - c[s.t]), r.h_long);
}
inline int iattr_short(const Row& r, const int c[3], const Sorted& s) {
    return r.upper ? c[s.t] + trunc_div(r.k_short * (c[s.m] - c[s.t]), r.h_short)
                   : c[s.m] + trunc_div(r.k_short * (c[s.b] - c[s.m]), r.h_short);
}

inline int clamp31(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }

// Affine texture coordinates and shading colours of nearest sampling in 16.16 fixed point, in
// whole numbers throughout (the hardware renderers repeat them exactly): on either edge of a row
// the start value plus the exact truncated quotient of the rows walked times the edge's change by
// its height; across the span the left value plus the exact truncated quotient of the pixels
// walked times the span's change by its length, taken as quotient and remainder so that every
// product stays below 2^24.
inline int fixed_edge(int a0, int a1, int k, int h) {
    // The product is formed in 64 bits because rows * change * 65536 can exceed an int. From 10 to
    // 20 over 4 rows, row 1 gives 655360 + 163840 = 819200, which is 12.5. The height comes from
    // hi_long or hi_short and so is never zero.
    return a0 * 65536 + (int)((int64_t)k * (a1 - a0) * 65536 / h);
}
inline int fixed_long(const Row& r, const int a[3], const Sorted& s) {
    return fixed_edge(a[s.t], a[s.b], r.k_long, r.hi_long);
}
inline int fixed_short(const Row& r, const int a[3], const Sorted& s) {
    return r.upper ? fixed_edge(a[s.t], a[s.m], r.k_short, r.hi_short)
                   : fixed_edge(a[s.m], a[s.b], r.k_short, r.hi_short);
}

// One attribute across a span: value at the start, |change| = q * span + r, and its sign
// (0 or -1).
struct SpanAttr {
    int start, q, r, neg;
};
inline SpanAttr span_attr(int l, int r, int span) {
    // Magnitude and sign are split so that rising and falling attributes truncate alike. The span
    // must be at least 1, which the callers ensure.
    const int d = r - l, ad = d < 0 ? -d : d;
    return SpanAttr{l, ad / span, ad % span, d < 0 ? -1 : 0};
}
inline SpanAttr pick_span_attr(const Row& row, const int a[3], const Sorted& s, bool long_left,
                               int span) {
    // Values are worked out per edge, long and short, and then ordered left to right, since either
    // edge can be on the left.
    const int L = fixed_long(row, a, s), S = fixed_short(row, a, s);
    return long_left ? span_attr(L, S, span) : span_attr(S, L, span);
}
inline int span_value(const SpanAttr& a, int n, int span) {
    // From 10.0 down to 8.0 over 3 pixels, the change of 131072 splits into q = 43690 and r = 2.
    // At n = 2, t is 87380 + 4 / 3 = 87381, and the value is 655360 - 87381 = 567979, whose whole
    // part is 8.
    const int t = n * a.q + n * a.r / span;
    // With neg = -1 the exclusive or and the subtraction negate t; with neg = 0 they leave it as
    // it is.
    return a.start + ((t ^ a.neg) - a.neg);
}

#if defined(__SSE2__)
// span_value of four lanes at pixel offsets nf: the float products stay below 2^24 and the
// quotient is correctly rounded, so every truncation is the exact one.
struct SpanLanes {
    __m128 q, r;
    __m128i start, neg;
    explicit SpanLanes(const SpanAttr& a)
        : q(_mm_set1_ps((float)a.q)), r(_mm_set1_ps((float)a.r)), start(_mm_set1_epi32(a.start)),
          neg(_mm_set1_epi32(a.neg)) {}
    // Repeats span_value step by step. Both must change together, or vector and scalar code would
    // pick different texels.
    __m128i operator()(__m128 nf, __m128 vspan) const {
        const __m128i t = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(nf, q)),
                                        _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(nf, r), vspan)));
        return _mm_add_epi32(start, _mm_sub_epi32(_mm_xor_si128(t, neg), neg));
    }
};
#endif

// Textured span shared by the flat-modulated and shaded textured rasterizers.
struct TexSpanIn {
    float u[3], v[3];
    // Filled by fill_uv only when perspective is on and otherwise left uninitialized, so they may
    // be read only under kPerspective.
    float q[3], uq[3], vq[3];
    // The flat-modulated path leaves these floats unset, while the integer copies below are at
    // least zeroed by fill_uv.
    float r[3], g[3], b[3];  // shaded only
    int iu[3], iv[3];
    int ir[3], ig[3], ib[3];  // shaded only
};

// Handles every combination of shading, filter and perspective. The flags are template arguments,
// so the branches on them are settled at compile time and cost nothing per pixel. Nearest affine
// sampling uses whole-number arithmetic (kExact); the other modes interpolate in float.
template <bool kShaded, bool kBilinear, bool kPerspective>
void textured_rows(const RasterTarget& tg, const int xs[3], const int ys[3], const TexSpanIn& in,
                   const sw::TexPage& tp, int raw) {
    const Sorted s = sort_by_y(ys);
    const float bias = sw::bilinear_bias(tg.scale);
    const int mr0 = g_mod_r, mg0 = g_mod_g, mb0 = g_mod_b;
    walk(tg, xs, ys, s, [&](const Row& row) {
        // Which edge is on the left can differ from triangle to triangle. Each attribute below is
        // swapped by this same flag, so that position, texture coordinates and colour stay
        // matched.
        const bool long_left = row.x_long <= row.x_short;
        const int left = long_left ? row.x_long : row.x_short;
        const int right = long_left ? row.x_short : row.x_long;
        int xa, xb;
        if (!clip_span(tg, left, right, &xa, &xb)) return;
        float uL = attr_long(row, in.u, s), uS = attr_short(row, in.u, s);
        float vL = attr_long(row, in.v, s), vS = attr_short(row, in.v, s);
        float ul = long_left ? uL : uS, ur = long_left ? uS : uL;
        float vl = long_left ? vL : vS, vr = long_left ? vS : vL;
        float ql = 0, qr = 0, uql = 0, uqr = 0, vql = 0, vqr = 0;
        if (kPerspective) {
            const float qL = attr_long(row, in.q, s), qS = attr_short(row, in.q, s);
            const float uqL = attr_long(row, in.uq, s), uqS = attr_short(row, in.uq, s);
            const float vqL = attr_long(row, in.vq, s), vqS = attr_short(row, in.vq, s);
            ql = long_left ? qL : qS;
            qr = long_left ? qS : qL;
            uql = long_left ? uqL : uqS;
            uqr = long_left ? uqS : uqL;
            vql = long_left ? vqL : vqS;
            vqr = long_left ? vqS : vqL;
        }
        float rl = 0, rr = 0, gl = 0, gr = 0, bl = 0, br = 0;
        if (kShaded) {
            const float rL = attr_long(row, in.r, s), rS = attr_short(row, in.r, s);
            const float gL = attr_long(row, in.g, s), gS = attr_short(row, in.g, s);
            const float bL = attr_long(row, in.b, s), bS = attr_short(row, in.b, s);
            rl = long_left ? rL : rS;
            rr = long_left ? rS : rL;
            gl = long_left ? gL : gS;
            gr = long_left ? gS : gL;
            bl = long_left ? bL : bS;
            br = long_left ? bS : bL;
        }
        const float du = ur - ul, dv = vr - vl;
        const int ispan = right - left > 0 ? right - left : 1;
        const float span = (float)ispan;
        constexpr bool kExact = !kBilinear && !kPerspective;
        SpanAttr eu{}, ev{}, er{}, eg{}, eb{};
        if (kExact) {
            eu = pick_span_attr(row, in.iu, s, long_left, ispan);
            ev = pick_span_attr(row, in.iv, s, long_left, ispan);
            if (kShaded) {
                er = pick_span_attr(row, in.ir, s, long_left, ispan);
                eg = pick_span_attr(row, in.ig, s, long_left, ispan);
                eb = pick_span_attr(row, in.ib, s, long_left, ispan);
            }
        }
        uint16_t* line = tg.pixels + (size_t)row.y * tg.width;
        bool wrote = false;
        for (int x = xa; x < xb; ++x) {
            // Measured from the unclipped left end, so a span cut by the clip area keeps the same
            // value at each pixel.
            const float f = (float)(x - left) / span;
            float u = ul + f * du, v = vl + f * dv;
            if (kExact) {
                // Replaces the float estimate with the exact fixed-point value; the shift rounds
                // down to the texel.
                u = (float)(span_value(eu, x - left, ispan) >> 16);
                v = (float)(span_value(ev, x - left, ispan) >> 16);
            }
            if (kPerspective) {
                const float q = ql + f * (qr - ql);
                // q, u * q and v * q change linearly on screen, so the division recovers u and v.
                // Between u = 0 with q = 1 and u = 100 with q = 0.5, the middle gives 25 / 0.75,
                // about 33, instead of 50. When q is too small to divide by, the affine values
                // stay.
                if (q > 1e-12f) {
                    u = (uql + f * (uqr - uql)) / q;
                    v = (vql + f * (vqr - vql)) / q;
                }
            }
            uint16_t texel;
            if (kBilinear)
                texel = sw::fetch_bilinear(tp, u + bias, v + bias);
            else
                texel = sw::fetch(tp, (int)u & 0xFF, (int)v & 0xFF);
            // Zero is the transparent texel. Leaving early also skips the colour interpolation.
            if (texel == 0) continue;
            int mr = mr0, mg = mg0, mb = mb0;
            if (kShaded && kExact) {
                mr = clamp31(span_value(er, x - left, ispan) >> 16);
                mg = clamp31(span_value(eg, x - left, ispan) >> 16);
                mb = clamp31(span_value(eb, x - left, ispan) >> 16);
            } else if (kShaded) {
                mr = clamp31((int)(rl + f * (rr - rl)));
                mg = clamp31((int)(gl + f * (gr - gl)));
                mb = clamp31((int)(bl + f * (br - bl)));
            }
            wrote |= sw::write_textured(line + x, texel, mr, mg, mb, raw);
        }
        // Reported once per row, and only if some pixel was really stored; transparent texels
        // alone do not count.
        if (wrote) sw::mark_row_if_native(tg, row.y);
    });
}

// VRAM offset and index shift of the texels of eight pixels starting n0 pixels right of the
// span's left end, from the span's fixed-point coordinates.
template <int kDepth>
struct LaneAddresses {
    // Held by reference, so the texture description must outlive this object; the callers build it
    // inside their row callback.
    const sw::FastTex& ft;
    SpanAttr au, av;
    int ispan;
#if defined(__SSE2__)
    SpanLanes lu, lv;
    __m128 vspan;
    __m128i ff, and_u, or_u, and_v, or_v, base_row, base_x, m511, m1023, iota;
#endif
    LaneAddresses(const sw::FastTex& t, const SpanAttr& u, const SpanAttr& v, int span)
        : ft(t), au(u), av(v), ispan(span)
#if defined(__SSE2__)
          , lu(u), lv(v)
#endif
    {
#if defined(__SSE2__)
        vspan = _mm_set1_ps((float)span);
        ff = _mm_set1_epi32(0xFF);
        and_u = _mm_set1_epi32(ft.and_u);
        or_u = _mm_set1_epi32(ft.or_u);
        and_v = _mm_set1_epi32(ft.and_v);
        or_v = _mm_set1_epi32(ft.or_v);
        base_row = _mm_set1_epi32(ft.base_row);
        base_x = _mm_set1_epi32(ft.base_x);
        m511 = _mm_set1_epi32(511);
        m1023 = _mm_set1_epi32(1023);
        iota = _mm_setr_epi32(0, 1, 2, 3);
#endif
    }

    // Fills eight entries every time, even when fewer pixels remain; the caller uses just the
    // first ones. Both arrays must be aligned to 16 bytes, because the vector version writes them
    // with aligned stores.
    void operator()(int n0, int* addr, int* shift) const {
#if defined(__SSE2__)
        for (int h = 0; h < 8; h += 4) {
            const __m128 nf = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(n0 + h), iota));
            __m128i u = _mm_srai_epi32(lu(nf, vspan), 16);
            __m128i v = _mm_srai_epi32(lv(nf, vspan), 16);
            // Coordinates wrap at 256 first, and then the window's AND and OR masks are applied.
            // The scalar version below keeps this order.
            u = _mm_or_si128(_mm_and_si128(_mm_and_si128(u, ff), and_u), or_u);
            v = _mm_or_si128(_mm_and_si128(_mm_and_si128(v, ff), and_v), or_v);
            const __m128i row =
                _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(base_row, v), m511), 10);
            __m128i col, sh;
            if constexpr (kDepth == 0) {
                // Four texels share a 16-bit word at this depth: u = 13 reads word 3 and shifts by
                // 4.
                col = _mm_srli_epi32(u, 2);
                sh = _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2);
            } else if constexpr (kDepth == 1) {
                // Two texels share a word: u = 13 reads word 6 and shifts by 8.
                col = _mm_srli_epi32(u, 1);
                sh = _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(1)), 3);
            } else {
                col = u;
                sh = _mm_setzero_si128();
            }
            // Columns wrap at 1024 on their own before the row offset is added, so a page running
            // off the right side continues at column 0 of the same row, not on the next one.
            col = _mm_and_si128(_mm_add_epi32(base_x, col), m1023);
            _mm_store_si128(reinterpret_cast<__m128i*>(addr + h), _mm_add_epi32(row, col));
            _mm_store_si128(reinterpret_cast<__m128i*>(shift + h), sh);
        }
#else
        for (int k = 0; k < 8; ++k) {
            const int u = (((span_value(au, n0 + k, ispan) >> 16) & 0xFF) & ft.and_u) | ft.or_u;
            const int v = (((span_value(av, n0 + k, ispan) >> 16) & 0xFF) & ft.and_v) | ft.or_v;
            const int row = ((ft.base_row + v) & 511) * 1024;
            if constexpr (kDepth == 0) {
                addr[k] = row + ((ft.base_x + (u >> 2)) & 1023);
                shift[k] = (u & 3) * 4;
            } else if constexpr (kDepth == 1) {
                addr[k] = row + ((ft.base_x + (u >> 1)) & 1023);
                shift[k] = (u & 1) * 8;
            } else {
                addr[k] = row + ((ft.base_x + u) & 1023);
                shift[k] = 0;
            }
        }
#endif
    }
};

// Nearest, affine, flat-modulated rows: texel coordinates of eight pixels at a time, then the
// fetch and write with the per-primitive decisions fixed at compile time.
template <int kDepth, int kSemi>
void fast_textured_rows(const RasterTarget& tg, const int xs[3], const int ys[3],
                        const TexSpanIn& in, const sw::FastTex& ft, const sw::FastWrite& fw) {
    const Sorted s = sort_by_y(ys);
    walk(tg, xs, ys, s, [&](const Row& row) {
        const bool long_left = row.x_long <= row.x_short;
        const int left = long_left ? row.x_long : row.x_short;
        const int right = long_left ? row.x_short : row.x_long;
        int xa, xb;
        if (!clip_span(tg, left, right, &xa, &xb)) return;
        // Taken from the unclipped ends, because all coordinates are measured from left and not
        // from the first visible pixel.
        const int span = right - left > 0 ? right - left : 1;
        uint16_t* line = tg.pixels + (size_t)row.y * tg.width;
        bool wrote = false;
        const uint16_t* vram = ft.vram;
        const LaneAddresses<kDepth> lanes(ft, pick_span_attr(row, in.iu, s, long_left, span),
                                          pick_span_attr(row, in.iv, s, long_left, span), span);
        for (int x = xa; x < xb;) {
            // Texel coordinates, then VRAM offsets and index shifts, eight lanes at a time.
            alignas(16) int addr[8], shift[8];
            lanes(x - left, addr, shift);
            const int n = xb - x < 8 ? xb - x : 8;
            // Entries from n onward stay zero, the transparent value, in the last short group.
            alignas(16) uint16_t tx[8] = {};
            for (int k = 0; k < n; ++k) {
                // The shift brings the wanted index to the low bits of the word, and the mask
                // drops its neighbours. The deepest format holds the colour itself and skips the
                // table.
                if constexpr (kDepth == 0)
                    tx[k] = ft.clut[(vram[addr[k]] >> shift[k]) & 0xF];
                else if constexpr (kDepth == 1)
                    tx[k] = ft.clut[(vram[addr[k]] >> shift[k]) & 0xFF];
                else
                    tx[k] = vram[addr[k]];
            }
#if defined(__SSE2__)
            // Only a full group goes through the vector write; a shorter one is written pixel by
            // pixel, so that nothing past xb is touched.
            if (n == 8) {
                wrote |= sw::write8_textured<kSemi>(line + x, tx, fw);
                x += 8;
                continue;
            }
#endif
            for (int k = 0; k < n; ++k)
                if (tx[k]) wrote |= sw::write_textured_fast<kSemi>(line + x + k, tx[k], fw);
            x += n;
        }
        if (wrote) sw::mark_row_if_native(tg, row.y);
    });
}

// Modulation colour of eight pixels of a shaded textured span: the whole part of the fixed-point
// channel, clamped to 0..31.
struct ColourLanes {
    SpanAttr r, g, b;
    int span;
    void operator()(int n0, int16_t* ro, int16_t* go, int16_t* bo) const {
#if defined(__SSE2__)
        const __m128 vspan = _mm_set1_ps((float)span);
        const __m128i zero = _mm_setzero_si128(), m31 = _mm_set1_epi16(31);
        __m128 nf[2];
        for (int h = 0; h < 2; ++h)
            nf[h] = _mm_cvtepi32_ps(
                _mm_add_epi32(_mm_set1_epi32(n0 + 4 * h), _mm_setr_epi32(0, 1, 2, 3)));
        auto chan = [&](const SpanAttr& a, int16_t* out) {
            const SpanLanes l(a);
            const __m128i lo = _mm_srai_epi32(l(nf[0], vspan), 16);
            const __m128i hi = _mm_srai_epi32(l(nf[1], vspan), 16);
            // Packing to 16 bits saturates, so a value out of range stays on its side of the range
            // and the clamp still sends it to 0 or 31.
            const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), zero), m31);
            // An unaligned store, so this function asks nothing of its output arrays.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        };
        chan(r, ro);
        chan(g, go);
        chan(b, bo);
#else
        for (int k = 0; k < 8; ++k) {
            ro[k] = (int16_t)clamp31(span_value(r, n0 + k, span) >> 16);
            go[k] = (int16_t)clamp31(span_value(g, n0 + k, span) >> 16);
            bo[k] = (int16_t)clamp31(span_value(b, n0 + k, span) >> 16);
        }
#endif
    }
};

// Works like fast_textured_rows, with a modulation colour per pixel from ColourLanes. Addresses
// and colours are computed from the same offset, x - left, and must stay in step.
template <int kDepth, int kSemi>
void fast_shaded_textured_rows(const RasterTarget& tg, const int xs[3], const int ys[3],
                               const TexSpanIn& in, const sw::FastTex& ft,
                               const sw::FastWrite& fw, int raw) {
    const Sorted s = sort_by_y(ys);
    walk(tg, xs, ys, s, [&](const Row& row) {
        const bool long_left = row.x_long <= row.x_short;
        const int left = long_left ? row.x_long : row.x_short;
        const int right = long_left ? row.x_short : row.x_long;
        int xa, xb;
        if (!clip_span(tg, left, right, &xa, &xb)) return;
        const int span = right - left > 0 ? right - left : 1;
        const ColourLanes cl{pick_span_attr(row, in.ir, s, long_left, span),
                             pick_span_attr(row, in.ig, s, long_left, span),
                             pick_span_attr(row, in.ib, s, long_left, span), span};
        uint16_t* line = tg.pixels + (size_t)row.y * tg.width;
        bool wrote = false;
        const uint16_t* vram = ft.vram;
        const LaneAddresses<kDepth> lanes(ft, pick_span_attr(row, in.iu, s, long_left, span),
                                          pick_span_attr(row, in.iv, s, long_left, span), span);
        for (int x = xa; x < xb;) {
            alignas(16) int addr[8], shift[8];
            alignas(16) int16_t mr[8], mg[8], mb[8];
            lanes(x - left, addr, shift);
            cl(x - left, mr, mg, mb);
            const int n = xb - x < 8 ? xb - x : 8;
            alignas(16) uint16_t tx[8] = {};
            for (int k = 0; k < n; ++k) {
                if constexpr (kDepth == 0)
                    tx[k] = ft.clut[(vram[addr[k]] >> shift[k]) & 0xF];
                else if constexpr (kDepth == 1)
                    tx[k] = ft.clut[(vram[addr[k]] >> shift[k]) & 0xFF];
                else
                    tx[k] = vram[addr[k]];
            }
#if defined(__SSE2__)
            if (n == 8) {
                wrote |= sw::write8_textured_shaded<kSemi>(line + x, tx, fw, raw, mr, mg, mb);
                x += 8;
                continue;
            }
#endif
            for (int k = 0; k < n; ++k)
                if (tx[k])
                    wrote |= sw::write_textured(line + x + k, tx[k], mr[k], mg[k], mb[k], raw);
            x += n;
        }
        if (wrote) sw::mark_row_if_native(tg, row.y);
    });
}

// Chooses between the eight-pixel rows and the general ones. The fast path needs nearest sampling
// without perspective, and fast_tex must accept the texture for the area to be drawn; if it
// declines, the same triangle goes through textured_rows.
template <bool kShaded>
void textured_dispatch(const RasterTarget& tg, const int xs[3], const int ys[3],
                       const TexSpanIn& in, const sw::TexPage& tp, int raw, int perspective) {
    const bool bil = g_texture_filter != 0;
    {
        sw::FastTex ft;
        // The bounding box of the triangle, cut to the clip rectangle with both ends included.
        // Only the part that can be drawn matters for the decision.
        const int ymin = std::max(std::min(ys[0], std::min(ys[1], ys[2])), tg.clip_y1);
        const int ymax = std::min(std::max(ys[0], std::max(ys[1], ys[2])), tg.clip_y2);
        const int xmin = std::max(std::min(xs[0], std::min(xs[1], xs[2])), tg.clip_x1);
        const int xmax = std::min(std::max(xs[0], std::max(xs[1], xs[2])), tg.clip_x2);
        if (!bil && !perspective && sw::fast_tex(tp, tg, xmin, xmax, ymin, ymax, &ft)) {
            const sw::TexPage tpc = tp;
            const sw::FastWrite fw = sw::fast_write(g_mod_r, g_mod_g, g_mod_b, raw);
            // Turns the run-time depth and blend selection into types whose value is a constant,
            // so that one specialized row function is picked per triangle. Depths above 2 are
            // handled as 2, the direct-colour case.
            sw::dispatch_depth_semi(tpc.depth > 2 ? 2 : tpc.depth, sw::semi_selector(),
                                    [&](auto d, auto m) {
                                        constexpr int kD = decltype(d)::value;
                                        constexpr int kM = decltype(m)::value;
                                        if constexpr (kShaded)
                                            fast_shaded_textured_rows<kD, kM>(tg, xs, ys, in, ft,
                                                                              fw, raw);
                                        else
                                            fast_textured_rows<kD, kM>(tg, xs, ys, in, ft, fw);
                                    });
            return;
        }
    }
    // Template flags must be constants, so the four combinations are written out.
    if (perspective) {
        if (bil)
            textured_rows<kShaded, true, true>(tg, xs, ys, in, tp, raw);
        else
            textured_rows<kShaded, false, true>(tg, xs, ys, in, tp, raw);
    } else {
        if (bil)
            textured_rows<kShaded, true, false>(tg, xs, ys, in, tp, raw);
        else
            textured_rows<kShaded, false, false>(tg, xs, ys, in, tp, raw);
    }
}

void fill_uv(TexSpanIn& in, const int us[3], const int vs[3], int perspective, const float q[3]) {
    for (int i = 0; i < 3; ++i) {
        in.u[i] = (float)us[i];
        in.v[i] = (float)vs[i];
        // Whole and float copies are both kept: exact nearest sampling reads the former, filtered
        // or perspective sampling the latter.
        in.iu[i] = us[i];
        in.iv[i] = vs[i];
        in.ir[i] = in.ig[i] = in.ib[i] = 0;
        // q is read only when perspective is on. Multiplying here, at the vertices, is what lets
        // the products be interpolated linearly later.
        if (perspective) {
            in.q[i] = q[i];
            in.uq[i] = (float)us[i] * q[i];
            in.vq[i] = (float)vs[i] * q[i];
        }
    }
}

// Vertex positions of one pass. pass 0 native, 1 scaled, 2 wide.
struct PassVerts {
    int x[3], y[3];
};

bool backdrop_stretch_applies() {
    // The last condition requires some width between the two margins. stretch_x divides by that
    // width, so it may be called only after this test has passed.
    return g_ws_bd_stretch_on && g_wide_w > 0 && psx_ws_prim_in_backdrop() != 0 &&
           g_wide_w - 2 * g_wide_off > 0;
}

int stretch_x(int x) {
    const int inner = g_wide_w - 2 * g_wide_off;
    // Scales x about the centre of the inner picture, by the given percentage or else by total
    // over inner width. With width 400, offset 40 and base 0, the inner width is 320, the centre
    // 160 and the factor 1.25. Then x = 0 maps to -40 and x = 320 to 360, which the offset turns
    // into 0 and 400, the full surface.
    const float c = (float)g_wide_cur_base + (float)inner * 0.5f;
    const float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f
                                            : (float)g_wide_w / (float)inner;
    return sw::round_half_away(((float)x - c) * f + c);
}

// Runs draw(target, verts) for the native, scaled and wide passes of a triangle.
template <typename DrawFn>
void triangle_passes(const int xs[3], const int ys[3], DrawFn&& draw) {
    PassVerts pv;
    for (int i = 0; i < 3; ++i) {
        pv.x[i] = xs[i];
        pv.y[i] = ys[i];
    }
    // The native pass always uses the whole-number vertices; precise positions affect only the
    // passes below.
    draw(sw::native_target(), pv);
    const int s = g_scale;
    if (g_hr) {
        for (int i = 0; i < 3; ++i) {
            // Precise positions are rounded at the target's scale and so keep detail finer than a
            // native pixel, which multiplying the whole-number vertices cannot provide.
            if (g_precise_valid) {
                pv.x[i] = sw::round_scaled_16(s, g_precise_x16[i]);
                pv.y[i] = sw::round_scaled_16(s, g_precise_y16[i]);
            } else {
                pv.x[i] = xs[i] * s;
                pv.y[i] = ys[i] * s;
            }
        }
        draw(sw::scaled_target(), pv);
    }
    if (g_wide_cur) {
        // Moves x from VRAM to surface coordinates: with base 320 and offset 40, x = 320 lands in
        // column 40, just right of the left margin. The shift is in native pixels, so it is
        // multiplied by the scale as well.
        const int d = g_wide_off - g_wide_cur_base;
        const bool stretch = backdrop_stretch_applies();
        for (int i = 0; i < 3; ++i) {
            // Precise positions take precedence, and the backdrop stretch applies only to the
            // whole-number vertices.
            if (g_precise_valid) {
                pv.x[i] = sw::round_scaled_16(s, g_precise_x16[i]) + d * s;
                pv.y[i] = sw::round_scaled_16(s, g_precise_y16[i]);
            } else {
                pv.x[i] = ((stretch ? stretch_x(xs[i]) : xs[i]) + d) * s;
                pv.y[i] = ys[i] * s;
            }
        }
        draw(sw::wide_target(), pv);
    }
}

inline void end_triangle() {
    // The draw functions call this even when they draw nothing, so the settings of a skipped
    // triangle cannot reach the next one.
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

bool zero_area(const int xs[3], const int ys[3]) {
    // Compares the two products of the cross product in 64 bits. Points (0,0), (2,2) and (4,4)
    // give 2 * 4 == 4 * 2, so they lie on one line.
    return (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) == (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
}

}  // namespace

void raster_flat_triangle(const RasterTarget& tg, int x0, int y0, int x1, int y1, int x2, int y2,
                          uint16_t colour) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const Sorted s = sort_by_y(ys);
    // With neither blending nor a mask check the old pixel does not matter, so the row can be
    // overwritten without reading it.
    const bool plain = !g_semi_trans_enabled && !g_mask_check_bit;
    // The direct store bypasses write_flat, so the mask bit has to be added here. The other branch
    // passes the colour without it.
    const uint16_t c = g_mask_set_bit ? (uint16_t)(colour | 0x8000) : colour;
    walk(tg, xs, ys, s, [&](const Row& row) {
        const int left = row.x_long < row.x_short ? row.x_long : row.x_short;
        const int right = row.x_long < row.x_short ? row.x_short : row.x_long;
        int xa, xb;
        if (!clip_span(tg, left, right, &xa, &xb)) return;
        uint16_t* line = tg.pixels + (size_t)row.y * tg.width;
        bool wrote = false;
        if (plain) {
            for (int x = xa; x < xb; ++x) line[x] = c;
            // clip_span returned true, so at least one pixel was stored.
            wrote = true;
        } else {
            for (int x = xa; x < xb; ++x) wrote |= sw::write_flat(line + x, colour);
        }
        if (wrote) sw::mark_row_if_native(tg, row.y);
    });
}

#if defined(__SSE2__)
namespace {

// Gouraud rows eight pixels at a time: channel = left + trunc(n * (right - left) / span),
// clamped, n pixels right of the span's start.
template <int kSemi>
void fast_gouraud_rows(const RasterTarget& tg, const int xs[3], const int ys[3], const int cr[3],
                       const int cg[3], const int cb[3]) {
    const Sorted s = sort_by_y(ys);
    // The flags become bit patterns once per triangle, ready to be combined with whole pixels in
    // the vector write.
    const uint16_t check = g_mask_check_bit ? 0x8000 : 0, setm = g_mask_set_bit ? 0x8000 : 0;
    walk(tg, xs, ys, s, [&](const Row& row) {
        const bool long_left = row.x_long <= row.x_short;
        const int left = long_left ? row.x_long : row.x_short;
        const int right = long_left ? row.x_short : row.x_long;
        int xa, xb;
        if (!clip_span(tg, left, right, &xa, &xb)) return;
        // The edge values are already cut to whole channel steps before the span is interpolated,
        // unlike the textured path, which keeps 16 fraction bits. Both gouraud versions must do
        // this to give the same colours.
        const int rL = iattr_long(row, cr, s), rS = iattr_short(row, cr, s);
        const int gL = iattr_long(row, cg, s), gS = iattr_short(row, cg, s);
        const int bL = iattr_long(row, cb, s), bS = iattr_short(row, cb, s);
        const int rl = long_left ? rL : rS, rr = long_left ? rS : rL;
        const int gl = long_left ? gL : gS, gr = long_left ? gS : gL;
        const int bl = long_left ? bL : bS, br = long_left ? bS : bL;
        // Cannot be zero here, since clip_span has turned away rows whose ends meet.
        const float span = (float)(right - left);
        uint16_t* line = tg.pixels + (size_t)row.y * tg.width;
        bool wrote = false;
        const __m128 vspan = _mm_set1_ps(span);
        const __m128i zero = _mm_setzero_si128(), m31 = _mm_set1_epi16(31);
        const __m128 dr = _mm_set1_ps((float)(rr - rl)), dg = _mm_set1_ps((float)(gr - gl)),
                     db = _mm_set1_ps((float)(br - bl));
        const __m128i vrl = _mm_set1_epi32(rl), vgl = _mm_set1_epi32(gl), vbl = _mm_set1_epi32(bl);
        int x = xa;
        for (; x + 8 <= xb; x += 8) {
            __m128 n[2];
            for (int h = 0; h < 2; ++h)
                n[h] = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x - left + 4 * h),
                                                     _mm_setr_epi32(0, 1, 2, 3)));
            auto chan = [&](__m128i base, __m128 d) {
                const __m128i lo =
                    _mm_add_epi32(base, _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(n[0], d), vspan)));
                const __m128i hi =
                    _mm_add_epi32(base, _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(n[1], d), vspan)));
                return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), zero), m31);
            };
            const __m128i c = sw::pack555(chan(vrl, dr), chan(vgl, dg), chan(vbl, db));
            wrote |= sw::write8_flat<kSemi>(line + x, c, check, setm);
        }
        // Finishes the up to seven pixels left over, with the same formula as the lanes, so no
        // seam shows. From 0 to 31 over 8 pixels, n = 3 gives 93 / 8 = 11.
        for (; x < xb; ++x) {
            const int n = x - left;
            const int r = clamp31(rl + trunc_div(n * (rr - rl), span));
            const int g = clamp31(gl + trunc_div(n * (gr - gl), span));
            const int b = clamp31(bl + trunc_div(n * (br - bl), span));
            wrote |= sw::write_flat(line + x, (uint16_t)(r | (g << 5) | (b << 10)));
        }
        if (wrote) sw::mark_row_if_native(tg, row.y);
    });
}

}  // namespace
#endif

void raster_gouraud_triangle(const RasterTarget& tg, int x0, int y0, uint16_t c0, int x1, int y1,
                             uint16_t c1, int x2, int y2, uint16_t c2) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int cr[3] = {c0 & 31, c1 & 31, c2 & 31};
    const int cg[3] = {(c0 >> 5) & 31, (c1 >> 5) & 31, (c2 >> 5) & 31};
    const int cb[3] = {(c0 >> 10) & 31, (c1 >> 10) & 31, (c2 >> 10) & 31};
#if defined(__SSE2__)
    // There is no texture, so the depth is fixed at 2 and ignored; only the blend selection
    // matters.
    sw::dispatch_depth_semi(2, sw::semi_selector(), [&](auto, auto m) {
        fast_gouraud_rows<decltype(m)::value>(tg, xs, ys, cr, cg, cb);
    });
    return;
#endif
    // Builds without SSE2 come here. The loop repeats the scalar tail of fast_gouraud_rows for the
    // whole span, and the two need to stay equal.
    const Sorted s = sort_by_y(ys);
    walk(tg, xs, ys, s, [&](const Row& row) {
        const bool long_left = row.x_long <= row.x_short;
        const int left = long_left ? row.x_long : row.x_short;
        const int right = long_left ? row.x_short : row.x_long;
        int xa, xb;
        if (!clip_span(tg, left, right, &xa, &xb)) return;
        const int rL = iattr_long(row, cr, s), rS = iattr_short(row, cr, s);
        const int gL = iattr_long(row, cg, s), gS = iattr_short(row, cg, s);
        const int bL = iattr_long(row, cb, s), bS = iattr_short(row, cb, s);
        const int rl = long_left ? rL : rS, rr = long_left ? rS : rL;
        const int gl = long_left ? gL : gS, gr = long_left ? gS : gL;
        const int bl = long_left ? bL : bS, br = long_left ? bS : bL;
        const float span = (float)(right - left);
        uint16_t* line = tg.pixels + (size_t)row.y * tg.width;
        bool wrote = false;
        for (int x = xa; x < xb; ++x) {
            const int n = x - left;
            const int r = clamp31(rl + trunc_div(n * (rr - rl), span));
            const int g = clamp31(gl + trunc_div(n * (gr - gl), span));
            const int b = clamp31(bl + trunc_div(n * (br - bl), span));
            wrote |= sw::write_flat(line + x, (uint16_t)(r | (g << 5) | (b << 10)));
        }
        if (wrote) sw::mark_row_if_native(tg, row.y);
    });
}

void raster_textured_triangle(const RasterTarget& tg, int x0, int y0, int u0, int v0, int x1,
                              int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                              uint16_t clut_x, uint16_t clut_y, uint16_t tpage, int perspective,
                              const float q[3]) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    TexSpanIn in;
    fill_uv(in, us, vs, perspective, q);
    // The raw flag comes from the global state here, while the shaded version receives it as an
    // argument.
    textured_dispatch<false>(tg, xs, ys, in, sw::tex_page(tpage, clut_x, clut_y), g_raw_texture,
                             perspective);
}

void raster_shaded_textured_triangle(const RasterTarget& tg, int x0, int y0, int u0, int v0,
                                     uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                                     int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                     uint16_t clut_y, uint16_t tpage, int raw, int perspective,
                                     const float q[3]) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    TexSpanIn in;
    fill_uv(in, us, vs, perspective, q);
    for (int i = 0; i < 3; ++i) {
        // Red is in the low byte, followed by green and blue. Each loses three bits, so 0x80
        // becomes the neutral factor 16. Float and integer copies are both set because the
        // sampling path is chosen later.
        in.r[i] = (float)((cs[i] & 0xFF) >> 3);
        in.ir[i] = (int)((cs[i] & 0xFF) >> 3);
        in.ig[i] = (int)(((cs[i] >> 8) & 0xFF) >> 3);
        in.ib[i] = (int)(((cs[i] >> 16) & 0xFF) >> 3);
        in.g[i] = (float)(((cs[i] >> 8) & 0xFF) >> 3);
        in.b[i] = (float)(((cs[i] >> 16) & 0xFF) >> 3);
    }
    textured_dispatch<true>(tg, xs, ys, in, sw::tex_page(tpage, clut_x, clut_y), raw, perspective);
}

void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
    // Twice the signed area of the triangle; its sign depends on the order of the vertices.
    const int a = (ys[2] - ys[0]) * (xs[1] - xs[0]) + (xs[0] - xs[2]) * (ys[1] - ys[0]);
    auto axis = [&](const int* c, int* lo_out, int* hi_out) {
        int t = 0;
        if (a != 0) {
            // gx and gy are the changes of the coordinate per pixel along x and y, both multiplied
            // by a, which avoids a division. Only their signs and zeros are used.
            const int gx = c[2] * (ys[0] - ys[1]) - ((ys[2] - ys[1]) * c[0] + c[1] * (ys[0] - ys[2]));
            const int gy = (xs[1] - xs[0]) * c[2] + (xs[2] - xs[1]) * c[0] + c[1] * (xs[0] - xs[2]);
            // Only a coordinate that follows a single screen axis gets a direction; a rotated or
            // skewed mapping leaves t at 0 and keeps the full range.
            t = gx == 0 ? gy : (gy == 0 ? gx : 0);
            // Removes the sign that a brought into the gradients, so the vertex order has no
            // influence.
            if (a < 0) t = -t;
        }
        int hi = c[0], lo = c[0];
        for (int i = 1; i < 3; ++i) {
            if (c[i] > hi) hi = c[i];
            if (c[i] < lo) lo = c[i];
        }
        // The far end of an edge is not drawn, so its coordinate is dropped. Vertices (0,0),
        // (16,0), (0,16) with u = 0, 16, 0 give t = 256 and limits 0..15. In a mirrored picture
        // the low end is the one left out, as the next line handles.
        if (t > 0 && lo < hi) hi -= 1;
        if (t < 0 && lo < hi) lo += 1;
        // The ends differ above their low eight bits, so the range crosses a multiple of 256 and
        // would wrap: 250 to 260 opens the limits to 0..255.
        if (((unsigned)hi ^ (unsigned)lo) > 255u) {
            *lo_out = 0;
            *hi_out = 255;
        } else {
            *lo_out = lo & 0xFF;
            *hi_out = hi & 0xFF;
        }
    };
    axis(us, &g_uv_lim[0], &g_uv_lim[2]);
    axis(vs, &g_uv_lim[1], &g_uv_lim[3]);
}

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    // Without VRAM nothing is drawn, but the one-triangle settings are still cleared below.
    if (g_vram)
        triangle_passes(xs, ys, [&](const RasterTarget& t, const PassVerts& p) {
            raster_flat_triangle(t, p.x[0], p.y[0], p.x[1], p.y[1], p.x[2], p.y[2], colour);
        });
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    if (g_vram)
        triangle_passes(xs, ys, [&](const RasterTarget& t, const PassVerts& p) {
            raster_gouraud_triangle(t, p.x[0], p.y[0], c0, p.x[1], p.y[1], c1, p.x[2], p.y[2],
                                    c2);
        });
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t tpage) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    if (g_vram && !zero_area(xs, ys)) {
        if (g_texture_filter) {
            const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            // Has to run before the passes, because fetch_bilinear reads the limits it stores.
            // They are computed once from the native vertices, so all targets sample the same
            // range.
            sw_tri_uv_limits(xs, ys, us, vs);
        }
        const int persp = g_perspective_valid;
        triangle_passes(xs, ys, [&](const RasterTarget& t, const PassVerts& p) {
            raster_textured_triangle(t, p.x[0], p.y[0], u0, v0, p.x[1], p.y[1], u1, v1, p.x[2],
                                     p.y[2], u2, v2, clut_x, clut_y, tpage, persp,
                                     g_perspective_q);
        });
    }
    end_triangle();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t tpage, int raw) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    // Triangles without area are dropped before any limits or passes are computed.
    if (g_vram && !zero_area(xs, ys)) {
        if (g_texture_filter) {
            const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            sw_tri_uv_limits(xs, ys, us, vs);
        }
        // Read before end_triangle clears it, and shared by all passes of this triangle.
        const int persp = g_perspective_valid;
        triangle_passes(xs, ys, [&](const RasterTarget& t, const PassVerts& p) {
            raster_shaded_textured_triangle(t, p.x[0], p.y[0], u0, v0, c0, p.x[1], p.y[1], u1, v1,
                                            c1, p.x[2], p.y[2], u2, v2, c2, clut_x, clut_y, tpage,
                                            raw, persp, g_perspective_q);
        });
    }
    end_triangle();
}

}  // extern "C"
