// SIO0 register side: the data, status, mode, control and baud registers, the byte exchange
// timing with its one-byte TX buffer, the ACK and its interrupt, byte routing between the pad
// and card state machines, the snapshot and the diagnostic rings.
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/irq.h"
#include "core/bus/memory.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "devices/sio/sio_internal.h"
#include "platform/env.h"

// Plays the serial port toward the guest: register writes start byte exchanges, elapsed cycles
// finish them, and each finished byte is routed to the pad or the card machine. A data write loads
// the shift or the one-byte buffer; sio_advance runs the shift down, handle_shift_complete passes
// the byte to sio_process_byte, and an acknowledged byte starts a second countdown that ends in
// fire_ack and the interrupt. Control writes cut this short on reset, on deselect and when
// transmission is disabled. The reply, status and port variables are shared with the card machine.
uint8_t sio_rx_data = 0xFF;
uint16_t sio_stat = 0x0005;
uint16_t sio_ctrl = 0;
int32_t active_device = 0;
// Port of the exchange, 0 or 1, taken from control bit 13 when a byte is routed; changing the bit
// halfway through a device's exchange does not move it.
int32_t selected_slot = 0;
uint32_t sio_trace_seq = 0;

namespace {

constexpr uint32_t kBase = 0x1F801040u;
constexpr int32_t kImmediateAckCycles = SIO_BYTE_CYCLES + SIO_ACK_DELAY_CYCLES;  // 1258
constexpr uint16_t kCtrlTxEnable = 0x0001, kCtrlSelect = 0x0002, kCtrlAcknowledge = 0x0010,
                   kCtrlReset = 0x0040, kCtrlAckIrq = 0x1000, kCtrlPort2 = 0x2000;

uint8_t sio_tx_data = 0;
uint16_t sio_mode = 0;
uint16_t sio_baud = 0;

// Exchange timing.
int32_t sio_shift_active, sio_shift_remaining, sio_shift_ack_irq_en;
uint8_t sio_shift_byte;
// The buffered byte carries its own copy of the interrupt enable, because control may change
// before it gets to shift.
int32_t sio_tx_buffered, sio_tx_buffer_ack_irq_en;
uint8_t sio_tx_buffer;
// The ACK of a finished byte counts down while the next byte is already shifting, so both
// countdowns can run together.
int32_t sio_pending_ack, sio_ack_remaining, sio_pending_ack_irq_en;
// While this is 0, sio_advance returns at once and sio_cycles_to_irq ignores the shift and ACK
// counts, so code that arms either must set it.
int32_t g_sio_timing_active;
// The owner is picked by the first byte after the bus is cleared: 1 for 0x81, 2 for 0x01, 3 for
// another value, and 0 before it.
int32_t sio_bus_owner, sio_bus_byte_index;
// Older countdown, armed only by a restored snapshot.
int32_t sio_irq_pending, sio_irq_countdown, sio_ack_visible_reads;
// Interrupt context.
uint8_t sio_irq_pending_source, sio_irq_pending_slot, sio_irq_pending_delay, sio_irq_pending_mc_state;
uint32_t sio_irq_pending_byte_seq;

int s_sync_rx = -1;
uint32_t s_access_count;
uint32_t s_tx_writes, s_tx_gated, s_last_ctrl_on_tx;
uint64_t s_buffered_writes, s_dropped_writes, s_promoted, s_promoted_in_card, s_pad_in_card_data;
uint64_t s_advance_called, s_advance_with_work;

SioTraceRecord* s_trace;  // allocated at the first byte
uint32_t s_trace_index;
SioIrqRecord* s_irq_ring;
uint32_t s_irq_index, s_irq_count;

uint8_t guest_byte_7514() { return memory_get_ram_ptr()[0x7514]; }

void clear_timing() {
    sio_shift_active = sio_shift_remaining = sio_shift_ack_irq_en = 0;
    sio_shift_byte = 0;
    sio_tx_buffered = sio_tx_buffer_ack_irq_en = 0;
    sio_tx_buffer = 0;
    sio_pending_ack = sio_ack_remaining = sio_pending_ack_irq_en = 0;
}

void clear_bus() { sio_bus_owner = sio_bus_byte_index = 0; }
// Bytes of the exchange so far; a select held through billions of bytes stays at the top.
void count_bus_byte() {
    if (sio_bus_byte_index < INT32_MAX) ++sio_bus_byte_index;
}

// Runs after sio_process_byte, so the byte count already includes the byte that gave rise to the
// ACK. Source 1 is the card, 2 everything else.
void set_irq_context(uint8_t source) {
    sio_irq_pending_source = source;
    sio_irq_pending_slot = static_cast<uint8_t>(selected_slot);
    sio_irq_pending_delay = SIO_ACK_DELAY_CYCLES;
    sio_irq_pending_mc_state = static_cast<uint8_t>(mc.s.state);
    sio_irq_pending_byte_seq = sio_trace_seq;
}

void trace_byte(uint8_t sent, int32_t card_before, int32_t dev_before, bool aborted) {
    if (!s_trace) {
        s_trace = static_cast<SioTraceRecord*>(std::calloc(SIO_TRACE_RING, sizeof(SioTraceRecord)));
        if (!s_trace) return;
    }
    SioTraceRecord& r = s_trace[s_trace_index];
    r.seq = sio_trace_seq;
    r.sent = sent;
    r.reply = sio_rx_data;
    r.card_before = static_cast<uint8_t>(card_before);
    r.card_after = static_cast<uint8_t>(mc.s.state);
    r.dev_before = static_cast<uint8_t>(dev_before);
    r.dev_after = static_cast<uint8_t>(active_device);
    r.abort = aborted;
    r.countdown = static_cast<uint8_t>(sio_irq_countdown > 255 ? 255 : (sio_irq_countdown < 0 ? 0 : sio_irq_countdown));
    r.ctrl = sio_ctrl;
    r.in_exception = psx_get_in_exception() != 0;
    r.guest_7514 = guest_byte_7514();
    r.func = g_debug_current_func_addr;
    r.sr = memory_get_sr();
    r.parked_state[0] = static_cast<uint8_t>(mc_slots[0].state);
    r.parked_state[1] = static_cast<uint8_t>(mc_slots[1].state);
    s_trace_index = (s_trace_index + 1) % SIO_TRACE_RING;
}

void irq_ring_record(uint32_t istat_before) {
    if (!s_irq_ring) {
        s_irq_ring = static_cast<SioIrqRecord*>(std::calloc(SIO_TRACE_RING, sizeof(SioIrqRecord)));
        if (!s_irq_ring) return;
    }
    SioIrqRecord& r = s_irq_ring[s_irq_index];
    r.seq = s_irq_count;
    r.bytes = sio_trace_seq;
    r.istat_before = static_cast<uint16_t>(istat_before);
    r.istat_after = static_cast<uint16_t>(psx_irq_stat());
    r.card_state = static_cast<uint8_t>(mc.s.state);
    r.device = static_cast<uint8_t>(active_device);
    r.ctrl = sio_ctrl;
    r.func = g_debug_current_func_addr;
    r.guest_7514 = guest_byte_7514();
    r.source = sio_irq_pending_source;
    r.slot = sio_irq_pending_slot;
    r.delay = sio_irq_pending_delay;
    // The index wraps at the ring size while the count keeps growing, so a reader can tell how
    // many records were overwritten.
    s_irq_index = (s_irq_index + 1) % SIO_TRACE_RING;
    ++s_irq_count;
}

// An ACK can end while the next byte is still shifting, so timing stops when nothing is left
// rather than at each ACK.
void maybe_idle() {
    if (!sio_shift_active && !sio_tx_buffered && !sio_pending_ack) g_sio_timing_active = 0;
}

// After a deselect active_device is already none, so a card ACK that still waits is known by its
// recorded source.
bool card_ack_source() { return sio_irq_pending_source == 1 || active_device == kSioDevCard; }

// The ACK pulse; the caller has already cleared the pending flag.
void fire_ack() {
    sio_stat |= kStatAck;
    sio_ack_visible_reads = 2;
    // Either the enable latched with the byte or the one in control now is enough; with neither,
    // the ACK shows in the status register and no interrupt follows.
    if (!sio_pending_ack_irq_en && !(sio_ctrl & kCtrlAckIrq)) {
        maybe_idle();
        return;
    }
    const bool card = card_ack_source();
    if (card && psx_irq_line_pending(PSX_IRQ_SIO)) {
        // Not merged into the interrupt still pending: tried again shortly.
        sio_pending_ack = 1;
        // The retry repeats every 16 cycles until the SIO line is no longer pending. A pad ACK
        // does not wait here and raises its interrupt at once.
        sio_ack_remaining = 16;
        sio_pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        card_ack_deferred();
        return;
    }
    const uint32_t before = psx_irq_stat();
    sio_stat |= 0x0200;
    psx_irq_raise(PSX_IRQ_SIO, 0);
    event_ring_record_aux(10, 28, 0);
    if (card) card_ack_raised();
    irq_ring_record(before);
    maybe_idle();
}

void handle_shift_complete() {
    // Saved first, because starting the buffered byte below overwrites the enable of the byte that
    // just finished.
    const int32_t en = sio_shift_ack_irq_en;
    // With ACK cleared beforehand, the bit after sio_process_byte tells whether this byte was
    // acknowledged.
    sio_stat &= ~kStatAck;
    const uint8_t b = sio_shift_byte;
    sio_shift_active = 0;
    if (active_device == kSioDevPad && mc.s.state >= 10 && mc.s.state <= 12) ++s_pad_in_card_data;
    sio_process_byte(b);
    set_irq_context(active_device == kSioDevCard ? 1 : 2);
    const bool ack = (sio_stat & kStatAck) != 0;
    if (ack) {
        sio_pending_ack = 1;
        sio_ack_remaining = SIO_ACK_DELAY_CYCLES;
        sio_pending_ack_irq_en = en;
    }
    if (sio_tx_buffered) {
        sio_tx_buffered = 0;
        // The waiting byte starts without a gap and gets the full byte time. An ACK just armed
        // keeps counting beside it.
        sio_shift_active = 1;
        sio_shift_byte = sio_tx_buffer;
        sio_shift_remaining = SIO_BYTE_CYCLES;
        sio_shift_ack_irq_en = sio_tx_buffer_ack_irq_en;
        count_bus_byte();
        ++s_promoted;
        if (active_device == kSioDevCard) ++s_promoted_in_card;
        // ACK is taken back out of the status register in both branches; the guest sees it when
        // the delay has run out and fire_ack sets it.
        sio_stat = static_cast<uint16_t>((sio_stat & ~kStatAck) | 0x0006);
    } else {
        sio_stat = static_cast<uint16_t>((sio_stat & ~kStatAck) | 0x0007);
        if (!sio_pending_ack) g_sio_timing_active = 0;
    }
}

// At most one event per call; cycles beyond it are not carried over.
void sio_pace_walk(int64_t n) {
    const bool s = sio_shift_active != 0, p = sio_pending_ack != 0;
    // Counts at zero, which a restored snapshot may hold, are settled first and use up none of the
    // cycles.
    if (s && sio_shift_remaining <= 0) {
        handle_shift_complete();
        return;
    }
    if (p && sio_ack_remaining <= 0) {
        sio_pending_ack = 0;
        fire_ack();
        return;
    }
    if (n <= 0) return;
    int event = 0;
    int64_t step = n;
    // With 100 cycles left to shift, 40 left to the ACK and n = 64, the ACK wins: step is 40, the
    // shift keeps 60 and the other 24 cycles are dropped.
    if (s && sio_shift_remaining <= n) {
        event = 1;
        step = sio_shift_remaining;
    }
    // The strict comparison lets the shift win a tie. Its byte is handled in this call, and an ACK
    // left at zero fires in the next one.
    if (p && (event == 1 ? sio_ack_remaining < step : sio_ack_remaining <= n)) {
        event = 2;
        step = sio_ack_remaining;
    }
    // The step is at most the smallest running count, so the cast cannot overflow and neither
    // count drops below zero.
    if (s) sio_shift_remaining -= static_cast<int32_t>(step);
    if (p) sio_ack_remaining -= static_cast<int32_t>(step);
    if (event == 1) {
        handle_shift_complete();
    } else if (event == 2) {
        sio_pending_ack = 0;
        fire_ack();
    }
}

void older_countdown_step() {
    if (!sio_irq_pending) return;
    // This count falls by one per sio_tick call, whatever cycles that call brings: a restored 3
    // fires on the third call, 0 or 1 on the next.
    if (--sio_irq_countdown > 0) return;
    sio_stat |= 0x0285;
    sio_irq_pending = 0;
    sio_ack_visible_reads = 2;
    psx_irq_raise(PSX_IRQ_SIO, 1);
    event_ring_record_aux(10, 28, 1);
}

void poll_counter() {
    if ((++s_access_count & 1023u) == 0) debug_server_poll();
}

void data_write_body(uint8_t b) {
    sio_tx_data = b;
    ++s_tx_writes;
    s_last_ctrl_on_tx = sio_ctrl;
    // The card watch sees the byte even when transmission is disabled and the port drops it below.
    card_handoff_on_tx(b);
    if (!(sio_ctrl & kCtrlTxEnable)) {
        ++s_tx_gated;
        return;
    }
    // With the switch on, pad bytes skip the shift and are answered inside the register write.
    // Owner 2 keeps later bytes of the exchange on this path even if no device is active, while an
    // active card stays on the timed path.
    if (psx_env_switch_one("PSX_SIO_PAD_SYNC_RX", &s_sync_rx) && active_device != kSioDevCard &&
        (b == 0x01 || active_device == kSioDevPad || sio_bus_owner == 2)) {
        clear_timing();
        sio_bus_owner = 2;
        count_bus_byte();
        g_sio_timing_active = 0;
        sio_stat &= ~kStatAck;
        sio_process_byte(b);
        if ((sio_stat & kStatAck) && (sio_ctrl & kCtrlAckIrq)) {
            // Clears ACK and bits 0 and 2 but leaves bit 1, so the reply can be read at once while
            // the ACK still arrives 1258 cycles later, the time of a byte plus its delay.
            sio_stat &= 0xFF7A;
            sio_pending_ack = 1;
            sio_ack_remaining = kImmediateAckCycles;
            sio_pending_ack_irq_en = 1;
            g_sio_timing_active = 1;
            set_irq_context(2);
        } else {
            sio_stat |= 0x0005;
        }
        return;
    }
    if (sio_bus_byte_index == 0) sio_bus_owner = b == 0x81 ? 1 : (b == 0x01 ? 2 : 3);
    count_bus_byte();
    const int32_t en = (sio_ctrl & kCtrlAckIrq) ? 1 : 0;
    if (sio_shift_active) {
        // The port holds two bytes at most: of 0x81, 0x52 and 0x00 written back to back, the first
        // shifts, the second waits and the third is dropped.
        if (sio_tx_buffered) {
            ++s_dropped_writes;
        } else {
            sio_tx_buffered = 1;
            sio_tx_buffer = b;
            sio_tx_buffer_ack_irq_en = en;
            sio_stat &= ~0x0004;
            ++s_buffered_writes;
        }
        return;
    }
    sio_shift_active = 1;
    sio_shift_byte = b;
    sio_shift_remaining = SIO_BYTE_CYCLES;
    sio_shift_ack_irq_en = en;
    sio_stat &= ~0x0005;
    g_sio_timing_active = 1;
}

// ACK arming audit: what each TX write met, by the device active at the write.
SioArmAudit s_arm_audit[3];
int32_t s_arm_countdown_after;

void data_write(uint8_t b) {
    const int32_t dev = active_device;
    const uint16_t pre = sio_stat;
    data_write_body(b);
    SioArmAudit& a = s_arm_audit[dev == kSioDevCard ? 0 : dev == kSioDevPad ? 1 : 2];
    ++a.tx_total;
    const bool ack = (sio_stat & 0x0080) != 0 || sio_pending_ack;
    if (sio_shift_ack_irq_en || sio_pending_ack_irq_en || sio_tx_buffer_ack_irq_en) ++a.armed;
    if (!ack) ++a.no_ack;
    else if (!(sio_ctrl & kCtrlAckIrq)) ++a.no_ackirqen;
    a.ctrl_last = sio_ctrl;
    a.stat_pre_last = pre;
    a.stat_post_last = sio_stat;
    if (dev == kSioDevCard) s_arm_countdown_after = sio_irq_countdown;
}

void abort_card(uint8_t outcome) {
    if (mc.s.state != 0) {
        ++mc_count.aborts;
        mc_count.abort_state = static_cast<uint32_t>(mc.s.state);
        mc_count.abort_ctrl = sio_ctrl;
    }
    txn_close(outcome, mc.s.state, g_debug_current_func_addr);
}

void control_write(uint16_t v) {
    // The branches below compare the old and new value as written, since a reset zeroes sio_ctrl
    // in between.
    const uint16_t o = sio_ctrl;
    sio_ctrl = v;
    if (v & kCtrlAcknowledge) {
        // 0xFD7F clears bits 7 and 9, the ACK and the interrupt request.
        sio_stat &= 0xFD7F;
        sio_ack_visible_reads = 0;
    }
    if (v & kCtrlReset) {
        // Has to come before the state is zeroed, because it records how far the card had got.
        abort_card(3);
        sio_stat = 0x0005;
        sio_mode = 0;
        sio_ctrl = 0;
        sio_baud = 0;
        pad_end_exchange();
        mc.s.state = 0;
        // Just the states are zeroed; the flag bytes of both ports outlast a reset.
        mc_slots[0].state = mc_slots[1].state = 0;
        active_device = kSioDevNone;
        sio_irq_pending = sio_irq_countdown = sio_ack_visible_reads = 0;
        clear_timing();
        clear_bus();
        g_sio_timing_active = 0;
    }
    if (!(o & kCtrlSelect) && (v & kCtrlSelect)) clear_bus();
    // Disabling transmission cancels the shifting byte, the buffer and a waiting ACK. If the same
    // write also deselects, this happens first, and the branch below finds no ACK left to deliver.
    if ((o & kCtrlTxEnable) && !(v & kCtrlTxEnable) && (sio_shift_active || sio_tx_buffered || sio_pending_ack)) {
        clear_timing();
        if (!(v & kCtrlSelect)) clear_bus();
        g_sio_timing_active = 0;
        sio_stat |= 0x0005;
    }
    if ((o & kCtrlSelect) && !(v & kCtrlSelect)) {
        int32_t rearmed = -1;  // remaining cycles of a card ACK that had to wait, -1 none
        if (active_device == kSioDevCard) {
            if (sio_shift_active && sio_shift_remaining <= 0) handle_shift_complete();
            if (sio_pending_ack) {
                card_ack_forced_by_deselect();
                // Read before fire_ack, which sets the count to 16 when it has to wait. An ACK
                // with 90 cycles left whose interrupt cannot be raised yet is rearmed with 90, not
                // 16.
                const int32_t left = sio_ack_remaining;
                sio_pending_ack = 0;
                fire_ack();
                if (sio_pending_ack) rearmed = left > 0 ? left : 16;
            }
            if (mc.s.state != 0) txn_close(6, mc.s.state, g_debug_current_func_addr);
            // Saved ahead of the wipes below, which keep just the flag; mc_load gives it back at
            // the next card select.
            mc_slots[mc.slot & 1].flag = mc.s.flag;
        }
        mc.s.state = 0;
        mc_clear_slot_state(&mc_slots[0]);
        mc_clear_slot_state(&mc_slots[1]);
        pad_end_exchange();
        active_device = kSioDevNone;
        clear_timing();
        clear_bus();
        g_sio_timing_active = 0;
        // Done after clear_timing, which would have wiped it. The source is set to card because
        // active_device no longer says so.
        if (rearmed >= 0) {
            sio_pending_ack = 1;
            sio_ack_remaining = rearmed;
            sio_pending_ack_irq_en = 1;
            sio_irq_pending_source = 1;
            g_sio_timing_active = 1;
        }
        sio_stat |= 0x0005;
        yel_card_unstick_maybe();
    }
}

void reply_none() {
    sio_rx_data = 0xFF;
    sio_stat |= 0x0005;
}

void card_byte(uint8_t b) {
    const int32_t before = mc.s.state;
    mc_process_byte(b);
    txn_note_byte(b, sio_rx_data, before, (sio_stat & kStatAck) != 0);
}

}  // namespace

