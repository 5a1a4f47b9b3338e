/* Guest time: the cycle counter, the per-instruction cycle helpers that generated code and the
 * interpreter call, the charge/flush/advance entry points and the device catch-up.
 * Plain C: generated translation units (gcc and tcc) include this header. */
#ifndef PSX_CORE_CYCLES_H
#define PSX_CORE_CYCLES_H

#include <stdint.h>
#include "core/psx_abi.h"
#include "core/exec/lockstep.h"
#include "core/bus/slow_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- counter and batch state (emulation thread only) ---- */
extern uint64_t psx_cycle_count;          /* guest cycles since boot; runs ahead of the devices */
extern uint32_t g_psx_cyc_batch;          /* cycles charged but not yet added to the counter */
extern uint32_t g_psx_cyc_batch_limit;    /* batch size at which a charge flushes */
extern int32_t g_psx_cyc_bb_defer;        /* >0: nested generated functions, the batch only grows */
extern uint32_t* g_psx_cyc_local_acc;     /* optional caller-owned accumulator charged instead */
extern uint64_t psx_next_service_cycle;   /* service horizon; 0 = catch up at the next charge */
extern int32_t psx_in_device_service;     /* non-zero while the catch-up runs */
extern int32_t g_event_step_conservative; /* 1: every charge steps devices one cycle at a time */
extern uint64_t g_psx_cycle_fast_limit;   /* poll-proof fast limit; cleared at boot and each catch-up */
extern uint64_t g_plp_svc_calls;          /* catch-ups counted while g_plp_cycle_diag is set */
/* Device advances by those catch-ups: how many replayed a lag, its cycles, the largest lag. */
extern uint64_t g_plp_adv_calls, g_plp_adv_cycles;
extern uint32_t g_plp_adv_max;

/* Every write of g_psx_cyc_local_acc, psx_in_device_service and g_event_step_conservative
 * goes through these: they keep the slow-path word (core/bus/slow_paths.h). */
static inline void psx_cyc_set_local_acc(uint32_t* acc) { PSX_SLOW_SWITCH_SET(g_psx_cyc_local_acc, PSX_SLOW_LOCAL_ACC, acc); }
static inline void psx_cyc_set_in_device_service(int32_t on) {
    PSX_SLOW_SWITCH_SET(psx_in_device_service, PSX_SLOW_DEVICE_SERVICE, on);
}
static inline void psx_cyc_set_conservative(int32_t on) { PSX_SLOW_SWITCH_SET(g_event_step_conservative, PSX_SLOW_CONSERVATIVE, on); }
/* Plain charging: no lockstep replay, conservative stepping, catch-up or local accumulator.
 * Generated code tests it once at each block head. */
static inline int psx_cyc_plain(void) { return (g_psx_slow_paths & PSX_SLOW_CHARGE) == 0; }

/* Cached tri-state of psx_load_delay_enabled(): negative = not read yet, 0 = off, 1 = on.
 * The helpers fill it on first use from psx_load_delay_enabled() (the bus owns that function).
 * Every write goes through psx_load_delay_set, which keeps PSX_SLOW_NO_LOAD_DELAY. */
extern int32_t g_psx_load_delay;
static inline void psx_load_delay_set(int32_t v) {
    g_psx_load_delay = v;
    psx_slow_paths_note(PSX_SLOW_NO_LOAD_DELAY, v <= 0);
}

/* ---- per-instruction helpers ---- */

/* One instruction's cycle step: absorb-or-charge, clear the counters of the registers in mask
 * (bit 0 ignored), commit the pending load. */
void psx_cyc_step(CPUState* ctx, uint32_t mask);

/* LW / LH(U) with the RAM fast path; anything else goes to the bus's slow loads.
 * target = destination register number, mask = the instruction's base register set. */
uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint16_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);

/* Unaligned merges. old = the target register's current value; result = the merged value. */
uint32_t psx_lwl(CPUState* ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t mask);
uint32_t psx_lwr(CPUState* ctx, uint32_t address, uint32_t old, uint32_t target, uint32_t mask);
/* Store merges; they charge nothing (the caller steps the instruction first). */
void psx_swl(CPUState* ctx, uint32_t address, uint32_t value);
void psx_swr(CPUState* ctx, uint32_t address, uint32_t value);

/* ---- charging ---- */
void psx_cyc_charge(uint32_t n);     /* batched charge used by generated code */
void psx_cyc_batch_flush(void);      /* fold the local accumulator and the batch into the counter */
void psx_advance_cycles(uint32_t n); /* the common charge: batch + n, then catch up when due */
void psx_advance_cycles_slow(uint32_t n); /* lockstep replay / conservative-mode charge */

