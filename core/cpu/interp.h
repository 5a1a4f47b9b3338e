/* MIPS R3000A interpreter: one instruction at a time against the CPU
 * context, with the same cycle, load-delay and call side effects as the
 * translated code. */
#ifndef PSX_CORE_INTERP_H
#define PSX_CORE_INTERP_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Executes the instruction word insn at pc. Returns 0 on fall-through
 * (*next_pc = pc + 4), 1 when control changed or the instruction is
 * unsupported (next pc in ctx->pc; after an unsupported instruction ctx->pc
 * is unchanged and g_unsupported_seen is set). */
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_pc);
/* Fetches the word at pc from RAM and runs it as a delay slot; refuses a
 * branch or jump there ("control-transfer in delay slot"). */
void exec_delay_slot(CPUState* ctx, uint32_t pc);
/* Straight-line run for the dirty-RAM route: from pc (word-aligned, in the 2 MiB RAM) each
 * instruction runs as exec_one_fetched runs it, until one is a control transfer, unsupported, an
 * MTC0 or a call that came back (to go on at its pc + 8), or falls through to a pc off pc's 4 KiB
 * page, equal to stop_pc (0 = none) or (watch_rows) where the game table may have a row; or until
 * max (>= 1) instructions ran. The last instruction run is reported for its caller's own checks.
 * With follow set, a transfer whose steps on the route would only go on interpreting at its
 * target takes those steps here (the counts, the interrupt check at the target) and the run goes
 * on there; a transfer whose steps are begun here but could not be finished is reported with
 * checked set. */
typedef struct InterpRoad {
    uint32_t stop_pc;
    int watch_rows;
    int follow;            /* transfers may be followed (the route's entry is above the kernel area) */
    uint64_t* insns;       /* the route's instruction count for this run */
    uint64_t* last_pump;   /* g_dirty_ram_insns_run at its last interrupt pump */
} InterpRoad;
typedef struct InterpStretch {
    uint32_t count;  /* instructions run since the last transfer followed, the last one included */
    uint32_t pc;     /* address and word of the last one */
    uint32_t word;
    uint32_t next;   /* its fall-through pc */
    int transfer;    /* what exec_one_fetched returned for it */
    int followed;    /* a transfer was followed (the last instructions ran on its target's page) */
    /* 0: the caller takes the last instruction's steps; else the last instruction was a transfer
     * that is counted and whose interrupt check at ctx->pc ran: 1 control stays there, 2 it does
     * not (a bail is pending or the check redirected). */
    int checked;
    uint32_t target; /* checked: the transfer's target as the check saw it */
} InterpStretch;
void interp_run_stretch(CPUState* ctx, uint32_t pc, uint32_t max, InterpRoad* road, InterpStretch* out);
/* Transfers are followed inside stretches (default on); off, each goes back to the route's loop
 * (for comparison). */
void interp_set_transfer_follow(int on);
/* Transfers followed that way. */
extern uint64_t g_interp_transfers_followed;
/* Little-endian RAM word at offset (masked to 2 MiB). */
uint32_t fetch_word(uint32_t offset);

/* Register set (bit n = rn, bit 31 for an implicit r31 link) an instruction
 * names, built from the opcode and SPECIAL role tables. */
uint32_t psx_cyc_dep_res_mask(uint32_t insn);

/* Unsupported-instruction report; the caller clears g_unsupported_seen
 * before each instruction. */
extern uint8_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;

/* Instructions executed by exec_one_fetched, delay slots included. */
extern uint64_t g_interp_executed;


#ifdef __cplusplus
}
#endif

#endif
