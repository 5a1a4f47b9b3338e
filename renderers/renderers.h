/* The hardware renderers' tables, as the renderer selection asks for them. */
#ifndef PSX_RENDERERS_RENDERERS_H
#define PSX_RENDERERS_RENDERERS_H

#include "gpu/renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The OpenGL and Vulkan tables; null while this build has no hardware renderer, which makes
 * the selection fall back to software. */
const GpuBackend* gl_backend_get(void);
const GpuBackend* vk_backend_get(void);

/* Settings start-up hands the hardware renderers; kept for when they exist. */
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);
void vk_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_set_wide_fast(int flag);

#ifdef __cplusplus
}
#endif

#endif
