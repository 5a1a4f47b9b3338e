// The small operations behind every video, audio, display and system control: toggles, cycles
// over fixed tables, clamped deltas and the label texts the controls show.
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

// clampi(9, 0, 2) gives 2 and clampi(-1, 0, 2) gives 0, so a stored setting outside its range
// still yields a valid table index. lo must not exceed hi, so callers that clamp to count - 1
// first make sure the count is above zero.
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// Any nonzero value counts as on: 0 becomes 1, while 1, 2 or -1 become 0, so the result is 0 or 1
// whatever was stored.
void toggle(int32_t& v) { v = v == 0 ? 1 : 0; }

// The value after v in the cyclic table, or other when v is not in it.
int32_t next_in(const int32_t* table, int n, int32_t v, int32_t other)
{
    // The modulo wraps the last entry to the first: in kWindowWidths, 1920 sits at i = 3 and (3 +
    // 1) % 4 = 0 gives 960. Table values must be distinct, because the first match wins and
    // entries after a duplicate would never be reached.
    for (int i = 0; i < n; ++i)
        if (table[i] == v) return table[(i + 1) % n];
    return other;
}

bool in_table(const int32_t* table, int n, int32_t v)
{
    for (int i = 0; i < n; ++i)
        if (table[i] == v) return true;
    return false;
}

// Entry order is the order in which a control steps. The callers repeat each table's length as a
// literal, so adding an entry means changing those calls too.
const int32_t kFreqTable[4] = {32040, 32000, 44100, 48000};
const int32_t kWindowWidths[4] = {960, 1280, 1600, 1920};
const int32_t kAaTable[4] = {0, 2, 4, 8};
const int32_t kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};
const int32_t kRewindDepths[4] = {50, 100, 150, 200};
const int32_t kRewindIntervals[6] = {1, 4, 8, 12, 15, 30};

// The result is at least 1, so n - 1 is a valid index and % n is defined. The profile's count is
// used only together with its list; otherwise the four built-in names apply.
int screen_kind_count(const LauncherModel* m)
{
    return m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count
                                                                                       : 4;
}

// With neither host labels nor aspect bits there is no aspect to choose, and the view mode is then
// carried by the widescreen flag instead of aspect.
bool fixed_only(const LauncherModel* m) { return m->aspect_label_count <= 0 && m->aspect_bits == 0; }

const char* builtin_aspect_label(int32_t aspect)
{
    static const char* const k[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    return k[clampi(aspect, 0, 2)];
}

}  // namespace

