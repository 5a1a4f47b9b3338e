// GTE, quit and dispatch-statistics commands. The GTE's diagnostic rings keep nothing here and
// the dispatch miss table is gone, so those answer empty results in their wire form.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/exec/dispatch.h"
#include "core/gte/gte.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

// Raised by handle_quit and not cleared here. It has external linkage so that the polling code can
// read it.
int s_quit_requested = 0;

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// newest: absent or any non-zero value (a non-number counts as absent) is 1; 0 is 0.
int newest_member(const char* req) { return json_get_int(req, "newest", 1) != 0 ? 1 : 0; }

// One GTE dump: the text the dump function writes goes between the brackets unchanged.
template <typename Dump>
void gte_dump(int id, size_t text_size, size_t extra, const char* head, const char* tail, Dump dump)
{
    char* text = static_cast<char*>(std::malloc(text_size));
    if (!text) return send_error(id, "oom");
    // Makes the text an empty string from the start, so a dump function that writes nothing still
    // yields a valid empty array.
    text[0] = 0;
    // The dump runs before the reply is started because the number of entries it returns is
    // printed ahead of the entries themselves.
    const int emitted = dump(text, static_cast<int>(text_size));
    ReplyText r(text_size + extra);
    if (!r.ok()) {
        std::free(text);
        return send_error(id, "oom");
    }
    // The head must end in a key that takes the emitted count, and the tail in a key that takes
    // the array. For handle_gte_frame_stats with id 7 and three frames this gives
    // {"id":7,"ok":true,"emitted":3,"frames":[ and then the text.
    r.fmt("{\"id\":%d,\"ok\":true,%s%d,%s[", id, head, emitted, tail);
    r.put(text);
    std::free(text);
    r.put("]}");
    r.send();
}

}  // namespace

// Reads the registers straight from the CPU state, 32 control words and then 32 data words, and
// answers an error while no CPU is attached.
void handle_gte_state(int id, const char*)
{
    const CPUState* c = debug_cpu_ptr;
    if (!c) return send_error(id, "no cpu");
    ReplyText r(1024);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"gte_exec\":%" PRIu64 ",\"gte_ctrl\":", id, gte_get_exec_count());
    append_word_array(r.buf, r.cap, &r.pos, c->cop2_ctrl, 32);
    r.put(",\"gte_data\":");
    append_word_array(r.buf, r.cap, &r.pos, c->cop2_data, 32);
    r.put("}");
    r.send();
}

// The text buffer grows with the clamped count at 720 bytes an entry, so the largest request, 512,
// takes 368896 bytes. A frame of -1, the value when the member is absent, is handed to the ring
// dump as it is.
void handle_gte_ring_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 64), 1, 512);
    const int newest = newest_member(req), frame = json_get_int(req, "frame", -1);
    // Large enough for the fixed text and a 64-bit total at its full 20 digits, 39 characters in
    // all.
    char head[96];
    std::snprintf(head, sizeof head, "\"total\":%" PRIu64 ",\"emitted\":", gte_rtp_ring_total());
    gte_dump(id, static_cast<size_t>(count) * 720 + 256, 256, head, "\"entries\":", [&](char* t, int size) {
        const int e = gte_rtp_ring_dump_json(t, size, count, newest, frame);
        return e;
    });
}

// Works like handle_gte_ring_dump with 420 bytes an entry and an added offset. A negative offset
// becomes 0, and the reply repeats the value really used so that a client stepping through the
// ring can check it.
void handle_gte_intpl_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 64), 1, 512);
    const int newest = newest_member(req), frame = json_get_int(req, "frame", -1);
    int offset = json_get_int(req, "offset", 0);
    if (offset < 0) offset = 0;
    char head[96];
    std::snprintf(head, sizeof head, "\"total\":%" PRIu64 ",\"emitted\":", gte_intpl_ring_total());
    char tail[48];
    std::snprintf(tail, sizeof tail, "\"offset\":%d,\"entries\":", offset);
    gte_dump(id, static_cast<size_t>(count) * 420 + 256, 256, head, tail,
             [&](char* t, int size) { return gte_intpl_ring_dump_json(t, size, count, newest, frame, offset); });
}

// Here the count is in frames, at 96 bytes each: the default of 120 gives a text buffer of 11776
// bytes.
void handle_gte_frame_stats(int id, const char* req)
{
    const int frames = clamp(json_get_int(req, "frames", 120), 1, 512);
    gte_dump(id, static_cast<size_t>(frames) * 96 + 256, 128, "\"emitted\":", "\"frames\":",
             [&](char* t, int size) { return gte_fstat_dump_json(t, size, frames); });
}

// The limit is 256 entries, half that of the other two entry dumps, and the total goes out under
// the name latch_total.
void handle_gte_latch_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 64), 1, 256);
    char head[96];
    std::snprintf(head, sizeof head, "\"latch_total\":%" PRIu64 ",\"emitted\":", gte_latch_total());
    gte_dump(id, static_cast<size_t>(count) * 720 + 256, 128, head, "\"entries\":",
             [&](char* t, int size) { return gte_latch_dump_json(t, size, count); });
}

// Only raises a flag, so the handler returns normally and the program is not torn down in the
// middle of a command.
void handle_quit(int id, const char*)
{
    send_ok(id);
    s_quit_requested = 1;  // the poll ends the program once this reply is out
}

void handle_dispatch_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%" PRIu64 ",\"miss_total\":%" PRIu64
                          ",\"miss_unique\":%d}",
                          id, g_dispatch_static_hits, psx_unknown_dispatch_total(),
                          static_cast<int>(psx_unknown_dispatch_unique_count()));
}

void handle_dispatch_check(int id, const char* req)
{
    char t[32];
    // Base 0 lets the prefix choose the radix: 0x1000 is hexadecimal, 4096 is decimal, and a
    // leading zero means octal. An absent addr is taken as 0.
    const uint32_t addr = json_get_str(req, "addr", t, sizeof t) ? static_cast<uint32_t>(std::strtoul(t, nullptr, 0)) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":0}\n", id, addr,
                          addr == 0 ? "true" : "false");
}

// The empty list is sent in two parts, the first ending inside the open array and the second
// closing it, so their order matters.
void handle_dispatch_tail(int id, const char* req)
{
    char t[32];
    json_get_str(req, "count", t, sizeof t);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}\n");
}

}  // namespace dbgsrv
