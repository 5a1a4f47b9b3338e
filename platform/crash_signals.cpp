// Fault and abort handlers, handler-safe module lookup and memory probes, report descriptors and
// main-thread stack samples (a signal to that thread in place of suspending it).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform/crash_signals.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/host_clock.h"
#include "platform/paths.h"

namespace {

// Turns fatal signals into calls of two registered callbacks and gives those callbacks tools that
// work inside a signal handler: module lookup, memory probes and file output. Installation gathers
// beforehand what a handler could not obtain for itself, such as stack ranges, the executable path
// and the probe pipe, and registers the handlers last. The stack sampler is separate: one thread
// raises a request number and signals the sampled thread, whose handler fills static buffers and
// publishes the same number when they are complete.
PsxFaultHandler s_fault = nullptr;
PsxAbortHandler s_abort = nullptr;

// Alternate stacks: one for the installing thread, one for a second thread (the watchdog).
alignas(64) char s_alt_stack[2][256 * 1024];
std::atomic<int> s_alt_used{0};

char s_exe_path[4096];
uintptr_t s_main_base = 0, s_text_lo = 0, s_text_hi = 0;
uintptr_t s_main_stack_base = 0, s_main_stack_limit = 0;
pthread_t s_main_pthread;
int s_probe_pipe[2] = {-1, -1};
// Stack range of a thread that prepared itself (pthread_getattr_np allocates: never in a handler).
thread_local uintptr_t t_stack_base = 0, t_stack_limit = 0;

void set_alt_stack()
{
    // Slots are handed out once and never returned, so a third call leaves its thread with
    // whatever signal stack it had.
    const int slot = s_alt_used.fetch_add(1);
    if (slot >= 2) return;
    stack_t ss{};
    ss.ss_sp = s_alt_stack[slot];
    ss.ss_size = sizeof s_alt_stack[slot];
    sigaltstack(&ss, nullptr);
}

// Segment addresses are relative to the load base: base 0x555555554000 with p_vaddr 0x1000 puts
// the text at 0x555555555000. Only the first executable segment is taken, and the non-zero result
// stops the iteration after this object.
int find_main_text(struct dl_phdr_info* info, size_t, void*)
{
    // The first object reported is the main program.
    s_main_base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_LOAD && (p.p_flags & PF_X)) {
            s_text_lo = info->dlpi_addr + p.p_vaddr;
            s_text_hi = s_text_lo + p.p_memsz;
            break;
        }
    }
    return 1;
}

// The stack grows downwards, so base is the high end and limit the low one. Both stay 0 when the
// range cannot be read.
void record_thread_stack(uintptr_t* base, uintptr_t* limit)
{
    *base = *limit = 0;
    pthread_attr_t a;
    if (pthread_getattr_np(pthread_self(), &a) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&a, &addr, &size) == 0) {
        *limit = reinterpret_cast<uintptr_t>(addr);
        *base = *limit + size;
    }
    pthread_attr_destroy(&a);
}

void fill_fault(PsxFaultInfo& f, int sig, const siginfo_t* si, const ucontext_t* uc)
{
    std::memset(&f, 0, sizeof f);
    f.sig = sig;
    f.code = si ? si->si_code : 0;
    f.fault_addr = si ? reinterpret_cast<uintptr_t>(si->si_addr) : 0;
    f.access = -1;
    f.thread_id = psx_platform_thread_id();
    if (uc) {
        const greg_t* g = uc->uc_mcontext.gregs;
        f.pc = static_cast<uintptr_t>(g[REG_RIP]);
        f.sp = static_cast<uintptr_t>(g[REG_RSP]);
        f.rax = static_cast<uintptr_t>(g[REG_RAX]);
        f.rcx = static_cast<uintptr_t>(g[REG_RCX]);
        f.rdx = static_cast<uintptr_t>(g[REG_RDX]);
        f.r8 = static_cast<uintptr_t>(g[REG_R8]);
        f.r9 = static_cast<uintptr_t>(g[REG_R9]);
        if (sig == SIGSEGV || sig == SIGBUS) {
            // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
            const unsigned long err = static_cast<unsigned long>(g[REG_ERR]);
            // The fetch bit is tested first. An error code of 0x6 has bit 1 set and gives 1, 0x14
            // has bit 4 set and gives 2, and 0x4 has neither and gives 0.
            f.access = (err & 0x10) ? 2 : (err & 0x2) ? 1 : 0;
        }
    }
    psx_platform_current_stack(&f.stack_base, &f.stack_limit);
}

