/* Widescreen: configuration, the queries the GTE, the interpreter, the DMA walker and the GP0
 * decoder ask, and the guest-code site hooks. With widescreen off (mode 0) every query answers
 * "no margin" and every hook returns its input. Plain C: generated code and overlay shards call the site hooks. */
#ifndef PSX_GPU_WIDESCREEN_H
#define PSX_GPU_WIDESCREEN_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- configuration state read by other widescreen-aware code ---- */
extern int32_t ws_mode;
extern int32_t ws_xnum;
extern int32_t ws_xden;
extern uint32_t ws_anchor_addr;
extern int32_t ws_hud_sprt;
extern int32_t ws_clear_reveal;
extern int32_t ws_last_3d_stamp;
extern int32_t ws_sust_ovh_stamp;
extern int32_t ws_ovh_prev;
extern uint32_t g_ws_backdrop_lo;
extern uint32_t g_ws_backdrop_hi;
extern int32_t g_ws_bd_from_interp;

/* ---- setters (start-up, front end) ---- */
void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt,
                      int32_t mode);
void gpu_ws_set_full_2d(int32_t flag);
void gpu_ws_set_auto_ui_squash(int32_t flag);
void gpu_ws_set_clear_reveal(int32_t flag);
void gpu_ws_set_gte_game_mode(int32_t flag);
void gpu_ws_set_precise_nclip(int32_t flag);
void gpu_pgxp_rederive_enable(void);
void gpu_ws_set_margin_override(int32_t pixels);
void gpu_ws_set_cull_guard_pixels(int32_t pixels);
void gpu_ws_set_activation_guard_pixels(int32_t pixels);
void gpu_ws_set_netplay_local_viewport(int32_t flag, int32_t slot);
/* Site tables and switches of a game's widescreen description, as start-up pushes them. */
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_bg2d_set_parent_links(int32_t flag);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int32_t count);
void gpu_ws_set_nw_hud_corners(int32_t flag);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int32_t flag);
void gpu_ws_set_nw_flat_backdrop(int32_t flag);
void gpu_ws_set_nw_phase_backdrop(int32_t flag);
void gpu_ws_set_nw_textured_edges(int32_t flag, int32_t scale);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int32_t count);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t bias_count, const uint32_t* slti,
                                    int32_t slti_count, const uint32_t* range, int32_t range_count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* addrs, int32_t count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* addrs, int32_t count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* addrs, int32_t count);
void gpu_ws_set_depth_cull_sites(const uint32_t* addrs, int32_t count);
void gpu_ws_set_plane_nx_sites(const uint32_t* addrs, int32_t count);
void gpu_ws_set_xclip_load_sites(const uint32_t* addrs, int32_t count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* results,
                                int32_t count);
void gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int32_t count);
/* settings: forward address, object type offset, object/x/z/y register defaults, hysteresis
 * pixels, queue reserve. */
void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* cosines,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* queue_guards, int32_t count,
                            const uint32_t settings[8], const uint32_t queue_count_addrs[3],
                            const int32_t queue_capacities[3], const uint32_t queue_type_masks[3]);
void gpu_ws_set_auto_hooks(int32_t screen_x, int32_t backdrop);
void gpu_ws_set_cull_imms(const uint32_t* w_imms, int32_t w_count, const uint32_t* h_imms, int32_t h_count);
void psx_ws_set_backdrop_sites(const uint32_t* addrs, int32_t count);

/* ---- queries ---- */
int32_t psx_ws_x_margin(void);
uint32_t psx_ws_activation_margin(void);
int32_t ws_nw_configured_offset(void);
int32_t ws_disp_w(void);
int32_t ws_nw_present_width(void);
int32_t ws_nw_extra(void);
int32_t gpu_ws_present_native_43(void);
int32_t ws_game_mode(void);
int32_t ws_native_wide_active(void);
int32_t gpu_ws_precise_nclip_enabled(void);
void psx_ws_note_gte_project(int32_t n);
int32_t gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int32_t* split, int32_t* left_age, int32_t* right_age);
int32_t gpu_ws_netplay_local_viewport_base_x(void);
int32_t gpu_ws_netplay_local_viewport_width(void);
int32_t draw_area_wide_x_margin(void);
int32_t ws_local_viewport_draw_target(int32_t* x);
void ws_nw_sync_target(void);

