// Card transaction watch: the audit record of every card transaction and the three guards
// around a game's card manager waiting for IRQ7 (the unstick pulses after a transaction, the
// I_MASK hold, the presentation hold under netplay). The guards read the manager's words at
// fixed game addresses; with another program there the words decide nothing harmful: at most
// 128 spaced IRQ7 pulses per transaction and 32 held mask writes per episode.
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/sched/irq.h"
#include "core/bus/memory.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "devices/sio/sio_internal.h"
#include "diagnostics/rings.h"
#include "platform/env.h"

namespace {

// Read as a signed value through result_word; a value below zero stops the unstick pulses and the
// mask hold.
constexpr uint32_t kResultWord = 0x800A6C10u;  // signed: negative = the manager gave up
constexpr uint32_t kWaitWord = 0x800B4E30u;    // non-zero while it waits for the card interrupt
constexpr uint32_t kDoneWord = 0x800B4E38u;    // non-zero once the operation finished
// The minimum distance in cycles between two unstick pulses. A full run of 128 pulses therefore
// spans at least 127 * 17640 = 2240280 cycles.
constexpr uint64_t kPulseSpacing = 17640;
constexpr int32_t kMaxPulses = 128;
constexpr int32_t kMaskHolds = 32;
constexpr uint64_t kPresentHoldCycles = 5644800;
constexpr uint64_t kDeferCycles = 1128960;
constexpr uint32_t kHandoffCap = 256;
constexpr uint32_t kIrq7 = 1u << PSX_IRQ_SIO;

// -1 means the environment was not read yet; after that 0 is off and 1 is on.
int s_switch = -1;
// Set by the first selected 0x81 byte or by a torn read, and cleared again only by
// card_watch_init. Until then no hand-off record is written.
int32_t s_card_handoff_armed;
// Set when a transaction closes. It drops when the manager has finished, failed or is not waiting,
// or when the pulses run out.
int32_t s_yel_unstick_pending;
uint64_t s_yel_unstick_cool_cyc;
int32_t s_yel_torn_pulses;
// Mask holds left in the current episode: -1 outside an episode, 0 when the episode has used them
// up.
int32_t s_imask_budget = -1;
int32_t s_present_armed;
uint32_t s_present_seq;
uint64_t s_present_cycle;
uint64_t s_card_ct_defer_until_cyc;

McTxnRecord s_txn;
int s_txn_open;
uint32_t s_txn_number;
McTxnRecord* s_txn_ring;  // allocated at the first closed transaction
uint32_t s_txn_index, s_txn_count;

CardHandoffRecord s_handoff[kHandoffCap];
uint32_t s_handoff_index, s_handoff_count;

// Only a value that starts with '0' switches the guards off; an unset or empty variable leaves
// them on. The answer is cached, so a later change of the environment has no effect.
bool switch_on() {
    if (s_switch < 0) {
        const char* v = psx_env_get("PSX_YEL_CARD_UNSTICK");
        s_switch = (v && v[0] == '0') ? 0 : 1;
    }
    return s_switch != 0;
}

int32_t result_word() { return static_cast<int32_t>(psx_read_word_raw(kResultWord)); }

// The deadline only moves forward, so a shorter request cannot cut an earlier, longer one.
void defer_switches_until(uint64_t t) {
    if (t > s_card_ct_defer_until_cyc) s_card_ct_defer_until_cyc = t;
}

// Kinds: 1 torn read, 2 IRQ7 unmasked, 3 IRQ7 masked, 4 byte sent, 5 ACK raised, 6 unstick pulse,
// 7 ACK forced by deselect, 8 ACK deferred, 9 pulse straight after a torn read, 10 mask write
// held.
void card_handoff_push(uint8_t kind, uint8_t detail) {
    if (!s_card_handoff_armed) return;
    CardHandoffRecord& r = s_handoff[s_handoff_index];
    r.kind = kind;
    r.detail = detail;
    r.imask = static_cast<uint16_t>(psx_irq_mask() & 0x7FFu);
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.result_word = psx_read_word_raw(kResultWord);
    r.wait_word = psx_read_word_raw(kWaitWord);
    r.done_word = psx_read_word_raw(kDoneWord);
    r.cycle = psx_get_cycle_count();
    s_handoff_index = (s_handoff_index + 1) % kHandoffCap;
    // Counts all records since init and is not capped at the ring size: after 300 pushes it is
    // 300, the ring holds the last 256 and the index is 44.
    ++s_handoff_count;
}

// IRQ7 as a fresh edge, unmasked.
void pulse_irq7() {
    psx_irq_unmask(kIrq7);
    // The pending bit has to be cleared before the raise; with the bit still set there would be no
    // new 0-to-1 change.
    psx_irq_acknowledge(kIrq7);
    psx_irq_raise(PSX_IRQ_SIO, 0);
}

void ring_store(const McTxnRecord& r) {
    if (!s_txn_ring) {
        s_txn_ring = static_cast<McTxnRecord*>(std::calloc(SIO_CARD_TXN_RING, sizeof(McTxnRecord)));
        // Without memory the record is dropped, and the next closed transaction tries the
        // allocation again.
        if (!s_txn_ring) return;
    }
    s_txn_ring[s_txn_index] = r;
    s_txn_index = (s_txn_index + 1) % SIO_CARD_TXN_RING;
    ++s_txn_count;
}

}  // namespace

