// The "opengl" renderer table: routing between the GPU and the software twin, the state setters,
// CPU-visible reads and writes with the 24-bit upload policy, fills, copies, the mask bits and
// the marking of drawn areas.
#include <cstring>

#include "core/timing/host_time.h"
#include "gpu/gpu.h"
#include "renderers/gl/gl_internal.h"
#include "renderers/prim_shared.h"

namespace psxgl {

// Drawing state latched by the setters below and read when a primitive or copy is drawn. Each
// setter also passes its arguments to the matching sw_ function, so both rasterizers work from the
// same settings. On PlayStation hardware a modulation of 128 leaves texture brightness unchanged.
int s_tex_filter = 0, s_semi_en = 0, s_semi_mode = 0, s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
// One-shot flags for sub-pixel vertices and perspective weights: the setters fill them for the
// next triangle, and clear_triangle_state drops them once that triangle is handled.
int s_pc_valid = 0, s_pq_valid = 0;
float s_pc_x[3], s_pc_y[3], s_pq[3];
int s_pc_x16[3], s_pc_y16[3];
// Inclusive corners of the draw area, starting as the whole 1024x512 VRAM. In this table they
// serve to clip the dirty box in mark_prim_dirty.
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// The software path goes first in dual-raster mode or while the GPU pipeline is not ready.
inline bool sw_first() { return s_cpu_auth_dual || !s_raster_ok; }

// Clears one piece that does not wrap. Coordinates are in native VRAM pixels and are multiplied by
// the scale here. The caller must already have bound the target framebuffer and enabled the
// scissor test, otherwise the clear would cover the whole target.
void fill_segment(int x, int y, int w, int h, float r, float g, float b)
{
    if (w <= 0 || h <= 0) return;
    const int S = s_scale;
    glScissor(x * S, y * S, w * S, h * S);
    // Alpha 0 together with stencil 0 leaves the filled pixels with their mask bit clear.
    glClearColor(r, g, b, 0.0f);
    glClearStencil(0);
    // glClear obeys the stencil write mask, and other paths such as glb_copy_rect narrow it to bit
    // 0, so it is opened fully first.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Dirty rectangles use inclusive corners: x = 1000 with w = 24 ends at 1023.
    const int x1 = imin(x + w - 1, 1023), y1 = imin(y + h - 1, 511);
    rect_union(s_pack_dirty, x, y, x1, y1);
    // In dual-raster mode the software twin has already made the same change in CPU memory, so no
    // area is marked there as stale.
    if (!s_cpu_auth_dual) rect_union(s_cpu_dirty, x, y, x1, y1);
    mark_tiles(x, y, x1, y1);
}

// Acts only when the display switches between 16-bit and 24-bit output, by comparing the current
// mode with s_depth24_skip_up. Callers run it after the CPU write but before queueing their own
// upload, because entering 24-bit mode empties the queue and would drop a rectangle added earlier.
void depth24_upload_policy()
{
    const int d = gpu_display_is_depth24() ? 1 : 0, p = s_depth24_skip_up;
    if (d && !p) {
        // CPU memory is brought up to date before the queued uploads are dropped and the record of
        // skipped frame areas is emptied.
        ensure_cpu();
        s_up_nrects = 0;
        s_d24_skip_fb.valid = 0;
    } else if (p && !d) {
        // On the way back to 16-bit, the band whose uploads were skipped still holds old pixels on
        // the GPU, so it is cleared to black with mask bits off.
        if (s_raster_ok && s_d24_skip_fb.valid) {
            flush_batches();
            const Rect b = s_d24_skip_fb;
            const int S = s_scale;
            glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
            glViewport(0, 0, 1024 * S, 512 * S);
            glEnable(GL_SCISSOR_TEST);
            // The band has inclusive corners, hence the + 1: rows 0 to 239 at scale 2 give a
            // scissor height of 480.
            glScissor(b.x0 * S, b.y0 * S, (b.x1 - b.x0 + 1) * S, (b.y1 - b.y0 + 1) * S);
            glClearColor(0, 0, 0, 0);
            glClearStencil(0);
            glStencilMask(0xFF);
            glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            // The 16-bit mirror follows at the next pack of the marked band.
            restore_draw_state();
            mark_rect_drawn(b.x0, b.y0, b.x1, b.y1);
            s_d24_skip_fb.valid = 0;
        }
        // Uploads still queued go in after the clear; in the other order the clear would wipe them
        // out.
        flush_cpu_upload();
        gpu_depth24_upload_span_reset();
        invalidate_present_state();
    }
    // Stored last, so anything called above that reads the flag still sees the previous mode.
    s_depth24_skip_up = d;
}

// ---- adapters ----
void glb_init(uint16_t* vram)
{
    // Both renderers get the same VRAM pointer, and only the pointer is kept here, so the buffer
    // must outlive the renderer.
    s_vram = vram;
    sw_renderer_init(vram);
}
void glb_set_scale(int n)
{
    // Only records a request, clamped to 1 to 4 (0 becomes 1, 9 becomes 4). glb_scale reports
    // s_scale, which this setter does not change, so the two can differ for a while.
    s_req_scale = n < 1 ? 1 : n > 4 ? 4 : n;
    // The software twin is held at native size whatever scale the GPU side is asked for.
    sw_renderer_set_scale(1);
}
int glb_scale(void) { return s_scale; }
void glb_set_texture_filter(int f)
{
    s_tex_filter = f != 0;
    sw_set_texture_filter(f);
}
int glb_texture_filter(void) { return s_tex_filter; }
void glb_set_semi_transparency(int enable, int mode)
{
    s_semi_en = enable;
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(enable, mode);
}
void glb_set_mask_bits(int set, int check)
{
    const int c = check != 0;
    if (c != s_mask_check) {
        // Queued primitives were issued under the old check setting, so they are drawn before
        // s_mask_check changes.
        flush_batches();
        if (c && !s_mask_check) {
            // Pending uploads can carry mask bits of their own, so they must be in the colour
            // target before the stencil is derived from it.
            flush_cpu_upload();
            // Read this flag by its use here: nonzero means the stencil must be rebuilt from the
            // colour targets, and it is reset once that is done. The main target and each wide
            // target that has both a framebuffer and a texture are rebuilt.
            if (s_stencil_valid && s_raster_ok) {
                rebuild_target_stencil(s_hr_fbo, 1024 * s_scale, 512 * s_scale);
                for (int i = 0; i < 4; ++i)
                    if (s_wide_fbo[i] && s_wide_tex[i]) rebuild_target_stencil(s_wide_fbo[i], g_wide_w * s_scale, 512 * s_scale);
                s_stencil_valid = 0;
            }
        }
    }
    s_mask_set = set != 0;
    s_mask_check = c;
    sw_set_mask_bits(set, check);
}
void glb_set_texture_window(uint32_t w)
{
    // Four 5-bit fields packed from the low bits up: 0x10463 gives masks 3 and 3, then offsets 1
    // and 2.
    s_tw_mask_x = w & 31;
    s_tw_mask_y = (w >> 5) & 31;
    s_tw_off_x = (w >> 10) & 31;
    s_tw_off_y = (w >> 15) & 31;
    sw_set_texture_window(w);
}
void glb_set_color_modulation(int r, int g, int b, int raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}
void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2)
{
    // The helper fills the float and the integer vertex arrays and returns whether they may be
    // used. The raw arguments go to the twin as well, since it may draw the same triangle.
    s_pc_valid = psxhw::take_precise_vertices(valid, x0, y0, x1, y1, x2, y2, s_pc_x, s_pc_y, s_pc_x16, s_pc_y16);
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}
void glb_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    s_pq_valid = psxhw::take_perspective_weights(valid, q0, q1, q2, s_pq);
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

