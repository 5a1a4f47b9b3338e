/* Dirty-RAM dispatch: runs guest code that has no trusted compiled body, and
 * the call protocol between interpreted and compiled code. Built so far: the
 * call protocol, pumps and decodability test; dirty_ram_dispatch itself
 * answers 0 (not handled) until the route selection is built. */
#ifndef PSX_CORE_DIRTY_DISPATCH_H
#define PSX_CORE_DIRTY_DISPATCH_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_dirty_interp_active;
extern int32_t g_exec_phase;
extern int32_t g_mixed_depth;
extern int32_t g_nl_exit_code;
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;
extern uint32_t g_async_rfe_resume_pc;
extern uint64_t g_async_rfe_fire_count;
extern uint32_t g_dirty_interp_chain_target;
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_sentinel_reach_dirty;

int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t return_pc);
int interp_enter_compiled(CPUState* ctx, uint32_t target);
int psx_call_contract(CPUState* ctx, uint32_t return_pc, uint32_t saved_sp);
int dirty_ram_finish_call_return(CPUState* ctx, uint32_t return_pc, uint32_t* next_pc);
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_pc, uint32_t* next_pc);
int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int32_t site);
uint32_t dirty_ram_interp_is_active(void);
int32_t psx_exec_phase(void);
void dirty_ram_ld_delay_flush(uint32_t gpr[32]);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
uint32_t callret_begin(CPUState* ctx, uint32_t caller_pc, uint32_t target);
void callret_end(uint32_t slot, CPUState* ctx, int32_t outcome);
int callret_armed(void);
int dirty_ram_word_looks_decodable(uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
