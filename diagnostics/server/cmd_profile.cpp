// Profiling and tuning-switch commands: execution-phase shares, the hottest sampled addresses,
// starvation events, and run-time switches of speed features.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/timing/idle_skip.h"
#include "core/timing/vsync_query.h"
#include "diagnostics/server/debug_server.h"
#include "overlay/overlay.h"

namespace dbgsrv {

namespace {
// Reports where execution time goes and flips speed features while the program runs. The phase and
// hot-address handlers read sample counters, never reset them, and turn them into shares; the
// starvation handler picks records out of a ring kept by the core. The switch handlers accept 0 or
// 1, ignore other values, and then report current statistics, so a request without the member is a
// plain query.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// An empty total gives 0 instead of a NaN, which JSON cannot carry.
double share(uint64_t n, uint64_t of) { return of ? static_cast<double>(n) / static_cast<double>(of) : 0.0; }

// starvation_ring_get fills this through a pointer without knowing the type, so member order and
// sizes have to match what the core writes. It is 64 bytes in all: 34 used and 30 spare.
struct StarvationRecord {
    uint64_t seq, cycle, us;
    uint32_t func, store_pc;
    uint8_t kind, in_exc;
    uint8_t spare[30];  // room for a longer record from the core
};
}  // namespace

void handle_phase_profile(int id, const char* req)
{
    const int window = clamp(json_get_int(req, "window", 10), 1, 62);
    const uint64_t s = host_ms() / 1000u;
    uint64_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    // Starts at 1 because the current second is still filling: in second 100, a window of 10
    // covers seconds 99 down to 90.
    for (int k = 1; k <= window; ++k) {
        // Soon after the start there are fewer past seconds than the window asks for; going on
        // would wrap the subtraction.
        if (s < static_cast<uint64_t>(k)) break;
        const uint64_t t = s - static_cast<uint64_t>(k);
        const PhaseBucket& b = s_phase[t % kPhaseBuckets];
        // Buckets are reused in a circle. A different stamp means that this second was not
        // recorded here, so its counts are left out.
        if (b.sec != t) continue;
        total += b.total;
        interp += b.interp;
        native += b.native;
        stat += b.stat;
        gpu += b.gpu;
        exc += b.exc;
    }
    // The remainder after four phases: 1000 samples with 200, 150, 100 and 500 leave 50. Exception
    // samples are not subtracted, so their share is separate from the five that add up to 1.
    const uint64_t other = total - interp - gpu - stat - native;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%" PRIu64 ",\"interp_samples\":%" PRIu64
        ",\"interp_share\":%.4f,\"native_samples\":%" PRIu64 ",\"native_share\":%.4f,\"static_samples\":%" PRIu64
        ",\"static_share\":%.4f,\"gpu_samples\":%" PRIu64 ",\"gpu_share\":%.4f,\"other_samples\":%" PRIu64
        ",\"other_share\":%.4f,\"exc_samples\":%" PRIu64 ",\"exc_share\":%.4f,\"samples_total\":%" PRIu64
        ",\"interp_total\":%" PRIu64 "}",
        id, window, total, interp, share(interp, total), native, share(native, total), stat, share(stat, total), gpu,
        share(gpu, total), other, share(other, total), exc, share(exc, total), s_phase_samples_all,
        s_phase_interp_all);
}

void handle_starv_ring(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 128), 1, 2048);
    int32_t kind = -1;
    // Kind 0 is a valid filter, so a missing or negative member is what means "no filter".
    const bool filter = json_has_int(req, "kind", &kind) && kind >= 0;
    static uint64_t selected[2048];
    const uint64_t total = starvation_ring_total();
    int n = 0;
    StarvationRecord r{};
    // Walks from the newest record back. Using seq - 1 lets the unsigned counter stop at 0: a
    // total of 5 reads 4 down to 0. The first record the ring cannot supply ends the search.
    for (uint64_t seq = total; seq > 0 && n < count; --seq) {
        if (!starvation_ring_get(seq - 1, &r)) break;
        if (filter && r.kind != static_cast<uint8_t>(kind & 0xFF)) continue;
        selected[n++] = seq - 1;
    }
    const size_t cap = static_cast<size_t>(n + 2) * 160;
    ReplyText t(cap);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"returned\":%d,\"entries\":[", id, total, n);
    bool first = true;
    // Reversed, so the reply runs from oldest to newest. Only numbers were saved, so each record
    // is fetched again, and one no longer available is left out.
    for (int i = n - 1; i >= 0; --i) {
        if (!starvation_ring_get(selected[i], &r)) continue;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"kind\":%u,\"cyc\":%" PRIu64 ",\"us\":%" PRIu64
              ",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
              first ? "" : ",", r.seq, r.kind, r.cycle, r.us, r.func, r.store_pc, r.in_exc);
        first = false;
        // Keeps 192 bytes for one more entry and the closing brackets.
        if (t.cap - t.pos < 192) break;
    }
    t.put("]}");
    t.send();
}

