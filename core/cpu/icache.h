/* Instruction-cache model: 256 lines of four words, misses cost refill
 * cycles. Tags live in g_psx_icache_tv, one per cached word. */
#ifndef PSX_CORE_ICACHE_H
#define PSX_CORE_ICACHE_H

#include <stdint.h>
#include <stddef.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ICACHE_WORDS 1024u
#define PSX_ICACHE_STATE_BYTES 4096u

/* Exact word address when valid; anything else (reset value 1) is invalid. */
extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
/* -1 until first use, then 0 (model off) or 1. */
extern int32_t g_psx_icache_active;

/* PSX_ICACHE: unset/empty -> 1, first character '0' -> 0, else 1. Cached. */
int psx_icache_enabled(void);
/* Copies the switch into g_psx_icache_active and invalidates every tag. */
void psx_icache_reset(void);

/* The fetch: nothing on a hit; on a miss drops the absorbing credit and
 * charges 4 (uncached) or refills the line and charges 7 - word index. */
void psx_icache_fetch(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc);
/* Whether the fetch at pc hits: a hit changes nothing and charges nothing in every mode. */
static inline int psx_icache_hit(uint32_t pc) { return g_psx_icache_tv[(pc & 0xFFCu) >> 2] == pc; }
void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc);

/* Record/replay shadow for the overlay loader. */
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

/* Savestate section 16: the 1024 tags, u32 little-endian in index order. */
size_t psx_icache_state_size(void);
void psx_icache_state_write(uint8_t* out /* PSX_ICACHE_STATE_BYTES */);
/* 1 on success; 0 (tags unchanged) unless size is exactly 4096. */
int psx_icache_state_read(const uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
