// Host cost of widescreen per frame on the demo as it runs: the demo booted from its disc
// (compiled open BIOS, the demo's game unit), drawn by the software renderer; the host time of
// its frames at 16:9 squash with automatic UI squash (the ordering-table prepass), sprite tags
// and the census on, against 4:3 with everything off. The two settings take turns in blocks of
// frames within each run, so a phase of load on the shared machine falls on both alike; host
// time is the process's CPU time per frame, and each side's figure is the lower quartile of its
// frame times (a frame that shared its core with another process only gets slower).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "support/boot_harness.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_backend;

namespace {

// Frames before the measurement (boot, the shell, the demo's loading), measured frames, the
// block length of one setting and the frames after a switch that are not counted.
constexpr uint64_t kWarm = 30, kMeasured = 480, kBlock = 20, kSettle = 2;

CPUState* s_cpu = nullptr;
std::clock_t s_last = 0;
std::vector<double> s_times[2];  // [0] 4:3 off, [1] 16:9 on
bool s_done = false;
int s_only = -1;                 // a single side (profiling), else both in turns

int side_of(uint64_t frame) {
    if (s_only >= 0) return s_only;
    return frame < kWarm ? 0 : (int)(((frame - kWarm) / kBlock) & 1);
}

void configure(bool wide) {
    gpu_ws_census_set(wide);
    gpu_ws_set_full_2d(wide);
    gpu_ws_set_auto_ui_squash(wide);
    if (wide) gpu_ws_configure(16, 9, 0x80001000u, 1, 1);
    else gpu_ws_configure(4, 3, 0, 0, 0);
}

void on_vblank(uint64_t frame) {
    const std::clock_t now = std::clock();
    // The frame that just ended ran under the setting of its number.
    const int side = side_of(frame - 1);
    if (frame > kWarm && frame <= kWarm + kMeasured && (frame - 1 - kWarm) % kBlock >= kSettle)
        s_times[side].push_back(double(now - s_last) / CLOCKS_PER_SEC);
    const int next = side_of(frame);
    if (frame == 1 || next != side) configure(next == 1);
    if (next == 1) {
        // A tagged packet nobody draws keeps the tag tables busy every frame.
        const uint32_t a0 = s_cpu->gpr[4];
        s_cpu->gpr[4] = 0x80100000u;
        psx_ws_sprite_tag(s_cpu);
        s_cpu->gpr[4] = a0;
    }
    if (frame == kWarm + kMeasured) {
        s_done = true;
        psx_request_return_to_lobby();
    }
    s_last = std::clock();
}

// One run of the demo; false when it did not get to the last measured frame.
bool run_frames() {
    static CPUState ctx;
    s_cpu = &ctx;
    s_done = false;
    BootHarnessOptions o;
    o.bios_path = PSX_BINARY_DIR "/host/bios/openbios.bin";
    o.backend = &OpenBIOS_psx_backend;
    o.disc_path = DEMO_DISC_CUE;
    o.cycle_limit = 8'000'000'000ull;
    o.on_vblank = on_vblank;
    const uint64_t census0 = gpu_ws_census_seq();
    boot_harness_run(&ctx, o);
    WsPrepassDebug pp;
    gpu_ws_prepass_debug(&pp);
    std::fprintf(stderr, "bench_widescreen: census %llu packets, prepass candidates %llu\n",
                 (unsigned long long)(gpu_ws_census_seq() - census0), (unsigned long long)pp.candidates);
    cdrom_init("/nonexistent/bench-no-disc.iso");
    configure(false);
    return s_done;
}

double lower_quartile(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 4];
}

}  // namespace

int main(int argc, char** argv) {
    for (auto& t : s_times) t.reserve(3 * kMeasured);
    // "off" or "on": that side alone, for a profiler.
    if (argc > 1) s_only = std::strcmp(argv[1], "on") == 0 ? 1 : 0;
    for (int round = 0; round < 3; ++round) {
        if (!run_frames()) {
            std::fprintf(stderr, "bench_widescreen: the demo did not reach frame %llu\n",
                         (unsigned long long)(kWarm + kMeasured));
            return 1;
        }
    }
    if (s_only >= 0) {
        std::printf("%.3f ms\n", lower_quartile(s_times[s_only]) * 1e3);
        return 0;
    }
    const double a = lower_quartile(s_times[0]), b = lower_quartile(s_times[1]);
    std::fprintf(stderr, "bench_widescreen: %.3f ms a frame at 4:3, %.3f ms at 16:9\n", a * 1e3, b * 1e3);
    std::printf("bench: ws_frame_overhead: %.1f %%\n", (b / a - 1.0) * 100.0);
    return 0;
}
