// Exit origin, the stop-signal, fault, abort and exit handlers, and the fatal halt.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/debug_server.h"
#include "diagnostics/fatal.h"
#include "platform/crash_signals.h"
#include "platform/host_clock.h"
#include "platform/signals.h"

extern "C" {
const char* volatile g_psx_fatal_reason = nullptr;
}

namespace {

const char* volatile s_exit_origin = "unknown";
volatile unsigned char s_halted = 0;
char s_signal_reason[64];

// Who writes the run report at the end: the exit handler on the main thread or the forced end
// on the watcher thread, never both at once (they share the report's buffers).
enum : int { kEndOpen = 0, kEndExitWriting = 1, kEndExitDone = 2, kEndForced = 3 };
std::atomic<int> s_end_report{kEndOpen};

// Stop signals only request a stop (the run leaves at its next safe point, cards and settings
// are flushed, and the exit handler writes the report); the signal that forces the end only
// names itself here, the watcher thread writes the report (forced_stop_report).
void on_stop_signal(int sig, int)
{
    s_exit_origin = sig == PSX_SIG_INT ? "signal_sigint" : sig == PSX_SIG_TERM ? "signal_sigterm"
                    : sig == PSX_SIG_HUP ? "console_close" : "signal_soft";
}

// The forced end's report, as the exit handler would write it. When the exit handler is writing
// its own already, the process ends once that one is on disk (it would be cut otherwise).
void forced_stop_report()
{
    int expected = kEndOpen;
    if (s_end_report.compare_exchange_strong(expected, kEndForced)) {
        if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
        return;
    }
    for (int i = 0; i < 10000 && s_end_report.load() == kEndExitWriting; ++i) psx_platform_sleep_ns(1000000);
}

void format_signal_reason(int sig)
{
    // "signal_%d" without the C library's formatter state.
    char digits[12];
    int n = 0;
    unsigned v = static_cast<unsigned>(sig);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    const char prefix[] = "signal_";
    int o = 0;
    for (const char* p = prefix; *p; ++p) s_signal_reason[o++] = *p;
    while (n) s_signal_reason[o++] = digits[--n];
    s_signal_reason[o] = 0;
}

// Abort: the report and the fatal dump, unless a fatal stop already left its own report.
void on_abort(int sig)
{
    format_signal_reason(sig);
    if (!g_psx_fatal_reason) {
        psx_crash_trace_dump(s_signal_reason, nullptr);
        g_psx_fatal_reason = s_signal_reason;
    }
    freeze_heartbeat_fatal_dump(s_signal_reason);
    psx_platform_reraise_default(sig);
}

// Faults stand for the unhandled-exception filter: reason "seh" with the fault record.
void on_fault(const PsxFaultInfo* info)
{
    if (!g_psx_fatal_reason) {
        psx_crash_trace_dump("seh", info);
        g_psx_fatal_reason = "seh";
    }
    freeze_heartbeat_fatal_dump("seh");
}

void on_exit()
{
    freeze_heartbeat_stop();
    int expected = kEndOpen;
    if (!s_end_report.compare_exchange_strong(expected, kEndExitWriting)) {
        // The forced end writes the report and ends the process; leaving now would cut it.
        for (int i = 0; i < 10000; ++i) psx_platform_sleep_ns(1000000);
        return;
    }
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
    s_end_report.store(kEndExitDone);
}

}  // namespace

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin)
{
    if (origin) s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

void psx_crash_trace_open_report_file(void);
void freeze_dump_prepare_fatal(void);

int psx_crash_trace_install_handlers(void)
{
    psx_crash_trace_open_report_file();
    freeze_dump_prepare_fatal();
    psx_platform_set_stop_hook(on_stop_signal);
    psx_platform_at_forced_stop(forced_stop_report);
    psx_platform_install_stop_signals();
    psx_platform_install_fault_handlers(on_fault, on_abort);
    return std::atexit(on_exit);
}

int psx_fatal_halt_entered(void) { return s_halted; }

void psx_fatal_halt(const char* message)
{
    const bool first = !s_halted;
    if (first) {
        s_halted = 1;
        const char* reason = message ? message : "(fatal)";
        g_psx_fatal_reason = reason;
        int n = 0;
        while (reason[n]) ++n;
        while (n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == '\r')) --n;  // callers often end with one
        std::fprintf(stderr, "psxvarnok: ERROR: %.*s\n", n, reason);
        std::fflush(stderr);
        psx_crash_trace_dump(reason, nullptr);
        freeze_heartbeat_fatal_dump(reason);
    }
    int running = 0, port = 0, last_error = 0;
    debug_server_get_status(&running, &port, &last_error);
    if (running) {
        std::fprintf(stderr,
                     "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
                     "ring queries.\n",
                     g_psx_fatal_reason, port);
        std::fflush(stderr);
        // A stop request ends the wait: the halt's own status and report stand.
        while (!psx_platform_stop_requested()) {
            debug_server_poll();
            psx_platform_sleep_ns(1000000);
        }
        debug_server_shutdown();  // its I/O thread must not outlive exit()
    }
    std::fflush(stdout);
    // A second halt comes from an exit handler or a debug request: exit() must not run twice.
    if (!first) psx_platform_exit_now(1);
    std::exit(1);
}

}  // extern "C"
