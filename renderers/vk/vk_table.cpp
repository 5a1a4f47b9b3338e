// The "vulkan" renderer table: state setters, CPU-visible reads and writes with the 24-bit
// upload policy, fills and copies with their CPU mirror, flat and textured primitives into the
// vertex rings, lines as one-pixel quads.
#include <cmath>
#include <cstring>

#include "gpu/gpu.h"
#include "renderers/prim_shared.h"
#include "renderers/vk/vk_internal.h"

namespace psxvk {

// Every setter here stores its state and passes it on to the software renderer, which shares the
// VRAM array and so keeps the CPU copy. Draws append vertices to one of two pending batches,
// geometry or textured, and each kind flushes the other first, so drawing order holds across the
// two. CPU writes go through the software renderer and then queue their rectangle for upload;
// reads and display output call ensure_cpu before they look at the array. Textured draws and
// copies mark the area they change in s_pack_dirty, and a later textured draw that samples there
// repacks first.
Rect s_d24_skip_fb{};
// 1 while the last CPU write or transfer found the display in 24-bit mode. Comparing it with the
// current mode is how those functions notice a switch.
int s_depth24_skip_up = 0;

namespace {

using psxhw::imax;
using psxhw::imin;

int s_texfilter = 0, s_semi_en = 0, s_semi_mode = 0, s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
// Sub-pixel positions and perspective weights belong to one triangle: the setters fill them just
// before the draw, and the triangle paths clear both flags after use.
int s_pc_valid = 0, s_pq_valid = 0;
float s_pc_x[3], s_pc_y[3], s_pq[3];
int s_pc_x16[3], s_pc_y16[3];

// Gives -1 for opaque and 0 to 3 for the blend modes, so one integer comparison tells whether two
// primitives can share a batch.
inline int blend_key() { return s_semi_en ? s_semi_mode : -1; }

// Copied byte for byte into the push constants, so order and sizes matter. The two pad words bring
// rect to byte 32, the 16-byte alignment of a four-component vector.
struct BlitPush {
    float shift;
    int32_t stp_pass, maskset, src_div, src_off[2], pad[2], rect[4];
};

// Alpha carries the mask bit from s_geo_mask, the batch's value, so geo_prepare must have run
// before. The empty last member leaves the walk words zero for vertices that get none.
inline VkGeoVertex geo_vertex(float x, float y, uint16_t c)
{
    // Channel x 8 in the 8-bit image, as uploads store it, so the pack gives the channel back.
    return VkGeoVertex{x, y, (float)((c & 31) * 8) / 255.0f, (float)(((c >> 5) & 31) * 8) / 255.0f,
                       (float)(((c >> 10) & 31) * 8) / 255.0f, s_geo_mask ? 1.0f : 0.0f, {}};
}

// Geometry append, steps 1 and 2: nothing may overtake the geometry, and a key change draws first.
void geo_prepare()
{
    flush_cpu_upload();
    flush_tex_batch();
    const int key = blend_key();
    if (s_vcount > 0 && (key != s_geo_semi || s_mask_set != s_geo_mask || s_mask_check != s_geo_check)) flush_geometry();
    // The batch takes the current state only while it is empty; vertices already queued must be
    // drawn with the state they were appended under.
    if (s_vcount == 0) {
        s_geo_semi = key;
        s_geo_mask = s_mask_set;
        s_geo_check = s_mask_check;
    }
}

// Makes room for n vertices at the write position. Drawing the batch may not be enough, as the
// used part of the ring stays behind s_vbase, so the position is tested again and a GPU sync
// follows if the end is still too near.
void geo_room(int n)
{
    if (s_vbase + s_vcount + n > kGeoRing) {
        flush_geometry();
        if (s_vbase + s_vcount + n > kGeoRing) vk_gpu_sync_internal();
    }
}

// Rounds outwards, so a sub-pixel vertex is covered on both sides: x = 10.25 grows the box to
// 10..11.
void bbox_grow(float x, float y)
{
    const int x0 = (int)std::floor(x), y0 = (int)std::floor(y), x1 = (int)std::ceil(x), y1 = (int)std::ceil(y);
    rect_union(s_geo_bbox, x0, y0, x1, y1);
}

// Appends one triangle to the batch that geo_prepare has set up; callers run that first. Nothing
// is queued while the renderer is not ready. The optional walk words describe the whole triangle,
// so all three vertices get the same copy.
void tri3(float x0, float y0, uint16_t c0, float x1, float y1, uint16_t c1, float x2, float y2, uint16_t c2,
          const int32_t* walk = nullptr)
{
    if (!s_ready) return;
    geo_room(3);
    // Computed after geo_room, because a flush or sync in there can change both the base and the
    // count.
    VkGeoVertex* v = s_vmap + s_vbase + s_vcount;
    v[0] = geo_vertex(x0, y0, c0);
    v[1] = geo_vertex(x1, y1, c1);
    v[2] = geo_vertex(x2, y2, c2);
    if (walk)
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < psxhw::kWalkWords; ++k) v[i].walk[k] = walk[k];
    s_vcount += 3;
    bbox_grow(x0, y0);
    bbox_grow(x1, y1);
    bbox_grow(x2, y2);
}

// Widens the line by half a pixel to each side along its normal. From (0,0) to (10,0), d2 is 100
// and k is 0.05, so the normal is (0, 0.5) and the quad runs from y = -0.5 to 0.5. The d2 test
// keeps the division away from zero.
void line_quad(float x0, float y0, float x1, float y1, uint16_t c0, uint16_t c1)
{
    if (!s_ready) return;
    const float dx = x1 - x0, dy = y1 - y0, d2 = dx * dx + dy * dy;
    float nx = 0.5f, ny = 0.5f;
    if (d2 > 0.0001f) {
        const float k = 0.5f / std::sqrt(d2);
        nx = -dy * k;
        ny = dx * k;
    }
    // Reserves both triangles at once, so the smaller reservations inside tri3 cannot split the
    // quad between two batches.
    geo_room(6);
    tri3(x0 + nx, y0 + ny, c0, x1 + nx, y1 + ny, c1, x1 - nx, y1 - ny, c1);
    tri3(x0 + nx, y0 + ny, c0, x1 - nx, y1 - ny, c1, x0 - nx, y0 - ny, c0);
}

void clear_triangle_state()
{
    s_pc_valid = 0;
    s_pq_valid = 0;
}

// Both rectangles include their last column and row, so sharing one edge pixel counts as a hit. An
// invalid rectangle never hits.
bool intersects(const Rect& r, int x0, int y0, int x1, int y1)
{
    return r.valid && x0 <= r.x1 && x1 >= r.x0 && y0 <= r.y1 && y1 >= r.y0;
}

// Queues one textured triangle. Colours are three floats per vertex; a null limits has the texel
// range worked out from the vertices, while rectangles pass one range for both of their halves.
void textured_triangle(const float* xs, const float* ys, const int* us_in, const int* vs_in, const float* colours,
                       int texpage, int clut_x, int clut_y, int raw, int key, const int* limits,
                       const int32_t* walk = nullptr)
{
    if (!s_ready) return;
    // Working copies, as the inputs are const: the vertices below take the coordinates as
    // triangle_limits leaves them.
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    int lim[4];
    if (limits) {
        for (int i = 0; i < 4; ++i) lim[i] = limits[i];
    } else {
        psxhw::triangle_limits(xs, ys, us, vs, lim);
    }
    // Earlier geometry and CPU writes must reach the image first, since this triangle can both
    // cover them and sample from them.
    flush_geometry();
    flush_cpu_upload();
    int depth = (texpage >> 7) & 3;
    // Depth value 3 is treated like 2, direct 16-bit colour.
    if (depth == 3) depth = 2;
    // Page columns are 64 words apart and the page row is 0 or 256. For texpage 0x95 this gives
    // depth 1, px 320 and py 256.
    const int px = (texpage & 15) * 64, py = (texpage & 16) * 16;
    if (s_pack_dirty.valid) {
        // Page width in 16-bit VRAM words: 256 texels take 64 words at 4 bits, 128 at 8 bits and
        // 256 at 16 bits.
        const int W = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        bool hit = intersects(s_pack_dirty, px, py, px + W - 1, py + 255);
        // A palette is one row of 16 or 256 words. Direct colour has none, so the test is left out
        // there.
        if (!hit && depth < 2) hit = intersects(s_pack_dirty, clut_x, clut_y, clut_x + (depth == 0 ? 15 : 255), clut_y);
        if (hit) {
            // The queued triangles may be the very ones that dirtied this area, so they are drawn
            // before the pack is refreshed.
            flush_tex_batch();
            pack_flush();
        }
    }
    const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    // Only opaque triangles share a batch. A semi-transparent one flushes what is pending, and its
    // own s_tb_semi makes the next triangle flush again. Page, palette and depth are not compared,
    // because each vertex carries them.
    if (s_tcount > 0 &&
        (key >= 0 || s_tb_semi != -1 || s_mask_set != s_tb_mask || s_mask_check != s_tb_check ||
         s_texfilter != s_tb_filter || twin[0] != s_tb_twin[0] || twin[1] != s_tb_twin[1] || twin[2] != s_tb_twin[2] ||
         twin[3] != s_tb_twin[3]))
        flush_tex_batch();
    // Same two steps as geo_room: flushing frees no ring space behind the base, so a sync follows
    // when three vertices still do not fit.
    if (s_tbase + s_tcount + 3 > kTexRing) {
        flush_tex_batch();
        if (s_tbase + s_tcount + 3 > kTexRing) vk_gpu_sync_internal();
    }
    if (s_tcount == 0) {
        s_tb_semi = key;
        s_tb_mask = s_mask_set;
        s_tb_check = s_mask_check;
        s_tb_filter = s_texfilter;
        for (int i = 0; i < 4; ++i) s_tb_twin[i] = twin[i];
    }
    VkTexVertex* v = s_tmap + s_tbase + s_tcount;
    // Whatever may differ between triangles of one batch travels in the vertices: page, palette,
    // depth, raw flag and texel limits. A weight of 0 stands for no perspective weight given.
    for (int i = 0; i < 3; ++i)
        v[i] = VkTexVertex{xs[i], ys[i], (float)us[i], (float)vs[i], colours[3 * i], colours[3 * i + 1],
                           colours[3 * i + 2], 1.0f, (float)px, (float)py, (float)clut_x, (float)clut_y,
                           (float)depth, (float)(raw != 0), (float)lim[0], (float)lim[1], (float)lim[2],
                           (float)lim[3], s_pq_valid ? s_pq[i] : 0.0f, {}};
    if (walk)
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < psxhw::kTexWalkWords; ++k) v[i].walk[k] = walk[k];
    s_tcount += 3;
    int x0 = (int)xs[0], x1 = (int)xs[0], y0 = (int)ys[0], y1 = (int)ys[0];
    for (int i = 1; i < 3; ++i) {
        x0 = imin(x0, (int)xs[i]);
        x1 = imax(x1, (int)xs[i]);
        y0 = imin(y0, (int)ys[i]);
        y1 = imax(y1, (int)ys[i]);
    }
    // The casts cut off the fraction, so a sub-pixel vertex at 10.7 counted as 10; one more column
    // and row cover the rest.
    if (s_pc_valid) {
        ++x1;
        ++y1;
    }
    // Only pixels inside both the draw area and the 1024 by 512 VRAM can change. If the clipped
    // box is empty, nothing is marked.
    x0 = imax(x0, imax(s_da_x1, 0));
    y0 = imax(y0, imax(s_da_y1, 0));
    x1 = imin(x1, imin(s_da_x2, 1023));
    y1 = imin(y1, imin(s_da_y2, 511));
    if (x0 <= x1 && y0 <= y1) rect_union(s_pack_dirty, x0, y0, x1, y1);
    s_gpu_dirty = 1;
}