// Routes one exchanged byte by the device being served before it.
void sio_process_byte(uint8_t b) {
    const int32_t card_before = mc.s.state, dev_before = active_device;
    bool aborted = false;
    if (active_device == kSioDevCard) {
        if (mc.s.state != 0) {
            // A card that has finished stays the active device, so a second 0x81 starts the next
            // command without a deselect.
            card_byte(b);
        } else if (b == 0x81) {
            if (!txn_is_open()) txn_open(mc.slot);
            card_byte(b);
        } else {
            // Any other byte ends the card's turn; the port is read afresh and 0x01 passes
            // straight to the pad.
            active_device = kSioDevNone;
            selected_slot = (sio_ctrl & kCtrlPort2) ? 1 : 0;
            if (b == 0x01) {
                active_device = kSioDevPad;
                pad_process_byte(b);
            } else {
                reply_none();
            }
        }
    } else if (active_device == kSioDevPad) {
        // Here 0x81 is a byte for the pad like any other and does not select the card.
        pad_process_byte(b);
    } else {
        selected_slot = (sio_ctrl & kCtrlPort2) ? 1 : 0;
        if (b == 0x81) {
            mc_load(selected_slot);
            // A parked transaction is not resumed by a select byte: it is counted as aborted and
            // the card starts from state 0.
            if (mc.s.state != 0) {
                aborted = true;
                ++mc_count.aborts;
                mc_count.abort_state = static_cast<uint32_t>(mc.s.state);
                mc_count.abort_ctrl = sio_ctrl;
                txn_close(2, mc.s.state, g_debug_current_func_addr);
                mc.s.state = 0;
            }
            active_device = kSioDevCard;
            mc.slot = selected_slot;
            ++mc_count.probes;
            mc_count.last_caller = g_debug_current_func_addr;
            if (!txn_is_open()) txn_open(selected_slot);
            card_byte(b);
        } else if (b == 0x01) {
            // The unfinished card transaction is stored under its own port, so later bytes can
            // take it up again.
            if (mc.s.state != 0) mc_park(mc.slot);
            active_device = kSioDevPad;
            pad_process_byte(b);
        } else {
            const int32_t port = selected_slot;
            const int32_t last_port = mc.slot;
            mc_load(port);
            // A byte that selects nothing goes on with a parked transaction if it comes on the
            // port the card machine served last. Otherwise a transaction loaded for this port is
            // closed, and mc.slot, which mc_load changed, is put back.
            if (mc.s.state != 0 && port == last_port) {
                active_device = kSioDevCard;
                if (!txn_is_open()) txn_open(port);
                card_byte(b);
            } else {
                if (mc.s.state != 0) txn_close(4, mc.s.state, g_debug_current_func_addr);
                mc.s.state = 0;
                mc.slot = last_port;
                reply_none();
            }
        }
    }
    // Recorded before the increment, so the first byte after sio_init has seq 0.
    trace_byte(b, card_before, dev_before, aborted);
    ++sio_trace_seq;
}

