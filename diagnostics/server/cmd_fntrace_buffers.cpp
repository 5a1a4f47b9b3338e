// Function-trace and card-manager trace commands. Nothing records into the function-trace
// buffers here and the card-manager trace keeps nothing, so the dumps answer empty lists and the
// statistics constant counts; the pc filter is real state.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
// Base 16 reads "80010000" and "0x80010000" alike, so the prefix is optional. On a false result
// *out is untouched, which the filter command relies on to keep a bound that was not sent. Text
// without hex digits gives 0 and true.
bool hex_member(const char* req, const char* name, uint32_t* out)
{
    char t[32];
    if (!json_get_str(req, name, t, sizeof t)) return false;
    *out = static_cast<uint32_t>(std::strtoul(t, nullptr, 16));
    return true;
}

// Shared by the entry and exit dumps. The request is parsed as for a filled buffer, but of the
// parsed values just seq_lo is echoed and count sizes the reply; the address bounds have no
// effect.
void empty_fn_dump(int id, const char* req, const void* buf, size_t per_entry)
{
    uint64_t seq_lo, seq_hi;
    uint32_t addr_lo, addr_hi;
    int count;
    fn_dump_parse(req, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    // A null buffer is reported as an error, which lets a client tell a trace that was not set up
    // from an empty one.
    if (!buf) return send_error(id, "not initialized");
    // Room grows with the requested count: 256 entries at 640 bytes give 164096 bytes with the
    // fixed part.
    ReplyText r(static_cast<size_t>(count) * per_entry + 256);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":%" PRIu64 ",\"seq_hi\":0,\"entries\":[],\"emitted\":0}",
          id, seq_lo);
    r.send();
}
}  // namespace

// The paging members are read and discarded, so whatever a client sends in them the reply has the
// same shape.
void handle_card_mgr_trace(int id, const char* req)
{
    (void)json_get_int(req, "count", 0);
    (void)json_get_int(req, "newest", 0);
    (void)json_get_int(req, "before", 0);
    ReplyText r(256);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
    r.send();
}

// There is no state to reset, so the request is acknowledged at once.
void handle_card_mgr_clear(int id, const char*) { send_ok(id); }

// Each bound is replaced only when it was sent, so lo and hi can be changed in separate requests.
// Tracing is marked active even if neither is present, and the reply gives the bounds now stored.
void handle_fn_filter(int id, const char* req)
{
    uint32_t v;
    if (hex_member(req, "lo", &v)) s_fn_trace_filter_lo = v;
    if (hex_member(req, "hi", &v)) s_fn_trace_filter_hi = v;
    s_fn_trace_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}\n", id,
                          s_fn_trace_filter_lo, s_fn_trace_filter_hi);
}

// The bounds stay as they were. A later filter request without members therefore turns the same
// range on again.
void handle_fn_disable(int id, const char*)
{
    s_fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

// Zeroes whichever buffers exist and leaves the filter bounds and the active flag alone. The null
// checks matter because the command may arrive before the buffers do, and it still succeeds then.
void handle_fn_clear(int id, const char*)
{
    if (s_fn_entry) std::memset(s_fn_entry, 0, kFnEntryBytes);
    if (s_fn_exit) std::memset(s_fn_exit, 0, kFnExitBytes);
    send_ok(id);
}

// The two filter bounds and the active flag are read from state; the other figures are part of the
// text, so a change of capacity has to be made here by hand.
void handle_fn_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,"
                          "\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":262144,\"exit_capacity\":262144,"
                          "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":0,"
                          "\"direct_no_cpu\":0,\"direct_filtered\":0}\n",
                          id, s_fn_trace_filter_lo, s_fn_trace_filter_hi, s_fn_trace_active ? 1 : 0);
}

// The last argument is the reply space reserved per requested entry, 640 bytes here and 512 for
// the exit dump.
void handle_fn_entry_dump(int id, const char* req) { empty_fn_dump(id, req, s_fn_entry, 640); }
void handle_fn_exit_dump(int id, const char* req) { empty_fn_dump(id, req, s_fn_exit, 512); }

// Takes just a count and does not go through fn_dump_parse, so sequence and address bounds have no
// effect.
void handle_fn_entry_tail(int id, const char* req)
{
    int count = json_get_int(req, "count", 256);
    // Keeps the product below positive and bounded: at most 256 * 512 + 256 = 131328 bytes.
    count = count < 1 ? 1 : count > 256 ? 256 : count;
    if (!s_fn_entry) return send_error(id, "not initialized");
    ReplyText r(static_cast<size_t>(count) * 512 + 256);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}", id);
    r.send();
}

}  // namespace dbgsrv
