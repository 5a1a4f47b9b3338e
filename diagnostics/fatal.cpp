// Fatal halt and the run report.
#include "diagnostics/fatal.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cycles.h"
#include "diagnostics/debug_server.h"
#include "host/frontend.h"

namespace {

// Turns an unrecoverable error into one stderr line, a small JSON run report and the end of
// emulation. The halt claims an atomic flag, stores a trimmed copy of the message in a static
// buffer and uses that copy for both the console and the report. The report has to be written
// before the branch that either polls the debug server forever or exits with status 1, because
// neither path comes back.
std::atomic<int> s_fatal_entered{0};
char s_fatal_message[1024];

void json_string(FILE* f, const char* s)
{
    std::fputc('"', f);
    // Reading through unsigned char keeps UTF-8 bytes from 0x80 up out of the control-character
    // branch; as signed char they would be negative and compare below 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        switch (*p) {
        case '"': std::fputs("\\\"", f); break;
        case '\\': std::fputs("\\\\", f); break;
        case '\n': std::fputs("\\n", f); break;
        case '\r': std::fputs("\\r", f); break;
        case '\t': std::fputs("\\t", f); break;
        default:
            if (*p < 0x20)
                std::fprintf(f, "\\u%04x", *p);
            else
                std::fputc(*p, f);
        }
    }
    std::fputc('"', f);
}

// The message without trailing newlines, which several callers include.
void keep_message(const char* message)
{
    // Longer messages are cut to 1023 bytes plus the terminator, and the trim below works on the
    // cut copy: "Bad opcode\r\n" is kept as "Bad opcode".
    std::snprintf(s_fatal_message, sizeof s_fatal_message, "%s", message ? message : "(no message)");
    size_t n = std::strlen(s_fatal_message);
    while (n > 0 && (s_fatal_message[n - 1] == '\n' || s_fatal_message[n - 1] == '\r')) s_fatal_message[--n] = 0;
}

}  // namespace

extern "C" void psx_crash_trace_dump(const char* reason, const void* exception_record)
{
    FILE* f = std::fopen("psx_last_run_report.json", "w");
    if (!f) return;
    std::fputs("{\n  \"reason\": ", f);
    json_string(f, reason ? reason : "");
    std::fprintf(f, ",\n  \"cycle\": %" PRIu64, psx_cycle_count);
    std::fprintf(f, ",\n  \"frame\": %" PRIu64, s_frame_count);
    // Without a registered CPU the report carries a null pc and no ra or sp keys, so it stays
    // valid JSON.
    if (debug_cpu_ptr)
        std::fprintf(f, ",\n  \"pc\": \"0x%08X\",\n  \"ra\": \"0x%08X\",\n  \"sp\": \"0x%08X\"", debug_cpu_ptr->pc,
                     debug_cpu_ptr->gpr[31], debug_cpu_ptr->gpr[29]);
    else
        std::fputs(",\n  \"pc\": null", f);
    std::fprintf(f, ",\n  \"exception_record\": %s\n}\n", exception_record ? "true" : "false");
    std::fclose(f);
}

extern "C" int psx_fatal_halt_entered(void) { return s_fatal_entered.load(); }

extern "C" void psx_fatal_halt(const char* message)
{
    // A fault while the report is being written must not print or report a second time.
    if (s_fatal_entered.exchange(1)) std::_Exit(1);
    keep_message(message);
    std::fprintf(stderr, "psxvarnok: ERROR: %s\n", s_fatal_message);
    std::fflush(stderr);
    psx_crash_trace_dump(s_fatal_message, nullptr);
    if (debug_server_running()) {
        std::fprintf(stderr,
                     "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
                     "ring queries.\n",
                     s_fatal_message, 4516);
        for (;;) debug_server_poll();
    }
    std::fflush(stdout);
    std::exit(1);
}
