// Geometry-correction, PGXP, kernel-bless and scanline commands.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/gte/gte.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/pgxp.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

void handle_geom_correction(int id, const char*)
{
    uint32_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    uint64_t p[10] = {};
    pgxp_get_stats(p);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,"
        "\"texcorr\":{\"attempts\":%" PRIu64 ",\"armed\":%" PRIu64 ",\"no_correction\":%" PRIu64 ",\"no_source\":%" PRIu64
        ",\"no_depth\":%" PRIu64 "},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,"
        "\"cpu_mode\":%d,\"tolerance\":%.3f,\"lookups\":%" PRIu64 ",\"dataflow_hit\":%" PRIu64 ",\"fallback_hit\":%" PRIu64
        ",\"native\":%" PRIu64 ",\"value_mismatch\":%" PRIu64 ",\"trunc_reject\":%" PRIu64 ",\"tolerance_reject\":%" PRIu64
        ",\"w_valid\":%" PRIu64 ",\"produced\":%" PRIu64 ",\"swc2_stores\":%" PRIu64 "}}",
        id, gte_geometry_correction_enabled(), hits, static_cast<unsigned>(gpu_texture_correction_hits()), tc[0], tc[1],
        tc[2], tc[3], tc[4], lookups, unrec, ambig, pgxp_enabled(), pgxp_cpu_mode(),
        static_cast<double>(pgxp_tolerance()), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
}

void handle_pgxp(int id, const char* req)
{
    int32_t v = -1;
    const bool geometry = json_has_int(req, "geometry", &v) && v >= 0;
    if (geometry) gte_geometry_correction_set(v != 0);
    if (json_has_int(req, "texture", &v) && v >= 0)
        gpu_texture_correction_set(v != 0);
    else if (geometry)
        gpu_texture_correction_set(gpu_texture_correction_enabled());  // works out the PGXP switch again
    if (json_has_int(req, "cpu_mode", &v) && v >= 0) pgxp_set_cpu_mode(v != 0);
    if (const char* p = std::strstr(req, "\"tolerance\"")) {
        p += std::strlen("\"tolerance\"");
        while (*p == ' ' || *p == '"' || *p == ':') ++p;
        if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-') pgxp_set_tolerance(static_cast<float>(std::strtod(p, nullptr)));
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"suppress\":%u,"
                          "\"active\":%d}",
                          id, pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()),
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

void handle_scanline(int id, const char* req)
{
    const float strength = g_video_scanline_strength;
    const int on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1);
    const int sw = on < 0 ? psx_video_get_scanlines() : (on != 0);
    const float st = (pct >= 0 && pct <= 100) ? static_cast<float>(pct) / 100.0f : strength;
    psx_video_set_scanlines(sw, st);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, psx_video_get_scanlines(),
                          static_cast<int>(g_video_scanline_strength * 100.0f + 0.5f));
}

}  // namespace dbgsrv
