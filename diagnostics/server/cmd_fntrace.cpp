// Function-trace, unknown-dispatch, BIOS-call ring, BIOS image and BIOS-call hook commands.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/fntrace.h"
#include "core/sched/bios_hooks.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
// The lower bound is tested first. With a range of 1 to 1000, a request for 0 becomes 1 and one
// for 5000 becomes 1000. The callers' ranges start at 1, so a count of zero or less still lists
// something.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Takes the number as text, which lets a client pass a full 64-bit value. Base 0 makes the prefix
// decide: "0x10" gives 16, "16" gives 16 and "010" gives 8. When the member can't be read, the
// result is false and *out keeps the caller's default. Text that is not a number yields 0 with a
// true result.
bool get_u64(const char* req, const char* name, uint64_t* out)
{
    // 31 characters and a terminator hold any 64-bit value: 20 digits in decimal, 18 characters in
    // prefixed hex.
    char t[32];
    if (!json_get_str(req, name, t, sizeof t)) return false;
    *out = std::strtoull(t, nullptr, 0);
    return true;
}
}  // namespace

// Adds one target to the armed set, with address 0 reserved as the request to empty the set. A
// missing target is therefore an error and is not read as 0, since that would drop what is armed.
void handle_fntrace_arm(int id, const char* req)
{
    uint32_t target = 0;
    if (!json_get_addr(req, "target", &target)) return send_error(id, "missing target");
    // This reply is the plain acknowledgement, without the target and armed members of the normal
    // one.
    if (target == 0) {
        fntrace_arm_clear();
        return send_ok(id);
    }
    // The count in the reply below is read after this call, so it reflects the set with this
    // request applied.
    fntrace_arm(static_cast<int32_t>(target));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

// Does the same as arming target 0, without needing a member in the request.
void handle_fntrace_arm_clear(int id, const char*)
{
    fntrace_arm_clear();
    send_ok(id);
}

// Lists the armed targets by index. Each one takes at most 13 characters with its comma, which is
// the figure to hold against the 2048 bytes if the set is allowed to grow.
void handle_fntrace_armed(int id, const char*)
{
    ReplyText t(2048);
    if (!t.ok()) return send_error(id, "oom");
    const uint32_t n = fntrace_arm_count();
    t.fmt("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
    for (uint32_t i = 0; i < n; ++i) t.fmt("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    t.put("]}");
    t.send();
}

// Calls fntrace_clear, whereas the command above calls fntrace_arm_clear; the two are separate
// requests.
void handle_fntrace_clear(int id, const char*)
{
    fntrace_clear();
    send_ok(id);
}

// Works in one of two orders. With neither seq_lo nor seq_hi it walks from the newest record
// backwards; with either of them it walks the half-open range [lo, hi) forwards. The target bounds
// filter both walks, and count limits the records listed, not the records examined.
void handle_fntrace_dump(int id, const char* req)
{
    // These defaults survive when a member is absent, giving a filter from 0 up to an exclusive
    // 0xFFFFFFFF.
    uint32_t tlo = 0, thi = 0xFFFFFFFFu;
    json_get_addr(req, "target_lo", &tlo);
    json_get_addr(req, "target_hi", &thi);
    uint64_t slo = 0, shi = 0;
    const bool has_lo = get_u64(req, "seq_lo", &slo), has_hi = get_u64(req, "seq_hi", &shi);
    const int count = clamp(json_get_int(req, "count", 256), 1, static_cast<int>(FNTRACE_RING_SIZE));
    // The sequence counter is read once, so that the bounds, the walk and the reported total
    // agree. The newest record is total - 1 and the oldest still held is total - avail.
    const uint64_t total = g_fntrace_seq;
    const uint64_t avail = total < FNTRACE_RING_SIZE ? total : FNTRACE_RING_SIZE;
    const bool range = has_lo || has_hi;
    uint64_t lo = 0, hi = 0;
    if (range) {
        // An absent, zero or too large seq_hi means up to the newest record.
        hi = (shi >= 1 && shi <= total) ? shi : total;
        // Older records have been overwritten, so the start is raised to the oldest one held. If
        // 100 records exist and all are held, 40 and 60 list 40 to 59, while 80 and 60 collapse to
        // 60 and 60 and list nothing.
        lo = slo > total - avail ? slo : total - avail;
        if (lo > hi) lo = hi;
    }
    ReplyText t(4u << 20);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"available\":%" PRIu64 ",\"seq_lo\":%" PRIu64 ",\"seq_hi\":%" PRIu64
          ",\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
          id, total, avail, lo, hi, tlo, thi, fntrace_arm_count());
    int emitted = 0;
    const uint64_t steps = range ? hi - lo : avail;
    for (uint64_t i = 0; i < steps && emitted < count; ++i) {
        // With 100 records and no range, steps 0, 1 and 2 read 99, 98 and 97.
        const uint64_t q = range ? lo + i : total - 1 - i;
        const FntraceCallRecord& r = g_fntrace_ring[q % FNTRACE_RING_SIZE];
        // The upper bound is exclusive, so adjacent address ranges can be queried without listing
        // a record twice.
        if (r.pc < tlo || r.pc >= thi) continue;
        // Stops with 256 bytes left of the 4 MiB, which covers one more entry of up to 196
        // characters and the closing text.
        if (t.pos > 0x3FFF00u) break;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              emitted ? "," : "", q, r.pc, r.ra, r.a0, r.a1, r.a2, r.a3, r.s3, r.sp, r.frame);
        ++emitted;
    }
    t.fmt("],\"emitted\":%d}\n", emitted);
    t.send();
}