void on_fault(int sig, siginfo_t* si, void* ctx)
{
    const int saved = errno;
    // Sent by a process (kill, sigqueue, tgkill: a code of 0 or below), not raised by an
    // instruction: there is no fault to report and none would end the process on return, so the
    // signal ends it as its default does, through the abort handler's report.
    if (si && si->si_code <= 0) {
        if (s_abort) s_abort(sig);
        psx_platform_reraise_default(sig);
    }
    PsxFaultInfo f;
    fill_fault(f, sig, si, static_cast<ucontext_t*>(ctx));
    if (s_fault) s_fault(&f);
    errno = saved;
    // The default action was restored on entry: the faulting instruction now ends the process.
}

// May simply return: abort() then ends the process itself, and the default action is already back
// in place.
void on_abort(int sig, siginfo_t*, void*)
{
    const int saved = errno;
    if (s_abort) s_abort(sig);
    errno = saved;
}

// ---- stack samples ----
constexpr int kSampleMax = 160;
int s_sample_signal = 0;
// Null until the sampler is ready. A pthread_t has no value that means none, hence the pointer.
std::atomic<pthread_t*> s_sampled{nullptr};
pthread_t s_sampled_thread;
std::atomic<uint32_t> s_sample_request{0}, s_sample_done{0};
uintptr_t s_sample_frames[kSampleMax];
uintptr_t s_sample_sp = 0;
int s_sample_count = 0;

// Drops the handler's own frames: if backtrace yields the handler, the signal frame, pc and a
// caller, start is 2 and the sample is pc and the caller. When pc is not among the frames, the
// sample is pc alone.
void on_sample(int, siginfo_t*, void* ctx)
{
    const int saved = errno;
    const uint32_t want = s_sample_request.load(std::memory_order_acquire);
    const ucontext_t* uc = static_cast<const ucontext_t*>(ctx);
    const uintptr_t pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    void* raw[kSampleMax];
    const int n = backtrace(raw, kSampleMax);
    // The unwinder passes through this handler and the signal frame first; the interrupted
    // code begins at the frame whose address is the interrupted pc.
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (reinterpret_cast<uintptr_t>(raw[i]) == pc) {
            start = i;
            break;
        }
    int k = 0;
    s_sample_frames[k++] = pc;
    if (start >= 0)
        for (int i = start + 1; i < n && k < kSampleMax; ++i) s_sample_frames[k++] = reinterpret_cast<uintptr_t>(raw[i]);
    s_sample_count = k;
    s_sample_sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    // Stored last and with release order, so a reader that sees the number also sees the finished
    // frames, count and sp.
    s_sample_done.store(want, std::memory_order_release);
    errno = saved;
}

// Used where snprintf is not async-signal-safe. Digits come out lowest first and are then
// reversed: 407 is collected as 7, 0, 4. The do loop makes 0 print as one digit, and out needs
// room for 10 digits and the terminator.
void write_uint(char* out, unsigned v)
{
    char tmp[16];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    out[n] = 0;
}

}  // namespace

