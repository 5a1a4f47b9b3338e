// Keeping the CPU VRAM and the GPU side in step: the upload queue and its drain, the pack pass
// into the 16-bit mirror, the read-back, the restage after a state load, dual-raster mode and
// the held-back 24-bit scan-out band.
#include <cstring>

#include "core/timing/host_time.h"
#include "gpu/gpu.h"
#include "gpu/vram_dirty.h"
#include "renderers/gl/gl_internal.h"
#include "state/state.h"

namespace psxgl {

// Tracks which side holds newer VRAM pixels and moves rectangles between the CPU array and the
// GPU. CPU writes are queued by up_add and drained by flush_cpu_upload, which fills the raw 16-bit
// texture and an RGBA one, then blits the latter into the scaled framebuffer. The other way,
// pack_flush reduces the scaled image into the raw texture and ensure_cpu reads that back into
// s_vram. Draw batches are flushed before either transfer, so drawing and copying keep their
// order. Rectangles have inclusive corners.
int s_gpu_dirty = 0;
Rect s_cpu_dirty{0, 0, 0, 0, 0}, s_pack_dirty{0, 0, 0, 0, 0}, s_d24_skip_fb{0, 0, 0, 0, 0};
// The size 16 is repeated in up_add's limit and merge loop and in the local copy in
// flush_cpu_upload; they must change together.
UploadRect s_up_rects[16];
int s_up_nrects = 0;
// One bit stands for a tile of 16 x 16 pixels: 512 / 16 = 32 words of 1024 / 16 = 64 bits.
uint64_t s_present_dirty[32];
int s_depth24_skip_up = 0;
int s_stencil_valid = 0;
uint64_t s_probe_dirty_marks = 0;

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

}  // namespace

void rect_union(Rect& r, int x0, int y0, int x1, int y1)
{
    if (!r.valid) {
        r = Rect{x0, y0, x1, y1, 1};
        return;
    }
    r.x0 = imin(r.x0, x0);
    r.y0 = imin(r.y0, y0);
    r.x1 = imax(r.x1, x1);
    r.y1 = imax(r.y1, y1);
}

