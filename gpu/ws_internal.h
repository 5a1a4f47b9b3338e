// State and helpers shared by the widescreen files of the GPU (not part of the public header).
#ifndef PSX_GPU_WS_INTERNAL_H
#define PSX_GPU_WS_INTERNAL_H

#include <stdint.h>

#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"

// Configuration (ws_modes.cpp).
extern int32_t ws_cfg_num, ws_cfg_den;
extern int32_t ws_margin_override, ws_cull_guard_pixels, ws_activation_guard_pixels;
extern int32_t ws_full_2d, ws_auto_ui_squash, ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
extern int32_t ws_local_viewport_cfg, ws_local_viewport_slot;
extern int32_t ws_last_tag_stamp;
extern int32_t ws_gte_prev_verts, ws_sust_world3d_stamp;

// Tagging (ws_tagging.cpp).
extern int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_nw_backdrop, ws_nw_flat_backdrop,
    ws_nw_phase_backdrop, ws_nw_textured_edges;
extern uint32_t ws_nw_left_hud_lo, ws_nw_left_hud_hi;

struct WsGuard {
    uint32_t count;
    uint64_t hash;
};
// Guarded tag entry of the HUD-anchor, reveal-clear and repeat-rectangle tables.
struct WsHudTag {
    uint8_t used;
    uint32_t key, stamp;
    int32_t side;      // HUD anchor side, or the repeat period
    WsGuard guard;
};
extern WsHudTag ws_hud_anchor_tags[256];
extern WsHudTag ws_reveal_clear_tags[256];
extern WsHudTag ws_repeat_rect_tags[256];

int32_t ws_hud_anchor_lookup(const WsHudTag* table, uint32_t address, uint32_t count,
                             uint32_t frame, int32_t* side);
// Guard over count packet words (FNV-1a 64 over the bytes, then the count folded in).
WsGuard ws_prepass_packet_guard(const uint32_t* words, uint32_t count);
constexpr uint64_t kWsEmptyGuardHash = 0x44BD2BD473CCF799ull;

// Prepass (ws_ot_prepass.cpp): the anchor of the prepass item at a packet address.
int32_t ws_prepass_find_anchor(uint32_t source, const uint32_t* words, uint32_t count,
                               int32_t* anchor);
void ws_prepass_empty(void);
void ws_prepass_count_transform(void);

// GP0 drawing steps (ws_draw.cpp).
struct WsRepeatPiece {
    int32_t x, w, u;
};
void ws_draw_note_packet(uint8_t cmd);
bool ws_draw_area_wide_target(int32_t* target);
void ws_draw_reveal_clear(int32_t raw_y, int32_t height);
// Pieces of the margins covered by the repeated copies of a tagged rectangle (at most 128).
int32_t ws_draw_repeat_pieces(int32_t x, int32_t width, int32_t u, WsRepeatPiece* out);
extern int32_t ws_census_on;
extern uint32_t ws_ovh_frame;
extern int32_t ws_ovh_count, ws_last_ovh_stamp;

inline uint32_t ws_frame(void) { return (uint32_t)s_frame_count; }

// a / b rounded half away from zero (b > 0).
inline int64_t ws_round_div(int64_t a, int64_t b) { return (a + (a >= 0 ? b / 2 : -(b / 2))) / b; }
// x squashed around an anchor by the squash ratio.
inline int32_t ws_squash_about(int32_t anchor, int32_t x) {
    return anchor + (int32_t)ws_round_div((int64_t)(x - anchor) * ws_xnum, ws_xden);
}
inline int32_t ws_squash_width(int32_t w) {
    const int32_t r = (ws_xnum * w + ws_xden / 2) / ws_xden;
    return r < 1 ? 1 : r;
}
// Squash active and the frame not presented 4:3.
inline bool ws_squash_live(void) { return ws_xnum != ws_xden && !gpu_ws_present_native_43(); }
int32_t ws_local_viewport_base(void);
int32_t ws_visible_height(void);

#endif
