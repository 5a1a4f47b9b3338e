// Geometry-correction, PGXP, kernel-bless and scanline commands.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/gte/gte.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

// Takes all its readings first, then builds one JSON object in a 4096-byte buffer through a run of
// fmt calls. Each call adds a fragment that is not valid JSON by itself: the ws object opens in
// one call and closes in the last, so a new field must go inside the right fragment and keep its
// trailing comma.
void handle_gpu_state(int id, const char*)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    int hx1 = 0, hx2 = 0, vy1 = 0, vy2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&hx1, &hx2, &vy1, &vy2, &hres1, &hres2);
    const uint32_t stat = gpu_read_gpustat();  // the guest's read, poll workaround included
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    // Six values with two meanings: entries 0 to 3 are the drawing area and print as unsigned,
    // entries 4 and 5 are the drawing offset and print as signed, since an offset may be negative.
    int area[6] = {};
    gpu_get_draw_area(area);
    int32_t split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    GpuWsDebug w;
    gpu_ws_get_debug(&w);
    ReplyText t(4096);
    if (!t.ok()) return send_error(id, "alloc failed");
    // The reply's height is visible_height and its screen_offset_y is vertical_centre. Depth is
    // given twice, as a bit count (24 or 15) and as the raw flag.
    t.fmt("{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
          "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,",
          id, d.x, d.y, d.width, d.visible_height, d.vertical_centre, d.depth24 ? 24 : 15, d.depth24, d.display_disabled);
    t.fmt("\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",",
          static_cast<unsigned>(hx1), static_cast<unsigned>(hx2), static_cast<unsigned>(vy1), static_cast<unsigned>(vy2),
          static_cast<unsigned>(hres1), static_cast<unsigned>(hres2), stat);
    t.fmt("\"gp0_writes\":%" PRIu64 ",\"gp0_nop\":%" PRIu64 ",\"gp0_fill\":%" PRIu64 ",\"gp0_draw\":%" PRIu64
          ",\"gp0_env\":%" PRIu64 ",\"gp0_copy\":%" PRIu64 ",",
          gpu_get_gp0_count(), nop, fill, draw, env, copy);
    t.fmt("\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,\"left_age\":%d,"
          "\"right_age\":%d},",
          static_cast<unsigned>(area[0]), static_cast<unsigned>(area[1]), static_cast<unsigned>(area[2]),
          static_cast<unsigned>(area[3]), area[4], area[5], split, left_age, right_age);
    t.fmt("\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
          "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%" PRIu64 ",",
          w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin, w.squash_num,
          w.squash_den, w.mode, w.nw_extra, w.cur_frame);
    t.fmt("\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,"
          "\"last_ovh_frame\":%u,",
          w.last_tag_frame, w.last_3d_frame, w.gte_verts, w.last_world3d_frame, w.ovh_prims, w.last_ovh_frame);
    t.fmt("\"auto_ui\":{\"configured\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%" PRIu64 ",\"transforms\":%" PRIu64
          "},",
          w.auto_ui_configured, w.auto_ui_dense, w.auto_ui_ot_rank, w.auto_ui_candidates, w.auto_ui_transforms);
    // These counters are known only by position, so the names in the format below must stay in the
    // order of c[0] to c[7]. Swapping two names would still compile and would report the wrong
    // counts.
    const uint64_t* c = w.aspect_cone;
    t.fmt("\"aspect_cone\":{\"calls\":%" PRIu64 ",\"identity_43\":%" PRIu64 ",\"vanilla_keep\":%" PRIu64
          ",\"visible_keep\":%" PRIu64 ",\"guard_keep\":%" PRIu64 ",\"hysteresis_keep\":%" PRIu64
          ",\"outside_reject\":%" PRIu64 ",\"queue_reject\":%" PRIu64 ",\"queue_highwater\":[%u,%u,%u]},",
          c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], w.aspect_cone_queue_highwater[0],
          w.aspect_cone_queue_highwater[1], w.aspect_cone_queue_highwater[2]);
    // The three closing braces end terrain_angle, then ws, then the whole reply, so anything added
    // after this call would fall outside the object.
    t.fmt("\"terrain_angle\":{\"calls\":%" PRIu64 ",\"identity_43\":%" PRIu64 ",\"max_vanilla\":%u,\"max_widened\":%u}}}",
          w.angle_calls, w.angle_identity_43, w.angle_max_vanilla, w.angle_max_widened);
    t.send();
}

