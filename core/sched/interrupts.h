/* The VBLANK frame timer and the host-scheduled events that no device owns (the SPU sample
 * event), the CAUSE IP2 link and the controller's snapshot; the controller's registers and
 * lines are core/sched/irq.h. Plain C. */
#ifndef PSX_CORE_INTERRUPTS_H
#define PSX_CORE_INTERRUPTS_H

#include <stdint.h>
#include "core/sched/irq.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_VBLANK_CYCLES_NTSC 564480u /* 33,868,800 Hz / 60 */
#define PSX_VBLANK_CYCLES_PAL 677376u  /* 33,868,800 Hz / 50 */
#define PSX_SPU_SAMPLE_PERIOD 768u     /* 33,868,800 Hz / 44,100 Hz */

extern uint32_t vblank_cycles;        /* 564480, or 677376 for a PAL disc (set by start-up) */
extern uint32_t cycles_since_vblank;  /* may exceed vblank_cycles while an event is held back */
extern uint32_t dispatch_count;       /* full interrupt checks since the last VBLANK */
extern uint32_t last_sio_seq_seen;
extern uint64_t last_sio_progress_cycle;
extern uint64_t g_vblank_raise_count;

/* SPU sample event diagnostics. */
extern uint64_t g_spu_sample_deadline_queries, g_spu_sample_mode_rejects,
    g_spu_sample_pump_null_rejects, g_spu_sample_ctrl_rejects, g_spu_sample_enabled_queries,
    g_spu_sample_service_checks, g_spu_sample_enabled_services, g_spu_sample_raw_boundaries,
    g_spu_sample_deferred_mismatches, g_spu_sample_service_pumps;
extern uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta,
    g_spu_sample_last_service_phase;

/* VBLANK timer: query and advance of the device contract. */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t v);
/* Raise every due VBLANK (held back inside a host-delivered handler and during a progressing
 * memory-card transfer). */
void interrupts_service_scheduled_events(void);

/* Mid-frame audio pump of the front end; NULL = none. */
typedef void (*psx_midframe_audio_pump_fn)(void);
void psx_set_midframe_audio_pump(psx_midframe_audio_pump_fn fn);

/* SPU sample event (every 768 cycles while SPUCNT bit 6 is set). */
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

/* Lifecycle. */
void interrupts_init(void);
void interrupts_resync_after_restore(void);

/* Savestate section 4: I_STAT, I_MASK, cycles_since_vblank (12 bytes LE). The reader also
 * takes the older 8-byte form (the VBLANK counter then becomes 0) and refuses other lengths. */
#define PSX_INTERRUPTS_SNAPSHOT_BYTES 12u
void interrupts_snapshot_write(uint8_t* buf); /* NULL writes nothing */
int interrupts_snapshot_read(const uint8_t* buf, uint32_t len);

/* Co-simulation digest and dump. */
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exception);

#ifdef __cplusplus
}
#endif

#endif
