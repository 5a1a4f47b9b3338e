// Watchpoint, write-trace range, write-trace and call-focus trace, and CD read-timing commands,
// and the ranged write trace's recorder: while the server is active every guest store into one
// of the armed ranges is recorded (the ring is allocated at the server's start). The boot,
// all-writes, transition and call-focus traces have no recorder in this build: their buffers
// exist once the server started, so their dumps answer empty lists (and "not initialized"
// without a server), their statistics report zero totals with the fixed capacities and their
// resets have nothing to clear.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/exec/dispatch.h"
#include "core/timing/cycles.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

namespace {
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// One armed byte: the address as the client gave it, the byte read there when the slot was armed,
// and a flag that is nonzero while the slot is in use.
struct Watchpoint {
    uint32_t addr;
    uint8_t last;
    uint32_t active;
};
// The index here is the slot number reported to the client. Unwatching only clears active, so the
// other slots keep their numbers and the freed one is the next candidate for reuse.
Watchpoint s_watchpoints[8];

// 64-bit member: a string member of 32 bytes, unsigned with base prefix.
bool get_u64(const char* req, const char* name, uint64_t* out)
{
    // On false, out is left untouched, so the caller's initial value acts as the default. Base 0
    // means "16", "0x10" and "020" all give 16, and text without digits gives 0.
    char t[32];
    if (!json_get_str(req, name, t, sizeof t)) return false;
    *out = std::strtoull(t, nullptr, 0);
    return true;
}

// Drops the top three address bits, so the mirrored segments compare equal: 0x80012340 and
// 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// A dump of a trace nothing records into: after reading the members as given, its error while
// the buffer does not exist, else the empty listing (the members after id and ok).
void empty_dump(int id, const char* req, const void* buffer, const char* error, const char* const* addrs,
                int count_default, int count_max, const char* empty)
{
    uint32_t a = 0;
    // The name list may be null, otherwise it has to end in a null pointer, because that is the
    // only thing that stops this loop.
    for (const char* const* n = addrs; n && *n; ++n) json_get_addr(req, *n, &a);
    clamp(json_get_int(req, "count", count_default), 1, count_max);
    if (!buffer) return send_error(id, error);
    // The empty text is pasted in as it stands, so it must be valid JSON members without the outer
    // braces or a leading comma.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, empty);
}
constexpr char kEmptyWrites[] = "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0";
const char* const kAddrRange[] = {"addr_lo", "addr_hi", nullptr};

DebugWriteRecord* s_wtrace = nullptr;
// Doubles as the next sequence number. Record q lives at index q % kWtraceRecords, so record
// 262144 lands in slot 0 and replaces record 0.
uint64_t s_wtrace_total = 0;
// The span of all armed ranges: most stores fall outside it and cost one compare pair.
uint32_t s_span_lo = 1, s_span_hi = 0;
}  // namespace

// Calling it again keeps the existing ring. If the allocation fails the pointer stays null, and
// the recorder tries again at the next store that hits an armed range.
void wtrace_alloc()
{
    if (!s_wtrace) s_wtrace = static_cast<DebugWriteRecord*>(std::calloc(kWtraceRecords, sizeof(DebugWriteRecord)));
}

// Rebuilds the hull of all armed ranges. It has to follow every change of the table or its count,
// because the recorder rejects stores outside the hull before it looks at any range.
void wtrace_ranges_changed()
{
    // Starts from an inverted span. With no ranges armed the upper bound stays 0, and since an
    // unsigned offset is always at or above 0, the recorder turns away every store at its first
    // test.
    s_span_lo = 0xFFFFFFFFu;
    s_span_hi = 0;
    for (int i = 0; i < s_wtrace_range_count; ++i) {
        if (s_wtrace_ranges[i].lo < s_span_lo) s_span_lo = s_wtrace_ranges[i].lo;
        if (s_wtrace_ranges[i].hi > s_span_hi) s_span_hi = s_wtrace_ranges[i].hi;
    }
}

// Hands out the live ring, not a copy, and it may be null. Only the last min(total,
// kWtraceRecords) sequence numbers still have their record.
uint64_t wtrace_records(const DebugWriteRecord** ring) {
    if (ring) *ring = s_wtrace;
    return s_wtrace_total;
}

}  // namespace dbgsrv

