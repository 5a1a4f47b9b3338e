// GP0 packet decoder: polygons, lines, rectangles, fills, copies, transfer headers and the
// drawing environment, turned into renderer calls.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/gte/gte.h"
#include "gpu/gpu_internal.h"
#include "gpu/pgxp.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "gpu/ws_internal.h"

namespace gpu_core {
namespace {

// Turns one complete GP0 packet, already gathered in gp0_cmd_buf, into renderer calls.
// gp0_execute_command picks a handler by the top byte; drawing handlers decode raw coordinates,
// apply the widescreen adjustments, add the drawing offset, reject what lies outside the drawing
// area and only then set state and draw. Environment commands change the shared texture page,
// drawing area, offset and mask variables that later packets depend on, so packets must run in
// arrival order. For triangles, precise positions and perspective weights are handed to the
// renderer just before the draw that uses them.
int s_texture_correction_enabled = 0;
// Running totals for texture correction. Each preparation ends in exactly one of the other four,
// so s_tc_preparations equals their sum between calls.
uint64_t s_tc_preparations, s_tc_weighted, s_tc_disabled, s_tc_no_source, s_tc_missing_depth;

// Marks a packet whose guest address is unknown. It has to be tested before adding a word offset:
// 0xFFFFFFFF + 4 wraps to 3 and would pass for a real address.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// Drawing-area bounds of the rejection tests, widened by the native-wide margin.
struct Bounds {
    int32_t left, right, top, bottom;
};

// All four bounds are inclusive. With a margin m the left edge moves out by m, and the right edge
// becomes the display's right edge plus m unless the drawing area already reaches further. With
// area 0..319, display width 320 and m = 53, the result is -53..372. Top and bottom never widen.
Bounds draw_bounds() {
    Bounds b{(int32_t)draw_area_left, (int32_t)draw_area_right, (int32_t)draw_area_top,
             (int32_t)draw_area_bottom};
    const int32_t m = draw_area_wide_x_margin();
    if (m > 0) {
        b.left = (int32_t)draw_area_left - m;
        const int32_t r = (int32_t)draw_area_left + ws_disp_w() + m - 1;
        b.right = b.right > r ? b.right : r;
    }
    return b;
}

// Packs the page variables into the same 9-bit layout that apply_page_attribute unpacks. For
// example x 5, y 0, blend mode 1 and colour mode 1 give 128 + 32 + 5 = 0xA5. Rectangles need this
// because their packets carry no page of their own.
uint16_t current_page() {
    return (uint16_t)((texpage_colors << 7) | (semi_transparency << 5) | (texpage_y << 4) |
                      texpage_x);
}

// The attribute sits in the upper half of a texture-coordinate word. It replaces the page, blend
// mode and colour depth for later packets too, but leaves the dither, draw-to-display and
// texture-disable flags alone.
void apply_page_attribute(uint32_t uv_word) {
    const uint32_t a = uv_word >> 16;
    texpage_x = a & 15;
    texpage_y = (a >> 4) & 1;
    semi_transparency = (a >> 5) & 3;
    texpage_colors = (a >> 7) & 3;
}

// A triangle may span at most 1023 pixels across and 511 down; a span of 1024 or 512 rejects it.
// Callers pass raw coordinates, so widescreen moves cannot change the verdict.
bool size_ok(const int32_t* xs, const int32_t* ys, int a, int b, int c) {
    const int32_t minx = std::min(xs[a], std::min(xs[b], xs[c]));
    const int32_t maxx = std::max(xs[a], std::max(xs[b], xs[c]));
    const int32_t miny = std::min(ys[a], std::min(ys[b], ys[c]));
    const int32_t maxy = std::max(ys[a], std::max(ys[b], ys[c]));
    return maxx - minx <= 1023 && maxy - miny <= 511;
}

// Moves the whole shape by a single delta so its proportions stay intact. An explicit delta wins;
// the automatic one, derived from the shape's left edge and width, is used only while
// ws_anchor_addr is 0.
void hud_shift_poly(int32_t* xs, int n) {
    int32_t d = 0;
    if (!ws_nw_explicit_hud_delta(&d)) {
        // Drops anything the failed lookup may have left in d, so a set ws_anchor_addr means no
        // shift.
        d = 0;
        if (ws_anchor_addr == 0) {
            int32_t minx = xs[0], maxx = xs[0];
            for (int i = 1; i < n; ++i) {
                minx = std::min(minx, xs[i]);
                maxx = std::max(maxx, xs[i]);
            }
            d = ws_nw_hud_shift(minx, maxx - minx);
        }
    }
    if (d)
        for (int i = 0; i < n; ++i) xs[i] += d;
}

// Widescreen squash of x around an anchor, rounding half away from zero.
int32_t squash(int32_t d) {
    // Integer division truncates toward zero, so the half added must carry the sign of d. With
    // 3/4, d = 10 gives (30 + 2) / 4 = 8 and d = -10 gives (-30 - 2) / 4 = -8, which keeps shapes
    // symmetric about the anchor. ws_xden must not be 0.
    const int32_t s = d >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return (d * ws_xnum + s) / ws_xden;
}

// Looks up a sub-pixel position for each vertex by the guest address and value of its packet word,
// and passes 16.16 coordinates to the renderer. When the feature is off or no vertex is found, it
// explicitly clears the precise triangle so that values from an earlier one cannot carry over.
void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]) {
    // Clears the perspective weights here as well, since untextured triangles never reach
    // prepare_texture_triangle and would otherwise inherit the last textured triangle's weights.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (!gte_geometry_correction_enabled()) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    int32_t X[3], Y[3];
    int any = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = gp0_cmd_buf[idx[k] & 15];
        const int32_t rx = sext11(word), ry = sext11(word >> 16);
        const uint32_t src =
            gp0_cmd_source_addr == kNoSource ? kNoSource : gp0_cmd_source_addr + 4u * idx[k];
        int32_t x16 = 0, y16 = 0;
        uint16_t w = 0;
        if (pgxp_get_precise_vertex(src, word, rx, ry, &x16, &y16, &w)) any = 1;
        // The precise position belongs to the raw vertex, so the displacement added since decoding
        // (widescreen, HUD shift, drawing offset) is added in 16.16 form. Raw x 100, precise 100.5
        // and working x 130 give 130.5. The unsigned arithmetic keeps the shift of a negative
        // displacement well defined.
        X[k] = (int32_t)((uint32_t)x16 + ((uint32_t)(xs[k] - rx) << 16));
        Y[k] = (int32_t)((uint32_t)y16 + ((uint32_t)(ys[k] - ry) << 16));
    }
    if (!any) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    gr_set_precise_triangle(1, X[0], Y[0], X[1], Y[1], X[2], Y[2]);
}

