/* Linked-list walker of DMA channel 2: steps a chain of GP0 packets in guest RAM one word
 * per guest cycle. The engine knows nothing of the GPU; it calls a table of operations. */
#ifndef PSX_DEVICES_GPU_DMA_H
#define PSX_DEVICES_GPU_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_GPU_LL_END 0xFFFFFFu
#define DMA_GPU_LL_NODE_LIMIT 0x40000u

typedef struct GpuLinkedListWalker {
    uint8_t active;
    uint8_t phase;   /* 1 header, 2 begin node, 3 emit words; 0 idle */
    uint8_t emit;
    uint8_t aborted;
    uint32_t head;
    uint32_t current;
    uint32_t next;
    uint32_t node_words;
    uint32_t node_done;
    uint32_t wait;
    uint32_t nodes;
    uint32_t node_limit;
    uint32_t steps;
    int32_t rank;
} GpuLinkedListWalker;

/* Every slot but read_word may be null. */
typedef struct GpuLinkedListOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t addr);
    uint32_t (*read_word)(void* ctx, uint32_t addr);
    void (*observe_header)(void* ctx, uint32_t addr, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t addr, uint32_t word_count);
    void (*emit_word)(void* ctx, uint32_t addr, uint32_t word);
    void (*complete)(void* ctx, int aborted);
} GpuLinkedListOps;

void dma_gpu_ll_start(GpuLinkedListWalker* walker, uint32_t head, uint32_t node_limit);
void dma_gpu_ll_cancel(GpuLinkedListWalker* walker);
uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalker* walker);
void dma_gpu_ll_advance(GpuLinkedListWalker* walker, uint32_t cycles, const GpuLinkedListOps* ops,
                        void* ctx);

#ifdef __cplusplus
}
#endif

#endif
