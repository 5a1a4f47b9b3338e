// Crash handling on Windows: an unhandled-exception filter for faults (access violations, illegal
// instructions, arithmetic faults, stack overflow), the C runtime's SIGABRT for aborts, module
// lookup through the loader's address query, memory probes through VirtualQuery, report files
// through C runtime descriptors, and main-thread stack samples taken by suspending the thread
// (SuspendThread, GetThreadContext, StackWalk64 with DbgHelp).
#include "platform/crash_signals.h"

#include <windows.h>
#include <dbghelp.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/paths.h"

namespace {

PsxFaultHandler s_fault = nullptr;
PsxAbortHandler s_abort = nullptr;
std::atomic<int> s_fault_entered{0};

char s_module_path[MAX_PATH * 4];
uintptr_t s_main_base = 0, s_text_lo = 0, s_text_hi = 0;
DWORD s_main_thread_id = 0;
thread_local uintptr_t t_stack_base = 0, t_stack_limit = 0;

void record_thread_stack(uintptr_t* base, uintptr_t* limit)
{
    ULONG_PTR lo = 0, hi = 0;
    GetCurrentThreadStackLimits(&lo, &hi);
    *base = hi;
    *limit = lo;
}

// The main program's image: its base and the first executable section.
void find_main_text()
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(GetModuleHandleW(nullptr));
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(dos);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* sec = IMAGE_FIRST_SECTION(nt);
    s_main_base = base;
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        if (sec[i].Characteristics & IMAGE_SCN_MEM_EXECUTE) {
            s_text_lo = base + sec[i].VirtualAddress;
            s_text_hi = s_text_lo + sec[i].Misc.VirtualSize;
            return;
        }
    }
}

int sig_of(DWORD code)
{
    switch (code) {
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: return SIGFPE;
    default: return SIGSEGV;
    }
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* ep)
{
    // A second fault (inside the handler, or on another thread meanwhile) ends the process.
    if (s_fault_entered.fetch_add(1) != 0) return EXCEPTION_EXECUTE_HANDLER;
    const EXCEPTION_RECORD* er = ep->ExceptionRecord;
    const CONTEXT* c = ep->ContextRecord;
    PsxFaultInfo f;
    std::memset(&f, 0, sizeof f);
    f.sig = sig_of(er->ExceptionCode);
    f.code = static_cast<int>(er->ExceptionCode);
    f.access = -1;
    f.fault_addr = reinterpret_cast<uintptr_t>(er->ExceptionAddress);
    if ((er->ExceptionCode == EXCEPTION_ACCESS_VIOLATION || er->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        er->NumberParameters >= 2) {
        // Parameter 0: 0 read, 1 write, 8 execute (DEP); parameter 1: the address.
        const ULONG_PTR kind = er->ExceptionInformation[0];
        f.access = kind == 8 ? 2 : kind == 1 ? 1 : 0;
        f.fault_addr = er->ExceptionInformation[1];
    }
    f.pc = c->Rip;
    f.sp = c->Rsp;
    f.rax = c->Rax;
    f.rcx = c->Rcx;
    f.rdx = c->Rdx;
    f.r8 = c->R8;
    f.r9 = c->R9;
    f.thread_id = GetCurrentThreadId();
    psx_platform_current_stack(&f.stack_base, &f.stack_limit);
    if (s_fault) s_fault(&f);
    // The report is written; the process ends with the exception's code as its status.
    return EXCEPTION_EXECUTE_HANDLER;
}

void on_abort_signal(int sig)
{
    if (s_abort) s_abort(sig);
}

// ---- stack samples ----
HANDLE s_sampled_thread = nullptr;
DWORD s_sampled_id = 0;
std::atomic<bool> s_sym_ready{false};
CRITICAL_SECTION s_sample_lock;

} // namespace

extern "C" {

void psx_platform_install_fault_handlers(PsxFaultHandler fault, PsxAbortHandler abort_handler)
{
    s_fault = fault;
    s_abort = abort_handler;
    s_main_thread_id = GetCurrentThreadId();
    record_thread_stack(&t_stack_base, &t_stack_limit);
    const char* exe = psx_platform_executable_path();
    std::snprintf(s_module_path, sizeof s_module_path, "%s", exe ? exe : "");
    find_main_text();
    // No error boxes: a fault reaches the filter, a missing file is an error code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Room for the filter to run after a stack overflow.
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    SetUnhandledExceptionFilter(on_exception);
    std::signal(SIGABRT, on_abort_signal);
    // abort() without an error box.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

void psx_platform_thread_alt_stack(void)
{
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    record_thread_stack(&t_stack_base, &t_stack_limit);
}

void psx_platform_reraise_default(int sig)
{
    std::signal(sig, SIG_DFL);
    if (sig == SIGABRT) {
        TerminateProcess(GetCurrentProcess(), 3);  // what abort() ends with
    }
    std::raise(sig);
}

void psx_platform_exit_now(int status) { TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status)); }

int psx_platform_module_of(uintptr_t addr, const char** path, uintptr_t* base)
{
    if (addr == 0) return 0;
    HMODULE m = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(addr), &m) ||
        !m)
        return 0;
    // One static buffer: handlers run once, and other callers take the path at once.
    static char s_path[MAX_PATH * 4];
    if (path) {
        if (m == GetModuleHandleW(nullptr) && s_module_path[0]) {
            *path = s_module_path;
        } else {
            const DWORD n = GetModuleFileNameA(m, s_path, sizeof s_path);
            s_path[n < sizeof s_path ? n : sizeof s_path - 1] = 0;
            *path = s_path;
        }
    }
    if (base) *base = reinterpret_cast<uintptr_t>(m);
    return 1;
}