// Derives perspective weights from the depth recorded for each vertex word. It is all or nothing:
// one vertex without a usable depth leaves the triangle with the cleared weights set on entry, so
// it is drawn without correction.
void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    s_tc_preparations++;
    if (!s_texture_correction_enabled) {
        s_tc_disabled++;
        return;
    }
    if (gp0_cmd_source_addr == kNoSource) {
        s_tc_no_source++;
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float w[3];
    for (int k = 0; k < 3; ++k) {
        // Reduces the address to a word-aligned offset within 2 MiB, so mirrored addresses of the
        // same RAM word find the same record.
        const uint32_t address = (gp0_cmd_source_addr + 4u * idx[k]) & 0x1FFFFCu;
        uint16_t z = 0;
        // A depth of 0 counts as missing; it would also make the reciprocal below infinite.
        if (!gte_precision_load_word(address, gp0_cmd_buf[idx[k] & 15], nullptr, nullptr, &z) ||
            z == 0) {
            s_tc_missing_depth++;
            return;
        }
        w[k] = 1.0f / (float)z;
    }
    // Scales the weights so the nearest vertex gets 1. Depths 1000, 2000 and 4000 give 1, 0.5 and
    // 0.25; only the ratios matter for perspective interpolation.
    const float m = std::max(w[0], std::max(w[1], w[2]));
    if (!(m > 0.0f)) {
        s_tc_missing_depth++;
        return;
    }
    s_tc_weighted++;
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}

// Decoded polygon packet.
struct Poly {
    int n;                 // 3 or 4
    int vi[4];             // vertex word indices
    // Starts equal to the raw coordinates, then takes the widescreen moves, the HUD shift and the
    // drawing offset in that order.
    int32_t xs[4], ys[4];  // working coordinates
    // Never modified after decoding: the size test, the full-screen test and the precise-vertex
    // lookup depend on the values as sent.
    int32_t rx[4], ry[4];  // raw coordinates
    uint32_t colour[4];    // 24-bit colours
    int u[4], v[4];
    uint16_t clut_x, clut_y, page9;
};

