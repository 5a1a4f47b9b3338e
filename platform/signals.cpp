// Stop signals: the handler stores the signal number; a second one ends the process.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t s_stop_signal = 0;
volatile sig_atomic_t s_stop_count = 0;
PsxStopHook s_hook = nullptr;

void on_stop_signal(int sig)
{
    const int count = s_stop_count < 2 ? s_stop_count + 1 : 2;
    s_stop_count = count;
    if (s_stop_signal == 0) s_stop_signal = sig;
    if (s_hook) s_hook(sig, count);
    if (count >= 2) _exit(0);
}

}  // namespace

extern "C" void psx_platform_install_stop_signals(void)
{
    static_assert(PSX_SIG_INT == SIGINT && PSX_SIG_TERM == SIGTERM && PSX_SIG_HUP == SIGHUP);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // The stop signals block each other while one is handled, so the count cannot race.
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

extern "C" void psx_platform_set_stop_hook(PsxStopHook hook) { s_hook = hook; }

extern "C" int psx_platform_stop_requested(void) { return s_stop_signal; }
