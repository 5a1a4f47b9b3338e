// Overlay inspection and execution-switch commands: run-time code pages dumped to files, the
// native overlay loader's status and tables, its shadow report and fingerprint file, the capture
// store, and the switches a developer flips while chasing a native/interpreter divergence.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <system_error>

#include "cdrom/checksum.h"
#include "core/bus/memory.h"
#include "core/exec/code_guard.h"
#include "core/sched/exceptions.h"
#include "core/timing/cycles.h"
#include "diagnostics/server/debug_server.h"
#include "overlay/overlay.h"
#include "platform/path_text.h"

namespace dbgsrv {

namespace {

// Lets a developer inspect and steer code that the guest loads at run time. Status handlers gather
// numbers and text from the loader, interrupt and image getters and wrap them as JSON, with long
// reports passing through text_reply. The region and fingerprint dumps first put their path member
// through the refusal check, then write under a temporary name that is committed on success. The
// switch handlers change a setting in the loader or the cycle counter and echo it, so no copy of a
// switch is held here.
constexpr char kRefused[] = "refused path (absolute, \"..\", backslash or control character)";

// Returns false and leaves *out alone when the member is missing, so callers can treat the result
// as "was this asked for" and keep their default.
bool hex_member(const char* req, const char* name, uint32_t* out)
{
    char t[32];
    if (!json_get_str(req, name, t, sizeof t)) return false;
    *out = static_cast<uint32_t>(std::strtoul(t, nullptr, 16));
    return true;
}

// One bit per 4 KiB page, 32 pages to a word: page 152 is bit 24 of word 4. Pages beyond the
// bitmap count as not dirty, which keeps the word index in range.
bool page_dirty(uint32_t page)
{
    if (page / 32 >= dirty_ram_get_bitmap_word_count()) return false;
    return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u;
}

// Writes one region through a temporary name; false (and nothing left behind) on any failure.
bool write_region(const char* path, const uint8_t* data, size_t n)
{
    FileBeside file(path);
    std::FILE* f = file.made() ? std::fopen(file.name(), "wb") : nullptr;
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    // The close runs even after a short write, so the handle is not leaked. Its result matters
    // too, since buffered data may reach the disk only now. It must also come before commit, so
    // that a file with unwritten data never takes the final name.
    if (std::fclose(f) != 0) ok = false;
    return ok && file.commit();
}

// Static reply buffers that live for the run.
char s_candidates[65536];
char s_shadow[262144];
char s_shadow_detail[8192];

// The text is inserted unquoted and unescaped, so it has to be a complete JSON value already.
// Empty text becomes null, which keeps the member present and the reply parseable. With blank set,
// a newline follows the object.
void text_reply(int id, const char* member, const char* text, bool blank)
{
    // Sized from the text itself; the extra 128 bytes hold the id, the member name and, for empty
    // text, the word null.
    ReplyText r(std::strlen(text) + 128);
    if (!r.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    r.fmt("{\"id\":%d,\"ok\":true,\"%s\":", id, member);
    r.put(text[0] ? text : "null");
    r.put(blank ? "}\n" : "}");
    r.send();
}

}  // namespace

void handle_overlay_dump(int id, const char* req)
{
    char lo_text[32], dir[512];
    // lo is a byte offset into RAM and takes decimal or 0x hex. The default 0x98000 is page 152,
    // and a value inside a page is rounded down to that page's start.
    const uint32_t lo =
        json_get_str(req, "lo", lo_text, sizeof lo_text) ? static_cast<uint32_t>(std::strtoul(lo_text, nullptr, 0)) : 0x98000u;
    if (path_member_refused(id, req, "dir", "overlays", dir, sizeof dir, kRefused)) return;
    std::error_code mkdir_ec;
    // The error_code form does not throw, and its result is ignored because an existing directory
    // is the normal case. If the directory could not be made, the file writes fail later and the
    // regions are still listed.
    std::filesystem::create_directory(psx_path(dir), mkdir_ec);
    const uint8_t* ram = memory_get_ram_ptr();
    // A fixed size is enough: 512 pages can form at most 256 separate runs, and an entry takes
    // under 100 bytes.
    ReplyText r(65536);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"regions\":[", id);
    bool first = true;
    uint32_t page = lo >> 12;
    // 512 pages of 4 KiB are the 2 MiB of main RAM. A lo of 0x200000 or above skips the loop and
    // gives an empty list.
    while (page < 512) {
        if (!page_dirty(page)) {
            ++page;
            continue;
        }
        // Neighbouring dirty pages are joined into one region: pages 152 to 154 give address
        // 0x98000 and size 12288. The inner loop repeats the bound so that a run reaching the end
        // of RAM stops there.
        const uint32_t start = page;
        while (page < 512 && page_dirty(page)) ++page;
        const uint32_t addr = start * 4096u, size = (page - start) * 4096u;
        const uint32_t crc = crc32_compute(ram + addr, size);
        char name[16], path[640];
        // The file is named after its contents, so two regions with the same bytes share one file,
        // and an unchanged region gets the same name on the next dump.
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        std::snprintf(path, sizeof path, "%s/%s", dir, name);
        // A file that cannot be written (or would replace a user file) is skipped; the region is listed.
        if (!debug_path_user_file(path)) write_region(path, ram + addr, size);
        r.fmt("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", first ? "" : ",", addr, size, crc,
              name);
        first = false;
    }
    r.put("]}\n");
    r.send();
}

// Builds one JSON object in stages from several getters. The first piece leaves the object open
// and the image counts at the end close it, so new members have to go in before that last piece.
void handle_overlay_loader_status(int id, const char*)
{
    int active = 0, registered = 0, checked = 0, n_checked = 0, found = 0;
    char root[1024] = {0}, game[64] = {0};
    uint32_t regions[8] = {0}, last_crc = 0;
    overlay_loader_get_status(&active, &registered, &checked, root, sizeof root, game, sizeof game, regions, 8, &n_checked,
                              &last_crc, &found);
    // The texts are JSON-escaped (backslashes doubled, quotes and control bytes escaped) and cut
    // to 767, 63 and 511 bytes.
    const char* last = overlay_loader_last_msg();
    char dir_j[768], game_j[64], msg_j[512];
    json_escape(dir_j, sizeof dir_j, root);
    json_escape(game_j, sizeof game_j, game);
    json_escape(msg_j, sizeof msg_j, last ? last : "");
    // The three escaped texts take at most 767 + 63 + 511 = 1341 bytes, leaving the rest for the
    // counters. Longer texts or many more members need a larger buffer.
    ReplyText r(4096);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
          "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
          id, active, registered, checked, last_crc, found, dir_j, game_j, msg_j);
    // The member is left out when no region was checked. The count is limited to 8 because regions
    // holds no more than that.
    if (n_checked > 0) {
        r.put(",\"checked\":");
        append_word_array(r.buf, r.cap, &r.pos, regions, static_cast<unsigned>(n_checked < 8 ? n_checked : 8));
    }
    uint64_t loads = 0, inval = 0, no_manifest = 0, native = 0, interp = 0, stale = 0, again = 0, reval = 0;
    uint32_t wpc = 0, waddr = 0, wsize = 0;
    overlay_loader_get_counters(&loads, &inval, &no_manifest, &native, &interp, &stale, &wpc, &waddr, &wsize, &again,
                                &reval);
    r.fmt(",\"regions\":%d,\"loads\":%" PRIu64 ",\"invalidations\":%" PRIu64 ",\"revalidations\":%" PRIu64
          ",\"unregistered_funcs\":%" PRIu64 ",\"dispatch_native\":%" PRIu64 ",\"dispatch_interp_fallback\":%" PRIu64
          ",\"stale_blocked\":%" PRIu64 ",\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
          static_cast<int>(loads), loads, inval, reval, no_manifest, native, interp, stale, wpc, waddr, wsize);
    // The reply's names follow the position in the format string, not the local names: selfmod is
    // sent as r0_writes_since_invalid, cands as r0_fn_lo and lo as r0_fn_hi.
    uint64_t valid = 0, selfmod = 0, lo = 0, rehash = 0, miss = 0;
    int cands = 0;
    uint32_t crc_live = 0, crc2 = 0;
    overlay_loader_get_reload_debug(&valid, &selfmod, &cands, &lo, &crc_live, &rehash, &miss, &crc2);
    r.fmt(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%" PRIu64 ",\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
          "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%" PRIu64 ",\"reval_crc_miss\":%" PRIu64 ",\"last_reval_crc\":\"0x%08X\"",
          static_cast<int>(valid), selfmod, static_cast<uint32_t>(cands), static_cast<uint32_t>(lo), crc_live, rehash, miss,
          crc2);
    r.fmt(",\"gen_fastpath\":%" PRIu64 ",\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
          "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%" PRIu64 ",\"pair_aliases\":%" PRIu64,
          overlay_loader_gen_fastpath(), overlay_loader_range_link_count(), overlay_loader_range_index_overflow(),
          overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(), overlay_loader_candidate_overflow(),
          overlay_loader_pair_aliases());
    // Six counters filled and printed in the same order; the index is the sole link between a
    // value and its name in the reply.
    uint64_t d[6] = {};
    psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    r.fmt(",\"irq_need_defer\":%" PRIu64 ",\"irq_need_delivery\":%" PRIu64 ",\"irq_skip_none\":%" PRIu64
          ",\"irq_skip_sr\":%" PRIu64 ",\"irq_skip_cooldown\":%" PRIu64 ",\"irq_skip_nested\":%" PRIu64,
          d[0], d[1], d[2], d[3], d[4], d[5]);
    int warm_loaded = 0, warm_pending = 0;
    overlay_image_warm_counts(&warm_loaded, &warm_pending);
    r.fmt(",\"image_warm_loaded\":%d,\"image_warm_pending\":%d}\n", warm_loaded, warm_pending);
    r.send();
}