/* psx_cycle_count + batch + local accumulator: "now" for every guest-visible purpose. */
uint64_t psx_get_cycle_count(void);
static inline uint64_t psx_cycle_count_now(void) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc) now += *g_psx_cyc_local_acc;
    return now;
}

/* ---- device catch-up ---- */
void psx_devices_service_to_now(void);
/* Called by the bus before every device-register access. */
void psx_devices_mmio_sync(void);
/* Cycles to the next event the guest has enabled (VBLANK only with I_MASK bit 0), may be 0;
 * 0xFFFFFFFF when nothing is pending. The SPU sample event is not considered. */
uint32_t cycles_to_next_event(void);
/* Minimum of the observable-event queries, at least 1. */
uint32_t psx_idle_cycles_to_next_observable_event(void);

/* psx_advance_cycles with its common case inline: no replay, no conservative stepping, no
 * catch-up running. */
static inline void psx_advance_cycles_fast(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if ((g_psx_slow_paths & PSX_SLOW_CHARGE_STEP) == 0 && n != 0 &&
        (uint64_t)b + n <= 0xFFFFFFFFull) {
        if (b) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
        }
        psx_cycle_count += b + n;
        if (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        return;
    }
    psx_advance_cycles(n);
}

/* The size a new batch opens with: the cycles left to the next device service, at most 64; 1
 * when service is due (the opening charge then goes to the counter at once). */
#define PSX_CYC_BATCH_MAX_LIMIT 64u
static inline __attribute__((always_inline)) uint32_t psx_cyc_batch_open_limit(void) {
    if (psx_next_service_cycle <= psx_cycle_count) return 1u;
    const uint64_t ahead = psx_next_service_cycle - psx_cycle_count;
    return ahead < PSX_CYC_BATCH_MAX_LIMIT ? (uint32_t)ahead : PSX_CYC_BATCH_MAX_LIMIT;
}

/* A plain charge of n into an empty batch outside generated functions: the batch opens with n
 * when n stays below the opening size (returns 1); 0 leaves everything to psx_cyc_charge. */
static inline __attribute__((always_inline)) int psx_cyc_batch_try_open(uint32_t n) {
    const uint32_t limit = psx_cyc_batch_open_limit();
    if (n >= limit) return 0;
    g_psx_cyc_batch_limit = limit;
    g_psx_cyc_batch = n;
    return 1;
}

/* psx_cyc_charge with its common case inside generated functions inline (the batch only grows). */
static inline void psx_cyc_charge_fast(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if (g_psx_cyc_bb_defer > 0 && psx_cyc_plain() && b + n >= b) {
        g_psx_cyc_batch = b + n;
        return;
    }
    psx_cyc_charge(n);
}

/* psx_cyc_batch_flush with its common case inline (no accumulator, no replay, no conservative
 * stepping, no catch-up running): generated code calls it at every block end. */
static inline void psx_cyc_batch_flush_fast(void) {
    const uint32_t b = g_psx_cyc_batch;
    if (!psx_cyc_plain()) {
        psx_cyc_batch_flush();
        return;
    }
    if (b == 0) return;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count += b;
    if (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

/* ---- lifecycle ---- */
void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* ctx); /* ctx may be NULL */
void psx_event_step_conservative_env_init(void);     /* reads PSX_EVENT_STEP_CONSERVATIVE once */

/* Savestate section 6: the u64 counter, little-endian, after flushing the batch. */
#define PSX_CYCLES_SNAPSHOT_BYTES 8u
void psx_cycles_snapshot_write(uint8_t* buf);                 /* writes 8 bytes; NULL writes nothing */
int psx_cycles_snapshot_read(const uint8_t* buf, uint32_t len); /* 1 on success, 0 unless len == 8 */

/* ---- replay timeline (shadow replays of the overlay loader) ---- */
int psx_cycle_replay_begin(uint64_t cycle);
uint64_t psx_cycle_replay_end(void);

/* ---- periodic hooks and the starvation ring: empty in this system ---- */
uint64_t psx_cycles_watchdog_fire(void);  /* 0 */
uint64_t psx_cycles_pc_sample_fire(void); /* 0 */
void starvation_ring_record(uint32_t kind, uint32_t a, uint32_t b);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);                /* 0 */
int starvation_ring_get(uint64_t seq, void* out);    /* 0: no record held */

#ifdef __cplusplus
}
#endif

#endif
