/* Pad and memory-card services of the open BIOS: what pad.c, card.c and card_bu.c share.
 * They run from the ROM after the reset code (OB_SVC_ROM, rom/reset.ld) with their variables
 * in the kernel's low RAM (OB_SVC_VARS), where a program never writes; the kernel reaches them
 * through its call tables only, so they call the kernel back through the A/B/C vectors
 * (svc_kcall.S). */
#ifndef OPENBIOS_PADCARD_H
#define OPENBIOS_PADCARD_H

#include <stdint.h>
#include "openbios_layout.h"

#define SIO_REG8(o) (*(volatile uint8_t*)(0xBF801040u + (o)))
#define SIO_REG16(o) (*(volatile uint16_t*)(0xBF801040u + (o)))
#define SIO_DATA SIO_REG8(0)
#define SIO_STAT SIO_REG16(4)
#define SIO_MODE SIO_REG16(8)
#define SIO_CTRL SIO_REG16(10)
#define SIO_BAUD SIO_REG16(14)
#define IRQ_STAT (*(volatile uint32_t*)0xBF801070u)
#define IRQ_MASK (*(volatile uint32_t*)0xBF801074u)

/* Kernel calls (svc_kcall.S). */
void svc_deliver_event(uint32_t cls, uint32_t spec);
int svc_enq_int(uint32_t prio, void* elem);
int svc_deq_int(uint32_t prio, void* elem);
void svc_return_from_exception(void) __attribute__((noreturn));

/* SIO byte exchange (card.c): select a port (0 or 1), exchange bytes, deselect. */
void sio_begin(int port);
void sio_end(void);
/* One byte: the reply in *reply; 1 when the device acknowledged (more bytes may follow). */
int sio_xchg(uint8_t b, uint8_t* reply);

/* Card sectors (card.c): 1 done, 0 no card or no answer, -1 the card refused (checksum,
 * frame number). The event 0xF0000011 is delivered with the result. */
int card_sector_io(int port, uint32_t sector, uint8_t* buf, int write);
extern volatile int g_card_busy;   /* the pad handler keeps off the port while set */

/* Installers. */
void pad_install(uint32_t* a, uint32_t* b);
void card_install(uint32_t* a, uint32_t* b);
void bu_install(uint32_t* a, uint32_t* b);
void pad_card_handler_start(void);
void pad_card_handler_stop(void);

static inline void svc_memcpy(void* d, const void* s, uint32_t n) {
    uint8_t* dp = (uint8_t*)d;
    const uint8_t* sp = (const uint8_t*)s;
    while (n--) *dp++ = *sp++;
}
static inline void svc_memset(void* d, int c, uint32_t n) {
    uint8_t* dp = (uint8_t*)d;
    while (n--) *dp++ = (uint8_t)c;
}

#define SET(t, i, f) (t)[i] = (uint32_t)(f)

#endif