extern "C" {

// Must run on the main thread, whose identity and stack range are recorded here. The sigaction
// calls come last, so that a handler finds everything it reads already set.
void psx_platform_install_fault_handlers(PsxFaultHandler fault, PsxAbortHandler abort_handler)
{
    s_fault = fault;
    s_abort = abort_handler;
    s_main_pthread = pthread_self();
    record_thread_stack(&s_main_stack_base, &s_main_stack_limit);
    const char* exe = psx_platform_executable_path();
    std::snprintf(s_exe_path, sizeof s_exe_path, "%s", exe ? exe : "");
    dl_iterate_phdr(find_main_text, nullptr);
    if (s_probe_pipe[0] < 0 && pipe2(s_probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) s_probe_pipe[0] = s_probe_pipe[1] = -1;
    // The first backtrace loads the unwinder; later calls inside handlers then load nothing.
    void* warm[4];
    backtrace(warm, 4);
    set_alt_stack();

    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sigemptyset(&sa.sa_mask);
    // SA_ONSTACK lets the handler run after a stack overflow. SA_RESETHAND restores the default
    // action on entry and SA_NODEFER leaves the signal unblocked, so a second fault inside the
    // handler ends the process at once.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
    sa.sa_sigaction = on_abort;
    sigaction(SIGABRT, &sa, nullptr);
}

void psx_platform_thread_alt_stack(void)
{
    set_alt_stack();
    record_thread_stack(&t_stack_base, &t_stack_limit);
}

void psx_platform_reraise_default(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    // The default action goes in before the unblocking, because a pending instance of the signal
    // is delivered as soon as it is unblocked.
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void psx_platform_exit_now(int status) { _exit(status); }

int psx_platform_module_of(uintptr_t addr, const char** path, uintptr_t* base)
{
    // _dl_find_object takes no lock, unlike dladdr, so it can be used in a handler. The main
    // program has an empty l_name, which is why the path saved at install stands in for it.
    struct dl_find_object fo;
    if (addr == 0 || _dl_find_object(reinterpret_cast<void*>(addr), &fo) != 0 || !fo.dlfo_link_map) return 0;
    const struct link_map* lm = fo.dlfo_link_map;
    if (path) *path = (lm->l_name && lm->l_name[0]) ? lm->l_name : s_exe_path;
    if (base) *base = lm->l_addr;
    return 1;
}

int psx_platform_symbol_of(uintptr_t addr, const char** name, uintptr_t* symbol_addr)
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(addr), &info) == 0 || !info.dli_sname) return 0;
    if (name) *name = info.dli_sname;
    if (symbol_addr) *symbol_addr = reinterpret_cast<uintptr_t>(info.dli_saddr);
    return 1;
}

void psx_platform_main_text(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi)
{
    // A program linked at a fixed address has load base 0, so the base alone does not tell whether
    // the scan has run.
    if (s_main_base == 0 && s_text_lo == 0) dl_iterate_phdr(find_main_text, nullptr);
    if (base) *base = s_main_base;
    if (text_lo) *text_lo = s_text_lo;
    if (text_hi) *text_hi = s_text_hi;
}