extern "C" {

void sio_init(void) {
    sio_tx_data = 0;
    sio_rx_data = 0xFF;
    sio_stat = 0x0005;
    sio_mode = sio_ctrl = sio_baud = 0;
    active_device = kSioDevNone;
    selected_slot = 0;
    clear_timing();
    clear_bus();
    g_sio_timing_active = 0;
    sio_irq_pending = sio_irq_countdown = sio_ack_visible_reads = 0;
    sio_irq_pending_source = sio_irq_pending_slot = sio_irq_pending_mc_state = 0;
    sio_irq_pending_delay = SIO_ACK_DELAY_CYCLES;
    sio_irq_pending_byte_seq = 0;
    sio_trace_seq = 0;
    s_access_count = 0;
    s_tx_writes = s_tx_gated = s_last_ctrl_on_tx = 0;
    std::memset(s_arm_audit, 0, sizeof s_arm_audit);
    s_arm_countdown_after = 0;
    s_buffered_writes = s_dropped_writes = s_promoted = s_promoted_in_card = s_pad_in_card_data = 0;
    s_advance_called = s_advance_with_work = 0;
    // The rings stay allocated and keep their old records; just the positions restart.
    s_trace_index = s_irq_index = s_irq_count = 0;
    pad_reset_for_sio_init();
    mc_reset_for_sio_init();
    card_watch_init();
}

uint32_t sio_read(uint32_t addr) {
    poll_counter();
    // The tick comes before the read, so that an older countdown ending in it already shows in the
    // value returned.
    sio_tick(0);
    switch (addr - kBase) {
    case 0: {
        const uint8_t v = sio_rx_data;
        sio_stat &= ~0x0002;
        // The state is already the one for the next byte: 10 with data_idx 1 means v is the first
        // data byte, 12 means it is the checksum.
        if (active_device == kSioDevCard && mc.s.state >= 10 && mc.s.state <= 12)
            card_data_writes_arm(v, static_cast<uint32_t>(mc.s.state), static_cast<uint32_t>(mc.s.data_idx),
                                 static_cast<uint32_t>(mc.slot));
        return v;
    }
    case 4: {
        const uint16_t v = sio_stat;
        // v was copied first, so after fire_ack sets the count to 2, two reads show ACK and the
        // third does not.
        if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0) sio_stat &= ~kStatAck;
        return v;
    }
    case 8: return sio_mode;
    case 10: return sio_ctrl;
    case 14: return sio_baud;
    default: return 0;
    }
}

