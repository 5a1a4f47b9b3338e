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

#ifdef __cplusplus
}
#endif

#endif
