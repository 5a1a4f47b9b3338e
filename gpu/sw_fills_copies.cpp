// Pixel movers of the software renderer: fill, VRAM-to-VRAM copy, single pixels and
// rectangle transfers. None of them has a wide pass.
#include <cstdlib>
#include <cstring>

#include "gpu/renderer.h"
#include "gpu/sw_internal.h"

namespace {

// Writes and reads the 1024x512 VRAM and, when a scaled surface exists, repeats writes there as
// blocks of g_scale by g_scale pixels, which is what this helper does for one pixel. Coordinates
// wrap around the VRAM edges instead of being clipped. The rectangle copy obeys the mask bits,
// while fills, single writes and transfers overwrite regardless. Writers also mark the rows they
// touch as dirty; reads use the native VRAM alone.
void hr_fill_block(int x, int y, uint16_t v) {
    const int s = g_scale;
    for (int r = 0; r < s; ++r) {
        uint16_t* row = g_hr + (size_t)((y * s + r) % g_hr_h) * g_hr_w;
        for (int c = 0; c < s; ++c) row[(x * s + c) % g_hr_w] = v;
    }
}

}  // namespace

extern "C" {

void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_vram || w <= 0 || h <= 0) return;
    const int x0 = x & 1023, y0 = y & 511;
    for (int i = 0; i < h; ++i) {
        uint16_t* row = g_vram + (size_t)((y0 + i) & 511) * 1024;
        // The common case needs no wrap per pixel. With x0 = 1000 and w = 100 the other branch
        // fills columns 1000 to 1023, then 0 to 75.
        if (x0 + w <= 1024) {
            for (int j = 0; j < w; ++j) row[x0 + j] = colour;
        } else {
            for (int j = 0; j < w; ++j) row[(x0 + j) & 1023] = colour;
        }
    }
    gpu_vram_dirty_mark_rect(x0, y0, w, h);
    if (g_hr) {
        const int s = g_scale;
        const bool wraps = x0 * s + w * s > g_hr_w;
        for (int r = 0; r < h * s; ++r) {
            uint16_t* row = g_hr + (size_t)((y0 * s + r) % g_hr_h) * g_hr_w;
            if (!wraps) {
                uint16_t* p = row + x0 * s;
                for (int c = 0; c < w * s; ++c) p[c] = colour;
            } else {
                for (int c = 0; c < w * s; ++c) row[(x0 * s + c) % g_hr_w] = colour;
            }
        }
    }
}

// Each source row is buffered before it is written, so horizontal overlap is harmless. Rows run
// top to bottom, however, so copying from row 0 to row 1 with h = 3 repeats row 0 downwards.
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!g_vram) return;
    // rowbuf holds one full VRAM row, and so does the scaled buffer.
    if (w > 1024) w = 1024;
    uint16_t rowbuf[1024];
    const int s = g_scale;
    // One source row of the scaled copy: at most 1024 pixels at scale 4, s rows deep.
    static uint16_t s_hr_rows[1024 * 4 * 4];
    // The buffer is static, so calls must not run concurrently. A null pointer here switches off
    // the scaled half of the copy.
    uint16_t* hrbuf = (g_hr && w > 0) ? s_hr_rows : nullptr;
    for (int i = 0; i < h; ++i) {
        const uint16_t* src = g_vram + (size_t)((sy + i) & 511) * 1024;
        for (int j = 0; j < w; ++j) rowbuf[j] = src[(sx + j) & 1023];
        if (hrbuf) {
            for (int r = 0; r < s; ++r) {
                const uint16_t* hs = g_hr + (size_t)((((sy + i) & 511) * s + r) % g_hr_h) * g_hr_w;
                // Sub-rows are packed w * s apart, and the write loop below must use the same
                // stride.
                for (int j = 0; j < w; ++j)
                    for (int k = 0; k < s; ++k)
                        hrbuf[(size_t)r * w * s + j * s + k] = hs[(((sx + j) & 1023) * s + k) % g_hr_w];
            }
        }
        const int drow = (dy + i) & 511;
        uint16_t* dst = g_vram + (size_t)drow * 1024;
        for (int j = 0; j < w; ++j) {
            const int dcol = (dx + j) & 1023;
            // The native pixel decides for its whole scaled block, so both surfaces keep the same
            // masked pixels.
            if (g_mask_check_bit && (dst[dcol] & 0x8000)) continue;
            uint16_t v = rowbuf[j];
            if (g_mask_set_bit) v |= 0x8000;
            dst[dcol] = v;
            if (hrbuf) {
                for (int r = 0; r < s; ++r) {
                    uint16_t* hd = g_hr + (size_t)((drow * s + r) % g_hr_h) * g_hr_w;
                    for (int k = 0; k < s; ++k) {
                        uint16_t hv = hrbuf[(size_t)r * w * s + j * s + k];
                        if (g_mask_set_bit) hv |= 0x8000;
                        hd[(dcol * s + k) % g_hr_w] = hv;
                    }
                }
            }
        }
        // The row is marked even if the mask check skipped all its pixels.
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)drow);
    }
}

