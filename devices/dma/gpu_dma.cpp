// Linked-list walker of DMA channel 2: one step per guest cycle, resumable between any two
// steps, so GPU and CPU work interleave in guest time.
#include "devices/dma/gpu_dma.h"

#include <cstring>

namespace {

inline uint32_t resolve(const GpuLinkedListOps* ops, void* ctx, uint32_t addr) {
    return ops->resolve_address ? ops->resolve_address(ctx, addr) : addr;
}

// The walker is made idle before complete runs, and each caller returns straight afterwards, so a
// walk started from that callback does not consume cycles left over from this one.
void end_walk(GpuLinkedListWalker* w, const GpuLinkedListOps* ops, void* ctx, int aborted) {
    if (aborted) w->aborted = 1;
    w->active = 0;
    w->phase = 0;
    w->wait = 0;
    if (ops->complete) ops->complete(ctx, w->aborted != 0);
}

}  // namespace

void dma_gpu_ll_start(GpuLinkedListWalker* w, uint32_t head, uint32_t node_limit) {
    std::memset(w, 0, sizeof *w);
    w->active = 1;
    w->phase = 1;
    w->head = head;
    w->current = head;
    // The first header is read one cycle after the start.
    w->wait = 1;
    w->node_limit = node_limit;
    w->rank = -1;
}

void dma_gpu_ll_cancel(GpuLinkedListWalker* w) { std::memset(w, 0, sizeof *w); }

uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalker* w) {
    if (!w->active) return 0xFFFFFFFFu;
    // An active walk answers at least 1, even when its stored wait is 0.
    return w->wait > 1 ? w->wait : 1;
}

void dma_gpu_ll_advance(GpuLinkedListWalker* w, uint32_t cycles, const GpuLinkedListOps* ops,
                        void* ctx) {
    if (!ops || cycles == 0 || !w->active || !ops->read_word) return;
    if (cycles < w->wait) {
        w->wait -= cycles;
        return;
    }
    for (;;) {
        // Cannot wrap: the test above covers the first step, and the loop goes on with zero cycles
        // left only when the next wait is zero too.
        cycles -= w->wait;  // the wait that preceded this step
        uint32_t new_wait;
        switch (w->phase) {
        case 1: {
            // Bounds a list that loops back on itself: after node_limit headers the walk ends as
            // aborted.
            if (w->nodes >= w->node_limit) {
                end_walk(w, ops, ctx, 1);
                return;
            }
            w->current = resolve(ops, ctx, w->current);
            const uint32_t h = ops->read_word(ctx, w->current);
            if (ops->observe_header) ops->observe_header(ctx, w->current, h);
            // A header of 0x04012340 means four words follow and the next node is at 0x012340.
            w->node_words = h >> 24;
            w->node_done = 0;
            w->next = h & DMA_GPU_LL_END;
            w->nodes++;
            w->steps++;
            if (w->node_words > 0) {
                w->phase = 2;
                w->emit = 1;
                // A node with N words thus takes N + 1 cycles: header and begin share one, then
                // each word takes one. An empty node takes one.
                new_wait = 0;  // the node begins in the same cycle
            } else {
                // The rank counts empty nodes from 0; nodes with words leave it unchanged.
                w->rank++;
                w->emit = ops->begin_node ? (ops->begin_node(ctx, w->current, 0) != 0) : 1;
                if (w->next == DMA_GPU_LL_END) {
                    end_walk(w, ops, ctx, 0);
                    return;
                }
                w->current = resolve(ops, ctx, w->next);
                new_wait = 1;
            }
            break;
        }
        case 2:
            w->emit = ops->begin_node ? (ops->begin_node(ctx, w->current, w->node_words) != 0) : 1;
            w->phase = 3;
            new_wait = 1;
            break;
        case 3: {
            // Words follow the header, so word 0 of a node at 0x1000 is at 0x1004.
            const uint32_t addr = resolve(ops, ctx, w->current + 4u * w->node_done + 4u);
            // A node refused by begin_node still spends its cycles, but its words are neither read
            // nor emitted.
            if (w->emit) {
                const uint32_t word = ops->read_word(ctx, addr);
                if (ops->emit_word) ops->emit_word(ctx, addr, word);
            }
            w->node_done++;
            w->steps++;
            new_wait = 1;
            if (w->node_done >= w->node_words) {
                if (w->next == DMA_GPU_LL_END) {
                    end_walk(w, ops, ctx, 0);
                    return;
                }
                w->phase = 1;
                w->current = resolve(ops, ctx, w->next);
            }
            break;
        }
        default:
            end_walk(w, ops, ctx, 1);
            return;
        }
        w->wait = new_wait;
        // A callback may have cancelled the walk during this step.
        if (!w->active) return;
        if (cycles == 0 && new_wait != 0) return;
    }
}
