// Per-primitive widescreen rewrites asked by the GP0 decoder: sprite and HUD squash around
// anchors, automatic UI squash from the ordering-table prepass, native-wide HUD shifts into the
// corners, full-screen rectangles and backdrop quads stretched over the wide margins.
#include "gpu/gpu_internal.h"
#include "gpu/ws_internal.h"

namespace {

constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// Thirds rule relative to the viewport base: left edge, centre or right edge.
int32_t thirds_anchor(int32_t x, int32_t w, int32_t base, int32_t width) {
    // Six times the distance from the base to the primitive's centre, so the thirds compare
    // without division; 64 bits keep large coordinates from overflowing. With base 0 and width
    // 320, x 20 and w 60 give 300, below 640, so the left edge wins.
    const int64_t s = 6ll * x + 3ll * w - 6ll * base;
    if (s < 2ll * width) return base;
    // A centre exactly on a third passes neither strict test and gets the middle anchor.
    if (s > 4ll * width) return base + width;
    return base + width / 2;
}

void bounds4(const int32_t xs[4], const int32_t ys[4], int32_t& x0, int32_t& x1, int32_t& y0,
             int32_t& y1) {
    x0 = x1 = xs[0];
    y0 = y1 = ys[0];
    for (int i = 1; i < 4; ++i) {
        if (xs[i] < x0) x0 = xs[i];
        if (xs[i] > x1) x1 = xs[i];
        if (ys[i] < y0) y0 = ys[i];
        if (ys[i] > y1) y1 = ys[i];
    }
}

}  // namespace

extern "C" {

int32_t ws_hud_pivot(int32_t x, int32_t w) {
    return thirds_anchor(x, w, ws_local_viewport_base(), ws_disp_w());
}

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width) {
    return thirds_anchor(x, w, 0, width);
}

int32_t ws_auto_ui_anchor(int32_t* anchor) {
    using namespace gpu_core;
    // kNoSource has to be refused before the mask below, which would turn it into an ordinary RAM
    // address.
    if (!ws_auto_ui_squash || !ws_squash_live() || gp0_cmd_source_addr == kNoSource) return 0;
    const uint32_t n = gp0_words_needed > 16 ? 16 : gp0_words_needed;
    return ws_prepass_find_anchor(gp0_cmd_source_addr & 0x1FFFFCu, gp0_cmd_buf, n, anchor);
}

// Rewrites only the x values; y serves just the size tests. All four corners move about one
// anchor, so the quad keeps its shape apart from the narrower width.
void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]) {
    if (!ws_auto_ui_squash || psx_ws_prim_is_tagged() || !ws_axis_aligned_quad(xs, ys)) return;
    const int32_t B = ws_local_viewport_base(), W = ws_disp_w(), H = ws_visible_height();
    int32_t x0, x1, y0, y1;
    bounds4(xs, ys, x0, x1, y0, y1);
    if (x0 <= B && x1 >= B + W && y0 <= 0 && y1 >= H) return;
    // Large panels stay as they are: in a 320 by 240 view a 200 by 100 quad is skipped, while a
    // 300 by 20 bar can still be squashed.
    if (x1 - x0 > W / 2 && y1 - y0 > H / 4) return;
    int32_t a;
    if (!ws_auto_ui_anchor(&a)) return;
    for (int i = 0; i < 4; ++i) xs[i] = ws_squash_about(a, xs[i]);
    ws_prepass_count_transform();
}

// Returns 1 only after both *x and *w are rewritten; on 0 they are untouched, so
// ws_sprt_fixed_transform can go on to its next rule.
int32_t ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (!x || !w || *w <= 0 || !ws_auto_ui_squash || psx_ws_prim_is_tagged()) return 0;
    const int32_t B = ws_local_viewport_base(), W = ws_disp_w(), H = ws_visible_height();
    if (*x <= B && y <= 0 && *x + *w >= B + W && y + h >= H) return 0;
    if (*w > W / 2 && h > H / 4) return 0;
    int32_t a;
    if (!ws_auto_ui_anchor(&a)) return 0;
    *x = ws_squash_about(a, *x);
    *w = ws_squash_width(*w);
    ws_prepass_count_transform();
    return 1;
}

