// The widescreen site tables a game describes: accepted while the widescreen engine is off.
#include "gpu/widescreen.h"

extern "C" {

// Takes a game's widescreen site tables and switches and discards them, so start-up can push a
// description whether or not it has any effect. The bodies are empty: pointers are not read,
// counts are not checked and nothing is retained, so null tables are accepted and a caller's
// arrays need not outlive the call. The cull-site queries in widescreen_seams.cpp therefore answer
// 0 whatever was pushed.
void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void gpu_ws_set_gameplay_state_gate(uint32_t, const uint32_t*, int32_t) {}
void gpu_ws_set_nw_hud_corners(int32_t) {}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t, uint32_t) {}
void gpu_ws_set_nw_backdrop(int32_t) {}
void gpu_ws_set_nw_flat_backdrop(int32_t) {}
void gpu_ws_set_nw_phase_backdrop(int32_t) {}
void gpu_ws_set_nw_textured_edges(int32_t, int32_t) {}
void gpu_ws_set_signed_x_bound_sites(const uint32_t*, const uint32_t*, int32_t) {}
// Three independent lists, each with its own count, matching the separate bias, slti and range
// site queries.
void gpu_ws_set_explicit_cull_sites(const uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*, int32_t) {}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t*, int32_t) {}
void gpu_ws_set_negsub_cull_sites(const uint32_t*, int32_t) {}
void gpu_ws_set_vxrange_cull_sites(const uint32_t*, int32_t) {}
void gpu_ws_set_depth_cull_sites(const uint32_t*, int32_t) {}
void gpu_ws_set_plane_nx_sites(const uint32_t*, int32_t) {}
void gpu_ws_set_xclip_load_sites(const uint32_t*, int32_t) {}
void gpu_ws_set_cull_keep_sites(const uint32_t*, const uint32_t*, const int32_t*, int32_t) {}
void gpu_ws_set_angle_sites(const uint32_t*, const uint32_t*, int32_t) {}
void gpu_ws_set_aspect_cone(const uint32_t*, const uint32_t*, const int32_t*, const int32_t*, const int32_t*,
                            const int32_t*, const int32_t*, const int32_t*, int32_t, const uint32_t*,
                            const uint32_t*, const int32_t*, const uint32_t*)
{
}
void gpu_ws_set_auto_hooks(int32_t, int32_t) {}
// Width and height immediates are separate lists, so their counts may differ.
void gpu_ws_set_cull_imms(const uint32_t*, int32_t, const uint32_t*, int32_t) {}
void psx_ws_set_backdrop_sites(const uint32_t*, int32_t) {}

}