// Splits the rectangle along the diagonal from top right to bottom left. Empty or negative sizes
// draw nothing.
void textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int texpage,
                   int key)
{
    if (w <= 0 || h <= 0) return;
    int lim[4];
    // Limits come from the whole rectangle, in the order u, v, u, v, so both halves clamp to the
    // same texels.
    psxhw::rect_axis_limits(u0, u1, &lim[0], &lim[2]);
    psxhw::rect_axis_limits(v0, v1, &lim[1], &lim[3]);
    // A mirrored axis moves up by one, because pixel centres then step down from the edge. With u0
    // = 31, u1 = 15 and 16 pixels, the edges become 32 and 16: the first centre reads 31.5, texel
    // 31, and the last 16.5, texel 16.
    const int uL = u0 + (u1 < u0), uR = u1 + (u1 < u0), vT = v0 + (v1 < v0), vB = v1 + (v1 < v0);
    const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
    const float col[9] = {r, g, b, r, g, b, r, g, b};
    const float fx = (float)x, fy = (float)y, fx1 = (float)(x + w), fy1 = (float)(y + h);
    {
        const float xs[3] = {fx, fx1, fx}, ys[3] = {fy, fy, fy1};
        const int us[3] = {uL, uR, uL}, vs[3] = {vT, vT, vB};
        textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, s_mod_raw, key, lim);
    }
    {
        const float xs[3] = {fx1, fx, fx1}, ys[3] = {fy, fy1, fy1};
        const int us[3] = {uR, uL, uR}, vs[3] = {vT, vB, vB};
        textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, s_mod_raw, key, lim);
    }
}

