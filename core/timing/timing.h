/* Guest time: the cycle counter and its charges, the device catch-up (catchup.cpp, the only
 * file here that calls the devices), the root counters, host time, the VSync query and idle
 * skip. It may call the bus and sched (interrupts); devices only through catchup.cpp. */
#ifndef PSX_CORE_TIMING_H
#define PSX_CORE_TIMING_H

#include "core/timing/cycles.h"       /* the counter, charges, flushes and the catch-up entry */
#include "core/timing/catchup.h"      /* the device states the core asks for */
#include "core/timing/timers.h"       /* root counters 0-2 */
#include "core/timing/host_time.h"    /* host clock and precise sleeps */
#include "core/timing/vsync_query.h"  /* the guest's VSync waits, recognised and skipped */
#include "core/timing/idle_skip.h"    /* idle loops skipped to the next event */

#endif
