// What mods may change about presentation, pacing and the pads: the checked setters with their
// messages, the widescreen projection refresh, scanlines, native wide and the movie-skip
// read-back.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/gte/gte.h"
#include "gpu/widescreen.h"
#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"

std::string g_bezel_path;

extern "C" {

int32_t g_frame_interpolation_blend = 0;
int32_t g_mod_load_wall_multiplier = -1, g_mod_load_release_frames = -1;
int32_t g_mod_disc_speed_divisor = -1, g_mod_disc_instant_rate = -1;

int32_t g_ws_projection_mode = -1;
int32_t g_ws_projection_num = 0, g_ws_projection_den = 0;
extern int32_t g_ws_engaged;

}  // extern "C"

namespace {

bool aspect_ok(uint32_t w, uint32_t h)
{
    return w >= 1 && w <= 99 && h >= 1 && h <= 99 && w * 3 >= h * 4 && w * 9 <= h * 32;
}

int64_t gcd(int64_t a, int64_t b)
{
    while (b) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

extern "C" {

int psx_mod_set_fixed_display_aspect(uint32_t w, uint32_t h)
{
    if (!aspect_ok(w, h)) {
        std::fprintf(stderr, "psxvarnok: mod rejected invalid display aspect %u:%u\n", w, h);
        return 0;
    }
    g_video_aspect_num = (int32_t)w;
    g_video_aspect_den = (int32_t)h;
    g_ws_adaptive_view = false;
    std::printf("psxvarnok: mod selected fixed display aspect %u:%u\n", w, h);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t w, uint32_t h)
{
    if (!aspect_ok(w, h)) {
        std::fprintf(stderr, "psxvarnok: mod rejected invalid adaptive display aspect %u:%u\n", w, h);
        return 0;
    }
    g_ws_adaptive_view = true;
    g_ws_adaptive_max_num = (int32_t)w;
    g_ws_adaptive_max_den = (int32_t)h;
    std::printf("psxvarnok: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, w, h);
    return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps)
{
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "psxvarnok: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    const double period = fps ? 1000.0 / fps : 0.0;
    g_guest_frame_period_ms = g_frame_period_ms = period;
    if (fps == 0 || fps > 60) g_video_vsync = 0;
    if (fps)
        std::printf("psxvarnok: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    else
        std::printf("psxvarnok: mod selected uncapped native guest VBlank pacing\n");
    return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps)
{
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "psxvarnok: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_video_renderer = 1;
    g_video_vsync = 0;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = (int32_t)fps;
    if (fps)
        std::printf("psxvarnok: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    fps);
    else
        std::printf("psxvarnok: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode)
{
    if (mode > 1) {
        std::fprintf(stderr, "psxvarnok: mod rejected invalid frame-interpolation blend %u\n", mode);
        return 0;
    }
    g_frame_interpolation_blend = (int32_t)mode;
    std::printf("psxvarnok: frame-interpolation blend = %s\n", mode ? "motion-adaptive clarity" : "linear crossfade");
    return 1;
}

int psx_mod_set_auto_skip_fmv(int32_t on)
{
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "psxvarnok: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on;
    std::printf("psxvarnok: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char* path)
{
    if (!path || !path[0]) {
        std::fprintf(stderr, "psxvarnok: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_path = path;
    g_video_renderer = 1;
    std::printf("psxvarnok: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames)
{
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "psxvarnok: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = (int32_t)multiplier;
    g_mod_load_release_frames = (int32_t)release_frames;
    return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget)
{
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = (int32_t)divisor;
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = (int32_t)instant_budget;
        return 1;
    }
    std::fprintf(stderr, "psxvarnok: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                 instant_budget);
    return 0;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode)
{
    if (player > 1 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "psxvarnok: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = (int32_t)mode;
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, int (*fn)(void*, uint64_t), uint32_t initial_mode,
                                               int32_t flag)
{
    if (!fn || player > 1 || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "psxvarnok: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    g_mod_controller_policy[player] = ModControllerPolicy{fn, (int32_t)initial_mode, flag != 0};
    return 1;
}

void psx_video_set_scanlines(int on, float strength)
{
    g_video_scanlines = on != 0;
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
}

int psx_video_get_scanlines(void) { return g_video_scanlines ? 1 : 0; }

void psx_ws_set_native_wide(int on)
{
    g_ws_native_wide = on != 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

int debug_get_fmv_config(int* enabled, int32_t* total_table, int32_t* movie_id, int32_t* no_xa_hold,
                         const char** config_path)
{
    if (enabled) *enabled = g_auto_skip_fmv;
    if (total_table) *total_table = g_fmv_skip_total_table;
    if (movie_id) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = g_fmv_skip_no_xa_hold;
    if (config_path)
        *config_path = PSXVarnokV4::g_active_config_path.empty() ? "(null)" : PSXVarnokV4::g_active_config_path.c_str();
    return g_auto_skip_fmv;
}

void refresh_widescreen_projection(void)
{
    if (g_ws_engaged) return;
    const bool viewport = g_netplay_local_viewport == 1;
    const bool split = viewport && psx_netplay_active() && gpu_last_frame_vertical_split_screen();
    int32_t num = g_video_aspect_num, den = g_video_aspect_den;
    int32_t mode;
    if ((int64_t)num * 3 == (int64_t)den * 4) {
        mode = 0;
    } else if (viewport ? split : g_ws_native_wide != 0) {
        mode = 2;
    } else {
        mode = 1;
        if (viewport && psx_netplay_active() && split && (int64_t)num * 3 > (int64_t)den * 4) {
            GpuDisplayInfo info;
            gpu_get_display_info(&info);
            if (!info.depth24 && !info.display_disabled && info.width >= 2 && info.visible_height > 0) {
                const int64_t n = 8 * (int64_t)info.visible_height * num, d = 3 * (int64_t)info.width * den;
                const int64_t g = gcd(n, d);
                if (g > 0 && n / g >= 1 && n / g <= 0x7FFFFFFF && d / g >= 1 && d / g <= 0x7FFFFFFF) {
                    num = (int32_t)(n / g);
                    den = (int32_t)(d / g);
                }
            }
        }
    }
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    if (mode == 1)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt ? 1 : 0, mode);
}

}  // extern "C"
