// The demo as a user runs it: psxvarnok-game --headless on the demo disc for a fixed host time,
// stopped by SIGTERM; guest frames per host second over the console's 59.94, compiled and with
// PSX_FORCE_INTERP.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

constexpr double kSeconds = 6.0;

double realtime_factor(const char* extra_env)
{
    const char* argv[] = {PSX_GAME_BIN, "--headless", "--game", PSX_DEMO_GAME_TOML, "--disc", PSX_DEMO_DISC_CUE,
                          nullptr};
    const char* env[] = {"PSX_RUN_STATS=0", extra_env, nullptr};
    std::vector<char> out(1 << 20);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = psx_platform_run(argv, env, kSeconds, out.data(), out.size());
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const char* line = std::strstr(out.data(), "[run stats] frames=");
    if (rc != 0 || !line) {
        std::fprintf(stderr, "bench_demo_headless: run failed (status %d)\n", rc);
        return 0.0;
    }
    const double frames = std::strtod(line + std::strlen("[run stats] frames="), nullptr);
    return frames / host / 59.94;
}

}  // namespace

int main()
{
    std::printf("bench: demo_headless_realtime_factor: %.2f x\n", realtime_factor(nullptr));
    std::printf("bench: demo_headless_interp_realtime_factor: %.2f x\n", realtime_factor("PSX_FORCE_INTERP=1"));
    return 0;
}