// Fills wrap around the VRAM edges, so the rectangle is cut into up to four pieces. As the pieces
// are made with glClear, neither blending nor the stencil test affects them.
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour)
{
    if (sw_first()) {
        sw_fill_rect(x, y, w, h, colour);
        if (!s_raster_ok) return;
    }
    if (w <= 0 || h <= 0) return;
    // Earlier primitives and uploads must land before the fill, or they would later be drawn over
    // it.
    flush_batches();
    flush_cpu_upload();
    // Masking also wraps negative positions: -16 becomes 1008.
    x &= 1023;
    y &= 511;
    w = imin(w, 1024);
    h = imin(h, 512);
    // Channels as c x 8 / 255, like uploads, so later blending onto the fill is exact.
    const float r = (float)((colour & 31) * 8) / 255.0f, g = (float)(((colour >> 5) & 31) * 8) / 255.0f,
                b = (float)(((colour >> 10) & 31) * 8) / 255.0f;
    const int S = s_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    // Size of the piece before the edge. With x = 1000 and w = 64, w1 is 24 and the remaining 40
    // columns start again at x = 0.
    const int w1 = x + w > 1024 ? 1024 - x : w, h1 = y + h > 512 ? 512 - y : h;
    fill_segment(x, y, w1, h1, r, g, b);
    if (x + w > 1024) fill_segment(0, y, x + w - 1024, h1, r, g, b);
    if (y + h > 512) {
        fill_segment(x, 0, w1, y + h - 512, r, g, b);
        // The corner piece exists only when the fill crosses both the right and the bottom edge.
        if (x + w > 1024) fill_segment(0, 0, x + w - 1024, y + h - 512, r, g, b);
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!s_cpu_auth_dual) s_gpu_dirty = 1;
    // Gets the unsplit rectangle, so for a wrapping fill the end coordinates can pass 1023 or 511.
    coh_record(2, x, y, x + w - 1, y + h - 1);
    ++s_probe_dirty_marks;
}