int psx_platform_symbol_of(uintptr_t addr, const char** name, uintptr_t* symbol_addr)
{
    // Exported names of the module that holds addr: the nearest export at or below it.
    uintptr_t base = 0;
    if (!psx_platform_module_of(addr, nullptr, &base)) return 0;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress || !dir.Size) return 0;
    const auto* ed = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + ed->AddressOfNames);
    const auto* ords = reinterpret_cast<const WORD*>(base + ed->AddressOfNameOrdinals);
    const auto* funcs = reinterpret_cast<const DWORD*>(base + ed->AddressOfFunctions);
    const char* best = nullptr;
    uintptr_t best_addr = 0;
    for (DWORD i = 0; i < ed->NumberOfNames; ++i) {
        const uintptr_t a = base + funcs[ords[i]];
        if (a <= addr && a >= best_addr) {
            best_addr = a;
            best = reinterpret_cast<const char*>(base + names[i]);
        }
    }
    if (!best) return 0;
    if (name) *name = best;
    if (symbol_addr) *symbol_addr = best_addr;
    return 1;
}

void psx_platform_main_text(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi)
{
    if (s_main_base == 0) find_main_text();
    if (base) *base = s_main_base;
    if (text_lo) *text_lo = s_text_lo;
    if (text_hi) *text_hi = s_text_hi;
}

int psx_platform_readable(uintptr_t addr)
{
    if (addr < 4096) return 0;
    for (uintptr_t a = addr; a < addr + 8;) {
        MEMORY_BASIC_INFORMATION mi;
        if (VirtualQuery(reinterpret_cast<const void*>(a), &mi, sizeof mi) != sizeof mi) return 0;
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (mi.State != MEM_COMMIT || !(mi.Protect & readable) || (mi.Protect & (PAGE_GUARD | PAGE_NOACCESS))) return 0;
        a = reinterpret_cast<uintptr_t>(mi.BaseAddress) + mi.RegionSize;
    }
    return 1;
}

void psx_platform_current_stack(uintptr_t* base, uintptr_t* limit)
{
    *base = t_stack_base;
    *limit = t_stack_limit;
}

unsigned long psx_platform_thread_id(void) { return GetCurrentThreadId(); }

int psx_platform_report_open(const char* name)
{
    const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0 && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) {
        _close(fd);
        errno = ENXIO;
        return -1;
    }
    return fd;
}

int psx_platform_report_replace(int fd, const void* data, size_t n)
{
    if (fd < 0) return -1;
    if (_lseeki64(fd, 0, SEEK_SET) != 0) return -1;
    if (psx_platform_file_write(fd, data, n) != 0) return -1;
    return _chsize_s(fd, static_cast<long long>(n)) == 0 ? 0 : -1;
}

int psx_platform_file_create(const char* name)
{
    return _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int psx_platform_file_create_new(const char* name)
{
    DeleteFileA(name);
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int psx_platform_file_write(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const unsigned chunk = n > 0x40000000u ? 0x40000000u : unsigned(n);
        const int w = _write(fd, p, chunk);
        if (w <= 0) return -1;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int psx_platform_file_close(int fd) { return _close(fd); }
void psx_platform_file_remove(const char* name) { DeleteFileA(name); }
int psx_platform_file_rename(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

// No unnamed files on Windows' file systems: callers create the report file by name instead.
int psx_platform_spare_file_open(void) { return -1; }
int psx_platform_spare_file_publish(int, const char*) { return -1; }

int64_t psx_platform_wall_seconds(void) { return static_cast<int64_t>(std::time(nullptr)); }

int psx_platform_thread_sampler_init(void)
{
    if (s_sampled_thread) return 0;
    HANDLE h = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h,
                         THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0))
        return -1;
    InitializeCriticalSection(&s_sample_lock);
    // The symbol handler loads its tables now, not while a thread is suspended.
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    s_sym_ready.store(SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE);
    s_sampled_id = GetCurrentThreadId();
    s_sampled_thread = h;
    return 0;
}

int psx_platform_on_sampled_thread(void) { return s_sampled_thread && GetCurrentThreadId() == s_sampled_id; }

int psx_platform_thread_sample(uintptr_t* frames, int max, uintptr_t* sp, int timeout_ms)
{
    (void)timeout_ms;  // suspending is immediate
    if (!s_sampled_thread || GetCurrentThreadId() == s_sampled_id || !frames || max <= 0) return -1;
    EnterCriticalSection(&s_sample_lock);
    if (SuspendThread(s_sampled_thread) == DWORD(-1)) {
        LeaveCriticalSection(&s_sample_lock);
        return -1;
    }
    CONTEXT ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.ContextFlags = CONTEXT_FULL;
    int n = -1;
    if (GetThreadContext(s_sampled_thread, &ctx)) {
        if (sp) *sp = ctx.Rsp;
        n = 0;
        frames[n++] = ctx.Rip;
        if (s_sym_ready.load()) {
            STACKFRAME64 sf;
            std::memset(&sf, 0, sizeof sf);
            sf.AddrPC.Offset = ctx.Rip;
            sf.AddrPC.Mode = AddrModeFlat;
            sf.AddrStack.Offset = ctx.Rsp;
            sf.AddrStack.Mode = AddrModeFlat;
            sf.AddrFrame.Offset = ctx.Rbp;
            sf.AddrFrame.Mode = AddrModeFlat;
            while (n < max && StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), s_sampled_thread, &sf, &ctx,
                                          nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
                if (sf.AddrPC.Offset == 0) break;
                if (sf.AddrPC.Offset != static_cast<DWORD64>(frames[0]) || n > 1) frames[n++] = sf.AddrPC.Offset;
            }
        }
    }
    ResumeThread(s_sampled_thread);
    LeaveCriticalSection(&s_sample_lock);
    return n;
}

}  // extern "C"
