// Status, latency and probe commands: liveness, and JSON reports of other components wrapped into
// a reply.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_options.h"
#include "core/cpu/interp_slice.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"
#include "mods/xlate/text_xlate.h"

namespace dbgsrv {

namespace {
// Answers requests by letting the component that owns the data write its JSON into a buffer,
// ending that text at the length the writer returned, and inserting it unquoted as one member of
// the reply. The inserted text must therefore be a complete JSON value by itself. The larger
// buffers are static and overwritten by the next request of the same kind, so a handler must send
// its reply before it runs again. The probe commands instead pass settings on to the probe and
// build their replies from small values.
char s_latency_summary[2048];
char s_latency_frames[16384];
char s_stack_profile[24576];
char s_xprobe[56000];

// Terminates a writer's text after the length it returned (negative counts as 0).
void terminate(char* buf, int len, size_t size)
{
    // This test must come before the cast below: -1 cast to size_t is huge, so it would end the
    // text at the buffer's end and expose leftovers of an earlier report.
    if (len < 0) len = 0;
    // Keeps one byte for the terminator: a returned 3000 for a 2048-byte buffer puts it at index
    // 2047.
    if (static_cast<size_t>(len) >= size) len = static_cast<int>(size - 1);
    buf[len] = 0;
}
}  // namespace

void handle_ping(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%" PRIu64 ",\"dispatch_miss_total\":%" PRIu64
                          ",\"dispatch_miss_unique\":%d}",
                          id, s_frame_count, psx_unknown_dispatch_total(),
                          static_cast<int>(psx_unknown_dispatch_unique_count()));
}

void handle_latency(int id, const char* req)
{
    const int window = json_get_int(req, "window", 240);
    const int raw = json_get_int(req, "raw", 0);
    const int count = json_get_int(req, "count", 120);
    terminate(s_latency_summary, latency_ring_summary_json(s_latency_summary, sizeof s_latency_summary, window),
              sizeof s_latency_summary);
    // Any nonzero raw adds the frame list; count has no effect on a summary-only reply.
    if (raw) {
        terminate(s_latency_frames, latency_ring_dump_json(s_latency_frames, sizeof s_latency_frames, count),
                  sizeof s_latency_frames);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, s_latency_summary,
                              s_latency_frames);
    } else {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, s_latency_summary);
    }
}

void handle_game_options(int id, const char*)
{
    char buf[3072];
    terminate(buf, game_options_debug_json(buf, sizeof buf), sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, buf);
}

void handle_stack_profile(int id, const char*)
{
    terminate(s_stack_profile, stack_profile_json(s_stack_profile, sizeof s_stack_profile), sizeof s_stack_profile);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, s_stack_profile);
}

void handle_xprobe(int id, const char*)
{
    terminate(s_xprobe, dirty_ram_xprobe_json(s_xprobe, sizeof s_xprobe), sizeof s_xprobe);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, s_xprobe);
}

void handle_xprobe_arm(int id, const char* req)
{
    // Absent members become 0 and are passed on as such. The reply echoes the parsed numbers, not
    // a state read back from the probe.
    const int trip = json_get_int(req, "frame_trip", 0);
    const int kb = json_get_int(req, "stk_kb", 0);
    const int warmup = json_get_int(req, "warmup", 0);
    dirty_ram_xprobe_arm(trip, kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, trip, kb,
                          warmup);
}

void handle_xprobe_watch(int id, const char* req)
{
    char targets[512];
    // Without a targets text the watch set is left alone, so the same command also serves as a
    // query. The count is read afterwards and so describes the updated set.
    if (json_get_str(req, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char buf[768];
    size_t pos = 0;
    // The first address takes 12 characters and later ones 13 with their comma. Stopping at 744
    // leaves 24 bytes, enough for one more entry and its terminator, so at most 58 addresses (753
    // characters) are listed while count still gives the full number.
    for (int i = 0; i < count && pos < 744; ++i) {
        uint32_t a = 0;
        if (!dirty_ram_xprobe_watch_get(i, &a)) break;
        pos += static_cast<size_t>(std::snprintf(buf + pos, sizeof buf - pos, "%s\"0x%08X\"", pos ? "," : "", a));
    }
    buf[pos < sizeof buf ? pos : sizeof buf - 1] = 0;
    if (count == 0)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the "
                              "xprobe watched dump will be empty regardless of what the game calls; pass "
                              "targets=0x... to watch\"}",
                              id);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]}", id, count, buf);
}

void handle_ce_profile(int id, const char*)
{
    // A constant answer in which the id alone varies; no profile is read.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,"
                          "\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},"
                          "\"frames\":[]}}",
                          id);
}

void handle_xlate(int id, const char* req)
{
    constexpr size_t kSize = 1048576;
    static char* report = nullptr;  // allocated at the first request, kept for the run
    // A failed allocation leaves the pointer null, so the next request tries again.
    if (!report && !(report = static_cast<char*>(std::malloc(kSize)))) return send_error(id, "oom");
    char sub[32];
    if (!json_get_str(req, "sub", sub, sizeof sub)) std::snprintf(sub, sizeof sub, "stats");
    const size_t n = text_xlate_debug_json(sub, report, kSize);
    report[n < kSize ? n : kSize - 1] = 0;
    // An empty report becomes null, because a member without a value would make the whole reply
    // invalid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, report[0] ? report : "null");
}

}  // namespace dbgsrv
