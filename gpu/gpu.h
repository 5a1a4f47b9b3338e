/* GPU core: the four ports, the CPU copy of VRAM, display geometry, VBLANK, snapshot and
 * the diagnostic getters. Plain C so generated code and C tools can include it. */
#ifndef PSX_GPU_GPU_H
#define PSX_GPU_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512
#define GPU_VRAM_BYTES 1048576u
#define GPU_SNAPSHOT_BYTES 288u

/* ---- ports and state machine ---- */
void gpu_init(void);
void gpu_reset_state(int clear_vram);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
/* Guest address the next GP0 word came from (RAM address for DMA, port address for stores). */
void gpu_set_gp0_source(uint32_t address);

uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
/* 0 outside VRAM, else the renderer's view of the pixel. */
uint16_t gpu_vram_peek(int x, int y);
/* left, top, right, bottom, offset x, offset y */
void gpu_get_draw_area(int out[6]);
/* Words in a GP0 packet by its command byte (0 = unassigned, -1 = variable length). */
int gp0_command_word_count(uint8_t command);

/* ---- display geometry, depth-24 output and VBLANK ---- */
typedef struct GpuDisplayInfo {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t visible_height;
    int32_t frame_height;
    int32_t top_offset;
    int32_t top_pad;
    int32_t vertical_centre;
    int32_t depth24;
    int32_t display_disabled;
} GpuDisplayInfo;

typedef void (*gpu_vblank_callback_fn)(void);

int gpu_get_display_info(GpuDisplayInfo* out);
/* Drawing-offset y range and command count of the last frame that issued any. */
void gpu_doff_last_frame(int32_t* min_y, int32_t* max_y, uint32_t* count);
/* VBLANK interrupts raised early by the GPUSTAT poll workaround. */
uint64_t gpu_pollhack_vblank_count(void);
void gpu_vblank_tick(void);
void gpu_set_vblank_callback(gpu_vblank_callback_fn cb);
void gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);

int gpu_display_is_depth24(void);
int gpu_depth24_rgb_limit(int x, int count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count);

/* 0 raw, 1 crt, 2 composite, 3 trinitron; anything else means 0. */
void gpu_set_screen_kind(int kind);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                           uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);
/* Columns 0..count-1 of displayed row y, as gpu_display_pixel_argb gives them. */
void gpu_display_row_argb(const GpuDisplayInfo* info, int y, uint32_t* out, int count);

/* ---- snapshot (register and command state; VRAM travels separately) ---- */
uint32_t gpu_snapshot_bytes(void);
void gpu_snapshot_write(uint8_t* dst);
/* 1 after restoring; 0 with nothing changed for a null source, a wrong length or a record
 * whose packet or transfer counters lie outside their bounds. */
int gpu_snapshot_read(const uint8_t* src, uint32_t len);
uint32_t gpu_cosim_snapshot_bytes(void);
void gpu_cosim_snapshot_write(uint8_t* dst);
void gpu_cosim_dump(char* buf, uint32_t size);

/* ---- texture correction ---- */
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
int gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* preparations, uint64_t* weighted, uint64_t* disabled,
                                  uint64_t* no_source, uint64_t* missing_depth);

/* ---- diagnostics ---- */
typedef struct GpuGp0RingRecord {
    uint32_t frame;
    uint32_t seq;
    uint32_t source_addr;
    uint32_t store_pc;
    uint32_t func_addr;
    uint32_t guest_ra;
    uint8_t command;
    uint8_t word_count;
    uint16_t ot_rank;
    uint32_t words[12];
    uint32_t return_candidates[6];
    uint32_t guest_sp;
} GpuGp0RingRecord;

typedef struct GpuShadedQuadRecord {
    int32_t x[4];
    int32_t y[4];
    uint32_t colour[4];
} GpuShadedQuadRecord;

uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy);
uint32_t gpu_get_opcode_count(uint8_t command);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int max);
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);
int gpu_get_a0_count(void);
int gpu_get_c0_count(void);
int gpu_get_a0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                       uint32_t* first_word, uint32_t* second_word, uint32_t* words_seen);
int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
int gpu_get_c0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* func,
                       uint32_t* sp, uint32_t* s1, uint32_t* first_result,
                       uint32_t* second_result, uint32_t* reads_seen);
void gpu_arm_shaded_quad_capture(void);
/* Disarms; returns the record count and points *out at the buffer (32 records). */
int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** out);
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2);

#ifdef __cplusplus
}
#endif

#endif
