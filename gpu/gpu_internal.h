// Register and command state of the GPU core, shared by its source files.
#ifndef PSX_GPU_GPU_INTERNAL_H
#define PSX_GPU_GPU_INTERNAL_H

#include <stdint.h>

#include "gpu/gpu.h"

namespace gpu_core {

extern uint16_t vram[512 * 1024];

// Drawing mode (E1h and textured polygons).
extern uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
extern uint32_t dither_enabled, draw_to_display, texture_disable;
// Mask (E6h).
extern uint32_t set_mask_bit, check_mask_bit;
// Drawing environment (E2h-E5h).
extern uint32_t texture_window_value;
extern uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int32_t draw_offset_x, draw_offset_y;
// Display (GP1).
extern uint32_t display_area_x, display_area_y;
extern uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
extern uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
extern uint32_t reverse_flag, display_disabled, dma_direction;
// Status.
extern uint32_t interlace_field, lcf, irq1_flag, gpuread_latch, gpustat_poll_count;

// GP0 assembly.
extern uint32_t gp0_state;
extern uint32_t gp0_cmd_buf[16];
extern uint32_t gp0_words_collected, gp0_words_needed;
extern uint32_t gp0_next_source_addr, gp0_cmd_source_addr;

// Polylines.
extern uint16_t polyline_color, polyline_prev_c;
extern int32_t polyline_prev_x, polyline_prev_y;
extern uint32_t polyline_semi_trans, polyline_has_prev;

// Transfers.
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col,
    vram_write_row;
extern uint32_t vram_write_remaining;
extern uint32_t vram_read_active;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

// 24-bit display state.
extern uint32_t s_d24_upload_x1;
extern int32_t s_d24_present_hold;
extern uint32_t s_d24_prev_disp_h;

// Known framebuffers (display x positions seen in GP1 05h).
extern int32_t ws_fb_n;
extern int32_t ws_fb_base[4];

enum { GP0_IDLE = 0, GP0_COLLECT = 1, GP0_CPU_TO_VRAM = 2, GP0_POLYLINE = 3, GP0_POLYLINE_SHADED = 4 };

inline uint16_t colour15(uint32_t w) {
    return (uint16_t)(((w >> 3) & 0x1F) | ((w >> 6) & 0x3E0) | ((w >> 9) & 0x7C00));
}
inline int32_t sext11(uint32_t v) { return (int32_t)((v & 0x7FF) ^ 0x400) - 0x400; }

// Decoder (gp0_decoder.cpp).
void gp0_execute_command(void);
void gp0_begin_cpu_to_vram(uint32_t w1, uint32_t w2);
void gp0_begin_vram_to_cpu(uint32_t w1, uint32_t w2);

// Display (gpu_display.cpp).
void display_reset(void);
void split_trace_note_draw_area(void);
void doff_note(int32_t y);
void d24_on_depth_change(void);
void d24_on_vertical_range(uint32_t y1, uint32_t y2);
void d24_note_upload(uint32_t x, uint32_t w);

// Diagnostics (gpu_diagnostics.cpp).
extern uint64_t gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count,
    gp0_copy_count;
extern uint32_t gp0_opcode_count[256];
void gp0_ring_record(const uint32_t* words, int count);
void diag_a0_header(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void diag_a0_word(uint32_t word);
void diag_c0_header(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void diag_c0_read(uint32_t value);
void diag_c0_end(void);
void diag_shaded_quad(const int32_t xs[4], const int32_t ys[4], const uint32_t cs[4]);

// Fatal stop with the message and the guest pc on the next line.
[[noreturn]] void gpu_fatal(const char* text);

}  // namespace gpu_core

#endif
