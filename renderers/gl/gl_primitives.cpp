// Turning the GPU core's primitives into batch vertices: flush order, the texture-coordinate
// limits that reproduce the console's edge sampling, repacking before sampling, batch keys, and
// lines drawn at once.
#include "renderers/gl/gl_internal.h"
#include "renderers/prim_shared.h"

namespace psxgl {

namespace {

// A channel of 31 becomes 248/255, not 1.0. An 8-bit target therefore stores 248, and the pack
// pass gets 31 back with its shift right by 3.
inline float c5(uint16_t c, int shift) { return (float)(((c >> shift) & 31) * 8) / 255.0f; }

using psxhw::imax;
using psxhw::imin;

// Both rectangles include their last column and row, so sharing a single pixel counts as a hit. An
// invalid rectangle hits nothing.
bool intersects(const Rect& r, int x0, int y0, int x1, int y1)
{
    return r.valid && x0 <= r.x1 && x1 >= r.x0 && y0 <= r.y1 && y1 >= r.y0;
}

}  // namespace

// Queues one triangle, or draws one line at once when lines is nonzero. The triangle path reads
// three vertices whatever n says. The line path has room for two, so n must not exceed 2 there,
// and it ignores walk. With a null walk the words stay zero, which makes the shaders use the
// interpolated colour.
void gpu_geometry(int lines, const float* xs, const float* ys, const uint16_t* colours, int n, int key,
                  const int32_t* walk)
{
    // The textured triangles already queued come first in drawing order. gpu_textured_triangle
    // flushes the flat batch in the same way, so primitives of the two kinds land in the order
    // they arrived.
    flush_tex_batch();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, n);
    // Alpha carries the mask bit; the pack pass turns 0.5 or more into bit 15.
    const float a = s_mask_set ? 1.0f : 0.0f;
    if (!lines) {
        if (s_fb_n > 0 && (s_fb_semi != key || s_fb_mask != s_mask_set)) flush_flat_batch();
        // A triangle needs three slots. At kBatchMax - 3 it still fits exactly; from kBatchMax - 2
        // on it would not.
        if (s_fb_n >= kBatchMax - 2) flush_flat_batch();
        s_fb_semi = key;
        s_fb_mask = s_mask_set;
        for (int i = 0; i < 3; ++i) {
            FlatVertex& v = s_fb[s_fb_n++];
            v = FlatVertex{xs[i], ys[i], c5(colours[i], 0), c5(colours[i], 5), c5(colours[i], 10), a, {}};
            // Each vertex gets the whole triangle's words, because the vertex stage needs all
            // three corners to widen any one of them.
            if (walk)
                for (int k = 0; k < psxhw::kWalkWords; ++k) v.walk[k] = walk[k];
        }
        return;
    }
    flush_flat_batch();
    FlatVertex v[2];
    for (int i = 0; i < 2; ++i)
        v[i] = FlatVertex{xs[i], ys[i], c5(colours[i], 0), c5(colours[i], 5), c5(colours[i], 10), a, {}};
    const int S = s_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    set_area_scissor(S);
    apply_blend(key);
    apply_stencil(s_mask_check, s_mask_set);
    // Keeps the line one console pixel thick at scale S. The width is set back to 1 below, since
    // it is context state that later line draws would inherit.
    glLineWidth((float)S);
    glUseProgram(s_geo_prog);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(FlatVertex) * (unsigned)n), v, GL_STREAM_DRAW);
    glDrawArrays(GL_LINES, 0, n);
    const int mn = (int)(xs[0] < xs[1] ? xs[0] : xs[1]), mx = (int)(xs[0] < xs[1] ? xs[1] : xs[0]);
    wide_redraw_immediate(s_geo_prog, s_geo_place, wide_gate(mn, mx, 0), mn, mx, GL_LINES, n);
    glLineWidth(1.0f);
    restore_draw_state();
}

