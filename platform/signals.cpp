// Stop signals: the handler only stores the signal number.
#include "platform/signals.h"

#include <signal.h>

namespace {

volatile sig_atomic_t s_stop_signal = 0;

void on_stop_signal(int sig)
{
    if (s_stop_signal == 0) s_stop_signal = sig;
}

}  // namespace

extern "C" void psx_platform_install_stop_signals(void)
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

extern "C" int psx_platform_stop_requested(void) { return s_stop_signal; }
