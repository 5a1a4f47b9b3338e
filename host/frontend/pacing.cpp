// Frame pacing and the host display cadence: the pacer period, when it follows the panel's
// refresh rate (the 2 % rule), when driver vsync takes part, and the window size start-up asks.
#include <cmath>
#include <cstdio>

#include "host/frontend/internal.h"
#include "state/state.h"

using namespace sdl3;

// Decides how fast frames are presented and who does the waiting. refresh_host_display_cadence
// probes the window's display, stores its rate, picks the pacer period and then calls
// apply_present_cadence, which pushes the swap interval to the active presenter.
// present_vsync_rule_holds is the one test behind the interval, the cadence query and the log
// line. It reads shared globals, so the cadence has to be applied again when one of them changes.
double g_host_refresh_hz = 0.0;
// Starts at a value that differs from the 0 SDL returns for an unknown display, so the first probe
// is not taken for an unchanged one.
int32_t g_host_refresh_display_idx = -2;
// 0 means never probed, which disables the one-second shortcut.
uint64_t g_host_refresh_last_probe_ms = 0;
// Set by the SDL presenter after repeated slow presents; from then on the vsync rule fails.
bool g_present_vsync_disabled = false;
bool g_netplay_vsync_forced_off = false;
int32_t g_present_slow_count = 0;
FramePacer s_frame_pacer{0};

bool panel_matches_guest(double refresh_hz, double guest_period_ms)
{
    if (refresh_hz <= 0 || guest_period_ms <= 0) return false;
    const double guest_hz = 1000.0 / guest_period_ms;
    // The tolerance is 2 % of the guest rate. A guest at 59.94 Hz accepts about 58.74 to 61.14 Hz,
    // so a 60 Hz panel matches and a 50 Hz panel does not.
    return std::fabs(refresh_hz - guest_hz) <= 0.02 * guest_hz;
}

bool present_vsync_rule_holds()
{
    if (g_netplay_vsync_forced_off || psx_netplay_active()) return false;
    if (g_frame_interpolation) return false;
    // Written as a negated comparison so that a NaN period is refused along with zero and negative
    // ones.
    if (!(g_frame_period_ms > 0)) return false;
    if (!g_video_vsync || g_present_vsync_disabled) return false;
    // Compares with the guest's own period, because g_frame_period_ms may already have been moved
    // to the panel's.
    return panel_matches_guest(g_host_refresh_hz, g_guest_frame_period_ms);
}

extern "C" {

int present_effective_swap_interval(void) { return present_vsync_rule_holds() ? g_video_vsync : 0; }
int psx_present_vsync_owns_cadence(void) { return present_vsync_rule_holds() ? 1 : 0; }

// Only presenters that exist are told, so one created later must be given the interval when it is
// set up.
void apply_present_cadence(void)
{
    const int interval = present_effective_swap_interval();
    if (g_gl_active) gl_renderer_set_swap_interval(interval);
    if (g_vk_active) vk_renderer_set_present_mode(interval);
    if (sdl_renderer) SDL_SetRenderVSync(sdl_renderer, interval != 0);
    latency_ring_set_present_mode(interval);
}

// Returns 0 when OpenGL interpolation times the presents itself, where a second wait would slow
// them, and when a period of 0 asks for no cap.
int present_should_wall_pace(void)
{
    if (g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence()) return 0;
    return g_frame_period_ms > 0 ? 1 : 0;
}

void refresh_host_display_cadence(int force, int reprobe)
{
    if (!sdl_window) return;
    const uint64_t now = SDL_GetTicks();
    const int32_t display = (int32_t)SDL_GetDisplayForWindow(sdl_window);
    // On the same display a new probe is allowed once per second. Only reprobe bypasses this;
    // force does not.
    if (!reprobe && display == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        now - g_host_refresh_last_probe_ms < 1000)
        return;
    g_host_refresh_last_probe_ms = now ? now : 1;
    double rate = 0.0;
    if (display >= 0) {
        // SDL reports 0 when it can't tell the window's display, and the primary display is used
        // then.
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(display == 0 ? SDL_GetPrimaryDisplay() : (SDL_DisplayID)display);
        if (mode && mode->refresh_rate > 0) rate = mode->refresh_rate;
    }
    // Differences up to 0.05 Hz count as the same rate, so measuring noise does not reapply the
    // cadence.
    if (!force && display == g_host_refresh_display_idx && std::fabs(rate - g_host_refresh_hz) <= 0.05) return;
    g_host_refresh_display_idx = display;
    g_host_refresh_hz = rate;
    // Starting again from the guest period drops a period taken from an earlier panel.
    g_frame_period_ms = g_guest_frame_period_ms;
    if (rate > 0 && g_guest_frame_period_ms > 0 && panel_matches_guest(rate, g_guest_frame_period_ms)) {
        // A guest period of 16.6833 ms on a 60 Hz panel becomes 16.6667 ms, so the pacer and the
        // panel do not drift apart.
        g_frame_period_ms = 1000.0 / rate;
        std::printf("psxvarnok: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", rate,
                    g_frame_period_ms);
    } else if (rate > 0) {
        std::printf("psxvarnok: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", rate,
                    g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0);
    } else {
        std::printf("psxvarnok: host refresh unknown; keeping %.2f Hz pacing\n",
                    g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0);
    }
    // Must follow the updates above, since the vsync rule reads the new rate and period.
    apply_present_cadence();
}

void log_present_cadence(void)
{
    if (present_vsync_rule_holds()) {
        std::printf("psxvarnok: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    g_host_refresh_hz, g_frame_period_ms);
    } else if (g_frame_period_ms <= 0) {
        std::printf("psxvarnok: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (!g_video_vsync || g_frame_interpolation || g_netplay_vsync_forced_off) {
        std::printf("psxvarnok: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    } else if (g_host_refresh_hz > 0) {
        std::printf("psxvarnok: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    } else {
        std::printf("psxvarnok: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n",
                    g_frame_period_ms);
    }
    std::fflush(stdout);
}

// Takes a wished width, where 0 or less means as wide as possible, and overwrites both values. The
// height passed in is ignored and derived from the final width.
void clamp_window_aspect(int* width, int* height, int num, int den)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    SDL_Rect b{0, 0, 0, 0};
    const bool known = SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &b) && b.w > 0 && b.h > 0;
    int w = *width;
    if (known) {
        if (w <= 0) w = b.w;
        // The minimum comes before the display limit, so a display narrower than 640 still wins.
        if (w < 640) w = 640;
        if (w > b.w) w = b.w;
        // With 1920x1040 usable at 4:3, width 1920 would need 1440 rows, so it shrinks to 1040 * 4
        // / 3 = 1386 and the height becomes 1039. The products are 64-bit to avoid overflow.
        if ((int64_t)w * den / num > b.h) w = (int)((int64_t)b.h * num / den);
    } else {
        w = w <= 0 ? 1280 : (w < 640 ? 640 : w);
    }
    *width = w;
    *height = (int)((int64_t)w * den / num);
}

}
