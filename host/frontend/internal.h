// State and steps the front end's files share: the SDL present objects, the cadence values, the
// present path's bookkeeping, and the callees of other subsystems. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/timing/host_time.h"
#include "diagnostics/rings.h"
#include "gpu/gpu.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "renderers/gl/gl_renderer.h"
#include "renderers/vk/vk_renderer.h"

// ---- SDL present objects ----
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern uint32_t* sdl_pixel_buf;
extern int32_t g_logical_w;
extern bool g_gl_active, g_vk_active;

// ---- cadence (pacing.cpp) ----
extern int32_t g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern bool g_present_vsync_disabled;
extern bool g_netplay_vsync_forced_off;
extern int32_t g_present_slow_count;
extern FramePacer s_frame_pacer;
// The 2 % rule and the rest of the vsync conditions.
bool present_vsync_rule_holds();
// Whether the panel rate is within 2 % of the guest frame rate.
bool panel_matches_guest(double refresh_hz, double guest_period_ms);

// ---- present path (paths.cpp) ----
extern bool s_force_present_after_load, s_disabled_frame_presented;
extern bool s_netplay_sw_gpu_locked, s_netplay_gl_present, s_netplay_sim_native_scale;
// Columns and rows of one scale unit of the staging buffer and the texture: the widest frame
// the configuration can produce (a native-wide 640-column frame at 16:9 is 854 columns).
int32_t frontend_staging_columns();
inline constexpr int32_t kStagingRows = 576;
// The present scale s: 1 under the netplay overrides, else g_video_scale (1..4).
int32_t present_scale();
// Pixels the staging buffer holds (0 before it exists).
size_t frontend_staging_capacity();
int ensure_sw_sdl_present();
// The present step: the display information in hand, one frame through the active presenter.
void frontend_present_frame(const GpuDisplayInfo& info);
void rewind_pause_present();
void depth24_cutover_tick(bool is24);
// After a state load: no black cut-over frames left to show; and the movie state the cut-over
// continues from (no gap seen since, `prev_movie` as whether a movie was showing).
void depth24_cutover_clear_blank();
void depth24_cutover_continue(bool prev_movie);
void depth24_stage_scanout(const GpuDisplayInfo& info, uint32_t* dst, int32_t width);
// Frame blend of PSX_FRAME_BLEND over n packed pixels (exposed for tests).
void frame_blend_apply(uint32_t* pixels, size_t n);

// ---- on-screen messages (osd.cpp) ----
void host_osd_draw_sdl(SDL_Renderer* renderer);

// ---- present shots (shots.cpp) ----
// Writes 8-bit RGB rows as a PNG; 0 when memory ran out or the file reported an error.
int png_write_rgb(std::FILE* file, const uint8_t* rgb, int width, int height);
void present_shot_sdl(SDL_Renderer* renderer);

// ---- window icon (icon.cpp) ----
// An image file decoded as RGBA rows (the bezel artwork); null on any failure.
unsigned char* psx_decode_rgba_file(const char* path, int* width, int* height);
void psx_free_rgba(unsigned char* pixels);
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
// The icon candidates below a base folder, in their order (exposed for tests).
std::string window_icon_search(const std::string& base);
// Whether the file decodes into an icon surface, with its size (exposed for tests).
bool window_icon_probe(const char* path, int* width, int* height);

// ---- input, mod settings, netplay and diagnostics ----
struct SsPadState;
// Player 1's gamepad as the savestate views read it; false (all released) without one.
bool frontend_pad_state_p1(SsPadState* out);
extern std::string g_bezel_path;
// Restarts the FPS readout's measurement (after a state load).
void frontend_fps_readout_restart();
void runtime_perf_diag_read_env();
/* Pauses (0) or resumes (1) diagnostics the environment switched on, keeping their snapshots;
 * for measuring their cost in one run. */
