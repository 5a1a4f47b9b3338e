/* The SIO room: the serial port, pads, memory cards and their image files (memcard.h), the card
 * watch; it may call the bus, guest time and the interrupt controller (core/sched/irq.h).
 * Debug records: sio_diag.h. SIO0: the serial port of the two controller ports (0x1F801040-0x1F80104F), with a pad and a
 * memory card on each, the byte timing and ACK interrupt (line 7), the card transaction watch
 * and the snapshot (savestate section 13). Memory-card images and files: devices/sio/memcard.h.
 * Plain C. */
#ifndef PSX_DEVICES_SIO_H
#define PSX_DEVICES_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles of one byte exchange, and from its end to the device's ACK. */
#define SIO_BYTE_CYCLES 1088u
#define SIO_ACK_DELAY_CYCLES 170u

void sio_init(void);
/* Register access for 0x1F801040..0x1F80104F (guest physical address). */
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
/* Pending-work step run on every register access and by the I_STAT read (0 = no time passes). */
void sio_tick(uint32_t cycles);
void sio_tick_quantum(void);
/* Forget the cached PSX_SIO_PAD_SYNC_RX and PSX_YEL_CARD_UNSTICK switches. */
void sio_env_reset_for_tests(void);

/* Device contract: advance and next-interrupt query (mask = I_MASK or 0xFFFFFFFF). */
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);

/* Progress counter (bytes exchanged) and whether a card transaction is in progress. */
uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);

/* Pads, host side (n = port 0 or 1; other n are ignored). Buttons are active low. */
void sio_set_pad_state_slot(int n, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int n, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int n, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int n, int analog);
void sio_set_pad_connected(int n, int on);
void sio_connect_pad(int n);
void sio_set_pad_config_capable(int n, int on);
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
uint8_t sio_get_pad_rumble(int n, uint8_t* small_motor, uint8_t* large_motor);
uint16_t sio_get_pad_buttons_slot(int n);
uint16_t sio_get_pad_buttons(void);
int sio_get_pad_connected(int n);
int sio_get_pad_analog(int n);
void sio_get_pad_sticks(int n, uint8_t out[4]);
/* Both pads into the fixed state a netplay session starts from (the count is not used). */
void sio_netplay_canonicalize_session_pads(int count);
/* No multitap exists: these report none and store nothing but the analog flag. */
void sio_set_multitap(int on);
void sio_set_multitap_port(int second_port);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int port);
int sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);

/* Memory-card transaction watch. */
int sio_card_should_hold_imask_bit7(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
int sio_hold_present_for_card(void);
void sio_yel_card_unstick_pump(void);
int sio_should_defer_thread_switch(void);

/* Snapshot (savestate section 13): 557 bytes; the reader also takes the older 541-byte form
 * and refuses anything else, or any field out of range, before applying a byte. */
#define SIO_SNAPSHOT_BYTES 557u
#define SIO_SNAPSHOT_BYTES_NO_RUMBLE 541u
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t* buf);
int sio_snapshot_read(const uint8_t* buf, uint32_t len);
void sio_snapshot_section_ends(uint32_t out[5]);

#ifdef __cplusplus
}
#endif

#endif
