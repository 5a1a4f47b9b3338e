// MDEC and movie-state commands: the decoder's register and decode state, its event trace (which
// keeps nothing here) and the movie-skip configuration with the devices movie playback uses.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_diag.h"
#include "devices/sio/sio.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace {

// Answers debug requests about the movie decoder and movie playback. A handler gets the request id
// and the raw JSON text, takes a snapshot through the decoder, front-end, CD and pad getters, and
// formats one reply carrying the same id. Fixed-size replies go out in a single formatted send,
// while the trace reply is built in a buffer sized from its event count. Nothing is kept here
// between requests, and the clear command is the one that asks the decoder to change something.
struct MdecEvent {
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected, output_size, output_pos, macroblocks, blocks, stop,
        underruns;
};
// mdec_debug_copy_events cannot know this file-local type, so the two sides agree on raw layout
// alone. Eight bytes of seq and twelve 4-byte members make 56 with no padding. The check catches a
// change of size, not two members swapped.
static_assert(sizeof(MdecEvent) == 56, "56-byte event records");

// Kinds count from 1, so 1 is "reset" and 11 is "read_underflow"; 0 and anything above 11 give
// "unknown". The bound is written by hand and must grow with the table.
const char* kind_name(uint32_t k)
{
    static const char* const names[] = {"reset",         "ctrl_write",  "cmd_begin",      "cmd_done",
                                        "decode_done",   "dma_in_start", "dma_in_end",    "dma_out_start",
                                        "dma_out_end",   "output_drained", "read_underflow"};
    return k >= 1 && k <= 11 ? names[k - 1] : "unknown";
}

// Sequence numbers are 64-bit and travel as text. Base 0 takes decimal, 0x hex and leading-zero
// octal, so "010" is 8. The default covers a failed lookup; text without digits yields 0 instead.
uint64_t seq_member(const char* req, const char* name, uint64_t dflt)
{
    char t[32];
    return json_get_str(req, name, t, sizeof t) ? std::strtoull(t, nullptr, 0) : dflt;
}

// The configuration path as JSON string text: control bytes as \u00XX, quote and backslash
// escaped; stops before an escape that would not fit in 1023 bytes.
void escape_path(char* out, const char* s)
{
    size_t o = 0;
    for (; *s; ++s) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not compare as negative and
        // get escaped as control bytes.
        const unsigned char c = static_cast<unsigned char>(*s);
        const size_t need = c < 0x20 ? 6 : (c == '"' || c == '\\') ? 2 : 1;
        if (o + need > 1023) break;
        if (c < 0x20) {
            // Six characters plus a terminator, which the next byte or the final one overwrites.
            // The check above keeps that terminator at index 1023 or lower.
            std::snprintf(out + o, 7, "\\u00%02X", c);
        } else if (need == 2) {
            out[o] = '\\';
            out[o + 1] = static_cast<char>(c);
        } else {
            out[o] = static_cast<char>(c);
        }
        o += need;
    }
    out[o] = 0;
}

}  // namespace

namespace dbgsrv {

void handle_mdec_state(int id, const char*)
{
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    const uint64_t total = mdec_debug_get_event_total();
    // The decoder keeps the halfwords still expected and those received: input is full once the
    // command's whole parameter block is in; the decode stops at the expected end.
    const uint32_t input_full = (m.expected != 0 && m.received >= m.expected) ? 1u : 0u;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%" PRIu64 "}",
        id, m.command, m.expected, m.received, m.output_length, m.output_pos, m.depth, m.signed_output, m.set_bit15,
        m.busy, input_full, m.dma_in_enable, m.dma_out_enable, m.last_status, m.blocks_output, m.blocks_started,
        m.last_result, m.input_pos_reached, m.expected, m.dma_in_words, m.output_words_read, m.empty_reads, total);
}

void handle_mdec_trace(int id, const char* req)
{
    const uint64_t total = mdec_debug_get_event_total();
    // The reported window is the last 4096 events: a total of 5000 gives 904. Defaults then ask
    // for 4744 up to 5000, and a seq_lo of 100 is raised to 904. If lo ends up at or above hi, the
    // list is empty.
    const uint64_t oldest = total >= 4096 ? total - 4096 : 0;
    uint64_t lo = seq_member(req, "seq_lo", total >= 256 ? total - 256 : 0);
    uint64_t hi = seq_member(req, "seq_hi", total);
    if (hi > total) hi = total;
    if (lo < oldest) lo = oldest;
    int count = json_get_int(req, "count", 256);
    count = count < 1 ? 1 : count > 4096 ? 4096 : count;
    MdecEvent* ev = static_cast<MdecEvent*>(std::calloc(static_cast<size_t>(count), sizeof(MdecEvent)));
    if (!ev) return send_error(id, "oom");
    // The decoder hands out the events it holds, oldest first; those outside [lo, hi) are skipped.
    const uint32_t got = mdec_debug_copy_events(ev, static_cast<uint32_t>(count));
    // Matches are packed to the front of the same array. c never passes i, so no unread event is
    // overwritten.
    uint32_t c = 0;
    for (uint32_t i = 0; i < got; ++i)
        if (ev[i].seq >= lo && ev[i].seq < hi) ev[c++] = ev[i];
    ReplyText r(static_cast<size_t>(c) * 384 + 256);
    if (!r.ok()) {
        std::free(ev);
        return send_error(id, "oom");
    }
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"seq_lo\":%" PRIu64 ",\"seq_hi\":%" PRIu64
          ",\"entries\":[",
          id, total, oldest, lo, hi);
    // With c at 0 the unsigned subtraction wraps to a huge value, but i < c has already ended the
    // loop.
    for (uint32_t i = 0; i < c && r.pos < static_cast<size_t>(c) * 384 - 128; ++i) {
        const MdecEvent& e = ev[i];
        r.fmt("%s{\"seq\":%" PRIu64 ",\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
              "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,"
              "\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
              i ? "," : "", e.seq, e.frame, kind_name(e.kind), e.value, e.command, e.input_count, e.expected,
              e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop, e.underruns);
    }
    r.fmt("],\"emitted\":%u}", c);
    std::free(ev);
    r.send();
}

void handle_fmv_state(int id, const char*)
{
    int enabled = 0;
    int32_t table = 0, movie = 0, no_xa_hold = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&enabled, &table, &movie, &no_xa_hold, &path);
    char esc[1024];
    // The buffer's 1024 bytes match the limit built into escape_path, so the two must change
    // together.
    escape_path(esc, path ? path : "(null)");
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    // The table and movie values are signed and are cast for hex, so -1 shows as 0xFFFFFFFF. The
    // mask keeps the pad value to four digits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%" PRIu64
        ",\"cd_irq_delivered\":%" PRIu64 ",\"pad1\":\"0x%04X\"}",
        id, esc, enabled, no_xa_hold, static_cast<uint32_t>(table), static_cast<uint32_t>(movie), mdec_get_decode_count(),
        m.blocks_output, m.output_words_read, cdrom_xa_stream_active(), cdrom_get_dataready_fires(), g_cdrom_deliver_count,
        sio_get_pad_buttons() & 0xFFFFu);
}

void handle_mdec_trace_clear(int id, const char*)
{
    mdec_debug_clear();
    send_ok(id);
}

}  // namespace dbgsrv
