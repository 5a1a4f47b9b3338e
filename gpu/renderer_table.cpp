// The software renderer's table, renderer selection and the gr_* forwarders.
#include <cstdio>

#include "gpu/renderer.h"
#include "renderers/renderers.h"

// Holds the software renderer's table and the pointer that decides where every gr_* call goes.
// gr_set_backend swaps that pointer, falling back to software when a hardware table cannot be had,
// and the forwarders then call through it with their arguments unchanged. The entries here are
// matched to GpuBackend by position, so their order must follow the struct exactly. Neighbours
// with the same signature, such as sw_render_display and sw_render_display_hires, would still
// compile if swapped and would simply run the wrong operation.
extern "C" const GpuBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
};

// Never null: it starts at the software table and is only replaced by a table that was tested
// first. The forwarders can therefore use it without a check, even before gr_set_backend is
// called.
static const GpuBackend* g_b = &SW_BACKEND;
// Id of the renderer g_b points to. The two must be changed together, or gr_backend would report a
// renderer that is not in use.
static int g_effective = 0;

extern "C" {

// Only redirects later calls. It does not itself call init on the new table or copy scale, filter,
// draw area or other settings from the old one, so the caller has to set up the renderer after the
// switch.
void gr_set_backend(int id) {
    // Id 0 and any unknown id, such as 7 or -1, select software here and return without a log
    // line.
    if (id != 1 && id != 2) {
        g_b = &SW_BACKEND;
        g_effective = 0;
        return;
    }
    const char* which = id == 1 ? "opengl" : "vulkan";
    // Only 1 and 2 get this far, so anything other than 1 means Vulkan. A null table is taken to
    // mean that the renderer is unavailable.
    const GpuBackend* t = id == 1 ? gl_backend_get() : vk_backend_get();
    if (t) {
        g_b = t;
        g_effective = id;
        std::printf("psxvarnok: renderer = %s (%s)\n", which, t->name);
    } else {
        // The three escapes are the UTF-8 bytes of a dash. The space after them must stay: a hex
        // escape takes in every hex digit that follows, so the f of "falling" would otherwise
        // become part of the last one.
        std::printf("psxvarnok: renderer = %s requested but unavailable \xe2\x80\x94 falling back to "
                    "software\n",
                    which);
        // Failure always ends in software, even if another hardware renderer was current before
        // the call: going from 1 to an unavailable 2 leaves id 0, not 1.
        g_b = &SW_BACKEND;
        g_effective = 0;
    }
    // Pushes the message out at once, since stdout may be buffered when it goes to a file or pipe.
    std::fflush(stdout);
}

int gr_backend(void) { return g_effective; }
// Looks at one entry only and does not check that the other wide entries are present.
int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

// Passes the caller's VRAM pointer on without keeping it, so a renderer selected later needs its
// own gr_init call.
void gr_init(uint16_t* vram) { g_b->init(vram); }
void gr_set_scale(int scale) { g_b->set_scale(scale); }
int gr_scale(void) { return g_b->scale(); }
void gr_set_texture_filter(int on) { g_b->set_texture_filter(on); }
int gr_texture_filter(void) { return g_b->texture_filter(); }
void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }
void gr_set_mask_bits(int set_mask, int check_mask) { g_b->set_mask_bits(set_mask, check_mask); }
void gr_set_texture_window(uint32_t word) { g_b->set_texture_window(word); }
void gr_set_color_modulation(int r, int g, int b, int raw) {
    g_b->set_color_modulation(r, g, b, raw);
}
void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    // Optional entry: a renderer without it draws with the integer coordinates given to the draw
    // call itself.
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // Tested separately from the precise triangle, so a renderer may offer either one without the
    // other.
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(valid, q0, q1, q2);
}
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) { g_b->fill_rect(x, y, w, h, colour); }
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t tpage) {
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                tpage);
}
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t tpage, int raw) {
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                       clut_x, clut_y, tpage, raw);
}
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    g_b->draw_flat_rect(x, y, w, h, colour);
}
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t tpage) {
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage);
}
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage);
}
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    g_b->draw_line(x0, y0, x1, y1, colour);
}
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    // No null test here, unlike the wide display call: a table must provide this entry.
    return g_b->render_display(out, pitch, x, y, w, h);
}
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return g_b->render_display_hires(out, pitch, x, y, w, h);
}
void gr_vram_write(int x, int y, uint16_t value) { g_b->vram_write(x, y, value); }
uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
    g_b->vram_transfer_in(x, y, w, h, pixels);
}
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
    g_b->vram_transfer_out(x, y, w, h, out);
}
void gr_set_draw_area(int x1, int y1, int x2, int y2) { g_b->set_draw_area(x1, y1, x2, y2); }
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2) { g_b->get_draw_area(x1, y1, x2, y2); }
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }
void gr_wide_configure(int width, int offset) {
    // Each wide setter has its own test, so callers may issue them without asking
    // gr_wide_supported first; with the entry missing the call has no effect.
    if (g_b->wide_configure) g_b->wide_configure(width, offset);
}
void gr_wide_set_target(int display_x) {
    if (g_b->wide_set_target) g_b->wide_set_target(display_x);
}
void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}
void gr_wide_clear(int display_x, int y, int h, uint16_t colour) {
    if (g_b->wide_clear) g_b->wide_clear(display_x, y, h, colour);
}
void gr_wide_clear_margins(int display_x, int y, int h, uint16_t colour, int sides) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(display_x, y, h, colour, sides);
}
int gr_render_wide_display(uint32_t* out, int pitch, int display_x, int y, int h) {
    // 0 stands for no picture here, because the renderer was never called and out still holds its
    // old contents.
    return g_b->render_wide_display ? g_b->render_wide_display(out, pitch, display_x, y, h) : 0;
}
int gr_wide_dump_full(uint32_t* out, int capacity, uint32_t* width_out, uint32_t* height_out,
                      int display_x) {
    // When the entry is missing, width_out and height_out are not written either, so the caller
    // must check for 0 or set them beforehand.
    return g_b->wide_dump_full
               ? g_b->wide_dump_full(out, capacity, width_out, height_out, display_x)
               : 0;
}

}  // extern "C"
