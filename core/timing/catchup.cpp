// Device catch-up: devices lag behind psx_cycle_count and are stepped from event to event when
// the counter reaches the service horizon, before device-register accesses, and on request.
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/timing/idle_skip.h"
#include "core/timing/cycles_test_hooks.h"
#include "core/exec/dirty_dispatch.h"
#include "core/sched/interrupts.h"
#include "core/sched/irq_quick.h"
#include "core/exec/lockstep.h"
#include "core/timing/timers.h"
#include "core/timing/catchup.h"
#include "devices/dma/dma.h"
#include "devices/dma/dma_diag.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "host/frontend/frontend.h"
#include "platform/env.h"

namespace {

// Keeps one guest cycle counter and brings the devices up to it lazily. Charged cycles only raise
// psx_cycle_count until it reaches psx_next_service_cycle; then psx_devices_service_to_now rewinds
// the counter to the last synced cycle and replays the gap in event-sized steps. Each service ends
// by asking the devices for their next event to set a new horizon. The conservative mode steps the
// devices with each charge instead, and lockstep replay bypasses them. Boot reset and restore have
// to realign the counter, the synced cycle and the horizon together.
constexpr uint32_t kAll = 0xFFFFFFFFu;
// Upper bound on how far ahead the horizon may lie, so the devices are serviced even when no event
// is near.
constexpr uint32_t kHorizon = 0x4000u;

// Guest cycle the devices have been stepped to; the distance to psx_cycle_count is the lag still
// to be replayed.
uint64_t s_devices_synced_cycle;
uint8_t s_cycle_replay_active;
uint64_t s_cycle_replay_live;
uint64_t s_next_watchdog;
uint64_t s_next_pc_sample;
int s_conservative_env = -1;

// While set, it replaces the device calls made through DEV. Hooks are called without a null check,
// so the table has to fill each one that is reached.
const PsxCatchupDevices* s_test_devices;

inline uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Device calls go straight to the devices unless a test installed replacements.
#define DEV(hook, real) (s_test_devices ? s_test_devices->hook : (real))

inline void service_vblanks() { DEV(vblank_service, interrupts_service_scheduled_events)(); }

// Passes kAll instead of i_mask: a masked source still changes device state at its event, so the
// stepping has to stop there too.
uint32_t min_catchup_queries() {
    uint32_t m = DEV(vblank_query, interrupts_cycles_to_vblank)();
    m = umin(m, DEV(timers_query, timers_cycles_to_irq)(kAll));
    m = umin(m, DEV(cdrom_query, cdrom_cycles_to_irq)(kAll));
    m = umin(m, DEV(dma_internal_query, dma_cycles_to_internal_event)());
    m = umin(m, DEV(sio_query, sio_cycles_to_irq)(kAll));
    m = umin(m, DEV(spu_query, psx_spu_sample_event_cycles_to_next)());
    return m;
}

// "Advance all devices by k", in the fixed order.
void advance_all(uint32_t k) {
    // The counter moves first, so device code that reads it during its step sees the cycle being
    // stepped to.
    psx_cycle_count += k;
    DEV(sio_advance, sio_advance)(k);
    DEV(cdrom_advance, cdrom_advance)(k);
    DEV(dma_advance, dma_advance)(k);
    DEV(timers_advance, timers_advance)(k);
    DEV(vblank_advance, interrupts_advance_cycles)(k);
    DEV(spu_service, psx_spu_sample_event_service)();
}

void set_horizon() {
    uint32_t next = min_catchup_queries();
    // An event due now would put the horizon on the current cycle; 1 keeps it ahead. At cycle
    // 1000, a next event 0x9000 away is capped to 0x4000, giving 17384.
    if (next == 0) next = 1;
    psx_next_service_cycle = psx_cycle_count + umin(next, kHorizon);
    psx_edge_horizon_lower(psx_next_service_cycle);
}

void clear_pending_charges() {
    // The accumulator is zeroed through the pointer before the pointer is dropped; otherwise its
    // owner would keep the stale cycles.
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    psx_cyc_set_local_acc(nullptr);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
}

} // namespace

extern "C" void psx_cycles_set_test_devices(const PsxCatchupDevices* devices) { s_test_devices = devices; }

