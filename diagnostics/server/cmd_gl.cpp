// Renderer coherence, presentation and frame-performance commands: the OpenGL renderer's
// coherence and present rings, the front end's present ring, the frame timing aggregate, three
// OpenGL renderer switches and the comparison of the OpenGL copy of VRAM with the CPU copy.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "renderers/gl/gl_renderer.h"

namespace dbgsrv {

namespace {

// The default passes through the same bounds as a value that was sent, so the result lies between
// lo and hi in either case. Callers depend on this to size buffers and arrays.
int32_t clamp_member(const char* req, const char* name, int32_t dflt, int32_t lo, int32_t hi)
{
    const int32_t v = json_get_int(req, name, dflt);
    return v < lo ? lo : v > hi ? hi : v;
}

// The position in the table is the event's kind number, so names can be appended but not
// reordered. The coherence ring's test for kinds 10 and 11 refers to "peek" and "diff" here.
const char* coh_kind_name(uint8_t kind)
{
    static const char* const kNames[] = {"?",    "flush", "fill",    "copy_src", "copy", "draw",
                                         "pack", "ensure", "present", "upload",  "peek", "diff"};
    // The bound follows the table's length, so an appended name is picked up without touching this
    // line.
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Names the renderer's own path numbers. They differ from the front end's below: "blank" is 3 here
// and 0 there, so the two tables can't be merged.
const char* gl_path_name(uint8_t path)
{
    static const char* const kNames[] = {"vram", "wide", "cpu", "blank", "interp"};
    // The bound is written out, so a sixth name needs a change here too.
    return path < 5 ? kNames[path] : "?";
}

// Serves the front end's present ring; an unknown number is shown as "?" and does not index past
// the table.
const char* frontend_path_name(uint8_t kind)
{
    static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
    return kind < 4 ? kNames[kind] : "?";
}

// Gives the first sequence number of the newest n events: 500 events and n = 200 give 300, while
// 150 events give 0. Comparing before subtracting prevents a wrap below zero. n must be positive,
// which the callers get from clamp_member.
uint64_t first_of(uint64_t total, int32_t n) { return total > static_cast<uint64_t>(n) ? total - n : 0; }

// The 18 doubles of one frame-performance class, in the aggregate's order.
enum PerfField {
    // These are indexes into the array the renderer fills, so the order is a contract with it.
    // kPerfFields comes last and therefore equals the number of fields, which also sizes the
    // arrays.
    kFrames, kTotalAvg, kTotalMax, kEmuCpuAvg, kPresentWallAvg, kSceneGpuAvg, kSceneGpuMax, kPresentGpuAvg,
    kPresentGpuMax, kPrimsAvg, kMirrorGpuAvg, kMirrorGpuMax, kMirrorPassesAvg, kCpuFlushAvg, kCpuWideAvg,
    kBatchesAvg, kWideSetsAvg, kFboCreatesAvg, kPerfFields
};
// Adding or removing a field without adjusting the record size stops the build: 18 * 8 = 144. A
// swap of two fields passes unnoticed.
static_assert(kPerfFields * sizeof(double) == 144, "the aggregate record is 144 bytes");

// Converts milliseconds per frame to microseconds per primitive: 2 ms over 500 primitives is 4 us.
// A class without primitives gives 0 and avoids the division.
double per_prim_us(const double* c) { return c[kPrimsAvg] > 0 ? 1000.0 * c[kSceneGpuAvg] / c[kPrimsAvg] : 0.0; }

}  // namespace

// Lists the newest n coherence events, oldest first, as arrays whose meaning depends on position.
// The frame_min filter works inside that window, so it can shorten the list but does not reach
// further back.
void handle_gl_coh_ring(int id, const char* req)
{
    const int32_t n = clamp_member(req, "n", 200, 1, 8192);
    const int32_t frame_min = json_get_int(req, "frame_min", -1);
    // An entry may begin only below stop, which lies 128 bytes before the end of the buffer. For
    // the default of 200 events the buffer is 12864 bytes and the limit 12736.
    const size_t cap = static_cast<size_t>(n) * 64 + 64, stop = static_cast<size_t>(n) * 64 - 64;
    ReplyText t(cap);
    if (!t.ok()) return send_error(id, "alloc failed");
    const uint64_t total = gl_renderer_coh_total();
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"events\":[", id, total);
    bool first = true;
    for (uint64_t s = first_of(total, n); s < total && t.pos < stop; ++s) {
        GlCohEvent e;
        // An event the ring can't return is skipped, so the sequence numbers in the reply may have
        // gaps.
        if (!gl_renderer_coh_get(s, &e)) continue;
        if (frame_min >= 0 && e.frame < static_cast<uint32_t>(frame_min)) continue;
        // Peek and diff events carry their corners; the others a position and a size.
        const bool corners = e.kind == 10 || e.kind == 11;
        // The stored corners are inclusive, hence the + 1: x0 = 16 and x1 = 31 is a width of 16.
        const int c = corners ? e.x1 : e.x1 - e.x0 + 1, d = corners ? e.y1 : e.y1 - e.y0 + 1;
        t.fmt("%s[%" PRIu64 ",%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", s, e.frame, coh_kind_name(e.kind), e.x0,
              e.y0, c, d);
        first = false;
    }
    t.put("]}");
    t.send();
}

// Reports what the OpenGL renderer presented: per event the path, source and destination
// rectangles, sampled colours and error value. The order within each array is what a client
// parses, so new values belong at the end.
void handle_gl_present_ring(int id, const char* req)
{
    const int32_t n = clamp_member(req, "n", 300, 1, 4096);
    const size_t cap = static_cast<size_t>(n) * 112 + 96, stop = static_cast<size_t>(n) * 112 - 64;
    ReplyText t(cap);
    if (!t.ok()) return send_error(id, "alloc failed");
    const uint64_t total = gl_renderer_pres_total();
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"now_ms\":%u,\"events\":[", id, total,
          static_cast<unsigned>(sdl3::SDL_GetTicks()));
    bool first = true;
    for (uint64_t s = first_of(total, n); s < total && t.pos < stop; ++s) {
        GlPresRecord r;
        if (!gl_renderer_pres_get(s, &r)) continue;
        t.fmt("%s[%" PRIu64 ",%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", first ? "" : ",",
              s, r.frame, gl_path_name(r.path), r.ticks, r.src_x, r.src_y, r.src_w, r.src_h, r.dst_x, r.dst_y,
              r.dst_w, r.dst_h, r.win_r, r.win_g, r.win_b, r.error, r.tgt_r, r.tgt_g, r.tgt_b, r.tgt_probed);
        first = false;
    }
    t.put("]}");
    t.send();
}

