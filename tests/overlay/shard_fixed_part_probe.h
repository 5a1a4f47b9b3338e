/* Test access to the shard fixed part's local routines (shard_fixed_part_probe.c). */
#ifndef PSX_TESTS_OVERLAY_SHARD_FIXED_PART_PROBE_H
#define PSX_TESTS_OVERLAY_SHARD_FIXED_PART_PROBE_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
int overlay_abi(void);
uint64_t overlay_pair_id(void);
/* The table is copied, so a slot the host changes afterwards takes effect only with another call. */
void overlay_init(const OverlayHostCallbacks* table);
void overlay_flush_cycles(void);
#endif
uint32_t shard_probe_pending(void);
/* A sum that would wrap 32 bits charges the old count first: 0xFFFFFFF0 plus 0x20 hands over
   0xFFFFFFF0 and leaves 0x20 pending. */
void shard_probe_add(uint32_t n);
void shard_probe_step(CPUState* ctx, uint32_t mask);
uint32_t shard_probe_lwl(CPUState* ctx, uint32_t a, uint32_t old);
uint32_t shard_probe_lwr(CPUState* ctx, uint32_t a, uint32_t old);
void shard_probe_swl(CPUState* ctx, uint32_t a, uint32_t v);
void shard_probe_swr(CPUState* ctx, uint32_t a, uint32_t v);
/* With a margin of 3, 0xFFFF against 5 is compared as 2 < 11 and gives 1. */
int32_t shard_probe_sltiu(uint32_t a, uint32_t imm);
void* shard_probe_bail_pointer(int which);
uint32_t shard_probe_gte_read_data(CPUState* ctx, uint32_t reg);
void shard_probe_check_at(CPUState* ctx, uint32_t pc);
void shard_probe_fetch(CPUState* ctx, uint32_t pc);
int shard_probe_slice(CPUState* ctx, uint32_t block_pc, uint32_t count);
#ifdef __cplusplus
}
#endif

#endif
