// Console stop events on Windows: Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down
// only record a stop request (as SIGINT, SIGTERM or SIGHUP would); a second one ends the process.
// The C runtime's SIGINT/SIGTERM raised inside the process count the same way.
#include "platform/signals.h"

#include <windows.h>

#include <csignal>

namespace {

volatile LONG s_stop_signal = 0;
volatile LONG s_stop_count = 0;
PsxStopHook s_hook = nullptr;

void note_stop(int sig)
{
    const LONG count = InterlockedIncrement(&s_stop_count);
    InterlockedCompareExchange(&s_stop_signal, sig, 0);
    if (s_hook) s_hook(sig, count < 2 ? 1 : 2);
    if (count >= 2) ExitProcess(0);
}

BOOL WINAPI on_console_event(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT: note_stop(PSX_SIG_INT); return TRUE;
    case CTRL_BREAK_EVENT: note_stop(PSX_SIG_TERM); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        note_stop(PSX_SIG_HUP);
        // The OS ends the process when this handler returns from a close event: give the run
        // loop the time it needs to stop at its safe point and leave through its own exit.
        Sleep(5000);
        return TRUE;
    default: return FALSE;
    }
}

void on_crt_signal(int sig)
{
    std::signal(sig, on_crt_signal);
    note_stop(sig == SIGINT ? PSX_SIG_INT : PSX_SIG_TERM);
}

}  // namespace

extern "C" void psx_platform_install_stop_signals(void)
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
    std::signal(SIGINT, on_crt_signal);
    std::signal(SIGTERM, on_crt_signal);
}

extern "C" void psx_platform_set_stop_hook(PsxStopHook hook) { s_hook = hook; }

extern "C" int psx_platform_stop_requested(void) { return (int)s_stop_signal; }