extern "C" void psx_devices_service_to_now(void) {
    // Device code may charge cycles or touch registers while it is stepped; this stops such a call
    // from starting a nested service.
    if (psx_in_device_service) return;
    if (g_plp_cycle_diag) g_plp_svc_calls++;
    psx_cyc_set_in_device_service(1);
    g_psx_cycle_fast_limit = 0;

    const uint64_t target = psx_cycle_count;
    if (s_devices_synced_cycle < target) {
        if (g_plp_cycle_diag) {
            const uint64_t lag = target - s_devices_synced_cycle;
            ++g_plp_adv_calls;
            g_plp_adv_cycles += lag;
            const uint32_t lag32 = lag > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)lag;
            if (lag32 > g_plp_adv_max) g_plp_adv_max = lag32;
        }
        // Replay the lag from the last synced cycle so each device event happens at its own cycle.
        psx_cycle_count = s_devices_synced_cycle;
        // With devices synced at 100, a target of 150 and an event 30 away, the step is 30: 29
        // cycles, then 1. At 130, if the next event is 45 away, the last step is the remaining 20.
        // VBlanks are serviced before the exit test, so one due exactly at the target is not left
        // over.
        for (;;) {
            service_vblanks();
            if (psx_cycle_count >= target) break;
            const uint64_t gap = target - psx_cycle_count;
            const uint32_t remaining = gap > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)gap;
            uint32_t next = min_catchup_queries();
            if (next == 0) next = 1;
            uint32_t step = umin(next, remaining);
            if (step == 0) step = 1;
            if (step >= 2 && step == next) {
                // The earliest event ends this step: land on the cycle before it, then on it.
                advance_all(step - 1);
                advance_all(1);
            } else {
                advance_all(step);
            }
        }
        // Cycles charged by device code meanwhile leave the counter past target for next time.
        s_devices_synced_cycle = target;
    }

    // Set while the service flag is still up, so the device queries cannot re-enter the service.
    set_horizon();
    psx_cyc_set_in_device_service(0);

    // Limits the check to once per 0x10000 guest cycles, however often the service runs.
    if (target >= s_next_watchdog) {
        s_next_watchdog = target + 0x10000u;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + 0x100000u;
        starvation_ring_pc_sample();
    }
}

extern "C" void psx_devices_mmio_sync(void) {
    // Batched charges have to reach psx_cycle_count first, or the access would see devices at an
    // older cycle.
    psx_cyc_batch_flush();
    if (s_devices_synced_cycle != psx_cycle_count) psx_devices_service_to_now();
    else set_horizon(); // the access about to happen may move a device's next event
}

extern "C" void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        // Replayed code runs on its own timeline, or not at all in guest time.
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_event_step_conservative) {
        // Device code that charges while being stepped must not step the devices again.
        if (psx_in_device_service) {
            psx_cycle_count += n;
            return;
        }
        psx_cyc_set_in_device_service(1);
        service_vblanks();
        uint32_t left = n;
        while (left > 0) {
            uint32_t step = 1;
            // Tested again on each pass because device code may clear the mode in mid-loop. The
            // rest of the charge then goes in steps that stop at each VBlank: with 500 left and
            // VBlank 200 away, the next step is 200.
            if (!g_event_step_conservative) {
                const uint32_t vb = DEV(vblank_query, interrupts_cycles_to_vblank)();
                step = (vb != 0 && vb < left) ? vb : left;
            }
            advance_all(step);
            left -= step;
            service_vblanks();
        }
        psx_cyc_set_in_device_service(0);
        s_devices_synced_cycle = psx_cycle_count;
        // 0 means no valid horizon: the next charge on the normal path services the devices at
        // once and computes a fresh one.
        psx_next_service_cycle = 0;
        psx_edge_horizon_pull();
        return;
    }
    psx_cycle_count += n;
    // Inside a service the charge is only added; the lag it leaves is replayed by the next
    // service.
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

// Counts only events that i_mask lets through. A masked VBlank contributes kAll, the largest
// distance, so it never wins the minimum.
extern "C" uint32_t cycles_to_next_event(void) {
    const uint32_t mask = i_mask;
    uint32_t m = (mask & 1u) ? DEV(vblank_query, interrupts_cycles_to_vblank)() : kAll;
    m = umin(m, DEV(timers_query, timers_cycles_to_irq)(mask));
    m = umin(m, DEV(cdrom_query, cdrom_cycles_to_irq)(mask));
    m = umin(m, DEV(dma_irq_query, dma_cycles_to_irq)(mask));
    m = umin(m, DEV(sio_query, sio_cycles_to_irq)(mask));
    return m;
}

// Unlike cycles_to_next_event, this counts VBlank even when it is masked, and SPU sample events
// when their interrupt is enabled. The result is at least 1, so a caller that skips by it moves
// forward.
extern "C" uint32_t psx_idle_cycles_to_next_observable_event(void) {
    const uint32_t mask = i_mask;
    uint32_t m = DEV(vblank_query, interrupts_cycles_to_vblank)();
    m = umin(m, DEV(timers_query, timers_cycles_to_irq)(mask));
    m = umin(m, DEV(cdrom_query, cdrom_cycles_to_irq)(mask));
    m = umin(m, DEV(dma_deliverable_query, dma_cycles_to_deliverable_irq)(mask));
    m = umin(m, DEV(sio_query, sio_cycles_to_irq)(mask));
    if (mask & (1u << PSX_IRQ_SPU)) m = umin(m, DEV(spu_query, psx_spu_sample_event_cycles_to_next)());
    return m == 0 ? 1u : m;
}

