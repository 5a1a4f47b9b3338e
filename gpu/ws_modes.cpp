// Widescreen modes and configuration: the settings, the margin every widened test derives, the
// native-wide offset and render target, the game-mode and 4:3 decisions, the split-screen
// viewport.
#include <cstdlib>

#include "core/gte/gte.h"
#include "core/bus/memory.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/pgxp.h"
#include "gpu/renderer.h"
#include "gpu/ws_internal.h"
#include "platform/env.h"

// Turns an aspect ratio and a mode into the numbers the widescreen code works with, and decides
// frame by frame whether they apply. Mode 1 derives a squash ratio, mode 2 an extra margin on both
// sides of the native picture. Most answers pass through gpu_ws_present_native_43, which rests on
// ws_game_mode and on frame stamps left by the tagging and GTE code. Geometry is worked out afresh
// from the current display in split_state, so it is not stored. Setters that change the wide
// target's inputs end in ws_nw_sync_target, which must run after the settings are written.
int32_t ws_mode = 0;
// Squash ratio in lowest terms. It stays 1/1 outside mode 1, so a test for ws_xnum != ws_xden also
// means that squashing is configured.
int32_t ws_xnum = 1;
int32_t ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
int32_t ws_clear_reveal = 0;
// Stamps start at -1000 so that the unsigned difference from an early frame number is large: at
// frame 0 it is 1000, beyond every recency window tested here.
int32_t ws_last_3d_stamp = -1000;
int32_t ws_sust_ovh_stamp = -1000;
int32_t ws_ovh_prev = 0;

int32_t ws_cfg_num = 4, ws_cfg_den = 3;
// A negative override means that none is set; zero is a real override and forces the margin to 0.
int32_t ws_margin_override = -1, ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;
int32_t ws_full_2d = 0, ws_auto_ui_squash = 0, ws_gte_game_mode_cfg = 0, ws_precise_nclip_cfg = 0;
int32_t ws_local_viewport_cfg = 0, ws_local_viewport_slot = 0;
int32_t ws_last_tag_stamp = -1000;
int32_t ws_gte_prev_verts = 0, ws_sust_world3d_stamp = -1000;

namespace {

uint32_t s_gameplay_addr = 0;
int32_t s_gameplay_count = 0;
uint32_t s_gameplay_values[16];

uint32_t s_gte_frame = 0xFFFFFFFFu;
int32_t s_gte_count = 0;
int32_t s_last_gte_stamp = -1000;
int32_t s_last_world3d_stamp = -1000;

// Frame for which s_fmv_cached was worked out; all ones stands for no frame, so the next query
// computes it again.
uint32_t s_fmv_frame_cache = 0xFFFFFFFFu;
int32_t s_fmv_cached = 0;
int s_force_2d_env = -1;

int32_t clamp256(int32_t v) { return v < 0 ? 0 : (v > 256 ? 256 : v); }
int32_t gcd(int32_t a, int32_t b) {
    while (b) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Cross-multiplied to stay in integers: 16:9 gives 48 > 36, while 4:3 gives 12 > 12 and does not
// count as wider.
bool wider_than_43() { return 3 * ws_cfg_num > 4 * ws_cfg_den; }

bool force_2d_env() {
    return psx_env_switch_one("PSX_WS_FORCE_2D", &s_force_2d_env) != 0;
}

// The width must be even because the split-screen case cuts it in half, and 24-bit output is left
// out.
bool display_usable(const GpuDisplayInfo& d) {
    return d.visible_height != 0 && d.width >= 2 && (d.width & 1) == 0 && !d.depth24 &&
           !d.display_disabled;
}

// The netplay split-screen case: each player sees one half of a side-by-side display.
struct Split {
    bool on;
    int32_t half_w, extra;
    GpuDisplayInfo d;
};

Split split_state() {
    Split s{false, 0, 0, {}};
    gpu_get_display_info(&s.d);
    if (!ws_local_viewport_cfg || ws_mode != 2 || !wider_than_43()) return s;
    if (!gpu_last_frame_vertical_split_screen() || !display_usable(s.d)) return s;
    const int32_t w = s.d.width, h = s.d.visible_height;
    // Width that gives the configured aspect at this height, rounded to nearest. For 16:9 and 240
    // lines it is (3840 + 4) / 9 = 427; with a 640-wide display the half is 320, so extra becomes
    // 107.
    const int32_t target = (ws_cfg_num * h + ws_cfg_den / 2) / ws_cfg_den;
    const int32_t extra = (w / 2 > target ? w / 2 : target) - w / 2;
    // An extra of 1 would halve to an offset of 0, so it counts as no split.
    if (extra <= 1) return s;
    s.on = true;
    s.half_w = w / 2;
    s.extra = extra;
    return s;
}

int32_t disp_w_of(const Split& s) {
    if (s.on) return s.half_w;
    return s.d.width ? s.d.width : 320;
}

int32_t offset_of(const Split& s) {
    if (ws_mode != 2 || !wider_than_43()) return 0;
    if (s.on) return s.extra / 2;
    // Half of the added width, W * (3 * num - 4 * den) / (8 * den), where the 4 * den term rounds
    // to nearest. For 16:9 at 320 this is (36 + 3840) / 72 = 53 pixels a side.
    return (4 * ws_cfg_den + (3 * ws_cfg_num - 4 * ws_cfg_den) * disp_w_of(s)) / (8 * ws_cfg_den);
}

bool known_framebuffer(int32_t x) {
    for (int i = 0; i < gpu_core::ws_fb_n; ++i)
        if (gpu_core::ws_fb_base[i] == x) return true;
    return false;
}

bool draw_area_overlaps_display(const GpuDisplayInfo& d) {
    int a[6];
    gpu_get_draw_area(a);
    // The draw area's right and bottom edges are inclusive while the display's are exclusive,
    // hence the mix of <= and <.
    return d.x <= a[2] && a[0] < d.x + d.width && d.y <= a[3] && a[1] < d.y + d.visible_height;
}

}  // namespace

int32_t ws_local_viewport_base(void) { return gpu_ws_netplay_local_viewport_base_x(); }

int32_t ws_visible_height(void) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.visible_height ? d.visible_height : 240;
}

