// The dirty-RAM route's interrupt check at a control transfer's target, shared by the route's
// loop and the stretches that follow transfers themselves.
#ifndef PSX_CORE_INTERP_TRANSFER_H
#define PSX_CORE_INTERP_TRANSFER_H

#include <stdint.h>

#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/psx_abi.h"

// The one target whose refused compiled entries the route counts (a watched site).
constexpr uint32_t kEnterCompiledSite = 0x8001A954u;

// The route's interrupt check at pc unless this cycle already checked there: while it runs, the
// safe resume pc is pc and the pump site is site; counted pumps add to g_dirty_pump_count.
__attribute__((always_inline)) inline void interp_pump_check(CPUState* ctx, uint32_t pc, uint32_t site, bool counted)
{
    if (psx_interrupts_checked_now_at(pc)) return;
    const uint32_t saved_resume = g_dirty_safe_resume_pc;
    const uint32_t saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = site;
    if (counted) ++g_dirty_pump_count;
    psx_check_interrupts_fast(ctx);
    g_dirty_safe_resume_pc = saved_resume;
    g_cosim_dirty_pump_site = saved_site;
}

// The check at e in its commonest form: the plain charge on, no check at e in this cycle yet, a
// batch flush that would only fold the batch into the counter (no device service due), nothing
// pending. The fold is made here, without the resume pc and pump site that only a device service
// and the full check read; control stays at e. False, with nothing done but the fold, for every
// other case, which the full procedure then takes (to the same outcome, the fold aside).
__attribute__((always_inline)) inline bool interp_check_nothing_pending(CPUState* ctx, uint32_t e)
{
    if (!psx_cyc_plain()) return false;
    // With the plain charge there is no local accumulator: now is the counter and the batch.
    const uint32_t b = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + b;
    if (psx_interrupts_checked_at(e, now)) return false;
    if (b != 0) {
        if (psx_next_service_cycle == 0 || now >= psx_next_service_cycle) return false;
        psx_cycle_count = now;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    if (!psx_check_interrupts_quick(ctx)) return false;
    psx_check_interrupts_quick_counted();
    return true;
}

// The check at e (nonzero) unless this cycle already checked there; last_pump takes the route's
// instruction count. True when control goes on at e: no bail is pending and the check left the
// pc there (a pc it cleared is put back).
__attribute__((always_inline)) inline bool interp_transfer_check(CPUState* ctx, uint32_t e, uint64_t* last_pump)
{
    *last_pump = g_dirty_ram_insns_run;
    if (interp_check_nothing_pending(ctx, e)) {
        // The counts the full procedure keeps for this outcome (the check's own are counted).
        ++g_dirty_pump_count;
        return true;
    }
    interp_pump_check(ctx, e, 1, true);
    if (g_psx_call_bail) return false;
    if (ctx->pc == 0) {
        ctx->pc = e;
        ++g_async_rfe_fire_count;
        return true;
    }
    return ((ctx->pc ^ e) & 0x1FFFFFFFu) == 0;
}

#endif
