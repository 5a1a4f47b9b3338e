// Callees of the VBLANK pipeline and the present paths whose subsystems this build does not
// have yet: the hardware renderers. Each answers as
// its subsystem does when switched off: no session, nothing held, no renderer active.
#include "host/frontend/internal.h"

// Weak: the subsystem that owns a callee replaces its neutral answer with the real one.
#define PSX_SEAM __attribute__((weak))

extern "C" {


PSX_SEAM void gl_renderer_present_vram(int, int, int, int, int, int) {}
PSX_SEAM int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
PSX_SEAM void gl_renderer_present(const uint32_t*, int, int, int, int, int) {}
PSX_SEAM void gl_renderer_present_blank(void) {}
PSX_SEAM int gl_renderer_present_hold_last(void) { return 0; }
PSX_SEAM void gl_renderer_sync_cpu(void) {}
PSX_SEAM void gl_renderer_flush_cpu_uploads(void) {}
PSX_SEAM void gl_renderer_set_interpolation_suspended(int) {}
PSX_SEAM int gl_renderer_interpolation_owns_cadence(void) { return 0; }
PSX_SEAM void gl_renderer_set_swap_interval(int) {}
PSX_SEAM void gl_renderer_set_fmv_filter(int) {}
PSX_SEAM void vk_renderer_present_vram(int, int, int, int, int, int) {}
PSX_SEAM int vk_renderer_present_wide(int, int, int, int) { return 0; }
PSX_SEAM void vk_renderer_present_cpu(const uint32_t*, int, int, int, int) {}
PSX_SEAM void vk_renderer_present_blank(void) {}
PSX_SEAM void vk_renderer_set_present_mode(int) {}

}