void mark_tiles(int x0, int y0, int x1, int y1)
{
    x0 = imax(x0, 0);
    y0 = imax(y0, 0);
    x1 = imin(x1, 1023);
    y1 = imin(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    // A full row of 64 tiles is handled apart, because shifting a 64-bit value by 64 is undefined.
    // For x from 32 to 79, b0 is 2 and b1 is 4, so the bits are 7 << 2 = 28.
    const uint64_t bits = (b1 - b0 == 63 ? ~0ull : ((1ull << (b1 - b0 + 1)) - 1)) << b0;
    for (int r = y0 >> 4; r <= (y1 >> 4); ++r) s_present_dirty[r] |= bits;
}

void mark_all_tiles()
{
    for (uint64_t& w : s_present_dirty) w = ~0ull;
}

void coherence_reset_for_context()
{
    s_pack_dirty.valid = 0;
    // The queue is emptied first so that the full rectangle becomes its single entry; a full queue
    // could otherwise start a drain from inside up_add.
    s_up_nrects = 0;
    up_add(0, 0, 1023, 511);
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    s_stencil_valid = 0;
    mark_all_tiles();
}

void up_add(int x0, int y0, int x1, int y1)
{
    if (x1 < x0 || y1 < y0) return;
    x1 = imin(x1, 1023);
    y1 = imin(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    // An entry grows only when the result is exactly a rectangle: one holds the other, or they
    // share rows or columns and touch. On the same rows, columns 0 to 15 and 16 to 31 become 0 to
    // 31, but 0 to 15 and 17 to 31 stay apart, since a merge would also upload column 16, which
    // was not queued.
    for (int i = 0; i < s_up_nrects; ++i) {
        UploadRect& e = s_up_rects[i];
        if (e.x0 <= x0 && e.y0 <= y0 && e.x1 >= x1 && e.y1 >= y1) return;
        if (x0 <= e.x0 && y0 <= e.y0 && x1 >= e.x1 && y1 >= e.y1) {
            e = UploadRect{x0, y0, x1, y1};
            return;
        }
        if (e.y0 == y0 && e.y1 == y1 && e.x1 >= x0 - 1 && e.x0 <= x1 + 1) {
            e.x0 = imin(e.x0, x0);
            e.x1 = imax(e.x1, x1);
            return;
        }
        if (e.x0 == x0 && e.x1 == x1 && e.y1 >= y0 - 1 && e.y0 <= y1 + 1) {
            e.y0 = imin(e.y0, y0);
            e.y1 = imax(e.y1, y1);
            return;
        }
    }
    if (s_up_nrects < 16) {
        s_up_rects[s_up_nrects++] = UploadRect{x0, y0, x1, y1};
        return;
    }
    if (s_raster_ok) {
        flush_cpu_upload();
        s_up_rects[0] = UploadRect{x0, y0, x1, y1};
        s_up_nrects = 1;
        return;
    }
    // Without a raster target nothing can be drained, so the full queue shrinks to one box around
    // all its entries and the new one. The box may cover more than was queued, but loses nothing.
    UploadRect b{x0, y0, x1, y1};
    for (int i = 0; i < 16; ++i) {
        b.x0 = imin(b.x0, s_up_rects[i].x0);
        b.y0 = imin(b.y0, s_up_rects[i].y0);
        b.x1 = imax(b.x1, s_up_rects[i].x1);
        b.y1 = imax(b.y1, s_up_rects[i].y1);
    }
    s_up_rects[0] = b;
    s_up_nrects = 1;
}

// Transfers wrap at the VRAM edges, so one can become up to four rectangles. With x = 1000 and
// width 64 the columns are 1000 to 1023 and 0 to 39 (1064 - 1025).
void up_add_transfer(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    x &= 0x3FF;
    y &= 0x1FF;
    const int w = imin(width, 1024), h = imin(height, 512);
    const int mx1 = imin(x + w, 1024) - 1, my1 = imin(y + h, 512) - 1;
    up_add(x, y, mx1, my1);
    if (x + w > 1024) up_add(0, y, x + w - 1025, my1);
    if (y + h > 512) up_add(x, 0, mx1, y + h - 513);
    if (x + w > 1024 && y + h > 512) up_add(0, 0, x + w - 1025, y + h - 513);
}

void flush_cpu_upload()
{
    if (s_up_nrects == 0 || !s_raster_ok || !s_vram) return;
    const bool perf = perf_diag_on();
    if (perf) {
        ++s_rt_up_diag[0];
        s_rt_up_diag[1] += (uint64_t)s_up_nrects;
    }
    // Pending batches go out first, while the textures still hold the old pixels.
    flush_batches();
    UploadRect q[16];
    const int n = s_up_nrects;
    std::memcpy(q, s_up_rects, sizeof(UploadRect) * n);
    s_up_nrects = 0;
    uint64_t t_conv = 0, t_up = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    for (int i = 0; i < n; ++i) {
        const UploadRect& r = q[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        mark_tiles(r.x0, r.y0, r.x1, r.y1);
        ++s_probe_dirty_marks;
        const uint64_t c0 = perf ? psx_host_perf_counter() : 0;
        for (int yy = 0; yy < h; ++yy) {
            const uint16_t* src = s_vram + (size_t)(r.y0 + yy) * 1024 + r.x0;
            uint32_t* dst = s_conv + (size_t)yy * w;
            for (int xx = 0; xx < w; ++xx) {
                const uint32_t p = src[xx];
                // Each 5-bit channel goes to the top of its byte, with red lowest, and bit 15
                // becomes an alpha of 0 or 255: 0x7FFF gives 0x00F8F8F8 and 0x801F gives
                // 0xFF0000F8.
                dst[xx] = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) |
                          ((p & 0x8000u) ? 0xFF000000u : 0u);
            }
        }
        const uint64_t c1 = perf ? psx_host_perf_counter() : 0;
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        // The raw texture is filled straight from s_vram, whose rows are 1024 pixels apart, while
        // the rows in s_conv are packed at width w; hence the row length changes between the two
        // uploads.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        s_vram + (size_t)r.y0 * 1024 + r.x0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        const uint64_t c2 = perf ? psx_host_perf_counter() : 0;
        t_conv += c1 - c0;
        t_up += c2 - c1;
        if (perf) s_rt_up_diag[2] += (uint64_t)w * (uint64_t)h;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    // Blit pass: each native pixel becomes an S x S block with its mask bit in alpha and stencil.
    const uint64_t b0 = perf ? psx_host_perf_counter() : 0;
    const int S = s_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    uni1i(s_bl.src, 0);
    uni1i(s_bl.maskset, 0);
    uni1i(s_bl.src_div, S);
    if (s_bl.src_off >= 0) glUniform2i(s_bl.src_off, 0, 0);
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; ++i) {
        const UploadRect& r = q[i];
        glScissor(r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S, (r.y1 - r.y0 + 1) * S);
        const float x0 = (float)r.x0, y0 = (float)r.y0, x1 = (float)(r.x1 + 1), y1 = (float)(r.y1 + 1);
        const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        // The stencil reference is fixed for a whole draw, so the quad is drawn once with 0 and
        // once with 1, and stp_pass tells the shader which of the two passes it is in.
        glStencilFunc(GL_ALWAYS, 0, 1);
        uni1i(s_bl.stp_pass, 1);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glStencilFunc(GL_ALWAYS, 1, 1);
        uni1i(s_bl.stp_pass, 2);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    restore_draw_state();
    if (perf) {
        s_rt_up_diag[3] += t_conv;
        s_rt_up_diag[4] += t_up;
        s_rt_up_diag[5] += psx_host_perf_counter() - b0;
    }
}

void pack_flush()
{
    if (!s_raster_ok || !s_pack_dirty.valid) return;
    const Rect r = s_pack_dirty;
    coh_record(6, r.x0, r.y0, r.x1, r.y1);
    s_pack_dirty.valid = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(s_pack_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    uni1i(s_pack_hr, 0);
    uni1i(s_pack_scale, s_scale);
    // The triangle needs no vertex buffer, but a core profile still wants a vertex array bound.
    // The scissor limits the writing to the dirty rectangle.
    glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    restore_draw_state();
}

void ensure_cpu()
{
    if (!s_raster_ok || !s_gpu_dirty) return;
    // Here the CPU copy is the one that counts: the dirty marks are dropped without a read-back,
    // which would put GPU pixels over it.
    if (s_cpu_auth_dual || psx_netplay_active()) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
        return;
    }
    flush_batches();
    // Queued CPU pixels must reach the GPU before the read-back, or older GPU pixels would
    // overwrite them in s_vram.
    flush_cpu_upload();
    pack_flush();
    // GPU changes without a recorded rectangle are taken to be anywhere, so the whole VRAM is
    // read.
    const Rect r = s_cpu_dirty.valid ? s_cpu_dirty : Rect{0, 0, 1023, 511, 1};
    if (s_vram) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
        auto read = [](int x0, int y0, int x1, int y1) {
            if (x1 < x0 || y1 < y0) return;
            glReadPixels(x0, y0, x1 - x0 + 1, y1 - y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                         s_vram + (size_t)y0 * 1024 + x0);
        };
        const Rect& b = s_d24_skip_fb;
        if (!b.valid || b.x1 < r.x0 || b.x0 > r.x1 || b.y1 < r.y0 || b.y0 > r.y1) {
            read(r.x0, r.y0, r.x1, r.y1);
        } else {
            // The rectangle, except the CPU pixels of the held-back 24-bit band, which the GPU never
            // received: its rows above and below the band whole, and its columns beside the band on
            // the band's rows.
            const int y0 = imax(r.y0, b.y0), y1 = imin(r.y1, b.y1);
            // For a rectangle of 0 to 639 by 0 to 479 and a band of 0 to 479 by 0 to 239, two
            // reads remain: rows 240 to 479 whole, and columns 480 to 639 on rows 0 to 239. The
            // other two have crossed corners, which read() skips.
            read(r.x0, r.y0, r.x1, b.y0 - 1);
            read(r.x0, b.y1 + 1, r.x1, r.y1);
            read(r.x0, y0, imin(r.x1, b.x0 - 1), y1);
            read(imax(r.x0, b.x1 + 1), y0, r.x1, y1);
        }
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // The rows read back changed in the CPU copy: the savestate mirror must see them.
        if (gpu_vram_dirty_tracking()) gpu_vram_dirty_mark_rows((unsigned)r.y0, (unsigned)(r.y1 - r.y0 + 1));
    }
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    coh_record(7, r.x0, r.y0, r.x1, r.y1);
}

void depth24_mark_scanout_band()
{
    if (!gpu_display_is_depth24()) return;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int x = info.x & 0x3FF, y = info.y & 0x1FF;
    // A 24-bit pixel takes one and a half 16-bit cells: a width of 320 covers (960 + 1) >> 1 = 480
    // columns. The minimums of 8 and 1 keep the band from being empty when the display reports no
    // size.
    const int w = imax((info.width * 3 + 1) >> 1, 8), h = imax(info.visible_height, 1);
    rect_union(s_d24_skip_fb, x, y, imin(x + w, 1024) - 1, imin(y + h, 512) - 1);
}

}  // namespace psxgl

using namespace psxgl;

extern "C" void gl_renderer_flush_cpu_uploads(void)
{
    if (!s_raster_ok) return;
    // Flushed here too, because flush_cpu_upload returns before its own flush when the queue is
    // empty.
    flush_batches();
    flush_cpu_upload();
}

extern "C" void gl_renderer_sync_cpu(void) { ensure_cpu(); }

extern "C" void gl_renderer_restage_vram_after_savestate(void)
{
    if (!s_raster_ok || !s_vram) return;
    // The full rectangle queued below covers any older entry, so those are dropped rather than
    // uploaded twice.
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}

extern "C" void gl_renderer_set_cpu_auth_dual(int on)
{
    s_cpu_auth_dual = on != 0;
    // Switching on cancels a pending read-back, so GPU pixels cannot replace the CPU copy later;
    // switching off leaves the marks as they are.
    if (s_cpu_auth_dual) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}

extern "C" int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }
