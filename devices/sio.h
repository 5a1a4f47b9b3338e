/* SIO port (pads and memory cards) as the core sees it. Until the port is built the registers
 * read 0, writes are dropped, no interrupt is ever scheduled (sio_cycles_to_irq answers
 * 0xFFFFFFFF), the progress counter stays 0 and no card transfer is ever in progress. Plain C. */
#ifndef PSX_DEVICES_SIO_H
#define PSX_DEVICES_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sio_init(void);
/* Register access for 0x1F801040..0x1F80105F (guest physical address). */
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
/* Pending-work step run on every register access and by the I_STAT read (0 = no time passes). */
void sio_tick(uint32_t cycles);

/* Device contract: advance and next-interrupt query (mask = I_MASK or 0xFFFFFFFF). */
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);

/* Progress counter (VBLANK hold while a card transfer progresses). */
uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);

/* Memory-card transaction watch. */
int sio_card_should_hold_imask_bit7(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
int sio_hold_present_for_card(void);
void sio_yel_card_unstick_pump(void);

/* Snapshot (savestate section 13). */
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t* buf);
int sio_snapshot_read(const uint8_t* buf, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
