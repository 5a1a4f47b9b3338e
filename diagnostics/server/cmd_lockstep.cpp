// Lockstep, parity-trace and device-trace commands: steer and read the core's determinism aids.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/exec/lockstep.h"
#include "core/exec/parity.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// 12 MiB of reply text, used by both dumps below. Their loop limits are written as separate
// constants just under this size, 0xBFF800 and 0xBFFF01, so all three have to change together.
constexpr size_t kDumpText = 0xC00000;

// func selects one of two parallel sets of setters and getter. Settings are applied before the
// report is fetched, so a single request can change the window and read the result.
void lockstep_common(int id, const char* req, bool func)
{
    int32_t ro = -1;
    // Zero is a real setting here, so the default of -1 marks "not given" and leaves the mode as
    // it is.
    if (json_has_int(req, "record_only", &ro) && ro >= 0) (func ? ls_func_set_record_only : ls_set_record_only)(ro);
    const int lo = json_get_int(req, "lo", -1), hi = json_get_int(req, "hi", -1);
    // The window changes only when both bounds are present and not negative; a single bound is
    // ignored.
    if (lo >= 0 && hi >= 0)
        (func ? ls_func_set_window : ls_set_window)(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
    const int size = func ? 8192 : 4096;
    ReplyText buf(static_cast<size_t>(size));
    if (!buf.ok()) return send_error(id, "oom");
    const int n = (func ? ls_get_func_json : ls_get_diverge_json)(buf.buf, size);
    // Terminates the text at the returned length, with the index held inside the buffer: a
    // negative n gives an empty string, and n = 5000 with size 4096 puts the terminator at 4095.
    buf.buf[n < 0 ? 0 : n >= size ? size - 1 : n] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, func ? "lockstep_func" : "lockstep", buf.buf);
}

// fmt is applied to one element at a time, so it must hold exactly one conversion that fits a
// uint32_t. v must have at least six elements.
void u32_array(ReplyText& t, const char* fmt, const uint32_t* v)
{
    t.put("[");
    for (int i = 0; i < 6; ++i) {
        if (i) t.put(",");
        t.fmt(fmt, v[i]);
    }
    t.put("]");
}
}  // namespace

void handle_lockstep(int id, const char* req) { lockstep_common(id, req, false); }
void handle_lockstep_func(int id, const char* req) { lockstep_common(id, req, true); }

void handle_parity_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 131072), 1, 131072);
    const int transitions = json_get_int(req, "transitions", 0);
    ParityRecord* recs = static_cast<ParityRecord*>(std::malloc(static_cast<size_t>(count) * sizeof(ParityRecord)));
    ReplyText t(kDumpText);
    if (!recs || !t.ok()) {
        std::free(recs);
        return send_error(id, "oom");
    }
    // The loop below is bounded by the number of records returned, since the rest of the
    // allocation is uninitialised.
    const uint32_t n = parity_trace_get(recs, static_cast<uint32_t>(count));
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
          parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), n);
    // Two records match only if both have kind 0 and agree in saved pc, state and all six watched
    // values. Sequence, frame, cycle and the writer fields are not compared, so they may differ
    // within a collapsed run.
    auto same_dispatch = [](const ParityRecord& a, const ParityRecord& b) {
        if (a.kind != 0 || b.kind != 0 || a.tcb_saved_pc != b.tcb_saved_pc || a.tcb_state != b.tcb_state) return false;
        for (int k = 0; k < 6; ++k)
            if (a.watch_value[k] != b.watch_value[k]) return false;
        return true;
    };
    unsigned emitted = 0, reps = 1;
    for (uint32_t i = 0; i < n && t.pos <= 0xBFF800; ++i) {
        const ParityRecord& r = recs[i];
        // A run of matching neighbours is reported once, through its last record, with reps as the
        // run length. A, A, A, B gives the third A with reps 3 and then B with reps 1. The i + 1 <
        // n test keeps the look-ahead in bounds and makes the final record go out instead of being
        // folded away.
        if (transitions && i + 1 < n && same_dispatch(r, recs[i + 1])) {
            ++reps;
            continue;
        }
        t.fmt("%s{\"seq\":%" PRIu64 ",\"frame\":%u,\"cycle\":%" PRIu64 ",\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
              "\"target\":\"0x%08X\",\"w\":",
              emitted ? "," : "", r.seq, r.frame, r.cycle, transitions ? reps : 1u, parity_kind_str(r.kind),
              r.current_tcb, r.pc, r.ra, r.sp, r.tcb_saved_pc, r.tcb_state, r.arg);
        u32_array(t, "\"0x%08X\"", r.watch_value);
        t.put(",\"wwpc\":");
        u32_array(t, "\"0x%08X\"", r.writer_pc);
        t.put(",\"wwcy\":[");
        for (int k = 0; k < 6; ++k) t.fmt("%s%" PRIu64, k ? "," : "", r.writer_cycle[k]);
        t.put("],\"wwf\":");
        u32_array(t, "%u", r.writer_frame);
        t.put(",\"wwt\":");
        u32_array(t, "\"0x%08X\"", r.writer_tcb);
        t.put("}");
        ++emitted;
        // The count restarts at 1 because the next record is itself the first of its run.
        reps = 1;
    }
    t.fmt("],\"emitted\":%u}\n", emitted);
    t.send();
    std::free(recs);
}