void runtime_perf_diag_set_paused(int paused);
uint32_t runtime_perf_interval_ms();
bool runtime_perf_bench_window(unsigned long long* start, unsigned long long* end);
// One stack sample from the thread's stack base and a local's address.
void stack_profile_note(uintptr_t base, uintptr_t local);
int netplay_hold_period_ms(double frame_period_ms);
extern "C" {
int netplay_barrier_admit(int flags);
void netplay_hold_last_present_tick(void);
int netplay_replay_catchup_should_live_present(uint32_t remaining);
}

// ---- the VBLANK pipeline's test tap (present.cpp) ----
extern psx_frontend_step_tap_fn s_step_tap;
inline void frontend_step(const char* callee)
{
    if (s_step_tap) s_step_tap(callee);
}

// ---- callees of other subsystems ----
struct CodeProvider;
extern "C" {
void runtime_perf_diag_tick(void);
/* Timed sections of the cadence diagnostics: begin answers 0 while they are off; end adds the
 * time since begin to sum 1 (pacer waits), 2 (automatic capture) or 3 (code-provider poll). */
uint64_t runtime_perf_begin(void);
void runtime_perf_end(int sum, uint64_t begin);
/* The end of the VBLANK body: the guest's work is timed from here to the next frame start. */
void runtime_perf_frame_end(void);
int psx_netplay_in_load_barrier(void);
void stack_profile_sample(void);
void overlay_autocapture_tick(void);
const CodeProvider* code_provider_active(void);
void code_provider_poll(const CodeProvider* provider);
int hotkey_pad_binding_down(int32_t binding);
void psx_savestate_menu_set_state(int open, int slot);
int psx_rewind_toggle(void);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint32_t now_ms);
int psx_rewind_needs_present(void);
bool psx_rewind_osd_image(const uint32_t** pixels, int* width, int* height, float* slide);
int psx_savestate_menu_needs_present(void);
bool psx_savestate_menu_image(const uint32_t** pixels, int* width, int* height);
int psx_rewind_is_open(void);
void savestate_menu_run_view(void);
void rewind_run_view(void);
void refresh_player_devices(void);
void close_controller(void);
int32_t player_joystick_id(int player);
int host_keymap_match_event(int action, uint32_t keycode, uint32_t scancode, uint16_t modifiers);
int host_keymap_down(int action, const bool* keyboard, uint16_t modifiers);
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(void);
void psx_netplay_finish_frame(void);
void netplay_soft_exit(const char* origin);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_mash_override(uint16_t* word);
void apply_input_override_to_sio(uint16_t word);
void sample_pad_into_sio(void);
void psx_selfcheck_finish_frame(int want_multitap);
int psx_selfcheck_input_locked(void);
void psx_selfcheck_flush_load(void);
void update_controller_rumble(int player);
int psx_netplay_is_resimulating(void);
int psx_selfcheck_resim_active(void);
void load_acceleration_frame(int* active, int* data_read, int* loading, int* run_length);
void load_transition_note(int data_read, int loading, int accelerating, int run_length);
int movie_auto_skip_frame(void);
void sdl_audio_update(void);
int netplay_movie_present_hold(void);
int netplay_resim_present_hold(void);
/* Step 26 and the netplay tail of the VBLANK pipeline. */
void netplay_raise_present_watermark(void);
void netplay_frame_tail(int tail_skip);
uint32_t psx_netplay_sim_tick(void);
void post_load_probe_scope(int load_accel_active, int presented);
/* After a savestate load: arms the post-load probe when PSX_POST_LOAD_PROBE starts with "1". */
void post_load_probe_arm_if_enabled(void);
void post_load_probe_stall_pc_dump(const char* tag);
void post_load_probe_live_pc_dump(const char* tag);
void psx_crash_trace_set_exit_origin(const char* origin);
void present_ring_commit(int kind, int width, int height, int present_width, int fallback);
void netplay_note_present(void);
int netplay_local_viewport_slot(void);
int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int height);
int netplay_gl_dual_quality(void);
int32_t gpu_ws_netplay_local_viewport_width(void);
// hardware renderers: OpenGL through renderers/gl/gl_renderer.h, Vulkan through renderers/vk/vk_renderer.h
}
