// Thread context, restore, thread-event, status-register and probe trace commands. Only the
// thread context ring is recorded (by the scheduler); the other traces have no recorder in this
// build and answer their empty shapes with zero totals.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/sched/scheduler.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
// Answers trace requests, most of them with fixed empty replies whose members match what a client
// would parse. The exception is the thread context dump, which copies the newest records out of a
// 256-slot ring indexed by a running sequence number. Replies that need a buffer build it in a
// ReplyText, check that it was allocated, and then send it once. Request members are still read
// for the empty traces, but apart from byte_seq they do not change the reply's content.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void read_strings(const char* req, const char* const* names)
{
    char t[32];
    // The name list must end with nullptr, as that is what stops the loop. Each value overwrites
    // the one before it.
    for (; *names; ++names) json_get_str(req, *names, t, sizeof t);
}
}  // namespace

void handle_restore_trace(int id, const char* req)
{
    json_get_int(req, "count", 0);
    ReplyText t(256);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
    t.send();
}

void handle_restore_trace_window(int id, const char* req)
{
    const int32_t seq = json_get_int(req, "byte_seq", -1);
    json_get_int(req, "before", 0);
    json_get_int(req, "after", 0);
    // The default of -1 makes an absent byte_seq and a negative one fail alike, while 0 is
    // accepted. The check comes before the 4 MiB reply buffer is requested.
    if (seq < 0) return send_error(id, "missing byte_seq");
    ReplyText t(4u << 20);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}", id, seq);
    t.send();
}

void handle_restore_trace_clear(int id, const char*) { send_ok(id); }

void handle_thread_trace(int id, const char* req)
{
    json_get_int(req, "count", 0);
    json_get_int(req, "newest", 0);
    static const char* const kNames[] = {"seq_lo", "frame_lo", "frame_hi", "kind", "current_tcb", "target_tcb", "tcb", nullptr};
    read_strings(req, kNames);
    ReplyText t(256);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}", id);
    t.send();
}

// Acknowledges without touching the thread context ring, whose sequence counter keeps its value.
void handle_thread_trace_clear(int id, const char*) { send_ok(id); }

void handle_thread_ctx_ring(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 64), 0, 256);
    // Copied once so that the totals in the header and the range of the loop agree.
    const uint64_t total = g_thread_ctx_ring_seq;
    const uint64_t avail = total < 256 ? total : 256;
    const uint64_t n = total < static_cast<uint64_t>(count) ? total : static_cast<uint64_t>(count);
    // An entry needs at most 170 characters, so 240 per record plus 256 for the header and the
    // closing leaves room to spare.
    ReplyText t(static_cast<size_t>(n) * 240 + 256);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"available\":%" PRIu64 ",\"entries\":[", id, total, avail);
    // Runs from oldest to newest. With total 300 and count 64 it visits 236 to 299, which are
    // slots 236 to 255 and then 0 to 43. A count of 0 gives an empty array.
    for (uint64_t s = total - n; s < total; ++s) {
        const PsxThreadCtxRecord& r = g_thread_ctx_ring[s % 256];
        t.fmt("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
              s == total - n ? "" : ",", r.seq, r.frame, r.kind ? "restore" : "save", r.tcb, r.resume_pc, r.sp, r.ra, r.sr,
              r.epc);
    }
    t.put("]}\n");
    t.send();
}

void handle_sreg_trace_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 256), 1, 4096);
    json_get_int(req, "newest", 0);
    static const char* const kNames[] = {"seq_lo", "tcb", "func_lo", "func_hi", "frame_lo", "frame_hi", nullptr};
    read_strings(req, kNames);
    // The widening cast comes before the multiplication. The default count of 256 asks for 262400
    // bytes, the maximum of 4096 for 4194560.
    ReplyText t(static_cast<size_t>(count) * 1024 + 256);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}", id);
    t.send();
}

void handle_sreg_trace_find(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_sreg_trace_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}", id);
}

void handle_sreg_trace_clear(int id, const char*) { send_ok(id); }

void handle_probe_trace(int id, const char* req)
{
    json_get_int(req, "count", 0);
    // One reply sent in two pieces: this one leaves the array open and the next line closes it, so
    // both must go out in this order.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}\n");
}

void handle_probe_clear(int id, const char*) { send_ok(id); }

}  // namespace dbgsrv
