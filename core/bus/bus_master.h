/* The bus's record of a DMA transfer holding it: the DMA controller steps the depth around
 * every start or advance it runs and names the guest pc that started the channel; the bus and
 * the exception code read both. Plain C, includes only the slow-path word. */
#ifndef PSX_CORE_BUS_MASTER_H
#define PSX_CORE_BUS_MASTER_H

#include <stdint.h>
#include "core/bus/slow_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a DMA start or advance runs; the guest pc of the store that started the
 * running channel. */
extern int32_t g_dma_exec_depth;
extern uint32_t g_dma_initiator_pc;
/* The depth's steps around a start or advance (they keep the slow-path word). */
static inline void dma_exec_enter(void) { PSX_SLOW_SWITCH_SET(g_dma_exec_depth, PSX_SLOW_DMA_EXEC, g_dma_exec_depth + 1); }
static inline void dma_exec_leave(void) { PSX_SLOW_SWITCH_SET(g_dma_exec_depth, PSX_SLOW_DMA_EXEC, g_dma_exec_depth - 1); }
static inline void dma_exec_reset(void) { PSX_SLOW_SWITCH_SET(g_dma_exec_depth, PSX_SLOW_DMA_EXEC, 0); }

#ifdef __cplusplus
}
#endif

#endif
