// No Vulkan renderer is built yet: its getter answers "unavailable", so a request for Vulkan
// falls back to the software renderer.
#include "renderers/renderers.h"

extern "C" const GpuBackend* vk_backend_get(void) { return nullptr; }

// ---- settings from start-up, kept for the Vulkan renderer of a later build ----
namespace {
int s_vk_aspect[2] = {4, 3};
}  // namespace

extern "C" void vk_renderer_set_display_aspect(int num, int den)
{
    s_vk_aspect[0] = num;
    s_vk_aspect[1] = den;
}
