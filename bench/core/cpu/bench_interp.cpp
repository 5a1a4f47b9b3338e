// Interpreter throughput with the full cycle model: guest instructions per
// host second, and guest cycles per host second against the console's
// 33,868,800 Hz clock.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/exec/interp_harness.h"

// Optional arguments: the number of timed passes (default 5) and a guest instruction budget
// (default: run to the end). A short budget keeps a run under an instruction-counting profiler
// brief; the kernel's rounds repeat, so a prefix of a few rounds has the full run's mix.
int main(int argc, char** argv) {
    int passes = argc > 1 ? std::atoi(argv[1]) : 5;
    if (passes < 1) passes = 1;
    const unsigned long long budget = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    CPUState ctx{};
    double best_mips = 0.0, best_factor = 0.0;
    int code = -1;
    for (int pass = 0; pass < passes; ++pass) {
        if (!psx_harness_load_exe_file(&ctx, PSX_INTERP_BENCH_EXE)) {
            std::fprintf(stderr, "bench_interp: cannot load %s\n", PSX_INTERP_BENCH_EXE);
            return 1;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const PsxHarnessResult r = psx_harness_run(&ctx, budget ? budget : 2'000'000'000ull);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r.status != PSX_HARNESS_EXITED && !(budget && r.status == PSX_HARNESS_BUDGET)) {
            std::fprintf(stderr, "bench_interp: guest did not finish (status %d, pc 0x%08X)\n", r.status,
                         r.final_pc);
            return 1;
        }
        code = r.exit_code;
        const double mips = static_cast<double>(r.instructions) / s / 1e6;
        const double factor = static_cast<double>(r.cycles) / s / 33868800.0;
        if (mips > best_mips) best_mips = mips;
        if (factor > best_factor) best_factor = factor;
        if (pass == 0)
            std::fprintf(stderr, "bench_interp: %llu instructions, %llu cycles, result %d\n",
                         static_cast<unsigned long long>(r.instructions),
                         static_cast<unsigned long long>(r.cycles), code);
    }
    std::printf("bench: interp_guest_mips: %.1f Minstr/s\n", best_mips);
    std::printf("bench: interp_realtime_factor: %.2f x\n", best_factor);
    return 0;
}
