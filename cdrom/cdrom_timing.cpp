// CD-ROM controller: interrupt presentation, second responses, held DataReady, the lid, and the
// controller's part in the device catch-up.
#include "cdrom/cdrom_internal.h"
#include "core/sched/interrupts.h"
#include "diagnostics/rings.h"

namespace cdrom_detail {

// Only records the interrupt; present_cdrom_irq passes it on once the delay set here has run out.
// Clearing the latch lets the new type be raised even though an earlier one was already passed on.
void set_irq(int type)
{
    cd.cdrom_irq_generation += 1;
    cd.irq_flag = static_cast<uint8_t>(type);
    cd.cdrom_intc_request_latched = 0;
    cd.cdrom_irq_present_due = now() + kPresentDelay;
    trace('I', 0, static_cast<uint32_t>(type));
    event_ring_record_aux(10, 19, static_cast<uint32_t>(type));
}

void after_raise()
{
    // A type that shares no bit with the enable mask stays flagged but is not passed on; only the
    // trace shows it.
    if (cd.irq_flag && !(cd.irq_flag & cd.irq_enable & 7)) trace('f', 0, cd.irq_flag);
    present_cdrom_irq();
}

// Passes the flagged interrupt to the interrupt controller at most once per set_irq. It can be
// called at any time: each early return leaves the state as it is, and cdrom_advance calls it
// again.
void present_cdrom_irq()
{
    if (cd.cdrom_irq_present_due != 0 && now() < cd.cdrom_irq_present_due) return;
    // The type number is tested bit by bit against the enable mask: type 5 (binary 101) passes
    // with enable 1 but is held with enable 2.
    if (!(cd.irq_flag & cd.irq_enable & 7) || cd.cdrom_intc_request_latched) return;
    psx_irq_raise(PSX_IRQ_CDROM, cd.irq_flag);
    cd.cdrom_intc_request_latched = 1;
    cd.cdrom_intc_latched_generation = static_cast<uint64_t>(static_cast<uint32_t>(cd.cdrom_irq_generation));
    event_ring_record(3, 2);
    trace('F', 0, cd.irq_flag);
    ++g_cdrom_deliver_count;
    if ((cd.irq_flag & 7) == 1) timing_intc_presented();
}

// Delivers the second response of a command. It waits until its time has come and the flag is
// clear, so it cannot overwrite an interrupt the guest has not yet acknowledged.
void process_pending()
{
    if (!cd.pending.active || now() < cd.pending.due || cd.irq_flag != 0) return;
    const uint8_t cmd = cd.pending.cmd;
    cd.pending.active = 0;
    cd.pending.due = 0;
    cd.response_read = cd.response_count = 0;
    switch (cmd) {
    case 0x07: cd.stat_reg |= 0x02; answer_stat(2); break;
    // The mask drops bit 0x02 together with the three top bits, so 0x22 becomes 0x00; command 0x09
    // below drops only 0x20 and leaves 0x02.
    case 0x08: cd.stat_reg &= 0x1D; answer_stat(2); break;
    case 0x09: cd.stat_reg &= 0xDF; answer_stat(2); break;
    case 0x0A:
    case 0x1E: answer_stat(2); break;
    case 0x15:
    case 0x16:
        cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x9F) | 0x20);
        cd.setloc_seek_far = 0;
        cd.setloc_pending = 0;
        answer_stat(2);
        break;
    case 0x1A:
        if (!disc_present()) {
            // The 0x08 bit goes into this reply only; stat_reg itself stays unchanged.
            const uint8_t r[2] = {static_cast<uint8_t>(cd.stat_reg | 0x08), 0x80};
            answer(5, r, 2);
        } else {
            const uint8_t r[4] = {cd.stat_reg, 0x00, 0x20, 0x00};
            answer(2, r, 4);
        }
        break;
    default: return; // nothing else is ever scheduled
    }
    after_raise();
    cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}

void present_lid_open_irq_if_ready()
{
    if (!cd.s_lid_irq_pending || cd.irq_flag != 0) return;
    cd.stat_reg = 0x11;
    const uint8_t r[2] = {0x11, 0x08};
    answer(5, r, 2);
    cd.s_lid_irq_pending = 0;
    after_raise();
}

} // namespace cdrom_detail

