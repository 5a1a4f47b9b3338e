// SIO, memory-card state and SIO byte-trace commands.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/toml_input.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
// Formats the state of the serial port, the memory cards and the SIO byte trace as JSON from
// values that the device functions hand over. Most replies go out in one call; the recorded trace
// is sent in pieces, an opening, comma-separated entries and a closing part, so a handler that has
// begun must also finish the text. The trace loops ask reply_fits before an entry and mark a
// shortened list in the closing part. Other trace commands have no recording behind them and
// answer with an empty list.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the bytes there form none.
size_t utf8_sequence(const char* p)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    // The lead byte alone gives the length. C0, C1 and F5 upward get 0, because no well-formed
    // sequence begins with them.
    const size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // strnlen stops at the terminator, so a character cut off at the end of the string is not read
    // past it: C3 followed by the end gives 1, less than 2, and is rejected.
    if (len == 0 || strnlen(p, len) < len) return 0;
    // The length says nothing about the following bytes; this check rejects bad continuation bytes
    // and overlong forms such as E0 80 80.
    return PSXVarnokV4::utf8_error_offset(std::string_view(p, len)) == std::string_view::npos ? len : 0;
}

// The slot's image path escaped for a JSON string, cut where the next escape or character no
// longer fits. The reply is UTF-8 text: a byte that begins no well-formed sequence is written as
// U+FFFD, and the cut falls between whole characters.
void escape_path(char out[1024], const char* path)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    size_t o = 0;
    // A null path is treated as an empty one. The loop has no step of its own: the branches
    // advance p by as many bytes as they consumed.
    for (const char* p = path ? path : ""; *p;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) {
            if (o >= 1018) break;
            o += static_cast<size_t>(std::snprintf(out + o, 7, "\\u00%02X", c));
            ++p;
        } else if (c == '"' || c == '\\') {
            // Two characters, so the last allowed start is 1021.
            if (o >= 1022) break;
            out[o++] = '\\';
            out[o++] = static_cast<char>(c);
            ++p;
        } else if (const size_t n = utf8_sequence(p)) {
            // The whole character must end by 1023 to leave room for the terminator; otherwise it
            // is dropped entirely.
            if (o + n > 1023) break;
            std::memcpy(out + o, p, n);
            o += n;
            p += n;
        } else {
            if (o + 3 > 1023) break;
            std::memcpy(out + o, kReplacement, 3);
            o += 3;
            // Only one byte is consumed, so a good character right after a bad lead byte survives:
            // F0 followed by A gives the replacement and then A.
            ++p;
        }
    }
    out[o] = 0;
}

void slot_json(char* out, size_t size, int slot)
{
    const char* path = nullptr;
    // These starting values are what gets printed for anything memcard_debug_info leaves unset.
    uint8_t magic[2] = {0, 0};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char esc[1024];
    escape_path(esc, path);
    char m[3];
    for (int i = 0; i < 2; ++i) m[i] = magic[i] >= 32 && magic[i] <= 126 ? static_cast<char>(magic[i]) : '?';
    m[2] = 0;
    char me[16];
    // A quote or backslash is printable and passes the test above, so the text still needs
    // escaping before it goes into the reply.
    json_escape(me, sizeof me, m);
    std::snprintf(out, size, "{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\"}",
                  present ? "true" : "false", dirty ? "true" : "false", esc, me, magic[0], magic[1]);
}

// The longest trace entry line and the separator line before it.
constexpr size_t kTraceEntryMax = 512;

const char* break_reason(uint64_t r) { return r == 1 ? "idle" : r == 2 ? "mode_clear" : r == 3 ? "capped" : "n/a"; }
const char* bus_owner(uint64_t o) { return o == 0 ? "none" : o == 1 ? "card" : o == 2 ? "pad" : "unknown"; }

// Sends one object without a separator; the calling loop sends the comma, because only it knows
// whether an entry came before.
void trace_entry(const SioTraceRecord& r)
{
    debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                          "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,"
                          "\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                          r.seq, r.sent, r.reply, r.card_before, r.card_after, r.dev_before, r.dev_after, r.ctrl, r.func,
                          r.abort, r.countdown, r.in_exception, r.guest_7514, r.sr, r.parked_state[0], r.parked_state[1]);
}

// Rows whose window needs byte_seq and whose trace is not recorded: the empty window.
void empty_window(int id, const char* req)
{
    // The result is dropped: the members are read but have no effect on the reply.
    json_get_int(req, "before", 0);
    json_get_int(req, "after", 0);
    const int32_t seq = json_get_int(req, "byte_seq", -1);
    if (seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[", id, seq);
    debug_server_send_line("],\"emitted\":0}\n");
}
}  // namespace

void handle_sio_state(int id, const char*)
{
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\","
        "\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\","
        "\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,"
        "\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
        static_cast<int>(sio_get_mc_probe_count()), static_cast<int>(sio_get_mc_ack_count()),
        static_cast<int>(sio_get_mc_cmd_count()), static_cast<int>(sio_get_mc_read_count()),
        static_cast<int>(sio_get_mc_read_done()), sio_get_mc_last_caller(), static_cast<int>(sio_get_mc_abort_count()),
        static_cast<int>(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl() & 0xFFFFu, sio_get_mc_max_state(),
        static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()), sio_get_last_ctrl_on_tx() & 0xFFFFu);
}

