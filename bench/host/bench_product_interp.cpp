// The product's interpreter against the raw one: psxvarnok-game --headless on a disc whose program
// (the CPU-bound benchmark program, which is not the linked game unit, so nothing of it runs
// compiled) is booted by the open BIOS shell from the disc, timed over a window of guest frames
// well inside the program; the raw interpreter runs the same program loaded straight into RAM.
// The product's window is read off one run: at each of its frame-rate lines (one a second, with
// the frame count) the host CPU time of the process so far is taken, and the window goes from the
// first line at or past its first frame to the first at or past its last, so neither start-up nor
// shutdown is in it. The kinds alternate over seven rounds and each figure takes the least CPU
// time its runs needed: another program's load only ever adds CPU time (shared caches, a busy
// sibling core), so the least is the figure least moved by it, and both kinds are measured the
// same way.
//
// The two roads keep different guest clocks for the same instructions: a multiply's result is
// ready by the counter as last folded, and the product folds the cycle batch at every control
// transfer (its interrupt check) where the raw loop folds it only when the batch is full, so the
// raw loop's waits are longer and its guest second holds fewer instructions. Speed is therefore
// compared on work done: host CPU time per interpreter step (an instruction, a branch and its
// delay slot counted as one), the product's steps read off its own bench window
// (PSX_BENCH_WINDOW over the same frames, whose line gives the dirty-RAM instruction count, which
// counts steps). The comparison per guest second is printed beside it.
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
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/exec/interp_harness.h"
#include "support/test_files.h"

namespace {

constexpr double kConsoleHz = 33868800.0;
constexpr double kFrameCycles = 564480.0; // the disc carries no PAL serial
// The timed window: from the first frame-rate line at or past this frame (the program has been
// running for seconds) to the first at or past the second.
constexpr int kFrom = 180, kTo = 900;
constexpr double kTimeout = 180.0;

constexpr int kRounds = 7;

double least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

std::string s_dir; // the runs' working and card folder

// Host CPU seconds of process pid so far, every thread: the scheduler's count of each (in
// nanoseconds), else the tick counts of the process; a negative value when neither can be read.
double process_cpu(pid_t pid) {
    double total = 0.0;
    bool any = false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tasks, ec)) {
        FILE* f = std::fopen((e.path() / "schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) {
            total += static_cast<double>(ns) / 1e9;
            any = true;
        }
        std::fclose(f);
    }
    if (any) return total;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1.0;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields 14 and 15 (user and system ticks) follow the command name's closing parenthesis.
    const char* p = std::strrchr(buf, ')');
    unsigned long long ut = 0, st = 0;
    if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2) return -1.0;
    return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One product run over the window: host CPU seconds per guest second and per step; both 0 when
// it failed. The program is stopped (SIGTERM) once the window is read.
struct ProductRun {
    double per_second = 0.0, per_step = 0.0;
};

