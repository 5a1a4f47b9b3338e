// Widescreen projection commands.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/gte/gte.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

namespace {
// Reads and changes the widescreen settings while the program runs. Most handlers apply a member
// just when it is present and in range, then report the current values, so a request without
// members acts as a query; a few refuse such a request, and handle_ws_dome applies defaults
// instead. The settings live in globals and behind the gte and gpu_ws calls, so a change made by
// one command shows up in the replies of others. Absence is marked by -1 where negative values
// have no meaning, and by this constant where they do.
constexpr int32_t kAbsent = -123456789;  // a member carrying this number counts as absent

int32_t member_or_absent(const char* req, const char* name)
{
    int32_t v = kAbsent;
    return json_has_int(req, name, &v) ? v : kAbsent;
}

// Rows whose writer appends members behind the reply's own header.
void wrapped_members(int id, int32_t (*writer)(char*, int32_t), size_t size)
{
    ReplyText t(size);
    if (!t.ok()) return send_error(id, "alloc failed");
    t.fmt("{\"id\":%d,\"ok\":true,", id);
    // The four bytes held back leave room for the closing brace and the terminator. The writer
    // appends directly behind the header, so the next lines move pos by its length, limited to the
    // space it was offered.
    const int32_t n = writer(t.buf + t.pos, static_cast<int32_t>(t.cap - t.pos - 4));
    if (n > 0) t.pos += static_cast<size_t>(n) < t.cap - t.pos - 4 ? static_cast<size_t>(n) : t.cap - t.pos - 4;
    t.buf[t.pos] = 0;
    // The header ends in a comma, so without this an empty result would read {"id":7,"ok":true,}
    // and fail to parse. A trailing comma left by the writer is removed as well.
    if (t.pos > 0 && t.buf[t.pos - 1] == ',') t.buf[--t.pos] = 0;  // a writer that wrote nothing
    t.put("}");
    t.send();
}
// A hex-string member ("0x" optional): 1 and *out when it holds hex digits, else 0.
int hex_member(const char* req, const char* name, uint32_t* out)
{
    char text[40];
    if (!json_get_str(req, name, text, sizeof text)) return 0;
    const char* p = text;
    // Skipped by hand so that a bare "0x" counts as having no digits; strtoul would read its 0 as
    // a number.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 16);
    // On failure *out keeps its value. Parsing stops at the first character that is not a hex
    // digit, so "12zz" gives 0x12.
    if (end == p) return 0;
    *out = static_cast<uint32_t>(v);
    return 1;
}
}  // namespace

void handle_ws_backdrop_margin(int id, const char* req)
{
    // The sign selects the mode, which makes -1 a real setting (whole-row) and unfit as a mark for
    // a missing member.
    const int32_t m = member_or_absent(req, "m");
    if (m != kAbsent) g_ws_bd_margin = m;
    const int32_t v = g_ws_bd_margin;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v,
                          v < 0 ? "whole-row" : v > 0 ? "widen-cols" : "off");
}

void handle_ws_backdrop_stretch(int id, const char* req)
{
    const int32_t on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1);
    const int32_t thresh = json_get_int(req, "thresh", -1), mode = json_get_int(req, "mode", -1);
    // Each setting changes on its own: a missing or negative member leaves the current value, and
    // 0 is a valid value.
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                          "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                          "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, mode >= 0 ? mode : g_ws_bd_phase_mode,
                          g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo,
                          g_ws_backdrop_hi, static_cast<uint32_t>(g_bdg_src_lo), static_cast<uint32_t>(g_bdg_src_hi));
}

