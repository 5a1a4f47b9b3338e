// What the renderer records about itself: the coherence and present rings, upload, batch and
// primitive counters, the wide-pass ablation switch, and the reads of the GPU-side VRAM.
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "platform/env.h"
#include "renderers/gl/gl_internal.h"

namespace psxgl {

uint64_t s_rt_up_diag[6] = {0, 0, 0, 0, 0, 0};
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0, s_bdg_applied = 0, s_bdg_prims = 0;
uint32_t s_ws_ablate = 0;

namespace {

// Both sizes must stay powers of two, since the slot is taken as sequence & (size - 1): event
// 65537 lands in slot 1.
constexpr uint64_t kCohRing = 65536, kPresRing = 4096;
GlCohEvent* s_coh_ring = nullptr;  // 1 MiB, allocated on the first event
// Counts the events ever stored and isn't wrapped; only the slot index is. Readers use it to tell
// which events have been overwritten.
uint64_t s_coh_seq = 0;
GlPresRecord s_pres_ring[kPresRing];
uint64_t s_pres_seq = 0;
// -1 means not read yet. Each variable is looked up once, so changing the environment later has no
// effect.
int s_probe_env = -1, s_perf_env = -1;

// Clamps instead of wrapping, so 40000 is recorded as 32767 and not as a negative coordinate.
int16_t c16(int v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

// Unset, empty and exactly "0" mean off; anything else, even "00", means on.
int perf_diag_on()
{
    if (s_perf_env < 0) {
        const char* v = psx_env_get("PSX_RUNTIME_PERF_DIAG");
        s_perf_env = v && *v && std::strcmp(v, "0") != 0 ? 1 : 0;
    }
    return s_perf_env;
}

// If the ring can't be allocated the event is dropped without being counted, and the next event
// tries again.
void coh_record(int kind, int x0, int y0, int x1, int y1)
{
    if (!s_coh_ring) {
        s_coh_ring = static_cast<GlCohEvent*>(std::calloc(kCohRing, sizeof(GlCohEvent)));
        if (!s_coh_ring) return;
    }
    GlCohEvent& e = s_coh_ring[s_coh_seq & (kCohRing - 1)];
    e = GlCohEvent{(uint32_t)s_frame_count, (uint8_t)kind, c16(x0), c16(y0), c16(x1), c16(y1)};
    ++s_coh_seq;
}

// Without PSX_GL_PRESENT_PROBE starting with '1' this only fills in numbers. With it, pixels are
// read back, which makes the CPU wait for the GPU, so timings taken with the probe on differ.
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh)
{
    if (s_probe_env < 0) {
        const char* v = psx_env_get("PSX_GL_PRESENT_PROBE");
        s_probe_env = v && v[0] == '1' ? 1 : 0;
    }
    GlPresRecord& r = s_pres_ring[s_pres_seq & (kPresRing - 1)];
    // The slot may hold a record from 4096 presents ago, and the probe fields are filled only on
    // some paths, so everything is cleared first.
    r = GlPresRecord{};
    r.frame = (uint32_t)s_frame_count;
    r.ticks = (uint32_t)sdl3::SDL_GetTicks();
    r.path = (uint8_t)path;
    if (s_probe_env) {
        // Reading an error also clears it, so an error raised earlier shows up in this record and
        // is gone for later checks.
        r.error = (uint16_t)glGetError();
        if (dw > 0 && dh > 0) {
            uint8_t px[4] = {0, 0, 0, 0};
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(dx + dw / 2, dy + dh / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            r.win_r = px[0];
            r.win_g = px[1];
            r.win_b = px[2];
        }
    }
    r.src_x = c16(sx);
    r.src_y = c16(sy);
    r.src_w = c16(sw);
    r.src_h = c16(sh);
    r.dst_x = c16(dx);
    r.dst_y = c16(dy);
    r.dst_w = c16(dw);
    r.dst_h = c16(dh);
    // The source is given in VRAM pixels, so its centre is multiplied by the scale: sx = 0, sw =
    // 320 at scale 2 reads column 320. tgt_probed tells a black pixel from one that wasn't read.
    if (path == 0 && sw > 0 && sh > 0 && s_hr_fbo && s_probe_env) {
        uint8_t px[4] = {0, 0, 0, 0};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels((sx + sw / 2) * s_scale, (sy + sh / 2) * s_scale, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        r.tgt_r = px[0];
        r.tgt_g = px[1];
        r.tgt_b = px[2];
        r.tgt_probed = 1;
    }
    ++s_pres_seq;
}

void gl_perf_present_enter()
{
    g_bdg_applied = (int32_t)s_bdg_applied;
    g_bdg_prims = (int32_t)s_bdg_prims;
    g_bdg_clearx = -999999;
    g_bdg_cur = g_wide_cur ? 1 : 0;
    g_bdg_base = g_wide_cur_base;
    g_bdg_w = g_wide_w;
    g_bdg_off = g_wide_off;
    // Zeroed after being published above, so each published pair covers only the work since the
    // previous call.
    s_bdg_applied = s_bdg_prims = 0;
    psx_ws_dbg_gate_frame_snapshot();
}

}  // namespace psxgl

using namespace psxgl;

extern "C" void gl_renderer_runtime_diag(uint64_t out[6])
{
    if (out) std::memcpy(out, s_rt_up_diag, sizeof s_rt_up_diag);
}

extern "C" uint64_t gl_renderer_coh_total(void) { return s_coh_seq; }

// Only the latest 65536 events can be read: with a total of 70000, indexes 4464 to 69999 succeed.
// A null out just tests whether the event is still there.
extern "C" int gl_renderer_coh_get(uint64_t index, GlCohEvent* out)
{
    if (index >= s_coh_seq || s_coh_seq - index > kCohRing || !s_coh_ring) return 0;
    if (out) *out = s_coh_ring[index & (kCohRing - 1)];
    return 1;
}

extern "C" uint64_t gl_renderer_pres_total(void) { return s_pres_seq; }

extern "C" int gl_renderer_pres_get(uint64_t index, GlPresRecord* out)
{
    if (index >= s_pres_seq || s_pres_seq - index > kPresRing) return 0;
    if (out) *out = s_pres_ring[index & (kPresRing - 1)];
    return 1;
}

extern "C" void gl_renderer_batch_diag(uint64_t out[8])
{
    if (!out) return;
    out[0] = s_batch_total;
    for (int i = 0; i < 7; ++i) out[1 + i] = s_batch_reason[i];
}

extern "C" uint64_t gl_renderer_perf_prim_split(double* ratio)
{
    if (ratio) *ratio = s_scene_prims ? (double)s_scene_prims_tex / (double)s_scene_prims : 0.0;
    return s_scene_prims;
}

// Reports no data: the result is 0 and the caller's buffer, which must hold at least 144 bytes, is
// zeroed.
extern "C" int gl_renderer_perf_aggregate(int, void* out144)
{
    if (out144) std::memset(out144, 0, 144);
    return 0;
}

// Modes 0 to 3 are accepted and anything else becomes 0. The return value is the mode now in
// force, so a caller can see a refusal.
extern "C" uint32_t gl_renderer_set_ws_ablate(uint32_t mode)
{
    s_ws_ablate = mode < 4 ? mode : 0;
    return s_ws_ablate;
}

extern "C" uint32_t gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

extern "C" void gl_renderer_diag(int* gpu_dirty, GlUploadDiag* uploads, GlPackDiag* pack)
{
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (uploads) {
        *uploads = GlUploadDiag{s_up_nrects, 0, 0, 0, 0};
        for (int i = 0; i < s_up_nrects; ++i) {
            const UploadRect& r = s_up_rects[i];
            // The first rect seeds the box; starting from the zeros above would pin x0 and y0 at
            // 0. Rects 10,10,20,20 and 5,30,15,40 give 5,10,20,40, and with no rects the box stays
            // all zero.
            if (i == 0) {
                uploads->x0 = r.x0;
                uploads->y0 = r.y0;
                uploads->x1 = r.x1;
                uploads->y1 = r.y1;
                continue;
            }
            uploads->x0 = r.x0 < uploads->x0 ? r.x0 : uploads->x0;
            uploads->y0 = r.y0 < uploads->y0 ? r.y0 : uploads->y0;
            uploads->x1 = r.x1 > uploads->x1 ? r.x1 : uploads->x1;
            uploads->y1 = r.y1 > uploads->y1 ? r.y1 : uploads->y1;
        }
    }
    if (pack) *pack = GlPackDiag{s_pack_dirty.valid, s_pack_dirty.x0, s_pack_dirty.y0, s_pack_dirty.x1, s_pack_dirty.y1};
}

extern "C" int gl_renderer_fbo_peek(int x, int y, int width, int height, uint16_t* out)
{
    if (!s_raster_ok || !s_ctx || !out || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > 1024 ||
        y + height > 512)
        return 0;
    // The order matters: waiting uploads first, then queued vertices, then the packing of the
    // requested area into the 16-bit texture that is read. Read earlier, the result would miss
    // recent writes or draws.
    flush_cpu_upload();
    flush_batches();
    rect_union(s_pack_dirty, x, y, x + width - 1, y + height - 1);
    pack_flush();
    coh_record(10, x, y, x + width - 1, y + height - 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are packed tightly in out. With the default alignment of 4, a width of 3 would step 8
    // bytes a row instead of 6 and run past the caller's buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, width, height, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

// Compares the packed GPU image with s_vram word by word. Returns 0 when no comparison was
// possible, otherwise 1 plus the number of samples, so 1 means both are identical and 9 is the
// maximum.
extern "C" int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], GlDiffSample samples[8])
{
    if (!s_raster_ok || !s_ctx || !s_vram) return 0;
    uint16_t* gpu = static_cast<uint16_t*>(std::malloc(1024u * 512u * 2u));
    if (!gpu) return 0;
    flush_cpu_upload();
    flush_batches();
    rect_union(s_pack_dirty, 0, 0, 1023, 511);
    pack_flush();
    coh_record(11, 0, 0, 1023, 511);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, gpu);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t n = 0;
    // Starts inverted so that the first difference sets all four edges. Without differences the
    // caller gets 1024, 512, -1, -1.
    int32_t b[4] = {1024, 512, -1, -1};
    int ns = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const uint16_t g = gpu[y * 1024 + x], c = s_vram[y * 1024 + x];
            if (g == c) continue;
            ++n;
            b[0] = x < b[0] ? x : b[0];
            b[1] = y < b[1] ? y : b[1];
            b[2] = x > b[2] ? x : b[2];
            b[3] = y > b[3] ? y : b[3];
            // Takes the 1st, 978th, 1955th difference and so on, which spreads the eight samples
            // over a large area instead of one row. They are counted even when samples is null.
            if (n % 977 == 1 && ns < 8) {
                if (samples) samples[ns] = GlDiffSample{x, y, g, c};
                ++ns;
            }
        }
    std::free(gpu);
    if (count) *count = n;
    if (box) std::memcpy(box, b, sizeof b);
    return 1 + ns;
}

extern "C" const GpuBackend* gl_backend_get(void) { return &GL_BACKEND; }
