// Software rectangles (flat, textured sprite, stretched texture) and lines.
#include <cstdint>
#include <cstdlib>

#include "gpu/renderer.h"
#include "gpu/sw_internal.h"
#include "gpu/widescreen.h"

namespace {

// Clipped row and column ranges [ya, yb), [xa, xb) of a rectangle in a target.
struct RectClip {
    int xa, xb, ya, yb;
};

// Target clip edges are inclusive, hence the + 1 to form exclusive ends. The surface bounds are
// applied as well, because the clip may reach beyond them. With x = -5, w = 10 and a clip from 0,
// the columns become [0, 5). Returns false when nothing remains.
inline bool clip_rect(const RasterTarget& t, int x, int y, int w, int h, RectClip* c) {
    int xa = x, xb = x + w, ya = y, yb = y + h;
    if (xa < t.clip_x1) xa = t.clip_x1;
    if (xa < 0) xa = 0;
    if (xb > t.clip_x2 + 1) xb = t.clip_x2 + 1;
    if (xb > t.width) xb = t.width;
    if (ya < t.clip_y1) ya = t.clip_y1;
    if (ya < 0) ya = 0;
    if (yb > t.clip_y2 + 1) yb = t.clip_y2 + 1;
    if (yb > t.height) yb = t.height;
    *c = RectClip{xa, xb, ya, yb};
    return xa < xb && ya < yb;
}

// The last test also guarantees a positive inner width, which stretch_x divides by, so call that
// only after this returned true.
bool backdrop_asked() {
    return g_ws_bd_stretch_on && g_wide_w > 0 && psx_ws_prim_in_backdrop() != 0 &&
           g_wide_w - 2 * g_wide_off > 0;
}

// Scales x about the centre of the inner area, by the set percentage or, without one, by wide
// width over inner width. With width 426, offset 53 and base 0, the inner width is 320 and the
// centre 160: x = 0 gives -53 and x = 320 gives 373, which become columns 0 and 426 once the
// caller adds the offset.
int stretch_x(int x) {
    const int inner = g_wide_w - 2 * g_wide_off;
    const float c = (float)g_wide_cur_base + (float)inner * 0.5f;
    const float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f
                                            : (float)g_wide_w / (float)inner;
    return sw::round_half_away(((float)x - c) * f + c);
}

// Stores the inclusive texel limits in g_uv_lim as low u, low v, high u, high v. If the two ends
// lie in different blocks of 256, masking them could put the low end above the high one, so the
// full range is used: 250 to 265 becomes 0 to 255.
void set_rect_clamp(int lo_u, int hi_u, int lo_v, int hi_v) {
    if (((unsigned)hi_u ^ (unsigned)lo_u) > 255u) {
        g_uv_lim[0] = 0;
        g_uv_lim[2] = 255;
    } else {
        g_uv_lim[0] = lo_u & 0xFF;
        g_uv_lim[2] = hi_u & 0xFF;
    }
    if (((unsigned)hi_v ^ (unsigned)lo_v) > 255u) {
        g_uv_lim[1] = 0;
        g_uv_lim[3] = 255;
    } else {
        g_uv_lim[1] = lo_v & 0xFF;
        g_uv_lim[3] = hi_v & 0xFF;
    }
}

}  // namespace

void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, uint16_t colour) {
    RectClip c;
    if (w <= 0 || h <= 0 || !clip_rect(t, x, y, w, h, &c)) return;
    // Without blending or a mask check the old pixel does not matter, so the row can be filled
    // with a colour prepared beforehand.
    const bool plain = !g_semi_trans_enabled && !g_mask_check_bit;
    const uint16_t pc = g_mask_set_bit ? (uint16_t)(colour | 0x8000) : colour;
    for (int yy = c.ya; yy < c.yb; ++yy) {
        uint16_t* line = t.pixels + (size_t)yy * t.width;
        bool wrote = false;
        if (plain) {
            for (int xx = c.xa; xx < c.xb; ++xx) line[xx] = pc;
            wrote = true;
        } else {
            // Passes the original colour, since write_flat sets the mask bit itself, after
            // blending.
            for (int xx = c.xa; xx < c.xb; ++xx) wrote |= sw::write_flat(line + xx, colour);
        }
        if (wrote) sw::mark_row_if_native(t, yy);
    }
}