void sio_write(uint32_t addr, uint32_t value) {
    poll_counter();
    debug_server_log_sio_write(addr);
    switch (addr - kBase) {
    case 0: data_write(static_cast<uint8_t>(value)); break;
    case 8: sio_mode = static_cast<uint16_t>(value); break;
    case 10: control_write(static_cast<uint16_t>(value)); break;
    case 14: sio_baud = static_cast<uint16_t>(value); break;
    default: break;
    }
    sio_tick(0);
}

void sio_tick(uint32_t cycles) {
    // This path does not look at g_sio_timing_active, unlike sio_advance. With 0 cycles it leaves
    // the shift and ACK counts as they are.
    if (cycles > 0) sio_pace_walk(cycles);
    older_countdown_step();
    if (card_unstick_pending()) yel_card_unstick_maybe();
}

void sio_tick_quantum(void) { sio_tick(64); }

void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    ++s_advance_called;
    if (!g_sio_timing_active) return;
    ++s_advance_with_work;
    sio_pace_walk(cycles);
}

uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & (1u << PSX_IRQ_SIO))) return PSX_DEVICE_NO_EVENT;
    uint32_t m = PSX_DEVICE_NO_EVENT;
    if (sio_irq_pending && sio_irq_countdown > 0) m = static_cast<uint32_t>(sio_irq_countdown);
    if (g_sio_timing_active) {
        if (sio_pending_ack && sio_ack_remaining > 0 && static_cast<uint32_t>(sio_ack_remaining) < m)
            m = static_cast<uint32_t>(sio_ack_remaining);
        // The end of a shift raises no interrupt itself but can arm the ACK that does. It also has
        // to bound the step, because sio_pace_walk drops cycles past an event. A shift of 500 and
        // an ACK of 90 give 90.
        if (sio_shift_active && sio_shift_remaining > 0 && static_cast<uint32_t>(sio_shift_remaining) < m)
            m = static_cast<uint32_t>(sio_shift_remaining);
    }
    return m;
}

