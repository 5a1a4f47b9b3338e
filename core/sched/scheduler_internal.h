// Escape state shared by the run loop and exception delivery.
//
// Escapes are longjmps: they cross generated frames, interpreter frames and
// fibers. Nothing on those paths may hold an object with a destructor across
// a call that can escape (guest dispatch, interrupt checks, kernel calls).
#ifndef PSX_CORE_SCHEDULER_INTERNAL_H
#define PSX_CORE_SCHEDULER_INTERNAL_H

#include <csetjmp>
#include <cstdint>

#include "platform/fiber.h"

struct SchedEscape {
    uint32_t code;   // 0 none, 1 thread switch, 2 resume at pc, 3 finished, 4 lobby, 5 fatal
    uint32_t detail; // target TCB of a switch
    uint32_t resume_pc;
};

extern "C" {
extern SchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
extern jmp_buf exception_jmpbuf;
extern PsxFiber* g_exception_owner_fiber;
}

// Jumps to the run loop with the given escape (the fiber that set the
// buffer becomes current again).
[[noreturn]] void sched_escape_jump(uint32_t code, uint32_t detail, uint32_t resume_pc);

#endif
