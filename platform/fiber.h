/* Host fibers: cooperative stacks on the calling thread, one running at a
 * time. The current fiber is per thread. Plain C. */
#ifndef PSX_PLATFORM_FIBER_H
#define PSX_PLATFORM_FIBER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxFiber PsxFiber;
typedef void (*psx_fiber_entry_fn)(void* arg);

/* Turns the calling thread into a fiber; when it already is one, returns
 * the current fiber. NULL on failure. */
PsxFiber* psx_fiber_convert_thread(void);
/* NULL while the thread has not been converted. */
PsxFiber* psx_fiber_current(void);
/* A new fiber that will run entry(arg) on a stack of stack_bytes when first
 * switched to. entry must never return. NULL on failure. */
PsxFiber* psx_fiber_create(size_t stack_bytes, psx_fiber_entry_fn entry, void* arg);
/* Suspends the current fiber and runs f. Returns when some fiber switches
 * back to the caller. */
void psx_fiber_switch(PsxFiber* f);
/* Frees a fiber that is not running; NULL is ignored. */
void psx_fiber_destroy(PsxFiber* f);
/* Stack size given at creation (0 for a converted thread). */
size_t psx_fiber_stack_bytes(const PsxFiber* f);
/* Re-registers f as current after a non-local jump landed on its stack. */
void psx_fiber_set_current(PsxFiber* f);
/* Highest address of the stack the caller runs on: the fiber's own stack,
 * or the thread's stack. 0 when unknown. */
uintptr_t psx_thread_stack_base(void);

#ifdef __cplusplus
}
#endif

#endif
