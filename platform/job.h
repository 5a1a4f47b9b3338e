/* Background jobs: a child process tree started from an argument vector and an explicit
 * environment (never a shell), in a process group of its own that can be killed as a whole, its
 * standard output and error read through one pipe. Also the few process facts the overlay
 * capture store needs. Plain C. */
#ifndef PSX_PLATFORM_JOB_H
#define PSX_PLATFORM_JOB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts argv[0] (a path, or a name looked up on PATH) with argv and envp (both NULL-terminated)
 * in cwd (NULL = the current folder), standard input from /dev/null, standard output and error
 * into one pipe whose read end (close-on-exec) goes to *read_fd; no other descriptor of this
 * process reaches the child. The child leads a new process group and runs at a lower priority. Returns its process id, or -1 (errno set) when it did
 * not start. */
long psx_job_start(const char* const* argv, const char* const* envp, const char* cwd, int* read_fd);
/* Reads up to n bytes of the job's output: the count, 0 at the end, -1 on an error. */
long psx_job_read(int fd, void* buf, size_t n);
void psx_job_close_fd(int fd);
/* Waits for the job's leader: its exit code, 128 + the signal when a signal ended it, -1 when
 * its status cannot be had. */
int psx_job_wait(long pid);
/* Kills every process of the job's group (and the leader itself). */
void psx_job_kill(long pid);
/* 1 while a process with that id exists and is not a zombie (for tests). */
int psx_process_alive(long pid);

/* The process id of this program. */
long psx_process_id(void);
/* The environment of this program as NAME=VALUE texts (NULL-terminated; do not free). */
const char* const* psx_process_environment(void);
/* Resolves an executable name on PATH (a name holding '/' is taken as it is): 1 with the path in
 * out, 0 when none is found or it does not fit. */
int psx_path_lookup(const char* name, char* out, size_t cap);
/* Lowers the scheduling priority of the calling thread (background writers). */
void psx_thread_lower_priority(void);
/* Names the calling thread. The kernel keeps 15 characters of a thread name, so a longer name
 * is cut to its first 15 ("overlay-preserve-write" shows as "overlay-preserv"). */
void psx_thread_set_name(const char* name);

#ifdef __cplusplus
}
#endif

#endif
