/* Vulkan 1.1 renderer: the "vulkan" renderer table, its scaled VRAM image and raw mirror, uploads,
 * read-back and batches, presentation, wide surfaces, the frame statistics. May call gpu/,
 * host/sdl3/adapter.h, host/frontend/frontend.h, state/state.h and core/timing/host_time.h. */
#ifndef PSX_RENDERERS_VK_VK_RENDERER_H
#define PSX_RENDERERS_VK_VK_RENDERER_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/renderer.h"

struct SDL_Window;

#ifdef __cplusplus
extern "C" {
#endif

const GpuBackend* vk_backend_get(void);

/* ---- context, device and swapchain ---- */
int vk_renderer_init_context(struct SDL_Window* window); /* 1 ready, 0 failed (message printed) */
void vk_renderer_shutdown(void);
void vk_renderer_set_present_mode(int mode); /* non-zero mailbox, 0 immediate; read at swapchain creation */
void vk_renderer_set_display_aspect(int num, int den);

/* ---- coherence ---- */
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);

/* ---- presentation ---- */
int vk_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3);
int vk_renderer_present_wide(int display_x, int display_y, int height, int linear);
void vk_renderer_present_cpu(const uint32_t* pixels, int width, int height, int linear, int force_4_3);
void vk_renderer_present_blank(void);

/* ---- statistics ---- */
size_t vk_perf_json(char* buffer, size_t size, int count);

/* ---- facts for tests and diagnostics ---- */
typedef struct VkRendererFacts {
    int ready;              /* pipelines built */
    int scale;
    uint32_t sc_width, sc_height, sc_images, sc_format;
    uint32_t swapchain_creations;
    uint32_t frames;
} VkRendererFacts;
void vk_renderer_facts(VkRendererFacts* out);

#ifdef __cplusplus
}
#endif

#endif