uint32_t sio_get_seq(void) { return sio_trace_seq; }

void sio_env_reset_for_tests(void) {
    s_sync_rx = -1;
    card_watch_env_reset_for_tests();
}

// A transaction parked on either port counts as active too.
int sio_card_protocol_active(void) { return mc.s.state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0; }

// Snapshot

namespace {

// get_slot_state must read the same order; one state takes 143 bytes.
void put_slot_state(PsxSnapWriter* w, const McSlotState& s) {
    psx_snap_put_u32(w, static_cast<uint32_t>(s.state));
    psx_snap_put_u8(w, s.cmd);
    psx_snap_put_u16(w, s.sector);
    psx_snap_put_u8(w, s.msb);
    psx_snap_put_u8(w, s.lsb);
    psx_snap_put_bytes(w, s.data, 128);
    psx_snap_put_u32(w, static_cast<uint32_t>(s.data_idx));
    psx_snap_put_u8(w, s.checksum);
    psx_snap_put_u8(w, s.flag);
}

void get_slot_state(PsxSnapReader* r, McSlotState* s) {
    s->state = static_cast<int32_t>(psx_snap_get_u32(r));
    s->cmd = psx_snap_get_u8(r);
    s->sector = psx_snap_get_u16(r);
    s->msb = psx_snap_get_u8(r);
    s->lsb = psx_snap_get_u8(r);
    psx_snap_get_bytes(r, s->data, 128);
    s->data_idx = static_cast<int32_t>(psx_snap_get_u32(r));
    s->checksum = psx_snap_get_u8(r);
    s->flag = psx_snap_get_u8(r);
}

int32_t get_i32(PsxSnapReader* r) { return static_cast<int32_t>(psx_snap_get_u32(r)); }

void emit(PsxSnapWriter* w) {
    psx_snap_put_u8(w, sio_tx_data);
    psx_snap_put_u8(w, sio_rx_data);
    psx_snap_put_u16(w, sio_stat);
    psx_snap_put_u16(w, sio_mode);
    psx_snap_put_u16(w, sio_ctrl);
    psx_snap_put_u16(w, sio_baud);
    pad_snapshot_write(w);
    // The working state is written out by hand because the slot sits between state and cmd, which
    // makes it 147 bytes.
    psx_snap_put_u32(w, static_cast<uint32_t>(mc.s.state));
    psx_snap_put_u32(w, static_cast<uint32_t>(mc.slot));
    psx_snap_put_u8(w, mc.s.cmd);
    psx_snap_put_u16(w, mc.s.sector);
    psx_snap_put_u8(w, mc.s.msb);
    psx_snap_put_u8(w, mc.s.lsb);
    psx_snap_put_bytes(w, mc.s.data, 128);
    psx_snap_put_u32(w, static_cast<uint32_t>(mc.s.data_idx));
    psx_snap_put_u8(w, mc.s.checksum);
    psx_snap_put_u8(w, mc.s.flag);
    put_slot_state(w, mc_slots[0]);
    put_slot_state(w, mc_slots[1]);
    psx_snap_put_u32(w, static_cast<uint32_t>(active_device));
    psx_snap_put_u32(w, static_cast<uint32_t>(g_sio_timing_active));
    psx_snap_put_u32(w, static_cast<uint32_t>(sio_shift_active));
    psx_snap_put_u8(w, sio_shift_byte);
    psx_snap_put_u32(w, static_cast<uint32_t>(sio_shift_remaining));
    psx_snap_put_u32(w, static_cast<uint32_t>(sio_tx_buffered));
    psx_snap_put_u8(w, sio_tx_buffer);
    // snap_valid and sio_snapshot_read address these ten by index, so their order is part of the
    // format.
    const int32_t tail[10] = {sio_shift_ack_irq_en, sio_tx_buffer_ack_irq_en, sio_pending_ack, sio_ack_remaining,
                              sio_pending_ack_irq_en, sio_bus_owner, sio_bus_byte_index, sio_irq_pending,
                              sio_irq_countdown, sio_ack_visible_reads};
    for (int32_t v : tail) psx_snap_put_u32(w, static_cast<uint32_t>(v));
    psx_snap_put_u8(w, sio_irq_pending_source);
    psx_snap_put_u8(w, sio_irq_pending_slot);
    psx_snap_put_u8(w, sio_irq_pending_delay);
    psx_snap_put_u8(w, sio_irq_pending_mc_state);
    psx_snap_put_u32(w, sio_irq_pending_byte_seq);
    pad_rumble_snapshot_write(w);
}

// Everything the reader restores, staged so that nothing is applied before all of it passed.
struct SioSnap {
    uint8_t tx, rx;
    uint16_t stat, mode, ctrl, baud;
    PadSnap pad;
    McMachine mc;
    McSlotState parked[2];
    int32_t device, timing_active, shift_active, shift_remaining, tx_buffered;
    uint8_t shift_byte, tx_buffer;
    int32_t tail[10];
    uint8_t src, slot, delay, mc_state;
    uint32_t byte_seq;
};

bool flag_ok(int32_t v) { return v == 0 || v == 1; }

bool snap_valid(const SioSnap& s) {
    if (!pad_snapshot_valid(s.pad)) return false;
    if (!mc_state_valid(s.mc.s) || !mc_state_valid(s.parked[0]) || !mc_state_valid(s.parked[1])) return false;
    if (s.mc.slot != 0 && s.mc.slot != 1) return false;
    if (s.device < kSioDevNone || s.device > kSioDevCard) return false;
    const int32_t shift_en = s.tail[0], buf_en = s.tail[1], pending = s.tail[2], ack_left = s.tail[3],
                  ack_en = s.tail[4], owner = s.tail[5], index = s.tail[6], older = s.tail[7],
                  countdown = s.tail[8], visible = s.tail[9];
    if (!flag_ok(s.timing_active) || !flag_ok(s.shift_active) || !flag_ok(s.tx_buffered) || !flag_ok(shift_en) ||
        !flag_ok(buf_en) || !flag_ok(pending) || !flag_ok(ack_en) || !flag_ok(older))
        return false;
    if (s.shift_remaining < 0 || s.shift_remaining > static_cast<int32_t>(SIO_BYTE_CYCLES)) return false;
    // The limit is the longer delay of the synchronous pad path, 1258, not just the ordinary ACK
    // delay.
    if (ack_left < 0 || ack_left > kImmediateAckCycles) return false;
    if (owner < 0 || owner > 3 || index < 0 || countdown < 0 || countdown > 0xFFFF || visible < 0 || visible > 2)
        return false;
    if (s.src > 2 || s.slot > 1) return false;
    // The pending interrupt's record: its delay is always the ACK delay, its card state one the
    // card machine has.
    McSlotState recorded{};
    // data_idx stays 0, so mc_state_valid tests just the state's range here.
    recorded.state = s.mc_state;
    if (s.delay != SIO_ACK_DELAY_CYCLES || !mc_state_valid(recorded)) return false;
    return true;
}

}  // namespace