// Copies in two steps through the scratch target, because a texture cannot be reliably sampled
// while it is being drawn to. This also lets source and destination overlap, since the source
// pixels are saved before any are written. Unlike a fill, the copy is cut at the VRAM edges
// instead of wrapping.
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (sw_first()) {
        sw_copy_rect(sx, sy, dx, dy, w, h);
        if (!s_raster_ok) return;
    }
    if (w <= 0 || h <= 0) return;
    flush_batches();
    flush_cpu_upload();
    sx = imax(sx, 0);
    sy = imax(sy, 0);
    dx = imax(dx, 0);
    dy = imax(dy, 0);
    // Source and destination share one size, so each edge can shrink it: sx = 1000, dx = 1010, w =
    // 64 becomes 24 and then 14.
    if (sx + w > 1024) w = 1024 - sx;
    if (dx + w > 1024) w = 1024 - dx;
    if (sy + h > 512) h = 512 - sy;
    if (dy + h > 512) h = 512 - dy;
    if (w <= 0 || h <= 0) return;
    const int S = s_scale;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // The source keeps its own position in the scratch texture, so a single offset is enough to
    // find it again.
    glBlitFramebuffer(sx * S, sy * S, (sx + w) * S, (sy + h) * S, sx * S, sy * S, (sx + w) * S, (sy + h) * S,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    glScissor(dx * S, dy * S, w * S, h * S);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    uni1i(s_bl.src, 0);
    uni1i(s_bl.src_div, 1);
    // Shift from a destination pixel back to its source, in scaled pixels: sx = 0, dx = 320 at
    // scale 2 gives -640. A negative location means the program has no such uniform.
    if (s_bl.src_off >= 0) glUniform2i(s_bl.src_off, S * (sx - dx), S * (sy - dy));
    uni1i(s_bl.maskset, s_mask_set);
    const float x0 = (float)dx, y0 = (float)dy, x1 = (float)(dx + w), y1 = (float)(dy + h);
    const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    glEnable(GL_STENCIL_TEST);
    // Only stencil bit 0 is writable; it mirrors the mask bit of each pixel.
    glStencilMask(1);
    // Stencil operations are fixed for a whole draw call, so the quad is drawn twice: the first
    // pass stores s_mask_set as the new mask bit, the second always stores 1. With checking on,
    // the reference must be 0 to reject masked pixels, so GL_REPLACE could only write 0; GL_INVERT
    // turns the tested 0 into 1 instead.
    if (s_mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, s_mask_set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, s_mask_set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    uni1i(s_bl.stp_pass, 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    if (s_mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        glStencilFunc(GL_ALWAYS, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    uni1i(s_bl.stp_pass, 2);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Program, blending, stencil and buffer bindings were all changed above, so the state that
    // primitive drawing expects is put back.
    restore_draw_state();
    mark_rect_drawn(dx, dy, dx + w - 1, dy + h - 1);
    coh_record(3, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(4, dx, dy, dx + w - 1, dy + h - 1);
}

// Every triangle entry point ends here, including the early return when only the software path
// ran, so that precise vertices or weights never leak into the following triangle.
void clear_triangle_state()
{
    s_pc_valid = 0;
    s_pq_valid = 0;
}

// Picks the sub-pixel vertices when the current triangle has them, otherwise the whole-pixel ones.
void tri_xy(const int* ix, const int* iy, float* xs, float* ys)
{
    for (int i = 0; i < 3; ++i) {
        xs[i] = s_pc_valid ? s_pc_x[i] : (float)ix[i];
        ys[i] = s_pc_valid ? s_pc_y[i] : (float)iy[i];
    }
}

// A flat or Gouraud triangle: walked at scale 1, where the walk (and so the drawn geometry) takes
// the whole-pixel vertices as the software renderer's native target does; at a larger scale the
// GPU interpolates the (sub-pixel) triangle, since a walk of every scaled pixel costs as much as
// the rest of the frame on a software driver.
void walked_triangle(const int* ix, const int* iy, const uint16_t* cs)
{
    const int S = s_scale;
    float xs[3], ys[3];
    if (S != 1) {
        tri_xy(ix, iy, xs, ys);
        gpu_geometry(0, xs, ys, cs, 3, blend_key());
        return;
    }
    // These positions stay whole-pixel even when precise vertices exist; the precise ones reach
    // the walk only through walk_vertices.
    for (int i = 0; i < 3; ++i) {
        xs[i] = (float)ix[i];
        ys[i] = (float)iy[i];
    }
    int wx[3], wy[3];
    psxhw::walk_vertices(S, ix, iy, s_pc_valid, s_pc_x16, s_pc_y16, wx, wy);
    int32_t walk[psxhw::kWalkWords];
    psxhw::walk_words(wx, wy, cs, walk);
    // The arrays live on this stack frame, so gpu_geometry must not hold on to the pointers after
    // it returns.
    gpu_geometry(0, xs, ys, cs, 3, blend_key(), walk);
}

// A textured triangle, walked at scale 1 with nearest affine sampling; bilinear and
// perspective-corrected ones, and all at a larger scale, are interpolated by the GPU.
void walked_tex_triangle(const int* ix, const int* iy, const int* us, const int* vs, const float* col,
                         const int* rgb5, int tpage, int clut_x, int clut_y, int raw)
{
    const int S = s_scale;
    const bool walk = S == 1 && !s_tex_filter && !s_pq_valid;
    float xs[3], ys[3];
    if (S == 1 && walk) {
        for (int i = 0; i < 3; ++i) {
            xs[i] = (float)ix[i];
            ys[i] = (float)iy[i];
        }
    } else {
        tri_xy(ix, iy, xs, ys);
    }
    int32_t words[psxhw::kTexWalkWords];
    if (walk) {
        int wx[3], wy[3];
        psxhw::walk_vertices(S, ix, iy, s_pc_valid, s_pc_x16, s_pc_y16, wx, wy);
        psxhw::tex_walk_words(wx, wy, us, vs, rgb5, words);
    }
    // words is filled only when walk is set, so a null pointer is passed otherwise and the GPU
    // interpolates the triangle.
    gpu_textured_triangle(xs, ys, us, vs, col, tpage, clut_x, clut_y, raw, blend_key(), nullptr,
                          walk ? words : nullptr);
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c)
{
    if (sw_first()) {
        sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
        if (!s_raster_ok) return clear_triangle_state();
    }
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2};
    // A flat triangle takes the Gouraud route with three equal corner colours.
    const uint16_t cs[3] = {c, c, c};
    walked_triangle(ix, iy, cs);
    clear_triangle_state();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2)
{
    if (sw_first()) {
        sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
        if (!s_raster_ok) return clear_triangle_state();
    }
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    walked_triangle(ix, iy, cs);
    clear_triangle_state();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage)
{
    if (sw_first()) {
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, tpage);
        if (!s_raster_ok) return clear_triangle_state();
    }
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
    const float col[9] = {r, g, b, r, g, b, r, g, b};
    // The 8-bit modulation is reduced to 5 bits per channel for the walk: 128 in all three gives
    // 16 each, packed as 0x4210. The float copy in col keeps the full 8 bits.
    const int m5 = (s_mod_r >> 3) | ((s_mod_g >> 3) << 5) | ((s_mod_b >> 3) << 10);
    const int rgb5[3] = {m5, m5, m5};
    walked_tex_triangle(ix, iy, us, vs, col, rgb5, tpage, clut_x, clut_y, s_mod_raw);
    clear_triangle_state();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t tpage, int raw)
{
    if (sw_first()) {
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                         tpage, raw);
        if (!s_raster_ok) return clear_triangle_state();
    }
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    float col[9];
    int rgb5[3];
    // Red is the lowest byte of each vertex colour. For 0x00FF80, red 128 becomes 16, green 255
    // becomes 31 and blue stays 0, so the packed value is 31 x 32 + 16 = 1008.
    for (int i = 0; i < 3; ++i) {
        col[3 * i] = (float)(cs[i] & 0xFF) / 255.0f;
        col[3 * i + 1] = (float)((cs[i] >> 8) & 0xFF) / 255.0f;
        col[3 * i + 2] = (float)((cs[i] >> 16) & 0xFF) / 255.0f;
        rgb5[i] = (int)(((cs[i] & 0xFF) >> 3) | ((((cs[i] >> 8) & 0xFF) >> 3) << 5) | ((((cs[i] >> 16) & 0xFF) >> 3) << 10));
    }
    walked_tex_triangle(ix, iy, us, vs, col, rgb5, tpage, clut_x, clut_y, raw);
    clear_triangle_state();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c)
{
    if (sw_first()) {
        sw_draw_flat_rect(x, y, w, h, c);
        if (!s_raster_ok) return;
    }
    prim_flat_rect(x, y, w, h, c);
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t tpage)
{
    if (sw_first()) {
        sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage);
        if (!s_raster_ok) return;
    }
    // One texel per pixel: the end coordinates are the start plus the size, so u = 16 with w = 32
    // runs up to 48.
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage, blend_key());
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t tpage)
{
    if (sw_first()) {
        sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage);
        if (!s_raster_ok) return;
    }
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage, blend_key());
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c)
{
    if (sw_first()) {
        sw_draw_line(x0, y0, x1, y1, c);
        if (!s_raster_ok) return;
    }
    const float xs[2] = {(float)x0, (float)x1}, ys[2] = {(float)y0, (float)y1};
    const uint16_t cs[2] = {c, c};
    // The first argument selects the primitive kind: 1 for lines here, 0 for the triangles above.
    gpu_geometry(1, xs, ys, cs, 2, blend_key());
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    if (sw_first()) {
        sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
        if (!s_raster_ok) return;
    }
    const float xs[2] = {(float)x0, (float)x1}, ys[2] = {(float)y0, (float)y1};
    const uint16_t cs[2] = {c0, c1};
    gpu_geometry(1, xs, ys, cs, 2, blend_key());
}

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    // The picture is produced by the software renderer from CPU memory, so whatever the GPU has
    // drawn must be brought back first.
    ensure_cpu();
    return sw_render_display(out, pitch, x, y, w, h);
}
int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    ensure_cpu();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}
void glb_vram_write(int x, int y, uint16_t value)
{
    // The value goes into CPU memory at once, while the GPU copy is only queued as a one-pixel
    // rectangle, with coordinates wrapped to VRAM size.
    sw_vram_write(x, y, value);
    depth24_upload_policy();
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}
uint16_t glb_vram_read(int x, int y)
{
    // Reads are served from CPU memory, which can be behind the GPU until this call.
    ensure_cpu();
    return sw_vram_read(x, y);
}
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels)
{
    // A mask-checked transfer tests bit 15 of what the GPU drew there.
    if (s_mask_check) ensure_cpu();
    sw_vram_transfer_in(x, y, w, h, pixels);
    depth24_upload_policy();
    bool queue = true;
    // While the display is 24-bit, transfers that look like picture frames are not uploaded; their
    // band is only noted, to be cleared when 16-bit output returns. Other transfers are queued as
    // usual.
    if (s_depth24_skip_up && w > 0 && h > 0) {
        if (psxhw::depth24_transfer_is_frame(x, y, w, h)) {
            depth24_mark_scanout_band();
            queue = false;
            // A transfer covering all of VRAM replaces everything, so the skipped band is
            // forgotten and the upload is queued after all.
            if (w >= 1024 && h >= 512) {
                s_d24_skip_fb.valid = 0;
                queue = true;
            }
        }
    }
    if (queue) up_add_transfer(x, y, w, h);
    coh_record(9, x, y, x + w - 1, y + h - 1);
}
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out)
{
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, out);
}
void glb_set_draw_area(int x1, int y1, int x2, int y2)
{
    // Primitives already queued belong to the old draw area, so they are drawn before it moves.
    flush_batches();
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}
// The answer comes from the software twin, which is given every change by the setter above.
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }
void glb_set_draw_offset(int x, int y)
{
    flush_batches();
    // The offset is kept only by the software twin; this table stores no copy, yet still flushes
    // what was queued under the old one.
    sw_set_draw_offset(x, y);
}

}  // namespace

