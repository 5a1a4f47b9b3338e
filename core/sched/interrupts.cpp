// Interrupt controller (I_STAT / I_MASK -> CAUSE IP2) and the VBLANK and SPU sample events.
#include "core/sched/interrupts.h"

#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/exec/lockstep.h"
#include "core/exec/parity.h"
#include "core/timing/catchup.h"
#include "diagnostics/rings.h"
#include "gpu/gpu.h"
#include "platform/env.h"

extern "C" {
// Keeps the interrupt controller's registers and turns elapsed guest cycles into VBLANK interrupts
// and SPU sample pumps. Advancing the frame counter runs the event service, which raises due
// VBLANKs, ticks the GPU and calls the front end's audio pump. A change of the registers is
// followed by a refresh that mirrors the pending state into the CPU's CAUSE word and drops the
// block-edge horizon to 0. The SPU sample event is a pair: a query for the cycles to the next
// boundary and a service that pumps on it.
uint32_t i_stat;
uint32_t i_mask;
uint32_t vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
uint32_t cycles_since_vblank;
uint32_t dispatch_count;
uint32_t last_sio_seq_seen;
uint64_t last_sio_progress_cycle;
uint64_t g_vblank_raise_count;

uint64_t g_spu_sample_deadline_queries, g_spu_sample_mode_rejects, g_spu_sample_pump_null_rejects,
    g_spu_sample_ctrl_rejects, g_spu_sample_enabled_queries, g_spu_sample_service_checks,
    g_spu_sample_enabled_services, g_spu_sample_raw_boundaries, g_spu_sample_deferred_mismatches,
    g_spu_sample_service_pumps;
uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta,
    g_spu_sample_last_service_phase;
}

namespace {

uint32_t* s_cause_ptr;
psx_midframe_audio_pump_fn s_midframe_audio_pump;
int s_spu_sample_events = -1; // cached: -1 not read, 0 disabled, 1 enabled

constexpr uint32_t kSpuIrqEnable = 1u << 6;
// A VBLANK held back by a memory-card transfer goes ahead after this many frames without SIO progress.
constexpr uint64_t kCardHoldFrames = 10;

// Every change of I_STAT or I_MASK comes here (or pulls the block-edge horizon itself).
inline void refresh_ip2() {
    // Pulled before the null test, so block ends take their full check even while no CAUSE word is
    // registered.
    psx_edge_horizon_pull();
    if (!s_cause_ptr) return;
    const uint32_t pending = (i_stat & i_mask & PSX_IRQ_LINES_MASK) ? PSX_CAUSE_IP2 : 0u;
    *s_cause_ptr = (*s_cause_ptr & ~PSX_CAUSE_IP2) | pending;
}

bool spu_sample_events_enabled() {
    if (s_spu_sample_events < 0) {
        const char* v = psx_env_get("PSX_SPU_SAMPLE_EVENTS");
        // Exactly "0" disables the event; an unset variable, an empty value or "00" leaves it on.
        // The answer is cached for the rest of the run.
        s_spu_sample_events = (v && std::strcmp(v, "0") == 0) ? 0 : 1;
    }
    return s_spu_sample_events != 0;
}

void note_sio_progress() {
    const uint32_t seq = psx_dev_sio_seq();
    // Inequality, not greater-than, so a wrapped or restored sequence number still counts as
    // progress. The stamp is the cycle at which the change is noticed.
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
}

// The interrupt-check state that start-up and state loads reset along with this controller.
void reset_check_state() {
    psx_exceptions_reset_state();
    g_psx_dispatch_depth = 0;
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    g_exception_real_epc = 0;
    g_pending_exception_longjmp = 0;
    psx_irq_clear_resume_latches();
    g_dirty_safe_resume_pc = 0;
}

} // namespace

extern "C" void psx_irq_raise(uint32_t line, uint32_t detail) {
    i_stat |= 1u << (line & 31u);
    refresh_ip2();
    device_trace_note(line, detail);
}

extern "C" void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    refresh_ip2();
}

extern "C" void psx_irq_refresh_cause_ip2(void) { refresh_ip2(); }

extern "C" uint32_t interrupts_cycles_to_vblank(void) {
    // An overdue VBLANK gives 0 instead of wrapping: at 564,000 of 564,480 cycles the answer is
    // 480, at 564,500 it is 0.
    return cycles_since_vblank >= vblank_cycles ? 0u : vblank_cycles - cycles_since_vblank;
}

extern "C" void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

extern "C" uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
extern "C" void interrupts_set_cycles_since_vblank(uint32_t v) { cycles_since_vblank = v; }

extern "C" void interrupts_service_scheduled_events(void) {
    // Runs ahead of the handler test so that transfer progress made inside a handler still renews
    // the card hold.
    note_sio_progress();
    // The timer keeps counting inside a host-delivered handler; the event fires after it.
    if (psx_get_in_exception()) return;
    // Loops because a held-back counter can span several frames: 1,200,000 NTSC cycles raise two
    // VBLANKs and leave 71,040. vblank_cycles must be non-zero or the loop cannot end.
    while (cycles_since_vblank >= vblank_cycles) {
        // With NTSC timing the hold lasts while the last progress is under 5,644,800 cycles old.
        // Returning leaves the counter untouched, so the frames stay owed and a later call raises
        // them.
        if (psx_dev_card_transfer_active() &&
            psx_get_cycle_count() - last_sio_progress_cycle < kCardHoldFrames * vblank_cycles)
            return;
        cycles_since_vblank -= vblank_cycles; // the frame phase carries over
        dispatch_count = 0;
        const uint64_t now = psx_get_cycle_count();
        event_ring_record_aux(10, 16, (uint32_t)now);
        event_ring_record_aux(9, 16, (uint32_t)(now + vblank_cycles));
        i_stat |= 1u << PSX_IRQ_VBLANK;
        refresh_ip2();
        device_trace_note(0, 0);
        g_vblank_raise_count++;
        event_ring_record(3, 0);
        gpu_vblank_tick();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
    }
}

