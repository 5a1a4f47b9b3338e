// Frame history and RAM snapshot commands: queries over the per-frame recorder's history, and the
// choice of the RAM snapshot addresses it copies each frame.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {

// The count covers every frame recorded so far, while the ring keeps only the last kHistoryFrames.
// Held frames therefore run from this value up to, but not including, count. With a ring of 1000
// and a count of 1500, the oldest is 500; until the ring fills, it is 0.
uint64_t oldest_held(uint64_t count) { return count > kHistoryFrames ? count - kHistoryFrames : 0; }

// The record of frame f when it is held and its stored frame number is f.
const FrameHistoryEntry* held(uint64_t f)
{
    const FrameHistoryEntry* h = frame_history();
    const uint64_t count = debug_server_history_count();
    // The ring may not be allocated, so the null test must come before the slot is read.
    if (!h || f < oldest_held(count) || f >= count) return nullptr;
    const FrameHistoryEntry& e = h[f % kHistoryFrames];
    // Frames that lie kHistoryFrames apart share a slot, so the stored number is compared to prove
    // that the slot still belongs to f. The result points into the ring and is not a copy.
    return e.written && e.frame == static_cast<uint32_t>(f) ? &e : nullptr;
}

// Sends the error reply itself, so a caller only has to return when this gives false; sending
// another would answer the request twice.
bool range_members(int id, const char* req, int32_t* start, int32_t* end)
{
    *start = json_get_int(req, "start", -1);
    *end = json_get_int(req, "end", -1);
    if (*start < 0 || *end < 0) {
        send_error(id, "missing start/end");
        return false;
    }
    // Both ends are included, so 0 to 199 is 200 frames and passes, while 0 to 200 is refused. An
    // end below start also passes, and the callers then answer an empty array.
    if (static_cast<int64_t>(*end) - *start >= 200) {
        send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

// Always reads base 16, so 80010000 and 0x80010000 give the same address. When the member is
// absent, out is left untouched.
bool hex_member(const char* req, const char* name, uint32_t* out)
{
    char t[32];
    if (!json_get_str(req, name, t, sizeof t)) return false;
    *out = static_cast<uint32_t>(std::strtoul(t, nullptr, 16));
    return true;
}

}  // namespace

// With nothing recorded yet, count, oldest and newest are all 0, so a client has to look at count
// to tell that from a history holding just frame 0.
void handle_history(int id, const char*)
{
    const uint64_t count = debug_server_history_count();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"newest\":%" PRIu64 "}",
                          id, count, oldest_held(count), count ? count - 1 : 0);
}

// Makes the same checks as held but separately, so that a frame outside the ring and a slot
// holding another frame give different errors.
void handle_get_frame(int id, const char* req)
{
    const int32_t f = json_get_int(req, "frame", -1);
    if (f < 0) return send_error(id, "missing frame");
    const FrameHistoryEntry* h = frame_history();
    const uint64_t count = debug_server_history_count();
    if (!h || static_cast<uint64_t>(f) < oldest_held(count) || static_cast<uint64_t>(f) >= count)
        return send_error(id, "frame not in buffer");
    const FrameHistoryEntry& e = h[static_cast<uint64_t>(f) % kHistoryFrames];
    if (!e.written || e.frame != static_cast<uint32_t>(f)) return send_error(id, "frame record mismatch");
    ReplyText r(8192);
    if (!r.ok()) return send_error(id, "alloc failed");
    char fn[sizeof e.last_fn + 1];
    std::snprintf(fn, sizeof fn, "%s", e.last_fn);
    char esc[128];
    // The function name goes inside a JSON string, where a quote or backslash would break the
    // reply, so it is escaped first.
    json_escape(esc, sizeof esc, fn);
    // The display values are cast to signed 16 bits, so a stored 0xFFF0 is reported as -16 and not
    // 65520.
    r.fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
          "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
          "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
          "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%" PRIu64
          ",\"last_func\":\"%s\",\"gpr\":",
          id, e.frame, e.verify, e.diff, e.sr, e.cause, e.epc, e.i_stat, e.i_mask, static_cast<int16_t>(e.disp_x),
          static_cast<int16_t>(e.disp_y), static_cast<int16_t>(e.disp_w), static_cast<int16_t>(e.disp_h), e.disp_off,
          e.pad, e.sio_stat, e.sio_ctrl, e.dispatch_count, e.total_dispatches, esc);
    append_word_array(r.buf, r.cap, &r.pos, e.gpr, 32);
    r.put("}");
    r.send();
}

