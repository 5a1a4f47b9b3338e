// Dirty-RAM execution commands: run counters, the per-entry-pc table, the code-dirty and
// text-image bitmaps, the last unsupported stop, and the block, flow and instruction logs (the
// interpreter writes only the block log; the flow and instruction logs have no writer).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/cpu/interp.h"
#include "core/exec/dirty_dispatch.h"
#include "diagnostics/server/debug_server.h"

namespace dbgsrv {

namespace {
// Reads an optional pair of address bounds. Both are preset to the widest range because the
// results of json_get_addr are not checked here, so a request that names neither bound filters on
// 0 to 0xFFFFFFFF.
void range(const char* req, const char* lo_name, const char* hi_name, uint32_t* lo, uint32_t* hi)
{
    *lo = 0;
    *hi = 0xFFFFFFFFu;
    json_get_addr(req, lo_name, lo);
    json_get_addr(req, hi_name, hi);
}

// Appends the words of one bitmap as quoted hex, without the surrounding brackets, which the
// caller writes. The accessor is a parameter so that the dirty, text-modified and text-diverged
// bitmaps share this loop; all three are walked with the same word count.
void bitmap_words(ReplyText& t, uint32_t (*word)(uint32_t))
{
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < n; ++i) {
        t.fmt("%s\"0x%08X\"", i ? "," : "", word(i));
        // The limit relates to the 65536-byte reply of handle_dirty_ram_stats. It is tested after
        // the write, so each call emits at least one word when the count is not zero, and a list
        // cut here simply ends early with no marker. One word takes at most 13 bytes with its
        // comma.
        if (t.pos > 65471) break;
    }
}

// Both layouts carry the same members and values. They differ only in the place of "sp", which
// follows "t2" in the file form and precedes "t0" in the reply form. A member added to one has to
// be added to the other by hand.
void block_json(ReplyText& t, const PsxDirtyBlockRecord& r, bool file_order)
{
    if (file_order)
        t.fmt("{\"seq\":%" PRIu64 ",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2, r.sp, r.frame);
    else
        t.fmt("{\"seq\":%" PRIu64 ",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}",
              r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.t0, r.t1, r.t2, r.frame);
}

// The file commands: "[", the log's record when there is one, "]" and a line feed.
void dump_file(int id, const char* req, const char* dflt, bool block)
{
    char path[512];
    // The helper receives the request id and the error text, and a true result ends the command
    // with nothing further sent from here. On false, path holds the requested name or the default.
    if (path_member_refused(id, req, "path", dflt, path, sizeof path, "refused path")) return;
    // The body holds at most one record, so this size is ample: with a 20-digit sequence number
    // and a 10-digit frame a record is 231 bytes, and the brackets and line feed bring it to 234.
    ReplyText body(1024);
    if (!body.ok()) return send_error(id, "oom");
    body.put("[");
    int entries = 0;
    PsxDirtyBlockRecord r{};
    // With block false the log is not consulted and the file holds just an empty array. A nonzero
    // result is the log's running total, but it comes with a single record, so "entries" is 1 even
    // when the total is far higher.
    if (block && dirty_ram_block_log(&r) != 0) {
        block_json(body, r, true);
        entries = 1;
    }
    body.put("]\n");
    // Written beside its final name and renamed into place, so a failed write leaves no file.
    FileBeside file(path);
    FILE* f = file.made() ? std::fopen(file.name(), "w") : nullptr;
    if (!f) return send_error(id, "open failed");
    bool ok = std::fwrite(body.buf, 1, body.pos, f) == body.pos;
    // Buffered data may reach the disk only at the close, so a failing fclose counts as a failed
    // write. The close also has to come before commit, which would otherwise rename a file that is
    // still open and perhaps incomplete.
    if (std::fclose(f) != 0) ok = false;
    if (!ok || !file.commit()) return send_error(id, "write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, path, entries);
}
}  // namespace

void handle_dirty_ram_stats(int id, const char*)
{
    ReplyText t(65536);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"blocks_run\":%" PRIu64 ",\"insns_run\":%" PRIu64 ",\"aborts\":%" PRIu64
          ",\"guard_yields\":%" PRIu64 ",\"native_handoffs\":%" PRIu64 ",\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
          id, g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_ram_aborts, g_dirty_ram_guard_yields,
          g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
    const PsxDirtyPcRecord* table = dirty_ram_pc_table();
    int n = 0;
    for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_SIZE; ++i) {
        const PsxDirtyPcRecord& r = table[i];
        // Slots with no pc or no dispatches are left out of the list. The comma therefore depends
        // on n, the number of entries written, and not on the slot index.
        if (!r.pc || !r.dispatches) continue;
        t.fmt("%s{\"pc\":\"0x%08X\",\"hits\":%" PRIu64 ",\"insns\":%" PRIu64 ",\"entries\":%" PRIu64 ",\"occ_crc\":\"0x%08X\","
              "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
              n++ ? "," : "", r.pc, r.dispatches, r.insns, r.fresh_entries, r.resident_crc, r.resident_flag, r.ra);
        // Stops the table 2049 bytes short of the 65536-byte buffer, because the counters and
        // bitmaps that follow share the same reply. The entry that crosses the limit is still
        // included and is the last one.
        if (t.pos > 63487) break;
    }
    t.put("],\"dirty_bitmap_words\":[");
    bitmap_words(t, dirty_ram_get_bitmap_word);
    uint64_t mismatches = 0;
    // Zero-initialised, so the "text_exact_last" members read as zeros unless the call fills the
    // record in.
    PsxTextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    t.fmt("],\"text_native_blocked\":%" PRIu64 ",\"text_diverged_pages\":%u,\"text_exact_mismatches\":%" PRIu64
          ",\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
          "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
          dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(), mismatches, last.lo, last.len, last.mismatch,
          last.live, last.ref);
    bitmap_words(t, dirty_ram_text_modified_bitmap_word);
    t.put("],\"text_diverged_bitmap_words\":[");
    bitmap_words(t, dirty_ram_text_diverged_bitmap_word);
    t.put("]}\n");
    t.send();
}

void handle_dirty_ram_unsupported(int id, const char*)
{
    const PsxDirtyUnsupported& u = g_dirty_ram_unsupported_last;
    char reason[256];
    // The reason may be null and is then sent as an empty string. Escaping keeps quotes and
    // control characters in it from breaking the JSON.
    json_escape(reason, sizeof reason, u.reason ? u.reason : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%" PRIu64 ",\"midblock\":%" PRIu64 ",\"entry\":\"0x%08X\","
                          "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                          "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, g_dirty_ram_aborts, g_dirty_ram_unsupported_midblock, u.entry_pc, u.ra, u.sp,
                          static_cast<uint32_t>(u.insns_run), u.pc, u.word, reason);
}

// Reports the latest block record if its target passes the filter. "available" says whether the
// log holds a record, while "emitted" says whether it was listed, so a record outside the bounds
// gives 1 and 0.
void handle_dirty_block_log(int id, const char* req)
{
    uint32_t lo = 0, hi = 0;
    range(req, "target_lo", "target_hi", &lo, &hi);
    json_get_int(req, "count", 0);
    ReplyText t(4u << 20);
    if (!t.ok()) return send_error(id, "oom\n");
    PsxDirtyBlockRecord r{};
    const uint64_t total = dirty_ram_block_log(&r);
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"available\":%d,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
          "\"entries\":[",
          id, total, total ? 1 : 0, lo, hi);
    int emitted = 0;
    // The range is half open: with bounds 0x80010000 and 0x80010010, a target of 0x8001000C is
    // listed and 0x80010010 is not. The position limit is 256 bytes below the 4 MiB buffer size,
    // enough for a record of at most 231 bytes and the closing text.
    if (total && r.target >= lo && r.target < hi && t.pos <= 0x3FFF00u) {
        block_json(t, r, false);
        emitted = 1;
    }
    t.fmt("],\"emitted\":%d}\n", emitted);
    t.send();
}

