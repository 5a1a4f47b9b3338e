/* The interrupt controller's face: I_STAT and I_MASK, the lines, raising, acknowledging and
 * masking a line, and the pending test. Devices include this and call down to it; it includes
 * no device header. The VBLANK timer and the events no device owns are core/sched/interrupts.h. */
#ifndef PSX_CORE_SCHED_IRQ_H
#define PSX_CORE_SCHED_IRQ_H

#include <stdint.h>
#include "core/sched/irq_quick.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt lines (I_STAT / I_MASK bits). */
#define PSX_IRQ_VBLANK 0u
#define PSX_IRQ_CDROM 2u
#define PSX_IRQ_DMA 3u
#define PSX_IRQ_TIMER0 4u
#define PSX_IRQ_TIMER1 5u
#define PSX_IRQ_TIMER2 6u
#define PSX_IRQ_SIO 7u
#define PSX_IRQ_SPU 9u
#define PSX_IRQ_LINES_MASK 0x7FFu /* only bits 0..10 count for IP2 */
#define PSX_CAUSE_IP2 0x400u

/* The registers themselves. The bus reads them and applies the guest's acknowledge and mask
 * writes directly, then calls psx_irq_refresh_cause_ip2(). */
extern uint32_t i_stat;
extern uint32_t i_mask;

/* I_STAT |= 1 << (line & 31), refresh IP2, note (line, detail) in the device trace. */
void psx_irq_raise(uint32_t line, uint32_t detail);
/* Register the CPU context's CAUSE word and refresh IP2 at once. */
void psx_irq_set_cause_ptr(uint32_t* cause);
/* CAUSE bit 10 = (I_STAT & I_MASK & 0x7FF) != 0; no-op before a CAUSE word is registered. */
void psx_irq_refresh_cause_ip2(void);

/* A device's own steps on the registers. They change the bits only: the caller raises or
 * refreshes IP2 after them where the change must reach the CPU. */
static inline uint32_t psx_irq_stat(void) { return i_stat; }
static inline uint32_t psx_irq_mask(void) { return i_mask; }
static inline void psx_irq_acknowledge(uint32_t bits) { i_stat &= ~bits; }
static inline void psx_irq_unmask(uint32_t bits) {
    i_mask |= bits;
    psx_edge_horizon_pull();
}
/* Non-zero when the line is set in I_STAT (whatever I_MASK says). */
static inline int psx_irq_line_pending(uint32_t line) { return (i_stat >> (line & 31u)) & 1u; }

#ifdef __cplusplus
}
#endif

#endif