// Draws the triangle made of corners a, b and c of the packet. The preparation must directly
// precede the draw because it sets renderer state for that one triangle.
void draw_poly_triangle(const Poly& p, int a, int b, int c, bool textured, bool gouraud, bool raw) {
    const int xs[3] = {p.xs[a], p.xs[b], p.xs[c]}, ys[3] = {p.ys[a], p.ys[b], p.ys[c]};
    // Must come before prepare_texture_triangle: this call clears the perspective weights and
    // would erase any set earlier.
    prepare_precise_triangle(p.vi[a], p.vi[b], p.vi[c], xs, ys);
    if (textured) prepare_texture_triangle(p.vi[a], p.vi[b], p.vi[c]);
    if (textured && gouraud) {
        gr_draw_shaded_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], p.colour[a], xs[1], ys[1],
                                         p.u[b], p.v[b], p.colour[b], xs[2], ys[2], p.u[c], p.v[c],
                                         p.colour[c], p.clut_x, p.clut_y, p.page9, raw);
    } else if (textured) {
        gr_draw_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], xs[1], ys[1], p.u[b], p.v[b],
                                  xs[2], ys[2], p.u[c], p.v[c], p.clut_x, p.clut_y, p.page9);
    } else if (gouraud) {
        gr_draw_gouraud_triangle(xs[0], ys[0], colour15(p.colour[a]), xs[1], ys[1],
                                 colour15(p.colour[b]), xs[2], ys[2], colour15(p.colour[c]));
    } else {
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], colour15(p.colour[0]));
    }
}

// Full-screen flat quad: drawn as one rectangle without the drawing-area test.
bool fullscreen_flat_quad(const Poly& p, uint32_t w0) {
    const int32_t *x = p.rx, *y = p.ry;
    if (!(y[0] == y[1] && x[0] == x[2] && x[1] == x[3] && y[2] == y[3] && x[1] > x[0] &&
          y[2] > y[0] && x[0] <= 0 && y[0] <= 0 && x[1] >= ws_disp_w()))
        return false;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display height of 0 falls back to 240 lines; otherwise the height test would accept a quad
    // of nearly any height.
    const int32_t height = info.visible_height ? info.visible_height : 240;
    if (y[2] < height) return false;
    int32_t rx = x[0], rw = x[1] - x[0];
    const int32_t rh = y[2] - y[0];
    ws_expand_fullscreen_rect(&rx, y[0], &rw, rh);
    gr_set_semi_transparency((int)((w0 >> 25) & 1), (int)semi_transparency);
    // The drawing offset is added here because this path leaves exec_polygon before its own offset
    // step.
    gr_draw_flat_rect(rx + draw_offset_x, y[0] + draw_offset_y, rw, rh, colour15(w0));
    return true;
}