// Gives one element for each frame asked for, and marks a frame that is not held as unavailable
// instead of dropping it. Element k is therefore always frame start + k.
void handle_frame_range(int id, const char* req)
{
    int32_t start, end;
    if (!range_members(id, req, &start, &end)) return;
    // Room for the 200 frames that range_members allows at 256 bytes each, plus 256 for the rest.
    // Raising that limit means raising this size and the one in handle_frame_timeseries.
    ReplyText r(51456);
    if (!r.ok()) return send_error(id, "alloc failed");
    r.fmt("{\"id\":%d,\"ok\":true,\"frames\":[", id);
    // A 64-bit counter: end may be INT32_MAX, where a 32-bit one would wrap and never pass it.
    for (int64_t f = start; f <= end; ++f) {
        const char* sep = f == start ? "" : ",";
        if (const FrameHistoryEntry* e = held(static_cast<uint64_t>(f)))
            r.fmt("%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep,
                  e->frame, e->verify, e->sr, e->i_stat, e->pad);
        else
            r.fmt("%s{\"frame\":%" PRId64 ",\"available\":false}", sep, f);
    }
    r.put("]}");
    r.send();
}

// A compact form of handle_frame_range with short keys and two more values for each frame. A frame
// that is not held becomes null, which keeps the positions aligned.
void handle_frame_timeseries(int id, const char* req)
{
    int32_t start, end;
    if (!range_members(id, req, &start, &end)) return;
    // 200 frames at 320 bytes each, plus 256.
    ReplyText r(64256);
    if (!r.ok()) return send_error(id, "alloc failed");
    r.fmt("{\"id\":%d,\"ok\":true,\"ts\":[", id);
    // A 64-bit counter: end may be INT32_MAX, where a 32-bit one would wrap and never pass it.
    for (int64_t f = start; f <= end; ++f) {
        const char* sep = f == start ? "" : ",";
        if (const FrameHistoryEntry* e = held(static_cast<uint64_t>(f)))
            r.fmt("%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
                  sep, e->frame, e->verify, e->sr, e->i_stat, e->i_mask, e->pad, e->dispatch_count);
        else
            r.fmt("%snull", sep);
    }
    r.put("]}");
    r.send();
}

// Scans from the oldest held frame upwards, so the first match is the earliest failure still in
// the ring; one that has been overwritten cannot be found. Only a verify value of exactly 0 counts
// as a failure. A frame of -1 means there was none.
void handle_first_failure(int id, const char*)
{
    const uint64_t count = debug_server_history_count();
    for (uint64_t f = oldest_held(count); f < count; ++f) {
        const FrameHistoryEntry* e = held(f);
        if (e && e->verify == 0)
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, e->frame, e->diff);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

// Reads bytes from the RAM copies stored with a past frame, not from present memory. The range
// asked for must lie wholly within one of the frame's four 128-byte snapshots; a range that runs
// across two of them is not pieced together.
void handle_read_frame_ram(int id, const char* req)
{
    const int32_t f = json_get_int(req, "frame", -1);
    if (f < 0) return send_error(id, "missing frame");
    const FrameHistoryEntry* h = frame_history();
    if (!h) return send_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    if (!hex_member(req, "addr", &addr)) return send_error(id, "missing addr");
    int len = json_get_int(req, "len", 1);
    len = len < 1 ? 1 : len > 128 ? 128 : len;
    const uint64_t count = debug_server_history_count();
    if (static_cast<uint64_t>(f) < oldest_held(count) || static_cast<uint64_t>(f) >= count)
        return send_error(id, "frame not in buffer");
    const FrameHistoryEntry& e = h[static_cast<uint64_t>(f) % kHistoryFrames];
    for (int i = 0; i < 4; ++i) {
        // Held in 64 bits so that the end sums below cannot wrap for addresses near the top of the
        // 32-bit range.
        const uint64_t base = e.snap_addr[i];
        // A base of 0 marks a slot that was not in use. With base 0x80010000, addr 0x80010070 and
        // len 16, both ends come to 0x80010080 and the range fits; with len 17 it does not.
        if (base == 0 || base > addr || base + 128 < static_cast<uint64_t>(addr) + static_cast<uint64_t>(len)) continue;
        // The longest read is 128 bytes, which takes 256 digits and a terminating zero.
        char hex[260];
        static const char kHex[] = "0123456789abcdef";
        for (int k = 0; k < len; ++k) {
            const uint8_t b = e.snap[i][addr - base + static_cast<uint32_t>(k)];
            hex[2 * k] = kHex[b >> 4];
            hex[2 * k + 1] = kHex[b & 15];
        }
        hex[2 * len] = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
                                     id, f, addr, len, hex);
    }
    send_error(id, "address not in any snapshot region for this frame");
}

// An address of 0 switches the slot off. The change affects only frames recorded afterwards, since
// each record keeps the snapshot addresses it was made with.
void handle_set_snapshot(int id, const char* req)
{
    const int32_t slot = json_get_int(req, "slot", -1);
    if (slot < 0 || slot > 3) return send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!hex_member(req, "addr", &addr)) return send_error(id, "missing addr");
    s_snapshot_addrs[slot] = addr;
    s_snapshot_active[slot] = addr != 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

// Reports the current choice for the four slots, which may differ from the addresses stored with
// older frames.
void handle_get_snapshots(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                          id, s_snapshot_addrs[0], s_snapshot_active[0], s_snapshot_addrs[1], s_snapshot_active[1],
                          s_snapshot_addrs[2], s_snapshot_active[2], s_snapshot_addrs[3], s_snapshot_active[3]);
}

}  // namespace dbgsrv