uint32_t sio_snapshot_bytes(void) {
    PsxSnapWriter w;
    // Runs the writer with no buffer, so the size follows from emit itself and cannot drift from
    // what is written.
    psx_snap_writer_init(&w, nullptr, 0);
    emit(&w);
    return w.count;
}

void sio_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    PsxSnapWriter w;
    psx_snap_writer_init(&w, buf, SIO_SNAPSHOT_BYTES);
    emit(&w);
}

void sio_snapshot_section_ends(uint32_t out[5]) {
    // Running ends of the parts: registers take 10 bytes, the pad 28 more to 38, the three card
    // states and the device 147 + 143 + 143 + 4 to 475, and the timing fields 18 + 40 to 533; the
    // interrupt record and the rumble data fill the rest.
    static const uint32_t kEnds[5] = {10, 38, 475, 533, SIO_SNAPSHOT_BYTES};
    std::memcpy(out, kEnds, sizeof kEnds);
}

int sio_snapshot_read(const uint8_t* buf, uint32_t len) {
    if (!buf || (len != SIO_SNAPSHOT_BYTES && len != SIO_SNAPSHOT_BYTES_NO_RUMBLE)) return 0;
    static SioSnap s;  // staged copy; 600 bytes kept off the stack
    std::memset(&s, 0, sizeof s);
    PsxSnapReader r;
    psx_snap_reader_init(&r, buf, len);
    s.tx = psx_snap_get_u8(&r);
    s.rx = psx_snap_get_u8(&r);
    s.stat = psx_snap_get_u16(&r);
    s.mode = psx_snap_get_u16(&r);
    s.ctrl = psx_snap_get_u16(&r);
    s.baud = psx_snap_get_u16(&r);
    // The length alone tells whether rumble data follows; the shorter form is accepted too.
    s.pad.has_rumble = len == SIO_SNAPSHOT_BYTES;
    pad_snapshot_parse(&r, &s.pad);
    s.mc.s.state = get_i32(&r);
    s.mc.slot = get_i32(&r);
    s.mc.s.cmd = psx_snap_get_u8(&r);
    s.mc.s.sector = psx_snap_get_u16(&r);
    s.mc.s.msb = psx_snap_get_u8(&r);
    s.mc.s.lsb = psx_snap_get_u8(&r);
    psx_snap_get_bytes(&r, s.mc.s.data, 128);
    s.mc.s.data_idx = get_i32(&r);
    s.mc.s.checksum = psx_snap_get_u8(&r);
    s.mc.s.flag = psx_snap_get_u8(&r);
    get_slot_state(&r, &s.parked[0]);
    get_slot_state(&r, &s.parked[1]);
    s.device = get_i32(&r);
    s.timing_active = get_i32(&r);
    s.shift_active = get_i32(&r);
    s.shift_byte = psx_snap_get_u8(&r);
    s.shift_remaining = get_i32(&r);
    s.tx_buffered = get_i32(&r);
    s.tx_buffer = psx_snap_get_u8(&r);
    for (int32_t& v : s.tail) v = get_i32(&r);
    s.src = psx_snap_get_u8(&r);
    s.slot = psx_snap_get_u8(&r);
    s.delay = psx_snap_get_u8(&r);
    s.mc_state = psx_snap_get_u8(&r);
    s.byte_seq = psx_snap_get_u32(&r);
    if (s.pad.has_rumble) pad_rumble_snapshot_parse(&r, &s.pad);
    // A short or invalid buffer is refused here, before the first live variable changes, so a
    // failed load leaves the port as it was.
    if (!r.ok || !snap_valid(s)) return 0;

    sio_tx_data = s.tx;
    sio_rx_data = s.rx;
    sio_stat = s.stat;
    sio_mode = s.mode;
    sio_ctrl = s.ctrl;
    sio_baud = s.baud;
    pad_snapshot_apply(s.pad);
    mc = s.mc;
    mc_slots[0] = s.parked[0];
    mc_slots[1] = s.parked[1];
    active_device = s.device;
    g_sio_timing_active = s.timing_active;
    sio_shift_active = s.shift_active;
    sio_shift_byte = s.shift_byte;
    sio_shift_remaining = s.shift_remaining;
    sio_tx_buffered = s.tx_buffered;
    sio_tx_buffer = s.tx_buffer;
    sio_shift_ack_irq_en = s.tail[0];
    sio_tx_buffer_ack_irq_en = s.tail[1];
    sio_pending_ack = s.tail[2];
    sio_ack_remaining = s.tail[3];
    sio_pending_ack_irq_en = s.tail[4];
    sio_bus_owner = s.tail[5];
    sio_bus_byte_index = s.tail[6];
    sio_irq_pending = s.tail[7];
    sio_irq_countdown = s.tail[8];
    sio_ack_visible_reads = s.tail[9];
    sio_irq_pending_source = s.src;
    sio_irq_pending_slot = s.slot;
    sio_irq_pending_delay = s.delay;
    sio_irq_pending_mc_state = s.mc_state;
    sio_irq_pending_byte_seq = s.byte_seq;
    // The trace count has no field of its own and goes on from the byte count in the last
    // interrupt record.
    sio_trace_seq = s.byte_seq;
    return 1;
}

