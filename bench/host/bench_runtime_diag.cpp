// The cost of the runtime cadence diagnostics on the demo's headless road (the front end's
// VBLANK callback, unpaced), booted in this process with PSX_RUNTIME_PERF_DIAG on (a cadence
// line every 250 ms and a bench window): after a warm-up the run alternates short blocks of
// frames with the diagnostics paused and running, off-on then on-off. Each block's cost is the
// main thread's CPU time (the guest runs on it), so time the shared machine gives to other
// processes does not count, and blocks of a few milliseconds see the same machine on both
// sides. The figure is the extra CPU time per frame of all running blocks against all paused
// ones.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/sched/scheduler.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "support/open_bios_boot.h"

namespace {

constexpr uint64_t kWarm = 300, kBlock = 8;
constexpr int kPairs = 1500;

struct Side {
    double cpu_s = 0;
    uint64_t frames = 0;
};
std::vector<Side> s_off, s_on;
bool s_diag = false;
double s_mark_cpu = 0;
uint64_t s_mark_frame = 0;
int s_blocks = 0;

double thread_cpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Pair p runs off then on when p is even, on then off when odd.
bool diag_of_block(int block) { return (block / 2) % 2 == 0 ? block % 2 == 1 : block % 2 == 0; }

void switch_to(bool diag, uint64_t)
{
    s_diag = diag;
    runtime_perf_diag_set_paused(diag ? 0 : 1);
}

void on_vblank(uint64_t frame)
{
    if (frame < kWarm) return;
    const double now = thread_cpu();
    if (frame == kWarm) {
        switch_to(diag_of_block(0), frame);
    } else if (frame - s_mark_frame == kBlock) {
        (s_diag ? s_on : s_off).push_back(Side{now - s_mark_cpu, frame - s_mark_frame});
        if (++s_blocks == 2 * kPairs) {
            psx_request_return_to_lobby();
            return;
        }
        switch_to(diag_of_block(s_blocks), frame);
    } else {
        return;
    }
    s_mark_cpu = thread_cpu();
    s_mark_frame = frame;
}

}  // namespace

int main()
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "250", 1);
    // The window starts and ends in running blocks: block 2k + 1 of an even pair k runs.
    char window[64];
    std::snprintf(window, sizeof window, "%llu:%llu", static_cast<unsigned long long>(kWarm + kBlock + 1),
                  static_cast<unsigned long long>(kWarm + kBlock * (4 * (kPairs / 4) + 1) + 1));
    setenv("PSX_BENCH_WINDOW", window, 1);
    PSXVarnokV4::g_headless = true;
    // The run's own lines go to a file; the figure to the real standard output.
    char path[] = "/tmp/bench_runtime_diag_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fd, 1);
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 60'000'000'000ull;
    o.on_vblank = on_vblank;
    boot_harness_run(&ctx, o);
    std::fflush(stdout);
    dup2(saved, 1);
    close(fd);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(path);
    const std::string out = ss.str();
    size_t lines = 0, benches = 0;
    for (size_t at = 0; (at = out.find("psxvarnok: runtime cadence: ", at)) != std::string::npos; ++at) ++lines;
    for (size_t at = 0; (at = out.find("[BENCH] window=", at)) != std::string::npos; ++at) ++benches;
    if (s_on.size() != kPairs || s_off.size() != kPairs || benches != 1 || lines < 8) {
        std::fprintf(stderr, "bench_runtime_diag: %zu/%zu blocks, %zu cadence lines, %zu bench lines\n", s_off.size(),
                     s_on.size(), lines, benches);
        return 1;
    }
    std::vector<double> extra;
    double off_sum = 0, on_sum = 0;
    for (int i = 0; i < kPairs; ++i) {
        const double off = s_off[i].cpu_s / double(s_off[i].frames), on = s_on[i].cpu_s / double(s_on[i].frames);
        extra.push_back((on - off) / off * 100.0);
        off_sum += s_off[i].cpu_s;
        on_sum += s_on[i].cpu_s;
    }
    std::sort(extra.begin(), extra.end());
    const double median = (extra[kPairs / 2 - 1] + extra[kPairs / 2]) / 2.0;
    std::printf("bench: runtime_diag_overhead: %.2f %%\n", (on_sum - off_sum) / off_sum * 100.0);
    std::fprintf(stderr,
                 "bench_runtime_diag: %d pairs of %llu frames, %.1f us a frame off, %.1f us on, %zu cadence lines; "
                 "pair median %.2f %%, spread %.2f .. %.2f %%\n",
                 kPairs, static_cast<unsigned long long>(kBlock), 1e6 * off_sum / double(kPairs * kBlock),
                 1e6 * on_sum / double(kPairs * kBlock), lines, median, extra.front(), extra.back());
    return 0;
}
