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
 * instruction runs as exec_one_fetched runs it, until one is a control transfer, unsupported or
 * an MTC0, or falls through to a pc off pc's 4 KiB page, equal to stop_pc (0 = none) or
 * (watch_rows) where the game table may have a row; or until max (>= 1) instructions ran. The
 * last instruction run is reported for its caller's own checks. */
typedef struct InterpStretch {
    uint32_t count;  /* instructions run, the last one included */
    uint32_t pc;     /* address and word of the last one */
    uint32_t word;
    uint32_t next;   /* its fall-through pc */
    int transfer;    /* what exec_one_fetched returned for it */
} InterpStretch;
void interp_run_stretch(CPUState* ctx, uint32_t pc, uint32_t max, uint32_t stop_pc, int watch_rows,
                        InterpStretch* out);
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
