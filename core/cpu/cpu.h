/* The guest CPU: the R3000A interpreter and its slices, the instruction cache and load-delay
 * model, multiply/divide timing and the kernel-call traps. It may call the bus, timing, exec
 * (dispatch, guards) and sched (interrupt check, exceptions); no device. Read this header first. */
#ifndef PSX_CORE_CPU_H
#define PSX_CORE_CPU_H

#include "core/cpu/interp.h"        /* one instruction or a call through the interpreter */
#include "core/cpu/interp_slice.h"  /* interpreted stretches of dirty or uncompiled code */
#include "core/cpu/icache.h"        /* the instruction-cache model and its switch */
#include "core/cpu/muldiv.h"        /* MULT/DIV latency and the MFHI/MFLO wait */
#include "core/cpu/traps.h"         /* SYSCALL, BREAK and the kernel-call vectors */

#endif