void handle_overlay_candidates(int id, const char* req)
{
    uint32_t pc = 0;
    // Emptied first, so a dump that writes nothing is answered with null and not with the previous
    // request's text.
    s_candidates[0] = 0;
    // Without pc the whole candidate table is dumped and lazy is not looked at. With pc, a nonzero
    // lazy selects the lazy entries at that address, otherwise the ordinary candidates.
    if (!hex_member(req, "pc", &pc))
        overlay_loader_dump_candidates(s_candidates, sizeof s_candidates);
    else if (json_get_int(req, "lazy", 0) != 0)
        overlay_loader_dump_lazy_at(pc, s_candidates, sizeof s_candidates);
    else
        overlay_loader_dump_candidates_at(pc, s_candidates, sizeof s_candidates);
    text_reply(id, "candidates", s_candidates, true);
}

void handle_overlay_native_ring(int id, const char*)
{
    // Allocated on the first request and reused for the rest of the run. The initializer runs
    // once, so if that allocation fails, later requests also answer oom.
    static char* ring = static_cast<char*>(std::malloc(2097152));
    if (!ring) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    ring[0] = 0;
    overlay_loader_dump_native_ring(ring, 2097152);
    text_reply(id, "ring", ring, false);
}

void handle_overlay_shadow_dump(int id, const char*)
{
    s_shadow[0] = 0;
    overlay_loader_dump_shadow(s_shadow, sizeof s_shadow);
    text_reply(id, "shadow", s_shadow, true);
}

