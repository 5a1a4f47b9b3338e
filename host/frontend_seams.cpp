// Callees of the VBLANK pipeline and the present paths whose subsystems this build does not
// have yet: diagnostics rings, savestate menu and rewind views, netplay, the self-check, pads
// and rumble, load acceleration, movie skip, the audio gate, key bindings and the hardware
// renderers. Each answers as its subsystem does when switched off: nothing open, nothing held,
// nothing pressed, no renderer active.
#include "host/frontend_internal.h"

extern "C" {

// Widescreen engagement of the mod-facing display settings (no mod sets them yet).
int32_t g_ws_engaged = 0;
int32_t g_ws_projection_mode = 0;

void runtime_perf_diag_tick(void) {}
int psx_netplay_in_load_barrier(void) { return 0; }
void stack_profile_sample(void) {}
void overlay_autocapture_tick(void) {}
const CodeProvider* code_provider_active(void) { return nullptr; }
void code_provider_poll(const CodeProvider*) {}
int hotkey_pad_binding_down(int32_t) { return 0; }
void psx_savestate_menu_set_state(int, int) {}
void psx_rewind_toggle(void) {}
void psx_rewind_note_frame(void) {}
void psx_rewind_present_tick(uint64_t) {}
int psx_rewind_is_open(void) { return 0; }
int psx_rewind_needs_present(void) { return 0; }
bool psx_rewind_osd_image(const uint32_t**, int*, int*, float*) { return false; }
int psx_savestate_menu_needs_present(void) { return 0; }
bool psx_savestate_menu_image(const uint32_t**, int*, int*) { return false; }
void savestate_menu_run_view(void) {}
void rewind_run_view(void) {}
void refresh_player_devices(void) {}
void close_controller(void) {}
int32_t player_joystick_id(int) { return -1; }
int host_keymap_match_event(int, uint32_t, uint32_t, uint16_t) { return 0; }
int host_keymap_down(int, const bool*, uint16_t) { return 0; }
void host_keymap_load(const char*) {}
static int s_scanlines = 0;
void psx_video_set_scanlines(int on, float) { s_scanlines = on != 0; }
int psx_video_get_scanlines(void) { return s_scanlines; }
void psx_netplay_finish_frame(void) {}
void netplay_soft_exit(const char*) {}
int psx_selfcheck_replay_input(void) { return 0; }
int psx_selfcheck_mash_override(uint16_t*) { return 0; }
void apply_input_override_to_sio(uint16_t) {}
void sample_pad_into_sio(void) {}
void psx_selfcheck_finish_frame(int) {}
int psx_selfcheck_input_locked(void) { return 0; }
void psx_selfcheck_flush_load(void) {}
void update_controller_rumble(int) {}
void latency_ring_frame_begin(void) {}
void latency_ring_mark(int) {}
void latency_ring_restamp_input(void) {}
void latency_ring_set_present_mode(int) {}
void latency_ring_set_backend(const char*) {}
int psx_netplay_is_resimulating(void) { return 0; }
int psx_selfcheck_resim_active(void) { return 0; }
void load_acceleration_frame(int* active, int* data_read, int* loading, int* run_length)
{
    *active = 0;
    *data_read = 0;
    *loading = 0;
    *run_length = 0;
}
void load_transition_note(int, int, int, int) {}
int movie_auto_skip_frame(void) { return 0; }
// Without the audio gate every frame pumps.
void sdl_audio_update(void) { sdl_audio_pump(); }
int netplay_movie_present_hold(void) { return 0; }
int netplay_resim_present_hold(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
void post_load_probe_scope(int, int) {}
void psx_crash_trace_set_exit_origin(const char*) {}
void present_ring_commit(int, int, int, int, int) {}
void netplay_note_present(void) {}
int netplay_local_viewport_slot(void) { return -1; }
int crop_present_to_netplay_local_viewport(uint32_t*, int*, int) { return 0; }
int netplay_gl_dual_quality(void) { return 0; }
int32_t gpu_ws_netplay_local_viewport_width(void) { return 0; }

void gl_renderer_present_vram(int, int, int, int, int, int) {}
int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
void gl_renderer_present(const uint32_t*, int, int, int, int, int) {}
void gl_renderer_present_blank(void) {}
int gl_renderer_present_hold_last(void) { return 0; }
void gl_renderer_sync_cpu(void) {}
void gl_renderer_flush_cpu_uploads(void) {}
void gl_renderer_set_interpolation_suspended(int) {}
int gl_renderer_interpolation_owns_cadence(void) { return 0; }
void gl_renderer_set_swap_interval(int) {}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_fmv_filter(int) {}
void vk_renderer_present_vram(int, int, int, int, int, int) {}
int vk_renderer_present_wide(int, int, int, int) { return 0; }
void vk_renderer_present_cpu(const uint32_t*, int, int, int, int) {}
void vk_renderer_present_blank(void) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(int, int) {}

}