// ---- adapters ----

void vkb_init(uint16_t* vram)
{
    // The array is the caller's and both renderers use it, so whatever the software renderer
    // writes is seen through s_vram.
    s_vram = vram;
    sw_renderer_init(vram);
}
// Values outside 1 to 4 leave the scale as it was. The software renderer stays at 1, since its
// VRAM is the native-size CPU copy.
void vkb_set_scale(int n)
{
    if (n >= 1 && n <= 4) s_scale = n;
    sw_renderer_set_scale(1);
}
int vkb_scale(void) { return s_scale; }
void vkb_set_texture_filter(int f)
{
    s_texfilter = f != 0;
    sw_set_texture_filter(f);
}
int vkb_texture_filter(void) { return s_texfilter; }
void vkb_set_semi_transparency(int enable, int mode)
{
    // Normalised to 0 or 1 and 0 to 3 here, the ranges blend_key and the pipeline choice count on.
    s_semi_en = enable != 0;
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(enable, mode);
}
void vkb_set_mask_bits(int set, int check)
{
    s_mask_set = set != 0;
    s_mask_check = check != 0;
    sw_set_mask_bits(set, check);  // CPU transfers honour the mask bits too
}
// Four 5-bit fields, lowest first: mask x, mask y, offset x, offset y. For example 0xC42 gives 2,
// 2, 3 and 0.
void vkb_set_texture_window(uint32_t w)
{
    s_tw_mask_x = w & 31;
    s_tw_mask_y = (w >> 5) & 31;
    s_tw_off_x = (w >> 10) & 31;
    s_tw_off_y = (w >> 15) & 31;
    sw_set_texture_window(w);
}
void vkb_set_color_modulation(int r, int g, int b, int raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw != 0;
    sw_set_color_modulation(r, g, b, raw);
}
void vkb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2)
{
    // The flag is the helper's answer, not the argument, so a triangle it turns down falls back to
    // the whole-pixel vertices.
    s_pc_valid = psxhw::take_precise_vertices(valid, x0, y0, x1, y1, x2, y2, s_pc_x, s_pc_y, s_pc_x16, s_pc_y16);
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}
void vkb_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    s_pq_valid = psxhw::take_perspective_weights(valid, q0, q1, q2, s_pq);
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

