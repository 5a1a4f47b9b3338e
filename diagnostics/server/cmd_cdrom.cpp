// CD-ROM state, sector and trace commands.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
// Counts pass through here before they size a reply buffer, so the lower limit of 1 and the upper
// limit of the ring size also bound the allocation.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr char kHex[] = "0123456789abcdef";

// Appends whole bytes as digit pairs and stops early when the buffer runs short, leaving keep
// characters for what the caller writes next. With a cap of 600 and a keep of 300, pairs are added
// while pos is below 298. A cut is not reported back.
void put_hex(ReplyText& t, const uint8_t* p, size_t n, size_t keep)
{
    for (size_t i = 0; i < n && t.pos + 2 + keep < t.cap; ++i) {
        t.buf[t.pos++] = kHex[p[i] >> 4];
        t.buf[t.pos++] = kHex[p[i] & 15];
    }
    // The digits are stored straight into the buffer, so the terminator has to be put back by
    // hand.
    t.buf[t.pos] = 0;
}

const char* trace_kind(uint8_t k)
{
    // Case matters: 'S' is a sector and 's' a skipped one, and 'A' and 'a' as well as 'F' and 'f'
    // differ in the same way.
    switch (k) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

// Both ends are inclusive and a negative bound is open, so 100 and -1 accept frame 100 and later,
// while the default of -1 for both accepts each frame. Widening to 64 bits keeps frame numbers
// above the int32_t range from comparing as negative.
bool in_frames(uint32_t f, int32_t lo, int32_t hi)
{
    return !(lo >= 0 && static_cast<int64_t>(f) < lo) && !(hi >= 0 && static_cast<int64_t>(f) > hi);
}
}  // namespace

// The values come from a single snapshot taken before formatting. The two read_hold members are
// literal zeros in the format and take no argument, which matters when the argument list is
// changed.
void handle_cdrom_state(int id, const char*)
{
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%" PRIu64 ",\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":0,\"read_hold_events\":0,"
        "\"int1_pended\":%" PRIu64 ",\"int1_lost\":%" PRIu64 ",\"int1_pending_now\":%u,\"accel_consumer_waits\":%" PRIu64
        ",\"accel_consumer_wait_cycles\":%" PRIu64 ",\"ring_starved\":%" PRIu64 ",\"ring_dropped\":%" PRIu64
        ",\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\","
        "\"active\":%d,\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
        "\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, s.trace_seq, s.disc_present, s.index_reg, s.stat, s.request, s.irq_enable, s.irq_flag, s.mode, s.param_count,
        s.response_read, s.response_count, s.slot_has_unread, s.slot_read_pos, s.slot_bytes, s.reading, s.read_min,
        s.read_sec, s.read_sect, s.read_cmd, s.read_delay, s.int1_pended, s.int1_lost, s.pending_dataready,
        s.accel_waits, s.accel_wait_cycles, s.ring_starved, s.ring_dropped, s.filter_file, s.filter_channel, s.muted,
        s.seek_min, s.seek_sec, s.seek_sect, s.pending_cmd, s.pending_active, static_cast<int>(s.pending_in),
        s.pending_stage, s.last_lba, s.last_bytes, static_cast<uint32_t>(s.last_frame), s.last_mode, s.last_have_raw,
        s.i_stat);
}

