/* Front-end services the core calls. Until the front end is built the present step only
 * advances the frame counter and the audio pumps do nothing. Plain C. */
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

/* Inputs reported by the host devices for port 0 (none in this build). */
int dev_any_input_enabled(void);

/* The key map from config.ini (NULL keeps the default map); no key input exists yet. */
void host_keymap_load(const char* path);

/* Window front end: not built yet. psx_frontend_open_window answers 0 with the reason. */
int psx_frontend_open_window(const char* title, int32_t width, int32_t height, const char** error);

/* Run statistics for tests (PSX_RUN_STATS, a frame number): at that VBLANK the CRC-32 of VRAM
 * is printed once. */
void psx_frontend_run_stats_arm(uint32_t frame);

/* The VBLANK callback (registered with the GPU core by start-up). */
void sdl_vblank_present(void);
void sdl_audio_pump(void);
void sdl_audio_pump_midframe(void);
void refresh_widescreen_projection(void);

#ifdef __cplusplus
}
#endif

#endif
