// The cost of the debug server's traces while the demo runs headless in this process: the host
// time per frame with the traces recording (the server active: the write trace over its armed
// ranges plus the stack, the dirty-block log; the SIO byte trace records in either case) against
// the same run's frames with them off, in alternating blocks.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "core/sched/scheduler.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/server/debug_server.h"
#include "support/open_bios_boot.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kWarm = 120, kBlock = 250, kBlocks = 24;  // frames: warm-up, then alternating blocks

Clock::time_point s_mark;
double s_off_s = 0, s_on_s = 0;
uint64_t s_frames = 0;
bool s_on = false;

void on_vblank(uint64_t)
{
    ++s_frames;
    const uint64_t f = s_frames;
    if (f < kWarm) return;
    const auto now = Clock::now();
    if (f > kWarm && (f - kWarm) % kBlock == 0) {
        (s_on ? s_on_s : s_off_s) += std::chrono::duration<double>(now - s_mark).count();
        if ((f - kWarm) / kBlock == kBlocks) {
            psx_request_return_to_lobby();
            return;
        }
        s_on = !s_on;
        debug_server_set_active(s_on ? 1 : 0);
    }
    if (f == kWarm || (f > kWarm && (f - kWarm) % kBlock == 0)) s_mark = now;
}

}  // namespace

int main()
{
    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 13 + attempt * 131) % 30000));
    if (!debug_server_bound_port()) {
        std::fprintf(stderr, "bench_debug_trace: no port\n");
        return 1;
    }
    // The start-up ranges plus the stack, where the demo stores on every call.
    if (dbgsrv::s_wtrace_range_count < dbgsrv::kMaxTraceRanges)
        dbgsrv::s_wtrace_ranges[dbgsrv::s_wtrace_range_count++] = PsxTraceRange{0x1FF000u, 0x1FFF00u};
    dbgsrv::wtrace_ranges_changed();
    debug_server_set_active(0);
    static CPUState ctx;
    debug_server_set_cpu(&ctx);
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 12'000'000'000ull;
    o.audio_pump = true;
    o.on_vblank = on_vblank;
    boot_harness_run(&ctx, o);
    const uint64_t writes = dbgsrv::wtrace_records(nullptr);
    debug_server_shutdown();
    if (s_frames < kWarm + kBlock * kBlocks || writes == 0) {
        std::fprintf(stderr, "bench_debug_trace: run ended at frame %llu with %llu traced writes\n",
                     static_cast<unsigned long long>(s_frames), static_cast<unsigned long long>(writes));
        return 1;
    }
    const double pct = 100.0 * (s_on_s / s_off_s - 1.0);  // as many blocks on as off
    std::printf("bench: debug_trace_overhead: %.2f %%\n", pct);
    std::fprintf(stderr, "bench_debug_trace: off %.3f ms, on %.3f ms a frame, %llu traced writes\n",
                 1e3 * s_off_s / (kBlock * kBlocks / 2.0), 1e3 * s_on_s / (kBlock * kBlocks / 2.0),
                 static_cast<unsigned long long>(writes));
    return 0;
}
