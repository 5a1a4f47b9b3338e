// Child processes: posix_spawnp with an argument vector into a process group of its own, stdout
// through a pipe, an optional SIGTERM to the group after a time limit, SIGKILL when that does not
// end it.
#include "platform/process.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kKillAfterSeconds = 2.0;
// How long output is still taken after the child ended while a program it started holds the pipe.
constexpr double kAnswerAfterEndSeconds = 1.0;

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

extern "C" int psx_platform_run(const char* const* argv, const char* const* env_add, double stop_after_seconds,
                                char* capture, size_t capture_size)
{
    if (!argv || !argv[0]) return -1;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const char* const* a = env_add; a && *a; ++a) env.push_back(const_cast<char*>(*a));
    env.push_back(nullptr);

    int pipefd[2] = {-1, -1};
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    // A group of its own, so that a stop reaches whatever the child started too.
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setpgroup(&at, 0);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &at, const_cast<char* const*>(argv), env.data());
    posix_spawnattr_destroy(&at);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return -1;
    }
    std::string out;
    const double start = now_seconds();
    double stopped_at = -1;
    bool killed = false;
    // A stop request of this program (a dialog open when Ctrl+C came) ends the child too, and so
    // does the time limit: SIGTERM to its group, then SIGKILL when the group ignores that or keeps
    // the pipe open after the child ended (a wrapper script's program), and nothing waits longer.
    auto stop_due = [&] {
        if (stopped_at < 0 && ((stop_after_seconds > 0 && now_seconds() - start >= stop_after_seconds) ||
                               psx_platform_stop_requested())) {
            kill(-pid, SIGTERM);
            stopped_at = now_seconds();
        }
        if (!killed && stopped_at >= 0 && now_seconds() - stopped_at >= kKillAfterSeconds) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            killed = true;
        }
        return killed;
    };
    // The child's answer is taken once it has ended even when a program it started keeps the
    // pipe open: what arrives within kAnswerAfterEndSeconds of its end is read, then that group
    // is ended as a stop would end it.
    int status = 0;
    bool reaped = false;
    double ended_at = -1;
    for (;;) {
        pollfd p{pipefd[0], POLLIN, 0};
        const int r = poll(&p, 1, 50);
        if (r > 0) {
            char buf[4096];
            const ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            ended_at = now_seconds();
        }
        if (reaped && now_seconds() - ended_at >= kAnswerAfterEndSeconds) {
            kill(-pid, SIGTERM);
            break;
        }
        if (stop_due()) break;
    }
    close(pipefd[0]);
    // A child that closed its output may still run: its end is waited for the same way.
    while (!reaped) {
        const pid_t w = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (w == pid) reaped = true;
        if (w < 0 && errno != EINTR) return -1;
        if (w == 0) {
            const timespec tick{0, 50000000};
            nanosleep(&tick, nullptr);
            stop_due();
        }
    }
    if (capture && capture_size) {
        const size_t n = out.size() < capture_size - 1 ? out.size() : capture_size - 1;
        std::memcpy(capture, out.data(), n);
        capture[n] = 0;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