// The fill happens in the CPU copy alone, and the image receives it as a queued upload.
void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour)
{
    sw_fill_rect(x, y, w, h, colour);
    if (!s_ctx_ok || w <= 0 || h <= 0) return;
    up_add_transfer(x, y, w, h);
}

// Copies on the GPU through a scratch image, because source and destination may overlap and an
// image cannot be sampled while it is the render target. The CPU copy follows at the end. Without
// a context the software renderer does it all.
void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (w <= 0 || h <= 0 || !s_ctx_ok) {
        if (!s_ctx_ok) sw_copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    // Everything pending may lie under the source or the destination, so it must land before the
    // copy.
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    // Negative coordinates would reach outside the VRAM: they count as 0.
    sx = imax(sx, 0);
    sy = imax(sy, 0);
    dx = imax(dx, 0);
    dy = imax(dy, 0);
    // Cuts the size so that neither source nor destination runs past the edge: sx = 1000 with w =
    // 64 leaves 24 columns. This copy does not wrap.
    if (sx + w > 1024) w = 1024 - sx;
    if (dx + w > 1024) w = 1024 - dx;
    if (sy + h > 512) h = 512 - sy;
    if (dy + h > 512) h = 512 - dy;
    if (w < 1 || h < 1) return;
    ++s_perf_cur.copy;
    const int S = s_scale;
    VkCommandBuffer cb = begin_oneshot();
    if (cb) {
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkImageCopy ic{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {sx * S, sy * S, 0},
                             {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {sx * S, sy * S, 0},
                             {(uint32_t)(w * S), (uint32_t)(h * S), 1}};
        p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &ic);
        ++s_perf_cur.blit;
        // Read before next_blit_set, which moves the index. When the sets wrap, recording goes on
        // in a command buffer begun anew.
        const bool wrapped = s_ds_blit_idx >= 64;
        VkDescriptorSet set = next_blit_set(s_scratch_view);
        if (wrapped) cb = begin_oneshot();
        img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        main_pass_begin(cb, Rect{1, dx, dy, dx + w - 1, dy + h - 1});
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
        // The source offset is added to target pixels: with S = 2, sx = 100 and dx = 40 it is 120,
        // so target pixel 80 reads scratch pixel 200. The rectangle here ends one past the last
        // pixel, unlike the inclusive Rect given to the pass.
        BlitPush bp{vk_shift(), 1, s_mask_set, 1, {S * (sx - dx), S * (sy - dy)}, {0, 0}, {dx, dy, dx + w, dy + h}};
        const VkShaderStageFlags st = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        // The quad is drawn twice because the stencil reference is fixed per draw. Without the
        // mask check, the first draw uses s_mask_set and the second always 1; with the check on,
        // both use reference 0 and the pipeline variant makes the difference.
        const int m1 = s_mask_check ? (s_mask_set ? 2 : 1) : 0, m2 = s_mask_check ? 2 : 0;
        VkPipeline p1 = get_pipeline(2, 0, m1, 0), p2 = get_pipeline(2, 0, m2, 0);
        if (p1) {
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p1);
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, s_mask_check ? 0u : (uint32_t)s_mask_set);
            p_vkCmdPushConstants(cb, s_pl_blit, st, 0, sizeof bp, &bp);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
        if (p2) {
            bp.stp_pass = 2;
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p2);
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, s_mask_check ? 0u : 1u);
            p_vkCmdPushConstants(cb, s_pl_blit, st, 0, sizeof bp, &bp);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
        p_vkCmdEndRenderPass(cb);
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        s_work_pending = 1;
        // The destination now differs from the pack, so a later texture read there must repack.
        rect_union(s_pack_dirty, dx, dy, dx + w - 1, dy + h - 1);
        s_gpu_dirty = 1;
    }
    if (s_vram)
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                s_vram[(size_t)(dy + i) * 1024 + dx + j] = s_vram[(size_t)(sy + i) * 1024 + sx + j];
}