// Records that the GPU changed an inclusive rectangle, after clipping it to VRAM. The pack area
// and tiles are always marked, while CPU memory is marked stale only outside dual-raster mode.
void mark_rect_drawn(int x0, int y0, int x1, int y1)
{
    x0 = imax(x0, 0);
    y0 = imax(y0, 0);
    x1 = imin(x1, 1023);
    y1 = imin(y1, 511);
    // Nothing is left after clipping, so no area is marked, but the general GPU-dirty flag is
    // still raised outside dual-raster mode.
    if (x1 < x0 || y1 < y0) {
        if (!s_cpu_auth_dual) s_gpu_dirty = 1;
        return;
    }
    rect_union(s_pack_dirty, x0, y0, x1, y1);
    if (!s_cpu_auth_dual) {
        rect_union(s_cpu_dirty, x0, y0, x1, y1);
        s_gpu_dirty = 1;
    }
    mark_tiles(x0, y0, x1, y1);
    ++s_probe_dirty_marks;
}

// Marks the bounding box of a primitive's vertices. n must be at least 1, because the first vertex
// seeds the box.
void mark_prim_dirty(const float* xs, const float* ys, int n)
{
    ++s_scene_prims;
    float fx0 = xs[0], fy0 = ys[0], fx1 = xs[0], fy1 = ys[0];
    for (int i = 1; i < n; ++i) {
        fx0 = xs[i] < fx0 ? xs[i] : fx0;
        fy0 = ys[i] < fy0 ? ys[i] : fy0;
        fx1 = xs[i] > fx1 ? xs[i] : fx1;
        fy1 = ys[i] > fy1 ? ys[i] : fy1;
    }
    // The cast truncates toward zero, so the next lines widen the box to whole pixels: a minimum
    // of -2.5 becomes -2 and then -3, a maximum of 10.25 becomes 10 and then 11.
    int x0 = (int)fx0, y0 = (int)fy0, x1 = (int)fx1, y1 = (int)fy1;
    if (fx0 < (float)x0) --x0;
    if (fy0 < (float)y0) --y0;
    if (fx1 > (float)x1) ++x1;
    if (fy1 > (float)y1) ++y1;
    // Triangles with sub-pixel vertices get one more pixel to the right and below as a margin.
    if (s_pc_valid) {
        ++x1;
        ++y1;
    }
    // A primitive wholly outside the draw area ends up with its corners reversed, which
    // mark_rect_drawn treats as empty.
    x0 = imax(x0, s_area_x1);
    y0 = imax(y0, s_area_y1);
    x1 = imin(x1, s_area_x2);
    y1 = imin(y1, s_area_y2);
    coh_record(5, x0, y0, x1, y1);
    mark_rect_drawn(x0, y0, x1, y1);
}

