// Memory-card transaction, card read summary, card data-write watch, SIO interrupt and card
// hand-off commands. The card byte trace has no recorder in this build: its dump is empty.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/sio/sio_diag.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
// The handlers use this to hold a requested count between 1 and the ring size, so the index
// arithmetic below cannot reach back past the ring. A count of 0 becomes 1.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

const char* end_reason(uint8_t r)
{
    static const char* const kNames[] = {"open", "success", "abort_reselect", "abort_reset",
                                         "abort_slot", "abort_bad_cmd", "abort_other"};
    // The bound has to follow the table: seven names, so 6 is the last valid outcome.
    return r <= 6 ? kNames[r] : "unknown";
}

// One transaction as reply pieces: the head, every byte of each array as its own piece.
void emit_card_txn_json(const McTxnRecord& t, bool live)
{
    // The sector is cut to 16 bits so that it prints as four hex digits; a value of -1 comes out
    // as 0xFFFF.
    debug_server_send_fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                          "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                          "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                          t.txn, t.port, t.cmd, static_cast<uint16_t>(t.sector), t.bytes, t.acks, t.seq_open, t.seq_last,
                          t.func_open, t.func_close, end_reason(t.outcome), t.state_at_close, live ? "true" : "false");
    // The bytes member above keeps the full count while the arrays stop at 256. Both arrays use
    // the same n, so tx and rx pair up by position.
    const unsigned n = t.bytes < 256 ? t.bytes : 256;
    for (unsigned i = 0; i < n; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("\"0x%02X\"", t.sent[i]);
    }
    debug_server_send_line("],\"rx\":[");
    for (unsigned i = 0; i < n; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("\"0x%02X\"", t.reply[i]);
    }
    debug_server_send_line("]}");
}

// The longest lines of one listed entry with their separator: an interrupt record, and a card
// transaction (its head and up to 2 x 256 byte lines with their separators).
constexpr size_t kIrqEntryMax = 512;
// Comes to 5632. A byte such as "0x41" takes six characters with its quotes and one more for the
// comma, so ten per byte leaves some slack.
constexpr size_t kTxnMax = 512 + 2 * 256 * 10;

// Shared by the dump and the window command, so their entries have the same shape. An entry must
// stay within kIrqEntryMax, which both callers reserve before calling; raise that constant when
// adding members.
void irq_entry(const SioIrqRecord& r)
{
    debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                          "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                          "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                          r.seq, r.source == 1 ? "card" : r.source == 2 ? "pad" : "unknown", r.slot, r.delay, r.bytes,
                          r.card_state, r.device, r.ctrl, r.func, r.guest_7514, r.istat_before, r.istat_after);
}

const char* handoff_kind(uint8_t k)
{
    static const char* const kNames[] = {"?",   "probe_abort", "b7_set",  "b7_clear", "tx", "card_ack", "unstick",
                                         "select_flush_ack", "ack_deferred_istat7", "nest_irq_pulse", "b7_hold"};
    // Kind 0 and kinds past the table both give "?". The limit of 10 matches the eleven names and
    // must grow with them.
    return k <= 10 ? kNames[k] : "?";
}
}  // namespace

void handle_card_trace_dump(int id, const char* req)
{
    int32_t count = json_get_int(req, "count", 200);
    if (count > 65536) count = 65536;
    char t[32];
    const bool lo = json_get_str(req, "addr_lo", t, sizeof t) != nullptr, hi = json_get_str(req, "addr_hi", t, sizeof t) != nullptr;
    ReplyText r(2u << 20);
    if (!r.ok()) return send_error(id, "oom");
    // The count member echoes the requested number after the cap, and filtered tells whether
    // either address string was present; neither describes entries.
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, count, lo || hi ? 1 : 0);
    r.send();
}