namespace {

// Nearest sprite rows: texel u steps by one every s pixels, counted without dividing.
template <int kDepth, int kSemi>
void fast_rect_rows(const RasterTarget& t, const RectClip& c, int x, int y, int u, int v, int s,
                    const sw::FastTex& ft, const sw::FastWrite& fw) {
    // Counting from the unclipped left edge keeps the texture in place when the left part is cut
    // off.
    const int j0 = c.xa - x;
    for (int yy = c.ya; yy < c.yb; ++yy) {
        const int tv = (v + (yy - y) / s) & 0xFF;
        uint16_t* line = t.pixels + (size_t)yy * t.width;
        bool wrote = false;
        const uint16_t* trow = sw::fast_row(ft, tv);
        // q is the texel offset and r the position inside that texel. With s = 4 and j0 = 6 they
        // start at 1 and 2, so texel 1 covers two more pixels before q advances.
        int q = j0 / s, r = j0 % s;
        for (int xx = c.xa; xx < c.xb;) {
            const int n = c.xb - xx < 8 ? c.xb - xx : 8;
            alignas(16) uint16_t tx[8] = {};
            for (int k = 0; k < n; ++k) {
                tx[k] = sw::fetch_row<kDepth>(ft, trow, (u + q) & 0xFF);
                if (++r == s) {
                    r = 0;
                    ++q;
                }
            }
#if defined(__SSE2__)
            if (n == 8) {
                // Zero texels are handled inside the eight-pixel write, whereas the loop for the
                // remaining pixels has to test for them.
                wrote |= sw::write8_textured<kSemi>(line + xx, tx, fw);
                xx += 8;
                continue;
            }
#endif
            for (int k = 0; k < n; ++k)
                if (tx[k]) wrote |= sw::write_textured_fast<kSemi>(line + xx + k, tx[k], fw);
            xx += n;
        }
        if (wrote) sw::mark_row_if_native(t, yy);
    }
}

}  // namespace

// Position and size are in target pixels, u and v in texels; one texel covers t.scale pixels each
// way. Texel coordinates wrap at 256 unless the filtered path is used, which passes them on
// unwrapped.
void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v,
                          uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    RectClip c;
    if (w <= 0 || h <= 0 || !clip_rect(t, x, y, w, h, &c)) return;
    const sw::TexPage tp = sw::tex_page(tpage, clut_x, clut_y);
    const int s = t.scale > 0 ? t.scale : 1;
    sw::FastTex ft;
    // fast_tex expects inclusive bounds, hence the - 1. It refuses when the rectangle may
    // overwrite its own texels or colour table, and the loop below then reads VRAM pixel by pixel.
    if (!g_texture_filter && sw::fast_tex(tp, t, c.xa, c.xb - 1, c.ya, c.yb - 1, &ft)) {
        const sw::FastWrite fw = sw::fast_write(g_mod_r, g_mod_g, g_mod_b, g_raw_texture);
        // Depths 2 and 3 are both direct colour and share one instantiation.
        sw::dispatch_depth_semi(tp.depth > 2 ? 2 : tp.depth, sw::semi_selector(),
                                [&](auto d, auto m) {
                                    fast_rect_rows<decltype(d)::value, decltype(m)::value>(
                                        t, c, x, y, u, v, s, ft, fw);
                                });
        return;
    }
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b, raw = g_raw_texture;
    const bool bil = g_texture_filter != 0;
    // Half a target pixel less 1/64 texel: 0.484375 at scale 1, 0.109375 at scale 4.
    const float b = sw::bilinear_bias(t.scale);
    for (int yy = c.ya; yy < c.yb; ++yy) {
        const int i = yy - y;
        uint16_t* line = t.pixels + (size_t)yy * t.width;
        bool wrote = false;
        for (int xx = c.xa; xx < c.xb; ++xx) {
            const int j = xx - x;
            uint16_t texel;
            if (bil)
                texel = sw::fetch_bilinear(tp, (float)j / (float)s + (float)u + b,
                                           (float)i / (float)s + (float)v + b);
            else
                texel = sw::fetch(tp, (u + j / s) & 0xFF, (v + i / s) & 0xFF);
            // A zero texel is transparent. A black texel with bit 15 set is not zero and is still
            // drawn.
            if (texel == 0) continue;
            wrote |= sw::write_textured(line + xx, texel, mr, mg, mb, raw);
        }
        if (wrote) sw::mark_row_if_native(t, yy);
    }
}