void exec_polygon(uint8_t cmd) {
    const uint32_t w0 = gp0_cmd_buf[0];
    const bool gouraud = cmd & 0x10, quad = cmd & 0x08, textured = cmd & 0x04;
    const bool semi = cmd & 0x02, raw = cmd & 0x01;
    // Words per vertex. A shaded textured quad has stride 3: colours in words 0, 3, 6 and 9,
    // positions in 1, 4, 7 and 10, texture words in 2, 5, 8 and 11. The first colour shares word 0
    // with the command byte, hence the 24-bit mask on colours.
    const int stride = 1 + (gouraud ? 1 : 0) + (textured ? 1 : 0);
    Poly p;
    p.n = quad ? 4 : 3;
    for (int k = 0; k < p.n; ++k) {
        const int vi = 1 + k * stride;
        p.vi[k] = vi;
        const uint32_t vw = gp0_cmd_buf[vi & 15];
        p.rx[k] = p.xs[k] = sext11(vw);
        p.ry[k] = p.ys[k] = sext11(vw >> 16);
        p.colour[k] = (gouraud ? gp0_cmd_buf[(k * stride) & 15] : w0) & 0xFFFFFF;
        if (textured) {
            const uint32_t tw = gp0_cmd_buf[(vi + 1) & 15];
            p.u[k] = (int)(tw & 0xFF);
            p.v[k] = (int)((tw >> 8) & 0xFF);
        } else {
            p.u[k] = p.v[k] = 0;
        }
    }
    p.clut_x = p.clut_y = p.page9 = 0;
    if (textured) {
        // The upper half of the first texture word holds the palette position, with x in steps of
        // 16 pixels; the upper half of the second holds the page attribute.
        const uint32_t t0 = gp0_cmd_buf[(p.vi[0] + 1) & 15], t1 = gp0_cmd_buf[(p.vi[1] + 1) & 15];
        p.clut_x = (uint16_t)(((t0 >> 16) & 0x3F) * 16);
        p.clut_y = (uint16_t)((t0 >> 22) & 0x1FF);
        p.page9 = (uint16_t)((t1 >> 16) & 0x1FF);
        apply_page_attribute(t1);  // even when the polygon is rejected below
    }
    // Has to run before the size and drawing-area rejections, which this case bypasses.
    if (quad && !gouraud && !textured && fullscreen_flat_quad(p, w0)) return;

    // Each half of a quad is judged separately, so an oversized half is dropped while the other
    // can still be drawn.
    bool ok_a = size_ok(p.rx, p.ry, 0, 1, 2);
    bool ok_b = quad && size_ok(p.rx, p.ry, 1, 2, 3);
    if (!ok_a && !ok_b) return;

    if (quad) {
        if (textured && !gouraud) {
            int32_t a;
            if (ws_tagged_anchor(&a))
                for (int k = 0; k < 4; ++k) p.xs[k] = a + squash(p.xs[k] - a);
        }
        if (textured) ws_auto_ui_transform_quad(p.xs, p.ys);
        if (!(textured && gouraud)) ws_nw_backdrop_stretch_quad(p.xs, p.ys);
    }
    // The widescreen steps work in packet coordinates, so they all come before the drawing offset
    // is added.
    hud_shift_poly(p.xs, p.n);
    for (int k = 0; k < p.n; ++k) {
        p.xs[k] += draw_offset_x;
        p.ys[k] += draw_offset_y;
    }
    int32_t minx = p.xs[0], maxx = p.xs[0], miny = p.ys[0], maxy = p.ys[0];
    for (int k = 1; k < p.n; ++k) {
        minx = std::min(minx, p.xs[k]);
        maxx = std::max(maxx, p.xs[k]);
        miny = std::min(miny, p.ys[k]);
        maxy = std::max(maxy, p.ys[k]);
    }
    const Bounds bd = draw_bounds();
    // Rejects by the bounding box of the final position; a shape that only touches an edge is kept
    // since the bounds are inclusive.
    if (maxx < bd.left || minx > bd.right || maxy < bd.top || miny > bd.bottom) return;

    if (quad && gouraud && !textured) diag_shaded_quad(p.xs, p.ys, p.colour);
    if (textured && !gouraud)
        gr_set_color_modulation((int)(w0 & 0xFF), (int)((w0 >> 8) & 0xFF), (int)((w0 >> 16) & 0xFF),
                                raw);
    gr_set_semi_transparency(semi, (int)semi_transparency);

    // An axis-aligned translucent quad becomes one rectangle. The two size checks keep out quads
    // collapsed to a line or point, which go on to the triangle path.
    if (quad && !gouraud && !textured && semi && ws_axis_aligned_quad(p.xs, p.ys) && maxx > minx &&
        maxy > miny) {
        gr_draw_flat_rect(minx, miny, maxx - minx, maxy - miny, colour15(w0));
        return;
    }
    if (quad && textured && !gouraud) {
        const int32_t* x = p.xs;
        const int32_t* y = p.ys;
        // Recognises an upright rectangle whose texture axes also run along the screen axes.
        // Mirrored corner orders qualify; a rotated texture or a zero extent does not and is drawn
        // as triangles.
        if (p.ry[0] == p.ry[1] && p.ry[2] == p.ry[3] && x[0] == x[2] && x[1] == x[3] &&
            p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] && p.v[2] == p.v[3] &&
            x[0] != x[1] && y[0] != y[2]) {
            const bool first_left = x[0] < x[1];
            const bool first_top = y[0] < y[2];
            const int32_t left = first_left ? x[0] : x[1];
            const int32_t top = first_top ? y[0] : y[2];
            const int32_t width = first_left ? x[1] - x[0] : x[0] - x[1];
            const int32_t height = first_top ? y[2] - y[0] : y[0] - y[2];
            // Texture edges are swapped together with the screen edges, so a mirrored sprite stays
            // mirrored. With x 100 and 84 and u 0 and 16, left is 84, ul is 16 and ur is 0; the
            // difference of -16 does not match the width of 16, so the scaled draw is chosen.
            const int ul = first_left ? p.u[0] : p.u[1], ur = first_left ? p.u[1] : p.u[0];
            const int vt = first_top ? p.v[0] : p.v[2], vb = first_top ? p.v[2] : p.v[0];
            if (ur - ul == width && vb - vt == height)
                gr_draw_textured_rect(left, top, width, height, ul, vt, p.clut_x, p.clut_y,
                                      p.page9);
            else
                gr_draw_textured_rect_scaled(left, top, width, height, ul, vt, ur, vb, p.clut_x,
                                             p.clut_y, p.page9);
            return;
        }
    }
    if (ok_a) draw_poly_triangle(p, 0, 1, 2, textured, gouraud, raw);
    // The second half uses corners 2, 1, 3 and shares the edge 1-2 with the first.
    if (quad && ok_b) draw_poly_triangle(p, 2, 1, 3, textured, gouraud, raw);
}

