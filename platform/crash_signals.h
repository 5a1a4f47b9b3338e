/* Crash handling of the host OS: fault and abort handlers on an alternate signal stack, module
 * lookup and memory probes that are safe inside them, report files written with write(2) into
 * descriptors opened beforehand, and a stack sample of the main thread taken by signalling it.
 * Everything marked "handler-safe" allocates nothing, takes no lock and resolves no symbol. */
#ifndef PSX_PLATFORM_CRASH_SIGNALS_H
#define PSX_PLATFORM_CRASH_SIGNALS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the fault handler saw: the signal, the faulting address and the interrupted context. */
typedef struct PsxFaultInfo {
    int sig;
    int code;           /* si_code */
    int access;         /* 0 read, 1 write, 2 execute, -1 unknown */
    uintptr_t fault_addr;
    uintptr_t pc, sp;
    uintptr_t rax, rcx, rdx, r8, r9;
    uintptr_t stack_base, stack_limit; /* of the faulting thread when known, else 0 */
    unsigned long thread_id;
} PsxFaultInfo;

typedef void (*PsxFaultHandler)(const PsxFaultInfo* info);
typedef void (*PsxAbortHandler)(int sig);

/* Installs fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) and abort (SIGABRT) handlers on an
 * alternate stack of the calling thread, and prepares what the handler-safe calls below need
 * (the main module's text range, the executable path, the unwinder). A handler that returns
 * lets the caller re-raise: each handler runs once, a second fault ends the process. A fault
 * signal sent by a process rather than raised by an instruction (kill -SEGV) is no fault: it
 * goes to the abort handler, and ends the process as its default action does. */
void psx_platform_install_fault_handlers(PsxFaultHandler fault, PsxAbortHandler abort_handler);
/* Gives the calling thread (for example a watchdog thread) its own alternate signal stack and
 * records its stack range for the handlers. */
void psx_platform_thread_alt_stack(void);
/* Restores the default action of sig and raises it again (handler-safe); returns only when the
 * default action does not end the process. */
void psx_platform_reraise_default(int sig);
/* Ends the process at once with status (handler-safe, no exit handlers). */
void psx_platform_exit_now(int status);

/* Module that holds addr (handler-safe): its path ("" when unknown) and the load base that
 * offsets are measured from (what addr2line expects). 0 when addr is in no loaded module. */
int psx_platform_module_of(uintptr_t addr, const char** path, uintptr_t* base);
/* Exported symbol name and its address for addr; NOT handler-safe (the loader takes locks). */
int psx_platform_symbol_of(uintptr_t addr, const char** name, uintptr_t* symbol_addr);
/* Load base of the main program and its executable text range (base 0 when unknown). */
void psx_platform_main_text(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi);
/* Non-zero when the 8 bytes at addr can be read (handler-safe). */
int psx_platform_readable(uintptr_t addr);
/* Stack range of the calling thread when it was recorded (the installing thread at install, others
 * by psx_platform_thread_alt_stack), else 0 and 0 (handler-safe). */
void psx_platform_current_stack(uintptr_t* base, uintptr_t* limit);
/* Kernel id of the calling thread (handler-safe). */
unsigned long psx_platform_thread_id(void);

/* A report file written whole with write(2) (handler-safe, opening included): the file is
 * opened and emptied at install time, so that no report of an earlier run stays behind while
 * this one runs or after it is killed. The open never waits: a file that is not a regular file
 * (a FIFO, a socket, a device) is refused with -1 and errno ENXIO. */
int psx_platform_report_open(const char* name);
/* Replaces the contents of the open file by n bytes; 0 on success, -1 on any failure. */
int psx_platform_report_replace(int fd, const void* data, size_t n);
/* Opens a file for writing from scratch; -1 on failure. */
int psx_platform_file_create(const char* name);
/* Makes the file new: whatever stands at the name is removed first (a link is removed, never
 * followed; a folder stays and fails the call), and an existing name is never opened; -1 on
 * failure. For temporaries that are renamed into place. */
int psx_platform_file_create_new(const char* name);
/* Writes all n bytes; 0 on success, -1 on failure (handler-safe). */
int psx_platform_file_write(int fd, const void* data, size_t n);
/* Closes fd; 0 on success (handler-safe). */
int psx_platform_file_close(int fd);
/* Moves from onto to, replacing it (handler-safe); 0 on success. */
int psx_platform_file_rename(const char* from, const char* to);
/* Removes a file (handler-safe). */
void psx_platform_file_remove(const char* name);
/* An unnamed file in the working directory, prepared so that a handler can later give it a
 * name; -1 when the file system offers none. */
int psx_platform_spare_file_open(void);
/* Gives the spare file its final name (handler-safe); 0 on success. */
int psx_platform_spare_file_publish(int fd, const char* name);

/* Seconds since the epoch (handler-safe). */
int64_t psx_platform_wall_seconds(void);

/* Main-thread stack samples. psx_platform_thread_sampler_init records the calling thread as the
 * one to sample; psx_platform_thread_sample, called from another thread, signals it, lets its
 * handler copy the interrupted pc, sp and return addresses into static storage, waits at most
 * timeout_ms for it and copies them out. Returns the number of frames (frames[0] is the
 * interrupted pc), or -1 when called on the sampled thread itself, before init, or on timeout. */
int psx_platform_thread_sampler_init(void);
int psx_platform_thread_sample(uintptr_t* frames, int max, uintptr_t* sp, int timeout_ms);
/* Non-zero when called on the thread that psx_platform_thread_sampler_init recorded. */
int psx_platform_on_sampled_thread(void);

#ifdef __cplusplus
}
#endif

#endif