// A positive tail lists single records oldest first; otherwise the reply is a count per physical
// address.
void handle_unknown_dispatch_log(int id, const char* req)
{
    const int32_t tail = json_get_int(req, "tail", 0);
    const uint64_t total = psx_unknown_dispatch_total();
    ReplyText t(2u << 20);
    if (!t.ok()) return send_error(id, "oom");
    if (tail > 0) {
        uint64_t n = static_cast<uint64_t>(tail);
        // Both limits are needed: the ring holds no more than its size, and n above total would
        // make total - n wrap round. A tail of 50 with 30 records gives n = 30 and a start of 0.
        if (n > UNKNOWN_DISPATCH_RING_SIZE) n = UNKNOWN_DISPATCH_RING_SIZE;
        if (n > total) n = total;
        t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"unique\":%d,\"tail\":%d,\"entries\":[", id, total,
              static_cast<int>(psx_unknown_dispatch_unique_count()), static_cast<int>(n));
        for (uint64_t q = total - n; q < total; ++q) {
            const UnknownDispatchRecord r = crash_trace_unknown_get(q);
            // The comma test can compare q with the first index because this loop skips no record;
            // adding a filter would need a count of entries written instead.
            t.fmt("%s{\"seq\":%" PRIu64 ",\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                  "\"a1\":\"0x%08X\",\"frame\":%u}",
                  q == total - n ? "" : ",", r.seq, r.target, r.key, r.ra, r.a0, r.a1, r.frame);
            if (t.pos > 0x1FFF00u) break;
        }
        t.put("]}\n");
        return t.send();
    }
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"unique\":%d,\"summary\":[", id, total,
          static_cast<int>(psx_unknown_dispatch_unique_count()));
    // The summary is capped at 200 addresses. The unique member comes from a separate counter, so
    // it need not equal the length of the list.
    uint32_t keys[200];
    uint64_t counts[200];
    const uint32_t n = psx_unknown_dispatch_summarize(keys, counts, 200);
    for (uint32_t i = 0; i < n; ++i)
        t.fmt("%s{\"phys\":\"0x%08X\",\"count\":%" PRIu64 "}", i ? "," : "", keys[i], counts[i]);
    t.put("]}\n");
    t.send();
}

// Has the same two forms as the unknown-dispatch log, totals per call or a tail of single calls,
// and applies the same table and index filter to both.
void handle_bioscall_dump(int id, const char* req)
{
    const int32_t tail = json_get_int(req, "tail", 0), index = json_get_int(req, "index", -1);
    uint64_t table = 0;
    const bool by_table = get_u64(req, "table", &table);
    ReplyText t(2u << 20);
    if (!t.ok()) return send_error(id, "oom");
    const uint64_t total = psx_bioscall_total();
    // A negative index matches any index. The table needs its own flag because 0 is a value a
    // client may ask for, so it can't also mean no filter.
    auto pass = [&](uint32_t tb, uint32_t ix) {
        return (index < 0 || ix == static_cast<uint32_t>(index)) && (!by_table || tb == static_cast<uint32_t>(table));
    };
    if (tail <= 0) {
        t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"unique\":%d,\"counts\":[", id, total,
              static_cast<int>(psx_bioscall_unique_count()));
        int listed = 0;
        for (uint32_t i = 0; i < PSX_BIOSCALL_SLOTS; ++i) {
            uint32_t tb = 0, ix = 0;
            const uint64_t c = psx_bioscall_slot(i, &tb, &ix);
            // Slots with a zero count carry no call and are left out before the filter is asked.
            if (!c || !pass(tb, ix)) continue;
            if (t.pos > 0x1FFF00u) break;
            t.fmt("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%" PRIu64 "}", listed++ ? "," : "", tb, ix, c);
        }
    } else {
        uint64_t n = static_cast<uint64_t>(tail);
        // Limited first by the ring and then by the number of calls made, so the start below can't
        // go under zero.
        if (n > PSX_BIOSCALL_RING_SIZE) n = PSX_BIOSCALL_RING_SIZE;
        if (n > total) n = total;
        t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"tail\":%d,\"entries\":[", id, total, static_cast<int>(n));
        int listed = 0;
        for (uint64_t q = total - n; q < total; ++q) {
            PsxBiosCallEntry r{};
            // The filter runs after the window is chosen: a tail of 100 examines the last 100
            // calls and may list fewer.
            if (!psx_bioscall_get(q, &r) || !pass(r.table, r.index)) continue;
            if (t.pos > 0x1FFE00u) break;
            // The member func comes from r.function and current_func from r.func; swapping the two
            // arguments would still compile.
            t.fmt("%s{\"seq\":%" PRIu64 ",\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                  listed++ ? "," : "", r.seq, r.table, r.index, r.function, r.a0, r.a1, r.a2, r.a3, r.ra, r.func,
                  r.in_exception, r.frame);
        }
    }
    // Both branches leave their array open, and this closes whichever one was written.
    t.put("]}\n");
    t.send();
}