using namespace cdrom_detail;

namespace {

// The lid closes only after its interrupt has gone out, even if the close time has already passed.
void lid_step()
{
    present_lid_open_irq_if_ready();
    if (!cd.s_lid_irq_pending && cd.s_lid.open && now() >= cd.s_lid.close_time) {
        cd.s_lid.open = 0;
        cd.s_lid.close_time = 0;
        // Status 0x11 becomes 0x12 with a disc and 0x10 without one: bit 0x01 goes and 0x10 stays.
        cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x0E) | 0x10 | (cd.iso_handle ? 0x02 : 0x00));
        trace('w', 0, cd.iso_handle ? 1u : 0u);
    }
}

void held_dataready_step()
{
    // The due time is cleared even when the flag is still busy. The sector then stays held, and
    // this step does nothing more until a new due time is set.
    if (cd.pending_present_due == 0 || now() < cd.pending_present_due) return;
    cd.pending_present_due = 0;
    if (!cd.pending_dataready || cd.irq_flag != 0) return;
    cd.pending_dataready = 0;
    // The mask wraps the slot like a modulo, which needs kSlots to be a power of two.
    cd.s_ring_read = cd.pending_dataready_slot & (kSlots - 1);
    respond1(cd.pending_dataready_stat);
    set_irq(1);
    timing_held_presented();
    ++counters.dataready_fires;
    after_raise();
}

inline uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }

} // namespace

extern "C" {

// Returns the cycles until the nearest event, 0 for one that is due now and 0xFFFFFFFF for none or
// when mask lacks bit 2.
uint32_t cdrom_cycles_to_irq(uint32_t mask)
{
    if (!(mask & 4u)) return 0xFFFFFFFFu;
    uint32_t r = 0xFFFFFFFFu;
    const uint64_t n = now();
    // Once passed to the interrupt controller the flagged interrupt is no longer an event; counting
    // it as due now would make the catch-up step cycle by cycle until the guest acknowledges.
    if ((cd.irq_flag & cd.irq_enable & 7) && !cd.cdrom_intc_request_latched) {
        r = (cd.cdrom_irq_present_due == 0 || cd.cdrom_irq_present_due <= n) ? 0 : remaining(cd.cdrom_irq_present_due);
    }
    if (cd.pending.active) {
        if (cd.pending.due > n) r = umin(r, remaining(cd.pending.due));
        else if (cd.irq_flag == 0) r = 0;
    }
    if (cd.pending_present_due != 0) r = cd.pending_present_due <= n ? 0 : umin(r, remaining(cd.pending_present_due));
    if (cd.reading && !warm_route_waiting()) {
        if (cd.read_delay > 0 && static_cast<uint32_t>(cd.read_delay) < r) r = static_cast<uint32_t>(cd.read_delay);
    }
    return r;
}

// The lid and presentation steps run again at the end, so that changes made by the steps between
// are looked at in the same call.
void cdrom_advance(uint32_t cycles)
{
    lid_step();
    present_cdrom_irq();
    process_pending();
    run_queued_command();
    held_dataready_step();
    if (cd.reading) read_step(cycles);
    if (cd.cdda_playing) cdda_step(cycles);
    deliver_cdda_data_end();
    if (cd.xa_data_end_pending && cd.irq_flag == 0) {
        cd.xa_data_end_pending = 0;
        answer_stat(4);
        after_raise();
    }
    lid_step();
    present_cdrom_irq();
}

void cdrom_tick(void) { cdrom_advance(33868); }

void debug_force_cd_reinsert(void)
{
    stop_reading();
    cdda_stop();
    cd.stat_reg &= 0x7F;
    xa_reset();
    audio_reset();
    cd.stat_reg = 0x11;
    cd.s_lid.close_time = now() + kLidCycles;
    cd.s_lid.open = 1;
    cd.s_lid.shell_latch = 1;
    // Must be set before the call below, which does nothing without it. If the flag is busy,
    // lid_step tries again on later advances.
    cd.s_lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
    trace('O', 0, kLidCycles);
}

} // extern "C"