// Takes the sub-pixel position when one was given for this triangle, otherwise the integer vertex.
void tri_xy(const int* ix, const int* iy, float* xs, float* ys)
{
    for (int i = 0; i < 3; ++i) {
        xs[i] = s_pc_valid ? s_pc_x[i] : (float)ix[i];
        ys[i] = s_pc_valid ? s_pc_y[i] : (float)iy[i];
    }
}

// The geometry of a triangle walked on the scaled target: at scale 1 the whole-pixel vertices the
// walk (as the software renderer's native target) takes, else the sub-pixel ones when given.
void walked_xy(bool walk, const int* ix, const int* iy, float* xs, float* ys)
{
    if (s_scale == 1 && walk) {
        for (int i = 0; i < 3; ++i) {
            xs[i] = (float)ix[i];
            ys[i] = (float)iy[i];
        }
    } else {
        tri_xy(ix, iy, xs, ys);
    }
}

// Flat and Gouraud triangles are walked at scale 1; at a larger scale the GPU interpolates the
// (sub-pixel) triangle, since a walk of every scaled pixel costs as much as the rest of the frame
// on a software driver.
void walked_triangle(const int* ix, const int* iy, const uint16_t* cs)
{
    geo_prepare();
    float xs[3], ys[3];
    if (s_scale != 1) {
        tri_xy(ix, iy, xs, ys);
        tri3(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1], xs[2], ys[2], cs[2]);
        // Without this the next triangle would inherit these sub-pixel positions if its caller set
        // none.
        clear_triangle_state();
        return;
    }
    walked_xy(true, ix, iy, xs, ys);
    int wx[3], wy[3];
    // The walk gets both the integer and the 16-bit sub-pixel vertices, while the triangle drawn
    // around it keeps the whole-pixel ones.
    psxhw::walk_vertices(s_scale, ix, iy, s_pc_valid, s_pc_x16, s_pc_y16, wx, wy);
    int32_t walk[psxhw::kWalkWords];
    psxhw::walk_words(wx, wy, cs, walk);
    tri3(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1], xs[2], ys[2], cs[2], walk);
    clear_triangle_state();
}

