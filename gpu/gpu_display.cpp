// Display geometry, the VBLANK step with its deferred present, per-frame statistics, the
// 24-bit display mode and the displayed-pixel colour path.
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "devices/sio/sio.h"
#include "gpu/gpu_internal.h"
#include "gpu/screen_colour.h"
#include "gpu/widescreen.h"
#include "mods/mod_runtime.h"
#include "platform/env.h"
#include "state/state.h"

namespace gpu_core {
namespace {

// Turns the display registers into a picture rectangle, advances per-frame state at VBLANK and
// converts VRAM rows to ARGB. Notes taken while a frame is drawn are collected separately, and
// gpu_vblank_tick folds them into the values the getters report. The tick then raises the
// interrupt and calls the present callback, or during netplay leaves the present pending for
// gpu_vblank_flush_present. In 24-bit mode the right edge of large uploads limits how many pixels
// count as picture. The 15-bit path shares one colour table, built at the first pixel that needs
// it.
gpu_vblank_callback_fn vblank_callback = nullptr;
// A flag, not a count: several VBLANKs before a flush result in one present.
int s_present_pending = 0;
int s_flushing_present = 0;

struct SplitTrace {
    uint8_t left, right;
    uint16_t width, height;
};
SplitTrace split_trace_this;
// VBLANK ticks since each half was last seen; 255 stands for long ago or never.
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
uint16_t split_recent_display_w = 0, split_recent_display_h = 0;

int32_t g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = (int32_t)0x80000001u;
uint32_t g_doff_cnt_this = 0;
int32_t g_doff_min_last = 0, g_doff_max_last = 0;
uint32_t g_doff_cnt_last = 0;

int s_screen_kind_cfg = 0;
int s_screen_lut_init = 0;
ColorLut* s_screen_lut = nullptr;

const uint8_t* vram_bytes_row(uint32_t row) {
    return reinterpret_cast<const uint8_t*>(vram + (size_t)(row & 0x1FF) * 1024);
}

// Saturates at 255, since wrapping to 0 would look like a half seen just now.
uint8_t age_step(uint8_t age, bool seen) {
    if (seen) return 0;
    return age == 255 ? 255 : (uint8_t)(age + 1);
}

void build_screen_lut() {
    // Set before the work, so a failed creation falls back to plain conversion instead of being
    // tried again for each pixel.
    s_screen_lut_init = 1;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int kind = s_screen_kind_cfg;
    int forced = 0;
    if (screen_kind_from_name(psx_env_get("PSX_SCREEN"), &forced)) kind = forced;
    if (kind == 0) return;
    const ColorLutParams p{kind, -1.0, 0};
    s_screen_lut = color_lut_create(&p);
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

}  // namespace

void display_reset() {
    split_trace_this = SplitTrace{0, 0, 0, 0};
    split_recent_left_age = split_recent_right_age = 255;
    split_recent_display_w = split_recent_display_h = 0;
}

// Notes whether the drawing area covers the left or the right half of the display. For a 320-pixel
// display at x 0 the tolerance is 10: an area 0 to 159 counts as left and 160 to 319 as right,
// with each edge allowed to be off by about that much.
void split_trace_note_draw_area() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.depth24 || d.display_disabled) return;
    if ((d.width & 1) || d.width < 256 || d.visible_height <= 127) return;
    if (d.x + d.width > 1024 || d.y + d.visible_height > 512) return;
    if (!(draw_area_right > draw_area_left && draw_area_bottom > draw_area_top)) return;
    const int32_t t = d.width < 288 ? 8 : d.width / 32;
    if ((split_trace_this.width || split_trace_this.height) &&
        (split_trace_this.width != d.width || split_trace_this.height != d.visible_height)) {
        split_trace_this.left = split_trace_this.right = 0;
    }
    split_trace_this.width = (uint16_t)d.width;
    split_trace_this.height = (uint16_t)d.visible_height;
    const int32_t mid = d.x + d.width / 2;
    const int32_t l = (int32_t)draw_area_left, r = (int32_t)draw_area_right;
    if (l <= d.x + t && mid - 1 - t <= r && r <= mid + t - 1) split_trace_this.left = 1;
    if (mid - t <= l && l <= mid + t && r >= d.x + d.width - 1 - t) split_trace_this.right = 1;
}

