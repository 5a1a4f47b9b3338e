// Child processes on Windows: CreateProcessW with a quoted argument line and the program's
// environment plus the given texts, standard output through a pipe, and after a time limit the
// console stop event a terminal's Ctrl+Break would send (the child runs in a process group of its
// own), then termination when it does not end within five seconds.
#include "platform/process.h"

#include "platform/win32/win32_internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int psx_platform_run(const char* const* argv, const char* const* env_add, double stop_after_seconds,
                                char* capture, size_t capture_size)
{
    using namespace psx_win32;
    if (!argv || !argv[0]) return -1;
    std::wstring program;
    if (!search_program(argv[0], program)) return -1;
    std::vector<const char*> env;
    for (char** e = _environ; e && *e; ++e) env.push_back(*e);
    for (const char* const* a = env_add; a && *a; ++a) env.push_back(*a);
    env.push_back(nullptr);
    std::wstring block = environment_block(env.data());
    std::wstring line = command_line(argv);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (!CreatePipe(&rd, &wr, &inherit, 0)) return -1;
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = wr;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(), nullptr, &si, &pi);
    CloseHandle(wr);
    if (!ok) {
        CloseHandle(rd);
        return -1;
    }
    CloseHandle(pi.hThread);
    std::string out;
    const ULONGLONG start = GetTickCount64();
    int stage = 0;  // 0 running, 1 asked to stop, 2 terminated
    ULONGLONG ended_at = 0;
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(rd, nullptr, 0, nullptr, &avail, nullptr)) break;  // writer gone
        if (avail) {
            char buf[4096];
            DWORD n = 0;
            if (!ReadFile(rd, buf, avail < sizeof buf ? avail : DWORD(sizeof buf), &n, nullptr) || n == 0) break;
            out.append(buf, n);
            continue;
        }
        const double elapsed = double(GetTickCount64() - start) / 1000.0;
        if (stage == 0 && stop_after_seconds > 0 && elapsed >= stop_after_seconds) {
            GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId);
            stage = 1;
        } else if (stage == 1 && elapsed >= stop_after_seconds + 5.0) {
            TerminateProcess(pi.hProcess, 128 + 15);
            stage = 2;
        }
        // The child's answer is taken once it has ended even when a program it started keeps the
        // pipe open: what arrives within a second of its end is read, then the pipe is let go.
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0 && !ended_at) ended_at = GetTickCount64();
        if (ended_at && GetTickCount64() - ended_at >= 1000) break;
    }
    CloseHandle(rd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (capture && capture_size) {
        const size_t n = out.size() < capture_size - 1 ? out.size() : capture_size - 1;
        std::memcpy(capture, out.data(), n);
        capture[n] = 0;
    }
    return int(code);
}
