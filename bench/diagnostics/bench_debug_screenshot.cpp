// The screenshot command's round trip while the demo runs headless in this process: a local
// client asks for screenshot_file of a 640 x 480 display (the software scan-out through the PNG
// writer to a file) and waits for the reply, once per request, 40 requests.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/sched/scheduler.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "platform/net/socket.h"
#include "support/open_bios_boot.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kWarm = 120;
constexpr int kShots = 40;

// These two flags link the threads: the vblank callback raises s_go to start the client, and the
// client raises s_done to end the run. s_ms and s_last are plain data, written by the client and
// read by main after the join.
std::atomic<bool> s_go{false}, s_done{false};
std::vector<double> s_ms;
unsigned s_port = 0;
uint64_t s_frames = 0;
std::string s_last;

// The time covers connecting, sending, and reading until the connection ends. A reply without the
// expected size counts as a failure.
bool shot(double* ms)
{
    const auto t0 = Clock::now();
    const PsxSocket c = psx_net_connect_loopback(s_port);
    if (c == PSX_SOCKET_INVALID) return false;
    static const char req[] = "{\"cmd\":\"screenshot_file\",\"id\":3,\"path\":\"bench_shot.png\"}\n";
    psx_net_send(c, req, sizeof req - 1);
    char buf[512];
    size_t got = 0;
    // Reading stops when the peer closes, on an error, or when the buffer is full, since the
    // length asked for is then 0. One byte is held back for the terminator that strstr needs.
    for (;;) {
        const long n = psx_net_recv(c, buf + got, sizeof buf - 1 - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    psx_net_close(c);
    buf[got] = 0;
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    s_last = buf;
    return std::strstr(buf, "\"width\":640,\"height\":480") != nullptr;
}

void client()
{
    while (!s_go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A failed shot ends the loop early, but s_done is still set, so the guest run stops and main
    // reports the shortfall.
    for (int k = 0; k < kShots; ++k) {
        double ms = 0;
        if (!shot(&ms)) break;
        s_ms.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    s_done = true;
}

void on_vblank(uint64_t)
{
    ++s_frames;
    // A 640 x 480 interlaced 15-bit display, set again each frame over the demo's own mode.
    gpu_write_gp1(0x08000027u);
    // The vertical range is packed as start 16 and end 256, which is 240 lines per field and 480
    // with interlace.
    gpu_write_gp1(0x07000000u | (16u << 10) | (16u + 240u));
    if (s_frames == kWarm) s_go = true;
    // The frame cap ends the run even if the client never finishes.
    if (s_done || s_frames > kWarm + 20000) psx_request_return_to_lobby();
}

}  // namespace

int main()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("psx_bench_shot_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The request gives a bare file name, so the working directory is moved first to have the
    // picture land in the temporary folder.
    std::filesystem::current_path(dir);
    // The process id spreads parallel runs over ports 20000 to 49999. With id 1000 the first try
    // is 25000 and the next 25127.
    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 5 + attempt * 127) % 30000));
    s_port = debug_server_bound_port();
    if (!s_port) {
        std::fprintf(stderr, "bench_debug_screenshot: no port\n");
        return 1;
    }
    // Started once s_port is set, because the client reads it without a lock.
    std::thread t(client);
    static CPUState ctx;
    debug_server_set_cpu(&ctx);
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 12'000'000'000ull;
    o.on_vblank = on_vblank;
    boot_harness_run(&ctx, o);
    // If the run ended before warm-up was over, the client would still be waiting for this flag
    // and the join would never return.
    s_go = true;
    t.join();
    debug_server_shutdown();
    // Leaves the folder before deleting it, as some systems refuse to remove the current
    // directory.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    if (s_ms.size() < static_cast<size_t>(kShots)) {
        std::fprintf(stderr, "bench_debug_screenshot: %zu shots; last reply %s\n", s_ms.size(), s_last.c_str());
        return 1;
    }
    std::sort(s_ms.begin(), s_ms.end());
    double mean = 0;
    for (double v : s_ms) mean += v;
    mean /= static_cast<double>(s_ms.size());
    std::printf("bench: debug_screenshot_ms: %.2f ms\n", mean);
    // With 40 sorted values the index is 20, the upper of the two middle ones.
    std::fprintf(stderr, "bench_debug_screenshot: median %.2f ms, max %.2f ms over %zu shots\n", s_ms[s_ms.size() / 2],
                 s_ms.back(), s_ms.size());
    return 0;
}
