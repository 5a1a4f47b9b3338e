// Shared between the DMA controller and its diagnostics file.
#ifndef PSX_DEVICES_DMA_INTERNAL_H
#define PSX_DEVICES_DMA_INTERNAL_H

#include <stdint.h>

#include "devices/dma/dma.h"
#include "devices/dma/dma_diag.h"

struct DmaChannelRegs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
};

extern DmaChannelRegs dma_channels[7];
extern uint32_t dma_dpcr;
extern uint32_t dma_dicr;              // stored bits; bit 31 is computed on read
extern DmaGpuOtStats dma_gpu_ot_stats;
extern uint64_t dma_gpu_walk_start_cycle;
extern uint64_t dma_open_bus_reads;
extern uint64_t dma_open_bus_writes;

uint32_t dma_dicr_computed(void);

void dma_diag_reset(void);
// One trace record from the current register state.
void dma_diag_trace(uint32_t kind, int32_t ch, uint32_t words, uint32_t reg_addr, uint32_t value,
                    uint32_t mask, uint32_t dicr_before, uint32_t istat_before);
// CD-ROM transfer history: one open record at a time.
void dma_diag_cd_open(uint32_t words_requested);
void dma_diag_cd_word(uint32_t word);
void dma_diag_cd_close(int completed);
void dma_diag_cd_log(int32_t lba, uint32_t dest, uint32_t size);

#endif
