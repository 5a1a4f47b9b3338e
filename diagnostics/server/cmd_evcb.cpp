// Event-callback snapshot, event-callback walk and I_MASK write trace commands. The walk trace
// has no recorder in this build: its ring (made at the server's start) stays empty.
#include <cinttypes>
#include <cstdio>

#include "core/bus/memory.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

namespace {
// Assembles a little-endian word from guest memory one byte at a time, so the address needs no
// alignment. Bytes 78 56 34 12 at rising addresses give 0x12345678.
uint32_t read_le32(uint32_t addr)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= psx_read_byte(addr + i) << (8 * i);
    return v;
}
}  // namespace

void handle_evcb_snapshot(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    // The registers are read through this pointer below, so a null one has to end the command
    // first.
    if (!cpu) return send_error(id, "no cpu ptr");
    // The table's address and its length in bytes are themselves read from guest memory, so
    // neither can be relied on to be sensible. The capping and masking below keep the walk within
    // bounds whatever they hold.
    const uint32_t base = read_le32(0x120), size = read_le32(0x124);
    const uint32_t v0 = cpu->gpr[2], a0 = cpu->gpr[4], a1 = cpu->gpr[5];
    const uint32_t counter = read_le32(0x7514), flag_a = psx_read_byte(0x755A), flag_c = read_le32(0x75C0);
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    // Each table entry is 28 bytes, and at most 32 are taken to match the array below. A size of
    // 448 gives 16 entries; a size of 1000 would give 35 and is cut to 32.
    const uint32_t count = size / 28 < 32 ? size / 28 : 32;
    uint32_t e[32][5] = {};
    if (size >= 28)
        for (uint32_t i = 0; i < count; ++i) {
            // Keeping the low 21 bits drops the segment part of the address, so a base of
            // 0xA000E028 becomes offset 0xE028 within 2 MiB of RAM.
            const uint32_t off = (base & 0x1FFFFFu) + 28u * i;
            // 0x1FFFE4 is 2 MiB less 28, the last offset at which a whole entry fits. Entries past
            // it are not read, but they still appear in the reply with the zeros they were
            // initialised to.
            if (off > 0x1FFFE4u) break;
            // Only the first five words of an entry, 20 of its 28 bytes, are copied; they become
            // class, status, spec, mode and fhandler in that order.
            for (int k = 0; k < 5; ++k) e[i][k] = read_le32(off + 4u * static_cast<uint32_t>(k));
        }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    debug_server_send_fmt("{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\","
                          "\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\","
                          "\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\","
                          "\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                          base, size, count, a0, a1, v0, counter, flag_a, flag_c, frame);
    // A size below 28 produces an empty list, and 28 to 55 produces exactly one entry. From 56 on,
    // the capped count decides.
    for (uint32_t i = 0; size >= 28 && i < (size >= 56 ? count : 1u); ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                              "\"fhandler\":\"0x%08X\"}",
                              i, e[i][0], e[i][1], e[i][2], e[i][3], e[i][4]);
    }
    debug_server_send_line("]}");
    debug_server_send_line("}\n");
}

// Answers with an error while the ring does not exist. handle_evcb_walk_stats makes no such check
// and replies either way.
void handle_evcb_walk_dump(int id, const char* req)
{
    json_get_int(req, "count", 0);
    if (!s_evcb_ring) return send_error(id, "evcb ring not allocated");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[",
                          id);
    debug_server_send_line("]}\n");
}

void handle_evcb_walk_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                          "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n",
                          id);
}

void handle_imask_trace(int id, const char* req)
{
    const int32_t count = json_get_int(req, "count", 64), only_b7c = json_get_int(req, "only_b7c", 0);
    int32_t h = 0, total = 0;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&h, &total);
    int64_t n = total < count ? total : count;
    if (n < 1) n = 1;
    if (n > 4096) n = 4096;
    // This must come after the raise to 1 above; otherwise an empty trace would still yield one
    // record, or a null ring would be indexed.
    if (total <= 0 || !ring) n = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[",
                          id, static_cast<int>(memory_get_imask_bit7_set_count()),
                          static_cast<int>(memory_get_imask_bit7_clear_count()), total, static_cast<int>(n));
    int written = 0;
    for (int64_t i = 0; i < n; ++i) {
        // h is the slot just after the newest record, so the walk runs from oldest to newest. With
        // h at 10 and n at 64 it starts at slot 4042, wraps past 4095 and ends at slot 9. Adding
        // 4096 keeps the left side of the remainder from going negative, since n is at most 4096.
        const PsxImaskTraceRecord& r = ring[(static_cast<int64_t>(h) - n + i + 4096) % 4096];
        // The filter acts inside the window already chosen and does not reach further back to fill
        // it. "count" in the reply is the size of that window, so fewer entries may follow, and
        // the comma depends on how many were written.
        if (only_b7c && !r.bit7_cleared) continue;
        if (written++) debug_server_send_line(",");
        debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,"
                              "\"b7c\":%d,\"exc\":%d}",
                              r.old_mask, r.new_mask, r.func, r.store_pc, r.width, r.bit7_set, r.bit7_cleared, r.in_exception);
    }
    debug_server_send_line("]}\n");
}

}  // namespace dbgsrv