// Spreads the texels from u0 up to but excluding u1 over w pixels, and likewise v over h. An end
// below its start mirrors the image.
void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                                 uint16_t tpage) {
    RectClip c;
    if (w <= 0 || h <= 0 || !clip_rect(t, x, y, w, h, &c)) return;
    const sw::TexPage tp = sw::tex_page(tpage, clut_x, clut_y);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b, raw = g_raw_texture;
    const bool bil = g_texture_filter != 0;
    const float b = sw::bilinear_bias(t.scale);
    for (int yy = c.ya; yy < c.yb; ++yy) {
        // 64-bit offsets keep the products with the texel span from overflowing.
        const int64_t i = yy - y;
        uint16_t* line = t.pixels + (size_t)yy * t.width;
        bool wrote = false;
        for (int xx = c.xa; xx < c.xb; ++xx) {
            const int64_t j = xx - x;
            uint16_t texel;
            if (bil) {
                const float tu = (float)j * (float)(u1 - u0) / (float)w + (float)u0 + b;
                const float tv = (float)i * (float)(v1 - v0) / (float)h + (float)v0 + b;
                texel = sw::fetch_bilinear(tp, tu, tv);
            } else {
                // The product is divided last to keep precision. Across, with w = 8, u0 = 0 and u1
                // = 4, pixel 5 takes texel 20 / 8 = 2; with u0 = 7 and u1 = -1, pixels 0 to 7 take
                // texels 7 down to 0.
                const int tv = (int)(v0 + (i * (v1 - v0)) / h) & 0xFF;
                const int tu = (int)(u0 + (j * (u1 - u0)) / w) & 0xFF;
                texel = sw::fetch(tp, tu, tv);
            }
            if (texel == 0) continue;
            wrote |= sw::write_textured(line + xx, texel, mr, mg, mb, raw);
        }
        if (wrote) sw::mark_row_if_native(t, yy);
    }
}

// Draws one native pixel as an s by s block. Each sub-pixel goes through put_flat, so clipping,
// blending and the mask rules still apply, tested against the scaled surface's own contents.
void hr_put_block_opaque(int x, int y, uint16_t colour) {
    if (!g_hr) return;
    const RasterTarget t = sw::scaled_target();
    const int s = g_scale;
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c) sw::put_flat(t, x * s + c, y * s + r, colour);
}

void wide_put_block_opaque(int x, int y, uint16_t colour) {
    if (!g_wide_cur) return;
    const RasterTarget t = sw::wide_target();
    const int s = g_scale;
    // Native column g_wide_cur_base lands g_wide_off columns into the wide surface. The result may
    // be negative, in which case put_flat drops those pixels.
    const int bx = (x + g_wide_off - g_wide_cur_base) * s;
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c) sw::put_flat(t, bx + c, y * s + r, colour);
}