// The cached switch and the allocated transaction ring survive. Old records stay in memory, but
// the zero counts mark them as not valid.
void card_watch_init() {
    s_card_handoff_armed = 0;
    s_yel_unstick_pending = 0;
    s_yel_unstick_cool_cyc = 0;
    s_yel_torn_pulses = 0;
    s_imask_budget = -1;
    s_present_armed = 0;
    s_present_seq = 0;
    s_present_cycle = 0;
    s_card_ct_defer_until_cyc = 0;
    s_txn_open = 0;
    s_txn_number = 0;
    s_txn_index = s_txn_count = 0;
    s_handoff_index = s_handoff_count = 0;
}

void card_handoff_on_tx(uint8_t b) {
    // Arming comes before the push, so the 0x81 that arms the log is also its first record.
    if (b == 0x81 && (sio_ctrl & 0x0002)) s_card_handoff_armed = 1;
    if (b == 0x52 || b == 0x53 || b == 0x57 || b == 0x81) card_handoff_push(4, b);
}

int txn_is_open() { return s_txn_open; }

// Clears the record whether or not one is open, so an open transaction must be closed first or it
// never reaches the ring.
void txn_open(int port) {
    std::memset(&s_txn, 0, sizeof s_txn);
    s_txn.txn = ++s_txn_number;
    s_txn.seq_open = sio_trace_seq;
    s_txn.func_open = g_debug_current_func_addr;
    s_txn.port = static_cast<uint8_t>(port);
    s_txn.sector = -1;
    s_txn_open = 1;
}

void txn_note_byte(uint8_t sent, uint8_t reply, int32_t state_before, bool acked) {
    if (!s_txn_open) return;
    // Only the first 256 bytes are kept while the count runs on to 65535; a 300-byte transaction
    // reports 300.
    if (s_txn.bytes < 256) {
        s_txn.sent[s_txn.bytes] = sent;
        s_txn.reply[s_txn.bytes] = reply;
    }
    if (s_txn.bytes < 0xFFFF) ++s_txn.bytes;
    s_txn.seq_last = sio_trace_seq;
    if (state_before == 1) s_txn.cmd = sent;
    if (mc.s.state >= 6 && s_txn.sector < 0) s_txn.sector = static_cast<int16_t>(mc.s.sector);
    if (acked) ++s_txn.acks;
    if (mc.s.state != 0) return;
    // Idle before and after means the byte did not start the machine, so the transaction stays
    // open.
    if (state_before == 0) return;
    // A fall to idle from state 12, 18 or 22 counts as completed, from state 1 as an unknown
    // command, and from another state, such as 7, as 6.
    const uint8_t outcome = state_before == 1 ? 5 : (state_before == 12 || state_before == 18 || state_before == 22) ? 1 : 6;
    txn_close(outcome, mc.s.state, g_debug_current_func_addr);
}

void txn_close(uint8_t outcome, int32_t state, uint32_t function) {
    if (!s_txn_open) return;
    s_txn.outcome = outcome;
    s_txn.state_at_close = static_cast<uint8_t>(state);
    s_txn.func_close = function;
    if (outcome == 6 && s_txn.bytes == 3 && s_txn.sent[0] == 0x81 && s_txn.sent[1] == 0x52) {
        // A read abandoned after its third byte: the manager waits for an interrupt that the
        // card will not send any more.
        s_card_handoff_armed = 1;
        // A torn read gets the full pulse allowance, whatever earlier transactions used.
        s_yel_torn_pulses = 0;
        card_handoff_push(1, 0x52);
        defer_switches_until(psx_get_cycle_count() + kDeferCycles);
        const int32_t result = result_word();
        if (switch_on() && result >= 0 && psx_read_word_raw(kDoneWord) == 0) {
            psx_irq_unmask(kIrq7);
            psx_irq_acknowledge(kIrq7);
            card_handoff_push(9, static_cast<uint8_t>(result));
            psx_irq_raise(PSX_IRQ_SIO, 0);
        }
    }
    if (switch_on()) s_yel_unstick_pending = 1;
    ring_store(s_txn);
    // Must be cleared before the call below, which returns at once while a transaction is open.
    s_txn_open = 0;
    yel_card_unstick_maybe();
}

