// Boot timing marks of the launcher and start-up: kept with their time stamps and printed when
// the switch asks for them.
#include "launcher/launcher.h"

#include <cstdio>

#include "platform/env.h"
#include "platform/host_clock.h"

namespace {

int s_timing = -1;

}  // namespace

extern "C" void launcher_boot_timing_mark(const char* label)
{
    if (s_timing < 0) {
        int a = -1, b = -1;
        s_timing = psx_env_get("PSX_LAUNCHER_BOOT_TIMING") ? psx_env_switch("PSX_LAUNCHER_BOOT_TIMING", &a)
                                                           : psx_env_switch("LQT_BOOT_TIMING", &b);
    }
    if (!s_timing || !label) return;
    std::fprintf(stderr, "psxvarnok: boot timing %s %.3f ms\n", label, psx_platform_monotonic_ns() / 1e6);
}
