// Multiplier/divider and GTE result latencies and their stalls.
// Hidden visibility: the statically linked runtime reaches these globals directly rather
// than through the global offset table.
#include "core/psx_abi.h"
PSX_HIDDEN_BEGIN
#include "core/cpu/muldiv.h"
#include "core/timing/cycles.h"
PSX_HIDDEN_END

extern "C" {

const uint8_t PSX_MULT_TAB24[32] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, // 0-11: operand >= 0x100000
    10, 10, 10, 10, 10, 10, 10, 10, 10,             // 12-20: >= 0x800
    7, 7, 7,                                        // 21 (22, 23 never read)
    0, 0, 0, 0, 0, 0, 0, 0,
};

const uint8_t PSX_GTE_LAT_M1[64] = {
    /* 0x00 */ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /* 0x10 */ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /* 0x20 */ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /* 0x30 */ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

// The header's inline forms hold the rules (the operand always has bit 10 set, so the count is
// at most 21; a negative operand counts by its one's complement).
uint32_t psx_mult_latency_s(int32_t rs) { return psx_mult_latency_s_fast(rs); }

uint32_t psx_mult_latency_u(uint32_t rs) { return psx_mult_latency_u_fast(rs); }

void psx_muldiv_set(CPUState* ctx, uint32_t latency) { psx_muldiv_set_fast(ctx, latency); }

void psx_muldiv_stall(CPUState* ctx) { psx_muldiv_stall_fast(ctx); }

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3Fu]; }

void psx_gte_set(CPUState* ctx, uint32_t latency) {
    if (ctx->gte_ready_cycle > psx_cycle_count)
        psx_advance_cycles_fast(static_cast<uint32_t>(ctx->gte_ready_cycle - psx_cycle_count));
    ctx->gte_ready_cycle = psx_cycle_count + latency;
}

void psx_gte_stall(CPUState* ctx) {
    if (ctx->gte_ready_cycle > psx_cycle_count)
        psx_advance_cycles_fast(static_cast<uint32_t>(ctx->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_read(CPUState* ctx, uint32_t target_reg) {
    if (ctx->gte_ready_cycle > psx_cycle_count) {
        const uint32_t d = static_cast<uint32_t>(ctx->gte_ready_cycle - psx_cycle_count);
        ctx->load_delay_absorb = d;
        psx_advance_cycles_fast(d);
    } else {
        ctx->load_delay_absorb = 0;
    }
    ctx->load_delay_reg = static_cast<uint8_t>(target_reg);
}

} // extern "C"
