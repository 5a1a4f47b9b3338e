// Widescreen projection commands.
#include <cinttypes>
#include <cstring>

#include "diagnostics/server/debug_server.h"
#include "gpu/widescreen.h"

namespace dbgsrv {

void handle_ws_census(int id, const char* req)
{
    char action[16];
    if (json_get_str(req, "action", action, sizeof action)) {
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
    if (!json_get_str(req, "out", path, sizeof path)) std::strcpy(path, "psx_census.csv");
    if (!debug_path_allowed(path))
        return send_error(id, "refused path (absolute, \"..\", backslash or control character)");
    const int32_t rows = gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), path);
    if (rows < 0) return send_error(id, "census dump: cannot open file");
    // The path rule keeps the path valid JSON text, so it is echoed as given.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%" PRIu64 "}", id, rows, path,
                          gpu_ws_census_seq());
}

}  // namespace dbgsrv