void exec_line(uint8_t cmd) {
    const bool gouraud = cmd & 0x10;
    const uint32_t w0 = gp0_cmd_buf[0];
    // A shaded line has its second colour in word 2, which pushes the second end point from word 2
    // to word 3.
    const int i0 = 1, i1 = gouraud ? 3 : 2;
    const uint32_t c0 = w0, c1 = gouraud ? gp0_cmd_buf[2] : w0;
    int32_t xs[2] = {sext11(gp0_cmd_buf[i0]), sext11(gp0_cmd_buf[i1])};
    int32_t ys[2] = {sext11(gp0_cmd_buf[i0] >> 16), sext11(gp0_cmd_buf[i1] >> 16)};
    // Same span limits as for polygons, checked on raw coordinates before any shift.
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    hud_shift_poly(xs, 2);
    for (int k = 0; k < 2; ++k) {
        xs[k] += draw_offset_x;
        ys[k] += draw_offset_y;
    }
    const Bounds bd = draw_bounds();
    if (std::max(xs[0], xs[1]) < bd.left || std::min(xs[0], xs[1]) > bd.right ||
        std::max(ys[0], ys[1]) < bd.top || std::min(ys[0], ys[1]) > bd.bottom)
        return;
    gr_set_semi_transparency((int)((cmd >> 1) & 1), (int)semi_transparency);
    if (gouraud)
        gr_draw_shaded_line(xs[0], ys[0], colour15(c0), xs[1], ys[1], colour15(c1));
    else
        gr_draw_line(xs[0], ys[0], xs[1], ys[1], colour15(c0));
}

// The rectangle covers x up to but not including x + w, while the bounds are inclusive, hence the
// mix of < and <=. With left bound 0 and w = 8, x = -8 is rejected and x = -7 is kept.
bool rect_visible(int32_t x, int32_t y, int32_t w, int32_t h) {
    const Bounds b = draw_bounds();
    return b.left < x + w && x <= b.right && b.top < y + h && y <= b.bottom;
}

