// Frame, fingerprint and access-recording commands.
#include <cinttypes>
#include <cstdio>

#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

namespace {
// Turns a record's numeric kind into its reply text. An unlisted number becomes "?", so the member
// remains a valid string. The same numbers are what a client sends as the kind filter.
const char* access_kind(uint32_t k)
{
    switch (k) {
    case 0: return "ramw";
    case 1: return "spw";
    case 2: return "mmiow";
    case 3: return "mmior";
    case 4: return "ramr";
    default: return "?";
    }
}
// Used on counts before they size a reply buffer, so the products below start from a small
// positive number.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

void handle_frame(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%" PRIu64 "}", id, s_frame_count);
}

// Walks the ring from the oldest entry to the newest and stops after count matches. A small count
// therefore returns the earliest matching frames; a client after later ones has to raise frame_lo.
void handle_frame_fingerprint(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 1024), 1, static_cast<int>(kFpRing));
    // Each bound is inclusive, and a negative one leaves that side open.
    const int32_t lo = json_get_int(req, "frame_lo", -1), hi = json_get_int(req, "frame_hi", -1);
    const uint64_t total = fp_total();
    const uint32_t available = total < kFpRing ? static_cast<uint32_t>(total) : kFpRing;
    ReplyText t(static_cast<size_t>(count) * 224 + 512);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"available\":%u,\"entries\":[", id, total, available);
    int emitted = 0;
    for (uint32_t j = 1; j <= available && emitted < count; ++j) {
        // Until the ring has filled, slot 0 is the oldest entry. Afterwards the head is, and the
        // walk wraps. With 8 slots and a head of 3, j = 1 reads slot 3, j = 5 reads slot 7 and j =
        // 6 reads slot 0.
        const uint32_t slot = total < kFpRing ? j - 1 : (fp_head() + j - 1) % kFpRing;
        const FpEntry& e = fp_ring()[slot];
        const int32_t f = static_cast<int32_t>(e.frame);
        // Skipped frames don't use up count, as emitted grows only after an entry is written.
        if ((lo >= 0 && f < lo) || (hi >= 0 && f > hi)) continue;
        t.fmt("%s{\"frame\":%u,\"wr\":\"0x%016" PRIx64 "\",\"pc\":\"0x%016" PRIx64 "\",\"wc\":%" PRIu64
              ",\"mmio\":\"0x%016" PRIx64 "\",\"mc\":%" PRIu64 ",\"sp\":\"0x%016" PRIx64 "\",\"sc\":%" PRIu64
              ",\"cyc\":%" PRIu64 "}",
              emitted ? "," : "", e.frame, e.wr, e.pc, e.wc, e.mmio, e.mc, e.sp, e.sc, e.cyc);
        ++emitted;
    }
    t.put("]}\n");
    t.send();
}

// Folds a missing or negative frame into -1 before arming. The reply asks the recorder which frame
// it holds instead of echoing the request, and adds the current frame for comparison.
void handle_record_frame(int id, const char* req)
{
    int32_t f = json_get_int(req, "frame", -1);
    if (f < 0) f = -1;
    debug_server_recorder_arm(f);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%d,\"cur_frame\":%" PRIu64 "}", id,
                          static_cast<int>(debug_server_recorder_frame()), s_frame_count);
}

// Here offset is an index into the raw records, applied before the kind filter. To page through a
// filtered list, continue from the last i plus one: after i = 37, ask for offset 38.
void handle_record_frame_dump(int id, const char* req)
{
    int offset = json_get_int(req, "offset", 0);
    if (offset < 0) offset = 0;
    const int count = clamp(json_get_int(req, "count", 1500), 1, 4000);
    const int kind = json_get_int(req, "kind", -1);
    ReplyText t(static_cast<size_t>(count) * 160 + 512);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
          static_cast<int>(debug_server_recorder_frame()), debug_server_ram_read_watch_count(),
          static_cast<unsigned>(debug_server_ram_read_watch_overflow()), offset);
    // A null pointer ends the loop below before its first step, and the reply is then a valid
    // empty list.
    const DebugRamReadRecord* r = debug_server_ram_read_watch_records();
    int emitted = 0;
    for (uint32_t i = static_cast<uint32_t>(offset); r && i < debug_server_ram_read_watch_count() && emitted < count;
         ++i) {
        // The sign test comes first because the cast would turn the default of -1 into a very
        // large kind.
        if (kind >= 0 && static_cast<uint32_t>(kind) != r[i].kind) continue;
        // The read watch is the only recorder feed; it keeps no pc or ra.
        t.fmt("%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"cyc\":%" PRIu64 "}",
              emitted ? "," : "", i, access_kind(r[i].kind), r[i].offset, r[i].value, 0u, 0u, r[i].cycle);
        ++emitted;
    }
    t.put("]}\n");
    t.send();
}

// Lists just the records of kind 3, the one access_kind calls "mmior". Unlike the dump above,
// offset counts matching records, so the next page starts at offset plus the number of entries
// received.
void handle_record_reads_dump(int id, const char* req)
{
    int offset = json_get_int(req, "offset", 0);
    if (offset < 1) offset = 0;
    const int count = clamp(json_get_int(req, "count", 1500), 1, 4000);
    ReplyText t(static_cast<size_t>(count) * 112 + 512);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"total\":%u,\"offset\":%d,\"entries\":[", id,
          static_cast<int>(debug_server_recorder_frame()), debug_server_ram_read_watch_count(), offset);
    const DebugRamReadRecord* r = debug_server_ram_read_watch_records();
    int seen = 0, emitted = 0;
    // The scan starts at record 0 whatever the offset, since where the matching records lie is not
    // known beforehand.
    for (uint32_t i = 0; r && i < debug_server_ram_read_watch_count() && emitted < count; ++i) {
        if (r[i].kind != 3) continue;
        // The comparison uses the value before the increment. With offset 2 the first two matches
        // see 0 and 1 and are skipped, and the third sees 2 and is listed. The printed i is still
        // the raw record index.
        if (seen++ < offset) continue;
        t.fmt("%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", emitted ? "," : "", i,
              r[i].offset, r[i].value, 0u);
        ++emitted;
    }
    t.put("]}\n");
    t.send();
}

}  // namespace dbgsrv