// Nearest affine textured triangles are walked at scale 1; bilinear and perspective-corrected
// ones, and all at a larger scale, are interpolated by the GPU.
void walked_tex_triangle(const int* ix, const int* iy, const int* us, const int* vs, const float* col,
                         const int* rgb5, int tpage, int clut_x, int clut_y, int raw)
{
    const bool walk = s_scale == 1 && !s_texfilter && !s_pq_valid;
    float xs[3], ys[3];
    walked_xy(walk, ix, iy, xs, ys);
    int32_t words[psxhw::kTexWalkWords];
    if (walk) {
        int wx[3], wy[3];
        psxhw::walk_vertices(s_scale, ix, iy, s_pc_valid, s_pc_x16, s_pc_y16, wx, wy);
        psxhw::tex_walk_words(wx, wy, us, vs, rgb5, words);
    }
    // The words are filled only for a walked triangle, so the pointer is null otherwise. Null
    // limits let textured_triangle derive them.
    textured_triangle(xs, ys, us, vs, col, tpage, clut_x, clut_y, raw, blend_key(), nullptr, walk ? words : nullptr);
    clear_triangle_state();
}

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c)
{
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    walked_triangle(ix, iy, cs);
}

void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2)
{
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    walked_triangle(ix, iy, cs);
}

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage)
{
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
    const float col[9] = {r, g, b, r, g, b, r, g, b};
    // The walk needs the modulation as 5 bits per channel: the default 128 becomes 16, and grey
    // packs to 0x4210.
    const int m5 = (s_mod_r >> 3) | ((s_mod_g >> 3) << 5) | ((s_mod_b >> 3) << 10);
    const int rgb5[3] = {m5, m5, m5};
    walked_tex_triangle(ix, iy, us, vs, col, rgb5, tpage, clut_x, clut_y, s_mod_raw);
}