/* ---- cull sites (interpreter and generated code) ---- */
int32_t psx_ws_is_cull_bias_site(uint32_t pc);
int32_t psx_ws_is_cull_slti_site(uint32_t pc);
int32_t psx_ws_is_cull_range_site(uint32_t pc);
int32_t psx_ws_is_cull_slti_lower_site(uint32_t pc);
int32_t psx_ws_is_cull_negsub_site(uint32_t pc);
int32_t psx_ws_is_cull_vxrange_site(uint32_t pc);
int32_t psx_ws_is_cull_depth_site(uint32_t pc);
int32_t psx_ws_is_cull_plane_nx_site(uint32_t pc);
int32_t psx_ws_is_cull_xclip_load_site(uint32_t pc);
int32_t psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int32_t psx_ws_auto_cull_on(void);
int32_t psx_ws_is_cull_w_imm(int32_t value);
int32_t psx_ws_cull_sltiu(uint32_t rs, int32_t imm);
int32_t psx_ws_cull_slti(int32_t rs, int32_t imm);
int32_t psx_ws_cull_slti_lower(int32_t rs, uint32_t word);
int32_t psx_ws_cull_bltz(int32_t rs);
int32_t psx_ws_cull_vxrange(uint32_t rs, uint32_t word);
int32_t psx_ws_screen_x_bound(int32_t x);
int32_t psx_ws_player_x_bound(int32_t x);
int32_t psx_ws_depth_bound(int32_t b);
int32_t psx_ws_plane_nx(int32_t v);
int32_t psx_ws_xclip_bound(int32_t v);
int32_t psx_ws_cull_keep_result(int32_t vanilla, int32_t forced);
int32_t psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int32_t vanilla, int32_t* out);
int32_t psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out);
int32_t psx_ws_angle_widen(int32_t a);
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m);
int32_t psx_ws_func_has_screen_cull(const uint32_t* words, int32_t n);
int32_t psx_ws_cull_bltz_at(const uint32_t* words, int32_t n, int32_t i);
int32_t psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t word, int32_t vanilla,
                                int32_t* out);
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t vanilla, uint32_t object, int32_t x,
                                  int32_t z, int32_t y);
int32_t psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t f0, int32_t f1,
                                    int32_t f2, int32_t cos, int32_t margin);
/* pc with bit 31 set and the site's eight counters: calls, identity, vanilla keeps, visible
 * keeps, guard keeps, hysteresis keeps, outside rejects, queue rejects. */
int32_t gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* out_pc, uint64_t counters[8]);
void gpu_ws_aspect_cone_debug(uint64_t counters[8], uint32_t high_water[3]);
void gpu_ws_angle_debug(uint64_t* calls, uint64_t* identity, uint32_t* max_in, uint32_t* max_out);

/* The widescreen debug record, field by field in the order reports print it. */
typedef struct GpuWsDebug {
    int32_t configured;        /* squash numerator differs from the denominator */
    int32_t active;            /* configured and the frame not presented 4:3 */
    int32_t game_mode, present_native_43, x_margin, activation_margin;
    int32_t squash_num, squash_den;
    int32_t mode;              /* 0 off, 1 squash, 2 native wide */
    int32_t nw_extra;          /* twice the native-wide offset */
    uint64_t cur_frame;
    uint32_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
    int32_t auto_ui_configured, auto_ui_dense;
    uint32_t auto_ui_ot_rank;  /* 0xFFFFFFFF when no walk ranked a packet */
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t aspect_cone[8];   /* calls, identity, vanilla, visible, guard, hysteresis keeps, outside, queue rejects */
    uint32_t aspect_cone_queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
} GpuWsDebug;
/* Fills the record; a null pointer is ignored. */
void gpu_ws_get_debug(GpuWsDebug* out);

/* ---- tagging and backdrop ---- */
void psx_ws_sprite_tag(CPUState* cpu);
void gpu_ws_tag_hud_prim(uint32_t packet, int32_t side);
void gpu_ws_tag_black_reveal_rect(uint32_t packet);
void gpu_ws_tag_repeat_rect(uint32_t packet, int32_t repeat);
int32_t ws_bg_phase_note(int32_t op);
int32_t psx_ws_backdrop_ring_json(char* buf, int32_t size);
/* Backdrop settings read by the renderers' wide passes; only the debug server changes them.
 * Margin mode: negative widens whole rows, positive widens columns, 0 is off. */
extern int32_t g_ws_bd_margin, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh,
    g_ws_bd_phase_mode;
/* Debug selection of backdrop packets by guest address (low 29 bits) and CLUT, and its counters. */
extern int32_t g_dbg_mode, g_dbg_match_n, g_dbg_match_tagged;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint16_t g_dbg_clut;
/* The last presented frame's stretched backdrop group, copied by the renderer at each present. */
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off,
    g_bdg_src_lo, g_bdg_src_hi;
