// Once-per-frame recorder: the frame history (registers, interrupt and SIO state, display
// geometry, pad, RAM snapshots), the display ring with the shown picture and a VRAM copy, and the
// fingerprint ring. The buffers are made at the first recorded frame; the frame counter is the
// front end's, which the recorder reads but never advances (the history count is one past the
// newest recorded frame).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "host/frontend/frontend.h"
#include "platform/env.h"
#include "renderers/gl/gl_renderer.h"

namespace {

constexpr uint32_t kHistory = dbgsrv::kHistoryFrames;
constexpr uint32_t kDispSlots = dbgsrv::kDisplaySlots;
constexpr size_t kDispPicture = 640u * 256u * 2u;
constexpr size_t kDispVram = 1024u * 512u * 2u;

using dbgsrv::DisplaySlot;
using dbgsrv::FrameHistoryEntry;

FrameHistoryEntry* s_frame_history = nullptr;
uint64_t s_history_count = 0;
uint64_t s_last_recorded = 0;  // frame counter of the newest entry (valid once s_history_count > 0)
DisplaySlot s_disp_ring[kDispSlots];
uint8_t* s_disp_ring_px = nullptr;
int s_display_ring_switch = -1;
dbgsrv::FpEntry s_fp_ring[dbgsrv::kFpRing];
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;

// Nothing in this system feeds the frame-fingerprint hashes, so they keep their start values.
constexpr uint64_t kFnvStart = 0x14650fb0739d0383ull;

bool display_ring_on()
{
    if (s_display_ring_switch < 0) {
        const char* v = psx_env_get("PSX_DISPLAY_RING");
        s_display_ring_switch = (v && v[0] == '0') ? 0 : 1;
    }
    return s_display_ring_switch == 1;
}

void record_display(uint32_t f)
{
    if (!s_disp_ring_px) {
        s_disp_ring_px = static_cast<uint8_t*>(std::malloc(kDispSlots * (kDispPicture + kDispVram)));
        if (!s_disp_ring_px) return;
        for (uint32_t i = 0; i < kDispSlots; ++i) {
            uint8_t* base = s_disp_ring_px + i * (kDispPicture + kDispVram);
            s_disp_ring[i].picture = reinterpret_cast<uint16_t*>(base);
            s_disp_ring[i].vram = reinterpret_cast<uint16_t*>(base + kDispPicture);
        }
    }
    DisplaySlot& s = s_disp_ring[f % kDispSlots];
    s.frame = f;
    s.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.display_disabled || d.width <= 0 || d.visible_height <= 0) return;
    const int w = d.width < 640 ? d.width : 640;
    const int h = d.visible_height < 256 ? d.visible_height : 256;
    s.width = static_cast<uint16_t>(w);
    s.height = static_cast<uint16_t>(h);
    s.depth24 = d.depth24 ? 1 : 0;
    // The OpenGL renderer's VRAM first (the CPU copy may lag it); otherwise the GPU core's.
    if (d.x + w > 1024 || d.y + h > 512 || !gl_renderer_fbo_peek(d.x, d.y, w, h, s.picture))
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) s.picture[row * w + col] = gpu_vram_peek(d.x + col, d.y + row);
    if (!gl_renderer_fbo_peek(0, 0, 1024, 512, s.vram))
        if (const uint16_t* v = gpu_get_vram()) std::memcpy(s.vram, v, kDispVram);
    s.valid = 1;
}

}  // namespace

namespace dbgsrv {

uint32_t s_snapshot_addrs[4];
int s_snapshot_active[4];
const FrameHistoryEntry* frame_history() { return s_frame_history; }
const DisplaySlot* display_ring() { return s_disp_ring_px ? s_disp_ring : nullptr; }

const FpEntry* fp_ring() { return s_fp_ring; }
uint32_t fp_head() { return s_fp_head; }
uint64_t fp_total() { return s_fp_total; }

void recorder_alloc()
{
    if (!s_frame_history) s_frame_history = static_cast<FrameHistoryEntry*>(std::calloc(kHistory, sizeof(FrameHistoryEntry)));
}

void recorder_reset()
{
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
    s_history_count = 0;
}

}  // namespace dbgsrv

