// Fibers over ucontext. The entry trampoline finds its fiber through the
// thread's current-fiber pointer, which is set before every switch.
#include "platform/fiber.h"

#include <pthread.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <new>

// uc holds the saved registers while the fiber is suspended. A converted thread keeps stack null
// and stack_bytes 0, because it runs on a stack that is not owned here.
struct PsxFiber {
    ucontext_t uc;
    void* stack;
    size_t stack_bytes;
    psx_fiber_entry_fn entry;
    void* arg;
};

namespace {

thread_local PsxFiber* t_current = nullptr;
thread_local PsxFiber t_thread_fiber;

void trampoline() {
    // psx_fiber_switch sets t_current before the jump, so on first entry it already points at the
    // new fiber.
    PsxFiber* self = t_current;
    self->entry(self->arg);
    std::fputs("psxvarnok: fiber entry returned\n", stderr);
    std::abort();
}

} // namespace

extern "C" {

PsxFiber* psx_fiber_convert_thread(void) {
    if (t_current) return t_current;
    t_thread_fiber = PsxFiber{};
    t_current = &t_thread_fiber;
    return t_current;
}

PsxFiber* psx_fiber_current(void) { return t_current; }

PsxFiber* psx_fiber_create(size_t stack_bytes, psx_fiber_entry_fn entry, void* arg) {
    if (!entry || stack_bytes < 16384) return nullptr;
    PsxFiber* f = new (std::nothrow) PsxFiber{};
    if (!f) return nullptr;
    f->stack = std::malloc(stack_bytes);
    // makecontext needs a context that getcontext has filled in. Either failure ends here, and
    // free accepts a null stack.
    if (!f->stack || getcontext(&f->uc) != 0) {
        std::free(f->stack);
        delete f;
        return nullptr;
    }
    f->stack_bytes = stack_bytes;
    f->entry = entry;
    f->arg = arg;
    f->uc.uc_stack.ss_sp = f->stack;
    f->uc.uc_stack.ss_size = stack_bytes;
    f->uc.uc_link = nullptr;
    makecontext(&f->uc, trampoline, 0);
    return f;
}

void psx_fiber_switch(PsxFiber* f) {
    PsxFiber* from = t_current;
    if (!f || !from || f == from) return;
    t_current = f;
    // Returns only when another fiber switches back, and that switch has already set t_current to
    // this one. Only a failed swap needs the pointer put back.
    if (swapcontext(&from->uc, &f->uc) != 0) t_current = from;
}

void psx_fiber_destroy(PsxFiber* f) {
    // The running fiber still needs its stack, and the thread's own fiber lives in thread-local
    // storage, not on the heap.
    if (!f || f == t_current || f == &t_thread_fiber) return;
    std::free(f->stack);
    delete f;
}

size_t psx_fiber_stack_bytes(const PsxFiber* f) { return f ? f->stack_bytes : 0; }

void psx_fiber_set_current(PsxFiber* f) {
    if (f) t_current = f;
}

uintptr_t psx_thread_stack_base(void) {
    const PsxFiber* f = t_current;
    // Stacks grow downwards, so the base is the end of the block: 16384 bytes at 0x10000 give
    // 0x14000.
    if (f && f->stack) return reinterpret_cast<uintptr_t>(f->stack) + f->stack_bytes;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(addr) + size : 0;
}

} // extern "C"