void card_ack_deferred() { card_handoff_push(8, 0); }

void card_ack_raised() {
    defer_switches_until(psx_get_cycle_count() + kDeferCycles);
    card_handoff_push(5, 0);
}

void card_ack_forced_by_deselect() { card_handoff_push(7, 0); }

int card_unstick_pending() { return s_yel_unstick_pending; }

// Sends at most one pulse per call, so it relies on being called again: by the pump, by a mask
// write that hides IRQ7 and by each close.
void yel_card_unstick_maybe() {
    if (!switch_on() || !s_yel_unstick_pending || s_txn_open) return;
    const uint64_t now = psx_get_cycle_count();
    if (now < s_yel_unstick_cool_cyc) return;
    const int32_t result = result_word();
    if (psx_read_word_raw(kDoneWord) != 0 || result < 0) {
        s_yel_unstick_pending = 0;
        s_yel_torn_pulses = 0;
        return;
    }
    if (psx_read_word_raw(kWaitWord) == 0) {
        s_yel_unstick_pending = 0;
        return;
    }
    pulse_irq7();
    s_yel_unstick_cool_cyc = now + kPulseSpacing;
    card_handoff_push(6, static_cast<uint8_t>(result));
    // Tested before the increment: with 127 pulses already counted, this one is the 128th and ends
    // the run.
    if (s_yel_torn_pulses >= kMaxPulses - 1) s_yel_unstick_pending = 0;
    ++s_yel_torn_pulses;
}

void card_watch_env_reset_for_tests() { s_switch = -1; }

extern "C" {

void sio_yel_card_unstick_pump(void) {
    if (s_yel_unstick_pending) yel_card_unstick_maybe();
}

int sio_card_should_hold_imask_bit7(void) {
    if (!switch_on()) {
        s_imask_budget = -1;
        return 0;
    }
    if ((s_card_handoff_armed || s_yel_unstick_pending) && result_word() >= 0 && psx_read_word_raw(kDoneWord) == 0) {
        // The allowance is filled only from -1. At 0 it stays empty until the condition fails
        // once, so calls 1 to 32 of an episode return 1 and call 33 returns 0.
        if (s_imask_budget == -1) s_imask_budget = kMaskHolds;
        if (s_imask_budget == 0) return 0;
        --s_imask_budget;
        card_handoff_push(10, static_cast<uint8_t>(result_word()));
        return 1;
    }
    s_imask_budget = -1;
    return 0;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_card_handoff_armed) return;
    if (!(old_mask & kIrq7) && (new_mask & kIrq7)) {
        card_handoff_push(2, 0);
    } else if ((old_mask & kIrq7) && !(new_mask & kIrq7)) {
        card_handoff_push(3, 0);
        // The game has just hidden IRQ7, so a pending pulse is tried now; the spacing still
        // applies.
        yel_card_unstick_maybe();
    }
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_present_armed = 0;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    // Without a new SIO byte the hold runs out after kPresentHoldCycles and stays off. A changed
    // sequence number falls through and starts the time again.
    if (s_present_armed && s_present_seq == sio_trace_seq) return now - s_present_cycle < kPresentHoldCycles ? 1 : 0;
    s_present_seq = sio_trace_seq;
    s_present_cycle = now;
    s_present_armed = 1;
    return 1;
}

// The deadline covers the time after the last ACK or torn read, when neither the transaction nor
// the protocol need be active.
int sio_should_defer_thread_switch(void) {
    return s_txn_open || sio_card_protocol_active() || psx_get_cycle_count() < s_card_ct_defer_until_cyc;
}

// The ring is null until a first record was stored. The count is a running total, so a reader must
// limit it to SIO_CARD_TXN_RING.
uint32_t sio_get_card_txns(const McTxnRecord** ring, uint32_t* index, int* open) {
    if (ring) *ring = s_txn_ring;
    if (index) *index = s_txn_index;
    if (open) *open = s_txn_open;
    return s_txn_count;
}

// Points at the working record, which changes with each byte and is cleared by the next txn_open.
const McTxnRecord* sio_get_card_txn_live(void) { return s_txn_open ? &s_txn : nullptr; }

const CardHandoffRecord* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
    if (index) *index = s_handoff_index;
    if (count) *count = s_handoff_count;
    return s_handoff;
}

uint32_t sio_card_handoff_cap(void) { return kHandoffCap; }
int sio_card_handoff_armed(void) { return s_card_handoff_armed; }

}  // extern "C"