void handle_parity_ctl(int id, const char* req)
{
    // Reset is handled before arm, so one request can clear the trace and then set its armed
    // state. Values of arm other than 0 and 1 are ignored, and a request with neither member only
    // reports.
    if (json_get_int(req, "reset", 0) != 0) parity_trace_reset();
    int32_t arm = -1;
    if (json_has_int(req, "arm", &arm) && (arm == 0 || arm == 1)) parity_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%" PRIu64 "}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(), parity_trace_total());
}

void handle_devtrace_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 65536), 1, 1048576);
    char t32[32];
    // Cycle bounds arrive as text because they are 64-bit. Base 0 lets the prefix choose the
    // radix: "256" and "0x100" are equal, but a leading zero means octal, so "020" is 16.
    const uint64_t lo = json_get_str(req, "cyc_lo", t32, sizeof t32) ? std::strtoull(t32, nullptr, 0) : 0;
    const uint64_t hi = json_get_str(req, "cyc_hi", t32, sizeof t32) ? std::strtoull(t32, nullptr, 0) : ~0ull;
    const int src = json_get_int(req, "src", -1);
    DeviceTraceRecord* recs =
        static_cast<DeviceTraceRecord*>(std::malloc(static_cast<size_t>(count) * sizeof(DeviceTraceRecord)));
    ReplyText t(kDumpText);
    if (!recs || !t.ok()) {
        std::free(recs);
        return send_error(id, "oom");
    }
    // The source and cycle filters run after this fetch, so count limits the records examined and
    // not the matches. A narrow filter can return few events unless count is raised.
    const uint32_t n = device_trace_get(recs, static_cast<uint32_t>(count));
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"armed\":%d,\"count\":%u,\"events\":[", id,
          device_trace_total(), device_trace_is_armed(), n);
    unsigned emitted = 0;
    for (uint32_t i = 0; i < n && t.pos < 0xBFFF01; ++i) {
        const DeviceTraceRecord& r = recs[i];
        // The range includes cyc_lo and excludes cyc_hi: with 100 and 200, cycles 100 and 199 are
        // kept and 200 is dropped.
        if (r.cycle < lo || r.cycle >= hi) continue;
        if (src >= 0 && r.source != static_cast<uint32_t>(src)) continue;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
              emitted ? "," : "", r.seq, r.cycle, r.frame, r.source, device_source_str(r.source), r.value);
        ++emitted;
    }
    t.fmt("],\"emitted\":%u}\n", emitted);
    t.send();
    std::free(recs);
}

void handle_devtrace_ctl(int id, const char* req)
{
    // Reset precedes arm here as well, and the reply is built afterwards, so it shows the state
    // the request left behind.
    if (json_get_int(req, "reset", 0) != 0) device_trace_reset();
    int32_t arm = -1;
    if (json_has_int(req, "arm", &arm) && (arm == 0 || arm == 1)) device_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%" PRIu64 "}\n", id, device_trace_is_armed(),
                          device_trace_total());
}

}  // namespace dbgsrv
