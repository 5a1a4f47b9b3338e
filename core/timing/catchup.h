/* What the core asks of the devices beyond stepping them: a few states that decide when an
 * interrupt or a pump may run. The device catch-up (core/timing/catchup.cpp), the one place
 * where the core's time meets the devices, answers them; nothing else in core/ includes a
 * device header for these. Plain C. */
#ifndef PSX_CORE_TIMING_CATCHUP_H
#define PSX_CORE_TIMING_CATCHUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The SIO's transfer counter (it moves on every byte exchanged) and whether a memory-card
 * exchange is in progress: the VBLANK is held back while a card transfer still progresses. */
uint32_t psx_dev_sio_seq(void);
int psx_dev_card_transfer_active(void);
/* The periodic nudge of a card exchange that stopped waiting for its interrupt. */
void psx_dev_card_unstick_pump(void);
/* The SPU's control register (the sample event runs while its IRQ-enable bit is set). */
uint16_t psx_dev_spu_ctrl(void);
/* 1 while a CD-ROM to RAM DMA transfer is running and may move data. */
int psx_dev_cdrom_dma_active(void);
/* The channel, address and block word of the DMA transfer holding the bus (debug records). */
void psx_dev_dma_current(uint32_t* channel, uint32_t* madr, uint32_t* bcr);

#ifdef __cplusplus
}
#endif

#endif
