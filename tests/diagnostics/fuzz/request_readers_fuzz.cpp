// libFuzzer target: the debug server's request readers on arbitrary request text — the member
// rules (string, integer, address), the JSON escaping of echoed text, the path rule and the
// user-file rule, the trace-range and function-trace parsers, the PC-probe list, and the
// handlers that take probe arguments and request ranges (run without a server, so their replies
// go nowhere; what counts is that they end and touch only their own memory). Each reader's
// output is checked against what it promises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/server/debug_server.h"

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "request reader broke its promise: %s\n", what);
        std::abort();
    }
}

// The escaped text is a JSON string body that decodes to a prefix of the input.
void check_escape(const char* text, size_t size)
{
    char out[600];
    json_escape(out, size, text);
    const size_t n = std::strlen(out);
    check(n < size, "escape fits its buffer");
    std::string decoded;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        check(c >= 0x20 && c != '"', "no raw quote or control byte");
        if (c != '\\') {
            decoded += static_cast<char>(c);
            continue;
        }
        check(i + 1 < n, "no lone backslash at the end");
        const char e = out[++i];
        if (e == '"' || e == '\\') {
            decoded += e;
        } else {
            check(e == 'u' && i + 4 < n, "only \\\" \\\\ and \\u escapes");
            decoded += static_cast<char>(std::strtoul(std::string(out + i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        }
    }
    check(std::strncmp(decoded.c_str(), text, decoded.size()) == 0, "escape decodes to a prefix of the text");
}

bool has_dotdot_component(const char* p)
{
    for (const char* s = p;; ++s) {
        const char* e = std::strchr(s, '/');
        const size_t len = e ? static_cast<size_t>(e - s) : std::strlen(s);
        if (len == 2 && s[0] == '.' && s[1] == '.') return true;
        if (!e) return false;
        s = e;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > DEBUG_SERVER_LINE_MAX) size = DEBUG_SERVER_LINE_MAX;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the request line ends at its first zero byte, as the server reads it
    const char* req = text.c_str();

    static const char* const kNames[] = {"cmd", "id", "count", "path", "addr", "lo", "hi", "seq_lo", "start", "end", "x"};
    for (const char* name : kNames) {
        for (unsigned cap : {1u, 4u, 32u, 64u, 512u}) {
            char out[512];
            std::memset(out, 'U', sizeof out);
            out[0] = 'U';
            const char* r = json_get_str(req, name, out, cap);
            if (r) check(std::strlen(out) < cap, "string member fits its capacity");
            else check(out[0] == 'U', "absent member leaves the buffer alone");
        }
        int32_t v = 0;
        const int has = json_has_int(req, name, &v);
        check(has == 0 || has == 1, "has_int answers 0 or 1");
        if (has) check(json_get_int(req, name, 7) == v, "get_int agrees with has_int");
        uint32_t a = 0;
        json_get_addr(req, name, &a);
    }

    for (size_t cap : {1u, 2u, 7u, 64u, 600u}) check_escape(req, cap);

    if (debug_path_allowed(req)) {
        check(req[0] && req[0] != '/', "allowed path is relative");
        check(!std::strchr(req, '\\') && !std::strchr(req, '"'), "allowed path has no backslash or quote");
        for (const char* p = req; *p; ++p) check(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F, "no control byte");
        check(!has_dotdot_component(req), "allowed path has no .. component");
        debug_path_user_file(req);
    }

    PsxTraceRange r[8];
    for (int max = 0; max <= 4; ++max) {
        const int n = psx_debug_parse_trace_ranges(req, r, max);
        check(n >= -2 && n <= max, "range count within bounds");
        for (int i = 0; i < n; ++i) check(r[i].lo < r[i].hi && r[i].hi <= 0x1FFFFFFFu, "ranges masked and ordered");
    }

    uint64_t slo, shi;
    uint32_t alo, ahi;
    int count = 0;
    fn_dump_parse(req, &slo, &shi, &alo, &ahi, &count);
    check(count >= 1 && count <= 2048, "function-trace count clamped");

    pc_probe_clear();
    pc_probe_parse_list(req);
    check(pc_probe_count() >= 0 && pc_probe_count() <= PC_PROBE_SLOTS, "probe list within its slots");

    // Handlers with probe arguments and request ranges.
    dbgsrv::handle_pc_probe_arm(1, req);
    dbgsrv::handle_xprobe_arm(1, req);
    dbgsrv::handle_cyc_watch(1, req);
    dbgsrv::handle_dirty_break_range(1, req);
    dbgsrv::handle_frame_range(1, req);
    dbgsrv::handle_frame_timeseries(1, req);
    dbgsrv::handle_read_frame_ram(1, req);
    dbgsrv::handle_sio_trace_window(1, req);
    dbgsrv::handle_sio_irq_window(1, req);
    dbgsrv::handle_wtrace_dump(1, req);
    dbgsrv::handle_cdrom_timing_dump(1, req);
    pc_probe_clear();
    return 0;
}
