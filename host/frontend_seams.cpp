// Callees of the VBLANK pipeline and the present paths whose subsystems this build does not
// have yet: diagnostics rings, savestate menu and rewind views, netplay, the self-check, pads
// and rumble, load acceleration, movie skip, the audio gate, key bindings and the hardware
// renderers. Each answers as its subsystem does when switched off: nothing open, nothing held,
// nothing pressed, no renderer active.
#include "host/frontend_internal.h"

// Weak: the subsystem that owns a callee replaces its neutral answer with the real one.
#define PSX_SEAM __attribute__((weak))

extern "C" {

// Widescreen engagement of the mod-facing display settings (no mod sets them yet).
PSX_SEAM int32_t g_ws_engaged = 0;
PSX_SEAM int32_t g_ws_projection_mode = 0;

PSX_SEAM void runtime_perf_diag_tick(void) {}
PSX_SEAM int psx_netplay_in_load_barrier(void) { return 0; }
PSX_SEAM void stack_profile_sample(void) {}
PSX_SEAM void overlay_autocapture_tick(void) {}
PSX_SEAM const CodeProvider* code_provider_active(void) { return nullptr; }
PSX_SEAM void code_provider_poll(const CodeProvider*) {}
PSX_SEAM int hotkey_pad_binding_down(int32_t) { return 0; }
PSX_SEAM void psx_savestate_menu_set_state(int, int) {}
PSX_SEAM int psx_rewind_toggle(void) { return 0; }
PSX_SEAM void psx_rewind_note_frame(void) {}
PSX_SEAM void psx_rewind_present_tick(uint32_t) {}
PSX_SEAM int psx_rewind_is_open(void) { return 0; }
PSX_SEAM int psx_rewind_needs_present(void) { return 0; }
PSX_SEAM bool psx_rewind_osd_image(const uint32_t**, int*, int*, float*) { return false; }
PSX_SEAM int psx_savestate_menu_needs_present(void) { return 0; }
PSX_SEAM bool psx_savestate_menu_image(const uint32_t**, int*, int*) { return false; }
PSX_SEAM void savestate_menu_run_view(void) {}
PSX_SEAM void rewind_run_view(void) {}
PSX_SEAM void refresh_player_devices(void) {}
PSX_SEAM void close_controller(void) {}
PSX_SEAM int32_t player_joystick_id(int) { return -1; }
PSX_SEAM int host_keymap_match_event(int, uint32_t, uint32_t, uint16_t) { return 0; }
PSX_SEAM int host_keymap_down(int, const bool*, uint16_t) { return 0; }
PSX_SEAM void host_keymap_load(const char*) {}
static int s_scanlines = 0;
PSX_SEAM void psx_video_set_scanlines(int on, float) { s_scanlines = on != 0; }
PSX_SEAM int psx_video_get_scanlines(void) { return s_scanlines; }
PSX_SEAM void psx_netplay_finish_frame(void) {}
PSX_SEAM void netplay_soft_exit(const char*) {}
PSX_SEAM int psx_selfcheck_replay_input(void) { return 0; }
PSX_SEAM int psx_selfcheck_mash_override(uint16_t*) { return 0; }
PSX_SEAM void apply_input_override_to_sio(uint16_t) {}
PSX_SEAM void sample_pad_into_sio(void) {}
PSX_SEAM void psx_selfcheck_finish_frame(int) {}
PSX_SEAM int psx_selfcheck_input_locked(void) { return 0; }
PSX_SEAM void psx_selfcheck_flush_load(void) {}
PSX_SEAM void update_controller_rumble(int) {}
PSX_SEAM void latency_ring_frame_begin(void) {}
PSX_SEAM void latency_ring_mark(int) {}
PSX_SEAM void latency_ring_restamp_input(void) {}
PSX_SEAM void latency_ring_set_present_mode(int) {}
PSX_SEAM void latency_ring_set_backend(const char*) {}
PSX_SEAM int psx_netplay_is_resimulating(void) { return 0; }
PSX_SEAM int psx_selfcheck_resim_active(void) { return 0; }
PSX_SEAM void load_acceleration_frame(int* active, int* data_read, int* loading, int* run_length)
{
    *active = 0;
    *data_read = 0;
    *loading = 0;
    *run_length = 0;
}
PSX_SEAM void load_transition_note(int, int, int, int) {}
PSX_SEAM int movie_auto_skip_frame(void) { return 0; }
// Without the audio gate every frame pumps.
PSX_SEAM void sdl_audio_update(void) { sdl_audio_pump(); }
PSX_SEAM int netplay_movie_present_hold(void) { return 0; }
PSX_SEAM int netplay_resim_present_hold(void) { return 0; }
PSX_SEAM uint32_t psx_netplay_sim_tick(void) { return 0; }
PSX_SEAM void post_load_probe_scope(int, int) {}
PSX_SEAM void psx_crash_trace_set_exit_origin(const char*) {}
PSX_SEAM void present_ring_commit(int, int, int, int, int) {}
PSX_SEAM void netplay_note_present(void) {}
PSX_SEAM int netplay_local_viewport_slot(void) { return -1; }
PSX_SEAM int crop_present_to_netplay_local_viewport(uint32_t*, int*, int) { return 0; }
PSX_SEAM int netplay_gl_dual_quality(void) { return 0; }
PSX_SEAM int32_t gpu_ws_netplay_local_viewport_width(void) { return 0; }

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
PSX_SEAM void gl_renderer_set_display_aspect(int, int) {}
PSX_SEAM void gl_renderer_set_fmv_filter(int) {}
PSX_SEAM void vk_renderer_present_vram(int, int, int, int, int, int) {}
PSX_SEAM int vk_renderer_present_wide(int, int, int, int) { return 0; }
PSX_SEAM void vk_renderer_present_cpu(const uint32_t*, int, int, int, int) {}
PSX_SEAM void vk_renderer_present_blank(void) {}
PSX_SEAM void vk_renderer_set_present_mode(int) {}
PSX_SEAM void vk_renderer_set_display_aspect(int, int) {}

}
