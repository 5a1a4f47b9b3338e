// Host cost of widescreen per frame on the demo as it runs: the demo booted from its disc
// (compiled open BIOS, the demo's game unit), drawn by the software renderer; the host time of
// its frames at 16:9 squash with automatic UI squash (the ordering-table prepass), sprite tags
// and the census on, against 4:3 with everything off. Host time is the process's CPU time per
// frame, so other processes' load does not count; each side's figure is the lower quartile of
// its frame times over several runs of the same frames (the machine is shared, and a frame that
// shared its core with another process only gets slower).
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "support/boot_harness.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_backend;

namespace {

// Frames before the measurement (boot, the shell, the demo's loading) and measured frames.
constexpr uint64_t kWarm = 30, kMeasured = 180;

bool s_wide = false;
CPUState* s_cpu = nullptr;
std::clock_t s_last = 0;
std::vector<double>* s_times = nullptr;
bool s_done = false;

void on_vblank(uint64_t frame) {
    if (frame == 1) {
        gpu_ws_census_set(s_wide);
        gpu_ws_set_full_2d(s_wide);
        gpu_ws_set_auto_ui_squash(s_wide);
        if (s_wide) gpu_ws_configure(16, 9, 0x80001000u, 1, 1);
        else gpu_ws_configure(4, 3, 0, 0, 0);
    }
    if (s_wide && frame > 1) {
        // A tagged packet nobody draws keeps the tag tables busy every frame.
        const uint32_t a0 = s_cpu->gpr[4];
        s_cpu->gpr[4] = 0x80100000u;
        psx_ws_sprite_tag(s_cpu);
        s_cpu->gpr[4] = a0;
    }
    const std::clock_t now = std::clock();
    if (frame > kWarm && frame <= kWarm + kMeasured) s_times->push_back(double(now - s_last) / CLOCKS_PER_SEC);
    s_last = now;
    if (frame == kWarm + kMeasured) {
        s_done = true;
        psx_request_return_to_lobby();
    }
}

// Appends the measured frames' CPU times of one run; false when the demo did not get there.
bool run_frames(bool wide, std::vector<double>& times) {
    static CPUState ctx;
    s_cpu = &ctx;
    s_wide = wide;
    s_times = &times;
    s_done = false;
    BootHarnessOptions o;
    o.bios_path = PSX_BINARY_DIR "/host/bios/openbios.bin";
    o.backend = &OpenBIOS_psx_backend;
    o.disc_path = DEMO_DISC_CUE;
    o.cycle_limit = 4'000'000'000ull;
    o.on_vblank = on_vblank;
    const uint64_t census0 = gpu_ws_census_seq();
    boot_harness_run(&ctx, o);
    if (wide) {
        WsPrepassDebug pp;
        gpu_ws_prepass_debug(&pp);
        std::fprintf(stderr, "bench_widescreen: census %llu packets, prepass items %u nodes %u, candidates %llu\n",
                     (unsigned long long)(gpu_ws_census_seq() - census0), pp.items, pp.nodes,
                     (unsigned long long)pp.candidates);
    }
    cdrom_init("/nonexistent/bench-no-disc.iso");
    gpu_ws_configure(4, 3, 0, 0, 0);
    return s_done;
}

double lower_quartile(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 4];
}

}  // namespace

int main(int argc, char** argv) {
    // "off" or "on": that side alone, for a profiler.
    std::vector<double> off, on;
    off.reserve(5 * kMeasured);
    on.reserve(5 * kMeasured);
    if (argc > 1) {
        const bool wide = std::strcmp(argv[1], "on") == 0;
        for (int round = 0; round < 5; ++round) run_frames(wide, wide ? on : off);
        std::printf("%.3f ms\n", lower_quartile(wide ? on : off) * 1e3);
        return 0;
    }
    for (int round = 0; round < 5; ++round) {
        if (!run_frames(false, off) || !run_frames(true, on)) {
            std::fprintf(stderr, "bench_widescreen: the demo did not reach frame %llu\n",
                         (unsigned long long)(kWarm + kMeasured));
            return 1;
        }
    }
    const double a = lower_quartile(off), b = lower_quartile(on);
    std::fprintf(stderr, "bench_widescreen: %.3f ms a frame at 4:3, %.3f ms at 16:9\n", a * 1e3, b * 1e3);
    std::printf("bench: ws_frame_overhead: %.1f %%\n", (b / a - 1.0) * 100.0);
    return 0;
}
