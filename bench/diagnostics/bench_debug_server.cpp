// The debug server while the demo runs headless in this process: the round trip of "frame" from
// a local client, and the demo's host time per frame with 100 requests a second against the same
// run's frames without any (blocks of each, alternating).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/sched/scheduler.h"
#include "diagnostics/server/debug_server.h"
#include "platform/net/socket.h"
#include "support/open_bios_boot.h"

namespace {

using Clock = std::chrono::steady_clock;
// kBlocks must be even to give as many loaded blocks as quiet ones: here 18 of each, ending at
// frame 120 + 36 * 250 = 9120.
constexpr uint64_t kWarm = 120, kBlock = 250, kBlocks = 36;  // frames: warm-up, then alternating blocks

// The callback flips s_load and main sets s_stop; the client polls both. s_rtt_us belongs to the
// client until the join, after which main may read it.
std::atomic<bool> s_load{false}, s_stop{false};
std::vector<double> s_rtt_us;
Clock::time_point s_mark;
double s_quiet_s = 0, s_loaded_s = 0;
uint64_t s_frames = 0;
unsigned s_port = 0;

// Opens a new connection for each request, so the figure includes connecting and closing. It
// returns true when the reply carries the request's id and a frame number.
bool round_trip(double* us)
{
    const auto t0 = Clock::now();
    const PsxSocket c = psx_net_connect_loopback(s_port);
    if (c == PSX_SOCKET_INVALID) return false;
    static const char req[] = "{\"cmd\":\"frame\",\"id\":7}\n";
    psx_net_send(c, req, sizeof req - 1);
    char buf[256];
    size_t got = 0;
    // Ends when the server closes, on an error, or once the buffer has no space left.
    for (;;) {
        const long n = psx_net_recv(c, buf + got, sizeof buf - 1 - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    psx_net_close(c);
    buf[got] = 0;
    *us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return std::strstr(buf, "\"id\":7,\"ok\":true,\"frame\":") != nullptr;
}

void client()
{
    auto next = Clock::now();
    while (!s_stop) {
        // The deadline moves on from the previous deadline, not from the current time, so a slow
        // answer does not lower the average rate. After a delay, sleep_until returns at once until
        // the schedule is caught up. The thread also wakes in quiet blocks, leaving the requests
        // as the difference.
        next += std::chrono::milliseconds(10);
        if (s_load) {
            double us = 0;
            if (round_trip(&us)) s_rtt_us.push_back(us);
        }
        std::this_thread::sleep_until(next);
    }
}

// Splits the frames after warm-up into blocks and adds each block's host time to the total for its
// kind. Boundaries fall at frames 370, 620 and so on, and the first block is quiet because s_load
// starts false.
void on_vblank(uint64_t)
{
    ++s_frames;
    const uint64_t f = s_frames;
    if (f < kWarm) return;
    const auto now = Clock::now();
    if (f > kWarm && (f - kWarm) % kBlock == 0) {
        // Blocks alternate quiet and loaded, so slow drifts of the host fall on both alike.
        const double since = std::chrono::duration<double>(now - s_mark).count();
        (s_load ? s_loaded_s : s_quiet_s) += since;
        // By now the last block has been added, so the run can end without losing time. Load is
        // switched off first, so no new requests start while the guest winds down.
        if ((f - kWarm) / kBlock == kBlocks) {
            s_load = false;
            psx_request_return_to_lobby();
            return;
        }
        // Flipped after the elapsed time is added, because the sum above is chosen by the state
        // the finished block ran under.
        s_load = !s_load;
    }
    // The new mark reuses the time read on entry, so consecutive blocks join without a gap.
    if (f == kWarm || (f > kWarm && (f - kWarm) % kBlock == 0)) s_mark = now;
}

}  // namespace

int main()
{
    // Tries up to 50 ports, 131 apart and wrapped to stay between 20000 and 49999, until the
    // server runs.
    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 7 + attempt * 131) % 30000));
    s_port = debug_server_bound_port();
    if (!s_port) {
        std::fprintf(stderr, "bench_debug_server: no port\n");
        return 1;
    }
    std::thread t(client);
    static CPUState ctx;
    debug_server_set_cpu(&ctx);
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 12'000'000'000ull;
    o.on_vblank = on_vblank;
    boot_harness_run(&ctx, o);
    // The client is stopped and joined before the server shuts down, so a request in progress can
    // still be answered.
    s_stop = true;
    t.join();
    debug_server_shutdown();
    // A run cut short would leave the block totals unequal, and an empty sample list would break
    // the mean and the percentile.
    if (s_frames < kWarm + kBlock * kBlocks || s_rtt_us.empty()) {
        std::fprintf(stderr, "bench_debug_server: run ended at frame %llu with %zu answers\n",
                     static_cast<unsigned long long>(s_frames), s_rtt_us.size());
        return 1;
    }
    std::sort(s_rtt_us.begin(), s_rtt_us.end());
    double mean = 0;
    for (double v : s_rtt_us) mean += v;
    mean /= static_cast<double>(s_rtt_us.size());
    const double ratio = s_loaded_s / s_quiet_s;  // as many loaded blocks as quiet ones
    std::printf("bench: debug_request_us: %.0f us\n", mean);
    // For 1,000 sorted samples this is index 990. The index is below the size for any list that is
    // not empty.
    std::printf("bench: debug_request_p99_us: %.0f us\n", s_rtt_us[s_rtt_us.size() * 99 / 100]);
    std::printf("bench: debug_load_frame_ratio: %.3f x\n", ratio);
    // Each kind covers 250 * 36 / 2 = 4,500 frames, so 9 s of quiet time prints as 2.000 ms a
    // frame.
    std::fprintf(stderr, "bench_debug_server: quiet %.3f ms, loaded %.3f ms a frame, %zu requests\n", 1e3 * s_quiet_s / (kBlock * kBlocks / 2.0), 1e3 * s_loaded_s / (kBlock * kBlocks / 2.0), s_rtt_us.size());
    return 0;
}
