/* OpenGL 3.3 renderer: the "opengl" renderer table, its scaled VRAM mirror, batches, presentation,
 * interpolation, hold-last, wide surfaces, diagnostics. May call gpu/, host/sdl3/adapter.h,
 * host/frontend/frontend.h, state/state.h, diagnostics/rings.h, core/timing/host_time.h and platform/env.h. */
#ifndef PSX_RENDERERS_GL_GL_RENDERER_H
#define PSX_RENDERERS_GL_GL_RENDERER_H

#include <stdint.h>

#include "gpu/renderer.h"

/* The forward declaration is enough for the pointers below, so including this header does not pull
   in SDL's own headers. */
struct SDL_Window;

#ifdef __cplusplus
extern "C" {
#endif

/* C linkage applies from here to the end of the header. Signatures must stay within plain C types,
   and a name cannot be overloaded. */
const GpuBackend* gl_backend_get(void);

/* ---- context and resources ---- */
int gl_renderer_init_context(struct SDL_Window* window);
void gl_renderer_shutdown(void);
void gl_renderer_set_swap_interval(int interval);
int gl_renderer_pipeline_ready(void);
/* The core-profile attributes the window needs before it is created (3.3 core, double-buffered,
 * 8-bit stencil). */
void gl_renderer_configure_context_attributes(void);

/* ---- coherence ---- */
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_sync_cpu(void);
void gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);

/* ---- presentation ---- */
void gl_renderer_set_display_aspect(int num, int den);
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_fmv_filter(int filter);
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
int gl_renderer_has_bezel(void);
/* Takes only a rectangle, so the picture comes from what the renderer already holds, whereas
   gl_renderer_present is handed its pixels by the caller. */
void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3);
int gl_renderer_present_wide_fbo(int x, int y, int height, int linear);
void gl_renderer_present(const uint32_t* pixels, int width, int height, int linear, int force_4_3,
                         int active_width);
void gl_renderer_present_blank(void);
void gl_renderer_invalidate_present(void);
int gl_renderer_present_rect_dirty(int x, int y, int width, int height);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks,
                                    int* force_remaining);

/* ---- frame interpolation and hold-last ---- */
void gl_renderer_set_interpolation(int enable, double host_hz, double target_fps, double source_fps,
                                   int blend_mode);
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz,
                                    double* target_hz, uint64_t* swaps);
int gl_renderer_present_hold_last(void);

/* ---- diagnostics ---- */
typedef struct GlCohEvent {
    uint32_t frame;
    uint8_t kind;
    /* Signed 16-bit corners are wide enough for the 1024 x 512 VRAM space. */
    int16_t x0, y0, x1, y1;
} GlCohEvent;
typedef struct GlPresRecord {
    uint32_t frame;
    uint32_t ticks;
    uint8_t path;
    uint8_t win_r, win_g, win_b;
    uint16_t error;
    /* Both rectangles are stored as origin and size, unlike the corner pairs in the other records
       here. */
    int16_t src_x, src_y, src_w, src_h;
    int16_t dst_x, dst_y, dst_w, dst_h;
    uint8_t tgt_r, tgt_g, tgt_b;
    uint8_t tgt_probed;
} GlPresRecord;
typedef struct GlUploadDiag {
    int count, x0, y0, x1, y1;
} GlUploadDiag;
typedef struct GlPackDiag {
    /* The leading field is a flag, where GlUploadDiag has a count in the same place. The two
       structs have the same shape but are not interchangeable. */
    int valid, x0, y0, x1, y1;
} GlPackDiag;
typedef struct GlDiffSample {
    int32_t x, y;
    /* Both are 16-bit VRAM words. In that format, as the pack shader builds it, red is in the low
       five bits, then green, then blue, with the mask bit in bit 15. */
    uint16_t gpu, cpu;
} GlDiffSample;

/* flushes, rectangles, pixels, conversion ticks, upload ticks, blit-pass ticks */
void gl_renderer_runtime_diag(uint64_t out[6]);
uint64_t gl_renderer_coh_total(void);
/* The index is 64 bits wide like the total above, so the two can be compared without narrowing. */
int gl_renderer_coh_get(uint64_t index, GlCohEvent* out);
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t index, GlPresRecord* out);
/* The 8 is not enforced by the language, because an array parameter is only a pointer. The caller
   must provide all eight slots. */
void gl_renderer_batch_diag(uint64_t out[8]);
uint64_t gl_renderer_perf_prim_split(double* tex_ratio);
/* The buffer is untyped, so the compiler cannot check its size or layout. A change to what is
   written here has to be made at the callers too. */
int gl_renderer_perf_aggregate(int cls, void* out144);
uint32_t gl_renderer_set_ws_ablate(uint32_t mode);
uint32_t gl_renderer_get_ws_ablate(void);
void gl_renderer_diag(int* gpu_dirty, GlUploadDiag* uploads, GlPackDiag* pack);
int gl_renderer_fbo_peek(int x, int y, int width, int height, uint16_t* out);
/* 0 on failure, else 1 + the number of samples (at most 8) */
int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], GlDiffSample samples[8]);

#ifdef __cplusplus
}
#endif

#endif
