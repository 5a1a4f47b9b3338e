// MMIO, register-read and GP1 trace commands and the capture freeze frame. No recorder feeds the
// three traces here (the core's trace hooks are empty), so their dumps are empty lists; the
// register-read range table and the freeze frame are real state.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace {

// Serves the trace commands and the capture freeze setting. The three dump handlers share one
// routine and differ in the trace pointer they test, the error text and the count limits. The
// range table lives in globals: arming appends to it, while listing and statistics read it, and
// nothing here removes an entry. The freeze frame is private to this file, and a single command
// both sets and reports it.
constexpr int kRtraceSlots = 8;
// Zero means that no freeze is set, so frame 0 cannot itself be a freeze point.
uint32_t g_capture_freeze_frame = 0;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Base 16 with or without the 0x prefix, so "100" is 256. Text that is not hex gives 0 and still
// counts as present.
bool hex_member(const char* req, const char* name, uint32_t* out)
{
    char t[32];
    if (!json_get_str(req, name, t, sizeof t)) return false;
    *out = static_cast<uint32_t>(std::strtoul(t, nullptr, 16));
    return true;
}

// The dumps read every member, size their buffer by count, and send an empty list.
void empty_dump(int id, const char* req, const void* trace, const char* missing, int dflt, int max, bool addr)
{
    char t[32];
    if (addr) json_get_str(req, "addr", t, sizeof t);
    (void)json_get_int(req, "frame_lo", -1);
    (void)json_get_int(req, "frame_hi", -1);
    (void)json_get_int(req, "newest", -1);
    const int count = clamp(json_get_int(req, "count", dflt), 1, max);
    if (!trace) return send_error(id, missing);
    size_t size = static_cast<size_t>(count) * 512u + 256u;
    // A count of 262144 comes to 134217984 bytes, 256 over this 128 MiB ceiling, and is cut to it.
    if (size > (128u << 20)) size = 128u << 20;
    dbgsrv::ReplyText r(size);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
    r.send();
}

}  // namespace

namespace dbgsrv {

void handle_mmio_dump(int id, const char* req)
{
    empty_dump(id, req, s_mmio_trace, "mmio trace not initialized", 65536, 262144, true);
}

// Without a trace buffer this still answers ok, whereas the dump reports an error.
void handle_mmio_clear(int id, const char*)
{
    if (s_mmio_trace) std::memset(s_mmio_trace, 0, kMmioTraceBytes);
    send_ok(id);
}

void handle_capture_freeze(int id, const char* req)
{
    const int32_t f = json_get_int(req, "frame", -1);
    // A missing or negative frame leaves the setting alone, which makes the request a plain query;
    // 0 removes the freeze.
    if (f >= 0) g_capture_freeze_frame = static_cast<uint32_t>(f);
    const uint32_t cur = static_cast<uint32_t>(s_frame_count);
    // Frozen from the named frame onward: with 100 set, frame 99 gives 0 and frame 100 gives 1.
    // The zero test comes first because 0 - 1 would wrap.
    const int frozen = (g_capture_freeze_frame != 0 && g_capture_freeze_frame - 1u < cur) ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, cur, frozen);
}

void handle_rtrace_dump(int id, const char* req)
{
    empty_dump(id, req, s_mmio_rtrace, "rtrace not initialized", 65536, 262144, true);
}

void handle_rtrace_clear(int id, const char*)
{
    if (s_mmio_rtrace) std::memset(s_mmio_rtrace, 0, kMmioTraceBytes);
    send_ok(id);
}

void handle_rtrace_arm(int id, const char* req)
{
    // Checked before the members are read, because slot becomes an index into the table. A
    // repeated range takes a slot of its own.
    if (s_mmio_rtrace_range_count >= kRtraceSlots) return send_error(id, "max ranges reached");
    uint32_t lo = 0, hi = 0;
    if (!hex_member(req, "lo", &lo)) return send_error(id, "missing lo");
    if (!hex_member(req, "hi", &hi)) return send_error(id, "missing hi");
    const int slot = s_mmio_rtrace_range_count;
    // Dropping the top three address bits makes the mirrored segments compare equal: 0xBF801070 is
    // stored as 0x1F801070.
    s_mmio_rtrace_ranges[slot] = PsxTraceRange{lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu};
    s_mmio_rtrace_range_count = slot + 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          s_mmio_rtrace_ranges[slot].lo, s_mmio_rtrace_ranges[slot].hi);
}

// This reply goes out in several sends instead of one buffer. The later pieces carry no id, so
// nothing else may be sent between the first and the last.
void handle_rtrace_ranges(int id, const char*)
{
    const int n = s_mmio_rtrace_range_count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, n);
    for (int i = 0; i < n; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_mmio_rtrace_ranges[i].lo,
                              s_mmio_rtrace_ranges[i].hi);
    }
    debug_server_send_line("]}");
}

void handle_rtrace_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,"
                          "\"ranges\":%d}",
                          id, s_mmio_rtrace_range_count);
}

// Passes false because this dump takes no address member. Its largest count, 524288, also meets
// the 128 MiB ceiling.
void handle_gp1_dump(int id, const char* req)
{
    empty_dump(id, req, s_gp1_trace, "gp1 trace not initialized", 4096, 524288, false);
}

}  // namespace dbgsrv
