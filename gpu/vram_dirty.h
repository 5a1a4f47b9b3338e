/* Rows of the CPU copy of VRAM changed since the last clear (the savestate mirror reads them). */
#ifndef PSX_GPU_VRAM_DIRTY_H
#define PSX_GPU_VRAM_DIRTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_vram_dirty_tracking;

int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(unsigned row);
void gpu_vram_dirty_mark_rows(unsigned first, unsigned count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
