// Scan-out of the CPU VRAM or the scaled copy to ARGB rows, and the wide surfaces of the
// native-wide mode.
#include <cstddef>
#include <cstdlib>

#include "gpu/renderer.h"
#include "gpu/sw_internal.h"

// Turns 16-bit pixels into rows of 32-bit ARGB through a lookup table, reading the CPU VRAM, the
// scaled copy or one of four wide surfaces keyed by display x. Setting a target or clearing
// allocates a surface on first use, while the display and dump functions only look one up and
// return 0 when it is missing. sw_wide_configure must set a positive width first. Surface size
// depends on g_scale and g_wide_w, so a change of either has to free the cache.
int g_wide_w = 0, g_wide_off = 0;
uint16_t* g_wide_surf[4] = {nullptr, nullptr, nullptr, nullptr};
int g_wide_base[4] = {-1, -1, -1, -1};
// Borrowed from g_wide_surf and never freed through this pointer; null means that no wide pass is
// drawn.
uint16_t* g_wide_cur = nullptr;
int g_wide_cur_base = 0;

namespace {

// 5-bit channel c becomes (c << 3) | (c >> 2); the mask bit is dropped.
struct Argb {
    uint32_t lut[32768];
    Argb() {
        for (uint32_t p = 0; p < 32768; ++p) {
            // Red comes from the low five bits and lands in bits 16 to 23, so 0x001F becomes
            // 0xFFFF0000.
            const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
            lut[p] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) |
                     (b << 3 | b >> 2);
        }
    }
};
const Argb s_argb;

inline uint32_t argb(uint16_t p) { return s_argb.lut[p & 0x7FFF]; }

// The pitch counts bytes, not pixels, hence the step through a byte pointer.
inline uint32_t* out_row(uint32_t* out, int pitch, int i) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + (ptrdiff_t)pitch * i);
}

uint16_t* find_surface(int display_x) {
    if (g_wide_w <= 0) return nullptr;
    for (int i = 0; i < 4; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == display_x) return g_wide_surf[i];
    return nullptr;
}

uint16_t* wide_surf_for(int display_x) {
    if (g_wide_w <= 0) return nullptr;
    if (uint16_t* s = find_surface(display_x)) return s;
    for (int i = 0; i < 4; ++i) {
        if (g_wide_surf[i]) continue;
        // Room for 512 * scale rows of scale * width pixels: scale 2 and width 400 give 1024 rows
        // of 800.
        const size_t n = (size_t)g_scale * g_wide_w * 512 * g_scale;
        uint16_t* p = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
        if (!p) return nullptr;
        g_wide_surf[i] = p;
        g_wide_base[i] = display_x;
        return p;
    }
    return nullptr;  // all four in use; no eviction
}

void wide_fill_rows(uint16_t* surf, int y, int h, int c0, int c1, uint16_t colour) {
    // Rows are cut to the surface here, but columns are not, so callers must keep c0 and c1 within
    // 0..W.
    const int s = g_scale, W = s * g_wide_w;
    int r0 = y * s, r1 = (y + h) * s;
    if (r0 < 0) r0 = 0;
    if (r1 > 512 * s) r1 = 512 * s;
    for (int r = r0; r < r1; ++r) {
        uint16_t* line = surf + (size_t)r * W;
        for (int c = c0; c < c1; ++c) line[c] = colour;
    }
}

}  // namespace

void sw_wide_reset_cache(void) {
    for (int i = 0; i < 4; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    // The target points into one of the surfaces just freed, so it has to go with them.
    g_wide_cur = nullptr;
}

extern "C" {

int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !out || !g_vram) return 0;
    const int x0 = x & 1023;
    for (int i = 0; i < h; ++i) {
        const uint16_t* src = g_vram + (size_t)((y + i) & 511) * 1024;
        uint32_t* dst = out_row(out, pitch, i);
        // A span that stays inside the 1024 columns needs no wrap per pixel. With x0 = 1000 and w
        // = 320 the other branch runs, and pixel 24 reads column 0.
        if (x0 + w <= 1024) {
            const uint16_t* s = src + x0;
            int j = 0;
            for (; j + 4 <= w; j += 4) {
                dst[j] = argb(s[j]);
                dst[j + 1] = argb(s[j + 1]);
                dst[j + 2] = argb(s[j + 2]);
                dst[j + 3] = argb(s[j + 3]);
            }
            for (; j < w; ++j) dst[j] = argb(s[j]);
        } else {
            for (int j = 0; j < w; ++j) dst[j] = argb(src[(x0 + j) & 1023]);
        }
    }
    return w * h;
}

