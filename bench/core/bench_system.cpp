// Whole-system speed: guest programs booted the way a user's run boots them (reset vector, the
// compiled open BIOS, its shell starting the program embedded in the ROM, the scheduler running
// it through the dispatcher), timed on the host clock against the console's 33,868,800 Hz.
// Figures: the CPU-bound program interpreted (and against the raw interpreter running the same
// program without the boot road), the same program as the compiled game unit, a spin program
// (VBLANK waits, then a branch-to-self loop), and the peak resident memory of the runs. Each
// run is timed in host CPU seconds of its process and each figure is the best of three runs:
// another program's load only ever adds time (shared caches, a busy sibling core), so the best
// run is the one least moved by it. The runs of the three rounds alternate (raw, interpreted,
// compiled, spin), so a machine that changes speed during the benchmark weighs on all figures
// alike. The compiled runs take place in a child process, the only one where the game unit is
// registered: the interpreted runs of later rounds still have none.
//
// The host instructions per guest instruction of the compiled road are counted, not timed: the
// benchmark runs itself under valgrind's callgrind for a fixed cycle budget, counting host
// instructions from a VBLANK well inside the program to the budget's end, and divides by the
// guest instructions the interpreter runs over the same window of the same (cycle-exact) road.
// The kernel's interrupt handlers run compiled in both runs and are not in the guest count, so
// the figure errs high, never low.
//
// Arguments (for profiling): [guest-cycle limit per run, 0 = to the end] [figure: raw, interp,
// spin, compiled, insns or all].
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <time.h>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/callgrind_count.h"
#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "support/boot_harness.h"

extern "C" {
extern const PsxBiosBackend OpenBIOS_psx_backend;
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;
}

