/* Memory-card services: the SIO byte exchange shared with the pads, sector read and write
 * (0x52 / 0x57 after the select byte 0x81), InitCARD2/StartCARD2/StopCARD2, _card_read,
 * _card_write, _card_info, _card_status, _card_wait and _new_card. A sector call runs its
 * transfer to the end before it returns, then delivers the card event 0xF0000011 (0x0004
 * done, 0x2000 new card, 0x8000 no card, 0x8001 refused); the status calls never see a card
 * busy. */
#include "padcard.h"

#define CARD_HW_CLASS 0xF0000011u
#define ST_READY 0x01u
#define ST_TIMEOUT 0x11u
#define ST_ERROR 0x21u

volatile int g_card_busy;
static uint32_t s_ctrl;
static int s_card_on;
static int s_ignore_new;
static uint32_t s_status[2];

void sio_begin(int port) {
    s_ctrl = 0x1003u | (port ? 0x2000u : 0u);
    SIO_CTRL = (uint16_t)s_ctrl;
}

void sio_end(void) { SIO_CTRL = 0; }

int sio_xchg(uint8_t b, uint8_t* reply) {
    IRQ_STAT = ~0x80u;
    SIO_DATA = b;
    for (int i = 0; i < 4000 && !(SIO_STAT & 2u); ++i) {}
    *reply = SIO_DATA;
    /* The ACK raises the port's interrupt request (stat bit 9) about 170 cycles later. One
     * turn of this loop takes well over 4 cycles even from a cache, so 200 turns wait several
     * times that long; an empty port costs no more than that at every VBLANK. */
    int acked = 0;
    for (int i = 0; i < 200 && !acked; ++i) acked = (SIO_STAT & 0x200u) != 0;
    if (!acked) return 0;
    IRQ_STAT = ~0x80u;
    SIO_CTRL = (uint16_t)(s_ctrl | 0x10u);
    return 1;
}

static int slot_of(uint32_t port) { return (port >= 0x10u ? (port >> 4) : port) & 1; }

/* The frame transfer itself; 1 done, 0 nothing answered, -1 refused. *flag gets the card's
 * flag byte (0x08 until the first write through this port). */
static int transfer(int slot, uint32_t sector, uint8_t* buf, int write, uint8_t* flag) {
    uint8_t r, msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
    if (!sio_xchg(0x81, &r)) return 0;
    if (!sio_xchg(write ? 0x57 : 0x52, flag)) return 0;
    if (!sio_xchg(0, &r) || r != 0x5A || !sio_xchg(0, &r) || r != 0x5D) return 0;
    if (!sio_xchg(msb, &r) || !sio_xchg(lsb, &r)) return -1;
    uint8_t sum = msb ^ lsb;
    (void)slot;
    if (write) {
        for (int i = 0; i < 128; ++i) {
            if (!sio_xchg(buf[i], &r)) return -1;
            sum ^= buf[i];
        }
        if (!sio_xchg(sum, &r) || !sio_xchg(0, &r) || !sio_xchg(0, &r)) return -1;
        sio_xchg(0, &r);
        return r == 0x47 ? 1 : -1;
    }
    if (!sio_xchg(0, &r) || r != 0x5C || !sio_xchg(0, &r) || r != 0x5D) return -1;
    if (!sio_xchg(0, &r) || r != msb || !sio_xchg(0, &r) || r != lsb) return -1;
    for (int i = 0; i < 128; ++i) {
        if (!sio_xchg(0, &buf[i])) return -1;
        sum ^= buf[i];
    }
    uint8_t check;
    if (!sio_xchg(0, &check)) return -1;
    sio_xchg(0, &r);
    return (r == 0x47 && check == sum) ? 1 : -1;
}

int card_sector_io(int slot, uint32_t sector, uint8_t* buf, int write) {
    g_card_busy = 1;
    uint8_t flag = 0;
    sio_begin(slot);
    const int got = transfer(slot, sector, buf, write, &flag);
    sio_end();
    g_card_busy = 0;
    s_status[slot & 1] = got > 0 ? ST_READY : (got == 0 ? ST_TIMEOUT : ST_ERROR);
    svc_deliver_event(CARD_HW_CLASS, got > 0 ? 0x0004u : (got == 0 ? 0x8000u : 0x8001u));
    return got;
}

static int card_read(uint32_t port, uint32_t sector, uint8_t* buf) {
    if (sector > 0x3FFu || !buf) return 0;
    card_sector_io(slot_of(port), sector, buf, 0);
    return 1;
}

static int card_write(uint32_t port, uint32_t sector, uint8_t* buf) {
    if (sector > 0x3FFu || !buf) return 0;
    card_sector_io(slot_of(port), sector, buf, 1);
    return 1;
}

/* Card probe with the get-ID command: done, new card (flag byte 0x08, reported once until
 * _new_card) or no card. */
static int card_info(uint32_t port) {
    const int slot = slot_of(port);
    uint8_t r, flag = 0, id[4];
    g_card_busy = 1;
    sio_begin(slot);
    int ok = sio_xchg(0x81, &r) && sio_xchg(0x53, &flag) && sio_xchg(0, &r) && sio_xchg(0, &r);
    for (int i = 0; ok && i < 4; ++i) ok = sio_xchg(0, &id[i]) || i == 3;
    sio_end();
    g_card_busy = 0;
    uint32_t spec = 0x8000u;
    if (ok) {
        spec = (flag == 0x08 && !s_ignore_new) ? 0x2000u : 0x0004u;
        s_ignore_new = 0;
    }
    s_status[slot] = ok ? ST_READY : ST_TIMEOUT;
    svc_deliver_event(CARD_HW_CLASS, spec);
    return 1;
}

static int new_card(void) {
    s_ignore_new = 1;
    return 1;
}

static uint32_t card_status(uint32_t slot) { return s_status[slot_of(slot)]; }

static int init_card2(uint32_t pad_enable) {
    (void)pad_enable;
    s_card_on = 0;
    s_status[0] = s_status[1] = ST_READY;
    return 1;
}

static int start_card2(void) {
    s_card_on = 1;
    pad_card_handler_start();
    return 1;
}

static int stop_card2(void) {
    s_card_on = 0;
    return 1;
}

void card_install(uint32_t* a, uint32_t* b) {
    (void)a;
    s_status[0] = s_status[1] = ST_READY;
    SET(b, 0x4A, init_card2);
    SET(b, 0x4B, start_card2);
    SET(b, 0x4C, stop_card2);
    SET(b, 0x4D, card_info);
    SET(b, 0x4E, card_write);
    SET(b, 0x4F, card_read);
    SET(b, 0x50, new_card);
    SET(b, 0x5C, card_status);
    SET(b, 0x5D, card_status);
}