void handle_mc_status(int id, const char*)
{
    // An escaped path has at most 1023 characters, which leaves more than 370 bytes for the other
    // members.
    char s0[1400], s1[1400];
    slot_json(s0, sizeof s0, 0);
    slot_json(s1, sizeof s1, 1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot0\":%s,\"slot1\":%s}", id, s0, s1);
}

void handle_card_buffer_dump(int id, const char* req)
{
    const int32_t slot = json_get_int(req, "slot", 0), offset = json_get_int(req, "offset", 0),
                  len = json_get_int(req, "len", 256);
    if (slot != 0 && slot != 1) return send_error(id, "bad slot");
    // The conversion turns a negative offset into a huge number, so the single comparison below
    // rejects it too: -1 becomes 0xFFFFFFFF.
    const uint32_t off = static_cast<uint32_t>(offset);
    // An offset of exactly 0x20000 passes, but then no bytes remain and the request ends in the
    // read error below.
    if (off > 0x20000u) return send_error(id, "bad offset");
    if (len <= 0) return send_error(id, "bad len");
    uint32_t n = static_cast<uint32_t>(len) < 0x20000u ? static_cast<uint32_t>(len) : 0x20000u;
    // Trims the length to the end of the image: offset 0x1FFF0 with length 256 leaves 16 bytes.
    // Since off is at most 0x20000, the subtraction cannot wrap.
    if (n > 0x20000u - off) n = 0x20000u - off;
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (!bytes) return send_error(id, "alloc failed");
    const uint32_t got = n ? memcard_debug_read_buffer(slot, off, n, bytes) : 0;
    // Covers both an empty range and a read that returned nothing. A shorter read is accepted, and
    // everything below goes by got, not n.
    if (got == 0) {
        std::free(bytes);
        return send_error(id, "slot empty or read failed");
    }
    // Two hex digits a byte, plus 256 for the text around them. The loop below writes into the
    // buffer directly and relies on this size.
    ReplyText t(2u * got + 256);
    if (!t.ok()) {
        std::free(bytes);
        return send_error(id, "alloc failed");
    }
    t.fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"", id, slot, offset, got);
    static const char kHex[] = "0123456789abcdef";
    for (uint32_t i = 0; i < got; ++i) {
        t.buf[t.pos++] = kHex[bytes[i] >> 4];
        t.buf[t.pos++] = kHex[bytes[i] & 15];
    }
    // The loop moved pos without keeping the text terminated, so this restores the end before put
    // is used again.
    t.buf[t.pos] = 0;
    t.put("\"}");
    t.send();
    std::free(bytes);
}

void handle_sio_arm_audit(int id, const char*)
{
    SioArmAudit a[3];
    sio_get_card_arm_audit(a);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          sio_get_card_arm_countdown_after());
    // The order has to match the order in which sio_get_card_arm_audit fills the array, since a
    // name and its counters are joined only by index.
    static const char* const kNames[3] = {"card", "pad", "none"};
    for (int i = 0; i < 3; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                              "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              kNames[i], a[i].tx_total, a[i].armed, a[i].no_ack, a[i].no_ackirqen, a[i].ctrl_last,
                              a[i].stat_pre_last, a[i].stat_post_last);
    }
    debug_server_send_line("}}\n");
}

void handle_sio_burst_stats(int id, const char*)
{
    uint8_t raw[80];
    sio_get_burst_stats(raw);
    uint64_t v[9];
    // Copied and not cast, because a byte array need not be aligned for 64-bit reads. Nine values
    // take 72 of the 80 bytes; the rest is not reported.
    std::memcpy(v, raw, sizeof v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%" PRIu64 ",\"iters_total\":%" PRIu64 ",\"iter_max\":%" PRIu64
                          ",\"break_idle\":%" PRIu64 ",\"break_mode_clear\":%" PRIu64 ",\"break_capped\":%" PRIu64
                          ",\"fires_in_burst\":%" PRIu64 ",\"last_iters\":%" PRIu64 ",\"last_break_reason\":\"%s\"}\n",
                          id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], break_reason(v[8]));
}

void handle_pace_state(int id, const char*)
{
    uint64_t p[16];
    // The values are known only by position, so the argument list below must keep the order of the
    // array. Entry 0 is a flag printed as a model name and entry 7 a code printed through
    // bus_owner.
    sio_get_pace_state(p);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%" PRIu64 ",\"timing_active\":%d,"
        "\"shift_active\":%" PRIu64 ",\"shift_remaining\":%" PRIu64 ",\"tx_buffered\":%" PRIu64 ",\"ack_active\":%" PRIu64
        ",\"ack_remaining\":%" PRIu64 ",\"bus_owner\":\"%s\",\"bus_byte_index\":%" PRIu64 ",\"tx_writes_buffered\":%" PRIu64
        ",\"tx_writes_dropped_busy\":%" PRIu64 ",\"tx_writes_dropped_cross_device\":%" PRIu64 ",\"tx_buffer_promoted\":%" PRIu64
        ",\"tx_buffer_promoted_during_card\":%" PRIu64 ",\"pad_byte_processed_in_card_data\":%" PRIu64
        ",\"cross_device_pad_during_card\":%" PRIu64 "}\n",
        id, p[0] ? "cycle_paced" : "access_legacy", p[1], sio_get_timing_active(), p[2], p[3], p[4], p[5], p[6],
        bus_owner(p[7]), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
}