int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    const int s = g_scale;
    if (!g_hr || s <= 1) return sw_render_display(out, pitch, x, y, w, h);
    const int ow = w * s, oh = h * s;
    if (ow <= 0 || oh <= 0 || !out) return 0;
    for (int i = 0; i < oh; ++i) {
        // Adding the height after the first remainder brings negative rows into range: at scale 2,
        // y = -1 and i = 0 give -2, then row 1022.
        const int sr = ((y * s + i) % g_hr_h + g_hr_h) % g_hr_h;
        const uint16_t* src = g_hr + (size_t)sr * g_hr_w;
        uint32_t* dst = out_row(out, pitch, i);
        for (int j = 0; j < ow; ++j) dst[j] = argb(src[((x * s + j) % g_hr_w + g_hr_w) % g_hr_w]);
    }
    return oh * ow;
}

void sw_wide_configure(int width, int offset) {
    if (width <= 0) {
        sw_wide_reset_cache();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // Width sets the row stride, so old surfaces become unusable; a new offset alone keeps them.
    if (width != g_wide_w) sw_wide_reset_cache();
    g_wide_w = width;
    g_wide_off = offset;
}

void sw_wide_set_target(int display_x) {
    g_wide_cur = wide_surf_for(display_x);
    g_wide_cur_base = display_x;
}

void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

void sw_wide_clear(int display_x, int y, int h, uint16_t colour) {
    uint16_t* surf = wide_surf_for(display_x);
    if (!surf) return;
    wide_fill_rows(surf, y, h, 0, g_scale * g_wide_w, colour);
}

void sw_wide_clear_margins(int display_x, int y, int h, uint16_t colour, int sides) {
    uint16_t* surf = wide_surf_for(display_x);
    if (!surf) return;
    // Width 400, offset 40 and scale 2 give margins 0..79 and 720..799. Nothing is filled when the
    // margins would meet.
    const int m = g_scale * g_wide_off, W = g_scale * g_wide_w;
    if (!(m > 0 && 2 * m < W)) return;
    if (sides & 1) wide_fill_rows(surf, y, h, 0, m, colour);
    if (sides & 2) wide_fill_rows(surf, y, h, W - m, W, colour);
}

int sw_render_wide_display(uint32_t* out, int pitch, int display_x, int y, int h) {
    uint16_t* surf = find_surface(display_x);
    if (!surf || g_wide_w <= 0 || h <= 0 || !out) return 0;
    const int s = g_scale, W = s * g_wide_w, rows = 512 * s;
    for (int i = 0; i < h * s; ++i) {
        int r = y * s + i;
        // Rows beyond the surface repeat its first or last row instead of wrapping.
        r = r < 0 ? 0 : (r > rows - 1 ? rows - 1 : r);
        const uint16_t* src = surf + (size_t)r * W;
        uint32_t* dst = out_row(out, pitch, i);
        for (int j = 0; j < W; ++j) dst[j] = argb(src[j]);
    }
    return W * s * h;
}

int sw_wide_dump_full(uint32_t* out, int capacity, uint32_t* width_out, uint32_t* height_out,
                      int display_x) {
    uint16_t* surf = find_surface(display_x);
    if (!surf || g_wide_w <= 0 || !out) return 0;
    const int s = g_scale;
    // Counted in 64 bits and checked against the capacity, in pixels, before anything is written.
    const int64_t n = (int64_t)g_wide_w * s * s * 512;
    if (capacity < n) return 0;
    for (int64_t i = 0; i < n; ++i) out[i] = argb(surf[i]);
    if (width_out) *width_out = (uint32_t)(s * g_wide_w);
    if (height_out) *height_out = (uint32_t)(512 * s);
    return (int)n;
}

int sw_wide_width(void) { return g_wide_w; }

}  // extern "C"