// Describes the BIOS image the build expects beside the one in memory. The match member compares
// the two word sums; the CRC and SHA-256 are reported from the descriptor and take no part in it.
void handle_bios_info(int id, const char*)
{
    const PsxBiosImage& b = psx_bios_image;
    char name[256], sha[160];
    // A null name or hash becomes an empty string, so the members are present in either case.
    json_escape(name, sizeof name, b.name ? b.name : "");
    json_escape(sha, sizeof sha, b.sha256_text ? b.sha256_text : "");
    // Read once, so the printed sum and the match verdict come from the same value.
    const uint32_t loaded = memory_get_bios_checksum();
    ReplyText t(1024);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
          "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
          "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
          id, name, sha, b.rom_crc32, b.rom_length, static_cast<int>(b.built_in), b.kernel_ram_base, b.kernel_ram_end,
          b.kernel_rom_offset, b.shell_entry_anchor, b.deliver_event_anchor, b.check_word, loaded,
          b.check_word == loaded ? 1 : 0);
    t.send();
}

// Without a positive tail the reply is the backend's status and no entries. With one it lists ring
// records oldest first, filtered by fn and route, where -1 accepts any value.
void handle_hle_dump(int id, const char* req)
{
    const int32_t tail = json_get_int(req, "tail", 0), fn = json_get_int(req, "fn", -1), route = json_get_int(req, "route", -1);
    int32_t since = -1;
    // A negative since counts as absent, which leaves the window to tail.
    const bool has_since = json_has_int(req, "since", &since) && since >= 0;
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        char name[128];
        json_escape(name, sizeof name, psx_bios_hle_backend_name());
        ReplyText t(256);
        if (!t.ok()) return send_error(id, "oom");
        t.fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%" PRIu64 "}\n", id,
              name, psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(), total);
        return t.send();
    }
    constexpr uint64_t kRing = 16384;
    uint64_t n = static_cast<uint64_t>(tail);
    if (n > kRing) n = kRing;
    if (n > total) n = total;
    uint64_t start = total - n;
    // A given since replaces the tail window, so tail then merely has to be positive. With a total
    // of 20000 the oldest position considered is 20000 - 16384 = 3616: since 1000 starts at 3616
    // and since 5000 starts at 5000. A since at or past the total lists nothing.
    if (has_since) start = total > kRing && static_cast<uint64_t>(since) < total - kRing ? total - kRing : static_cast<uint64_t>(since);
    ReplyText t(8u << 20);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"start\":%" PRIu64 ",\"entries\":[", id, total, start);
    int truncated = 0, listed = 0;
    for (uint64_t q = start; q < total; ++q) {
        const PsxHleRecord* r = psx_hle_ring_entry(q);
        // A position the ring can't supply is skipped, so listed and not q decides where commas
        // go.
        if (!r) continue;
        if ((fn >= 0 && r->fn != static_cast<uint32_t>(fn)) || (route >= 0 && r->handled != static_cast<uint32_t>(route))) continue;
        // Leaves 512 bytes of the 8 MiB for the last entry and the closing text. As the walk is
        // oldest first, the entries dropped here are the newest ones, and truncated tells the
        // client so.
        if (t.pos > 0x7FFE00u) {
            truncated = 1;
            break;
        }
        t.fmt("%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"cycle_last\":%" PRIu64 ",\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
              "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
              "\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
              listed++ ? "," : "", r->seq, r->first_cycle, r->last_cycle, r->vector, r->fn, r->a0, r->a1, r->a2, r->a3, r->ra,
              r->result, r->repeat, r->tcb, r->in_exception, r->handled);
    }
    t.fmt("],\"truncated\":%d}\n", truncated);
    t.send();
}

}  // namespace dbgsrv
