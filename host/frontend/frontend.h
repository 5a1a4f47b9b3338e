/* The host front end: what runs at each guest VBLANK (events, input, audio, present, pacing);
 * its rooms are audio/, input/ and savestate/, the window system is host/sdl3/. It may call the
 * GPU, devices' host sides, state and the SDL adapters. Front-end services: the VBLANK callback and what it presents, the settings start-up fills,
 * the window, on-screen messages and the host volume, present shots, the audio pumps (their
 * device side is host/frontend/audio/audio.h). Plain C. */
#ifndef PSX_HOST_FRONTEND_H
#define PSX_HOST_FRONTEND_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Presented VBLANKs since start-up; the core reads the low 32 bits as the frame number. */
extern uint64_t s_frame_count;
/* Set by the front end after a state load: the catch-up then counts its calls. */
extern int32_t g_plp_cycle_diag;

/* Presentation, video and input settings that start-up fills (the value merge). */
extern int32_t g_video_scale, g_video_win_w, g_video_aa, g_video_texfilter, g_video_fmv_filter;
extern bool g_video_win_w_explicit;
extern int32_t g_video_geometry_correction, g_video_perspective_texturing, g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int32_t g_video_renderer, g_video_screen;
extern bool g_video_scanlines;
extern float g_video_scanline_strength;
extern int32_t g_video_aspect_num, g_video_aspect_den;
extern int32_t g_low_latency_input, g_video_vsync, g_frame_interpolation, g_frame_interpolation_fps;
extern bool g_smooth_60fps;
extern int32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total, g_fmv_skip_no_xa,
    g_fmv_skip_no_xa_hold, g_auto_skip_fmv;
extern bool g_audio_spu_hq;
extern int32_t g_audio_freq, g_fullscreen;
extern int32_t g_rewind_enabled, g_rewind_depth, g_rewind_interval;
extern int32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
    g_hotkey_pad_fast_forward_toggle;
extern int32_t controller_anti_deadzone, g_offline_pad_count;
extern uint32_t g_ws_anchor_addr;
extern bool g_ws_hud_sprt;
extern int32_t g_ws_native_wide;
extern int32_t g_turbo_audio_sink_config_enabled, g_turbo_audio_sink_enabled;
/* Load turbo: the switch, frames run at full speed, the audio sink's state and frames discarded. */
extern int32_t g_turbo_loads_enabled, g_turbo_audio_sink_active;
extern int32_t g_turbo_load_release_frames, g_turbo_load_wall_multiplier;
extern uint64_t g_turbo_loads_frames, g_turbo_audio_sink_frames;
extern int32_t g_netplay_local_viewport, g_netplay_local_viewport_aspect;
extern bool g_ws_adaptive_view;
extern int32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern bool g_gl_fbo_present;
extern double g_guest_frame_period_ms, g_frame_period_ms;

/* Per-player input slots (kind 0 none, 1 keyboard, 2 gamepad). */
typedef struct PsxPlayerSlot {
    int32_t kind;
    char device_name[40];
    int32_t pad_mode;
    int32_t deadzone;
} PsxPlayerSlot;
extern PsxPlayerSlot g_players[2];

/* PSX_DEV_INPUT: every gamepad and the keyboard drive pad 1, even without a player source. */
int dev_any_input_enabled(void);
/* Start-up: input.ini beside the executable (written when missing), then keybinds.ini. */
void load_input_config(const char* argv0);
/* Opens or closes each slot's gamepad to match its source and tells the SIO about the pad;
 * close_controller stops rumble and closes both. */
void refresh_player_devices(void);
void close_controller(void);
extern int32_t controller_deadzone;

