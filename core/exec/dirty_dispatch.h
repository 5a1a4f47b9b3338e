/* Dirty-RAM dispatch: runs guest code that has no trusted compiled body (the game's compiled
 * functions while the text guard allows them, native overlay shards, else the interpreter over
 * RAM), and the call protocol between interpreted and compiled code. */
#ifndef PSX_CORE_DIRTY_DISPATCH_H
#define PSX_CORE_DIRTY_DISPATCH_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_dirty_interp_active;
extern int32_t g_exec_phase; /* 1 interpreting, 3 compiled code entered from here */
extern int32_t g_mixed_depth;
extern int32_t g_nl_exit_code;
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;
extern uint32_t g_async_rfe_resume_pc;
extern uint64_t g_async_rfe_fire_count;
extern uint32_t g_dirty_interp_chain_target;

/* Statistics. */
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_pczero_count;
extern uint32_t g_pczero_latched;

typedef struct PsxDirtyUnsupported {
    uint32_t entry_pc, ra, sp;
    uint64_t insns_run;
    uint32_t pc, word;
    const char* reason;
} PsxDirtyUnsupported;
extern PsxDirtyUnsupported g_dirty_ram_unsupported_last;

typedef struct PsxPcZeroLatch {
    uint32_t address, ra, in_exception, async_rfe_pc, safe_resume_pc;
} PsxPcZeroLatch;
extern PsxPcZeroLatch g_pczero_first;

typedef struct PsxDirtyPcRecord {
    uint32_t pc;   /* physical */
    uint32_t used; /* 0 = free slot */
    uint64_t dispatches, insns, fresh_entries;
    uint32_t resident_crc;
    uint8_t resident_flag;
    uint32_t ra;
} PsxDirtyPcRecord;
#define PSX_DIRTY_PC_TABLE_SIZE 262144u
/* The whole per-entry-pc table (PSX_DIRTY_PC_TABLE_SIZE slots, pc 0 = empty). */
const PsxDirtyPcRecord* dirty_ram_pc_table(void);
/* Record of a physical pc, or NULL when it was never entered (or found no free slot). */
const PsxDirtyPcRecord* dirty_ram_pc_record(uint32_t physical_pc);

/* Dirty-block log: the latest block the interpreter entered from a dispatch, kept while the
 * debug server is active (a normal run pays one test of its switch). */
typedef struct PsxDirtyBlockRecord {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} PsxDirtyBlockRecord;
/* The number of entries logged; *last (when given) gets the latest (zeros while none). */
uint64_t dirty_ram_block_log(PsxDirtyBlockRecord* last);

int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t return_pc);
/* The same, called by the dispatch loop bound to img, which dispatches whatever pc this hands
 * back: the interpreter may then carry on across jumps into game code that the loop would hand
 * straight back here, doing on the way what that round trip would do. */
struct PsxDispatchImage;
/* The loop's call for game text outside the shell on a page without image rows: as
 * dirty_ram_dispatch_in_loop, made once more when it found nothing to run and the page was dirty
 * before the first try. 0 = nothing ran (the target is unknown). */
int dirty_ram_dispatch_text(CPUState* ctx, uint32_t target, uint32_t return_pc, const struct PsxDispatchImage* img);
/* Runs begun that way (each stands for one dispatch the loop did not have to make). */
extern uint64_t g_dirty_ram_jump_runs;
/* On by default; off, every such jump goes back to the loop (block-by-block, for comparison). */
void dirty_ram_set_jump_fast_path(int on);
int dirty_ram_dispatch_in_loop(CPUState* ctx, uint32_t target, uint32_t return_pc, const struct PsxDispatchImage* img);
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
/* Diagnostic aids a debug client sets and reads (nothing in the dispatcher records into them in
 * this build): the instruction gate, the instruction-log freeze with its nth visit, the freeze
 * target with its register snapshot, the s3 write watch, the ra-load watch and the call/return
 * window with its 64-record ring. */
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
extern uint64_t g_dirty_ram_insn_log_seq;
extern uint32_t g_insn_freeze_on_target;
extern int32_t g_freeze_snap_valid;
extern uint32_t g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_freeze_snap_gpr[32];
extern uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
extern int32_t g_s3_smear_valid;
extern uint32_t g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
extern uint32_t g_ra_load_watch;
extern int32_t g_ra_load_snap_valid;
extern uint32_t g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr,
    g_ra_load_snap_gpr[32];
typedef struct PsxCallRetRecord {
    uint64_t cycle;
    uint32_t frame, pc, target, path, sp_before, ra_before, s0_before, s3_before;
    uint32_t pc_after, ra_after, sp_after, s0_after, s3_after, v0_after;
    uint32_t bail, rfe, escape, in_exception, static_delta, blocks_delta, exc_delta, last_func;
} PsxCallRetRecord;
#define PSX_CALLRET_RING_SIZE 64u
extern uint32_t g_callret_lo, g_callret_hi;
extern uint64_t g_callret_seq;
extern PsxCallRetRecord g_callret_ring[PSX_CALLRET_RING_SIZE];
uint32_t callret_begin(CPUState* ctx, uint32_t caller_pc, uint32_t target);
void callret_end(uint32_t slot, CPUState* ctx, int32_t outcome);
int callret_armed(void);
int dirty_ram_word_looks_decodable(uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
