// The product's interpreter against the raw one: psxvarnok-game --headless on a disc whose program
// (the CPU-bound benchmark program, which is not the linked game unit, so nothing of it runs
// compiled) is booted by the open BIOS shell from the disc, timed over a window of guest frames
// well inside the program; the raw interpreter runs the same program loaded straight into RAM.
// Both as guest seconds per host CPU second (the product's from the difference of a run to the
// window's end and one to its start); the figure is their ratio. The kinds alternate over seven
// rounds and each figure takes the least CPU time its runs needed (for the product, the least to
// the window's start and the least to its end): another program's load only ever adds CPU time
// (shared caches, a busy sibling core), so the least is the figure least moved by it, and both
// kinds are measured the same way.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/exec/interp_harness.h"
#include "support/test_files.h"

namespace {

constexpr double kConsoleHz = 33868800.0;
constexpr double kFrameCycles = 564480.0; // the disc carries no PAL serial
// The timed window: from this VBLANK (the program has been running for seconds) to the second.
constexpr int kFrom = 180, kTo = 900;
constexpr double kTimeout = 180.0;

constexpr int kRounds = 7;

double least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

std::string s_dir; // the runs' working and card folder

// Host CPU seconds (user and system) of one product run from its start to the VBLANK of frame,
// 0 when it failed. The program is stopped (SIGTERM) once it has printed that frame's line; the
// difference of two such runs times the frames between, unmoved by other programs' load.
double product_cpu_to(int frame) {
    int fds[2];
    if (pipe(fds) != 0) return 0.0;
    const pid_t pid = fork();
    if (pid < 0) return 0.0;
    if (pid == 0) {
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        close(fds[0]);
        close(fds[1]);
        if (chdir(s_dir.c_str()) != 0) _exit(126);
        unsetenv("PSX_FORCE_INTERP");
        setenv("PSX_BIOS_HLE", "0", 1); // the BIOS shell loads the program from the disc
        setenv("PSX_RUN_STATS", std::to_string(frame).c_str(), 1);
        execl(PSX_GAME_BIN, PSX_GAME_BIN, "--headless", "--disc", BENCH_CPU_DISC_CUE, "--memcard-dir", s_dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string buf;
    bool found = false;
    const auto t0 = std::chrono::steady_clock::now();
    char chunk[4096];
    while (!found) {
        const double left = kTimeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        found = buf.find("[run stats] frame=") != std::string::npos;
    }
    kill(pid, SIGTERM);
    // Whatever it still prints goes unread; the pipe closes so it cannot block on it.
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!found) {
        std::fprintf(stderr, "bench_product_interp: psxvarnok-game never reached frame %d\n", frame);
        return 0.0;
    }
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// Guest seconds per host CPU second of the product over the window from the least CPU times to
// its start and to its end, 0 when they do not make a window.
double product_factor(double to_start, double to_end) {
    if (to_start <= 0 || to_end <= to_start) return 0.0;
    return (kTo - kFrom) * kFrameCycles / kConsoleHz / (to_end - to_start);
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// CPU seconds of the program alone under the interpreter, loaded straight into RAM, to its end;
// 0 when it failed. *cycles takes its guest cycles.
double raw_run(uint64_t* cycles) {
    static CPUState ctx;
    if (!psx_harness_load_exe_file(&ctx, BENCH_CPU_EXE)) return 0.0;
    const double t0 = cpu_seconds();
    const PsxHarnessResult h = psx_harness_run(&ctx, 0);
    const double s = cpu_seconds() - t0;
    if (h.status != PSX_HARNESS_EXITED || s <= 0) return 0.0;
    *cycles = h.cycles;
    return s;
}

} // namespace

int main() {
    const std::filesystem::path tmp = test_files::fresh_temp_dir("bench_product", "_interp");
    s_dir = tmp.string();
    std::vector<double> raw, to_start, to_end;
    uint64_t raw_cycles = 0;
    bool failed = false;
    for (int k = 0; k < kRounds; ++k) {
        uint64_t cycles = 0;
        const double r = raw_run(&cycles);
        if (r > 0 && (raw_cycles == 0 || cycles == raw_cycles)) {
            raw_cycles = cycles;
            raw.push_back(r);
        } else {
            failed = true;
        }
        const double a = product_cpu_to(kFrom);
        if (a > 0) to_start.push_back(a); else failed = true;
        const double b = product_cpu_to(kTo);
        if (b > 0) to_end.push_back(b); else failed = true;
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    for (size_t i = 0; i < raw.size() && i < to_start.size() && i < to_end.size(); ++i)
        std::fprintf(stderr, "bench_product_interp: round %zu: raw %.3f s, product to frame %d %.3f s, to frame %d %.3f s\n", i,
                     raw[i], kFrom, to_start[i], kTo, to_end[i]);
    const double fp = product_factor(least(to_start), least(to_end));
    const double fr = raw.empty() ? 0.0 : static_cast<double>(raw_cycles) / least(raw) / kConsoleHz;
    if (fp > 0) std::printf("bench: product_interp_realtime_factor: %.2f x\n", fp);
    if (fp > 0 && fr > 0) std::printf("bench: product_interp_vs_raw_interp: %.3f ratio\n", fp / fr);
    return failed || fp <= 0 ? 1 : 0;
}
