/* Multiplier/divider and GTE timing: result latencies and the stalls of
 * MFHI/MFLO and GTE register accesses. Called by generated code, overlay
 * shards and the interpreter. */
#ifndef PSX_CORE_MULDIV_H
#define PSX_CORE_MULDIV_H

#include <stdint.h>
#include "core/psx_abi.h"
#include "core/timing/cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles by leading-zero count of an operand that always has bit 10 set. */
extern const uint8_t PSX_MULT_TAB24[32];
/* Cycles by GTE command number (low 6 bits of the command word). */
extern const uint8_t PSX_GTE_LAT_M1[64];

#define PSX_DIV_LATENCY 37u

uint32_t psx_mult_latency_s(int32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
/* HI/LO ready at psx_cycle_count + latency (the pending batch not included). */
void psx_muldiv_set(CPUState* ctx, uint32_t latency);
/* Before MFHI/MFLO: waits for the result, a one-cycle wait is free. */
void psx_muldiv_stall(CPUState* ctx);

/* The three above in inline form, for generated code; the functions call these. A negative
 * signed operand counts by its one's complement. */
static inline uint32_t psx_mult_latency_u_fast(uint32_t rs) {
#if defined(__GNUC__) && !defined(__TINYC__)
    return PSX_MULT_TAB24[__builtin_clz(rs | 0x400u)];
#else
    return psx_mult_latency_u(rs);
#endif
}
static inline uint32_t psx_mult_latency_s_fast(int32_t rs) {
    return psx_mult_latency_u_fast((uint32_t)(rs ^ (rs >> 31)));
}
static inline void psx_muldiv_set_fast(CPUState* ctx, uint32_t latency) {
    ctx->muldiv_ready_cycle = psx_cycle_count + latency;
}
/* psx_muldiv_stall inline, for generated code. */
static inline void psx_muldiv_stall_fast(CPUState* ctx) {
    const uint64_t ready = ctx->muldiv_ready_cycle;
    const uint64_t now = psx_cycle_count;
    uint32_t d;
    uint8_t* slot;
    if (ready <= now) return;
    if (ready == now + 1) {
        ctx->muldiv_ready_cycle = now;
        return;
    }
    d = (uint32_t)(ready - now);
    slot = &ctx->read_absorb[ctx->read_absorb_which];
    *slot = *slot > d ? (uint8_t)(*slot - d) : 0;
    psx_advance_cycles_fast(d);
}

uint32_t psx_gte_cmd_latency(uint32_t command);
/* A new command waits for the previous one, then occupies the GTE. */
void psx_gte_set(CPUState* ctx, uint32_t latency);
/* Before MTC2/CTC2/LWC2/SWC2. */
void psx_gte_stall(CPUState* ctx);
/* Before MFC2/CFC2: the wait becomes the target register's absorb credit. */
void psx_gte_read(CPUState* ctx, uint32_t target_reg);

#ifdef __cplusplus
}
#endif

#endif