void exec_rect(uint8_t cmd) {
    const uint32_t w0 = gp0_cmd_buf[0];
    const bool textured = cmd & 0x04, semi = cmd & 0x02, raw = cmd & 0x01;
    const int kind = (cmd >> 3) & 3;  // 0 variable, 1 1x1, 2 8x8, 3 16x16
    int32_t x = sext11(gp0_cmd_buf[1]), y = sext11(gp0_cmd_buf[1] >> 16);
    const uint16_t c15 = colour15(w0);
    uint32_t uvw = textured ? gp0_cmd_buf[2] : 0;
    const int u = (int)(uvw & 0xFF), v = (int)((uvw >> 8) & 0xFF);
    const uint16_t clut_x = (uint16_t)(((uvw >> 16) & 0x3F) * 16);
    const uint16_t clut_y = (uint16_t)((uvw >> 22) & 0x1FF);
    // The page comes from the last draw-mode command or textured polygon, whichever ran later.
    const uint16_t page = current_page();
    // Called only once a rectangle has passed its tests, so rejected ones leave the renderer's
    // modulation and blend state untouched.
    auto set_state = [&]() {
        if (textured)
            gr_set_color_modulation((int)(w0 & 0xFF), (int)((w0 >> 8) & 0xFF),
                                    (int)((w0 >> 16) & 0xFF), raw);
        gr_set_semi_transparency(semi, (int)semi_transparency);
    };

    if (kind == 0 && !textured) {
        const uint32_t sz = gp0_cmd_buf[2];
        // Flat sizes are clamped, whereas textured sizes below are masked: a width field of 1024
        // gives 1023 here but 0 there, and a textured rectangle of width 0 is dropped.
        int32_t w = (int32_t)std::min<uint32_t>(sz & 0xFFFF, 1023);
        const int32_t h = (int32_t)std::min<uint32_t>(sz >> 16, 511);
        ws_expand_fullscreen_rect(&x, y, &w, h);
        if (ws_xnum != ws_xden && !gpu_ws_present_native_43() && w > 0) {
            int32_t w2 = w;
            if (ws_auto_ui_transform_rect(&x, y, &w2, h)) w = w2;
        }
        x += ws_nw_hud_shift(x, w);
        if (!(h > 0 && w > 0)) return;
        x += draw_offset_x;
        y += draw_offset_y;
        if (!rect_visible(x, y, w, h)) return;
        set_state();
        gr_draw_flat_rect(x, y, w, h, c15);
        return;
    }
    if (kind == 0) {
        const uint32_t sz = gp0_cmd_buf[3];
        const int32_t w = (int32_t)(sz & 0x3FF), h = (int32_t)((sz >> 16) & 0x1FF);
        ws_draw_reveal_clear(y, h);
        // -1 means no widescreen change to the width. At most one of the three adjustments below
        // applies: a tagged anchor first, then the automatic transform, then the HUD pivot.
        int32_t new_w = -1;
        if (ws_xnum != ws_xden && !gpu_ws_present_native_43() && w != 0) {
            int32_t a, x2 = x, w2 = w;
            if (ws_tagged_anchor(&a)) {
                x = a + squash(x - a);
                // Rounds to nearest but never below one pixel, so a thin sprite cannot vanish.
                // With 3/4, a width of 16 becomes 12.
                new_w = std::max<int32_t>(1, (ws_xnum * w + ws_xden / 2) / ws_xden);
            } else if (ws_auto_ui_transform_rect(&x2, y, &w2, h)) {
                x = x2;
                new_w = w2;
            } else if (ws_hud_sprt) {
                const int32_t pv = ws_hud_pivot(x, w);
                x = pv + squash(x - pv);
                new_w = std::max<int32_t>(1, (ws_xnum * w + ws_xden / 2) / ws_xden);
            }
        }
        x += ws_nw_hud_shift(x, w);
        const int32_t dw = new_w >= 0 ? new_w : w;
        if (!(h > 0 && dw > 0)) return;
        x += draw_offset_x;
        y += draw_offset_y;
        if (!rect_visible(x, y, dw, h)) return;
        set_state();
        // A squashed sprite still samples its full source, u to u + w, across fewer pixels. An
        // unchanged width takes the unscaled draw.
        if (new_w < 0 || new_w == w)
            gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
        else
            gr_draw_textured_rect_scaled(x, y, new_w, h, u, v, u + w, v + h, clut_x, clut_y, page);
        WsRepeatPiece pieces[128];
        // Extra copies next to a sprite that was itself visible. Each has its own x, width and u
        // and is tested against the bounds separately; the count returned must not exceed the 128
        // entries of the array.
        const int32_t n = ws_draw_repeat_pieces(x, dw, u, pieces);
        for (int32_t i = 0; i < n; ++i)
            if (pieces[i].w > 0 && rect_visible(pieces[i].x, y, pieces[i].w, h))
                gr_draw_textured_rect(pieces[i].x, y, pieces[i].w, h, pieces[i].u, v, clut_x,
                                      clut_y, page);
        return;
    }
    const int32_t size = kind == 1 ? 1 : (kind == 2 ? 8 : 16);
    int32_t dw = size;
    {
        const int32_t r = ws_sprt_fixed_transform(&x, y, size);
        // A result of 0 or of exactly size keeps the normal width; any other value replaces it.
        // For size 16, a result of 12 gives width 12. A 1x1 rectangle may be moved but keeps its
        // width.
        if (kind != 1 && (r & ~size) != 0) dw = r;
    }
    x += ws_nw_hud_shift(x, size);
    // A replaced width of zero or less drops the sprite. Flat 16x16 rectangles skip both this test
    // and the visibility test below.
    if (kind != 1 && !(kind == 3 && !textured) && dw <= 0) return;
    x += draw_offset_x;
    y += draw_offset_y;
    if (kind == 1) {
        if (!textured) {
            const Bounds b = draw_bounds();
            if (!(b.left <= x && x <= b.right && b.top <= y && y <= b.bottom)) return;
        }
    } else if (!(kind == 3 && !textured)) {
        if (!rect_visible(x, y, dw, size)) return;
    }
    set_state();
    if (!textured) {
        gr_draw_flat_rect(x, y, dw, size, c15);
    } else if (dw == size) {
        gr_draw_textured_rect(x, y, size, size, u, v, clut_x, clut_y, page);
    } else {
        gr_draw_textured_rect_scaled(x, y, dw, size, u, v, u + size, v + size, clut_x, clut_y,
                                     page);
    }
}

