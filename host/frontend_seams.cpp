// Callees of the VBLANK pipeline and the present paths whose subsystems this build does not
// have yet: the netplay engine, the post-load probe and the Vulkan renderer. Each answers as
// its subsystem does when switched off: no session, nothing held, no renderer active.
#include "host/frontend_internal.h"

// Weak: the subsystem that owns a callee replaces its neutral answer with the real one.
#define PSX_SEAM __attribute__((weak))

extern "C" {

PSX_SEAM int psx_netplay_in_load_barrier(void) { return 0; }
PSX_SEAM int netplay_resim_present_hold(void) { return 0; }
PSX_SEAM uint32_t psx_netplay_sim_tick(void) { return 0; }
PSX_SEAM void post_load_probe_scope(int, int) {}

PSX_SEAM void vk_renderer_present_vram(int, int, int, int, int, int) {}
PSX_SEAM int vk_renderer_present_wide(int, int, int, int) { return 0; }
PSX_SEAM void vk_renderer_present_cpu(const uint32_t*, int, int, int, int) {}
PSX_SEAM void vk_renderer_present_blank(void) {}
PSX_SEAM void vk_renderer_set_present_mode(int) {}

}