// Reads the front end's ring, which is separate from the renderer's ring above and has its own
// numbering and path names.
void handle_present_ring(int id, const char* req)
{
    const int32_t n = clamp_member(req, "n", 300, 1, 4096);
    const size_t cap = static_cast<size_t>(n) * 112 + 96, stop = static_cast<size_t>(n) * 112 - 32;
    ReplyText t(cap);
    if (!t.ok()) return send_error(id, "alloc failed");
    const uint64_t total = present_ring_total();
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"events\":[", id, total);
    bool first = true;
    for (uint64_t s = first_of(total, n); s < total && t.pos < stop; ++s) {
        PresentRecord r;
        if (!present_ring_get(s, &r)) continue;
        // The literal 0 fills the ninth position of the array. Removing it would shift the values
        // after it for any client that reads by index.
        t.fmt("%s[%" PRIu64 ",%u,\"%s\",%u,%u,%u,%u,%u,0,%d,%u,%u,%u]", first ? "" : ",", s, r.frame,
              frontend_path_name(r.kind), r.width, r.height, r.present_width, r.ws_game_mode, r.native43,
              r.frames_since_tag, r.nw_offset, r.ws_vertices, r.ws_overhead);
        first = false;
    }
    t.put("]}");
    t.send();
}

// Fetches the timing aggregate three times, for all frames, wide frames and 4:3 frames, and
// derives a few figures from the averages. The mirror figures appear in the wide section alone.
void handle_frame_perf(int id, const char*)
{
    double all[kPerfFields], wide[kPerfFields], narrow[kPerfFields];
    const int samples = gl_renderer_perf_aggregate(-1, all);
    gl_renderer_perf_aggregate(1, wide);
    gl_renderer_perf_aggregate(0, narrow);
    for (int i = 0; i < kPerfFields; ++i) {
        // JSON has no notation for NaN or infinity, so the values are passed through finite_num
        // before anything is derived from them or printed.
        all[i] = finite_num(all[i]);
        wide[i] = finite_num(wide[i]);
        narrow[i] = finite_num(narrow[i]);
    }
    // Just the combined class is tested. If one of the other two has no frames, its section is
    // still sent, and its n member shows it.
    if (samples <= 0) return send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    tex_frac = finite_num(tex_frac);
    uint64_t batch[8];
    gl_renderer_batch_diag(batch);
    // The scene time without the mirror share: 5.0 ms minus 1.5 ms leaves 3.5 ms. The averages may
    // cross, so the reply shows 0 in place of a negative difference.
    const double canon = wide[kSceneGpuAvg] - wide[kMirrorGpuAvg];
    // Mirror time per pass in microseconds: 1.5 ms over 3 passes is 500 us. With no passes the
    // result is 0 and nothing is divided.
    const double mirror_pass_us =
        finite_num(wide[kMirrorPassesAvg] > 0 ? 1000.0 * wide[kMirrorGpuAvg] / wide[kMirrorPassesAvg] : 0.0);
    ReplyText t(4096);
    if (!t.ok()) return send_error(id, "alloc failed");
    // The frame counts arrive as doubles like the rest of the record and are cast to match the
    // integer conversions.
    t.fmt("{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
          "\"ws_ablate\":%u,\"batch_diag\":[",
          id, samples, static_cast<int>(wide[kFrames]), static_cast<int>(narrow[kFrames]), tex_frac,
          gl_renderer_get_ws_ablate());
    for (int i = 0; i < 8; ++i) t.fmt("%s%" PRIu64, i ? "," : "", batch[i]);
    t.fmt("],\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
          "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
          "\"prims_avg\":%.0f}",
          all[kTotalAvg], all[kTotalMax], all[kEmuCpuAvg], all[kPresentWallAvg], all[kSceneGpuAvg], all[kSceneGpuMax],
          all[kPresentGpuAvg], all[kPresentGpuMax], all[kPrimsAvg]);
    t.fmt(",\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
          "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
          "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
          "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
          "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f}",
          static_cast<int>(wide[kFrames]), wide[kTotalAvg], wide[kEmuCpuAvg], wide[kSceneGpuAvg], wide[kSceneGpuMax],
          wide[kPresentGpuAvg], wide[kPrimsAvg], finite_num(per_prim_us(wide)), wide[kMirrorGpuAvg], wide[kMirrorGpuMax],
          canon > 0 ? finite_num(canon) : 0.0, wide[kMirrorPassesAvg], mirror_pass_us, wide[kCpuFlushAvg], wide[kCpuWideAvg],
          wide[kBatchesAvg], wide[kWideSetsAvg], wide[kFboCreatesAvg]);
    t.fmt(",\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
          "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
          "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
          static_cast<int>(narrow[kFrames]), narrow[kTotalAvg], narrow[kEmuCpuAvg], narrow[kSceneGpuAvg],
          narrow[kSceneGpuMax], narrow[kPresentGpuAvg], narrow[kPrimsAvg], finite_num(per_prim_us(narrow)),
          narrow[kCpuFlushAvg], narrow[kBatchesAvg]);
    t.send();
}

