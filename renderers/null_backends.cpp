// No hardware renderer is built yet: both getters answer "unavailable", so a request for
// OpenGL or Vulkan falls back to the software renderer.
#include "renderers/renderers.h"

extern "C" const GpuBackend* gl_backend_get(void) { return nullptr; }
extern "C" const GpuBackend* vk_backend_get(void) { return nullptr; }