// Reads count without using it and replies with an empty trace whatever it says.
void handle_chain_trace(int id, const char* req)
{
    json_get_int(req, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_sio_trace(int id, const char* req)
{
    // At least one entry and at most the ring size, so the index arithmetic below cannot go around
    // the ring twice.
    const int count = clamp(json_get_int(req, "count", 64), 1, static_cast<int>(SIO_TRACE_RING));
    const SioTraceRecord* ring = nullptr;
    uint32_t h = 0;
    const uint32_t total = sio_get_trace(&ring, &h);
    // Fewer entries exist than were asked for early in a run; without a ring there are none,
    // though total is still reported as returned.
    const uint32_t n = ring ? (total < static_cast<uint32_t>(count) ? total : static_cast<uint32_t>(count)) : 0;
    // The count is sent before the entries, so when the loop stops early the list is shorter than
    // this number and only the closing member tells.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, static_cast<int>(n));
    bool cut = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Asked before the comma is sent, so a shortened list does not end in a dangling
        // separator.
        if (!reply_fits(kTraceEntryMax)) {
            cut = true;
            break;
        }
        if (i) debug_server_send_line(",");
        // h is the position after the newest record, and entries go out oldest first. Adding the
        // ring size keeps the index from going below zero: with 1024 records, h 3 and n 8, the
        // first entry is at 1019.
        trace_entry(ring[(h - n + i + SIO_TRACE_RING) % SIO_TRACE_RING]);
    }
    debug_server_send_fmt("]%s}\n", truncated_member(cut));
}

void handle_sio_trace_window(int id, const char* req)
{
    const int32_t seq = json_get_int(req, "seq", -1);
    int32_t before = json_get_int(req, "before", 8), after = json_get_int(req, "after", 16);
    if (seq < 0) return send_error(id, "missing seq");
    if (before < 0) before = 0;
    if (after < 0) after = 0;
    const SioTraceRecord* ring = nullptr;
    uint32_t h = 0;
    const uint32_t total = sio_get_trace(&ring, &h);
    // The lowest sequence number the ring can still hold: with 4096 records and a total of 5000,
    // that is 904.
    const uint64_t oldest = total < SIO_TRACE_RING ? 0 : total - SIO_TRACE_RING;
    const uint64_t s = static_cast<uint64_t>(seq);
    // Stops at zero instead of wrapping: seq 5 with before 8 starts at 0.
    uint64_t lo = static_cast<uint64_t>(before) > s ? 0 : s - static_cast<uint64_t>(before);
    if (lo < oldest) lo = oldest;
    uint64_t hi = s + static_cast<uint64_t>(after);
    // Limits the window to the newest record. A seq far past the end gives lo above hi, so the
    // list is empty: total 100, seq 200 and before 8 give 192 and 99.
    if (hi >= total) hi = total ? total - 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
                          static_cast<uint32_t>(oldest), seq);
    int emitted = 0;
    bool cut = false;
    // The test on total matters when nothing is recorded, because lo and hi are then both 0 and
    // the loop would run once for seq 0.
    for (uint64_t q = lo; ring && total && q <= hi; ++q) {
        const SioTraceRecord& r = ring[q % SIO_TRACE_RING];
        // Skips a position whose record belongs to another sequence number than the one expected
        // there.
        if (r.seq != static_cast<uint32_t>(q)) continue;
        if (!reply_fits(kTraceEntryMax)) {
            cut = true;
            break;
        }
        // Tests the old value and then counts, so the first entry gets no comma.
        if (emitted++) debug_server_send_line(",");
        trace_entry(r);
    }
    debug_server_send_fmt("],\"emitted\":%d%s}\n", emitted, truncated_member(cut));
}

void handle_sio_pc_trace(int id, const char* req)
{
    char t[32];
    json_get_int(req, "count", 0);
    // Both address members are read into the same scratch buffer and dropped.
    json_get_str(req, "addr_lo", t, sizeof t);
    json_get_str(req, "addr_hi", t, sizeof t);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}\n");
}

void handle_sio_pc_window(int id, const char* req)
{
    char t[32];
    json_get_str(req, "addr_lo", t, sizeof t);
    json_get_str(req, "addr_hi", t, sizeof t);
    empty_window(id, req);
}

void handle_sio_ctrl_reg_trace(int id, const char* req)
{
    json_get_int(req, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}\n");
}

void handle_sio_ctrl_reg_window(int id, const char* req) { empty_window(id, req); }
// There is no recording to clear, so the command just succeeds.
void handle_sio_ctrl_reg_clear(int id, const char*) { send_ok(id); }

}  // namespace dbgsrv