void gpu_ws_set_nw_hud_tag_rects(int32_t flag);
int32_t gpu_ws_nw_flat_backdrop_enabled(void);
/* Textured-edge stretch percentage of native-wide rendering: 0 (unset) or 100..400. */
extern int32_t g_ws_tex_edge_pct;
void psx_ws_dbg_gate_frame_snapshot(void);
int32_t psx_ws_auto_backdrop_on(void);
int32_t psx_ws_prim_is_tagged(void);
int32_t psx_ws_prim_in_backdrop(void);
int32_t psx_ws_is_backdrop_site(uint32_t pc);
int32_t psx_ws_backdrop_x(int32_t x);
int32_t psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_value(int32_t value, int32_t flag, int32_t word);
/* A backdrop preload site (kind k 1 or 2, offset d, from the site classifier) met with the given
 * operand: the destination's value; notes the event and publishes the backdrop window from the
 * game's registers (s4 list base, s7 count). */
uint32_t psx_ws_backdrop_preload_site(CPUState* cpu, uint32_t pc, int32_t k, int32_t d, uint32_t operand);
void psx_ws_backdrop_ring_note(uint32_t pc, int32_t k, int32_t wc, int32_t o, int32_t fin,
                               int32_t ext, int32_t cam, int32_t cnt, uint32_t base, uint32_t dl);

/* ---- background layers (generated code of games that stream tile columns) ---- */
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_kvt6_bg_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_kvt6_bg_startcol(int32_t col);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_kvt6_bg_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_kvt6_bg_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_kvt6_bg_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t n, int32_t cap);
int32_t psx_ws_kvt6_bg_undercap(int32_t n);
uint32_t psx_ws_kvt6_bg_bufbase(uint32_t a);
void psx_ws_kvt6_bg_stage_init(void);
void psx_ws_kvt6_bg_refill_all(void);
/* One ring column from the map: mode 1 writes, 2 compares (count, mismatches), else reads.
 * 0 = no map, 1 = done, 2 = x outside the layer's map pages. */
int32_t bg2d_fill_column(uint32_t layer, int32_t x, int32_t y, int32_t sx, int32_t mode,
                         int32_t* count, int32_t* mismatches);
/* Entries compared over every layer and native column; the mismatches through the pointer. */
int32_t gpu_ws_kvt6_validate(int32_t* mismatches);
void gpu_ws_kvt6_set_freshfix(int32_t flag);
int32_t gpu_ws_kvt6_freshfix_get(void);
int32_t gpu_ws_kvt6_refill_cols(void);
uint32_t gpu_ws_kvt6_void_generation(void);

/* ---- GPU linked-list walk (DMA channel 2) ---- */
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_restore_linked_list_rank(int32_t rank);
/* Ordering-table rank of the packet being decoded; 0xFFFF while no walk ranks it. */
uint16_t gpu_ws_ot_rank(void);

/* Group record of the UI grouping: x relative to the viewport; anchor 0, W/2 or W on return. */
typedef struct WsUiGroup {
    uint32_t key;
    int32_t x, w, y, h;
    int32_t anchor;
    uint32_t root;
} WsUiGroup;
void ws_ui_group_assign(WsUiGroup* records, int32_t n, int32_t width, int32_t dense);
typedef struct WsPrepassDebug {
    uint32_t items, nodes;
    int32_t rank, dense;
    /* opcode, not_axis, degenerate, too_big, cap, rank, stale */
    uint32_t rejects[7];
    uint32_t drops;
    uint64_t candidates, transforms;
} WsPrepassDebug;
void gpu_ws_prepass_debug(WsPrepassDebug* out);
/* Item i of the prepass result: x relative to the viewport, width, absolute anchor, group root. */
int32_t gpu_ws_prepass_item(uint32_t i, int32_t* x, int32_t* w, int32_t* anchor, uint32_t* root);
int32_t psx_ws_ui_groups_json(char* buf, int32_t size);

/* ---- GP0 decoder steps ---- */
int32_t ws_auto_ui_anchor(int32_t* anchor);
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);
int32_t ws_nw_explicit_hud_delta(int32_t* delta);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]);
void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]);
int32_t ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int32_t ws_tagged_anchor(int32_t* anchor);
int32_t ws_hud_pivot(int32_t x, int32_t w);
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size);
int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);
/* Census of drawing packets (diagnostic commands only). The dump names a file in the working
 * directory: rows written, 0 when no census exists, -1 when refused or not opened, -2 when a
 * write or the close failed (the file is then incomplete). */
void gpu_ws_census_set(int32_t on);
uint64_t gpu_ws_census_seq(void);
int32_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char* path);
/* 1 when the dump takes the path: a plain file name (no '/', '\\' or ':', no ".."), else 0. */
int32_t gpu_ws_census_name_ok(const char* path);
/* Clears the valid flags of the HUD-anchor, reveal-clear and repeat-rect tag tables. */
void ws_clear_tag_tables(void);
/* Invalidates the movie-frame presentation cache. */
void ws_reset_fmv_cache(void);

#ifdef __cplusplus
}
#endif

#endif