// The offset is compared as passed, while the commands here store range bounds masked with kPhys,
// so the two match only for physical addresses.
extern "C" void debug_server_trace_write_check(uint32_t offset, uint32_t old_value, uint32_t value, uint32_t size)
{
    using namespace dbgsrv;
    // Ranges are half open and any overlap counts. With 0x1000 to 0x1010 armed, a 4-byte store at
    // 0x0FFE ends at 0x1002 and passes, while one at 0x1010 does not.
    if (offset >= s_span_hi || offset + size <= s_span_lo) return;
    // The hull also covers gaps between ranges, so each range is tested here. The search stops at
    // the first hit, which means a store touching two overlapping ranges is recorded once.
    int i = 0;
    while (i < s_wtrace_range_count && !(offset < s_wtrace_ranges[i].hi && offset + size > s_wtrace_ranges[i].lo)) ++i;
    if (i == s_wtrace_range_count) return;
    if (!s_wtrace) {
        s_wtrace = static_cast<DebugWriteRecord*>(std::calloc(kWtraceRecords, sizeof(DebugWriteRecord)));
        if (!s_wtrace) return;
    }
    // Once the ring is full this overwrites the oldest record.
    DebugWriteRecord& r = s_wtrace[s_wtrace_total % kWtraceRecords];
    r = DebugWriteRecord{s_wtrace_total, psx_cycle_count, offset, old_value, value, g_debug_last_store_pc,
                         g_debug_current_func_addr, debug_guest_ra(), static_cast<uint32_t>(s_frame_count),
                         static_cast<uint8_t>(size), {0, 0, 0}};
    // Raised only after the record took the old value as its seq, so the first record has seq 0
    // and the newest is always total - 1.
    ++s_wtrace_total;
}

namespace dbgsrv {

// Takes the lowest free slot. Duplicates are not detected: watching the same address twice uses
// two slots.
void handle_watch(int id, const char* req)
{
    uint32_t addr = 0;
    if (!json_get_addr(req, "addr", &addr)) return send_error(id, "missing addr");
    for (int i = 0; i < 8; ++i) {
        if (s_watchpoints[i].active) continue;
        s_watchpoints[i] = Watchpoint{addr, static_cast<uint8_t>(psx_read_byte(addr)), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
    }
    send_error(id, "all watchpoint slots full (max 8)");
}

// Frees one slot per call, the first whose address matches exactly. Addresses are not masked, so a
// watch set on 0x80010000 is not found under 0x00010000, and an address watched twice needs two
// calls.
void handle_unwatch(int id, const char* req)
{
    uint32_t addr = 0;
    if (!json_get_addr(req, "addr", &addr)) return send_error(id, "missing addr");
    for (Watchpoint& w : s_watchpoints)
        if (w.active && w.addr == addr) {
            w.active = 0;
            return send_ok(id);
        }
    send_error(id, "watchpoint not found");
}

void handle_wtrace_add(int id, const char* req)
{
    if (s_wtrace_range_count >= kMaxTraceRanges) return send_error(id, "all 64 write-trace ranges in use");
    uint32_t lo = 0, hi = 0;
    if (!json_get_addr(req, "lo", &lo)) return send_error(id, "missing lo");
    if (!json_get_addr(req, "hi", &hi)) return send_error(id, "missing hi");
    // The slot is claimed only after both members were read, so a refused request leaves the table
    // as it was.
    const int slot = s_wtrace_range_count++;
    s_wtrace_ranges[slot] = PsxTraceRange{lo & kPhys, hi & kPhys};
    wtrace_ranges_changed();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          s_wtrace_ranges[slot].lo, s_wtrace_ranges[slot].hi);
}

// Keeps the table dense by closing the gap, so the slot numbers after the deleted one drop by one
// and a client must not reuse numbers it learned earlier.
void handle_wtrace_del(int id, const char* req)
{
    int32_t slot = -1;
    if (!json_has_int(req, "slot", &slot) || slot < 0 || slot >= s_wtrace_range_count) return send_error(id, "invalid slot");
    // Source and target overlap, hence memmove. Deleting slot 1 of 4 moves 4 - 1 - 1 = 2 ranges
    // down, and deleting the last slot moves nothing.
    std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
                 sizeof(PsxTraceRange) * static_cast<size_t>(s_wtrace_range_count - slot - 1));
    --s_wtrace_range_count;
    wtrace_ranges_changed();
    send_ok(id);
}

// Stops recording but keeps the ring and its total, so what was captured so far can still be
// dumped.
void handle_wtrace_disarm_all(int id, const char*)
{
    s_wtrace_range_count = 0;
    wtrace_ranges_changed();
    send_ok(id);
}

// The counterpart of disarming: the records go and sequence numbers restart at 0, while the ranges
// stay armed.
void handle_wtrace_clear(int id, const char*)
{
    if (s_wtrace) std::memset(s_wtrace, 0, sizeof(DebugWriteRecord) * kWtraceRecords);
    s_wtrace_total = 0;
    send_ok(id);
}

void handle_wtrace_ranges(int id, const char*)
{
    // The longest entry, with a leading comma and a two-digit slot, is 48 characters, so 64 bytes
    // per range leaves room. A longer entry format needs a larger figure, since ReplyText drops
    // what does not fit.
    ReplyText t(128 + 64u * kMaxTraceRanges);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_wtrace_range_count);
    for (int i = 0; i < s_wtrace_range_count; ++i)
        t.fmt("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_wtrace_ranges[i].lo,
              s_wtrace_ranges[i].hi);
    t.put("]}");
    t.send();
}

