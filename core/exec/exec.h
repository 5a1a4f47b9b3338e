/* Running guest code by address: dispatch to the compiled images, the game's rows, overlay
 * shards or the interpreter; the dirty-RAM route, code guards, the function trace, parity and
 * lockstep checks, the PS-X EXE loader and the interpreter harness. May call cpu, bus, timing
 * and sched; no device. */
#ifndef PSX_CORE_EXEC_H
#define PSX_CORE_EXEC_H

#include "core/exec/dispatch.h"        /* psx_dispatch and the compiled BIOS images */
#include "core/exec/dispatch_image.h"  /* what a generated unit registers */
#include "core/exec/dirty_dispatch.h"  /* code in RAM that changed since it was compiled */
#include "core/exec/code_guard.h"      /* dirty pages, the text-image guard, kernel-body checks */
#include "core/exec/fntrace.h"         /* the function-dispatch trace */
#include "core/exec/parity.h"          /* parity trace of compiled against interpreted runs */
#include "core/exec/lockstep.h"        /* the lockstep checker */
#include "core/exec/psx_exe.h"         /* PS-X EXE parsing */
#include "core/exec/interp_harness.h"  /* a program run under the interpreter alone */

#endif