// Lists the newest closed transactions oldest first, then the one still in progress. The reply
// goes out in pieces, so the head is already sent before it is known how many entries pass the
// filter or fit.
void handle_card_txn_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 16), 1, static_cast<int>(SIO_CARD_TXN_RING));
    const int32_t slot = json_get_int(req, "slot", -1);
    const McTxnRecord* ring = nullptr;
    uint32_t h = 0;
    int open = 0;
    const uint32_t total = sio_get_card_txns(&ring, &h, &open);
    const uint32_t n = total < static_cast<uint32_t>(count) ? total : static_cast<uint32_t>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,\"entries\":[",
                          id, total, open ? "true" : "false", slot, static_cast<int>(n));
    int emitted = 0;
    bool cut = false;
    for (uint32_t i = 0; ring && total && i < n; ++i) {
        // h is the slot after the newest record. With a ring of 8, h at 2 and n at 4, the slots
        // visited are 6, 7, 0 and 1. Adding the ring size makes up for h - n going below zero.
        const McTxnRecord& t = ring[(h - n + i + SIO_CARD_TXN_RING) % SIO_CARD_TXN_RING];
        // The slot filter applies inside the window of n records already chosen, so it can list
        // fewer than count although older matches exist. A negative slot turns it off.
        if (slot >= 0 && t.port != static_cast<uint32_t>(slot)) continue;
        // Room for the longest possible entry is tested before the separator goes out, so a cut
        // reply still ends as well-formed JSON.
        if (!reply_fits(kTxnMax)) {
            cut = true;
            break;
        }
        if (emitted++) debug_server_send_line(",");
        emit_card_txn_json(t, false);
    }
    // After a cut the live transaction is not tried either, since listing it would hide the gap
    // before it.
    if (const McTxnRecord* live = sio_get_card_txn_live();
        !cut && live && (slot < 0 || live->port == static_cast<uint32_t>(slot))) {
        if (reply_fits(kTxnMax)) {
            if (emitted++) debug_server_send_line(",");
            emit_card_txn_json(*live, true);
        } else {
            cut = true;
        }
    }
    // The number listed comes at the end because it is known only now; the count in the head is
    // the window size before filtering.
    debug_server_send_fmt("],\"emitted\":%d%s}\n", emitted, truncated_member(cut));
}

void handle_card_read_summary(int id, const char*)
{
    CardReadSummary s[CARD_READ_SUMMARY_MAX];
    const uint32_t n = card_read_summary_get(s, CARD_READ_SUMMARY_MAX);
    ReplyText t(16384);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":32,\"entries\":[", id, n);
    for (uint32_t i = 0; i < n; ++i) {
        const CardReadSummary& r = s[i];
        // Sixteen bytes make 32 digits plus the terminator. Each snprintf writes two digits and a
        // zero, and the next one overwrites that zero.
        char peek[33];
        for (int k = 0; k < 16; ++k) std::snprintf(peek + 2 * k, 3, "%02X", r.data[k]);
        t.fmt("%s{\"seq\":%" PRIu64 ",\"cyc\":%" PRIu64 ",\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
              "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
              "\"data_peek\":\"%s\"}",
              i ? "," : "", r.seq, r.cycle, r.slot, r.command & 0xFFu, r.sector, r.checksum & 0xFFu, r.data_index, r.func,
              r.store_pc, r.dest, peek);
        // Tested after each entry, so the next one starts with at least 513 of the 16384 bytes
        // free. The count in the head is the number fetched and stays the same when the list stops
        // here.
        if (t.pos > 15871) break;
    }
    t.put("]}");
    t.send();
}

void handle_card_read_summary_reset(int id, const char*)
{
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_data_writes(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 256), 1, static_cast<int>(CARD_DATA_WRITES_RING_SIZE));
    const uint64_t total = card_data_writes_total();
    const uint64_t avail = total < CARD_DATA_WRITES_RING_SIZE ? total : CARD_DATA_WRITES_RING_SIZE;
    // Static because a whole ring of records could be too large for the stack. Each call
    // overwrites it.
    static CardDataWriteRecord recs[CARD_DATA_WRITES_RING_SIZE];
    // Asks for the smaller of the requested count and what the ring still holds; n is the number
    // that really came back.
    const uint32_t n = card_data_writes_get(recs, static_cast<uint32_t>(count) < avail ? static_cast<uint32_t>(count)
                                                                                         : static_cast<uint32_t>(avail));
    ReplyText t(65536);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total_seq\":%" PRIu64 ",\"avail\":%u,\"count\":%d,\"entries\":[", id, total,
          static_cast<uint32_t>(avail), static_cast<int>(n));
    // 0xFE00 is 65024, so an entry is begun only while more than 512 bytes of the 65536 are left
    // for it and the closing brackets.
    for (uint32_t i = 0; i < n && t.pos < 0xFE00u; ++i) {
        const CardDataWriteRecord& r = recs[i];
        t.fmt("%s{\"seq\":%" PRIu64 ",\"cyc\":%" PRIu64 ",\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
              "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
              i ? "," : "", r.seq, r.cycle, r.offset, r.value, r.size, r.card_state, r.data_index, r.slot, r.store_pc, r.func);
    }
    t.put("]}");
    t.send();
}

