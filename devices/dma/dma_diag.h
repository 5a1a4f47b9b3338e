/* DMA diagnostics: the controller's debug snapshot, the GPU ordering-table walk statistics,
 * the transfer trace and CD-ROM transfer history rings. Read by the debug tools only; the bus,
 * the catch-up and savestates use devices/dma/dma.h. */
#ifndef PSX_DEVICES_DMA_DIAG_H
#define PSX_DEVICES_DMA_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr;
    uint32_t initiator_pc;
    uint8_t async_active;     /* MDEC/CD-ROM entry active */
    uint8_t delayed_active;
    uint16_t reserved;
    uint32_t async_remaining;
    uint32_t delayed_countdown;
} DmaDebugChannel;

typedef struct DmaDebugState {
    DmaDebugChannel ch[7];
    uint32_t dpcr;
    uint32_t dicr;            /* bit 31 computed */
    int32_t exec_depth;
    int32_t current_channel;  /* -1 when idle */
    uint32_t current_madr, current_bcr, current_initiator_pc;
    uint8_t walker_active, walker_phase;
    uint16_t reserved;
    uint32_t walker_current, walker_nodes;
    int32_t walker_rank;
    uint64_t open_bus_reads, open_bus_writes;
} DmaDebugState;

typedef struct DmaGpuOtCancel {
    uint32_t pc, chcr, nodes, words, cycles, polls;
} DmaGpuOtCancel;

typedef struct DmaGpuOtStats {
    uint64_t starts, starts_dropped, completes, cancels;
    uint32_t nodes_last, nodes_max, words_last, words_max;
    uint64_t cycles_last, cycles_max;
    uint64_t reads_total, reads_in_walk;
    uint32_t polls;
    uint32_t cancel_head; /* running count of cancels written to the ring */
    DmaGpuOtCancel cancel_ring[8];
} DmaGpuOtStats;

typedef struct DmaTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;     /* 'S' start, 'C' complete, 'W' DICR write */
    int32_t channel;   /* -1 for a DICR write */
    uint32_t words;
    uint32_t reg_addr; /* 0x1F8010F4 for a DICR write, else 0 */
    uint32_t value;
    uint32_t write_mask;
    uint32_t madr, bcr, chcr, dpcr;
    uint32_t dicr_before, dicr_after;
    uint32_t istat_before, istat_after;
    uint32_t guest_function;
    uint32_t store_pc;
} DmaTraceRecord;

#define DMA_TRACE_RING 16384u
#define DMA_CDROM_HISTORY_RING 8192u
#define DMA_CD_LOG_RING 65536u

typedef struct DmaCdromHistoryRecord {
    uint64_t seq;
    uint32_t frame_start, frame_end;
    uint32_t addr_start, addr_final;
    uint32_t words_requested, words_moved;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end, istat_start, istat_end;
    uint32_t guest_function, store_pc;
    int32_t lba, sector_size, read_pos_start, read_pos_end;
    uint8_t mode, avail_start, avail_end, completed;
    uint32_t first_words[16];
    uint32_t last_words[16];
    uint32_t first_count, last_count;
} DmaCdromHistoryRecord;

void dma_debug_get_state(DmaDebugState* out);
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out);
/* Copy the whole ring (DMA_TRACE_RING records, slot = seq mod size); returns the running count. */
uint64_t dma_debug_get_trace(DmaTraceRecord* out);
uint64_t dma_debug_get_cdrom_history(DmaCdromHistoryRecord* out);
void dma_debug_clear_trace(void);
void dma_debug_clear_cdrom_history(void);
uint32_t cd_dma_log_get_total(void);
/* index counts from 0 over all entries ever written; outside the last 65536: lba = -1. */
void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size);

#ifdef __cplusplus
}
#endif

#endif
