// Background jobs on POSIX: posix_spawn with SETPGROUP, one close-on-exec pipe for both output
// streams, kill(-pgid) to end the tree.
#include "platform/job.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

extern "C" {

long psx_job_start(const char* const* argv, const char* const* envp, const char* cwd, int* read_fd)
{
    if (!argv || !argv[0] || !argv[0][0] || !read_fd) {
        errno = EINVAL;
        return -1;
    }
    int p[2];
    // Close-on-exec from the moment of creation: a child that another thread starts meanwhile
    // cannot keep the write end open and hold back the end of the output.
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t at;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&at);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates at 1 and 2 do not carry close-on-exec, so they survive into the job.
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    if (cwd && cwd[0]) posix_spawn_file_actions_addchdir_np(&fa, cwd);
    // Whatever else this process has open (streams opened without close-on-exec included)
    // stays out of the job.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // Blocked and ignored signals would pass through exec, so the job starts with nothing blocked
    // and these five at their default action.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setsigdefault(&at, &defaults);
    // Group 0 stands for a group numbered like the child itself, which is what lets psx_job_kill
    // address the tree as -pid.
    posix_spawnattr_setpgroup(&at, 0);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &at, const_cast<char* const*>(argv),
                                const_cast<char* const*>(envp ? envp : environ));
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    // While the parent held its own write end, psx_job_read would never reach the end of the
    // output.
    close(p[1]);
    if (rc != 0) {
        close(p[0]);
        // posix_spawnp returns its error instead of setting errno, so it is stored last, after the
        // calls to close.
        errno = rc;
        return -1;
    }
    setpriority(PRIO_PROCESS, id_t(pid), 10);
    *read_fd = p[0];
    return long(pid);
}

long psx_job_read(int fd, void* buf, size_t n)
{
    for (;;) {
        const ssize_t r = read(fd, buf, n);
        if (r >= 0) return long(r);
        if (errno != EINTR) return -1;
    }
}

void psx_job_close_fd(int fd)
{
    if (fd >= 0) close(fd);
}

// Reaps the leader, so it gives a status once per job. An exit code of 3 comes back as 3, an end
// by SIGKILL as 128 + 9 = 137.
int psx_job_wait(long pid)
{
    int status = 0;
    for (;;) {
        if (waitpid(pid_t(pid), &status, 0) >= 0) break;
        if (errno != EINTR) return -1;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void psx_job_kill(long pid)
{
    // 0 would address the caller's own group, and the -1 of a failed psx_job_start would turn the
    // first kill into one on process 1 and the second into one on every process it may signal.
    if (pid <= 0) return;
    kill(-pid_t(pid), SIGKILL);
    kill(pid_t(pid), SIGKILL);
}

int psx_process_alive(long pid)
{
    if (pid <= 0 || kill(pid_t(pid), 0) != 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The text looks like "812 (name) S 1 ...", and the name may itself hold a ')', so the state
    // letter is taken after the last one. Z is a zombie, X a dead process.
    const char* close_paren = std::strrchr(buf, ')');
    return close_paren && close_paren[1] == ' ' && close_paren[2] != 'Z' && close_paren[2] != 'X';
}

long psx_process_id(void) { return long(getpid()); }

const char* const* psx_process_environment(void) { return environ; }

int psx_path_lookup(const char* name, char* out, size_t cap)
{
    if (!name || !name[0] || !out || !cap) return 0;
    // Folders carry execute bits too, hence the test for a regular file.
    auto usable = [](const std::string& p) {
        struct stat st{};
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    auto give = [&](const std::string& p) {
        if (p.size() + 1 > cap) return 0;
        std::memcpy(out, p.c_str(), p.size() + 1);
        return 1;
    };
    if (std::strchr(name, '/')) return usable(name) ? give(name) : 0;
    const char* path = std::getenv("PATH");
    const std::string all = path ? path : "";
    size_t start = 0;
    // With <= an empty entry after a trailing ':' still gets its turn: "/bin:" tries /bin, then
    // ".". An unset or empty PATH tries "." once.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = end > start ? all.substr(start, end - start) : ".";
        const std::string p = dir + "/" + name;
        // The first usable match ends the search, even when it does not fit in out.
        if (usable(p)) return give(p);
        start = end + 1;
    }
    return 0;
}

// On Linux a thread id given to setpriority changes that thread alone; getpid would name the main
// thread.
void psx_thread_lower_priority(void) { setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10); }

void psx_thread_set_name(const char* name)
{
    if (!name) return;
    char cut[16];
    // pthread_setname_np refuses a name longer than 15 characters plus the terminator, so it is
    // cut first.
    std::snprintf(cut, sizeof cut, "%s", name);
    pthread_setname_np(pthread_self(), cut);
}

}
