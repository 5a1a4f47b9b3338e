// Software renderer drawing state, its setters and the scale of the scaled copy.
#include <cmath>
#include <cstdlib>

#include "gpu/renderer.h"
#include "gpu/sw_internal.h"

// Holds the drawing state that the rasterizers read, and the setters that reduce incoming values
// to the ranges they expect. sw_renderer_init borrows the caller's VRAM and resets most of the
// state, but leaves the scale and the scaled copy alone. Those belong to sw_renderer_set_scale,
// which owns g_hr and also drops the wide surfaces because their size depends on the scale.
uint16_t* g_vram = nullptr;
int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
int g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int g_raw_texture = 0;
int g_texture_filter = 0;
int g_scale = 1;
uint16_t* g_hr = nullptr;
int g_hr_w = 1024, g_hr_h = 512;
int g_precise_valid = 0;
int g_precise_x16[3], g_precise_y16[3];
int g_perspective_valid = 0;
float g_perspective_q[3];
int g_perspective_triangles = 0;

extern "C" {

void sw_renderer_init(uint16_t* vram) {
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = 1023;
    g_clip_y2 = 511;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter = 0;
}

void sw_renderer_set_scale(int scale) {
    std::free(g_hr);
    g_hr = nullptr;
    sw_wide_reset_cache();
    int s = scale < 2 ? 1 : (scale > 4 ? 4 : scale);
    g_scale = s;
    g_hr_w = 1024;
    g_hr_h = 512;
    if (s >= 2) {
        // The new copy starts out zeroed; nothing is carried over from VRAM here.
        g_hr = static_cast<uint16_t*>(std::calloc((size_t)1024 * s * 512 * s, sizeof(uint16_t)));
        if (g_hr) {
            g_hr_w = 1024 * s;
            g_hr_h = 512 * s;
        } else {
            // Without the buffer the scale returns to 1, so g_scale and g_hr_w by g_hr_h keep
            // agreeing.
            g_scale = 1;
        }
    }
}

int sw_renderer_scale(void) { return g_scale; }
void sw_set_texture_filter(int on) { g_texture_filter = on != 0; }
int sw_texture_filter(void) { return g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set, int check) {
    g_mask_set_bit = set;
    g_mask_check_bit = check;
}

void sw_set_texture_window(uint32_t word) {
    // Four five-bit fields from bit 0 upward: 0x8421 sets each of them to 1.
    g_tw_mask_x = word & 31;
    g_tw_mask_y = (word >> 5) & 31;
    g_tw_off_x = (word >> 10) & 31;
    g_tw_off_y = (word >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
    // Eight-bit channels shrink to five bits: 128 becomes 16, the factor that leaves a texel
    // unchanged.
    g_mod_r = (uint8_t)(r >> 3);
    g_mod_g = (uint8_t)(g >> 3);
    g_mod_b = (uint8_t)(b >> 3);
    g_raw_texture = raw;
}

void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    // Holds for one triangle, since the sw_draw_*_triangle functions clear the flag when they end.
    g_precise_valid = valid != 0;
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // NaN fails every comparison, so it leaves the weights off.
    g_perspective_valid = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    // Counts accepted settings, not drawn triangles, and sw_renderer_init does not reset it.
    if (g_perspective_valid) g_perspective_triangles++;
}

int sw_perspective_triangle_count(void) { return g_perspective_triangles; }

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    auto cx = [](int v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); };
    auto cy = [](int v) { return v < 0 ? 0 : (v > 511 ? 511 : v); };
    // Both corners are inclusive, and they are clamped separately without being put in order.
    g_clip_x1 = cx(x1);
    g_clip_y1 = cy(y1);
    g_clip_x2 = cx(x2);
    g_clip_y2 = cy(y2);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
}

void sw_set_draw_offset(int, int) {}

}  // extern "C"
