// Boot timing marks of the launcher and start-up: one line on standard error per mark, with the
// time since the previous mark and since the first, when the switch asks for them.
#include "launcher/launcher.h"

#include <cstdio>

#include "platform/env.h"
#include "platform/host_clock.h"

namespace {

int s_on = -1;  // -1 not read yet, 0 off, 1 on
uint64_t s_t0 = 0, s_prev = 0;

}  // namespace

extern "C" void launcher_boot_timing_mark(const char* label)
{
    if (s_on < 0) {
        const char* v = psx_env_get("PSX_LAUNCHER_BOOT_TIMING");
        if (!v || !v[0]) v = psx_env_get("LQT_BOOT_TIMING");
        s_on = v && v[0] && v[0] != '0' && psx_platform_monotonic_frequency() != 0 ? 1 : 0;
        if (s_on) s_t0 = s_prev = psx_platform_monotonic_ns();
    }
    if (!s_on) return;
    const uint64_t now = psx_platform_monotonic_ns();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (double)(now - s_prev) / 1e6,
                 (double)(now - s_t0) / 1e6, label && label[0] ? label : "?");
    std::fflush(stderr);
    s_prev = now;
}