void handle_cdrom_sector_dump(int id, const char* req)
{
    int offset = json_get_int(req, "offset", 0);
    if (offset < 0) offset = 0;
    const int len = clamp(json_get_int(req, "len", 128), 1, 2340);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
    if (!bytes) return send_error(id, "oom");
    CdromLastSectorInfo info{};
    // The copy may yield fewer bytes than asked for. A negative result is treated as zero, so the
    // reply is still ok, with len 0 and an empty hex string; the len member shows what was copied.
    int32_t n = cdrom_debug_copy_last_sector(offset, len, bytes, &info);
    if (n < 0) n = 0;
    // Two digits per byte plus 512 for the text around them: 128 bytes give a buffer of 768.
    ReplyText t(2u * static_cast<size_t>(n) + 512);
    if (!t.ok()) {
        // The sector copy is a plain malloc block, so this early exit has to release it just as
        // the normal end does.
        std::free(bytes);
        return send_error(id, "oom");
    }
    t.fmt("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
          "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%d,\"hex\":\"",
          id, info.slot_has_unread, info.slot_read_pos, info.slot_size, info.last_lba, info.last_size,
          static_cast<uint32_t>(info.last_frame), info.last_mode, info.last_have_raw, offset, n);
    // The reserve of 3 holds the closing quote, the brace and the terminator.
    put_hex(t, bytes, static_cast<size_t>(n), 3);
    t.put("\"}");
    t.send();
    std::free(bytes);
}

// Lists sectors newest first. With an lba filter the search goes on through the ring until count
// matches are found, so older matches turn up even behind many other sectors.
void handle_cdrom_sector_history(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 64), 1, static_cast<int>(CDROM_SECTOR_RING));
    uint32_t lba = 0;
    const bool filter = json_get_addr(req, "lba", &lba) != 0;
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    // Record numbers from oldest up to total - 1 are the ones the ring can still hold.
    const uint64_t oldest = total > CDROM_SECTOR_RING ? total - CDROM_SECTOR_RING : 0;
    // Sized for the requested number of entries: up to 256 hex digits each plus their members,
    // with 256 more for the head and the tail.
    const size_t cap = 760u * static_cast<size_t>(count) + 256;
    ReplyText t(cap);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"entries\":[", id, total, oldest);
    int emitted = 0;
    // seq stays one above the record it stands for, so the unsigned counter can run down to record
    // 0 without wrapping. With a total of 5 the records visited are 4, 3, 2, 1 and 0.
    for (uint64_t seq = total; ring && seq > oldest && emitted < count && t.pos <= cap - 504; --seq) {
        const CdromSectorRecord& r = ring[(seq - 1) % CDROM_SECTOR_RING];
        // The slot must still carry the expected number; a slot holding some other record is
        // passed over.
        if (r.seq != seq - 1) continue;
        if (filter && r.lba != static_cast<int32_t>(lba)) continue;
        // At most 128 bytes are shown, and bytes_len uses the same figure; size still gives the
        // sector's own length.
        const unsigned captured = r.captured < 128 ? r.captured : 128;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
              "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\","
              "\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
              emitted ? "," : "", r.seq, r.lba, r.size, r.frame, r.mode, r.have_raw, r.raw_mode, r.xa_file, r.xa_channel,
              r.xa_submode, r.xa_coding, r.delivered, r.xa_decoded, r.xa_kept, captured);
        // Keeping 300 characters back leaves room to close this entry and the list even when the
        // digits are cut.
        put_hex(t, r.bytes, captured, 300);
        t.put("\"}");
        ++emitted;
    }
    t.fmt("],\"emitted\":%d}", emitted);
    t.send();
}

void handle_cdrom_sector_history_clear(int id, const char*)
{
    cdrom_debug_clear_sector_history();
    send_ok(id);
}