namespace {

constexpr double kConsoleHz = 33868800.0;
constexpr uint64_t kCpuCycleLimit = 3'000'000'000ull; // far past the program's end
constexpr uint64_t kSpinCycles = 10ull * 33868800ull;  // 5 s of VBLANK waits, then the loop
// The counted window: from this VBLANK (the program has long started) to the budget's end.
constexpr uint64_t kCountFromFrame = 120;
constexpr uint64_t kCountCycles = 4'500'000ull * 20ull;

struct Run {
    bool ok = false;
    double factor = 0.0; // guest seconds per host second
    int32_t result = 0;
    uint64_t cycles = 0;
    uint64_t instructions = 0, jumps = 0; // interpreted instructions, jumps the interpreter followed
};

double best3(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// Host CPU seconds of this process (the runs are single-threaded).
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double peak_rss_mb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

// The program alone under the interpreter, loaded straight into RAM.
Run run_raw(uint64_t limit) {
    static CPUState ctx;
    Run r;
    if (!psx_harness_load_exe_file(&ctx, BENCH_CPU_EXE)) return r;
    const double t0 = cpu_now();
    const PsxHarnessResult h = psx_harness_run(&ctx, limit ? limit / 2 : 0);
    const double s = cpu_now() - t0;
    r.ok = h.status == PSX_HARNESS_EXITED || (limit && h.status == PSX_HARNESS_BUDGET);
    r.result = h.exit_code;
    r.cycles = h.cycles;
    r.factor = static_cast<double>(h.cycles) / s / kConsoleHz;
    return r;
}

Run run_boot(const char* rom, uint64_t limit, bool must_exit) {
    static CPUState ctx;
    BootHarnessOptions o;
    o.bios_path = rom;
    o.backend = &OpenBIOS_psx_backend;
    o.cycle_limit = limit;
    Run r;
    const uint64_t insns0 = g_interp_executed, jumps0 = g_dirty_ram_jump_runs;
    const double t0 = cpu_now();
    const BootHarnessResult h = boot_harness_run(&ctx, o);
    r.instructions = g_interp_executed - insns0;
    r.jumps = g_dirty_ram_jump_runs - jumps0;
    const double s = cpu_now() - t0;
    r.ok = h.activated && (h.exited || (!must_exit && h.cycle_limit_hit));
    r.result = h.exit_code;
    r.cycles = h.cycles;
    r.factor = static_cast<double>(h.cycles) / s / kConsoleHz;
    return r;
}

bool wanted(const char* which, const char* name) { return !std::strcmp(which, "all") || !std::strcmp(which, name); }

// What a compiled run's child process reports.
struct CompiledReport {
    bool registered = false; // the game image could be read and registered
    bool compiled = false;   // some game row ran compiled
    Run run;
    double rss_mb = 0.0;
};

// One compiled run in a child process: the game unit is registered there, the run made, and the
// outcome sent back. False when the child could not be made or sent nothing.
bool run_compiled_child(uint64_t limit, bool must_exit, CompiledReport* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        CompiledReport r;
        r.registered = boot_harness_register_game_image(BENCH_CPU_EXE, k_psx_game_dispatch, k_psx_game_dispatch_count,
                                                        k_psx_game_code_ranges, k_psx_game_code_range_count);
        if (r.registered) {
            const uint64_t rows0 = g_dispatch_game_hits;
            r.run = run_boot(BENCH_CPU_ROM, limit, must_exit);
            r.compiled = g_dispatch_game_hits != rows0;
        }
        r.rss_mb = peak_rss_mb();
        const bool sent = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        close(fds[1]);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    size_t got = 0;
    while (got < sizeof *out) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(out) + got, sizeof *out - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof *out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


// ---- the counted figure ----

// What the window saw: the run's state at its first VBLANK and at the end.
struct CountWindow {
    bool opened = false;
    uint64_t insns_at_open = 0;
    uint64_t game_hits_at_open = 0;
};
CountWindow s_window;

void count_window_open(uint64_t frame) {
    if (frame != kCountFromFrame || s_window.opened) return;
    s_window.opened = true;
    s_window.insns_at_open = g_interp_executed;
    s_window.game_hits_at_open = g_dispatch_game_hits;
    bench_count_toggle();
}

BootHarnessResult run_counted(CPUState* ctx) {
    BootHarnessOptions o;
    o.bios_path = BENCH_CPU_ROM;
    o.backend = &OpenBIOS_psx_backend;
    o.cycle_limit = kCountCycles;
    o.on_vblank = count_window_open;
    s_window = CountWindow{};
    BootHarnessResult h = boot_harness_run(ctx, o);
    if (s_window.opened) bench_count_toggle();
    return h;
}

// The child under callgrind: the game unit registered, the compiled road run over the budget;
// its end cycle and whether the window saw compiled game code go to report_path.
int counted_child(const char* report_path) {
    static CPUState ctx;
    if (!boot_harness_register_game_image(BENCH_CPU_EXE, k_psx_game_dispatch, k_psx_game_dispatch_count,
                                          k_psx_game_code_ranges, k_psx_game_code_range_count))
        return 1;
    const BootHarnessResult h = run_counted(&ctx);
    FILE* f = std::fopen(report_path, "w");
    if (!f) return 1;
    std::fprintf(f, "%d %llu %llu\n", s_window.opened ? 1 : 0, static_cast<unsigned long long>(h.cycles),
                 static_cast<unsigned long long>(g_dispatch_game_hits - s_window.game_hits_at_open));
    std::fclose(f);
    return h.cycle_limit_hit ? 0 : 1;
}

// Host instructions per guest instruction of the compiled road; 0 when it cannot be counted
// (reason on stderr), -1 when the runs disagree.
double counted_ratio() {
    // Guest instructions of the window: the same road with the game code interpreted.
    psx_game_register_tables(nullptr, 0, nullptr, 0);
    static CPUState ctx;
    const BootHarnessResult hi = run_counted(&ctx);
    if (!s_window.opened || !hi.cycle_limit_hit) {
        std::fprintf(stderr, "bench_system: the counted window never opened in the interpreted run\n");
        return -1.0;
    }
    const uint64_t guest = g_interp_executed - s_window.insns_at_open;
    const CountedRun run = callgrind_run_self({std::to_string(kCountCycles), "insns-child"});
    if (run.status == CountedRun::kNoValgrind) {
        std::fprintf(stderr, "bench_system: valgrind not found: no instruction count\n");
        return 0.0;
    }
    int opened = 0;
    unsigned long long cycles = 0, hits = 0;
    if (std::sscanf(run.report.c_str(), "%d %llu %llu", &opened, &cycles, &hits) != 3) opened = 0;
    if (run.status != CountedRun::kOk || !opened) {
        std::fprintf(stderr, "bench_system: the counted compiled run failed\n");
        return -1.0;
    }
    const uint64_t host = run.insns;
    if (cycles != hi.cycles || hits == 0) {
        std::fprintf(stderr, "bench_system: counted runs differ (compiled %llu cycles, %llu game calls; interpreted %llu cycles)\n",
                     cycles, hits, static_cast<unsigned long long>(hi.cycles));
        return -1.0;
    }
    std::fprintf(stderr, "bench_system: counted window: %llu host instructions, %llu guest instructions\n",
                 static_cast<unsigned long long>(host), static_cast<unsigned long long>(guest));
    return guest ? static_cast<double>(host) / static_cast<double>(guest) : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 3 && !std::strcmp(argv[2], "insns-child")) return counted_child(argv[3]);
    const uint64_t limit = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    const char* which = argc > 2 ? argv[2] : "all";
    const uint64_t cpu_limit = limit ? limit : kCpuCycleLimit;
    const bool must_exit = limit == 0;
    std::vector<double> raw, interp, spin, compiled;
    int32_t expect = 0;
    bool have_expect = false, failed = false;
    auto check = [&](const char* what, const Run& r, bool compare) {
        if (!r.ok) {
            std::fprintf(stderr, "bench_system: %s run did not finish\n", what);
            failed = true;
            return false;
        }
        if (compare && must_exit) {
            if (!have_expect) {
                expect = r.result;
                have_expect = true;
            } else if (r.result != expect) {
                std::fprintf(stderr, "bench_system: %s result %d, expected %d\n", what, r.result, expect);
                failed = true;
            }
        }
        return true;
    };

    // The interpreted figures run with no game unit registered (nothing compiled may run); the
    // compiled runs register it in their own process.
    psx_game_register_tables(nullptr, 0, nullptr, 0);
    double rss = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (wanted(which, "raw")) {
            const Run a = run_raw(limit);
            if (check("raw interpreter", a, true)) raw.push_back(a.factor);
        }
        if (wanted(which, "interp")) {
            const Run b = run_boot(BENCH_CPU_ROM, cpu_limit, must_exit);
            if (check("interpreted", b, true)) interp.push_back(b.factor);
            if (k == 0)
                std::fprintf(stderr, "bench_system: %llu guest cycles interpreted, %llu instructions, %llu jumps followed\n",
                             static_cast<unsigned long long>(b.cycles), static_cast<unsigned long long>(b.instructions),
                             static_cast<unsigned long long>(b.jumps));
        }
        if (wanted(which, "compiled")) {
            CompiledReport c;
            if (!run_compiled_child(cpu_limit, must_exit, &c)) {
                std::fprintf(stderr, "bench_system: the compiled run's process failed\n");
                failed = true;
            } else if (!c.registered) {
                std::fprintf(stderr, "bench_system: cannot read %s\n", BENCH_CPU_EXE);
                failed = true;
            } else {
                if (!c.compiled) {
                    std::fprintf(stderr, "bench_system: the game unit never ran compiled\n");
                    failed = true;
                }
                if (k == 0)
                    std::fprintf(stderr, "bench_system: %llu guest cycles compiled\n",
                                 static_cast<unsigned long long>(c.run.cycles));
                if (check("compiled", c.run, true)) compiled.push_back(c.run.factor);
                rss = std::max(rss, c.rss_mb);
            }
        }
        if (wanted(which, "spin")) {
            const Run c = run_boot(BENCH_SPIN_ROM, limit ? limit : kSpinCycles, false);
            if (check("spin", c, false)) spin.push_back(c.factor);
        }
    }

    double counted = 0.0;
    if (wanted(which, "insns")) {
        counted = counted_ratio();
        if (counted < 0) failed = true;
    }

    const double fi = best3(interp), fr = best3(raw), fc = best3(compiled), fs = best3(spin);
    if (!interp.empty()) {
        std::printf("bench: system_interp_realtime_factor: %.2f x\n", fi);
        if (fr > 0) std::printf("bench: system_interp_vs_raw_interp: %.3f ratio\n", fi / fr);
    } else if (!raw.empty()) {
        std::printf("bench: system_raw_interp_realtime_factor: %.2f x\n", fr);
    }
    if (!compiled.empty()) {
        std::printf("bench: system_compiled_realtime_factor: %.2f x\n", fc);
        if (!interp.empty()) std::printf("bench: system_compiled_vs_interp: %.2f ratio\n", fi > 0 ? fc / fi : 0.0);
    }
    if (!spin.empty()) std::printf("bench: system_spin_realtime_factor: %.2f x\n", fs);
    if (counted > 0) std::printf("bench: compiled_host_insns_per_guest_insn: %.2f ratio\n", counted);
    std::printf("bench: system_peak_rss_mb: %.1f MiB\n", std::max(rss, peak_rss_mb()));
    return failed ? 1 : 0;
}
