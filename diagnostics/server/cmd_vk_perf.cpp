// The Vulkan renderer's frame statistics: the newest records as the renderer writes them.
#include <cstdio>

#include "diagnostics/server/debug_server.h"
#include "renderers/vk/vk_renderer.h"

namespace dbgsrv {

namespace {
char s_vk_perf[49152];
}  // namespace

void handle_vk_perf(int id, const char* req)
{
    const int count = json_get_int(req, "count", 60);
    size_t n = vk_perf_json(s_vk_perf, sizeof s_vk_perf, count < 0 ? 0 : count);
    if (n >= sizeof s_vk_perf) n = sizeof s_vk_perf - 1;
    s_vk_perf[n] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, n ? s_vk_perf : "[]");
}

}  // namespace dbgsrv
