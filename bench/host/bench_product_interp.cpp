// The product's interpreter against the raw one: psxvarnok-game --headless on a disc whose program
// (the CPU-bound benchmark program, which is not the linked game unit, so nothing of it runs
// compiled) is booted by the open BIOS shell from the disc, timed over a window of guest frames
// well inside the program; the raw interpreter runs the same program loaded straight into RAM.
//
// Both are timed in pieces of about a host second: the product between its frame-rate lines
// (one a second, with the frame count) inside the window, where the host CPU time of the process
// so far is taken, so neither start-up nor shutdown is in a piece; the raw interpreter in runs of a
// fixed instruction budget. The kinds alternate over the rounds, and each figure takes the least
// CPU time a piece of its kind needed for its work: another program's load only ever adds CPU
// time (shared caches, a busy sibling core, a neighbour on the host), and on a shared host it
// comes and goes by the second, so the least over many short pieces is the figure least moved by
// it, and both kinds are measured the same way.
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
constexpr int kRounds = 10;
// A raw piece's instruction budget: about a host second, as long as a product piece.
constexpr uint64_t kRawPiece = 100000000;

std::string s_dir; // the runs' working and card folder

double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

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

// A piece of work: the host CPU seconds it took, its steps and guest cycles.
struct Piece {
    double cpu, steps, cycles;
};

// The program alone under the interpreter, loaded straight into RAM and run to its end in pieces
// of kRawPiece instructions; the whole pieces appended to out (the last, shorter one is left out).
// *whole takes the run's counts; false when it failed.
bool raw_run(std::vector<Piece>* out, PsxHarnessResult* whole) {
    static CPUState ctx;
    if (!psx_harness_load_exe_file(&ctx, BENCH_CPU_EXE)) return false;
    *whole = PsxHarnessResult{};
    for (;;) {
        const double c0 = thread_cpu();
        const PsxHarnessResult r = psx_harness_run(&ctx, kRawPiece);
        const double c1 = thread_cpu();
        whole->status = r.status;
        whole->steps += r.steps;
        whole->cycles += r.cycles;
        if (r.status != PSX_HARNESS_BUDGET) break;
        if (c1 > c0 && r.steps > 0)
            out->push_back(Piece{c1 - c0, static_cast<double>(r.steps), static_cast<double>(r.cycles)});
    }
    return whole->status == PSX_HARNESS_EXITED && whole->steps != 0;
}

// One product run: its pieces (between two frame-rate lines inside the window) appended to out;
// false when it failed. The program is stopped (SIGTERM) once the window is read. The
// environment it needs is set by main.
bool product_run(std::vector<Piece>* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Both streams into the pipe: the frame-rate lines go to standard error, the bench
        // window's line to standard output; each is written whole.
        dup2(fds[1], 2);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(s_dir.c_str()) != 0) _exit(126);
        execl(PSX_GAME_BIN, PSX_GAME_BIN, "--headless", "--disc", BENCH_CPU_DISC_CUE, "--memcard-dir", s_dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string buf;
    // The frame-rate lines from the first at or past kFrom to the first at or past kTo.
    struct Mark {
        long frame;
        double cpu;
    };
    std::vector<Mark> marks;
    unsigned long long bench_frames = 0, bench_steps = 0;
    const auto t0 = std::chrono::steady_clock::now();
    char chunk[4096];
    bool cpu_ok = true;
    while (marks.empty() || marks.back().frame < kTo || bench_frames == 0) {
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
            const size_t fr = line.find("| frames: ");
            if (line.find("[FPS] game: ") == std::string::npos || fr == std::string::npos) continue;
            if (!marks.empty() && marks.back().frame >= kTo) continue;
            const long frame = std::strtol(line.c_str() + fr + 10, nullptr, 10);
            if (frame < kFrom) continue;
            const double cpu = process_cpu(pid);
            if (cpu < 0) cpu_ok = false;
            marks.push_back(Mark{frame, cpu});
        }
    }
    kill(pid, SIGTERM);
    // Whatever it still prints goes unread; the pipe closes so it cannot block on it.
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!cpu_ok || marks.size() < 2 || marks.back().frame < kTo) {
        std::fprintf(stderr, "bench_product_interp: psxvarnok-game gave no window from frame %d to %d\n", kFrom, kTo);
        return false;
    }
    if (bench_frames == 0 || bench_steps == 0) {
        std::fprintf(stderr, "bench_product_interp: psxvarnok-game printed no bench window line\n");
        return false;
    }
    // The program's steps come at an even rate (its rounds last about a frame and a half), so the
    // bench window's rate stands for every piece of it.
    const double steps_per_frame = static_cast<double>(bench_steps) / static_cast<double>(bench_frames);
    for (size_t i = 1; i < marks.size(); ++i) {
        const double frames = static_cast<double>(marks[i].frame - marks[i - 1].frame);
        const double cpu = marks[i].cpu - marks[i - 1].cpu;
        if (frames > 0 && cpu > 0)
            out->push_back(Piece{cpu, frames * steps_per_frame, frames * kFrameCycles});
    }
    return true;
}

} // namespace

int main() {
    const std::filesystem::path tmp = test_files::fresh_temp_dir("bench_product", "_interp");
    s_dir = tmp.string();
    // The product's environment.
    unsetenv("PSX_FORCE_INTERP");
    setenv("PSX_BIOS_HLE", "0", 1); // the BIOS shell loads the program from the disc
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_BENCH_WINDOW", (std::to_string(kFrom) + ":" + std::to_string(kTo)).c_str(), 1);

    std::vector<Piece> product, raw;
    PsxHarnessResult first{};
    bool failed = false;
    for (int k = 0; k < kRounds; ++k) {
        PsxHarnessResult h{};
        if (!raw_run(&raw, &h) || (first.steps != 0 && (h.steps != first.steps || h.cycles != first.cycles)))
            failed = true;
        else if (first.steps == 0)
            first = h;
        if (!product_run(&product)) failed = true;
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);

    // Host CPU seconds per step and per guest second of each piece, and the least of each kind.
    const auto costs = [](const std::vector<Piece>& v, std::vector<double>* step, std::vector<double>* second) {
        for (const Piece& p : v) {
            step->push_back(p.cpu / p.steps);
            second->push_back(p.cpu / (p.cycles / kConsoleHz));
        }
    };
    std::vector<double> ps, pg, rs, rg;
    costs(product, &ps, &pg);
    costs(raw, &rs, &rg);
    std::fprintf(stderr,
                 "bench_product_interp: %zu product pieces, least %.2f ns per step; %zu raw pieces, least %.2f ns per "
                 "step; raw program %llu steps, %llu cycles\n",
                 ps.size(), least(ps) * 1e9, rs.size(), least(rs) * 1e9, static_cast<unsigned long long>(first.steps),
                 static_cast<unsigned long long>(first.cycles));
    if (ps.empty() || rs.empty()) failed = true;
    if (!pg.empty()) std::printf("bench: product_interp_realtime_factor: %.2f x\n", 1.0 / least(pg));
    if (!ps.empty() && !rs.empty()) {
        std::printf("bench: product_interp_vs_raw_interp: %.3f ratio\n", least(rs) / least(ps));
        std::printf("bench: product_interp_vs_raw_interp_per_guest_second: %.3f ratio\n", least(rg) / least(pg));
    }
    return failed ? 1 : 0;
}