// Sets and queries with one command. A missing or negative mode reads the current value; otherwise
// the reply shows what the setter returned, which need not be the number sent.
void handle_gl_ws_ablate(int id, const char* req)
{
    int32_t mode = 0;
    const uint32_t now = json_has_int(req, "mode", &mode) && mode >= 0
                             ? gl_renderer_set_ws_ablate(static_cast<uint32_t>(mode))
                             : gl_renderer_get_ws_ablate();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%u}", id, now);
}

// A pure query: the renderer fills the six values, and the two rates pass through finite_num so
// that the reply stays valid JSON.
void handle_gl_interp(int id, const char*)
{
    int enabled = 0, suspended = 0, history = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%" PRIu64 "}",
                          id, enabled, suspended, history, finite_num(host_hz), finite_num(target_hz), swaps);
}

// A missing or negative on leaves the switch alone, which makes the command usable as a query. The
// value is read back from the renderer after any change.
void handle_gl_wide_fast(int id, const char* req)
{
    int32_t on = 0;
    if (json_has_int(req, "on", &on) && on >= 0) gl_renderer_set_wide_fast(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

// Answers nothing: the transport closes the connection without a reply.
void handle_synth_recurse(int, const char*) {}

// Returns a rectangle of the renderer's VRAM copy as one hex string, four digits per pixel, row
// length w. The position is not bounded here; a false result from the renderer covers both a bad
// rectangle and an inactive pipeline.
void handle_gl_fbo_peek(int id, const char* req)
{
    const int32_t x = json_get_int(req, "x", 0), y = json_get_int(req, "y", 0);
    // These limits match the array below: 128 * 128 pixels is the largest rectangle it can take,
    // so raising one means raising the other.
    const int32_t w = clamp_member(req, "w", 8, 1, 128), h = clamp_member(req, "h", 1, 1, 128);
    uint16_t px[128 * 128];
    if (!gl_renderer_fbo_peek(x, y, w, h, px)) return send_error(id, "GL pipeline inactive or rect out of range");
    // Four digits per pixel and a terminator, up to 65537 bytes.
    char* hex = static_cast<char*>(std::malloc(static_cast<size_t>(4 * w * h + 1)));
    if (!hex) return send_error(id, "alloc failed");
    static const char kDigits[] = "0123456789abcdef";
    // Takes the highest four bits first, with shifts of 12, 8, 4 and 0, so pixel 0x7C1F becomes
    // "7c1f" whatever the byte order of the host.
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < 4; ++k) hex[4 * i + k] = kDigits[(px[i] >> (12 - 4 * k)) & 15];
    // The text is appended as a C string, so it has to end here.
    hex[4 * w * h] = 0;
    int dirty = 0;
    GlUploadDiag up{};
    GlPackDiag pack{};
    // Read after the peek, so the dirty flag and the pending rectangles describe the state the
    // peek left behind.
    gl_renderer_diag(&dirty, &up, &pack);
    ReplyText t(static_cast<size_t>(4 * w * h) + 256);
    if (!t.ok()) {
        // From here on hex is owned by this function, and this early exit has to release it just
        // as the normal path does.
        std::free(hex);
        return send_error(id, "alloc failed");
    }
    t.fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
          "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
          id, x, y, w, h, dirty, up.count, up.x0, up.y0, up.x1, up.y1, pack.valid, pack.x0, pack.y0, pack.x1, pack.y1);
    t.put(hex);
    t.put("\"}");
    // Releasing the text before sending relies on put having copied it into the reply.
    std::free(hex);
    t.send();
}

