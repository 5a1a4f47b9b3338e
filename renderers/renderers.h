/* The hardware renderers' tables, as the renderer selection asks for them: OpenGL in
 * renderers/gl (its face header renderers/gl/gl_renderer.h), Vulkan in renderers/vk (its face
 * header renderers/vk/vk_renderer.h). */
#ifndef PSX_RENDERERS_RENDERERS_H
#define PSX_RENDERERS_RENDERERS_H

#include "gpu/renderer.h"
#include "renderers/gl/gl_renderer.h"
#include "renderers/vk/vk_renderer.h"

#endif
