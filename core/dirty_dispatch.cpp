// Dirty-RAM dispatch: the call protocol between interpreted and compiled
// code and the interrupt pumps. Route selection (dirty_ram_dispatch) is not
// built yet and answers "not handled".
#include "core/dirty_dispatch.h"

#include "core/dispatch.h"
#include "core/exceptions.h"
#include "core/interp_internal.h"
#include "core/scheduler.h"

extern "C" {

// Holds the shared state and the call protocol between the interpreter and compiled code. Calls go
// out with g_exec_phase at 3 and the old phase is put back afterwards. A return that does not
// match the expected address and stack pointer raises g_psx_call_bail, which frames pass upwards
// until the one it belongs to clears it. At call and block edges an interrupt check runs with its
// resume pc published in globals, and callers learn through the return value whether control moved
// elsewhere.
uint8_t s_ld_pend_armed = 0;
uint8_t s_ld_pend_age = 0;
uint32_t s_ld_pend_rt = 0;
int32_t s_ld_pend_val = 0;

uint32_t g_dirty_interp_active = 0;
int32_t g_exec_phase = 0;
int32_t g_mixed_depth = 0;
int32_t g_nl_exit_code = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
uint32_t g_async_rfe_resume_pc = 0;
uint64_t g_async_rfe_fire_count = 0;
uint32_t g_dirty_interp_chain_target = 0;
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_sentinel_reach_dirty = 0;

static uint64_t s_last_dirty_irq_pump_insns = 0;
static uint32_t s_interp_entry_poll = 0;

int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) { return 0; }

// Returns 0 with ctx untouched when the text guard refuses target, so the caller can still
// interpret it. The old phase is restored rather than reset, because these entries can nest.
int interp_enter_compiled(CPUState* ctx, uint32_t target) {
    if (!psx_game_text_native_ok(target)) return 0;
    ++g_mixed_depth;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    const int ran = psx_dispatch_game_compiled(ctx, target);
    g_exec_phase = phase;
    --g_mixed_depth;
    return ran;
}

int psx_call_contract(CPUState* ctx, uint32_t return_pc, uint32_t saved_sp) {
    if (g_psx_call_bail) {
        // The mask drops the segment bits, so 0x80012340 and 0x00012340 count as the same address.
        // The stack pointer must match too, since recursion gives several frames the same return
        // address.
        if (((ctx->pc ^ return_pc) & 0x1FFFFFFFu) != 0 || ctx->gpr[29] != saved_sp) return 1;
        ++g_psx_bail_resolved;
        g_psx_call_bail = 0;
        ctx->pc = 0;
        return 0;
    }
    // No bail pending: the call returned normally if sp is back at its saved value and ra still
    // names this return address.
    if (ctx->gpr[29] == saved_sp && ((ctx->gpr[31] ^ return_pc) & 0x1FFFFFFFu) == 0) return 0;
    ++g_psx_bail_first;
    g_psx_call_bail = 1;
    psx_bail_record(return_pc, saved_sp, ctx->gpr[31], ctx->gpr[29]);
    // The first frame to see the mismatch publishes where the guest really went, so that outer
    // frames can compare this pc with their own return address.
    ctx->pc = ctx->gpr[31];
    return 1;
}

// Checks interrupts at pc unless that was done at this cycle already.
// Returns 1 when control was redirected (or a bail is pending).
static int pump_at(CPUState* ctx, uint32_t pc, uint32_t site) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        // Saved and put back around the check, so a pump nested inside another leaves the outer
        // one's resume pc and site intact.
        const uint32_t saved_resume = g_dirty_safe_resume_pc;
        const uint32_t saved_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = pc;
        g_cosim_dirty_pump_site = site;
        psx_check_interrupts(ctx);
        g_dirty_safe_resume_pc = saved_resume;
        g_cosim_dirty_pump_site = saved_site;
    }
    if (g_psx_call_bail) return 1;
    // A zero pc after the check means resume where it was asked, so pc is filled in again and not
    // taken for a redirection.
    if (ctx->pc == 0 && pc != 0) {
        ctx->pc = pc;
        ++g_async_rfe_fire_count;
    }
    return ((ctx->pc ^ pc) & 0x1FFFFFFFu) != 0;
}