extern "C" {

// m is used without a null check here and in the other toggles that test no offer flag, so the
// caller must pass a model.
void launcher_model_toggle_texture_filter(LauncherModel* m) { toggle(m->settings.texture_filter); }
void launcher_model_toggle_frame_interp(LauncherModel* m) { toggle(m->settings.frame_interp); }
void launcher_model_toggle_spu_hq(LauncherModel* m) { toggle(m->settings.spu_hq); }
void launcher_model_toggle_skip_fmv(LauncherModel* m) { toggle(m->settings.skip_fmv); }
void launcher_model_toggle_turbo_loads(LauncherModel* m) { toggle(m->settings.turbo_loads); }
void launcher_model_toggle_geometry_correction(LauncherModel* m) { toggle(m->settings.geometry_correction); }
void launcher_model_toggle_perspective_texturing(LauncherModel* m) { toggle(m->settings.perspective_texturing); }
void launcher_model_toggle_fullscreen(LauncherModel* m) { m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0; }

void launcher_model_toggle_widescreen(LauncherModel* m)
{
    // When the option is not offered the stored value stays as it is, neither flipped nor reset.
    if (m->widescreen_offered) toggle(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m)
{
    if (m->adaptive_view_offered) toggle(m->settings.adaptive_view);
}

void launcher_model_toggle_affine_filter(LauncherModel* m)
{
    if (m && m->affine_filter_offered) toggle(m->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* m)
{
    if (m && m->frame_blend_offered) toggle(m->settings.frame_blend);
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m)
{
    if (m && m->rewind_offered) toggle(m->settings.rewind_enabled);
}

void launcher_model_toggle_vsync(LauncherModel* m)
{
    // Two-state form of the vsync control: 2 is off and everything else counts as on, so adaptive
    // (3) also goes to 2.
    if (m && m->vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_toggle_filter(LauncherModel* m)
{
    toggle(m->settings.linear_filter);
    // Linear and sharp fractional exclude each other. Without this reset the label would go on
    // showing the sharp filter, which it tests first.
    if (m->settings.linear_filter && m->sharp_fractional_offered) m->settings.sharp_fractional = 0;
}

void launcher_model_cycle_scale(LauncherModel* m)
{
    int32_t& v = m->settings.window_scale;
    v = v <= 0 || v >= 6 ? 1 : v + 1;
}

void launcher_model_cycle_fullscreen(LauncherModel* m)
{
    int32_t& v = m->settings.fullscreen;
    // A negative value is shown as "Off", so it steps to 1 just as 0 does; 2 and above wrap to 0.
    v = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

void launcher_model_cycle_freq(LauncherModel* m)
{
    m->settings.sample_rate = next_in(kFreqTable, 4, m->settings.sample_rate, 32000);
}

void launcher_model_cycle_window_size(LauncherModel* m)
{
    // An unset width of 0 is labelled as 960, so the fallback is the entry after 960.
    m->settings.window_width = next_in(kWindowWidths, 4, m->settings.window_width, 1280);
}

void launcher_model_cycle_supersampling(LauncherModel* m)
{
    int32_t& v = m->settings.supersampling;
    // Values up to 1 are shown as 1x, so 0 goes straight to 2 and the first press is visible. The
    // cycle is 1, 2, 3, 4, 1.
    v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

void launcher_model_cycle_aa(LauncherModel* m)
{
    m->settings.anti_aliasing = next_in(kAaTable, 4, m->settings.anti_aliasing, 0);
}

void launcher_model_cycle_fmv_filter(LauncherModel* m)
{
    if (!m || !m->fmv_filter_offered) return;
    int32_t& v = m->settings.fmv_filter;
    // Only 1 to 3 step up; 4 and any unknown value, both labelled "Bicubic", go to 1.
    v = v >= 1 && v < 4 ? v + 1 : 1;
}

void launcher_model_cycle_interp_fps(LauncherModel* m)
{
    m->settings.interp_fps = next_in(kInterpFpsTable, 6, m->settings.interp_fps, 90);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m)
{
    // The fallback follows the value the label shows for an unlisted depth: 50 is shown, so 100
    // comes next.
    if (m && m->rewind_offered) m->settings.rewind_depth = next_in(kRewindDepths, 4, m->settings.rewind_depth, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel* m)
{
    // Same pairing as for the depth: an unlisted interval is shown as 15, so the next one is 30.
    if (m && m->rewind_offered)
        m->settings.rewind_interval = next_in(kRewindIntervals, 6, m->settings.rewind_interval, 30);
}

void launcher_model_cycle_vsync(LauncherModel* m)
{
    if (!m || !m->vsync_offered) return;
    int32_t& v = m->settings.vsync;
    // Values other than 1, 2 and 3 are labelled "On" like 1, so they also step to 2.
    v = v == 1 ? 2 : v == 2 ? 3 : v == 3 ? 1 : 2;
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m)
{
    int32_t v = clampi(m->settings.pad_deadzone[0], 0, 50);
    // Rounds down to a multiple of 5 before stepping: 12 becomes 10 and then 15. At 50 the value
    // wraps to 0, and both pads receive the same result.
    v -= v % 5;
    v = v >= 50 ? 0 : v + 5;
    m->settings.pad_deadzone[0] = m->settings.pad_deadzone[1] = v;
}

void launcher_model_cycle_scaling_filter(LauncherModel* m)
{
    if (!m || !m->sharp_fractional_offered) return;
    VarnokLauncherCSettings& s = m->settings;
    // The order is nearest, linear, sharp fractional, nearest. Each branch leaves at most one of
    // the two flags set, and sharp is tested first to agree with the label.
    if (s.sharp_fractional) {
        s.sharp_fractional = 0;
        s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filter = 1;
    }
}

void launcher_model_cycle_screen_kind(LauncherModel* m)
{
    const int n = screen_kind_count(m);
    int32_t& v = m->settings.screen_kind;
    // An index past the end first counts as the last entry: with n = 4, a stored 9 becomes 3 and
    // then wraps to 0.
    v = v < 0 ? 1 : ((v > n - 1 ? n - 1 : v) + 1) % n;
}

void launcher_model_cycle_language(LauncherModel* m)
{
    if (m->language_count <= 0) return;
    // Clamping first makes the step start from the language that the label shows: with 3
    // languages, a stored -1 is shown as entry 0 and moves to 1.
    const int32_t v = clampi(m->settings.language, 0, m->language_count - 1);
    m->settings.language = (v + 1) % m->language_count;
}

void launcher_model_toggle_renderer(LauncherModel* m)
{
    int32_t& v = m->settings.renderer;
    if (m->renderer_count > 0) v = (clampi(v, 0, m->renderer_count - 1) + 1) % m->renderer_count;
    else v = v == 0 ? 1 : 0;
}

void launcher_model_cycle_display_layout(LauncherModel* m)
{
    if (!m || m->display_layout_count <= 0) return;
    const int n = m->display_layout_count;
    int32_t& v = m->settings.display_layout;
    // A negative index is shown as entry 0, so the next is 1; 1 % n keeps that at 0 when there is
    // a single layout.
    v = v < 0 ? 1 % n : ((v > n - 1 ? n - 1 : v) + 1) % n;
}

void launcher_model_cycle_aspect(LauncherModel* m)
{
    VarnokLauncherCSettings& s = m->settings;
    // The aspect stays unchanged while the adaptive view is on in a fullscreen mode.
    if (m->adaptive_view_offered && s.adaptive_view && s.fullscreen != 0) return;
    if (m->aspect_label_count > 0) {
        const int n = m->aspect_label_count;
        s.aspect = s.aspect < 0 ? 1 % n : ((s.aspect > n - 1 ? n - 1 : s.aspect) + 1) % n;
        return;
    }
    if (m->aspect_bits == 0) return;
    // c is the next candidate in the cycle 0, 1, 2, 0; the branches below move it past a choice
    // that is not offered. With only 21:9 offered, 0 gives c = 1, which becomes 2; with only 16:9,
    // 1 gives c = 2, which becomes 0.
    int32_t c = s.aspect <= 0 ? 1 : s.aspect == 1 ? 2 : 0;
    const bool wide = launcher_model_aspect_offered(m, 1), ultra = launcher_model_aspect_offered(m, 2);
    if (wide && ultra) {
    } else if (ultra) {
        if (c == 1) c = 2;
    } else if (wide) {
        if (c == 2) c = 0;
    } else {
        c = 0;
    }
    s.aspect = c;
}

// One control steps through the fixed views and then the adaptive one. With widescreen and
// adaptive offered but no aspect choice, the order is native, 16:9 fixed, adaptive, native.
void launcher_model_cycle_view_mode(LauncherModel* m)
{
    if (!m) return;
    VarnokLauncherCSettings& s = m->settings;
    const bool fixed = fixed_only(m);
    // Adaptive is the last stop, so leaving it resets the fixed view to its first choice. A stored
    // flag that is not offered is ignored, as the label does.
    if (s.adaptive_view && m->adaptive_view_offered) {
        s.adaptive_view = 0;
        if (fixed) s.widescreen = 0;
        else s.aspect = 0;
        return;
    }
    if (fixed) {
        if (m->widescreen_offered && !s.widescreen) {
            s.widescreen = 1;
        } else {
            s.widescreen = 0;
            if (m->adaptive_view_offered) s.adaptive_view = 1;
        }
        return;
    }
    bool at_end = false;
    if (m->aspect_label_count > 0) {
        // With 3 labels, 0 and 1 step up, while 2 gives 2 + 1 < 3 as false and ends the list.
        if (s.aspect >= -1 && s.aspect + 1 < m->aspect_label_count) s.aspect += 1;
        else at_end = true;
    } else {
        const bool wide = launcher_model_aspect_offered(m, 1), ultra = launcher_model_aspect_offered(m, 2);
        if (s.aspect < 0) s.aspect = 0;
        else if (s.aspect == 0 && wide) s.aspect = 1;
        else if (s.aspect == 0 && ultra) s.aspect = 2;
        else if (s.aspect == 1 && ultra) s.aspect = 2;
        else at_end = true;
    }
    // aspect keeps its last value while adaptive is switched on; the next press resets it.
    if (at_end) {
        if (m->adaptive_view_offered) s.adaptive_view = 1;
        else s.aspect = 0;
    }
}

void launcher_model_volume_delta(LauncherModel* m, int32_t delta)
{
    m->settings.volume = clampi(m->settings.volume + delta, 0, 100);
}

void launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta)
{
    if (!m->profile || !m->profile->ws_cells_offered) return;
    // 0 stands for the default of 8, so a delta of +1 from 0 gives 9. The clamp starts at 1, so
    // this function never stores 0 again.
    const int32_t v = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = clampi(v + delta, 1, 16);
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path)
{
    if (!m || !m->shader_offered) return;
    lm_copy_text(m->settings.shader_path, sizeof m->settings.shader_path, path ? path : "");
    // A shader needs renderer 1, so choosing a nonempty path switches to it. Clearing the path
    // later leaves the renderer alone.
    if (m->settings.shader_path[0]) m->settings.renderer = 1;
}

void launcher_model_clear_shader_path(LauncherModel* m)
{
    if (m && m->shader_offered) m->settings.shader_path[0] = 0;
}

int launcher_model_aspect_offered(const LauncherModel* m, int32_t choice)
{
    if (choice == 0) return 1;
    // Bit n (counted from 0, value 1 << n) offers choice n: bit 1 16:9, bit 2 21:9; 4:3 needs none.
    if (choice == 1 || choice == 2) return (m->aspect_bits >> choice) & 1;
    return 0;
}

// Returns 1 while geometry correction is on but supersampling is still at 1x; a stored 0 counts as
// 1x too.
int launcher_model_geometry_correction_inert(const LauncherModel* m)
{
    return m->settings.geometry_correction && m->settings.supersampling < 2 ? 1 : 0;
}

const char* launcher_model_scale_label(const LauncherModel* m)
{
    // The static buffer outlives the call but is overwritten by the next one, so a caller that
    // keeps the text must copy it. The other formatted labels work the same way, each with its own
    // buffer.
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%dx", m->settings.window_scale < 1 ? 1 : m->settings.window_scale);
    return buf;
}

const char* launcher_model_freq_label(const LauncherModel* m)
{
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%d Hz", m->settings.sample_rate);
    return buf;
}

const char* launcher_model_window_size_label(const LauncherModel* m)
{
    static char buf[32];
    const int w = m->settings.window_width <= 0 ? 960 : m->settings.window_width;
    const int a = clampi(m->settings.aspect, 0, 2);
    // Multiplying before dividing keeps the integer result close: 1280 gives 960 at 4:3, 720 at
    // 16:9 and 548 at 21:9, rounded down.
    const int h = a == 0 ? w * 3 / 4 : a == 1 ? w * 9 / 16 : w * 9 / 21;
    std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
    return buf;
}

const char* launcher_model_renderer_label(const LauncherModel* m)
{
    const int32_t r = m->settings.renderer;
    // Host labels come first; a null entry falls through to the profile's label for a nonzero
    // renderer, and then to the built-in names.
    if (m->renderer_count > 0) {
        const char* l = m->renderer_labels[clampi(r, 0, m->renderer_count - 1)];
        if (l) return l;
    }
    if (m->profile && m->profile->renderer_labels && r != 0 && m->profile->renderer_labels[1])
        return m->profile->renderer_labels[1];
    return r == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_supersampling_label(const LauncherModel* m)
{
    static char buf[16];
    const int v = m->settings.supersampling;
    if (v <= 1) return "1x";
    std::snprintf(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
    return buf;
}

const char* launcher_model_aa_label(const LauncherModel* m)
{
    switch (m->settings.anti_aliasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // Covers stored values outside kAaTable, which the cycle then resets to 0.
    default: return "On";
    }
}

const char* launcher_model_texture_filter_label(const LauncherModel* m)
{
    return m->settings.texture_filter == 0 ? "Nearest" : "Bilinear";
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m)
{
    if (!m) return "Bicubic";
    switch (m->settings.fmv_filter) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m)
{
    if (!m) return "Nearest";
    if (m->settings.sharp_fractional) return "Sharp fractional";
    return m->settings.linear_filter ? "Linear" : "Nearest";
}

const char* launcher_model_screen_kind_label(const LauncherModel* m)
{
    const int n = screen_kind_count(m);
    const int i = clampi(m->settings.screen_kind, 0, n - 1);
    if (m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0 && m->profile->screen_kinds[i])
        return m->profile->screen_kinds[i];
    static const char* const k[4] = {"Raw", "CRT", "Composite", "Trinitron"};
    // The second clamp matters when the profile lists more than four kinds but the entry at i is
    // null: i = 5 then uses k[3].
    return k[clampi(i, 0, 3)];
}

const char* launcher_model_interp_fps_label(const LauncherModel* m)
{
    static char buf[24];
    // 0 is a valid table entry without a number of its own, so it gets words instead of "0 fps".
    if (m->settings.interp_fps == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", m->settings.interp_fps);
    return buf;
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m)
{
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d",
                  m && in_table(kRewindDepths, 4, m->settings.rewind_depth) ? m->settings.rewind_depth : 50);
    return buf;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m)
{
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d",
                  m && in_table(kRewindIntervals, 6, m->settings.rewind_interval) ? m->settings.rewind_interval : 15);
    return buf;
}

const char* launcher_model_vsync_label(const LauncherModel* m)
{
    if (!m) return "On";
    return m->settings.vsync == 2 ? "Off" : m->settings.vsync == 3 ? "Adaptive" : "On";
}

const char* launcher_model_fullscreen_label(const LauncherModel* m)
{
    static const char* const k[3] = {"Off", "Borderless", "Exclusive"};
    return k[clampi(m->settings.fullscreen, 0, 2)];
}

const char* launcher_model_language_label(const LauncherModel* m)
{
    if (m->language_count <= 0) return "";
    const char* l = m->language_labels[clampi(m->settings.language, 0, m->language_count - 1)];
    return l ? l : "";
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m)
{
    // Shows the stored value unrounded, so 12 reads "12%" until the cycle moves it onto a multiple
    // of 5.
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%", clampi(m->settings.pad_deadzone[0], 0, 50));
    return buf;
}

const char* launcher_model_ws_cells_label(const LauncherModel* m)
{
    static char buf[16];
    // 0 must be tested before the clamp, which would turn the default of 8 into 1.
    std::snprintf(buf, sizeof buf, "%d cells", m->settings.ws_cells == 0 ? 8 : clampi(m->settings.ws_cells, 1, 16));
    return buf;
}

const char* launcher_model_aspect_label(const LauncherModel* m)
{
    if (m->aspect_label_count > 0) {
        const char* l = m->aspect_labels[clampi(m->settings.aspect, 0, m->aspect_label_count - 1)];
        return l ? l : "";
    }
    return builtin_aspect_label(m->settings.aspect);
}

// The tests follow the same order as launcher_model_cycle_view_mode, so the text names the state
// that the next press starts from. Change the two together.
const char* launcher_model_view_mode_label(const LauncherModel* m)
{
    if (!m) return "Native";
    if (m->settings.adaptive_view && m->adaptive_view_offered) return "Adaptive";
    if (m->aspect_label_count > 0) return launcher_model_aspect_label(m);
    if (fixed_only(m)) return m->settings.widescreen ? "16:9 fixed" : "Native";
    return builtin_aspect_label(m->settings.aspect);
}

const char* launcher_model_display_layout_label(const LauncherModel* m)
{
    if (!m || m->display_layout_count <= 0) return "Default";
    const char* l = m->display_layout_labels[clampi(m->settings.display_layout, 0, m->display_layout_count - 1)];
    return l ? l : "Default";
}

}  // extern "C"