extern "C" {

// Draws the rectangle separately into native VRAM, the scaled surface and the current wide
// surface, each under its own clip. The first is required; the other two are skipped when absent.
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_vram) return;
    raster_flat_rect(sw::native_target(), x, y, w, h, colour);
    const int s = g_scale;
    if (g_hr) raster_flat_rect(sw::scaled_target(), x * s, y * s, w * s, h * s, colour);
    if (g_wide_cur) {
        const int d = g_wide_off - g_wide_cur_base;
        const int inner = g_wide_w - 2 * g_wide_off;
        const bool stretch = backdrop_asked();
        int xw, ww;
        // A rectangle that spans the whole inner area is widened to the full surface, with or
        // without backdrop stretching. For base 0 and inner width 320, x = 0 with w = 320
        // qualifies.
        if (inner > 0 && x <= g_wide_cur_base && x + w - g_wide_cur_base >= inner) {
            xw = 0;
            ww = s * g_wide_w;
        } else if (stretch) {
            // Both edges are stretched and the width taken from their difference, so neighbours
            // that share an edge still meet after rounding.
            const int x0s = stretch_x(x), x1s = stretch_x(x + w);
            xw = (x0s + d) * s;
            ww = (x1s - x0s) * s;
        } else {
            xw = (x + d) * s;
            ww = w * s;
        }
        raster_flat_rect(sw::wide_target(), xw, y * s, ww, h * s, colour);
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t tpage) {
    if (!g_vram) return;
    // Limits name the last texel inclusively, so u = 0 with w = 16 gives 0 to 15. They must be set
    // before the first raster call, and all the targets share them.
    if (g_texture_filter) set_rect_clamp(u, w > 0 ? u + w - 1 : u, v, h > 0 ? v + h - 1 : v);
    raster_textured_rect(sw::native_target(), x, y, w, h, u, v, clut_x, clut_y, tpage);
    const int s = g_scale;
    if (g_hr)
        raster_textured_rect(sw::scaled_target(), x * s, y * s, w * s, h * s, u, v, clut_x,
                             clut_y, tpage);
    if (g_wide_cur) {
        const int d = g_wide_off - g_wide_cur_base;
        if (backdrop_asked()) {
            const int x0s = stretch_x(x), x1s = stretch_x(x + w);
            // Stretched, a texel no longer covers exactly s pixels, so the interpolating
            // rasterizer is used with u + w and v + h as exclusive ends.
            raster_textured_rect_scaled(sw::wide_target(), (x0s + d) * s, y * s, (x1s - x0s) * s,
                                        h * s, u, v, u + w, v + h, clut_x, clut_y, tpage);
        } else {
            raster_textured_rect(sw::wide_target(), (x + d) * s, y * s, w * s, h * s, u, v, clut_x,
                                 clut_y, tpage);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    if (!g_vram || w <= 0 || h <= 0) return;
    if (g_texture_filter) {
        int hu = u0 > u1 ? u0 : u1, lu = u0 < u1 ? u0 : u1;
        int hv = v0 > v1 ? v0 : v1, lv = v0 < v1 ? v0 : v1;
        // Drops the exclusive end from the limits, whichever side it is on: 0 to 16 gives 0 to 15,
        // and the mirrored 15 to -1 gives the same.
        if (u1 > u0) hu -= 1;
        if (u1 < u0) lu += 1;
        if (v1 > v0) hv -= 1;
        if (v1 < v0) lv += 1;
        set_rect_clamp(lu, hu, lv, hv);
    }
    raster_textured_rect_scaled(sw::native_target(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y,
                                tpage);
    const int s = g_scale;
    if (g_hr)
        raster_textured_rect_scaled(sw::scaled_target(), x * s, y * s, w * s, h * s, u0, v0, u1,
                                    v1, clut_x, clut_y, tpage);
    if (g_wide_cur) {
        const int d = g_wide_off - g_wide_cur_base;
        int xw = (x + d) * s, ww = w * s;
        if (backdrop_asked()) {
            const int x0s = stretch_x(x), x1s = stretch_x(x + w);
            xw = (x0s + d) * s;
            ww = (x1s - x0s) * s;
        }
        raster_textured_rect_scaled(sw::wide_target(), xw, y * s, ww, h * s, u0, v0, u1, v1,
                                    clut_x, clut_y, tpage);
    }
}

}  // extern "C"

namespace {

// Steps from one end to the other with an integer error term and plots every position on up to
// three surfaces. Both end points are drawn, and equal end points give a single pixel.
template <bool kShaded>
void line_impl(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!g_vram) return;
    const RasterTarget nt = sw::native_target();
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    // The number of steps along the longer axis, at least 1 so that a single point does not divide
    // by zero.
    const int n = (dx > dy ? dx : dy) > 0 ? (dx > dy ? dx : dy) : 1;
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    int x = x0, y = y0;
    for (int k = 0;; ++k) {
        uint16_t c = c0;
        // k reaches n on the last pixel, so the line ends exactly on c1. Red going from 0 to 31
        // over 4 steps is 62 / 4 = 15 at the middle.
        if (kShaded)
            c = (uint16_t)((r0 + (k * dr) / n) | ((g0 + (k * dg) / n) << 5) |
                           ((b0 + (k * db) / n) << 10));
        if (x >= 0 && x <= 1023 && y >= 0 && y <= 511) sw::put_flat(nt, x, y, c);
        if (g_hr) hr_put_block_opaque(x, y, c);
        wide_put_block_opaque(x, y, c);
        // Tested after plotting, so that the end point is included.
        if (x == x1 && y == y1) break;
        // Both tests use the error from before this step, so x and y can move together. With dx =
        // 4 and dy = 2 the first step is diagonal and the second moves x alone.
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace

extern "C" {

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    line_impl<false>(x0, y0, colour, x1, y1, colour);
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    line_impl<true>(x0, y0, c0, x1, y1, c1);
}

// Draws one 16x16 tile into the current wide surface and nowhere else. It overwrites the global
// modulation, raw and blending state and does not restore it, so later drawing must set its own.
void sw_wide_emit_tile(int band_y, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t tpage, uint32_t colour, int semi_enabled, int semi_mode, int raw) {
    if (!g_wide_cur) return;
    // Red is in the lowest byte. Eight bits shrink to five, so 0x80 becomes 16, the neutral
    // modulation.
    g_mod_r = (uint8_t)((colour & 0xFF) >> 3);
    g_mod_g = (uint8_t)(((colour >> 8) & 0xFF) >> 3);
    g_mod_b = (uint8_t)(((colour >> 16) & 0xFF) >> 3);
    g_raw_texture = raw;
    g_semi_trans_enabled = semi_enabled != 0;
    g_semi_trans_mode = semi_mode & 3;
    const int s = g_scale;
    RasterTarget t = sw::wide_target();
    t.clip_x1 = 0;
    t.clip_x2 = s * g_wide_w - 1;
    // Replaces the vertical drawing clip with a band of 240 lines from band_y. At scale 2 and
    // band_y = 0 that is rows 0 to 479; y itself stays absolute, not relative to the band.
    t.clip_y1 = s * band_y;
    t.clip_y2 = s * (band_y + 240) - 1;
    const int d = g_wide_off - g_wide_cur_base;
    raster_textured_rect(t, (x + d) * s, y * s, 16 * s, 16 * s, u, v, clut_x, clut_y, tpage);
}

}  // extern "C"
