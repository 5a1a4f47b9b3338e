// SIO port placeholder: no pad or card is attached yet, so the port stays idle.
#include "devices/sio.h"

extern "C" {

void sio_init(void) {}
uint32_t sio_read(uint32_t) { return 0; }
void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t sio_get_seq(void) { return 0; }
int sio_card_protocol_active(void) { return 0; }
int sio_card_should_hold_imask_bit7(void) { return 0; }
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
int sio_hold_present_for_card(void) { return 0; }
void sio_yel_card_unstick_pump(void) {}
uint32_t sio_snapshot_bytes(void) { return 0; }
void sio_snapshot_write(uint8_t*) {}
int sio_snapshot_read(const uint8_t*, uint32_t) { return 0; }

}
