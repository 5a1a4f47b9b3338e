/* Renderer table: the 38 operations every renderer offers, the gr_* forwarders the GPU core
 * and the host call, and the software renderer's operations by name (the hardware renderers
 * call those to keep the CPU copy of VRAM exact). */
#ifndef PSX_GPU_RENDERER_H
#define PSX_GPU_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the function table through which drawing, VRAM access and display output reach whichever
   renderer is selected. A caller uses a gr_* function, which passes its arguments to the matching
   entry of the current table; the sw_* functions fill the software table and can also be called
   directly. Modes such as the texture window, mask bits, draw area and offset are set by separate
   calls, so they must be made before the drawing they are meant for. Changing an entry's signature
   means changing its gr_* and sw_* counterparts and every table that fills it. */
typedef struct GpuBackend {
    /* Printed in the log line when a hardware renderer is selected, next to the name that was
       asked for. */
    const char* name;
    void (*init)(uint16_t* vram);
    void (*set_scale)(int scale);
    int (*scale)(void);
    void (*set_texture_filter)(int on);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_mask, int check_mask);
    void (*set_texture_window)(uint32_t word);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    /* May be null, as may set_perspective_triangle, the wide_* entries and render_wide_display:
       their forwarders test the pointer first. The other entries are called without a test, so a
       table must fill them. */
    void (*set_precise_triangle)(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
    void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                                  int x2, int y2, uint16_t c2);
    /* Carries no colour and no raw flag, so any tint has to come from an earlier
       set_color_modulation call. The shaded variant below takes both as arguments. */
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                   int x2, int y2, int u2, int v2, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t tpage);
    /* Vertex colours are 32-bit here but 16-bit in draw_gouraud_triangle, so a caller must not
       pass one format for the other; the compiler would convert the integers without an error. */
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                          int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                          int u2, int v2, uint32_t c2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t tpage, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                               uint16_t clut_y, uint16_t tpage);
    /* Takes a second texture coordinate pair, so the span of texture can differ from the size on
       screen; draw_textured_rect passes one pair only. */
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    int (*render_display)(uint32_t* out, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* out, int pitch, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    /* Neither transfer takes a stride or a buffer length, so w and h alone describe the layout,
       and the caller must supply a buffer that matches them. */
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* pixels);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* out);
    /* Takes two corners, unlike the x, y, w, h of the rectangle and transfer entries; a width or
       height passed in the last two places would set a different area. */
    void (*set_draw_area)(int x1, int y1, int x2, int y2);
    void (*get_draw_area)(int* x1, int* y1, int* x2, int* y2);
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int offset);
    void (*wide_set_target)(int display_x);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int display_x, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(int display_x, int y, int h, uint16_t colour, int sides);
    /* Doubles as the capability flag, since gr_wide_supported only tests whether this pointer is
       set. A table that fills it should fill the other wide entries too, because calls to missing
       ones are dropped without notice. */
    int (*render_wide_display)(uint32_t* out, int pitch, int display_x, int y, int h);
    /* The dimensions come back through the two pointers, and capacity tells the renderer how much
       room out has. */
    int (*wide_dump_full)(uint32_t* out, int capacity, uint32_t* width_out, uint32_t* height_out,
                          int display_x);
} GpuBackend;

/* Used at start-up and whenever a requested hardware renderer is unavailable. The extern matters
   in C++, where a const object at file scope is otherwise private to its source file. */
extern const GpuBackend SW_BACKEND;

/* ---- selection ---- */
void gr_set_backend(int id); /* 0 software, 1 OpenGL, 2 Vulkan */
/* Gives the renderer in use, not the one asked for: after gr_set_backend(2) with no Vulkan table
   it returns 0. */
int gr_backend(void);
int gr_wide_supported(void);

/* ---- forwarders ---- */
void gr_init(uint16_t* vram);
/* Settings go straight to the current renderer and the forwarders keep no copy, so they do not
   replay them after a change of renderer. */
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int on);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t word);
void gr_set_color_modulation(int r, int g, int b, int raw);
/* Does nothing when the current renderer leaves this entry null, and the caller gets no sign of
   it; the same holds for the perspective setter. */
void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t tpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t tpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t tpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
/* The result is the renderer's own, passed back unchanged. */
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
void gr_set_draw_area(int x1, int y1, int x2, int y2);
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int offset);
void gr_wide_set_target(int display_x);
void gr_wide_disable_target(void);
void gr_wide_clear(int display_x, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int display_x, int y, int h, uint16_t colour, int sides);
/* Returns 0 and leaves out untouched when the renderer has no wide display, so test the result
   before showing the buffer. */
int gr_render_wide_display(uint32_t* out, int pitch, int display_x, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, uint32_t* width_out, uint32_t* height_out,
                      int display_x);

/* ---- the software renderer's operations ---- */
void sw_renderer_init(uint16_t* vram);
/* The sw_* functions bypass the selected table, so they reach the software renderer even while a
   hardware one is current. */
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
/* Has no table entry and no forwarder, so it can only be called by name and tells nothing about a
   hardware renderer's triangles. */
int sw_perspective_triangle_count(void);
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t tpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t tpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t tpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
void sw_wide_configure(int width, int offset);
void sw_wide_set_target(int display_x);
void sw_wide_disable_target(void);
void sw_wide_clear(int display_x, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int display_x, int y, int h, uint16_t colour, int sides);
int sw_render_wide_display(uint32_t* out, int pitch, int display_x, int y, int h);
int sw_wide_dump_full(uint32_t* out, int capacity, uint32_t* width_out, uint32_t* height_out,
                      int display_x);
/* Also outside the table, like sw_wide_emit_tile below; adding either to GpuBackend would mean
   extending every table. */
int sw_wide_width(void);
/* Receives its colour, blend mode and raw flag as arguments, where sw_draw_textured_rect has no
   parameters for them. */
void sw_wide_emit_tile(int band_y, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t tpage, uint32_t colour, int semi_enabled, int semi_mode, int raw);

#ifdef __cplusplus
}
#endif

#endif