extern "C" void psx_set_midframe_audio_pump(psx_midframe_audio_pump_fn fn) { s_midframe_audio_pump = fn; }

extern "C" uint32_t psx_spu_sample_event_cycles_to_next(void) {
    g_spu_sample_deadline_queries++;
    if (!spu_sample_events_enabled()) {
        g_spu_sample_mode_rejects++;
        return 0xFFFFFFFFu;
    }
    if (!s_midframe_audio_pump) {
        g_spu_sample_pump_null_rejects++;
        return 0xFFFFFFFFu;
    }
    if (!(psx_dev_spu_ctrl() & kSpuIrqEnable)) {
        g_spu_sample_ctrl_rejects++;
        return 0xFFFFFFFFu;
    }
    g_spu_sample_enabled_queries++;
    const uint32_t phase = (uint32_t)(psx_get_cycle_count() % PSX_SPU_SAMPLE_PERIOD);
    // The result lies in 1..768: cycle 1000 has phase 232 and gives 536, while a cycle exactly on
    // a boundary gives a whole period, not 0.
    const uint32_t delta = PSX_SPU_SAMPLE_PERIOD - phase;
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

extern "C" void psx_spu_sample_event_service(void) {
    g_spu_sample_service_checks++;
    if (!spu_sample_events_enabled() || !s_midframe_audio_pump) return;
    const bool irq_enabled = (psx_dev_spu_ctrl() & kSpuIrqEnable) != 0;
    if (irq_enabled) {
        g_spu_sample_enabled_services++;
        g_spu_sample_last_service_phase = (uint32_t)(psx_cycle_count % PSX_SPU_SAMPLE_PERIOD);
    }
    const uint64_t now = psx_get_cycle_count();
    // Statistics only: counts boundaries of the raw counter, and those where psx_get_cycle_count()
    // is not on a boundary too.
    if (psx_cycle_count % PSX_SPU_SAMPLE_PERIOD == 0) {
        g_spu_sample_raw_boundaries++;
        if (now % PSX_SPU_SAMPLE_PERIOD != 0) g_spu_sample_deferred_mismatches++;
    }
    // The count must be an exact multiple, so the caller has to stop on the boundary the query
    // announced: service at 768 pumps, at 769 it does not.
    if (irq_enabled && now % PSX_SPU_SAMPLE_PERIOD == 0) {
        g_spu_sample_service_pumps++;
        s_midframe_audio_pump();
    }
}

extern "C" void interrupts_init(void) {
    dispatch_count = 0;
    reset_check_state();
    cycles_since_vblank = 0;
    i_stat = 0;
    i_mask = 0;
    refresh_ip2();
    g_vblank_raise_count = 0;
    last_sio_seq_seen = psx_dev_sio_seq();
    last_sio_progress_cycle = psx_get_cycle_count();
}

extern "C" void interrupts_resync_after_restore(void) {
    dispatch_count = 0;
    last_sio_seq_seen = psx_dev_sio_seq();
    // Restamped from the current counter: a stamp later than a counter moved back by the load
    // would make the unsigned age in the card hold wrap to a huge value.
    last_sio_progress_cycle = psx_get_cycle_count();
    reset_check_state();
    ls_suppress_record_set(0);
    gpu_vblank_clear_deferred_present();
}

namespace {
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
} // namespace

extern "C" void interrupts_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    put32(buf, i_stat);
    put32(buf + 4, i_mask);
    put32(buf + 8, cycles_since_vblank);
}

extern "C" int interrupts_snapshot_read(const uint8_t* buf, uint32_t len) {
    // Checked before the first write, so a refused buffer leaves the registers as they were.
    if (!buf || (len != 8 && len != PSX_INTERRUPTS_SNAPSHOT_BYTES)) return 0;
    i_stat = get32(buf);
    i_mask = get32(buf + 4);
    psx_edge_horizon_pull();
    cycles_since_vblank = len == 8 ? 0u : get32(buf + 8);
    return 1;
}

extern "C" uint64_t interrupts_cosim_hash(uint64_t seed) {
    uint8_t bytes[13];
    put32(bytes, cycles_since_vblank);
    put32(bytes + 4, (uint32_t)last_sio_progress_cycle);
    put32(bytes + 8, (uint32_t)(last_sio_progress_cycle >> 32));
    bytes[12] = psx_get_in_exception() ? 1 : 0;
    uint64_t h = seed;
    // FNV-1a over a fixed byte order. Changing the order or width of the fields changes the
    // digest, so both sides of a comparison must agree on them.
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

extern "C" void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exception) {
    if (since_vblank) *since_vblank = cycles_since_vblank;
    if (in_exception) *in_exception = psx_get_in_exception() ? 1u : 0u;
}