void doff_note(int32_t y) {
    if (y < g_doff_min_this) g_doff_min_this = y;
    if (y > g_doff_max_this) g_doff_max_this = y;
    g_doff_cnt_this++;
}

void d24_on_depth_change() { s_d24_upload_x1 = 0; }

// A height change during 24-bit display forgets the upload edge and starts a hold of 3, in which
// d24_note_upload ignores uploads. An empty range does not replace the remembered height.
void d24_on_vertical_range(uint32_t y1, uint32_t y2) {
    const uint32_t h = y2 > y1 ? y2 - y1 : 0;
    if (display_depth & 1) {
        if (s_d24_prev_disp_h > 0 && h != s_d24_prev_disp_h) {
            s_d24_upload_x1 = 0;
            s_d24_present_hold = 3;
        }
    }
    if (y2 > y1) s_d24_prev_disp_h = h;
}

void d24_note_upload(uint32_t x, uint32_t w) {
    // Uploads narrower than 256 halfwords do not move the edge. One at x 0 with width 480 sets it
    // to 480, enough for 320 24-bit pixels.
    if ((display_depth & 1) && w >= 256 && s_d24_present_hold <= 0) {
        const uint32_t edge = x + w < 1024 ? x + w : 1024;
        if (edge > s_d24_upload_x1) s_d24_upload_x1 = edge;
    }
}

}  // namespace gpu_core

using namespace gpu_core;