void gpu_textured_triangle(const float* xs, const float* ys, const int* us_in, const int* vs_in, const float* colours,
                           int texpage, int clut_x, int clut_y, int raw, int key, const int* limits,
                           const int32_t* walk)
{
    // Working copies: any change triangle_limits makes to the coordinates reaches the vertices
    // below but not the caller's arrays.
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    int lim[4];
    if (limits) {
        for (int i = 0; i < 4; ++i) lim[i] = limits[i];
    } else {
        psxhw::triangle_limits(xs, ys, us, vs, lim);
    }
    ++s_scene_prims_tex;
    flush_cpu_upload();
    int depth = (texpage >> 7) & 3;
    // Mode 3 is drawn as 16-bit texels. The fragment stage shifts by 2 - depth, which would be
    // negative for 3.
    if (depth == 3) depth = 2;
    // For example, texpage 0x1A gives px = 10 * 64 = 640 and py = 16 * 16 = 256.
    const int px = (texpage & 15) * 64, py = (texpage & 16) * 16;
    if (s_pack_dirty.valid) {
        // Page width in 16-bit words: 256 texels take 64 words at 4 bits, 128 at 8 bits and 256 at
        // 16 bits.
        const int W = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        bool hit = intersects(s_pack_dirty, px, py, px + W - 1, py + 255);
        // The palette is a single row of 16 or 256 words. 16-bit texels use none, so their clut
        // position is not tested.
        if (!hit && depth < 2)
            hit = intersects(s_pack_dirty, clut_x, clut_y, clut_x + (depth == 0 ? 15 : 255), clut_y);
        if (hit) {
            // Queued triangles may cover the area about to be sampled, so both batches must be
            // drawn before the pack pass converts it.
            flush_flat_batch();
            flush_tex_batch();
            pack_flush();
        }
    }
    mark_prim_dirty(xs, ys, 3);
    flush_flat_batch();
    int mnx = (int)xs[0], mxx = (int)xs[0];
    for (int i = 1; i < 3; ++i) {
        mnx = imin(mnx, (int)xs[i]);
        mxx = imax(mxx, (int)xs[i]);
    }
    const int gate = g_wide_cur ? wide_gate(mnx, mxx, 1) : 0;
    const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    // Opaque triangles share key -1. Key 4 lets the fragment stage choose the blend for each texel
    // from the vertex's semi value. Key 2 has no case there, so it keeps its own key, as do all
    // semi-transparent keys while the mask check is on.
    const int bkey = key < 0 ? -1 : (s_mask_check || key == 2) ? key : 4;
    if (s_tb_n > 0) {
        int reason = -1;
        if (key >= 0) reason = 0;
        else if (bkey != s_tb_semi) reason = 1;
        else if (s_mask_set != s_tb_mask) reason = 2;
        else if (s_tex_filter != s_tb_filter) reason = 3;
        else if (gate != s_tb_gate) reason = 4;
        else if (twin[0] != s_tb_twin[0] || twin[1] != s_tb_twin[1] || twin[2] != s_tb_twin[2] || twin[3] != s_tb_twin[3])
            reason = 5;
        if (reason >= 0) {
            ++s_batch_reason[reason];
            flush_tex_batch();
        }
        if (s_tb_n >= kBatchMax - 2) {
            ++s_batch_reason[6];
            flush_tex_batch();
        }
    }
    if (s_tb_n == 0) {
        s_tb_semi = bkey;
        s_tb_mask = s_mask_set;
        s_tb_filter = s_tex_filter;
        s_tb_gate = gate;
        for (int i = 0; i < 4; ++i) s_tb_twin[i] = twin[i];
    }
    // Shifted by one so that 0 can mean opaque: key 1 is stored as 2.
    const float semi = key < 0 ? 0.0f : (float)(key + 1);
    for (int i = 0; i < 3; ++i) {
        TexVertex& v = s_tb[s_tb_n++];
        v = TexVertex{xs[i], ys[i], (float)us[i], (float)vs[i], colours[3 * i], colours[3 * i + 1], colours[3 * i + 2],
                      1.0f, (float)px, (float)py, (float)clut_x, (float)clut_y, (float)depth, (float)(raw != 0),
                      (float)lim[0], (float)lim[1], (float)lim[2], (float)lim[3], semi, s_pq_valid ? s_pq[i] : 0.0f,
                      {}};
        if (walk)
            for (int k = 0; k < psxhw::kTexWalkWords; ++k) v.walk[k] = walk[k];
    }
    // Together with reason 0 above, this gives each semi-transparent triangle a batch of its own.
    if (key >= 0) flush_tex_batch();
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       int texpage, int key)
{
    if (w <= 0 || h <= 0) return;
    int lim[4];
    // The limits are stored as u low, v low, u high, v high, the order in which the fragment stage
    // clamps with them.
    psxhw::rect_axis_limits(u0, u1, &lim[0], &lim[2]);
    psxhw::rect_axis_limits(v0, v1, &lim[1], &lim[3]);
    // A mirrored axis moves both ends up by one so that pixel centres hit the right texels. With
    // u0 = 15, u1 = -1 and 16 pixels, u runs from 16 to 0: the first centre gives 15.5, texel 15,
    // and the last 0.5, texel 0.
    const int uL = u0 + (u1 < u0), uR = u1 + (u1 < u0), vT = v0 + (v1 < v0), vB = v1 + (v1 < v0);
    const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
    const float col[9] = {r, g, b, r, g, b, r, g, b};
    const float fx = (float)x, fy = (float)y, fx1 = (float)(x + w), fy1 = (float)(y + h);
    {
        const float xs[3] = {fx, fx1, fx}, ys[3] = {fy, fy, fy1};
        const int us[3] = {uL, uR, uL}, vs[3] = {vT, vT, vB};
        gpu_textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, s_mod_raw, key, lim);
    }
    {
        const float xs[3] = {fx1, fx, fx1}, ys[3] = {fy, fy1, fy1};
        const int us[3] = {uR, uL, uR}, vs[3] = {vT, vB, vB};
        gpu_textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, s_mod_raw, key, lim);
    }
}

