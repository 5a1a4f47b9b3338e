// Background jobs on Windows: CreateProcessW with a command line quoted argument by argument (never
// cmd.exe), an explicit environment block, standard input from NUL and both output streams into
// one pipe whose write end is the only handle the child inherits, and a job object that kills the
// whole tree when it is closed or terminated. The read end becomes a C runtime descriptor.
#include "platform/job.h"

#include "platform/win32/win32_internal.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Job {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
};

std::mutex s_mu;
std::map<long, Job> s_jobs;  // by process id, until waited for

void close_job(Job& j) {
    if (j.job) CloseHandle(j.job);
    if (j.process) CloseHandle(j.process);
    j = Job{};
}

int errno_of(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EINVAL;
    }
}

} // namespace

extern "C" {

long psx_job_start(const char* const* argv, const char* const* envp, const char* cwd, int* read_fd)
{
    using namespace psx_win32;
    if (!argv || !argv[0] || !argv[0][0] || !read_fd) {
        errno = EINVAL;
        return -1;
    }
    std::wstring program;
    if (!search_program(argv[0], program)) {
        errno = ENOENT;
        return -1;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (!CreatePipe(&rd, &wr, &inherit, 0)) {
        errno = EMFILE;
        return -1;
    }
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    // Only the pipe's write end and NUL reach the child: an explicit handle list, so handles that
    // other threads made inheritable meanwhile stay out.
    HANDLE list[2] = {wr, nul};
    const DWORD nlist = nul != INVALID_HANDLE_VALUE ? 2 : 1;
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    auto* attrs = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(attr_size));
    bool ok = attrs && InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) &&
              UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list, nlist * sizeof(HANDLE), nullptr,
                                        nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
    si.StartupInfo.hStdOutput = wr;
    si.StartupInfo.hStdError = wr;
    si.lpAttributeList = attrs;
    std::wstring line = command_line(argv);
    const char* const* env = envp ? envp : psx_process_environment();
    std::wstring block = environment_block(env);
    const std::wstring wcwd = cwd && cwd[0] ? widen(cwd) : std::wstring();
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION lim{};
        lim.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &lim, sizeof lim);
    }
    PROCESS_INFORMATION pi{};
    DWORD err = 0;
    if (ok) {
        ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                                BELOW_NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW,
                            block.data(), wcwd.empty() ? nullptr : wcwd.c_str(), &si.StartupInfo, &pi);
        if (!ok) err = GetLastError();
    }
    if (attrs) {
        DeleteProcThreadAttributeList(attrs);
        std::free(attrs);
    }
    CloseHandle(wr);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) {
        CloseHandle(rd);
        if (job) CloseHandle(job);
        errno = errno_of(err);
        return -1;
    }
    // In the job before its first instruction, so every process it starts is in the job too.
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(rd), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(rd);
        if (job) TerminateJobObject(job, 1);
        TerminateProcess(pi.hProcess, 1);
        Job j{pi.hProcess, job};
        close_job(j);
        errno = EMFILE;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(s_mu);
        s_jobs[long(pi.dwProcessId)] = Job{pi.hProcess, job};
    }
    *read_fd = fd;
    return long(pi.dwProcessId);
}

long psx_job_read(int fd, void* buf, size_t n)
{
    const unsigned chunk = n > 0x40000000u ? 0x40000000u : unsigned(n);
    const int r = _read(fd, buf, chunk);
    if (r >= 0) return long(r);
    // A pipe whose writers all closed reads as an end, not an error.
    return errno == EPIPE ? 0 : -1;
}

void psx_job_close_fd(int fd)
{
    if (fd >= 0) _close(fd);
}

int psx_job_wait(long pid)
{
    HANDLE proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_mu);
        auto it = s_jobs.find(pid);
        if (it != s_jobs.end()) proc = it->second.process;
    }
    if (!proc) return -1;
    DWORD code = 0;
    const bool ok = WaitForSingleObject(proc, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(proc, &code);
    {
        std::lock_guard<std::mutex> lock(s_mu);
        auto it = s_jobs.find(pid);
        if (it != s_jobs.end()) {
            close_job(it->second);  // closing the job ends whatever the leader left running
            s_jobs.erase(it);
        }
    }
    return ok ? int(code & 0xFF) : -1;
}

void psx_job_kill(long pid)
{
    if (pid <= 0) return;
    std::lock_guard<std::mutex> lock(s_mu);
    auto it = s_jobs.find(pid);
    if (it == s_jobs.end()) return;
    if (it->second.job) TerminateJobObject(it->second.job, 137);
    TerminateProcess(it->second.process, 137);
}

int psx_process_alive(long pid)
{
    if (pid <= 0) return 0;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return 0;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running ? 1 : 0;
}

long psx_process_id(void) { return long(GetCurrentProcessId()); }

const char* const* psx_process_environment(void) { return _environ; }

int psx_path_lookup(const char* name, char* out, size_t cap)
{
    if (!name || !name[0] || !out || !cap) return 0;
    std::wstring found;
    if (!psx_win32::search_program(name, found)) return 0;
    const std::string p = psx_win32::narrow(found.c_str());
    if (p.empty() || p.size() + 1 > cap) return 0;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return 1;
}

void psx_thread_lower_priority(void) { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

void psx_thread_set_name(const char* name)
{
    if (!name) return;
    char cut[16];
    std::snprintf(cut, sizeof cut, "%s", name);
    // SetThreadDescription is resolved at run time: older systems (and wine) may lack it.
    using SetDesc = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static SetDesc fn = reinterpret_cast<SetDesc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadDescription")));
    if (fn) fn(GetCurrentThread(), psx_win32::widen(cut).c_str());
}

}