extern "C" {

uint64_t debug_server_history_count(void) { return s_history_count; }

void debug_server_frame_history_json(void (*emit)(void* user, const char* text, size_t len), void* user, unsigned cap)
{
    emit(user, "[", 1);
    if (s_frame_history && cap && s_history_count) {
        // Entries are keyed by the front end's frame counter: the newest recorded frame and the
        // ones before it that are still held.
        const uint64_t end = s_last_recorded + 1;
        uint64_t first = end > cap ? end - cap : 0;
        if (end > kHistory && first < end - kHistory) first = end - kHistory;
        bool any = false;
        char line[512];
        for (uint64_t i = first; i < end; ++i) {
            const FrameHistoryEntry& e = s_frame_history[i % kHistory];
            if (e.frame != static_cast<uint32_t>(i) || e.verify != -1) continue;
            const int n = std::snprintf(
                line, sizeof line,
                "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                "\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
                "\"total_dispatches\":%llu,\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                any ? "," : "", e.frame, e.verify, e.sr, e.cause, e.epc, e.i_stat, e.i_mask, e.pad, e.sio_stat, e.sio_ctrl,
                e.dispatch_count, static_cast<unsigned long long>(e.total_dispatches), e.disp_x, e.disp_y, e.disp_w, e.disp_h,
                e.disp_off, e.last_fn);
            if (n > 0) emit(user, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
            any = true;
        }
    }
    emit(user, "]", 1);
}

uint32_t debug_server_record_frame(void)
{
    // The history counts frames by the front end's counter, so that the frame-history commands
    // find every recorded frame whatever the counter was when recording began.
    if (debug_server_fmv_quiet()) {
        s_history_count = s_frame_count + 1;
        return s_fp_head;
    }
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return s_fp_head;
    if (!s_frame_history) {
        s_frame_history = static_cast<FrameHistoryEntry*>(std::calloc(kHistory, sizeof(FrameHistoryEntry)));
        if (!s_frame_history) return s_fp_head;
    }
    const uint64_t f = s_frame_count;
    FrameHistoryEntry& e = s_frame_history[f % kHistory];
    std::memset(&e, 0, sizeof e);
    e.frame = static_cast<uint32_t>(f);
    e.written = 1;
    e.verify = -1;
    std::memcpy(e.gpr, cpu->gpr, sizeof e.gpr);
    e.hi = cpu->hi;
    e.lo = cpu->lo;
    e.sr = cpu->cop0[12];
    e.cause = cpu->cop0[13];
    e.epc = cpu->cop0[14];
    e.i_stat = i_stat;
    e.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    e.disp_x = static_cast<uint16_t>(d.x);
    e.disp_y = static_cast<uint16_t>(d.y);
    e.disp_w = static_cast<uint16_t>(d.width);
    e.disp_h = static_cast<uint16_t>(d.visible_height);
    e.disp_off = d.display_disabled ? 1 : 0;
    e.pad = sio_get_pad_buttons();
    e.sio_stat = sio_peek_stat();
    e.sio_ctrl = sio_peek_ctrl();
    e.total_dispatches = f;
    std::strcpy(e.last_fn, "(no tracking)");
    for (int i = 0; i < 4; ++i) {
        e.snap_addr[i] = dbgsrv::s_snapshot_addrs[i];
        if (dbgsrv::s_snapshot_active[i] && dbgsrv::s_snapshot_addrs[i])
            for (uint32_t k = 0; k < 128; ++k) e.snap[i][k] = static_cast<uint8_t>(psx_read_byte(dbgsrv::s_snapshot_addrs[i] + k));
    }
    if (display_ring_on()) record_display(static_cast<uint32_t>(f));
    s_history_count = f + 1;
    s_last_recorded = f;
    dbgsrv::FpEntry& p = s_fp_ring[s_fp_head];
    p = dbgsrv::FpEntry{static_cast<uint32_t>(f), kFnvStart, kFnvStart, 0, kFnvStart, 0, kFnvStart, 0,
                        psx_get_cycle_count()};
    s_fp_head = (s_fp_head + 1) % dbgsrv::kFpRing;
    ++s_fp_total;
    return s_fp_head;
}

}