ProductRun product_run() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        // Both streams into the pipe: the frame-rate lines go to standard error, the bench
        // window's line to standard output; each is written whole.
        dup2(fds[1], 2);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(s_dir.c_str()) != 0) _exit(126);
        unsetenv("PSX_FORCE_INTERP");
        setenv("PSX_BIOS_HLE", "0", 1); // the BIOS shell loads the program from the disc
        setenv("PSX_FPS_TELEMETRY", "1", 1);
        setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        const std::string window = std::to_string(kFrom) + ":" + std::to_string(kTo);
        setenv("PSX_BENCH_WINDOW", window.c_str(), 1);
        execl(PSX_GAME_BIN, PSX_GAME_BIN, "--headless", "--disc", BENCH_CPU_DISC_CUE, "--memcard-dir", s_dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string buf;
    long from_frame = -1, to_frame = -1;
    double from_cpu = 0.0, to_cpu = 0.0;
    unsigned long long bench_frames = 0, bench_steps = 0;
    const auto t0 = std::chrono::steady_clock::now();
    char chunk[4096];
    while (to_frame < 0 || bench_frames == 0) {
        const double left = kTimeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
            const std::string line = buf.substr(0, nl);
            if (line.rfind("[BENCH] window=", 0) == 0) {
                const size_t f = line.find(" frames="), d = line.find(" dirty_insns=+");
                if (f != std::string::npos && d != std::string::npos) {
                    bench_frames = std::strtoull(line.c_str() + f + 8, nullptr, 10);
                    bench_steps = std::strtoull(line.c_str() + d + 14, nullptr, 10);
                }
                continue;
            }
            const size_t at = line.find("[FPS] game: ");
            const size_t fr = line.find("| frames: ");
            if (at == std::string::npos || fr == std::string::npos || to_frame >= 0) continue;
            const long frame = std::strtol(line.c_str() + fr + 10, nullptr, 10);
            if (from_frame < 0 && frame >= kFrom) {
                from_frame = frame;
                from_cpu = process_cpu(pid);
            } else if (from_frame >= 0 && frame >= kTo) {
                to_frame = frame;
                to_cpu = process_cpu(pid);
            }
        }
    }
    kill(pid, SIGTERM);
    // Whatever it still prints goes unread; the pipe closes so it cannot block on it.
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (to_frame < 0 || from_cpu < 0 || to_cpu <= from_cpu) {
        std::fprintf(stderr, "bench_product_interp: psxvarnok-game gave no window from frame %d to %d\n", kFrom, kTo);
        return {};
    }
    if (bench_frames == 0 || bench_steps == 0) {
        std::fprintf(stderr, "bench_product_interp: psxvarnok-game printed no bench window line\n");
        return {};
    }
    const double frames = static_cast<double>(to_frame - from_frame);
    const double cpu = to_cpu - from_cpu;
    // The program's steps come at an even rate (its rounds last about a frame and a half), so the
    // bench window's rate stands for the frame-rate lines' window over the same frames.
    const double steps = frames * static_cast<double>(bench_steps) / static_cast<double>(bench_frames);
    return {cpu / (frames * kFrameCycles / kConsoleHz), cpu / steps};
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// CPU seconds of the program alone under the interpreter, loaded straight into RAM, to its end;
// 0 when it failed. *h takes the run's result (its cycles and steps).
double raw_run(PsxHarnessResult* h) {
    static CPUState ctx;
    if (!psx_harness_load_exe_file(&ctx, BENCH_CPU_EXE)) return 0.0;
    const double t0 = cpu_seconds();
    *h = psx_harness_run(&ctx, 0);
    const double s = cpu_seconds() - t0;
    if (h->status != PSX_HARNESS_EXITED || s <= 0 || h->steps == 0) return 0.0;
    return s;
}

} // namespace

int main() {
    const std::filesystem::path tmp = test_files::fresh_temp_dir("bench_product", "_interp");
    s_dir = tmp.string();
    std::vector<double> raw, per_second, per_step;
    PsxHarnessResult first{};
    bool failed = false;
    for (int k = 0; k < kRounds; ++k) {
        PsxHarnessResult h{};
        const double r = raw_run(&h);
        if (r > 0 && (first.steps == 0 || (h.cycles == first.cycles && h.steps == first.steps))) {
            if (first.steps == 0) first = h;
            raw.push_back(r);
        } else {
            failed = true;
        }
        const ProductRun p = product_run();
        if (p.per_step > 0) {
            per_second.push_back(p.per_second);
            per_step.push_back(p.per_step);
        } else {
            failed = true;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    for (size_t i = 0; i < raw.size() && i < per_second.size(); ++i)
        std::fprintf(stderr,
                     "bench_product_interp: round %zu: raw %.3f s (%.2f ns per step), product %.4f s per guest second "
                     "(%.2f ns per step)\n",
                     i, raw[i], raw[i] * 1e9 / static_cast<double>(first.steps), per_second[i], per_step[i] * 1e9);
    if (!raw.empty())
        std::fprintf(stderr, "bench_product_interp: raw program: %llu steps, %llu cycles\n",
                     static_cast<unsigned long long>(first.steps), static_cast<unsigned long long>(first.cycles));
    // Guest seconds per host CPU second, and steps per host CPU second.
    const double fp = per_second.empty() ? 0.0 : 1.0 / least(per_second);
    const double fr = raw.empty() ? 0.0 : static_cast<double>(first.cycles) / least(raw) / kConsoleHz;
    const double sp = per_step.empty() ? 0.0 : 1.0 / least(per_step);
    const double sr = raw.empty() ? 0.0 : static_cast<double>(first.steps) / least(raw);
    if (fp > 0) std::printf("bench: product_interp_realtime_factor: %.2f x\n", fp);
    if (sp > 0 && sr > 0) std::printf("bench: product_interp_vs_raw_interp: %.3f ratio\n", sp / sr);
    if (fp > 0 && fr > 0) std::printf("bench: product_interp_vs_raw_interp_per_guest_second: %.3f ratio\n", fp / fr);
    return failed || sp <= 0 ? 1 : 0;
}