// Echoes the parsed bounds, so a client can confirm how its filter was read, in the same reply
// shape as handle_dirty_block_log.
void handle_dirty_flow_log(int id, const char* req)
{
    uint32_t lo = 0, hi = 0;
    range(req, "target_lo", "target_hi", &lo, &hi);
    json_get_int(req, "count", 0);
    ReplyText t(2u << 20);
    if (!t.ok()) return send_error(id, "oom\n");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"entries\":[],"
          "\"emitted\":0}\n",
          id, lo, hi);
    t.send();
}

void handle_dirty_insn_log(int id, const char* req)
{
    uint32_t lo = 0, hi = 0;
    range(req, "pc_lo", "pc_hi", &lo, &hi);
    // Any nonzero value is normalised to 1 before it is echoed.
    const int changed = json_get_int(req, "changed_only", 0) != 0;
    json_get_int(req, "count", 0);
    ReplyText t(16u << 20);
    if (!t.ok()) return send_error(id, "oom\n");
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"changed_only\":%d,"
          "\"entries\":[],\"emitted\":0}\n",
          id, lo, hi, changed);
    t.send();
}

void handle_dirty_insn_dump_file(int id, const char* req) { dump_file(id, req, "dirty_insn_log.json", false); }
void handle_dirty_block_dump_file(int id, const char* req) { dump_file(id, req, "dirty_block_log.json", true); }

}  // namespace dbgsrv