/* Mod-facing settings: 1 when the value was taken, 0 when rejected (with a message). */
int psx_mod_set_fixed_display_aspect(uint32_t w, uint32_t h);
int psx_mod_set_adaptive_display_aspect(uint32_t w, uint32_t h);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_auto_skip_fmv(int32_t on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_set_controller_presentation_policy(uint32_t player, int (*fn)(void* query, uint64_t user),
                                               uint32_t initial_mode, int32_t flag);
/* The values the setters store (-1 = not chosen by a mod). */
extern int32_t g_frame_interpolation_blend;
extern int32_t g_mod_load_wall_multiplier, g_mod_load_release_frames;
extern int32_t g_mod_disc_speed_divisor, g_mod_disc_instant_rate;
extern int32_t g_mod_controller_mode_override[2];
extern int32_t g_ws_projection_mode, g_ws_projection_num, g_ws_projection_den;
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
/* The scanline overlay: switch and strength (0..1). */
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(void);
/* Movie-skip configuration; each pointer may be NULL; answers the auto-skip switch. */
int debug_get_fmv_config(int* enabled, int32_t* total_table, int32_t* movie_id, int32_t* no_xa_hold,
                         const char** config_path);

/* ---- front-end diagnostics (read by the run report and the debug server) ---- */
typedef struct StackSample {
    uint32_t frame, kb;
} StackSample;
/* One present decision; kind 0 blank, 1 native43, 2 wide, 3 canonical. */
typedef struct PresentRecord {
    uint32_t frame;
    uint16_t width, height, present_width, nw_offset;
    uint8_t kind, fallback, ws_game_mode, native43;
    int32_t frames_since_tag;
    uint16_t ws_vertices, ws_overhead;
} PresentRecord;
/* One change of the load flags (16 bytes). */
typedef struct LoadTransitionRecord {
    uint32_t frame, ms;
    uint16_t run;
    uint8_t data_read, loading, accel, zero[3];
} LoadTransitionRecord;
/* Like snprintf: the length of the whole text. */
int stack_profile_json(char* buffer, int size);
uint64_t present_ring_total(void);
int present_ring_get(uint64_t seq, PresentRecord* out);
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransitionRecord* out);
void load_transition_note(int data_read, int loading, int accelerating, int run_length);

/* The key map from config.ini (NULL keeps the default map); no key input exists yet. */
void host_keymap_load(const char* path);

/* Windowed start-up: SDL video, the window (size from clamp_window_aspect over width; height is
 * derived), its icon, the display cadence, the SDL 2D renderer with its logical presentation,
 * the staging buffer and the streaming texture, and the cadence line. Answers 1, or 0 with the
 * failure text (the process should end with status 1). */
int psx_frontend_open_window(const char* title, int32_t width, int32_t height, const char** error);
/* The same with the executable path from the command line (for the icon search). */
int frontend_windowed_startup(const char* title, const char* argv0, int32_t width, const char** error);
/* Destroys the window and its present objects (a later start-up may open a new one). */
void frontend_windowed_shutdown(void);

/* Test tap: called with each callee's name as the VBLANK pipeline reaches it (NULL: off). */
typedef void (*psx_frontend_step_tap_fn)(const char* callee);
void psx_frontend_set_step_tap(psx_frontend_step_tap_fn tap);

/* Run statistics for tests (PSX_RUN_STATS, a frame number): at that VBLANK the CRC-32 of VRAM
 * is printed once. */
void psx_frontend_run_stats_arm(uint32_t frame);

/* The VBLANK callback (registered with the GPU core by start-up). */
void sdl_vblank_present(void);
void sdl_audio_pump(void);
void sdl_audio_pump_midframe(void);
void refresh_widescreen_projection(void);

/* TurboToggle: latches or releases fast forward (with its toast). */
void fast_forward_toggle_flip(void);
/* Parameterless functions called at every presented VBLANK, in registration order. */
void mod_register_frame_hook(void (*hook)(void));

/* ---- cadence (frame pacing) ---- */
extern double g_host_refresh_hz;
int present_effective_swap_interval(void);
int present_should_wall_pace(void);
int psx_present_vsync_owns_cadence(void);
void refresh_host_display_cadence(int force, int reprobe);
void apply_present_cadence(void);
void log_present_cadence(void);
void clamp_window_aspect(int* width, int* height, int num, int den);

/* ---- 60 fps smoothing ---- */
void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, bool allowed);
void smooth_60_reset(void);
int psx_smooth_60fps_set(int flag);

/* ---- present shots ---- */
int present_shot_request(const char* path);
int present_shot_take(char* buffer, int size);
void present_shot_done(int ok);
/* Writes a shot's RGB rows (w x h) as a PNG at path through a temporary file made new beside
 * it and renamed over it once whole: a link or hard link at path is replaced, never written
 * through, and a failed write leaves what was at path as it was. A path that names anything but
 * a regular file (a folder, a FIFO, a device) is refused. 1 when written. */
int present_shot_write(const char* path, const uint8_t* rgb, int w, int h);
/* 1 when the path names an existing file that is not a regular one, which no shot replaces. */
int present_shot_target_refused(const char* path);
unsigned present_shot_seq(void);
int present_shot_ok(void);

/* ---- on-screen messages and host volume ---- */
void host_osd_push(const char* text, int ms);
void host_osd_set_status(const char* text);
void host_osd_show_volume(int percent, int ms);
int host_volume_get(void);
void host_volume_set(int volume);
int host_volume_adjust(int delta);
bool host_osd_needs_present(void);
bool host_osd_image(const uint32_t** pixels, int* width, int* height);
bool host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
void host_osd_present_done(void);

/* ---- window icon ---- */
const char* psx_window_icon_path(const char* argv0);

#ifdef __cplusplus
}
#endif

#endif
