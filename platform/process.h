/* Child processes started with an argument vector (never a shell), their output captured. */
#ifndef PSX_PLATFORM_PROCESS_H
#define PSX_PLATFORM_PROCESS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs argv[0] (looked up on PATH) with argv (NULL-terminated) and the environment plus the
 * NAME=VALUE texts of env_add (NULL-terminated, may be NULL). When capture is not NULL the
 * child's standard output is collected there (at most capture_size - 1 bytes, terminated).
 * The child runs in a process group of its own. stop_after_seconds > 0 sends SIGTERM to that
 * group once that much time has passed, and so does a stop request of this program (signals.h);
 * two seconds later the group gets SIGKILL and the call returns without waiting for the rest of
 * the group. Returns the exit status, 128 + the signal when a signal ended it, -1 when it could
 * not start. */
int psx_platform_run(const char* const* argv, const char* const* env_add, double stop_after_seconds, char* capture,
                     size_t capture_size);

#ifdef __cplusplus
}
#endif

#endif
