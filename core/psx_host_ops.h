/* Everything generated guest code calls or touches on the host: the CPU context, the cycle
 * helpers, the bus, traps, interrupt checks, the GTE, dispatch and the few globals of the
 * translation scheme. Plain C (gcc and tcc): a generated unit includes this one header. */
#ifndef PSX_CORE_PSX_HOST_OPS_H
#define PSX_CORE_PSX_HOST_OPS_H

#include <stdint.h>

#include "core/psx_abi.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/sched/exceptions.h"
#include "core/gte/gte.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_slice.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory.h"
#include "core/cpu/muldiv.h"
#include "core/cpu/traps.h"
#include "core/timing/vsync_query.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "overlay/overlay.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Name address of the last generated function entered (diagnostics read it). Generated units
 * carry a weak definition so a runtime without one still links. */
extern uint32_t g_psx_last_fn_entry;

/* The game unit's tables (sorted by address AND 0x1FFFFFFF). A build without a game unit has
 * none: host code that must link without one declares them weak and tests the address. */
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;

/* psx_icache_fetch with the hit (and model-off) case inline; generated code fetches once per
 * 16-byte line, with a constant pc. */
static inline void psx_icache_fetch_fast(CPUState* ctx, uint32_t pc) {
    if (!g_ls_replay_active && (g_psx_icache_active == 0 || g_psx_icache_tv[(pc & 0xFFCu) >> 2] == pc)) return;
    psx_icache_fetch(ctx, pc);
}

#ifdef __cplusplus
}
#endif

#endif
