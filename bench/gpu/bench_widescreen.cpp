// Host cost of widescreen per frame on the demo as it runs: the demo booted from its disc
// (compiled open BIOS, the demo's game unit), drawn by the software renderer; the host time of
// its frames at 16:9 squash with automatic UI squash (the ordering-table prepass), sprite tags
// and the census on, against 4:3 with everything off. The two settings take turns in blocks of
// frames within each run, so a phase of load on the shared machine falls on both alike: host
// time is the process's CPU time, the figure is the median over all pairs of neighbouring blocks
// (one 4:3, the next 16:9) of the ratio of their mean frame times.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "support/open_bios_boot.h"


namespace {

// Frames before the measurement (boot, the shell, the demo's loading), measured frames, the
// block length of one setting and the frames after a switch that are not counted.
constexpr uint64_t kWarm = 30, kMeasured = 480, kBlock = 20, kSettle = 2;

CPUState* s_cpu = nullptr;
std::clock_t s_last = 0;
std::vector<double> s_blocks[2];  // mean frame time of each block: [0] 4:3 off, [1] 16:9 on
double s_block_sum = 0;
int s_block_n = 0;
bool s_done = false;
int s_only = -1;                 // a single side (profiling), else both in turns
uint64_t s_candidates = 0;       // UI squash candidates the prepass gave (a check that it ran)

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
    if (frame > kWarm && frame <= kWarm + kMeasured && (frame - 1 - kWarm) % kBlock >= kSettle) {
        s_block_sum += double(now - s_last) / CLOCKS_PER_SEC;
        ++s_block_n;
    }
    if (frame > kWarm && (frame - kWarm) % kBlock == 0 && s_block_n > 0) {
        s_blocks[side].push_back(s_block_sum / s_block_n);
        s_block_sum = 0;
        s_block_n = 0;
    }
    const int next = side_of(frame);
    if (side == 1 && next != side) {
        WsPrepassDebug pp;
        gpu_ws_prepass_debug(&pp);  // the switch empties the prepass counters
        s_candidates += pp.candidates;
    }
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
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 8'000'000'000ull;
    o.on_vblank = on_vblank;
    const uint64_t census0 = gpu_ws_census_seq();
    boot_harness_run(&ctx, o);
    std::fprintf(stderr, "bench_widescreen: census %llu packets, prepass candidates %llu\n",
                 (unsigned long long)(gpu_ws_census_seq() - census0), (unsigned long long)s_candidates);
    s_candidates = 0;
    cdrom_init("/nonexistent/bench-no-disc.iso");
    configure(false);
    return s_done;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    for (auto& b : s_blocks) b.reserve(3 * kMeasured / kBlock);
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
        std::printf("%.3f ms\n", median(s_blocks[s_only]) * 1e3);
        return 0;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < s_blocks[0].size() && i < s_blocks[1].size(); ++i)
        ratios.push_back(s_blocks[1][i] / s_blocks[0][i]);
    std::fprintf(stderr, "bench_widescreen: %.3f ms a frame at 4:3, %.3f ms at 16:9 (medians of %zu blocks)\n",
                 median(s_blocks[0]) * 1e3, median(s_blocks[1]) * 1e3, ratios.size());
    std::printf("bench: ws_frame_overhead: %.1f %%\n", (median(ratios) - 1.0) * 100.0);
    return 0;
}