void handle_card_data_writes_reset(int id, const char*)
{
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_sio_irq_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 64), 1, static_cast<int>(SIO_TRACE_RING));
    const int32_t src = json_get_int(req, "src", -1);
    const SioIrqRecord* ring = nullptr;
    uint32_t h = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &h);
    // A null ring makes n zero, which keeps the loop below from touching it.
    const uint32_t n = ring ? (total < static_cast<uint32_t>(count) ? total : static_cast<uint32_t>(count)) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                          static_cast<int>(n), src);
    int emitted = 0;
    bool cut = false;
    for (uint32_t i = 0; i < n; ++i) {
        const SioIrqRecord& r = ring[(h - n + i + SIO_TRACE_RING) % SIO_TRACE_RING];
        // A negative src lets each source through. As this runs inside the chosen window, emitted
        // can be smaller than shown.
        if (src >= 0 && r.source != static_cast<uint32_t>(src)) continue;
        if (!reply_fits(kIrqEntryMax)) {
            cut = true;
            break;
        }
        if (emitted++) debug_server_send_line(",");
        irq_entry(r);
    }
    debug_server_send_fmt("],\"emitted\":%d%s}\n", emitted, truncated_member(cut));
}

// Picks interrupts by the byte sequence number stored in them rather than by their position in the
// ring, so a caller can look around one transferred byte.
void handle_sio_irq_window(int id, const char* req)
{
    const int32_t seq = json_get_int(req, "byte_seq", -1);
    int32_t before = json_get_int(req, "before", 8), after = json_get_int(req, "after", 16);
    const int32_t src = json_get_int(req, "src", -1);
    if (seq < 0) return send_error(id, "missing byte_seq");
    // Negative margins become zero, so the range contains at least byte_seq itself.
    if (before < 0) before = 0;
    if (after < 0) after = 0;
    const SioIrqRecord* ring = nullptr;
    uint32_t h = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &h);
    const uint32_t avail = total < SIO_TRACE_RING ? total : SIO_TRACE_RING;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[",
                          id, total, avail, seq, src);
    // For byte_seq 100 with the default margins the range is 92 to 116, both ends included; for
    // byte_seq 5 the lower end stops at 0. The 64-bit sum cannot overflow when after is large.
    const int64_t lo = before < seq ? static_cast<int64_t>(seq) - before : 0;
    const int64_t hi = static_cast<int64_t>(seq) + after;
    int emitted = 0;
    bool cut = false;
    // Here q is a record's running number, which relies on record q being stored in slot q modulo
    // the ring size. With a ring of 8 and a total of 10 it runs from 2 to 9, oldest first.
    for (uint64_t q = total - avail; ring && q < total; ++q) {
        const SioIrqRecord& r = ring[q % SIO_TRACE_RING];
        if (static_cast<int64_t>(r.bytes) < lo || static_cast<int64_t>(r.bytes) > hi) continue;
        if (src >= 0 && r.source != static_cast<uint32_t>(src)) continue;
        if (!reply_fits(kIrqEntryMax)) {
            cut = true;
            break;
        }
        if (emitted++) debug_server_send_line(",");
        irq_entry(r);
    }
    debug_server_send_fmt("],\"emitted\":%d%s}\n", emitted, truncated_member(cut));
}

// Unlike the ring dumps above, a count of 0 is honoured and gives an empty list.
void handle_card_handoff(int id, const char* req)
{
    const int32_t count = json_get_int(req, "count", 64);
    uint32_t h = 0, total = 0;
    const CardHandoffRecord* ring = sio_get_card_handoff(&h, &total);
    const uint32_t cap = sio_card_handoff_cap();
    const int64_t held = total < cap ? total : cap;
    int64_t n = count < held ? count : held;
    // Covers a negative count as well as a missing ring. An empty ring gives n of zero too, so the
    // modulo below never runs with a cap of 0.
    if (n < 0 || !ring) n = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                          sio_card_handoff_armed(), static_cast<int>(total), static_cast<int>(n));
    for (int64_t i = 0; i < n; ++i) {
        // n and i are signed 64-bit values, and cap is added first so that the index stays
        // non-negative when h is smaller than n.
        const CardHandoffRecord& r = ring[(cap + h - n + i) % cap];
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                              "\"a6c10\":\"0x%08X\",\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\",\"cyc\":%" PRIu64 "}",
                              handoff_kind(r.kind), r.detail, r.imask, r.store_pc, r.func, r.result_word, r.wait_word,
                              r.done_word, r.cycle);
    }
    debug_server_send_line("]}\n");
}

}  // namespace dbgsrv