void unimplemented(uint8_t cmd) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", cmd,
                  gp0_cmd_buf[0]);
    gpu_fatal(msg);
}

}  // namespace

void gp0_exec_fill_rect() {
    const uint32_t w1 = gp0_cmd_buf[1], w2 = gp0_cmd_buf[2];
    const int x = (int)(w1 & 0x3F0), y = (int)((w1 >> 16) & 0x1FF);
    // Fills work in 16-pixel columns: x is rounded down and the width up, so width 1 fills 16 and
    // 1023 fills 1024, while 0 stays 0. The drawing offset is not applied.
    const int w = (int)(((w2 & 0x3FF) + 15) & ~15u), h = (int)((w2 >> 16) & 0x1FF);
    gr_fill_rect(x, y, w, h, colour15(gp0_cmd_buf[0]));
    // A fill of a known framebuffer also clears its native-wide margins.
    if (ws_mode == 2 && !gpu_ws_present_native_43()) {
        bool target = false;
        for (int i = 0; i < ws_fb_n; ++i) target |= ws_fb_base[i] == x;
        int32_t lx = 0;
        // lx is compared only when the call reports a target; it serves as a fallback for fills
        // that match no listed framebuffer base.
        if (!target && ws_local_viewport_draw_target(&lx)) target = lx == x;
        if (target) gr_wide_clear(x, y, h, colour15(gp0_cmd_buf[0]));
    }
}

void gp0_exec_draw_mode() {
    const uint32_t w = gp0_cmd_buf[0];
    texpage_x = w & 15;
    texpage_y = (w >> 4) & 1;
    semi_transparency = (w >> 5) & 3;
    texpage_colors = (w >> 7) & 3;
    dither_enabled = (w >> 9) & 1;
    draw_to_display = (w >> 10) & 1;
    texture_disable = (w >> 11) & 1;
}

// Runs after either corner changes. The corners arrive in separate commands, so between the two
// the renderer briefly has one new corner and one old one.
static void draw_area_changed() {
    split_trace_note_draw_area();
    gr_set_draw_area((int)draw_area_left, (int)draw_area_top, (int)draw_area_right,
                     (int)draw_area_bottom);
    ws_nw_sync_target();
}

void gp0_exec_draw_area_tl() {
    draw_area_left = gp0_cmd_buf[0] & 0x3FF;
    draw_area_top = (gp0_cmd_buf[0] >> 10) & 0x3FF;
    draw_area_changed();
}

void gp0_exec_draw_area_br() {
    draw_area_right = gp0_cmd_buf[0] & 0x3FF;
    draw_area_bottom = (gp0_cmd_buf[0] >> 10) & 0x3FF;
    draw_area_changed();
}

void gp0_exec_draw_offset() {
    // Two signed 11-bit fields, y starting at bit 11. The word 0xE50087F8 gives x = -8 and y = 16.
    draw_offset_x = sext11(gp0_cmd_buf[0]);
    draw_offset_y = sext11(gp0_cmd_buf[0] >> 11);
    doff_note(draw_offset_y);
    gr_set_draw_offset(draw_offset_x, draw_offset_y);
}