// Replaces the whole table with a single range, unlike the add command, which appends.
void handle_wtrace_range(int id, const char* req)
{
    uint32_t lo = 0, hi = 0;
    if (!json_get_addr(req, "lo", &lo)) return send_error(id, "missing lo");
    if (!json_get_addr(req, "hi", &hi)) return send_error(id, "missing hi");
    s_wtrace_ranges[0] = PsxTraceRange{lo & kPhys, hi & kPhys};
    // Equal bounds disarm the trace. They are compared after masking, so 0x80000000 and 0x00000000
    // count as equal. Slot 0 was written anyway but lies beyond the count and is ignored.
    s_wtrace_range_count = (lo & kPhys) == (hi & kPhys) ? 0 : 1;
    wtrace_ranges_changed();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo & kPhys, hi & kPhys);
}

// Works in two passes over the ring: one walks back from the newest record to find where the
// listing starts, the other prints the matches from that window.
void handle_wtrace_dump(int id, const char* req)
{
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    json_get_addr(req, "addr_lo", &lo);
    json_get_addr(req, "addr_hi", &hi);
    // A negative frame bound means no limit on that side; a given bound is inclusive at both ends.
    const int32_t flo = json_get_int(req, "frame_lo", -1), fhi = json_get_int(req, "frame_hi", -1);
    const bool newest = json_get_int(req, "newest", 0) != 0;
    const int count = clamp(json_get_int(req, "count", 256), 1, 2048);
    if (!s_wtrace) return send_error(id, "trace not initialized");
    ReplyText t(static_cast<size_t>(count) * 512 + 256);
    if (!t.ok()) return send_error(id, "oom");
    const uint64_t total = s_wtrace_total, avail = total < kWtraceRecords ? total : kWtraceRecords;
    // Tests only the address where the store began. A 4-byte store at 0x0FFE is recorded for a
    // range starting at 0x1000, yet addr_lo 0x1000 leaves it out. The frame is widened to 64 bits
    // so that it compares correctly with the signed bounds.
    auto take = [&](const DebugWriteRecord& r) {
        return (r.addr & kPhys) >= (lo & kPhys) && (r.addr & kPhys) < (hi & kPhys) &&
               !(flo >= 0 && static_cast<int64_t>(r.frame) < flo) && !(fhi >= 0 && static_cast<int64_t>(r.frame) > fhi);
    };
    // The newest count matches, listed oldest first (newest first with "newest").
    uint64_t first = total;
    int found = 0;
    // Stops at the oldest record still held or once count matches are found. With total 10, count
    // 2 and matches at 3, 6 and 8, it ends with first = 6 and found = 2.
    while (first > total - avail && found < count)
        if (take(s_wtrace[--first % kWtraceRecords])) ++found;
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"available\":%u,\"entries\":[", id, total,
          static_cast<uint32_t>(avail));
    int emitted = 0;
    // In that example the window is 10 - 6 = 4 records, visited as 6, 7, 8, 9, or as 9, 8, 7, 6
    // with newest set.
    for (uint64_t i = 0; i < total - first && emitted < found; ++i) {
        const uint64_t q = newest ? total - 1 - i : first + i;
        const DebugWriteRecord& r = s_wtrace[q % kWtraceRecords];
        // The window also holds records that do not match, such as 7 and 9 above, so the filter
        // runs again.
        if (!take(r)) continue;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"frame\":%u,\"addr\":\"0x%08X\",\"size\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"cycle\":%" PRIu64 "}",
              emitted ? "," : "", r.seq, r.frame, r.addr, r.size, r.old_value, r.value, r.pc, r.func, r.ra, r.cycle);
        ++emitted;
    }
    t.fmt("],\"emitted\":%d}", emitted);
    t.send();
}

void handle_wtrace_stats(int id, const char*)
{
    const uint64_t total = s_wtrace_total, avail = total < kWtraceRecords ? total : kWtraceRecords;
    // The capacity is written out and has to stay equal to kWtraceRecords. A total of 300000 gives
    // oldest 37856 and newest 299999. Both are 0 for an empty trace and for a single record, so
    // only total tells these apart.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"capacity\":262144,\"oldest_seq\":%" PRIu64
                          ",\"newest_seq\":%" PRIu64 ",\"ranges\":%d}",
                          id, total, total - avail, total ? total - 1 : 0, s_wtrace_range_count);
}

void handle_wtrace_boot_dump(int id, const char* req)
{
    json_get_int(req, "newest", 0);
    empty_dump(id, req, s_wtrace_boot, "boot trace not initialized", kAddrRange, 256, 1024,
               "\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0");
}

