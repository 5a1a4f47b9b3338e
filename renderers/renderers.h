/* The hardware renderers' tables, as the renderer selection asks for them: OpenGL in
 * renderers/gl (its face header renderers/gl/gl_renderer.h), Vulkan not built yet. */
#ifndef PSX_RENDERERS_RENDERERS_H
#define PSX_RENDERERS_RENDERERS_H

#include "gpu/renderer.h"
#include "renderers/gl/gl_renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The Vulkan table; null while this build has no Vulkan renderer, which makes the selection
 * fall back to software. */
const GpuBackend* vk_backend_get(void);
void vk_renderer_set_display_aspect(int num, int den);

#ifdef __cplusplus
}
#endif

#endif