void prim_flat_rect(int x, int y, int w, int h, uint16_t colour)
{
    if (w < 1 || h < 1) return;
    const int c = g_wide_w - 2 * g_wide_off;
    const int key = blend_key();
    const float fx = (float)x, fy = (float)y, fx1 = (float)(x + w), fy1 = (float)(y + h);
    const uint16_t cols[3] = {colour, colour, colour};
    // True when the rectangle spans the whole centre part of the wide surface. With g_wide_w 426
    // and g_wide_off 53, c is 320, so at base 0 a rectangle with x = 0 and w = 320 qualifies.
    const bool band = g_wide_cur && 2 * g_wide_off < g_wide_w && g_wide_cur_base >= x && x + w - g_wide_cur_base >= c;
    if (band) {
        // Earlier primitives must go out before the suppress flag is raised, and the two triangles
        // below must go out before it is cleared, so that the flag covers this rectangle alone.
        flush_tex_batch();
        flush_flat_batch();
        s_wide_suppress = 1;
    }
    {
        const float xs[3] = {fx, fx1, fx}, ys[3] = {fy, fy, fy1};
        gpu_geometry(0, xs, ys, cols, 3, key);
    }
    {
        const float xs[3] = {fx1, fx, fx1}, ys[3] = {fy, fy1, fy1};
        gpu_geometry(0, xs, ys, cols, 3, key);
    }
    if (!band) return;
    flush_flat_batch();
    s_wide_suppress = 0;
    if (s_ws_ablate == 1) return;
    // The band across the whole wide surface.
    const float W = (float)g_wide_w;
    const float a = s_mask_set ? 1.0f : 0.0f, r = c5(colour, 0), g = c5(colour, 5), b = c5(colour, 10);
    const FlatVertex v[6] = {{0, fy, r, g, b, a, {}}, {W, fy, r, g, b, a, {}}, {0, fy1, r, g, b, a, {}},
                             {W, fy, r, g, b, a, {}}, {0, fy1, r, g, b, a, {}}, {W, fy1, r, g, b, a, {}}};
    const int S = s_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, g_wide_w * S, 512 * S);
    apply_blend(key);
    apply_stencil(s_mask_check, s_mask_set);
    glUseProgram(s_geo_prog);
    uni1f(s_geo_place.xoff, 0.0f);
    // Half the surface width maps x = 0 to clip -1 and x = W to +1. The 512 put back below is the
    // half width of the 1024-pixel VRAM mapping.
    uni1f(s_geo_place.xhalf, W / 2.0f);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    uni1f(s_geo_place.xhalf, 512.0f);
    restore_draw_state();
}

}  // namespace psxgl