void handle_wtrace_boot_summary(int id, const char* req)
{
    json_get_int(req, "max_addrs", 0);
    empty_dump(id, req, s_wtrace_boot, "boot trace not initialized", kAddrRange, 1, 1,
               "\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]");
}

void handle_wtrace_boot_stats(int id, const char*)
{
    // The capacity matches kWtraceBootBytes at 32 bytes an entry. The range count is the one
    // figure read from live state.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":%d,"
                          "\"full\":false}",
                          id, s_wtrace_boot_range_count);
}

void handle_wtrace_boot_clear(int id, const char*) { send_ok(id); }

void handle_wtrace_all_dump(int id, const char* req)
{
    json_get_int(req, "newest", 0);
    empty_dump(id, req, s_wtrace_all, "wtrace_all not initialized", kAddrRange, 256, 2048, kEmptyWrites);
}

void handle_wtrace_all_stats(int id, const char*)
{
    // Equals kWtraceAllBytes divided by the 32-byte entry size, so the two have to change
    // together.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}", id);
}

void handle_wtrace_all_reset(int id, const char*) { send_ok(id); }

void handle_wtrace_trans_dump(int id, const char* req)
{
    uint64_t seq = 0;
    get_u64(req, "seq_lo", &seq);
    json_get_int(req, "newest", 0);
    empty_dump(id, req, s_wtrace_trans, "wtrace_trans not initialized", kAddrRange, 256, 2048, kEmptyWrites);
}

void handle_wtrace_trans_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d}",
                          id, s_wtrace_trans_range_count);
}

void handle_wtrace_trans_reset(int id, const char*) { send_ok(id); }

void handle_call_focus_dump(int id, const char* req)
{
    uint64_t v = 0;
    get_u64(req, "seq_lo", &v);
    get_u64(req, "seq_hi", &v);
    get_u64(req, "frame_lo", &v);
    get_u64(req, "frame_hi", &v);
    json_get_int(req, "newest", 0);
    static const char* const kFunc[] = {"func", nullptr};
    static const char kEmptyFocus[] =
        "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0";
    uint32_t f = 0;
    // A single func takes precedence: when it is present, func_lo and func_hi are not read. Both
    // paths end in the same empty listing.
    if (json_get_addr(req, "func", &f))
        return empty_dump(id, req, s_call_focus, "call_focus not initialized", kFunc, 128, 512, kEmptyFocus);
    static const char* const kFuncRange[] = {"func_lo", "func_hi", nullptr};
    empty_dump(id, req, s_call_focus, "call_focus not initialized", kFuncRange, 128, 512, kEmptyFocus);
}

void handle_call_focus_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}", id);
}

void handle_call_focus_reset(int id, const char*) { send_ok(id); }

// Sends its reply in pieces instead of building it in a ReplyText first, so the head, the entries
// and the closing piece together form one JSON object.
void handle_cdrom_timing_dump(int id, const char* req)
{
    const int tail = clamp(json_get_int(req, "tail", 1024), 1, 4096);
    const int32_t lba_lo = json_get_int(req, "lba_lo", -1), lba_hi = json_get_int(req, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", id, total);
    // The tail limits the records examined, not the entries listed. With total 5000 and tail 1024
    // the loop covers 3976 to 4999, and the block filter may then leave fewer. As n never exceeds
    // total, total - n cannot wrap.
    const uint64_t n = total < static_cast<uint64_t>(tail) ? total : static_cast<uint64_t>(tail);
    int emitted = 0;
    for (uint64_t s = total - n; s < total; ++s) {
        CdromTimingRecord r{};
        // A sequence number for which no record is delivered is passed over, so the listed seq
        // values can have gaps.
        if (!cdrom_timing_record(s, &r)) continue;
        // Block bounds are inclusive, and a negative one switches that side off.
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        // The last six members unpack flag bits 0 to 5 in order: flags 0x05 gives data 1, dma 0,
        // pended 1 and 0 for the rest.
        debug_server_send_fmt("%s{\"seq\":%" PRIu64 ",\"lba\":%d,\"frame\":%u,\"due\":%" PRIu64 ",\"buffer\":%" PRIu64
                              ",\"irq_arm\":%" PRIu64 ",\"intc\":%" PRIu64 ",\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,"
                              "\"irq_armed\":%u,\"intc_seen\":%u}",
                              emitted ? "," : "", r.seq, r.lba, r.frame, r.due_cycle, r.handled_cycle, r.irq_cycle,
                              r.intc_cycle, r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u,
                              (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
        // Counts printed entries only, so the comma is right even when the first records were
        // skipped.
        ++emitted;
    }
    debug_server_send_line("]}\n");
}

}  // namespace dbgsrv
