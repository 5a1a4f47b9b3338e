// Event ring and CD-ROM commands: dumping and clearing the runtime event ring, the log of sector
// transfers by DMA, and the CD-ROM's fast-read rate, overwritten-interrupt record, read bursts
// and timing statistics.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "devices/dma/dma_diag.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
constexpr char kRefused[] = "refused path (absolute, \"..\", backslash or control character)";
}

void handle_cd_read_log(int id, const char* req)
{
    const int32_t tail = json_get_int(req, "tail", 256), lba_lo = json_get_int(req, "lba_lo", -1);
    // The default of -1 turns into 0xFFFFFFFF when made unsigned, which means no upper bound. Both
    // bounds are inclusive.
    const uint32_t lba_hi = static_cast<uint32_t>(json_get_int(req, "lba_hi", -1));
    const int32_t max_entries = json_get_int(req, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    // A negative tail also becomes a huge unsigned number, so -1 selects the whole log up to the
    // cap of 65536. With a total of 300 and a tail of 256, the loop covers entries 44 to 299.
    uint32_t count = total < static_cast<uint32_t>(tail) ? total : static_cast<uint32_t>(tail);
    if (count > 65536u) count = 65536u;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                          static_cast<int>(count));
    int sent = 0;
    for (uint32_t i = total - count; i != total; ++i) {
        // Reset on each turn so that an entry the call does not fill in keeps -1 and is skipped,
        // instead of repeating the previous one.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        if (lba < 0) continue;
        // Counts entries sent, not entries examined. The walk goes from oldest to newest, so a
        // small limit keeps the oldest matches of the window, and a limit of 0 gives an empty
        // list.
        if (sent >= max_entries) break;
        if (lba < lba_lo || static_cast<uint32_t>(lba) > lba_hi) continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", sent ? "," : "", lba, dest, size);
        ++sent;
    }
    debug_server_send_line("]}\n");
}

void handle_event_ring_dump(int id, const char* req)
{
    char path[256];
    if (path_member_refused(id, req, "path", "event_ring.json", path, sizeof path, kRefused)) return;
    FileBeside file(path);
    // If no temporary name could be made, n is -1 and the command ends with the open error below
    // without attempting a dump.
    const int n = file.made() ? event_ring_dump_file(file.name()) : -1;
    // A write that failed is discarded with its temporary: the old file stays.
    if (n == -2) return send_error(id, "event_ring file write failed");
    // commit is reached only when the dump succeeded, because the test on n comes first. A failed
    // rename is reported with the same text as a failed open.
    if (n < 0 || !file.commit()) return send_error(id, "event_ring file open failed");
    // The path rule keeps the path valid JSON text (UTF-8, no quote, backslash or control
    // character), so it is echoed as given.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, path, n);
}

void handle_event_ring_tail(int id, const char* req)
{
    int n = json_get_int(req, "n", 64);
    n = n < 1 ? 1 : n > 4000 ? 4000 : n;
    // Allows 256 bytes per event plus 512 for the wrapping text, so the default of 64 events gets
    // 16896 bytes.
    ReplyText r(static_cast<size_t>(n) * 256 + 512);
    if (!r.ok()) return send_error(id, "alloc failed");
    r.fmt("{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The ring writes straight into the reply's free space, with two bytes held back for the
    // closing brace and the terminator. Since this bypasses the ReplyText methods, the position
    // has to be advanced and the text terminated by hand; a result of 0 or less adds nothing.
    const int w = event_ring_dump_json(r.buf + r.pos, static_cast<int>(r.cap - r.pos - 2), n);
    if (w > 0) r.pos += static_cast<size_t>(w);
    r.buf[r.pos] = 0;
    r.put("}");
    r.send();
}

void handle_event_ring_clear(int id, const char*)
{
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

void handle_cdrom_instant_rate(int id, const char* req)
{
    const int32_t n = json_get_int(req, "n", 0);
    // Zero, a negative number or a missing n leaves the rate alone. The reply reads the rate back
    // through its getter instead of echoing the request.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

void handle_cd_overwrite(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
                          "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
                          id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new,
                          g_cd_overwrite_first_frame, g_cd_overwrite_last_prev, g_cd_overwrite_last_new,
                          g_cd_overwrite_last_frame);
}

void handle_cdrom_bursts(int id, const char* req)
{
    int count = json_get_int(req, "count", 32);
    count = count < 1 ? 1 : count > 128 ? 128 : count;
    // The array size and the clamp above must agree, as count is the limit handed to
    // cdrom_get_bursts.
    CdromBurstRecord b[128];
    int n = cdrom_get_bursts(b, count);
    // A negative result is treated as no bursts, and the reply then has an empty list.
    if (n < 0) n = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          cdrom_get_burst_total(), cdrom_get_instant_rate());
    // "frames" counts both ends, so a burst from frame 100 to frame 104 is 5 frames long. "ms" is
    // the plain difference of the two times.
    for (int i = 0; i < n; ++i)
        debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%" PRIu64
                              ",\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
                              i ? "," : "", b[i].first_frame, b[i].last_frame, b[i].last_frame - b[i].first_frame + 1,
                              b[i].last_ms - b[i].first_ms, b[i].sectors, b[i].rate, b[i].divisor);
    debug_server_send_line("]}\n");
}

void handle_cdrom_timing(int id, const char* req)
{
    // The reset comes before the statistics are read, so a request with reset set to 1 gets the
    // figures after the reset, not the ones it cleared. Other values do not reset.
    if (json_get_int(req, "reset", 0) == 1) cdrom_timing_reset();
    char st[2048];
    st[0] = 0;
    cdrom_timing_stats_json(st, sizeof st);
    // The statistics text is placed directly among the reply's own members, so it has to be a bare
    // list of members without enclosing braces.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, st);
}

}  // namespace dbgsrv
