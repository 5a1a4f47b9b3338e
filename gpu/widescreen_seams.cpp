// Widescreen is off in this build (mode 0, aspect 4:3): the settings are stored, every query
// answers "no margin" and every hook hands its input back unchanged. The few answers that do
// not depend on the mode (display width, axis-aligned quads, the precise-vertex enable) are real.
#include "gpu/widescreen.h"

#include "core/gte.h"
#include "gpu/gpu.h"
#include "gpu/pgxp.h"
#include "gpu/renderer.h"

// Gives callers the neutral answers of a 4:3 picture, so decoder, interpreter and generated code
// can call the hooks unconditionally. Setters normalise their input into the globals and
// file-local settings. Of those local settings, two reach behaviour: the margin override feeds
// psx_ws_x_margin, and the precise-nclip flag feeds the vertex-tracking enable. The setters that
// can affect the wide render target end in ws_nw_sync_target, which disables it. Nothing here is
// locked.
int32_t ws_mode = 0;
int32_t ws_xnum = 1;
int32_t ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
int32_t ws_clear_reveal = 0;
int32_t ws_last_3d_stamp = -1000;
int32_t ws_sust_ovh_stamp = -1000;
int32_t ws_ovh_prev = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;
int32_t g_ws_bd_from_interp = 0;

namespace {
int32_t s_cfg_num = 4, s_cfg_den = 3;
int32_t s_full_2d = 0, s_auto_ui_squash = 0, s_gte_game_mode = 0, s_precise_nclip = 0;
// A negative override means none is set; 0 is a real override that asks for no margin.
int32_t s_margin_override = -1, s_cull_guard = 0, s_activation_guard = 0;
int32_t s_local_viewport = 0, s_local_slot = 0;

int32_t clamp256(int32_t v) { return v < 0 ? 0 : (v > 256 ? 256 : v); }
}  // namespace

extern "C" {

// Numerator and denominator fall back separately, so 0 and 9 are stored as 4 and 9. The mode
// argument is dropped and ws_mode keeps its value.
void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt,
                      int32_t mode) {
    // Stored for the later widescreen build; the mode stays 0 until its steps exist.
    s_cfg_num = num <= 0 ? 4 : num;
    s_cfg_den = den <= 0 ? 3 : den;
    (void)mode;
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    ws_nw_sync_target();
}
void gpu_ws_set_full_2d(int32_t flag) { s_full_2d = flag != 0; }
void gpu_ws_set_auto_ui_squash(int32_t flag) { s_auto_ui_squash = flag != 0; }
void gpu_ws_set_clear_reveal(int32_t flag) { ws_clear_reveal = flag != 0; }
void gpu_ws_set_gte_game_mode(int32_t flag) { s_gte_game_mode = flag != 0; }
void gpu_ws_set_precise_nclip(int32_t flag) {
    s_precise_nclip = flag != 0;
    gpu_pgxp_rederive_enable();
}
// Vertex tracking has three users: texture correction, geometry correction and precise nclip. It
// stays on while one of them wants it, so clearing the nclip flag alone does not take it from the
// other two. The result is pushed, not polled: call this again after a change to either correction
// setting.
void gpu_pgxp_rederive_enable(void) {
    if (gpu_texture_correction_enabled() || gte_geometry_correction_enabled())
        pgxp_set_enabled(1);
    else
        pgxp_set_enabled(s_precise_nclip);
}
void gpu_ws_set_margin_override(int32_t pixels) { s_margin_override = pixels; }
// Guards are clamped to 0..256, so -5 is stored as 0 and 300 as 256. The margin override is stored
// as given.
void gpu_ws_set_cull_guard_pixels(int32_t pixels) { s_cull_guard = clamp256(pixels); }
void gpu_ws_set_activation_guard_pixels(int32_t pixels) { s_activation_guard = clamp256(pixels); }
void gpu_ws_set_netplay_local_viewport(int32_t flag, int32_t slot) {
    s_local_viewport = flag != 0;
    // Slot 1 is stored as 1 and every other value as 0.
    s_local_slot = slot == 1;
    ws_nw_sync_target();
}

// A non-negative override is returned even though the mode is 0, and the aspect-cone test acts on
// it. The compare hooks below do not read it.
int32_t psx_ws_x_margin(void) { return s_margin_override >= 0 ? s_margin_override : 0; }
uint32_t psx_ws_activation_margin(void) { return 0; }
int32_t ws_nw_configured_offset(void) { return 0; }
int32_t ws_disp_w(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display width of 0 is replaced by 320, so callers get a usable width before a video mode
    // is set.
    return info.width ? info.width : 320;
}
int32_t ws_nw_present_width(void) { return ws_disp_w(); }
int32_t ws_nw_extra(void) { return 0; }
int32_t gpu_ws_present_native_43(void) { return 0; }
int32_t ws_game_mode(void) { return 0; }
int32_t ws_native_wide_active(void) { return 0; }
int32_t gpu_ws_precise_nclip_enabled(void) { return 0; }
void psx_ws_note_gte_project(int32_t) {}
int32_t gpu_last_frame_vertical_split_screen(void) { return 0; }
int32_t draw_area_wide_x_margin(void) { return 0; }
int32_t ws_local_viewport_draw_target(int32_t*) { return 0; }
void ws_nw_sync_target(void) { gr_wide_disable_target(); }