extern "C" {

void gpu_doff_last_frame(int32_t* min_y, int32_t* max_y, uint32_t* count) {
    if (min_y) *min_y = g_doff_min_last;
    if (max_y) *max_y = g_doff_max_last;
    if (count) *count = g_doff_cnt_last;
}

int32_t gpu_last_frame_vertical_split_screen(void) {
    return split_recent_left_age < 9 && split_recent_right_age < 9;
}

void gpu_vertical_split_debug(int32_t* split, int32_t* left_age, int32_t* right_age) {
    if (split) *split = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
}

int gpu_get_display_info(GpuDisplayInfo* out) {
    GpuDisplayInfo d{};
    d.x = (int32_t)display_area_x;
    d.y = (int32_t)display_area_y;
    d.depth24 = (int32_t)(display_depth & 1);
    d.display_disabled = (int32_t)display_disabled;

    static const int kCycles[4] = {10, 8, 5, 4};
    static const int kWidths[4] = {256, 320, 512, 640};
    const int cpp = hres2 ? 7 : kCycles[hres1 & 3];
    const int def_w = hres2 ? 368 : kWidths[hres1 & 3];
    int32_t w;
    if (h_display_x2 > h_display_x1) {
        // Rounds the pixel count to a multiple of four: the range 0x200 to 0xC00 is 2560 cycles,
        // at 8 cycles a pixel 320, and (320 + 2) & ~3 is 320.
        w = (int32_t)(((h_display_x2 - h_display_x1) / (uint32_t)cpp + 2) & ~3u);
        if (w == 0) w = 4;
    } else {
        w = def_w;
    }
    d.width = w > 640 ? 640 : w;

    const bool pal = video_mode == 1;
    const int32_t first = pal ? 20 : 16, last = pal ? 308 : 256, standard = pal ? 288 : 240;
    int32_t vis, frame, top_off = 0, top_pad = 0, centre = 0;
    // An empty or reversed range falls back to 240 lines, while a range wholly outside the window
    // gives no visible lines.
    if (v_display_y2 <= v_display_y1) {
        vis = 240;
        frame = 240;
    } else {
        const int32_t y1 = (int32_t)v_display_y1, y2 = (int32_t)v_display_y2;
        const int32_t a = y1 > first ? y1 : first;
        const int32_t y2f = y2 > first ? y2 : first;
        const int32_t b = y2f < last ? y2f : last;
        frame = standard;
        if (b <= a) {
            vis = 0;
        } else {
            vis = b - a;
            top_off = a - first;
            top_pad = first - y1 > 0 ? first - y1 : 0;
            centre = (int16_t)((a + b - (pal ? 326 : 272)) / 2);
        }
    }
    if (vres) {
        vis *= 2;
        frame *= 2;
        top_off *= 2;
        top_pad *= 2;
        centre *= 2;
    }
    // Outside 24-bit mode the frame is just the visible lines, at most 512. In 24-bit mode it
    // keeps its standard height, and the offset and visible lines are cut to fit within it.
    if (!(display_depth & 1)) {
        vis = vis < 512 ? vis : 512;
        frame = vis;
        top_off = top_pad = 0;
    } else {
        top_off = top_off < frame ? top_off : frame;
        if (top_off < frame) {
            const int32_t room = frame - top_off;
            vis = vis < room ? vis : room;
        } else {
            vis = 0;
        }
    }
    d.visible_height = vis;
    d.frame_height = frame;
    d.top_offset = top_off;
    d.top_pad = top_pad;
    d.vertical_centre = centre;
    if (out) *out = d;
    return frame;
}

void gpu_vblank_tick(void) {
    const uint32_t prev = lcf;
    // The field takes lcf as it was before the toggle.
    if (vertical_interlace) interlace_field = prev & 1;
    lcf ^= 1;

    if (g_doff_cnt_this) {
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
        g_doff_cnt_last = g_doff_cnt_this;
    }
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = (int32_t)0x80000001u;
    g_doff_cnt_this = 0;

    if (split_trace_this.width && (split_trace_this.width != split_recent_display_w ||
                                   split_trace_this.height != split_recent_display_h)) {
        split_recent_left_age = split_recent_right_age = 255;
        split_recent_display_w = split_trace_this.width;
        split_recent_display_h = split_trace_this.height;
    }
    split_recent_left_age = age_step(split_recent_left_age, split_trace_this.left);
    split_recent_right_age = age_step(split_recent_right_age, split_trace_this.right);
    split_trace_this = SplitTrace{0, 0, 0, 0};

    gpustat_poll_count = 0;
    mod_runtime_on_vblank();
    sio_yel_card_unstick_pump();
    psx_irq_raise(0, 0);
    if (vblank_callback) {
        // With netplay active the callback does not run here; it waits for
        // gpu_vblank_flush_present.
        if (psx_netplay_active()) {
            if (!s_present_pending) s_present_pending = 1;
            return;
        }
        vblank_callback();
    }
}

void gpu_set_vblank_callback(gpu_vblank_callback_fn cb) { vblank_callback = cb; }

void gpu_vblank_flush_present(void) {
    // Refuses to nest inside its own callback or to run while the guest is in an exception; the
    // pending flag survives for a later call.
    if (s_flushing_present || !s_present_pending || psx_get_in_exception()) return;
    if (psx_netplay_active() && sio_hold_present_for_card()) return;
    s_flushing_present = 1;
    while (s_present_pending) {
        // Cleared before the callback, so a present armed during it survives and is handled by
        // another turn of the loop.
        s_present_pending = 0;
        if (vblank_callback) vblank_callback();
    }
    s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}

// Drops only the guard; unlike gpu_vblank_clear_deferred_present it keeps a pending present.
void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

void gpu_vblank_arm_deferred_present(void) {
    if (!s_present_pending) s_present_pending = 1;
}

int gpu_vblank_present_pending(void) { return s_present_pending; }

int gpu_display_is_depth24(void) { return (int)(display_depth & 1); }

// Limits count to the 24-bit pixels that uploads have filled. With the edge at 480 and x at 0, 960
// bytes hold 320 pixels.
int gpu_depth24_rgb_limit(int x, int count) {
    if (count == 0) return 0;
    if (!(display_depth & 1)) return count;
    const int x0 = x & 0x3FF;
    if (s_d24_upload_x1 == 0 || (int)s_d24_upload_x1 <= x0) return 0;
    const int bytes = ((int)s_d24_upload_x1 - x0) * 2;
    if (bytes < 3) return 0;
    const int n = bytes / 3;
    return count < n ? count : n;
}

void gpu_depth24_upload_span_reset(void) { s_d24_upload_x1 = 0; }

// Returns 1 for each tick of the hold and uses one up, so a hold of 3 is over at the fourth call.
int gpu_depth24_present_hold_tick(void) {
    if (s_d24_present_hold > 0) {
        s_d24_present_hold--;
        return 1;
    }
    return 0;
}

void gpu_depth24_on_savestate_loaded(void) { s_d24_present_hold = 0; }

void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count) {
    if (!info || !out || count <= 0) return;
    const int s = (2 * info->x) & 0x7FE;
    int n = 0;
    // From byte 0x7FE only two bytes of the row remain. The division below would truncate -1 / 3
    // to 0 and still yield one pixel, running past the row.
    if (s != 0x7FE) {
        // Counts pixels whose three bytes all lie in the 2048-byte row: from byte 0 that is 682.
        // The rest become opaque black.
        n = (0x7FD - s) / 3 + 1;
        if (n > count) n = count;
        const uint8_t* b = vram_bytes_row((uint32_t)(row + info->y));
        for (int k = 0; k < n; ++k) {
            const uint8_t* p = b + s + 3 * k;
            out[k] = 0xFF000000u | ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
        }
    }
    for (int k = n; k < count; ++k) out[k] = 0xFF000000u;
}