void handle_data_shards(int id, const char* req)
{
    int32_t on = -1;
    if (json_has_int(req, "enable", &on) && (on == 0 || on == 1)) ds_set_enabled(on);
    char buf[1024];
    buf[0] = 0;
    // The text must be bare members without braces, because the format places it inside the reply
    // object.
    ds_stats_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void handle_vsync_query_hle(int id, const char* req)
{
    const int en = json_get_int(req, "enable", -1), hz = json_get_int(req, "horizon", -1),
              ex = json_get_int(req, "extra", -1);
    // The three switches are independent, and all are applied before the statistics are read, so
    // the reply reflects them.
    if (en == 0 || en == 1) psx_vsync_query_hle_set_enabled(en);
    if (hz == 0 || hz == 1) psx_vsync_query_hle_set_horizon_enabled(hz);
    if (ex == 0 || ex == 1) psx_vsync_query_hle_set_extra_horizon_enabled(ex);
    char buf[512];
    buf[0] = 0;
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void handle_warm_cd_route(int id, const char* req)
{
    int32_t on = -1;
    if (json_has_int(req, "enable", &on) && (on == 0 || on == 1)) cdrom_warm_route_set_enabled(on);
    char buf[512];
    buf[0] = 0;
    cdrom_warm_route_stats_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, buf);
}

void handle_phase_hot(int id, const char* req)
{
    const int top = clamp(json_get_int(req, "top", 20), 1, 64);
    char set[16];
    // Only the first letter counts: text starting with s selects the static table, anything else
    // or nothing the native one.
    const bool stat = json_get_str(req, "set", set, sizeof set) && set[0] == 's';
    const uint32_t* addrs = stat ? s_phots_addr : s_phot_addr;
    const uint64_t* counts = stat ? s_phots_cnt : s_phot_cnt;
    const uint64_t table_total = stat ? s_phot_static_total : s_phot_native_total;
    const uint64_t drops = stat ? s_phots_drops : s_phot_drops;
    int slots[64];
    int n = 0;
    for (int s = 0; s < kHotSlots; ++s) {
        // Address 0 marks an unused slot.
        if (!addrs[s]) continue;
        // Keeps the best slots sorted by falling count. With top 3 and counts 50, 90, 70, 60, the
        // list becomes 90, 70, 50, and then 60 replaces 50. On a tie the earlier slot stays ahead.
        if (n == top && counts[s] <= counts[slots[n - 1]]) continue;
        int at = n < top ? n++ : n - 1;
        while (at > 0 && counts[slots[at - 1]] < counts[s]) {
            slots[at] = slots[at - 1];
            --at;
        }
        slots[at] = s;
    }
    ReplyText t(4096);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%" PRIu64 ",\"hash_drops\":%" PRIu64
          ",\"top\":[",
          id, stat ? "static" : "native", table_total, drops);
    // Stopping at 4000 leaves 96 bytes, enough for one more entry of about 70 and the closing
    // brackets.
    for (int i = 0; i < n && t.pos < 4000; ++i)
        t.fmt("%s{\"addr\":\"0x%08X\",\"samples\":%" PRIu64 ",\"share\":%.4f}", i ? "," : "", addrs[slots[i]],
              counts[slots[i]], share(counts[slots[i]], table_total));
    t.put("]}");
    t.send();
}

void handle_idle_skip(int id, const char* req)
{
    int32_t on = -1;
    if (json_has_int(req, "enable", &on) && (on == 0 || on == 1)) psx_idle_skip_set_enabled(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%" PRIu64 ",\"cycles_skipped\":%" PRIu64
                          ",\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, g_idle_skip_enabled, g_idle_skip_count, g_idle_skip_cycles, g_idle_skip_last_pc,
                          g_idle_skip_last_quantum);
}

}  // namespace dbgsrv