extern "C" {

void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt,
                      int32_t mode) {
    // A non-positive part falls back on its own, num to 4 and den to 3.
    ws_cfg_num = num <= 0 ? 4 : num;
    ws_cfg_den = den <= 0 ? 3 : den;
    ws_mode = mode;
    ws_xnum = ws_xden = 1;
    if (mode == 1) {
        // The squash is 4:3 divided by the wanted aspect. For 16:9, 36/48 reduces by 12 to 3/4.
        const int32_t n = 4 * ws_cfg_den, d = 3 * ws_cfg_num, g = gcd(n, d);
        ws_xnum = n / g;
        ws_xden = d / g;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    // Comes last because it reads the mode and aspect set above.
    ws_nw_sync_target();
}
void gpu_ws_set_full_2d(int32_t flag) { ws_full_2d = flag != 0; }
void gpu_ws_set_auto_ui_squash(int32_t flag) {
    ws_auto_ui_squash = flag != 0;
    // Groups computed under the old setting must not be used after the switch.
    ws_prepass_empty();
}
void gpu_ws_set_clear_reveal(int32_t flag) { ws_clear_reveal = flag != 0; }
void gpu_ws_set_gte_game_mode(int32_t flag) { ws_gte_game_mode_cfg = flag != 0; }
void gpu_ws_set_precise_nclip(int32_t flag) {
    ws_precise_nclip_cfg = flag != 0;
    gpu_pgxp_rederive_enable();
}
void gpu_pgxp_rederive_enable(void) {
    // PGXP is shared with the two correction features, so switching precise nclip off leaves it
    // running while either of them needs it.
    if (gpu_texture_correction_enabled() || gte_geometry_correction_enabled())
        pgxp_set_enabled(1);
    else
        pgxp_set_enabled(ws_precise_nclip_cfg);
}
// Copies at most 16 values. A null list or a count of zero or less switches the gate off, and
// ws_game_mode then uses its other signals.
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int32_t count) {
    if (count <= 0 || !values) count = 0;
    if (count > 16) count = 16;
    s_gameplay_addr = addr;
    s_gameplay_count = count;
    for (int32_t i = 0; i < count; ++i) s_gameplay_values[i] = values[i];
}
void gpu_ws_set_margin_override(int32_t pixels) { ws_margin_override = pixels; }
void gpu_ws_set_cull_guard_pixels(int32_t pixels) { ws_cull_guard_pixels = clamp256(pixels); }
void gpu_ws_set_activation_guard_pixels(int32_t pixels) {
    ws_activation_guard_pixels = clamp256(pixels);
}
void gpu_ws_set_netplay_local_viewport(int32_t flag, int32_t slot) {
    ws_local_viewport_cfg = flag != 0;
    ws_local_viewport_slot = slot == 1;
    ws_nw_sync_target();
}