extern "C" void psx_cycles_reset_for_boot(void) {
    clear_pending_charges();
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_edge_horizon_pull();
    psx_cyc_set_in_device_service(0);
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    g_psx_cycle_fast_limit = 0;
}

// Expects psx_cycle_count to hold the restored value already. The devices are declared synced at
// that cycle, so the jump in time is not replayed as lag.
extern "C" void psx_cycles_resync_after_restore(CPUState* ctx) {
    clear_pending_charges();
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    psx_edge_horizon_pull();
    psx_cyc_set_in_device_service(0);
    if (ctx) {
        // Ready cycles from before the restore could lie far ahead of the new counter; setting
        // them to now leaves no wait pending.
        ctx->gte_ready_cycle = psx_cycle_count;
        ctx->muldiv_ready_cycle = psx_cycle_count;
        std::memset(ctx->read_absorb, 0, sizeof ctx->read_absorb);
        ctx->read_absorb_which = 0;
        ctx->read_fudge = 0x20;
        ctx->load_delay_reg = 0x20;
        ctx->load_delay_absorb = 0;
    }
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
    psx_idle_skip_reset_observation();
}

extern "C" void psx_event_step_conservative_env_init(void) {
    psx_cyc_set_conservative(psx_env_switch_one("PSX_EVENT_STEP_CONSERVATIVE", &s_conservative_env) ? 1 : 0);
}

// Flushes batched charges so the saved count includes them, then writes eight bytes, lowest first:
// 0x0102 gives 02, 01 and six zeros.
extern "C" void psx_cycles_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    psx_cyc_batch_flush();
    for (int i = 0; i < 8; i++) buf[i] = (uint8_t)(psx_cycle_count >> (8 * i));
}

// Rejects a null buffer or wrong length without touching the counter. On success only the counter
// changes; the synced cycle and horizon stay stale until psx_cycles_resync_after_restore runs.
extern "C" int psx_cycles_snapshot_read(const uint8_t* buf, uint32_t len) {
    if (!buf || len != PSX_CYCLES_SNAPSHOT_BYTES) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)buf[i] << (8 * i);
    psx_cycle_count = v;
    return 1;
}

// Parks the live counter and starts the replay at the given cycle. Answers 0 outside lockstep
// replay or when one is already open, since a second begin would overwrite the parked value.
extern "C" int psx_cycle_replay_begin(uint64_t cycle) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = cycle;
    s_cycle_replay_active = 1;
    return 1;
}

// Returns the cycle the replay reached and puts the live counter back. Without an open replay it
// returns the current counter and changes nothing.
extern "C" uint64_t psx_cycle_replay_end(void) {
    const uint64_t replay = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return replay;
}

extern "C" uint64_t psx_cycles_watchdog_fire(void) { return 0; }
extern "C" uint64_t psx_cycles_pc_sample_fire(void) { return 0; }
extern "C" void starvation_ring_record(uint32_t, uint32_t, uint32_t) {}
extern "C" void starvation_watchdog_heartbeat(void) {}
extern "C" void starvation_watchdog_check(void) {}
extern "C" void starvation_ring_dump(void) {}
extern "C" void starvation_ring_reset(void) {}
extern "C" void starvation_ring_pc_sample(void) {}
extern "C" uint64_t starvation_ring_total(void) { return 0; }
extern "C" int starvation_ring_get(uint64_t, void*) { return 0; }

// ---- device states the core asks for (core/timing/catchup.h) ----

extern "C" uint32_t psx_dev_sio_seq(void) { return sio_get_seq(); }
extern "C" int psx_dev_card_transfer_active(void) { return sio_card_protocol_active(); }
extern "C" void psx_dev_card_unstick_pump(void) { sio_yel_card_unstick_pump(); }
extern "C" uint16_t psx_dev_spu_ctrl(void) { return spu_ctrl_read(); }
extern "C" int psx_dev_cdrom_dma_active(void) { return dma_cdrom_transfer_active(); }
// All three outputs are written unconditionally, so none may be null.
extern "C" void psx_dev_dma_current(uint32_t* channel, uint32_t* madr, uint32_t* bcr)
{
    DmaDebugState st;
    dma_debug_get_state(&st);
    *channel = static_cast<uint32_t>(st.current_channel);
    *madr = st.current_madr;
    *bcr = st.current_bcr;
}