// Joins three sets of counters in one reply: the GTE vertex lookups, the texture correction
// attempts and the PGXP statistics. The name lookups occurs twice with different sources: the
// outer one comes from the GTE, the one inside pgxp is p[0].
void handle_geom_correction(int id, const char*)
{
    uint32_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    uint64_t p[10] = {};
    pgxp_get_stats(p);
    // A double that is infinite or not a number prints through %.3f as a bare word that JSON does
    // not allow, which is why the tolerance passes through finite_num before it reaches the
    // format.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,"
        "\"texcorr\":{\"attempts\":%" PRIu64 ",\"armed\":%" PRIu64 ",\"no_correction\":%" PRIu64 ",\"no_source\":%" PRIu64
        ",\"no_depth\":%" PRIu64 "},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,"
        "\"cpu_mode\":%d,\"tolerance\":%.3f,\"lookups\":%" PRIu64 ",\"dataflow_hit\":%" PRIu64 ",\"fallback_hit\":%" PRIu64
        ",\"native\":%" PRIu64 ",\"value_mismatch\":%" PRIu64 ",\"trunc_reject\":%" PRIu64 ",\"tolerance_reject\":%" PRIu64
        ",\"w_valid\":%" PRIu64 ",\"produced\":%" PRIu64 ",\"swc2_stores\":%" PRIu64 "}}",
        id, gte_geometry_correction_enabled(), hits, static_cast<unsigned>(gpu_texture_correction_hits()), tc[0], tc[1],
        tc[2], tc[3], tc[4], lookups, unrec, ambig, pgxp_enabled(), pgxp_cpu_mode(),
        finite_num(static_cast<double>(pgxp_tolerance())), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
}

// Each member is optional, and a negative integer counts as absent, so a request that names no
// setting changes nothing and just reads the state. For example, geometry 1 with texture 0 turns
// the first on and the second off, and leaves cpu_mode and the tolerance alone.
void handle_pgxp(int id, const char* req)
{
    // The tolerance first: a value the float cannot hold (1e300, inf, nan) refuses the request
    // before anything is applied.
    bool set_tolerance = false;
    float tolerance = 0;
    // The tolerance is a fraction, so it is found by searching the raw request text instead of
    // using the integer helpers. The skip loop passes over the colon, spaces and quotes, so 0.5 is
    // read the same way with or without quotes around it.
    if (const char* p = std::strstr(req, "\"tolerance\"")) {
        p += std::strlen("\"tolerance\"");
        while (*p == ' ' || *p == '"' || *p == ':') ++p;
        // Text that does not start like a number, such as null, leaves set_tolerance false, and
        // the current tolerance stays without an error.
        if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-') {
            tolerance = static_cast<float>(std::strtod(p, nullptr));
            // The test is made on the float and not on the double: 1e300 is a finite double but
            // becomes infinite once narrowed.
            if (!std::isfinite(tolerance)) return send_error(id, "tolerance: not a finite number");
            set_tolerance = true;
        }
    }
    int32_t v = -1;
    const bool geometry = json_has_int(req, "geometry", &v) && v >= 0;
    if (geometry) gte_geometry_correction_set(v != 0);
    // Runs after the geometry setter because the texture setter also settles the PGXP switch. When
    // only geometry was given, the texture setting is written back with its own current value just
    // to get that effect.
    if (json_has_int(req, "texture", &v) && v >= 0)
        gpu_texture_correction_set(v != 0);
    else if (geometry)
        gpu_texture_correction_set(gpu_texture_correction_enabled());  // works out the PGXP switch again
    if (json_has_int(req, "cpu_mode", &v) && v >= 0) pgxp_set_cpu_mode(v != 0);
    if (set_tolerance) pgxp_set_tolerance(tolerance);
    // The values are read back after the setters have run, so the client sees the state in force
    // and not an echo of its request.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"suppress\":%u,"
                          "\"active\":%d}",
                          id, pgxp_enabled(), pgxp_cpu_mode(), finite_num(static_cast<double>(pgxp_tolerance())),
                          pgxp_test_suppress_depth(), pgxp_test_active());
}

void handle_kernel_bless(int id, const char*)
{
    uint64_t s[6] = {};
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%" PRIu64 ",\"clean\":%" PRIu64 ",\"mismatch\":%" PRIu64
                          ",\"native_hits\":%" PRIu64 ",\"verifies\":%" PRIu64 ",\"invalidations\":%" PRIu64 "}",
                          id, s[0], s[1], s[2], s[3], s[4], s[5]);
}

// The setter takes the switch and the strength together, so whichever the request leaves out is
// filled in with its present value. A pct outside 0 to 100 counts as left out.
void handle_scanline(int id, const char* req)
{
    const float strength = g_video_scanline_strength;
    const int on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1);
    const int sw = on < 0 ? psx_video_get_scanlines() : (on != 0);
    const float st = (pct >= 0 && pct <= 100) ? static_cast<float>(pct) / 100.0f : strength;
    psx_video_set_scanlines(sw, st);
    // Read from the global after the setter has run. Adding 0.5 before the cast rounds to the
    // nearest percent: a pct of 35 is stored as about 0.35, gives about 35.5 here and is reported
    // as 35, even if the float lies slightly below the exact value.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, psx_video_get_scanlines(),
                          static_cast<int>(g_video_scanline_strength * 100.0f + 0.5f));
}

}  // namespace dbgsrv