int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int32_t site) {
    if (pump_at(ctx, pc, static_cast<uint32_t>(site))) return 1;
    ctx->pc = pc;
    return 0;
}

int dirty_ram_finish_call_return(CPUState* ctx, uint32_t return_pc, uint32_t* next_pc) {
    const uint32_t saved = ctx->pc;
    ctx->pc = return_pc;
    if (pump_at(ctx, return_pc, 5)) return 1;
    // Without a redirection the caller's pc comes back and the continuation travels through
    // next_pc alone; on a redirection ctx->pc holds the new target and next_pc is not written.
    ctx->pc = saved;
    *next_pc = return_pc;
    return 0;
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_pc, uint32_t* next_pc) {
    // Cleared first so that a non-zero pc afterwards can only mean that the callee left control
    // somewhere else.
    ctx->pc = 0;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_pc);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (ctx->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    // Code 11 is a pending bail, 12 a leftover pc and 13 a completed call; 13 stays even if the
    // interrupt check below redirects control.
    g_nl_exit_code = 13;
    ctx->pc = return_pc;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(return_pc)) {
        const uint32_t saved_resume = g_dirty_safe_resume_pc;
        const uint32_t saved_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = return_pc;
        g_cosim_dirty_pump_site = 5;
        psx_check_interrupts(ctx);
        g_dirty_safe_resume_pc = saved_resume;
        g_cosim_dirty_pump_site = saved_site;
    }
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0) {
        ++g_async_rfe_fire_count;
        ctx->pc = return_pc;
    }
    if (((ctx->pc ^ return_pc) & 0x1FFFFFFFu) == 0) {
        ctx->pc = 0;
        *next_pc = return_pc;
        return 0;
    }
    return 1;
}

uint32_t dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int32_t psx_exec_phase(void) { return g_exec_phase; }

void dirty_ram_ld_delay_flush(uint32_t gpr[32]) { interp_ld_pend_commit(gpr); }
void dirty_ram_ld_delay_discard(void) { s_ld_pend_armed = 0; }

void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    s_interp_entry_poll = 0;
}

// The call/return ring is a debug-server facility that is not kept.
uint32_t callret_begin(CPUState*, uint32_t, uint32_t) { return 0xFFFFFFFFu; }
void callret_end(uint32_t, CPUState*, int32_t) {}
int callret_armed(void) { return 0; }

int dirty_ram_word_looks_decodable(uint32_t w) {
    // Words from 0xEC000000 up have opcode 59 or higher, all outside the accepted set.
    if ((w & 0xFFFFFFFDu) == 0xFFFFFFFDu || w >= 0xEC000000u) return 0;
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t f = w & 0x3Fu;
        // 0, 2-4, 6-9, 12, 13, 16-19, 24-27, 32-39, 42, 43
        const uint64_t ok = (1ull << 0) | (0x7ull << 2) | (0xFull << 6) | (0x3ull << 12) |
                            (0xFull << 16) | (0xFull << 24) | (0xFFull << 32) | (0x3ull << 42);
        // For example 0x03E00008 (jr ra) has function 8, whose bit is set, giving 1; function 5
        // gives 0.
        return static_cast<int>((ok >> f) & 1u);
    }
    if (op == 1) {
        const uint32_t rt = (w >> 16) & 0x1Fu;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    // 2-16, 18, 32-38, 40-43, 46, 48, 50, 56, 58
    const uint64_t ok = (0x7FFFull << 2) | (1ull << 18) | (0x7Full << 32) | (0xFull << 40) |
                        (1ull << 46) | (1ull << 48) | (1ull << 50) | (1ull << 56) | (1ull << 58);
    // For example 0x8C820000 has opcode 35, inside 32-38, giving 1; opcode 17 gives 0.
    return static_cast<int>((ok >> op) & 1u);
}

} // extern "C"