// Returns the new width, or 0 when the sprite is left alone. A tag wins over the prepass anchor,
// and the thirds pivot applies last, only with ws_hud_sprt set.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size) {
    if (!x || !ws_squash_live()) return 0;
    int32_t a;
    if (ws_tagged_anchor(&a)) {
        *x = ws_squash_about(a, *x);
        return ws_squash_width(size);
    }
    int32_t w = size;
    if (ws_auto_ui_transform_rect(x, y, &w, size)) return w;
    if (!ws_hud_sprt) return 0;
    *x = ws_squash_about(ws_hud_pivot(*x, size), *x);
    return ws_squash_width(size);
}

// A return of 1 means a tag was found, even when the delta is 0; on every 0 return the delta is 0
// too.
int32_t ws_nw_explicit_hud_delta(int32_t* delta) {
    using namespace gpu_core;
    if (delta) *delta = 0;
    if (ws_mode != 2 || gpu_ws_present_native_43() || gp0_cmd_source_addr == kNoSource) return 0;
    if (gp0_words_needed < 1 || gp0_words_needed > 12) return 0;
    const uint32_t s = gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (s > 0x1FFFFFu || (s & 3u) != 0) return 0;
    int32_t side = 0;
    if (!ws_hud_anchor_lookup(ws_hud_anchor_tags, s, gp0_words_needed, ws_frame(), &side))
        return 0;
    int32_t off = ws_nw_configured_offset();
    if (off < 0) off = 0;
    if (delta) *delta = off * side;
    return 1;
}

int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    using namespace gpu_core;
    if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
    const int32_t off = ws_nw_configured_offset();
    if (off <= 0) return 0;
    int32_t d;
    // An explicit tag settles the matter, so a delta of 0 keeps the primitive in place instead of
    // falling through to the thirds rule.
    if (ws_nw_explicit_hud_delta(&d)) return d;
    const uint32_t s = gp0_cmd_source_addr;
    const uint32_t sm = s & 0x1FFFFFFFu;
    // The low bound is inclusive and the high one exclusive; equal bounds switch the range off.
    const bool in_range = ws_nw_left_hud_lo < ws_nw_left_hud_hi && s != kNoSource &&
                          sm >= ws_nw_left_hud_lo && sm < ws_nw_left_hud_hi;
    if (!in_range && !ws_nw_hud_corners) return 0;
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    const int32_t B = ws_local_viewport_base(), W = ws_disp_w();
    const int32_t a = thirds_anchor(x, w, B, W);
    if (a == B) return -off;
    if (a == B + W) return off;
    return 0;
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (!x || !w || ws_mode != 2 || gpu_ws_present_native_43()) return;
    const int32_t B = ws_local_viewport_base(), W = ws_disp_w(), H = ws_visible_height();
    if (*x <= B && y <= 0 && *x + *w >= B + W && y + h >= H) {
        // Grows by the offset on each side: x 0 and w 320 with offset 53 become -53 and 426.
        const int32_t off = ws_nw_configured_offset();
        *x -= off;
        *w += 2 * off;
    }
}

void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]) {
    if (!ws_nw_backdrop || ws_mode != 2 || gpu_ws_present_native_43()) return;
    const int32_t off = ws_nw_configured_offset();
    if (off < 1) return;
    const int32_t B = ws_local_viewport_base(), W = ws_disp_w();
    int32_t x0, x1, y0, y1;
    bounds4(xs, ys, x0, x1, y0, y1);
    if (!(x0 <= B + 24 && x1 >= B + W - 24) || y1 - y0 <= 63) return;
    for (int i = 0; i < 4; ++i) {
        // Each corner must lie near a corner of the bounding box, which rejects skewed or rotated
        // quads.
        const bool near_x = xs[i] - x0 <= 24 || x1 - xs[i] <= 24;
        const bool near_y = ys[i] - y0 <= 24 || y1 - ys[i] <= 24;
        if (!near_x || !near_y) return;
    }
    // Scales about the view centre. With B 0, W 320 and offset 53, x 0 becomes 160 - 160 * 426 /
    // 320 = -53, and x 320 becomes 373.
    const int32_t C = B + W / 2;
    for (int i = 0; i < 4; ++i)
        xs[i] = C + (int32_t)ws_round_div((int64_t)(xs[i] - C) * (W + 2 * off), W);
}

}  // extern "C"