void gpu_set_screen_kind(int kind) {
    if (kind < 0 || kind >= 4) kind = 0;
    if (kind != s_screen_kind_cfg) {
        s_screen_kind_cfg = kind;
        s_screen_lut_init = 0;
    }
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                           uint8_t* b) {
    uint8_t rr = 0, gg = 0, bb = 0;
    if (info && info->depth24) {
        const int o = 3 * x + 2 * (info->x & 0x3FF);
        // A 24-bit pixel past the row end stays black, whereas the 15-bit path wraps at 1024.
        if (o >= 0 && o + 2 < 2048) {
            const uint8_t* row = vram_bytes_row((uint32_t)(y + info->y));
            rr = row[o];
            gg = row[o + 1];
            bb = row[o + 2];
        }
    } else if (info) {
        const uint16_t p = vram[(size_t)((y + info->y) & 0x1FF) * 1024 + ((x + info->x) & 0x3FF)];
        if (!s_screen_lut_init) build_screen_lut();
        if (s_screen_lut) {
            color_lut_map555(s_screen_lut, p, &rr, &gg, &bb);
        } else {
            rr = (uint8_t)((p << 3) & 0xFF);
            gg = (uint8_t)((p >> 2) & 0xF8);
            bb = (uint8_t)((p >> 7) & 0xF8);
        }
    }
    if (r) *r = rr;
    if (g) *g = gg;
    if (b) *b = bb;
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return 0xFF000000u | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
}

void gpu_display_row_argb(const GpuDisplayInfo* info, int y, uint32_t* out, int count) {
    if (!info || info->depth24) {
        for (int x = 0; x < count; ++x) out[x] = gpu_display_pixel_argb(info, x, y);
        return;
    }
    const uint16_t* row = vram + (size_t)((y + info->y) & 0x1FF) * 1024;
    if (!s_screen_lut_init) build_screen_lut();
    if (s_screen_lut) {
        for (int x = 0; x < count; ++x) {
            uint8_t r, g, b;
            color_lut_map555(s_screen_lut, row[(x + info->x) & 0x3FF], &r, &g, &b);
            out[x] = 0xFF000000u | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
        }
        return;
    }
    // Moves each five-bit channel to the top of its byte in one step, matching
    // gpu_display_pixel_rgb: 0x7FFF becomes 0xFFF8F8F8.
    auto argb = [](uint32_t p) { return 0xFF000000u | (p & 0x1Fu) << 19 | (p & 0x3E0u) << 6 | (p & 0x7C00u) >> 7; };
    const int x0 = info->x & 0x3FF;
    if (x0 + count <= 1024) {  // the common case: no wrap, a straight loop the compiler widens
        const uint16_t* src = row + x0;
        for (int x = 0; x < count; ++x) out[x] = argb(src[x]);
        return;
    }
    for (int x = 0; x < count; ++x) out[x] = argb(row[(x0 + x) & 0x3FF]);
}

}  // extern "C"
