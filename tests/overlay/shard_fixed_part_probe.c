/* The shard's fixed part compiled into a test, with its local routines reachable. */
#define OVERLAY_SHARD_PAIR_ID 0x1122334455667788ull
#include "shard/overlay_shard.h"
#include "shard/overlay_shard.c"

#include "tests/overlay/shard_fixed_part_probe.h"

/* Reading the counter directly leaves the pending cycles as they are, so a test can look between
   two steps without changing the result. */
uint32_t shard_probe_pending(void) { return s_pending_cycles; }
void shard_probe_add(uint32_t n) { psx_advance_cycles(n); }
void shard_probe_step(CPUState* ctx, uint32_t mask) { psx_cyc_step(ctx, mask); }
/* LWL fills only part of a register, so old supplies the rest: with a & 3 equal to 1, the low two
   bytes of old stay. */
uint32_t shard_probe_lwl(CPUState* ctx, uint32_t a, uint32_t old) { return psx_lwl(ctx, a, old, 8, 0); }
uint32_t shard_probe_lwr(CPUState* ctx, uint32_t a, uint32_t old) { return psx_lwr(ctx, a, old, 8, 0); }
void shard_probe_swl(CPUState* ctx, uint32_t a, uint32_t v) { psx_swl(ctx, a, v); }
void shard_probe_swr(CPUState* ctx, uint32_t a, uint32_t v) { psx_swr(ctx, a, v); }
int32_t shard_probe_sltiu(uint32_t a, uint32_t imm) { return psx_ws_cull_sltiu(a, imm); }
void* shard_probe_bail_pointer(int which)
{
    /* Any value other than 0 or 1, so 2 and -1 alike, gives the resolved pointer; a bad index is
       not reported. */
    return which == 0 ? (void*)g_psx_call_bail_p : which == 1 ? (void*)g_psx_bail_first_p : (void*)g_psx_bail_resolved_p;
}
uint32_t shard_probe_gte_read_data(CPUState* ctx, uint32_t reg) { return gte_read_data(ctx, reg); }
void shard_probe_check_at(CPUState* ctx, uint32_t pc) { psx_check_interrupts_at(ctx, pc); }
void shard_probe_fetch(CPUState* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }
/* The last argument is fixed at 0, so callers vary only the block's address and count. */
int shard_probe_slice(CPUState* ctx, uint32_t block_pc, uint32_t count) { return psx_slice_block(ctx, block_pc, count, 0); }
