// Callees of the VBLANK pipeline and the present paths whose subsystems this build does not
// have yet: the Vulkan renderer. Each answers as its subsystem does when switched off: no
// renderer active.
#include "host/frontend/internal.h"

// Weak: the subsystem that owns a callee replaces its neutral answer with the real one.
#define PSX_SEAM __attribute__((weak))

extern "C" {

PSX_SEAM void vk_renderer_present_vram(int, int, int, int, int, int) {}
PSX_SEAM int vk_renderer_present_wide(int, int, int, int) { return 0; }
PSX_SEAM void vk_renderer_present_cpu(const uint32_t*, int, int, int, int) {}
PSX_SEAM void vk_renderer_present_blank(void) {}
PSX_SEAM void vk_renderer_set_present_mode(int) {}

}