// Vertex colours hold red in the low byte. 0xFF8040 means red 0x40, green 0x80 and blue 0xFF, and
// packs to 0x7E08 for the walk. The raw flag comes from the caller here, not from the modulation
// state.
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t tpage, int raw)
{
    const int ix[3] = {x0, x1, x2}, iy[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    float col[9];
    int rgb5[3];
    for (int i = 0; i < 3; ++i) {
        col[3 * i] = (float)(cs[i] & 0xFF) / 255.0f;
        col[3 * i + 1] = (float)((cs[i] >> 8) & 0xFF) / 255.0f;
        col[3 * i + 2] = (float)((cs[i] >> 16) & 0xFF) / 255.0f;
        rgb5[i] = (int)(((cs[i] & 0xFF) >> 3) | ((((cs[i] >> 8) & 0xFF) >> 3) << 5) | ((((cs[i] >> 16) & 0xFF) >> 3) << 10));
    }
    walked_tex_triangle(ix, iy, us, vs, col, rgb5, tpage, clut_x, clut_y, raw);
}

void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t c)
{
    if (w < 1 || h < 1) return;
    const float fx = (float)x, fy = (float)y, fx1 = (float)(x + w), fy1 = (float)(y + h);
    // True when a wide target is active and the rectangle spans its whole central part. With a
    // wide width of 428 and an offset of 54 that part is 320 pixels, so x = 0, w = 320 at base 0
    // qualifies.
    const bool band = s_wide_cur >= 0 && 2 * s_wide_offset < s_wide_w && s_wide_cur_base >= x &&
                      x + w - s_wide_cur_base >= s_wide_w - 2 * s_wide_offset;
    if (band) {
        // Empties both batches, so that the mirror suppression set below touches this rectangle
        // alone.
        flush_tex_batch();
        flush_geometry();
    }
    geo_prepare();
    // Set after geo_prepare, which may itself flush; the flush after the two triangles draws them
    // to the main target.
    if (band) s_geo_mirror_suppress = 1;
    tri3(fx, fy, c, fx1, fy, c, fx1, fy1, c);
    tri3(fx, fy, c, fx1, fy1, c, fx, fy1, c);
    if (!band) return;
    flush_geometry();
    if (s_wide_cur < 0 || !s_ready) return;
    // The band across the whole wide surface, drawn there alone.
    geo_room(6);
    const float W = (float)s_wide_w;
    VkGeoVertex* v = s_vmap + s_vbase + s_vcount;
    v[0] = geo_vertex(0, fy, c);
    v[1] = geo_vertex(W, fy, c);
    v[2] = geo_vertex(W, fy1, c);
    v[3] = geo_vertex(0, fy, c);
    v[4] = geo_vertex(W, fy1, c);
    v[5] = geo_vertex(0, fy1, c);
    // These six vertices are drawn right here, so the base moves past them instead of the count
    // growing; otherwise the next batch flush would draw them again.
    const uint32_t first = (uint32_t)(s_vbase + s_vcount);
    s_vbase += 6;
    VkCommandBuffer cb = begin_oneshot();
    const int M = s_mask_check ? (s_mask_set ? 2 : 1) : 0;
    // The blend argument is 0 for opaque and 1 to 4 for the modes, one more than blend_key uses.
    VkPipeline pipe = get_pipeline(0, s_semi_en ? s_semi_mode + 1 : 0, M, 0);
    if (!cb || !pipe) return;
    wide_pass_begin(cb);
    const VkRect2D sc{{0, 0}, {(uint32_t)(s_wide_w * s_scale), (uint32_t)(512 * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, s_mask_check ? 0u : (uint32_t)s_mask_set);
    // The vertices run from 0 to W across the wide surface, hence no x offset and a half width of
    // W / 2. Walk is 0 because they carry no walk words.
    struct {
        float shift, xoff, xhalf;
        int32_t walk;
    } gp{vk_shift(), 0.0f, W / 2.0f, 0};
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof gp, &gp);
    const VkDeviceSize off = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &off);
    p_vkCmdDraw(cb, 6, 1, first, 0);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t tpage)
{
    // One texel per pixel: the far texture edge is the near one plus the size.
    textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage, blend_key());
}

void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t tpage)
{
    textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage, blend_key());
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t c)
{
    // line_quad only appends, so the batch must take the current blend and mask state first.
    geo_prepare();
    line_quad((float)x0, (float)y0, (float)x1, (float)y1, c, c);
}

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    geo_prepare();
    line_quad((float)x0, (float)y0, (float)x1, (float)y1, c0, c1);
}

int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    // The software renderer reads the CPU copy, which must first receive what the GPU has drawn.
    ensure_cpu();
    return sw_render_display(out, pitch, x, y, w, h);
}

int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    ensure_cpu();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}

// Run only when the 24-bit mode switches. It drops the queued upload rectangles and the skipped
// band, which were gathered under the other mode; the upload span is reset only on leaving.
void leave_or_enter_depth24(bool leaving)
{
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    if (leaving) gpu_depth24_upload_span_reset();
}

