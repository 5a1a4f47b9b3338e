// Load-turbo, load-transition and compile-job commands: the front end's full-speed-while-loading
// and audio-sink switches, its log of load-state changes, and the automatic capture and compile
// job of the overlay system (status, a manual start, a rescan of the shard cache).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "core/exec/fntrace.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"

namespace dbgsrv {

// Only an n of exactly 0 or 1 changes the switch. A request without n gets the default of -1,
// which passes neither test, so the same command also serves as a plain query. The reply is built
// after the store and therefore shows the value now in force.
void handle_turbo_loads(int id, const char* req)
{
    const int32_t n = json_get_int(req, "n", -1);
    if (n == 0 || n == 1) g_turbo_loads_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                          "\"turbo_frames\":%" PRIu64 "}\n",
                          id, g_turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                          g_turbo_loads_frames);
}

// Follows the same rule as handle_turbo_loads: 0 and 1 set the switch, while anything else only
// reports it. "enabled" is that switch, and "active" comes from a separate variable that this
// command reads but does not set.
void handle_turbo_audio_sink(int id, const char* req)
{
    const int32_t n = json_get_int(req, "n", -1);
    if (n == 0 || n == 1) g_turbo_audio_sink_enabled = n;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%" PRIu64 "}\n",
                          id, g_turbo_audio_sink_enabled, g_turbo_audio_sink_active, g_turbo_audio_sink_frames);
}

void handle_load_transitions(int id, const char* req)
{
    int count = json_get_int(req, "count", 128);
    // The request is limited to 1 to 512 records, so a count of 0 asks for 1 and a count of 1000
    // asks for 512.
    count = count < 1 ? 1 : count > 512 ? 512 : count;
    const uint64_t t = load_transition_total();
    // Taking the smaller of the two keeps t - n from wrapping below zero in unsigned arithmetic.
    // With 5 transitions recorded and a count of 128, n is 5 and the loop covers sequence numbers
    // 0 to 4.
    const uint64_t n = t < static_cast<uint64_t>(count) ? t : static_cast<uint64_t>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"edges\":[", id, t);
    bool first = true;
    for (uint64_t seq = t - n; seq < t; ++seq) {
        LoadTransitionRecord r{};
        // A sequence number whose record cannot be fetched is passed over, so "edges" can hold
        // fewer than n entries. That is also why the comma depends on a flag and not on seq: the
        // first record sent need not be the first one tried.
        if (!load_transition_get(seq, &r)) continue;
        debug_server_send_fmt("%s{\"seq\":%" PRIu64 ",\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                              "\"load_run\":%u}",
                              first ? "" : ",", seq, r.frame, r.ms, r.data_read, r.loading, r.accel, r.run);
        first = false;
    }
    debug_server_send_line("]}\n");
}

void handle_autocompile_status(int id, const char*)
{
    int enabled = 0, active = 0, wstate = 0, pending = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, job_attempts = 0, prov_attempts = 0;
    uint64_t pressure = 0, sig = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    const uint64_t insns = overlay_autocapture_last_insns_delta();
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&active, &wstate, &pending, &job_attempts, &sig, &prov_attempts);
    const char* gate = overlay_autocapture_gate_name();
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char gate_j[128];
    json_escape(gate_j, sizeof gate_j, gate ? gate : "");
    char compile[4096];
    // Terminated up front so that the buffer reads as empty if nothing is written to it. The text
    // goes into the reply unquoted as a JSON value, and an empty one is replaced by "{}" to keep
    // the reply parseable.
    compile[0] = 0;
    autocompile_status_json(compile, sizeof compile);
    // "wedged" is worked out here: capture is enabled and more than 30000 ms have passed since the
    // last sample. 30000 gives 0 and 30001 gives 1, and a disabled capture gives 0 however old the
    // sample is. The signature itself is not sent, only whether it is nonzero, as
    // "provider_pending".
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
        "\"last_pressure\":%" PRIu64 ",\"last_insns_pressure\":%" PRIu64 ",\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
        "\"ms_since_sample\":%" PRIu64 ",\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
        id, enabled, triggers, futile, backoff, pressure, insns, (enabled && since > 30000) ? 1 : 0, gate_j, since, active,
        wstate, pending, job_attempts, sig != 0 ? 1 : 0, prov_attempts, compile[0] ? compile : "{}");
}

void handle_autocompile_run(int id, const char*)
{
    const CodeProvider* p = code_provider_active();
    // Both the provider and its request function may be null. In either case nothing is started
    // and the reply carries "started":0, still with "ok":true, so a caller has to look at
    // "started" to learn the outcome.
    const int started = (p && p->request) ? p->request() : 0;
    char name[128];
    json_escape(name, sizeof name, p && p->name ? p->name : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}

void handle_overlay_rescan(int id, const char*)
{
    // The rescan is called before the acknowledgement goes out, and the reply carries no result
    // from it.
    overlay_loader_rescan();
    send_ok(id);
}

}  // namespace dbgsrv
