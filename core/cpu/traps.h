/* Traps, kernel calls and unknown dispatch targets. */
#ifndef PSX_CORE_TRAPS_H
#define PSX_CORE_TRAPS_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SYSCALL; the code is a0. 0 = continue after the SYSCALL, 1 = control went
 * elsewhere (next pc in ctx->pc). The caller stores the address after the
 * SYSCALL in ctx->pc first. */
uint32_t psx_syscall(CPUState* ctx);
/* BREAK: fatal. */
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
/* ADD/ADDI/SUB overflow from generated BIOS code: fatal, reports ctx->pc. */
void psx_arith_overflow(CPUState* ctx);
/* Misaligned access from generated BIOS code: the first three calls are
 * fatal with a report; later calls do nothing. */
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);
/* No compiled function for target; key is the dispatcher's canonical key.
 * Leaves the next pc in ctx->pc (or stops the run). */
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t key);

extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;

#ifdef __cplusplus
}
#endif

#endif