void sw_vram_write(int x, int y, uint16_t value) {
    if (!g_vram) return;
    x &= 1023;
    y &= 511;
    g_vram[(size_t)y * 1024 + x] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)y);
    if (g_hr) hr_fill_block(x, y, value);
}

uint16_t sw_vram_read(int x, int y) {
    if (!g_vram) return 0;
    return g_vram[(size_t)(y & 511) * 1024 + (x & 1023)];
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
    if (w <= 0 || h <= 0 || !pixels || !g_vram) return;
    // A whole-VRAM upload needs no wrapping, so it can be copied in one piece.
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(g_vram, pixels, (size_t)1024 * 512 * 2);
        gpu_vram_dirty_mark_all();
        if (g_hr && g_scale >= 2) {
            const int s = g_scale;
            // One widened row is built and then copied s times, which relies on g_hr being 1024 *
            // s wide and 512 * s high. If the allocation fails, the slower block fill gives the
            // same picture.
            uint16_t* row = static_cast<uint16_t*>(std::malloc((size_t)g_hr_w * 2));
            for (int vy = 0; vy < 512; ++vy) {
                const uint16_t* src = g_vram + (size_t)vy * 1024;
                if (row) {
                    for (int vx = 0; vx < 1024; ++vx)
                        for (int k = 0; k < s; ++k) row[vx * s + k] = src[vx];
                    for (int r = 0; r < s; ++r)
                        std::memcpy(g_hr + (size_t)(vy * s + r) * g_hr_w, row, (size_t)g_hr_w * 2);
                } else {
                    for (int vx = 0; vx < 1024; ++vx) hr_fill_block(vx, vy, src[vx]);
                }
            }
            std::free(row);
        }
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    // Row copies are possible only when the rectangle does not wrap and no scaled surface has to
    // follow.
    if (!g_hr && y0 + h <= 512 && x0 + w <= 1024) {
        for (int i = 0; i < h; ++i)
            std::memcpy(g_vram + (size_t)(y0 + i) * 1024 + x0, pixels + (size_t)i * w,
                        (size_t)w * 2);
        gpu_vram_dirty_mark_rect(x0, y0, w, h);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const int row = (y + i) & 511;
        uint16_t* dst = g_vram + (size_t)row * 1024;
        const uint16_t* src = pixels + (size_t)i * w;
        for (int j = 0; j < w; ++j) {
            const int col = (x + j) & 1023;
            dst[col] = src[j];
            if (g_hr) hr_fill_block(col, row, src[j]);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)row);
    }
}

// out receives w * h pixels packed without row gaps. It is left untouched when the size is not
// positive or there is no VRAM.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
    if (w <= 0 || h <= 0 || !out || !g_vram) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(out, g_vram, (size_t)1024 * 512 * 2);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const uint16_t* src = g_vram + (size_t)((y + i) & 511) * 1024;
        for (int j = 0; j < w; ++j) out[(size_t)i * w + j] = src[(x + j) & 1023];
    }
}

}  // extern "C"