// Diagnostics

uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index) {
    // The ring comes back null until a byte was traced. The index is where the next record goes,
    // so the newest one sits just before it.
    if (ring) *ring = s_trace;
    if (index) *index = s_trace_index;
    return sio_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index) {
    if (ring) *ring = s_irq_ring;
    if (index) *index = s_irq_index;
    return s_irq_count;
}

// These card counters restart with sio_init and are not touched by loading a snapshot.
uint32_t sio_get_mc_probe_count(void) { return mc_count.probes; }
uint32_t sio_get_mc_ack_count(void) { return mc_count.acks; }
uint32_t sio_get_mc_cmd_count(void) { return mc_count.cmds; }
uint32_t sio_get_mc_read_count(void) { return mc_count.reads; }
uint32_t sio_get_mc_read_done(void) { return mc_count.reads_done; }
uint32_t sio_get_mc_last_caller(void) { return mc_count.last_caller; }
uint32_t sio_get_mc_abort_count(void) { return mc_count.aborts; }
uint32_t sio_get_mc_abort_state(void) { return mc_count.abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return mc_count.abort_ctrl; }
int32_t sio_get_mc_max_state(void) { return mc_count.max_state; }
uint32_t sio_get_tx_writes(void) { return s_tx_writes; }
uint32_t sio_get_tx_gated(void) { return s_tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return s_last_ctrl_on_tx; }
uint16_t sio_peek_stat(void) { return sio_stat; }
uint16_t sio_peek_ctrl(void) { return sio_ctrl; }
uint8_t sio_peek_rx_data(void) { return sio_rx_data; }

void sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active) {
    // The pending flag and countdown reported here belong to the older countdown; an ACK on its
    // way in the timed path does not show in them.
    if (pending) *pending = sio_irq_pending;
    if (countdown) *countdown = sio_irq_countdown;
    if (stat) *stat = sio_stat;
    if (ctrl) *ctrl = sio_ctrl;
    if (card_active) *card_active = sio_card_protocol_active();
}

void sio_get_pace_state(uint64_t out[16]) {
    const uint64_t v[16] = {1,
                            64,
                            static_cast<uint64_t>(sio_shift_active),
                            static_cast<uint64_t>(static_cast<int64_t>(sio_shift_remaining)),
                            static_cast<uint64_t>(sio_tx_buffered),
                            static_cast<uint64_t>(sio_pending_ack),
                            static_cast<uint64_t>(static_cast<int64_t>(sio_ack_remaining)),
                            static_cast<uint64_t>(sio_bus_owner),
                            static_cast<uint64_t>(sio_bus_byte_index),
                            s_buffered_writes,
                            s_dropped_writes,
                            0,
                            s_promoted,
                            s_promoted_in_card,
                            s_pad_in_card_data,
                            0};
    std::memcpy(out, v, sizeof v);
}

void sio_get_burst_stats(uint8_t out[80]) { std::memset(out, 0, 80); }
// Entry 0 is the card, 1 the pad, 2 writes with neither active.
void sio_get_card_arm_audit(SioArmAudit out[3]) { std::memcpy(out, s_arm_audit, sizeof s_arm_audit); }
int32_t sio_get_card_arm_countdown_after(void) { return s_arm_countdown_after; }
int32_t sio_get_timing_active(void) { return g_sio_timing_active; }
uint64_t sio_get_advance_called(void) { return s_advance_called; }
uint64_t sio_get_advance_with_work(void) { return s_advance_with_work; }

}  // extern "C"
