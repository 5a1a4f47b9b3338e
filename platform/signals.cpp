// Stop signals: the handler stores the first signal and its time; one that comes later than the
// repeat window wakes the watcher thread through a pipe, and that thread ends the process.
#include "platform/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

// A signal may reach another thread while one is in the handler: lock-free atomics, and the
// first signal's time is read as unknown (0) until it is stored.
std::atomic<int> s_stop_signal{0};
std::atomic<int> s_forcing{0};
std::atomic<int64_t> s_first_ms{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);
PsxStopHook s_hook = nullptr;
// The watcher's pipe: the handler writes the write end, -1 while no watcher was started; the
// watcher reads the read end until it wakes, or notes that it cannot.
int s_wake_read = -1;
std::atomic<int> s_wake_write{-1};
std::atomic<int> s_watcher_gone{0};

int64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void on_stop_signal(int sig)
{
    const int saved_errno = errno;
    const int64_t now = now_ms();
    bool forced = false;
    int none = 0;
    if (s_stop_signal.compare_exchange_strong(none, sig)) {
        s_first_ms.store(now > 0 ? now : 1);
    } else {
        const int64_t first = s_first_ms.load();
        forced = first != 0 && now - first >= PSX_STOP_REPEAT_MS;
    }
    if (s_hook) s_hook(sig, forced ? 2 : 1);
    if (forced && s_forcing.exchange(1) == 0) {
        const char b = 1;
        // Without a watcher the end cannot wait for anything: it happens here.
        const int fd = s_wake_write.load();
        if (fd < 0 || s_watcher_gone.load() || write(fd, &b, 1) != 1) _exit(0);
    }
    errno = saved_errno;
}

// The forced end, off the handler: the routines (card write-backs, the run report) newest first,
// then the end without the exit handlers, which may be what holds the clean end up.
// The pipe's read end comes as the argument: the thread may run before its creator returns.
void* watcher_main(void* arg)
{
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    char b = 0;
    for (;;) {
        const ssize_t n = read(fd, &b, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        // Nobody reads the pipe from here on: a forcing signal ends the process in the handler.
        s_watcher_gone.store(1);
        return nullptr;
    }
    psx_platform_run_forced_stops();
    _exit(0);
}

void start_watcher()
{
    if (s_wake_read >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The thread takes no signals: they stay with the threads the handler may interrupt.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    const bool started =
        pthread_create(&t, nullptr, watcher_main, reinterpret_cast<void*>(static_cast<intptr_t>(fds[0]))) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    pthread_detach(t);
    s_wake_read = fds[0];
    s_wake_write.store(fds[1]);
}

}  // namespace

extern "C" void psx_platform_install_stop_signals(void)
{
    static_assert(PSX_SIG_INT == SIGINT && PSX_SIG_TERM == SIGTERM && PSX_SIG_HUP == SIGHUP);
    start_watcher();
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // The stop signals block each other while one is handled, so the first one's time cannot race.
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

extern "C" void psx_platform_set_stop_hook(PsxStopHook hook) { s_hook = hook; }

extern "C" int psx_platform_stop_requested(void) { return s_stop_signal.load(std::memory_order_relaxed); }