int psx_platform_readable(uintptr_t addr)
{
    if (addr < 4096) return 0;
    // Made at install time; a caller outside any handler may make it here.
    if (s_probe_pipe[1] < 0 && pipe2(s_probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_probe_pipe[0] = s_probe_pipe[1] = -1;
        return 0;
    }
    // write(2) reports EFAULT instead of faulting when the bytes cannot be read (the raw system
    // call, so that no sanitizer's wrapper inspects the probed bytes).
    const long w = syscall(SYS_write, s_probe_pipe[1], reinterpret_cast<const void*>(addr), 8);
    if (w > 0) {
        char drain[8];
        // Emptied after each probe, because a full pipe would make a later write fail and readable
        // memory look unreadable. A partial write is drained too but still yields 0.
        while (read(s_probe_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    return w == 8;
}

void psx_platform_current_stack(uintptr_t* base, uintptr_t* limit)
{
    // Other threads get their own thread-local range, which is 0 and 0 unless they called
    // psx_platform_thread_alt_stack.
    if (pthread_equal(pthread_self(), s_main_pthread) && s_main_stack_base) {
        *base = s_main_stack_base;
        *limit = s_main_stack_limit;
        return;
    }
    *base = t_stack_base;
    *limit = t_stack_limit;
}

unsigned long psx_platform_thread_id(void) { return static_cast<unsigned long>(syscall(SYS_gettid)); }

int psx_platform_report_open(const char* name)
{
    // Non-blocking, so that a FIFO without a reader refuses at once (ENXIO) instead of waiting.
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close, which may itself change errno.
        errno = ENXIO;
        return -1;
    }
    return fd;
}

// pwrite starts at offset 0 whatever the file position, so the descriptor can be reused for each
// report. ftruncate then removes an older tail: 600 bytes over a report of 900 leave 600. A write
// of 0 bytes counts as failure, or the loop might never end.
int psx_platform_report_replace(int fd, const void* data, size_t n)
{
    if (fd < 0) return -1;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, p + done, n - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        done += static_cast<size_t>(w);
    }
    return ftruncate(fd, static_cast<off_t>(n)) == 0 ? 0 : -1;
}

int psx_platform_file_create(const char* name) { return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

int psx_platform_file_create_new(const char* name)
{
    // The result is ignored, since a missing name is normal; if something still stands there,
    // O_EXCL makes the open fail.
    unlink(name);
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int psx_platform_file_write(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int psx_platform_file_close(int fd) { return close(fd); }
void psx_platform_file_remove(const char* name) { unlink(name); }
int psx_platform_file_rename(const char* from, const char* to) { return rename(from, to); }

// Without O_EXCL an O_TMPFILE file can still be linked to a name later, which publishing depends
// on. If it never is, it disappears when closed.
int psx_platform_spare_file_open(void) { return open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644); }

int psx_platform_spare_file_publish(int fd, const char* name)
{
    char proc[40] = "/proc/self/fd/";
    write_uint(proc + std::strlen(proc), static_cast<unsigned>(fd));
    // The proc entry, such as /proc/self/fd/7, is a symbolic link, so AT_SYMLINK_FOLLOW is needed
    // to link the file behind it. linkat does not replace an existing name; that case returns -1.
    return linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : -1;
}

int64_t psx_platform_wall_seconds(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    return static_cast<int64_t>(ts.tv_sec);
}

int psx_platform_thread_sampler_init(void)
{
    // A repeated call succeeds but keeps the thread recorded first.
    if (s_sampled.load()) return 0;
    s_sampled_thread = pthread_self();
    s_sample_signal = SIGRTMIN + 3;
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction sa {};
    sa.sa_sigaction = on_sample;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes most system calls the sample interrupts. SA_RESETHAND is absent, because
    // the handler must stay for the next sample.
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    if (sigaction(s_sample_signal, &sa, nullptr) != 0) return -1;
    s_sampled.store(&s_sampled_thread);
    return 0;
}

int psx_platform_on_sampled_thread(void)
{
    pthread_t* t = s_sampled.load();
    return t && pthread_equal(*t, pthread_self());
}

// The buffers are shared and the wait is for one exact number, so this serves one calling thread
// at a time. After a timeout on request 5 the next call waits for 6, so a late answer to 5 is not
// taken for it.
int psx_platform_thread_sample(uintptr_t* frames, int max, uintptr_t* sp, int timeout_ms)
{
    pthread_t* t = s_sampled.load();
    if (!t || pthread_equal(*t, pthread_self()) || !frames || max <= 0) return -1;
    const uint32_t want = s_sample_request.fetch_add(1) + 1;
    if (pthread_kill(*t, s_sample_signal) != 0) return -1;
    // Milliseconds become nanoseconds: a timeout of 50 is 50000000, polled in steps of 100000, or
    // 0.1 ms.
    const uint64_t until = psx_platform_monotonic_ns() + static_cast<uint64_t>(timeout_ms) * 1000000ull;
    while (s_sample_done.load(std::memory_order_acquire) != want) {
        if (psx_platform_monotonic_ns() >= until) return -1;
        psx_platform_sleep_ns(100000);
    }
    const int n = s_sample_count < max ? s_sample_count : max;
    for (int i = 0; i < n; ++i) frames[i] = s_sample_frames[i];
    if (sp) *sp = s_sample_sp;
    return n;
}

}  // extern "C"