int32_t psx_ws_x_margin(void) {
    // The override is returned as it stands, without the cull guard and whatever the mode.
    if (ws_margin_override >= 0) return ws_margin_override;
    if (ws_mode == 2 && wider_than_43()) return ws_nw_configured_offset() + ws_cull_guard_pixels;
    if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
    // Half of a 320-wide screen, 160, grows by xden/xnum under the squash. With 3/4 that is (160 +
    // 1) / 3 = 53, the same margin mode 2 gives at 320.
    return ((ws_xden - ws_xnum) * 160 + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}
uint32_t psx_ws_activation_margin(void) {
    const int32_t m = psx_ws_x_margin();
    // The activation guard is added to a positive margin only, so an unwidened picture gets 0
    // whatever the guard is.
    return m <= 0 ? 0u : (uint32_t)(m + ws_activation_guard_pixels);
}
int32_t ws_nw_configured_offset(void) {
    if (ws_mode != 2 || !wider_than_43()) return 0;
    return offset_of(split_state());
}
int32_t ws_disp_w(void) { return disp_w_of(split_state()); }
int32_t ws_nw_present_width(void) {
    const Split s = split_state();
    // Halving and doubling again keeps both sides equal: an extra of 107 adds 106, so 320 becomes
    // 426.
    if (s.on) return s.half_w + 2 * (s.extra / 2);
    const int32_t w = disp_w_of(s);
    if (ws_mode == 2 && !gpu_ws_present_native_43()) return w + 2 * offset_of(s);
    return w;
}
int32_t ws_nw_extra(void) {
    if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
    return 2 * ws_nw_configured_offset();
}

int32_t ws_game_mode(void) {
    // A configured gate has the last word: no matching value means not in game, even with full 2D
    // on.
    if (s_gameplay_addr != 0 && s_gameplay_count != 0) {
        const uint32_t v = psx_read_word_raw(s_gameplay_addr);
        for (int32_t i = 0; i < s_gameplay_count; ++i)
            if (s_gameplay_values[i] == v) return 1;
        return 0;
    }
    if (ws_full_2d || force_2d_env()) return 1;
    const uint32_t frame = ws_frame();
    // Unsigned subtraction keeps the GTE signal alive for the stamped frame and the next 45; a
    // sprite tag lasts for its own frame and two more.
    if (ws_gte_game_mode_cfg && frame - (uint32_t)s_last_gte_stamp < 46u) return 1;
    return frame - (uint32_t)ws_last_tag_stamp < 3u;
}

// Returns 1 when the picture should stay 4:3. Mode 0 returns 0, as there is no widening to
// suspend, so callers test the mode or the ratio as well.
int32_t gpu_ws_present_native_43(void) {
    if (ws_mode == 0) return 0;
    if (!ws_game_mode()) return 1;
    const uint32_t frame = ws_frame();
    // When none of these three switches is set, being in game is not enough: the overlay stamp
    // must also be at most 6 frames old.
    if (!ws_full_2d && !force_2d_env() && !ws_gte_game_mode_cfg &&
        frame - (uint32_t)ws_sust_ovh_stamp > 6u)
        return 1;
    // The video test runs once per frame and later calls share its answer, unless
    // ws_reset_fmv_cache clears it.
    if (s_fmv_frame_cache != frame) {
        s_fmv_frame_cache = frame;
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        s_fmv_cached = d.depth24 || mdec_recently_active(30);
    }
    return s_fmv_cached;
}

int32_t ws_native_wide_active(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }
int32_t gpu_ws_precise_nclip_enabled(void) {
    return ws_precise_nclip_cfg && ws_xnum != ws_xden && !gpu_ws_present_native_43();
}

void psx_ws_note_gte_project(int32_t n) {
    const uint32_t frame = ws_frame();
    if (s_gte_frame != frame) {
        // The previous count carries over only from the frame directly before; after a gap it is
        // 0.
        ws_gte_prev_verts = s_gte_frame + 1 == frame ? s_gte_count : 0;
        s_gte_frame = frame;
        s_gte_count = 0;
    }
    s_gte_count += n;
    if (ws_gte_game_mode_cfg && s_gte_count >= 3) s_last_gte_stamp = (int32_t)frame;
    if (s_gte_count >= 48 && (uint32_t)s_last_world3d_stamp != frame) {
        // Must read the old stamp before it is replaced below. Reaching 48 vertices in frames 10
        // and 11 sets the sustained stamp to 11; frame 10 alone does not.
        if ((uint32_t)s_last_world3d_stamp + 1 == frame) ws_sust_world3d_stamp = (int32_t)frame;
        s_last_world3d_stamp = (int32_t)frame;
    }
}

int32_t gpu_ws_netplay_local_viewport_base_x(void) {
    const Split s = split_state();
    if (!s.on) return 0;
    return s.d.x + (ws_local_viewport_slot ? s.half_w : 0);
}
int32_t gpu_ws_netplay_local_viewport_width(void) {
    const Split s = split_state();
    return s.on ? s.half_w + 2 * (s.extra / 2) : 0;
}
// Returns 1 and this player's half when the draw area touches it. On 0, x is left unwritten.
int32_t ws_local_viewport_draw_target(int32_t* x) {
    const Split s = split_state();
    if (!s.on) return 0;
    const int32_t base = s.d.x + (ws_local_viewport_slot ? s.half_w : 0);
    int a[6];
    gpu_get_draw_area(a);
    if (a[2] >= base && a[0] < base + s.half_w && a[3] >= s.d.y &&
        a[1] < s.d.y + s.d.visible_height) {
        if (x) *x = base;
        return 1;
    }
    return 0;
}

int32_t draw_area_wide_x_margin(void) {
    if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
    int32_t lx;
    if (ws_local_viewport_draw_target(&lx)) return ws_nw_configured_offset();
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    int a[6];
    gpu_get_draw_area(a);
    if ((display_usable(d) && draw_area_overlaps_display(d)) || known_framebuffer(a[0]))
        return ws_nw_configured_offset();
    return 0;
}

void ws_nw_sync_target(void) {
    if (ws_mode != 2 || gpu_ws_present_native_43()) {
        gr_wide_disable_target();
        return;
    }
    // The size and offset are configured before a target is chosen.
    gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
    int32_t x = 0;
    if (ws_local_viewport_draw_target(&x)) {
        gr_wide_set_target(x);
        return;
    }
    // With the netplay viewport configured there is no fallback to the whole display, so drawing
    // outside this player's half gets no wide target.
    if (!ws_local_viewport_cfg) {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        int a[6];
        gpu_get_draw_area(a);
        if (display_usable(d) && draw_area_overlaps_display(d)) {
            gr_wide_set_target(d.x);
            return;
        }
        if (known_framebuffer(a[0])) {
            gr_wide_set_target(a[0]);
            return;
        }
    }
    gr_wide_disable_target();
}

void ws_reset_fmv_cache(void) { s_fmv_frame_cache = 0xFFFFFFFFu; }

void gpu_ws_get_debug(GpuWsDebug* out) {
    if (!out) return;
    *out = GpuWsDebug{};
    out->configured = ws_xnum != ws_xden;
    out->present_native_43 = gpu_ws_present_native_43();
    out->active = out->configured && !out->present_native_43;
    out->game_mode = ws_game_mode();
    out->x_margin = psx_ws_x_margin();
    out->activation_margin = (int32_t)psx_ws_activation_margin();
    out->squash_num = ws_xnum;
    out->squash_den = ws_xden;
    out->mode = ws_mode;
    out->nw_extra = ws_nw_extra();
    out->cur_frame = (uint64_t)s_frame_count;
    // Stamps are shown unsigned, so one still at -1000 reads 4294966296.
    out->last_tag_frame = (uint32_t)ws_last_tag_stamp;
    out->last_3d_frame = (uint32_t)ws_last_3d_stamp;
    out->gte_verts = (uint32_t)ws_gte_prev_verts;
    out->last_world3d_frame = (uint32_t)ws_sust_world3d_stamp;
    out->ovh_prims = (uint32_t)ws_ovh_prev;
    out->last_ovh_frame = (uint32_t)ws_sust_ovh_stamp;
    WsPrepassDebug p;
    gpu_ws_prepass_debug(&p);
    out->auto_ui_configured = ws_auto_ui_squash;
    out->auto_ui_dense = p.dense;
    out->auto_ui_ot_rank = (uint32_t)p.rank;
    out->auto_ui_candidates = p.candidates;
    out->auto_ui_transforms = p.transforms;
    gpu_ws_aspect_cone_debug(out->aspect_cone, out->aspect_cone_queue_highwater);
    gpu_ws_angle_debug(&out->angle_calls, &out->angle_identity_43, &out->angle_max_vanilla, &out->angle_max_widened);
}

}  // extern "C"
