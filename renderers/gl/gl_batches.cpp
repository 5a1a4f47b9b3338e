// The flat and textured draw batches and their flushes onto the scaled VRAM target: blend
// state per semi-transparency mode, the stencil that mirrors the mask bit, the opaque and STP
// passes, and the second draw into the current wide surface.
#include <cmath>

#include "gpu/widescreen.h"
#include "renderers/gl/gl_internal.h"

namespace psxgl {

// Holds one batch of flat and one of textured triangles and draws each in its flush: into the
// scaled VRAM framebuffer and, when a wide surface is current, usually a second time into that. A
// flush takes the count and clears it, uploads the vertices, and sets blend and stencil from the
// state saved with the batch. The wide draw keeps the same buffer and program and changes target,
// viewport, scissor and a few uniforms, which are put back afterwards. Each flush that draws ends
// in restore_draw_state.
FlatVertex s_fb[kBatchMax];
int s_fb_n = 0, s_fb_semi = -2, s_fb_mask = 0;
TexVertex s_tb[kBatchMax];
// The semi value is -1 for opaque and 0 to 3 for the blend modes of apply_blend; textured batches
// also know 4, a single pass with dual-source blending.
int s_tb_n = 0, s_tb_semi = -2, s_tb_mask = 0, s_tb_filter = 0, s_tb_gate = 0;
int s_tb_twin[4] = {0, 0, 0, 0};
uint64_t s_batch_total = 0, s_batch_reason[7] = {0, 0, 0, 0, 0, 0, 0};

// With B the pixel already there and F the new one, mode 0 gives B/2 + F/2, 1 gives B + F, 2 gives
// B - F and 3 gives B + F/4; a negative mode turns blending off. The alpha factors stay ONE and
// ZERO in each mode, because alpha carries the mask bit and must be replaced, not mixed.
void apply_blend(int m)
{
    if (m < 0) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquationSeparate(m == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    if (m == 1 || m == 2) {
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    } else if (m == 3) {
        glBlendColor(0.25f, 0.25f, 0.25f, 0.25f);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
    } else {
        glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
    }
}

void apply_stencil(int mask_check, int mask_bit)
{
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        // Only pixels with stencil 0 get this far, so inverting the one writable bit sets it to 1.
        // GL_REPLACE would not do here: it writes the reference, which has to be 0 for the test.
        glStencilOp(GL_KEEP, GL_KEEP, mask_bit ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, mask_bit ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void restore_draw_state()
{
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void set_area_scissor(int s)
{
    const int w = s_area_x2 - s_area_x1 + 1, h = s_area_y2 - s_area_y1 + 1;
    glEnable(GL_SCISSOR_TEST);
    glScissor(s_area_x1 * s, s_area_y1 * s, w > 0 ? w * s : 0, h > 0 ? h * s : 0);
}

void wide_target_begin(int xoff, GLint xoff_loc, GLint xhalf_loc)
{
    const int S = s_scale;
    if (s_ws_ablate != 3) glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, S * g_wide_w, 512 * S);
    // The rows follow the drawing area, cut to 0 to 511, while the columns span the whole wide
    // surface: an area from -8 to 239 gives y0 = 0 and h = 240.
    const int y0 = s_area_y1 > 0 ? s_area_y1 : 0;
    int h = (s_area_y2 + 1 < 513) ? s_area_y2 - y0 + 1 : 512 - y0;
    if (h < 0) h = 0;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, y0 * S, g_wide_w * S, h * S);
    uni1f(xoff_loc, (float)xoff);
    uni1f(xhalf_loc, (float)g_wide_w / 2.0f);
}

// Uniforms stay in the program after a draw, so the placement of the 1024-wide VRAM target (scale
// 1, no shift, half width 512) has to be put back before the next batch.
void wide_target_end(const PlaceLocs& p)
{
    uni1f(p.xscale, 1.0f);
    uni1f(p.xcenter, 0.0f);
    uni1f(p.xoff, 0.0f);
    uni1f(p.xhalf, 512.0f);
    if (s_ws_ablate != 3) glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s_scale, 512 * s_scale);
}

// Returns the horizontal scale and sets its fixed point in VRAM x. With g_wide_w = 426 and
// g_wide_off = 53 the centre c is 320 wide and the scale is 426 / 320, about 1.33, unless a
// percentage above 0 replaces it. Gate 2 prefers its own percentage and returns the scale negated;
// gate 0 leaves x as it is.
float wide_stretch(int gate, float* centre)
{
    const int c = g_wide_w - 2 * g_wide_off;
    *centre = 0.0f;
    if (!gate || !g_ws_bd_stretch_on || g_wide_w <= 0 || c <= 0) return 1.0f;
    float s = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)g_wide_w / (float)c;
    if (gate == 2) {
        const int pct = g_ws_tex_edge_pct;
        if (pct > 0) s = (float)pct / 100.0f;
        s = -s;
    }
    *centre = (float)c / 2.0f + (float)g_wide_cur_base;
    if (s != 1.0f) ++s_bdg_applied;
    return s;
}

namespace {

// True when the batch lies wholly inside the centre window that presentation copies.
template <typename V>
bool inside_centre(const V* v, int n)
{
    const int c = g_wide_w - 2 * g_wide_off;
    if (c <= 0 || n <= 0) return false;
    float lo = v[0].x, hi = v[0].x;
    for (int i = 1; i < n; ++i) {
        lo = v[i].x < lo ? v[i].x : lo;
        hi = v[i].x > hi ? v[i].x : hi;
    }
    // Rounding outwards keeps doubtful batches in the wide draw: with base 0 and c = 320, hi = 319
    // passes, but hi = 319.5 becomes 320 and fails.
    return std::floor(lo) >= (float)g_wide_cur_base && std::ceil(hi) < (float)(g_wide_cur_base + c);
}

void common_setup(GLuint vbo, const void* data, size_t bytes)
{
    const int S = s_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    set_area_scissor(S);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data, GL_STREAM_DRAW);
}

// Every pass writes the mask bit of the batch (textured pixels take bit 15 from the set-mask flag
// alone), so the stencil keeps mirroring bit 15.
void tex_batch_draw_passes(int count, int semi, const TexLocs& tl)
{
    uni1i(tl.semimode, semi > 0 ? semi : 0);
    if (semi == -1) {
        apply_blend(-1);
        apply_stencil(s_mask_check, s_tb_mask);
        uni1i(tl.semipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        return;
    }
    if (semi == 4) {
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // The factor for the pixel already there comes from the shader's second output, pixel by
        // pixel, so one draw can hold both blended and opaque texels.
        glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        apply_stencil(0, s_tb_mask);
        uni1i(tl.semipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        return;
    }
    // Blend state cannot change from texel to texel within a draw, so the batch is drawn twice:
    // opaque texels unblended, then the STP ones with the mode's blend.
    apply_blend(-1);
    apply_stencil(s_mask_check, s_tb_mask);
    uni1i(tl.semipass, 1);
    glDrawArrays(GL_TRIANGLES, 0, count);
    apply_blend(semi);
    apply_stencil(s_mask_check, s_tb_mask);
    uni1i(tl.semipass, 2);
    glDrawArrays(GL_TRIANGLES, 0, count);
}

}  // namespace

void flush_flat_batch()
{
    if (s_fb_n <= 0) return;
    const int n = s_fb_n, key = s_fb_semi;
    s_fb_n = 0;
    common_setup(s_geo_vbo, s_fb, sizeof(FlatVertex) * (size_t)n);
    apply_blend(key);
    apply_stencil(s_mask_check, s_fb_mask);
    glUseProgram(s_geo_prog);
    glBindVertexArray(s_geo_vao);
    glDrawArrays(GL_TRIANGLES, 0, n);
    // s_ws_ablate takes away parts of the wide work: 1 the whole pass, 2 the draw call, 3 the
    // framebuffer switches.
    if (g_wide_cur && s_ws_ablate != 1 && !s_wide_suppress) {
        const bool skip = s_wide_fast && !g_ws_bd_stretch_on && inside_centre(s_fb, n);
        if (!skip) {
            wide_target_begin(g_wide_off - g_wide_cur_base, s_geo_place.xoff, s_geo_place.xhalf);
            float centre = 0.0f;
            const float sx = wide_stretch(0, &centre);
            uni1f(s_geo_place.xscale, sx);
            uni1f(s_geo_place.xcenter, centre);
            // The wide surface's pixels are not the walked target's: interpolated colour there.
            uni1i(s_geo_walk, 0);
            if (s_ws_ablate != 2) glDrawArrays(GL_TRIANGLES, 0, n);
            uni1i(s_geo_walk, s_scale);
            wide_target_end(s_geo_place);
        }
    }
    restore_draw_state();
}

void flush_tex_batch()
{
    if (s_tb_n <= 0) return;
    const int n = s_tb_n, key = s_tb_semi;
    s_tb_n = 0;
    ++s_batch_total;
    common_setup(s_tex_vbo, s_tb, sizeof(TexVertex) * (size_t)n);
    const bool bl = s_tb_filter != 0;
    // The two programs have their own uniform locations, so tl, pl and the program must be chosen
    // by the same flag.
    const TexLocs& tl = bl ? s_tl_bl : s_tl;
    const PlaceLocs& pl = bl ? s_tex_place_bl : s_tex_place;
    glUseProgram(bl ? s_tex_prog_bl : s_tex_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    uni1i(tl.vram, 0);
    if (tl.twin >= 0) glUniform4i(tl.twin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
    uni1i(tl.maskset, s_tb_mask);
    uni1i(tl.filter, s_tb_filter);
    glBindVertexArray(s_tex_vao);
    tex_batch_draw_passes(n, key, tl);
    if (g_wide_cur && s_ws_ablate != 1) {
        const bool skip = s_wide_fast && s_tb_gate == 0 && inside_centre(s_tb, n);
        if (!skip) {
            wide_target_begin(g_wide_off - g_wide_cur_base, pl.xoff, pl.xhalf);
            float centre = 0.0f;
            const float sx = wide_stretch(s_tb_gate, &centre);
            uni1f(pl.xscale, sx);
            uni1f(pl.xcenter, centre);
            uni1i(tl.walk, 0);
            if (s_ws_ablate != 2) tex_batch_draw_passes(n, key, tl);
            uni1i(tl.walk, s_scale);
            wide_target_end(pl);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    restore_draw_state();
}

}  // namespace psxgl
