/* The run loop and what interrupts it: the scheduler and its escapes, guest threads, the
 * interrupt controller (irq.h, the face devices call), the interrupt check and exception
 * delivery, and the guest-kernel hooks. May call cpu, bus, timing and exec; devices only
 * through core/timing/catchup.h. */
#ifndef PSX_CORE_SCHED_H
#define PSX_CORE_SCHED_H

#include "core/sched/scheduler.h"   /* psx_scheduler_run, escapes, guest threads */
#include "core/sched/irq.h"         /* I_STAT / I_MASK: raise, acknowledge, mask, pending */
#include "core/sched/interrupts.h"  /* the VBLANK timer and the SPU sample event */
#include "core/sched/exceptions.h"  /* the interrupt check and exception delivery */
#include "core/sched/irq_quick.h"   /* the interrupt check's quick-check word */
#include "core/sched/bios_hooks.h"  /* the guest-kernel hooks */

#endif