// Compares the two VRAM copies through the renderer and reports the number of differing pixels,
// their bounding box and up to eight examples.
void handle_gl_vram_diff(int id, const char*)
{
    uint32_t count = 0;
    // The box starts inverted, with its low corner beyond its high one. A reply that still shows
    // 1024, 512, -1, -1 therefore means that no box was set.
    int32_t box[4] = {1024, 512, -1, -1};
    GlDiffSample samples[8];
    const int r = gl_renderer_vram_diff(&count, box, samples);
    // The result carries two facts: 0 means the pipeline is inactive, and any other value is the
    // number of samples plus one. So 1 means a comparison without samples and 9 fills the array.
    if (r == 0) return send_error(id, "GL pipeline inactive");
    char list[512];
    size_t at = 0;
    list[0] = 0;
    for (int i = 0; i < r - 1; ++i) {
        // Appends at the current end with the space that remains. A sample with coordinates inside
        // 1024 by 512 takes at most 29 characters, so eight of them need 232 of the 512 bytes.
        const int n = std::snprintf(list + at, sizeof list - at, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                                    samples[i].x, samples[i].y, samples[i].gpu, samples[i].cpu);
        if (n < 0 || at + static_cast<size_t>(n) >= sizeof list) break;
        at += static_cast<size_t>(n);
    }
    int dirty = 0;
    // Null is passed for the upload and pack details, as this reply shows just the dirty flag.
    gl_renderer_diag(&dirty, nullptr, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, count, box[0], box[1], box[2], box[3], dirty, list);
}

}  // namespace dbgsrv
