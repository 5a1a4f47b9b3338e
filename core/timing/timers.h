/* Root counters 0..2 (0x1F801100..0x1F80112F). Plain C. */
#ifndef PSX_CORE_TIMERS_H
#define PSX_CORE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RootCounter {
    uint16_t counter;
    uint32_t mode;
    uint16_t target;
    uint32_t irq_line; /* toggle state in toggle mode, 0 or 1 */
} RootCounter;

extern RootCounter timers[3];
extern uint32_t timer_frac[3];       /* divider remainders */
extern uint64_t g_timer_irq_fired[3];

void timers_init(void);
uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t mask);
/* Older whole-step form; nothing calls it. */
void timers_tick(uint32_t cycles);

/* Savestate section 5 is assembled by the container from these five 3-element arrays. */
#define PSX_TIMERS_SNAPSHOT_BYTES 48u
void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t irq_lines[3], uint32_t fracs[3]);
void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t irq_lines[3],
                         const uint32_t fracs[3]);
/* Packed 48-byte form of the same fields (counters, modes, targets, irq lines, remainders). */
void timers_snapshot_write(uint8_t* buf); /* NULL writes nothing */
int timers_snapshot_read(const uint8_t* buf, uint32_t len); /* 1, or 0 unless len == 48 */

/* Read by the freeze heartbeat from its own thread; every output may be NULL. n <= 2. */
void timers_get_debug(uint32_t n, uint32_t* counter, uint32_t* target, uint32_t* mode,
                      uint64_t* irq_fired);

#ifdef __cplusplus
}
#endif

#endif