// Expects a complete packet in gp0_cmd_buf. The range tests below run in ascending order and each
// returns, so a later test relies on the earlier ones having taken the lower opcodes.
void gp0_execute_command() {
    const uint8_t cmd = (uint8_t)(gp0_cmd_buf[0] >> 24);
    gp0_opcode_count[cmd]++;
    gp0_ring_record(gp0_cmd_buf, (int)gp0_words_needed);

    ws_draw_note_packet(cmd);

    if (cmd <= 0x01) {
        gp0_nop_count++;
        return;
    }
    if (cmd == 0x02) {
        gp0_fill_count++;
        gp0_exec_fill_rect();
        return;
    }
    if (cmd >= 0x80 && cmd <= 0xDF) gp0_copy_count++;
    if (cmd >= 0xE1 && cmd <= 0xE6) gp0_env_count++;
    if (cmd >= 0x20 && cmd <= 0x7F) gp0_draw_count++;

    // Opcodes 0x03 to 0x1E do nothing and appear only in the per-opcode count, not in the group
    // counters.
    if (cmd < 0x1F) return;
    if (cmd == 0x1F) unimplemented(cmd);
    if (cmd < 0x40) {
        exec_polygon(cmd);
        return;
    }
    if (cmd < 0x60) {
        if ((cmd & 0x08) != 0) unimplemented(cmd);  // polylines are taken by the state machine
        exec_line(cmd);
        return;
    }
    if (cmd < 0x80) {
        exec_rect(cmd);
        return;
    }
    if (cmd < 0xA0) {
        const uint32_t w1 = gp0_cmd_buf[1], w2 = gp0_cmd_buf[2], w3 = gp0_cmd_buf[3];
        // A size field of 0 means the maximum, so a size word of 0 copies the full 1024x512.
        const int w = (w3 & 0x3FF) ? (int)(w3 & 0x3FF) : 1024;
        const int h = ((w3 >> 16) & 0x1FF) ? (int)((w3 >> 16) & 0x1FF) : 512;
        gr_copy_rect((int)(w1 & 0x3FF), (int)((w1 >> 16) & 0x1FF), (int)(w2 & 0x3FF),
                     (int)((w2 >> 16) & 0x1FF), w, h);
        return;
    }
    if (cmd < 0xC0) {
        gp0_begin_cpu_to_vram(gp0_cmd_buf[1], gp0_cmd_buf[2]);
        diag_a0_header(vram_write_x, vram_write_y, vram_write_w, vram_write_h);
        return;
    }
    if (cmd < 0xE0) {
        gp0_begin_vram_to_cpu(gp0_cmd_buf[1], gp0_cmd_buf[2]);
        diag_c0_header(vram_read_x, vram_read_y, vram_read_w, vram_read_h);
        return;
    }
    switch (cmd) {
    case 0xE1:
        gp0_exec_draw_mode();
        break;
    case 0xE2:
        // Kept as the packed 20-bit value and passed to the renderer undecoded.
        texture_window_value = gp0_cmd_buf[0] & 0xFFFFF;
        gr_set_texture_window(texture_window_value);
        break;
    case 0xE3:
        gp0_exec_draw_area_tl();
        break;
    case 0xE4:
        gp0_exec_draw_area_br();
        break;
    case 0xE5:
        gp0_exec_draw_offset();
        break;
    case 0xE6:
        set_mask_bit = gp0_cmd_buf[0] & 1;
        check_mask_bit = (gp0_cmd_buf[0] >> 1) & 1;
        gr_set_mask_bits((int)set_mask_bit, (int)check_mask_bit);
        break;
    // 0xE0 and everything from 0xE7 up is accepted without effect.
    default:
        break;
    }
}

}  // namespace gpu_core

using namespace gpu_core;

extern "C" {

void gpu_texture_correction_set(int on) {
    // Stored before the enable state is derived again, so that step can see the new setting. Any
    // nonzero argument becomes 1.
    s_texture_correction_enabled = on != 0;
    gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }
// Read from the rasteriser's own counter, so it need not equal the weighted total kept here.
int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

// Any pointer may be null to skip that counter. Reading does not reset the totals.
void gpu_texture_correction_stats(uint64_t* preparations, uint64_t* weighted, uint64_t* disabled,
                                  uint64_t* no_source, uint64_t* missing_depth) {
    if (preparations) *preparations = s_tc_preparations;
    if (weighted) *weighted = s_tc_weighted;
    if (disabled) *disabled = s_tc_disabled;
    if (no_source) *no_source = s_tc_no_source;
    if (missing_depth) *missing_depth = s_tc_missing_depth;
}

}  // extern "C"