// The upload rectangle wraps like the VRAM: x = 1030 marks column 6. The mode switch is handled
// before up_add, or the new pixel would be dropped with the old queue.
void vkb_vram_write(int x, int y, uint16_t value)
{
    sw_vram_write(x, y, value);
    if (!s_ctx_ok) return;
    const int d = gpu_display_is_depth24() ? 1 : 0, p = s_depth24_skip_up;
    if (d && !p) leave_or_enter_depth24(false);
    if (p && !d) leave_or_enter_depth24(true);
    s_depth24_skip_up = d;
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

// Coordinates wrap at 1024 and 512, and without a VRAM array the result is 0.
uint16_t vkb_vram_read(int x, int y)
{
    ensure_cpu();
    if (!s_vram) return 0;
    return s_vram[(size_t)(y & 511) * 1024 + (x & 1023)];
}

// The CPU copy always gets the pixels; the display mode decides whether they are also queued for
// the GPU. Outside 24-bit mode they always are, after the cleanup if that mode has just ended.
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels)
{
    // A mask-checked transfer tests bit 15 of what the GPU drew there.
    if (s_mask_check) ensure_cpu();
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (!s_ctx_ok) return;
    const int d = gpu_display_is_depth24() ? 1 : 0, p = s_depth24_skip_up;
    if (!p && !d) {
        s_depth24_skip_up = 0;
        up_add_transfer(x, y, w, h);
        return;
    }
    if (p && !d) {
        leave_or_enter_depth24(true);
        s_depth24_skip_up = 0;
        up_add_transfer(x, y, w, h);
        return;
    }
    if (!p) leave_or_enter_depth24(false);
    s_depth24_skip_up = 1;
    // In 24-bit mode a transfer that counts as a frame is not uploaded, only its scanout band is
    // noted. One that covers the full 1024 by 512 is uploaded after all and cancels the band.
    if (w > 0 && h > 0 && psxhw::depth24_transfer_is_frame(x, y, w, h)) {
        if (w >= 1024 && h >= 512) {
            s_d24_skip_fb.valid = 0;
            up_add_transfer(x, y, w, h);
        } else {
            depth24_mark_scanout_band();
        }
        return;
    }
    up_add_transfer(x, y, w, h);
}

// Rows and columns wrap around the VRAM edges. The output needs room for w * h pixels, and is
// zeroed when there is no VRAM array.
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out)
{
    ensure_cpu();
    if (w < 1 || h < 1) return;
    if (!s_vram) {
        std::memset(out, 0, (size_t)w * h * 2);
        return;
    }
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out[(size_t)j * w + i] = s_vram[(size_t)((y + j) & 511) * 1024 + ((x + i) & 1023)];
}

void vkb_set_draw_area(int x1, int y1, int x2, int y2)
{
    // Queued primitives belong to the old area and must be drawn before it changes. Setting the
    // same area again keeps the batches together.
    if (x1 != s_da_x1 || y1 != s_da_y1 || x2 != s_da_x2 || y2 != s_da_y2) {
        flush_tex_batch();
        flush_geometry();
    }
    s_da_x1 = x1;
    s_da_y1 = y1;
    s_da_x2 = x2;
    s_da_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2)
{
    if (x1) *x1 = s_da_x1;
    if (y1) *y1 = s_da_y1;
    if (x2) *x2 = s_da_x2;
    if (y2) *y2 = s_da_y2;
}

// Does nothing: the draw functions use their coordinates as given, with no offset added.
void vkb_set_draw_offset(int, int) {}

}  // namespace

// Adds the displayed area to the skipped band, in 16-bit words. A 24-bit pixel takes one and a
// half words, so 320 pixels become 480 columns. The band is cut at the VRAM edge and joined to the
// earlier one, so it can span several display positions.
void depth24_mark_scanout_band()
{
    if (!gpu_display_is_depth24()) return;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int x = info.x & 0x3FF, y = info.y & 0x1FF;
    const int w = imax((info.width * 3 + 1) >> 1, 8), h = imax(info.visible_height, 1);
    rect_union(s_d24_skip_fb, x, y, imin(x + w, 1024) - 1, imin(y + h, 512) - 1);
}

// Filled by position, so the entries must keep the order of the fields in GpuBackend.
const GpuBackend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    wide_configure,
    wide_set_target,
    wide_disable_target,
    wide_clear,
    wide_clear_margins,
    render_wide_display,
    nullptr,
};

}  // namespace psxvk

// Returns a constant table with static lifetime, which the caller must not free.
extern "C" const GpuBackend* vk_backend_get(void) { return &psxvk::VK_BACKEND; }
