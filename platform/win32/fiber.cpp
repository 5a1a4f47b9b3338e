// Fibers over the Win32 fiber calls. The thread's current fiber is kept beside the OS's own so a
// non-local jump that lands on a fiber's stack can re-register it.
#include "platform/fiber.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>

struct PsxFiber {
    void* handle;          // the OS fiber
    uintptr_t stack_top;   // highest address of its stack, 0 for a converted thread (read lazily)
    size_t stack_bytes;
    psx_fiber_entry_fn entry;
    void* arg;
    bool converted;
};

namespace {

thread_local PsxFiber* t_current = nullptr;
thread_local PsxFiber t_thread_fiber;

// The stack top of a fiber is known only once it runs: the entry records it.
void WINAPI trampoline(void* param) {
    PsxFiber* self = static_cast<PsxFiber*>(param);
    ULONG_PTR lo = 0, hi = 0;
    GetCurrentThreadStackLimits(&lo, &hi);
    self->stack_top = hi;
    self->entry(self->arg);
    std::fputs("psxvarnok: fiber entry returned\n", stderr);
    std::abort();
}

uintptr_t teb_stack_base() {
    ULONG_PTR lo = 0, hi = 0;
    GetCurrentThreadStackLimits(&lo, &hi);
    return hi;
}

} // namespace

extern "C" {

PsxFiber* psx_fiber_convert_thread(void) {
    if (t_current) return t_current;
    void* h = ConvertThreadToFiber(nullptr);
    if (!h) {
        // Already a fiber of someone else's making: adopt it.
        if (GetLastError() != ERROR_ALREADY_FIBER) return nullptr;
        // GetCurrentFiber reads the thread block through gs; GCC takes that read for an array
        // access out of bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        h = GetCurrentFiber();
#pragma GCC diagnostic pop
    }
    t_thread_fiber = PsxFiber{};
    t_thread_fiber.handle = h;
    t_thread_fiber.converted = true;
    t_current = &t_thread_fiber;
    return t_current;
}

PsxFiber* psx_fiber_current(void) { return t_current; }

PsxFiber* psx_fiber_create(size_t stack_bytes, psx_fiber_entry_fn entry, void* arg) {
    if (!entry || stack_bytes < 16384) return nullptr;
    PsxFiber* f = new (std::nothrow) PsxFiber{};
    if (!f) return nullptr;
    f->stack_bytes = stack_bytes;
    f->entry = entry;
    f->arg = arg;
    // Committed and reserved alike: the guest thread's stack is used at once and must not fault
    // on a guard page far from the caller's own.
    f->handle = CreateFiberEx(stack_bytes, stack_bytes, FIBER_FLAG_FLOAT_SWITCH, trampoline, f);
    if (!f->handle) {
        delete f;
        return nullptr;
    }
    return f;
}

void psx_fiber_switch(PsxFiber* f) {
    PsxFiber* from = t_current;
    if (!f || !from || f == from) return;
    t_current = f;
    SwitchToFiber(f->handle);
}

void psx_fiber_destroy(PsxFiber* f) {
    if (!f || f == t_current || f == &t_thread_fiber) return;
    DeleteFiber(f->handle);
    delete f;
}

size_t psx_fiber_stack_bytes(const PsxFiber* f) { return f ? f->stack_bytes : 0; }

void psx_fiber_set_current(PsxFiber* f) {
    if (f) t_current = f;
}

uintptr_t psx_thread_stack_base(void) {
    const PsxFiber* f = t_current;
    if (f && !f->converted && f->stack_top) return f->stack_top;
    return teb_stack_base();
}

} // extern "C"