// Works like the sector history, newest first, with a frame range in place of the lba. Since count
// limits the matches and not the records visited, a range far in the past is still found while the
// ring holds it.
void handle_cdrom_command_history(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 128), 1, static_cast<int>(CDROM_COMMAND_RING));
    const int32_t flo = json_get_int(req, "frame_lo", -1), fhi = json_get_int(req, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = total > CDROM_COMMAND_RING ? total - CDROM_COMMAND_RING : 0;
    const size_t cap = 640u * static_cast<size_t>(count) + 256;
    ReplyText t(cap);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"entries\":[", id, total, oldest);
    int emitted = 0;
    // The room test runs before an entry is begun, so a full buffer ends the list between entries
    // and the closing text can still follow.
    for (uint64_t seq = total; ring && seq > oldest && emitted < count && t.pos < cap - 384; --seq) {
        const CdromCommandRecord& r = ring[(seq - 1) % CDROM_COMMAND_RING];
        if (r.seq != seq - 1 || !in_frames(r.frame, flo, fhi)) continue;
        // Kind 'C' marks a command that was executed and 'Q' one that was queued, so the same
        // command byte can show up in two entries.
        t.fmt("%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
              "\"params\":[",
              emitted ? "," : "", r.seq, r.cycle, r.frame, r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown",
              r.cmd, r.param_count);
        // Up to 16 parameters are printed, while param_count shows the recorded number even if it
        // is larger. The position test stops the list while there is still room to go on.
        for (unsigned k = 0; k < r.param_count && k < 16 && t.pos + 96 < cap; ++k)
            t.fmt("%s\"0x%02X\"", k ? "," : "", r.params[k]);
        t.fmt("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
              "\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,"
              "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
              r.stat, r.request, r.irq_enable, r.irq_flag, r.mode, r.seek[0], r.seek[1], r.seek[2], r.read_pos[0],
              r.read_pos[1], r.read_pos[2], r.read_cmd, r.reading, r.pending_cmd, r.pending_active, r.queued_cmd,
              r.queued_valid, r.func, r.store_pc, r.i_stat);
        ++emitted;
    }
    t.fmt("],\"emitted\":%d}", emitted);
    t.send();
}

void handle_cdrom_command_history_clear(int id, const char*)
{
    cdrom_debug_clear_command_history();
    send_ok(id);
}

// Differs from the two histories: entries come oldest first, and the window of the last count
// entries is fixed before the frame filter. A range older than that window gives an empty list, so
// the caller has to raise count to reach it.
void handle_cdrom_trace_dump(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 256), 1, static_cast<int>(CDROM_TRACE_RING));
    const int32_t flo = json_get_int(req, "frame_lo", -1), fhi = json_get_int(req, "frame_hi", -1);
    const CdromTraceEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = total > CDROM_TRACE_RING ? total - CDROM_TRACE_RING : 0;
    const uint64_t want = static_cast<uint64_t>(count);
    // With a total of 1000, nothing yet overwritten and a count of 256, the dump starts at entry
    // 744. When fewer entries than that are held it starts at the oldest one.
    const uint64_t start = total - oldest > want ? total - want : oldest;
    const size_t cap = 360u * static_cast<size_t>(count) + 256;
    ReplyText t(cap);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"entries\":[", id, total, oldest);
    int emitted = 0;
    for (uint64_t seq = start; ring && seq < total && t.pos < cap - 144; ++seq) {
        // seq is the record's own number here, so the slot follows from it directly, without the
        // minus one of the backward loops.
        const CdromTraceEntry& r = ring[seq % CDROM_TRACE_RING];
        // Leaves out slots that hold another record as well as entries outside the frame range;
        // neither counts towards emitted.
        if (r.seq != seq || !in_frames(r.frame, flo, fhi)) continue;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
              "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,"
              "\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\","
              "\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
              emitted ? "," : "", r.seq, trace_kind(r.kind), r.value, r.datum, r.extra, r.func, r.store_pc, r.frame,
              r.i_stat, r.index_reg, r.stat, r.request, r.irq_enable, r.irq_flag, r.mode, r.param_count,
              r.response_read, r.response_count, r.slot_has_unread, r.slot_read_pos, r.slot_size, r.pending_cmd,
              r.pending_active, static_cast<int>(r.pending_in), r.reading, r.read_cmd, r.read_delay);
        ++emitted;
    }
    t.fmt("],\"emitted\":%d}", emitted);
    t.send();
}

void handle_cdrom_trace_clear(int id, const char*)
{
    cdrom_debug_clear_trace();
    send_ok(id);
}

}  // namespace dbgsrv