void handle_overlay_shadow_detail(int id, const char*)
{
    s_shadow_detail[0] = 0;
    overlay_loader_dump_shadow_detail(s_shadow_detail, sizeof s_shadow_detail);
    text_reply(id, "detail", s_shadow_detail, true);
}

void handle_overlay_fp_dump(int id, const char* req)
{
    char path[512];
    if (path_member_refused(id, req, "path", "overlay_fp.json", path, sizeof path, kRefused)) return;
    // A file that cannot be written shows as entries -1, never as an error.
    FileBeside file(path);
    // A negative count means that the writer failed, and then commit is skipped so the temporary
    // file does not replace an earlier one. A count of 0 is still a success and is committed.
    int n = file.made() ? overlay_loader_write_fp_file(file.name()) : -1;
    if (n >= 0 && !file.commit()) n = -1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, path, n);
}

void handle_overlay_capture_dump(int id, const char*)
{
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

void handle_overlay_irq_suppress_on(int id, const char*)
{
    // The second argument is a rate; 0 is passed here, while the rate-limit command passes 1 or
    // more.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_suppress_off(int id, const char*)
{
    int on = 0;
    uint32_t rate = 0;
    uint64_t was = 0;
    // Read before the switch goes off, so the reply shows the suppressed count as it stood while
    // suppression was still set. The other two values just satisfy the getter.
    overlay_loader_get_irq_suppress(&on, &rate, &was);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%" PRIu64 "}\n", id, was);
}

void handle_overlay_irq_ratelimit(int id, const char* req)
{
    int n = json_get_int(req, "n", 1);
    // Zero and negative values become 1, so this command never passes the 0 that the plain
    // suppress command uses. The reply shows the value applied.
    if (n < 1) n = 1;
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_native_event_granularity(int id, const char* req)
{
    char mode[32];
    if (!json_get_str(req, "mode", mode, sizeof mode)) return send_error(id, "missing mode (conservative|normal)");
    // An exact match is needed; any other text, a misspelling included, selects normal. The reply
    // names the mode that took effect.
    const bool c = std::strcmp(mode, "conservative") == 0;
    psx_cyc_set_conservative(c ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id, c ? "conservative" : "normal");
}

void handle_overlay_diff_on(int id, const char*)
{
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char*)
{
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_native_on(int id, const char*)
{
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char*)
{
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void handle_overlay_native_block(int id, const char* req)
{
    // Clear comes before add, so one request with both members leaves a list holding just the new
    // address. With neither member the request only reports the list.
    if (json_get_int(req, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (hex_member(req, "addr", &addr)) overlay_loader_native_block_add(addr);
    uint32_t list[64];
    const int n = overlay_loader_native_block_list(list, 64);
    ReplyText r(1200);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%" PRIu64 ",\"blocked\":", id, n, overlay_loader_native_block_hits());
    // The loader's count is limited to 0 to 64 before it is used as a length, since list has 64
    // entries.
    append_word_array(r.buf, r.cap, &r.pos, list, static_cast<unsigned>(n < 0 ? 0 : n > 64 ? 64 : n));
    r.put("}\n");
    r.send();
}

// With addr the probe is set first and then read back, so that reply shows its state right after
// setting. Later requests without addr poll the same probe and leave its address alone.
void handle_overlay_cps_probe(int id, const char* req)
{
    uint32_t addr = 0;
    if (hex_member(req, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, in_range = 0;
    uint64_t count = 0;
    int32_t found = 0, index = 0, nranges = 0, matched = 0, outcome = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &index, &nranges, &matched, &outcome, &in_range);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%" PRIu64 ",\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, pc, count, static_cast<uint32_t>(found), index, nranges, static_cast<int>(in_range), matched,
                          outcome);
}

}  // namespace dbgsrv
