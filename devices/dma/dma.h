/* The DMA room: the controller, its channels and the GPU linked-list walker (gpu_dma.h); it may
 * call the bus, the interrupt controller (core/sched/irq.h) and the devices it feeds. Debug
 * records: dma_diag.h. DMA controller: seven channels between guest RAM and the devices (0 MDEC in, 1 MDEC out,
 * 2 GPU, 3 CD-ROM, 4 SPU, 5 PIO, 6 ordering-table clear). Register side for the bus, time side
 * for the device catch-up, snapshot trio for savestates. Plain C so any unit can include it. */
#ifndef PSX_DEVICES_DMA_H
#define PSX_DEVICES_DMA_H

#include <stdint.h>
#include "core/bus/bus_master.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_SNAPSHOT_BYTES 253u

void dma_init(void);

/* Registers 0x1F801080..0x1F8010FF; addr is the physical word address. */
uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
/* Byte-lane form for 8- and 16-bit stores: value already shifted into its lanes. */
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);

/* Time side. Each query answers guest cycles until the next event, 0 = due now,
 * 0xFFFFFFFF = none. */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);

/* 1 while a CD-ROM to RAM transfer is running and may move data. */
int dma_cdrom_transfer_active(void);

uint32_t dma_get_dicr(void); /* bit 31 computed */
uint32_t dma_get_dpcr(void);

uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t* buf);
int dma_snapshot_read(const uint8_t* buf, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
