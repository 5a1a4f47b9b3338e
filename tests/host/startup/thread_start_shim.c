/* Test shim, loaded with LD_PRELOAD into psxvarnok-game: pthread_create returns only after the
 * new thread has started running and a quarter of a second has passed, so every thread runs
 * before its creator goes on, as it may on a loaded machine. A thread that reads something its
 * creator sets after pthread_create returns reads it unset. With THREAD_SHIM_FAIL_FIRST=1 the
 * process's first pthread_create fails instead (EAGAIN, as when no thread can be had). Uses
 * dlsym(RTLD_NEXT) only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct start {
    void* (*fn)(void*);
    void* arg;
    sem_t running;
};

static void* trampoline(void* p)
{
    struct start* s = p;
    void* (*fn)(void*) = s->fn;
    void* arg = s->arg;
    sem_post(&s->running); /* s lives on the creator's stack until this is seen */
    return fn(arg);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*fn)(void*), void* arg)
{
    static create_fn real;
    static int calls;
    if (!real) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    if (!real) return EAGAIN;
    const char* fail_first = getenv("THREAD_SHIM_FAIL_FIRST");
    if (__atomic_fetch_add(&calls, 1, __ATOMIC_SEQ_CST) == 0 && fail_first && strcmp(fail_first, "1") == 0)
        return EAGAIN;
    struct start s;
    s.fn = fn;
    s.arg = arg;
    sem_init(&s.running, 0, 0);
    const int rc = real(thread, attr, trampoline, &s);
    if (rc == 0) {
        while (sem_wait(&s.running) != 0) {
        }
        struct timespec quarter = {0, 250000000};
        while (nanosleep(&quarter, &quarter) != 0 && errno == EINTR) {
        }
    }
    sem_destroy(&s.running);
    return rc;
}