void handle_ws_dbg_stretch(int id, const char* req)
{
    const int32_t mode = json_get_int(req, "mode", -1), pct = json_get_int(req, "pct", -1);
    // Any mode from 0 up also switches the stretch on and sets its phase mode to 1, both of which
    // handle_ws_backdrop_stretch reports and can change back.
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    uint32_t v = 0;
    // Bounds are stored without the top three address bits: 0x80100000 becomes 0x00100000. The
    // clut below keeps its low 16 bits.
    if (hex_member(req, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (hex_member(req, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (hex_member(req, "clut", &v)) g_dbg_clut = static_cast<uint16_t>(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi,
                          static_cast<unsigned>(g_dbg_clut), g_dbg_match_n, g_dbg_match_tagged, g_bdg_applied);
}

void handle_ws_aspect_cone_site(int id, const char* req)
{
    uint32_t addr = 0;
    if (!json_get_addr(req, "address", &addr)) return send_error(id, "missing address");
    uint32_t pc = 0;
    uint64_t c[8] = {};
    // Fills the counters in the order in which the reply names them, so the two must change
    // together. The address in the reply is the one returned by this lookup, not the one
    // requested.
    if (!gpu_ws_get_aspect_cone_site_debug(addr, &pc, c)) return send_error(id, "aspect-cone site not configured");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%" PRIu64 ",\"identity_43\":%" PRIu64
                          ",\"vanilla_keep\":%" PRIu64 ",\"visible_keep\":%" PRIu64 ",\"guard_keep\":%" PRIu64
                          ",\"hysteresis_keep\":%" PRIu64 ",\"outside_reject\":%" PRIu64 ",\"queue_reject\":%" PRIu64 "}",
                          id, pc, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

void handle_ws_hud_mode(int id, const char* req)
{
    int32_t v = -1;
    // Any positive number is passed on as given but reported as 1.
    if (!json_has_int(req, "tag_rects", &v) || v < 0) return send_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, v != 0 ? 1 : 0);
}

void handle_ws_aspect(int id, const char* req)
{
    const int32_t num = json_get_int(req, "num", -1);
    int32_t den = -1;
    // A missing num or den fails in the same way as a zero or negative one, so no ratio with a
    // zero denominator reaches gte_set_display_aspect.
    if (!json_has_int(req, "den", &den) || num <= 0 || den <= 0)
        return send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_ws_far_threshold(int id, const char* req)
{
    const int32_t t = member_or_absent(req, "t");
    // Applied before the statistics and the threshold are read back. Negative thresholds are
    // passed on too, as kAbsent alone means missing.
    if (t != kAbsent) gte_ws_set_far_threshold(t);
    int32_t mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}", id,
                          gte_ws_get_far_threshold(), mn, mx, static_cast<unsigned>(n), static_cast<unsigned>(far));
}

void handle_ws_dome(int id, const char* req)
{
    // Unlike its neighbours this is no query: a request without members switches the expansion on
    // at 16 to 9.
    const int32_t on = json_get_int(req, "on", 1), num = json_get_int(req, "num", 16), den = json_get_int(req, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0 ? 1 : 0, num, den);
}

void handle_ws_dome_probe(int id, const char* req)
{
    const int32_t on = json_get_int(req, "on", -1), thr = json_get_int(req, "thr", -1);
    // A missing or negative on leaves the probe as it is and just dumps it.
    if (on >= 0) gte_dome_probe(on, thr);
    uint32_t ra[48], cnt[48], sz[48];
    int32_t n = gte_dome_probe_dump(ra, cnt, sz, 48);
    // The arrays hold 48 entries, so the returned count is forced into 0 to 48 before it is used
    // as a loop bound.
    if (n < 0) n = 0;
    if (n > 48) n = 48;
    int order[48];
    // An insertion sort of indexes, highest count first, which leaves the three arrays in place.
    // Ties keep their dump order because the comparison is strict: counts 5, 9, 9 give the order
    // 1, 2, 0.
    for (int i = 0; i < n; ++i) {
        int at = i;
        while (at > 0 && cnt[order[at - 1]] < cnt[i]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
    }
    ReplyText t(4096);
    if (!t.ok()) return send_error(id, "alloc failed");
    t.fmt("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // An entry takes at most 56 characters, so stopping at 4016 leaves room for one more and the
    // closing brackets.
    for (int i = 0; i < n && t.pos < 4016; ++i)
        t.fmt("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", ra[order[i]], cnt[order[i]],
              static_cast<int32_t>(sz[order[i]]));
    t.put("]}");
    t.send();
}

void handle_ws_nw(int id, const char* req)
{
    int32_t on = -1;
    // The reply reads the mode back through the getter, so it shows what is in effect and not what
    // was asked for.
    if (json_has_int(req, "on", &on) && on >= 0) psx_ws_set_native_wide(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d}", id,
                          psx_ws_get_native_wide(), ws_mode, ws_nw_extra());
}

void handle_ws_backdrop_ring(int id, const char*) { wrapped_members(id, psx_ws_backdrop_ring_json, 65536); }
void handle_ws_ui_groups(int id, const char*) { wrapped_members(id, psx_ws_ui_groups_json, 524288); }

void handle_kvt6_freshfix(int id, const char* req)
{
    int32_t on = -1;
    if (json_has_int(req, "on", &on) && on >= 0) gpu_ws_kvt6_set_freshfix(on);
    int32_t total = 0, bad = -1;
    // Runs after the freshfix change, so it checks under the new setting. Without validate the
    // reply carries a total of 0 and bad stays -1.
    if (json_get_int(req, "validate", 0) > 0) total = gpu_ws_kvt6_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%d,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_kvt6_freshfix_get(), gpu_ws_kvt6_refill_cols(), total, bad);
}

void handle_ws_census(int id, const char* req)
{
    char action[16];
    if (json_get_str(req, "action", action, sizeof action)) {
        // Any text other than on or off falls through to the dump, which then needs start and end.
        const int on = std::strcmp(action, "on") == 0 ? 1 : std::strcmp(action, "off") == 0 ? 0 : -1;
        if (on >= 0) {
            gpu_ws_census_set(on);
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%" PRIu64 "}", id, on, gpu_ws_census_seq());
            return;
        }
    }
    int32_t start = -1, end = -1;
    json_has_int(req, "start", &start);
    const bool have_end = json_has_int(req, "end", &end);
    if (start < 0 || !have_end || end < 0) return send_error(id, "missing start/end (or action on|off)");
    char path[256];
    // The call sends the refusal itself, so the handler just returns; a second error here would
    // answer the request twice.
    if (path_member_refused(id, req, "out", "psx_census.csv", path, sizeof path,
                            "refused path (absolute, \"..\", backslash or control character)"))
        return;
    if (!gpu_ws_census_name_ok(path))
        return send_error(id, "refused path (the census goes to the working folder: a plain file name, "
                              "without '/', ':' or \"..\")");
    FileBeside file(path);
    if (!file.made()) return send_error(id, "census dump: cannot open file");
    // The dump goes to the temporary name, and commit puts it in place. Zero rows with an empty
    // file still count as success; zero rows with some text in the file are committed like any
    // other result.
    const int32_t rows = gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), file.name());
    // With no census yet the dump writes nothing, and no file appears.
    if (rows == 0 && file.empty()) file.discard();
    else if (rows == -2) return send_error(id, "census dump: write failed");  // the old file stays
    else if (rows < 0 || !file.commit()) return send_error(id, "census dump: cannot open file");
    // The path rule keeps the path valid JSON text, so it is echoed as given.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%" PRIu64 "}", id, rows, path,
                          gpu_ws_census_seq());
}

void handle_ws_margin(int id, const char* req)
{
    int32_t v = 0;
    // -1 must be accepted because it removes the override, so the limit is below -1 and not below
    // 0.
    if (!json_has_int(req, "value", &v) || v < -1) return send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(v);
    // Read after the override is set, so x_margin and active describe the new state, while
    // override echoes the request.
    const int32_t margin = psx_ws_x_margin();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id,
                          v, margin, static_cast<int>(psx_ws_activation_margin()), margin != 0 ? 1 : 0);
}

}  // namespace dbgsrv
