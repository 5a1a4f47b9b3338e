// The presentation, video and input settings start-up fills (the value merge), with their
// defaults, and the host frame counter.
#include "host/frontend/frontend.h"

extern "C" {

// Kept at 64 bits, while the diagnostic records store only its low 32 bits. The headless
// placeholder in frontend_seam.cpp defines this symbol and the next one too, so a program links
// one of the two definitions, not both.
uint64_t s_frame_count = 0;
int32_t g_plp_cycle_diag = 0;

int32_t g_video_scale = 1, g_video_win_w = 0, g_video_aa = 1, g_video_texfilter = 0, g_video_fmv_filter = 0;
bool g_video_win_w_explicit = false;
int32_t g_video_geometry_correction = 0, g_video_perspective_texturing = 0, g_video_pgxp_cpu_mode = 0;
float g_video_pgxp_tolerance = 0.5f;
int32_t g_video_renderer = 1, g_video_screen = 0;
bool g_video_scanlines = false;
float g_video_scanline_strength = 0.5f;
int32_t g_video_aspect_num = 4, g_video_aspect_den = 3;
int32_t g_low_latency_input = 1, g_video_vsync = 1, g_frame_interpolation = 0, g_frame_interpolation_fps = 0;
// smooth_60_present tests this on each call. Once it is false, the next present drops the stored
// picture, so switching it on again starts from a fresh one.
bool g_smooth_60fps = false;
int32_t g_fmv_skip_total_table = 0, g_fmv_skip_movie_id = 0, g_fmv_skip_end_total = 3, g_fmv_skip_no_xa = 0,
        g_fmv_skip_no_xa_hold = 4, g_auto_skip_fmv = 0;
bool g_audio_spu_hq = false;
int32_t g_audio_freq = 44100, g_fullscreen = 0;
int32_t g_rewind_enabled = 0, g_rewind_depth = 50, g_rewind_interval = 15;
int32_t g_hotkey_pad_rewind = 1272, g_hotkey_pad_save_state_menu = 2040, g_hotkey_pad_fast_forward = 1528,
        g_hotkey_pad_fast_forward_toggle = 0;
int32_t controller_anti_deadzone = 0, g_offline_pad_count = 2;
uint32_t g_ws_anchor_addr = 0;
bool g_ws_hud_sprt = false;
int32_t g_ws_native_wide = 1;
int32_t g_turbo_audio_sink_config_enabled = 0, g_turbo_audio_sink_enabled = 0;
int32_t g_netplay_local_viewport = 0, g_netplay_local_viewport_aspect = 0;
bool g_ws_adaptive_view = false;
int32_t g_ws_adaptive_max_num = 0, g_ws_adaptive_max_den = 0;
bool g_gl_fbo_present = false;
// 1000 / 59.94 is about 16.68 ms. Both periods start equal.
double g_guest_frame_period_ms = 1000.0 / 59.94, g_frame_period_ms = 1000.0 / 59.94;
// The empty braces zero both slots, so no field holds an indeterminate value before start-up fills
// them.
PsxPlayerSlot g_players[2] = {};

}
