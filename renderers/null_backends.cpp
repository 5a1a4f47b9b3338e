// No hardware renderer is built yet: both getters answer "unavailable", so a request for
// OpenGL or Vulkan falls back to the software renderer.
#include "renderers/renderers.h"

extern "C" const GpuBackend* gl_backend_get(void) { return nullptr; }
extern "C" const GpuBackend* vk_backend_get(void) { return nullptr; }

// ---- settings from start-up, kept for the renderers of a later build ----
namespace {
int s_scanlines = 0, s_cpu_auth_dual = 0, s_wide_fast = 0;
float s_scanline_strength = 0.5f;
int s_aspect[2][2] = {{4, 3}, {4, 3}};
}  // namespace

extern "C" void gl_renderer_set_scanlines(int on, float strength)
{
    s_scanlines = on != 0;
    s_scanline_strength = strength;
}
extern "C" void gl_renderer_set_display_aspect(int num, int den)
{
    s_aspect[0][0] = num;
    s_aspect[0][1] = den;
}
extern "C" void vk_renderer_set_display_aspect(int num, int den)
{
    s_aspect[1][0] = num;
    s_aspect[1][1] = den;
}
extern "C" void gl_renderer_set_cpu_auth_dual(int on) { s_cpu_auth_dual = on != 0; }
extern "C" int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }
extern "C" void gl_renderer_set_wide_fast(int flag) { s_wide_fast = flag != 0; }