int32_t psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_slti_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_range_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_depth_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
int32_t psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
int32_t psx_ws_auto_cull_on(void) { return 0; }
int32_t psx_ws_is_cull_w_imm(int32_t) { return 0; }
// With a zero margin every site operation is the guest's own compare.
int32_t psx_ws_cull_sltiu(uint32_t rs, int32_t imm) {
    // The low half of rs is sign-extended and then compared unsigned, so one compare rejects both
    // sides of the range: with imm 320, 319 passes, 320 fails, and 0xFFFF (-1) becomes 0xFFFFFFFF
    // and fails.
    return (uint32_t)(int32_t)(int16_t)(rs & 0xFFFF) < (uint32_t)imm;
}
int32_t psx_ws_cull_slti(int32_t rs, int32_t imm) { return rs < imm; }
// The bound is the immediate in the low half of the instruction word, sign-extended: 0xFFF0 gives
// -16, so rs -20 answers 1 and rs -16 answers 0.
int32_t psx_ws_cull_slti_lower(int32_t rs, uint32_t word) {
    return rs < (int32_t)(int16_t)(word & 0xFFFF);
}
int32_t psx_ws_cull_bltz(int32_t rs) { return rs < 0; }
int32_t psx_ws_cull_vxrange(uint32_t rs, uint32_t word) {
    // Here rs is zero-extended, unlike in psx_ws_cull_sltiu. A negative immediate turns into a
    // huge unsigned bound that every 16-bit value is below.
    return (uint32_t)(uint16_t)rs < (uint32_t)(int32_t)(int16_t)(word & 0xFFFF);
}
int32_t psx_ws_screen_x_bound(int32_t x) { return x; }
int32_t psx_ws_player_x_bound(int32_t x) { return x; }
int32_t psx_ws_depth_bound(int32_t b) { return b; }
int32_t psx_ws_plane_nx(int32_t v) { return v; }
int32_t psx_ws_xclip_bound(int32_t v) { return v; }
int32_t psx_ws_cull_keep_result(int32_t vanilla, int32_t) { return vanilla; }
// A result of 0 means the site is not handled and out was not written, so the caller has to go on
// with its own value. The angle and aspect-cone site hooks below answer the same way.
int32_t psx_ws_cull_keep_site(uint32_t, uint32_t, int32_t, int32_t*) { return 0; }
int32_t psx_ws_angle_site(uint32_t, uint32_t, int32_t*) { return 0; }
int32_t psx_ws_angle_widen(int32_t a) { return a; }
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t) { return a; }
int32_t psx_ws_func_has_screen_cull(const uint32_t*, int32_t) { return 0; }
int32_t psx_ws_cull_bltz_at(const uint32_t*, int32_t, int32_t) { return 0; }
int32_t psx_ws_aspect_cone_site(CPUState*, uint32_t, uint32_t, int32_t, int32_t*) { return 0; }

void psx_ws_sprite_tag(CPUState*) {}
int32_t psx_ws_prim_is_tagged(void) { return 0; }
int32_t psx_ws_prim_in_backdrop(void) { return 0; }
int32_t psx_ws_is_backdrop_site(uint32_t) { return 0; }
// Not a plain identity: the upper half is discarded and the lower half sign-extended, so
// 0x0001FFF0 returns -16.
int32_t psx_ws_backdrop_x(int32_t x) { return (int32_t)(int16_t)(x & 0xFFFF); }
int32_t psx_ws_backdrop_preload(void) { return 0; }
int32_t psx_ws_backdrop_value(int32_t value, int32_t, int32_t) { return value; }
void psx_ws_backdrop_ring_note(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t, uint32_t, uint32_t) {}

void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_restore_linked_list_rank(int32_t) {}
uint16_t gpu_ws_ot_rank(void) { return 0xFFFF; }

int32_t ws_nw_explicit_hud_delta(int32_t* delta) {
    // The delta is cleared although the answer is 0, so a caller that adds it without testing the
    // result moves nothing.
    if (delta) *delta = 0;
    return 0;
}
int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
void ws_expand_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
int32_t ws_auto_ui_transform_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
int32_t ws_tagged_anchor(int32_t*) { return 0; }
int32_t ws_hud_pivot(int32_t x, int32_t) { return x; }
// The result is a size and not a flag, so the neutral answer is the input size; 0 would be an
// empty sprite.
int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t size) { return size; }

// Accepts four vertices in any order if they occupy the four different corners of their bounding
// box. Each corner owns one bit: (10,20), (50,20), (10,60), (50,60) set 1, 2, 4 and 8, giving 15.
// A vertex off the corners fails at once. A repeated vertex leaves a bit unset, and so does a box
// of zero width or height, because the earlier branch takes both matches.
int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]) {
    int32_t minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < 4; ++i) {
        if (xs[i] < minx) minx = xs[i];
        if (xs[i] > maxx) maxx = xs[i];
        if (ys[i] < miny) miny = ys[i];
        if (ys[i] > maxy) maxy = ys[i];
    }
    unsigned corners = 0;
    for (int i = 0; i < 4; ++i) {
        if (xs[i] == minx && ys[i] == miny) corners |= 1;
        else if (xs[i] == maxx && ys[i] == miny) corners |= 2;
        else if (xs[i] == minx && ys[i] == maxy) corners |= 4;
        else if (xs[i] == maxx && ys[i] == maxy) corners |= 8;
        else return 0;
    }
    return corners == 15;
}
void ws_clear_tag_tables(void) {}
void ws_reset_fmv_cache(void) {}

}  // extern "C"