// Derives a target's mask stencil from its colour image. The colour is copied to the scratch
// target, the stencil is cleared to 0, and one draw then writes 1 wherever s_stencil_prog lets a
// fragment through. The scratch target must be at least width x height.
void rebuild_target_stencil(GLuint fbo, int width, int height)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    // Both the clear and the draw obey the scissor rectangle, so a leftover one would leave part
    // of the stencil stale.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Only the stencil may change here. Colour writes are switched back on after the draw, since
    // the mask is global state and would silence later drawing.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glUseProgram(s_stencil_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    uni1i(s_stencil_src, 0);
    // The three vertices carry no attributes, so the shader has to make their positions itself;
    // core-profile OpenGL still requires a vertex array to be bound.
    glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, 0);
    restore_draw_state();
}

// Only the two counts are zeroed; nothing is drawn or released here.
void table_reset_for_context() { s_fb_n = s_tb_n = 0; }

// Entries are matched to GpuBackend by position, so their order must follow that struct. Swapping
// two with the same signature, such as glb_render_display and glb_render_display_hires, would
// still compile.
const GpuBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    wide_configure,
    wide_set_target,
    wide_disable_target,
    wide_clear,
    wide_clear_margins,
    render_wide_display,
    wide_dump_full,
};

}  // namespace psxgl
