// Host instructions counted instead of timed: a benchmark runs itself again under valgrind's
// callgrind with collection off at the start, the child switches collection on and off around
// the work it measures (bench_count_toggle), and the parent reads the instruction total
// callgrind wrote. The figure does not move with the machine's load.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_HAVE_CALLGRIND 1
#else
#define BENCH_HAVE_CALLGRIND 0
#endif

// Switches callgrind's collection on or off (nothing when not under callgrind).
inline void bench_count_toggle()
{
#if BENCH_HAVE_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

// The Ir total callgrind wrote ("totals:" line; "summary:" in older forms), 0 when absent.
inline uint64_t callgrind_total(const std::string& path)
{
    std::ifstream f(path);
    std::string line;
    uint64_t summary = 0;
    while (std::getline(f, line)) {
        if (line.rfind("totals:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
        if (line.rfind("summary:", 0) == 0) summary = std::strtoull(line.c_str() + 8, nullptr, 10);
    }
    return summary;
}

struct CountedRun {
    enum Status { kOk, kNoValgrind, kFailed } status = kFailed;
    uint64_t insns = 0;  // instructions collected while the child had collection on
    std::string report;  // what the child wrote to its report file
};

// Runs this program as "PROGRAM args... REPORT" under callgrind, REPORT being a temporary file
// the child writes its own results into; its output goes to /dev/null. kOk when the child exited
// with 0 and callgrind counted something.
inline CountedRun callgrind_run_self(const std::vector<std::string>& args)
{
    CountedRun r;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return r;
    self[n] = '\0';
    char dir[] = "/tmp/bench_count_XXXXXX";
    if (!mkdtemp(dir)) return r;
    const std::string out = std::string(dir) + "/callgrind.out", report = std::string(dir) + "/report";
    std::vector<std::string> argv_s = {"valgrind", "--tool=callgrind", "--collect-atstart=no",
                                       "--callgrind-out-file=" + out, self};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    argv_s.push_back(report);
    std::vector<char*> argv;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        rmdir(dir);
        return r;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp("valgrind", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.insns = callgrind_total(out);
    if (std::ifstream f(report); f) r.report.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    std::remove(report.c_str());
    rmdir(dir);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        r.status = CountedRun::kNoValgrind;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.insns > 0)
        r.status = CountedRun::kOk;
    return r;
}
