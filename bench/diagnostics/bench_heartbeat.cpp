// Freeze watchdog overhead: the process's CPU time per presented frame with the watchdog on,
// minus the same without it, while the main thread presents at 59.94 frames per second (the
// heartbeat samples, classifies and rewrites its file every 100 ms).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "diagnostics/freeze_watchdog.h"
#include "host/frontend/frontend.h"

int main()
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "psx_bench_heartbeat";
    fs::create_directories(dir);
    fs::current_path(dir);
    const auto period = std::chrono::nanoseconds(16683350);
    const int frames = 240;
    auto run = [&] {
        const std::clock_t c0 = std::clock();
        auto next = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            ++s_frame_count;
            next += period;
            std::this_thread::sleep_until(next);
        }
        return static_cast<double>(std::clock() - c0) * 1e9 / CLOCKS_PER_SEC;
    };
    const double off = run();
    freeze_heartbeat_start("psx-runtime");
    const double on = run();
    freeze_heartbeat_stop();
    std::printf("bench: heartbeat_overhead: %.0f ns\n", (on - off) / frames);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}
