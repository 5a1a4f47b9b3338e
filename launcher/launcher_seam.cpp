// Launcher placeholder: no window exists, so every run reports that it could not open; boot
// timing marks are kept with their time stamps and printed when the switch asks for them.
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

extern "C" void varnok_launcher_set_preserve_sdl(int) {}

extern "C" int varnok_launcher_run_window(const char*, VarnokLauncherCSettings*, const VarnokLauncherCDescriptor*,
                                          const char*, const char*, char* out_path, size_t out_size)
{
    if (out_path && out_size) out_path[0] = 0;
    return 2;
}
