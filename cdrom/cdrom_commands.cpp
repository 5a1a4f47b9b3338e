// CD-ROM controller: the four byte ports, the command interpreter and the reset.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/iso_api.h"
#include "core/timing/cycles.h"
#include "diagnostics/rings.h"

namespace cdrom_detail {

// Decodes guest accesses to the four byte ports and runs the controller commands on the shared
// state in cd. Parameters collect in a FIFO; a command byte runs at once when no interrupt is
// flagged and otherwise waits in a one-entry queue until an acknowledge clears the flag. Each
// command fills the response FIFO and then flags its interrupt, and slow ones also schedule a
// second response at an absolute cycle. Port writes finish by pulling the service horizon in, so
// that newly scheduled events are seen on time.
Controller cd;
Counters counters;

namespace {

// Runs during static initialization and sets members whose starting value is not zero. It must
// stay below the definition of cd in this file, since that order guarantees cd is constructed
// first. The assignments in cdrom_init leave the volume matrices alone, so the unity gains come
// from here.
struct PowerOnDefaults {
    PowerOnDefaults()
    {
        cd.irq_enable = 0x1F;
        const uint8_t unity[4] = {0x80, 0x00, 0x00, 0x80};
        std::memcpy(cd.cd_pending_vol, unity, 4);
        std::memcpy(cd.cd_decode_vol, unity, 4);
        cd.s_setloc_lba = -1;
        cd.last_sector_lba = -1;
        cd.g_game_divisor = 1;
        cd.g_disc_speed_divisor = 1;
        cd.g_instant_max_per_frame = 32;
        cd.xa_stream_file = cd.xa_stream_channel = cd.xa_stream_coding = 0xFF;
        cd.stat_reg = 0x10;
    }
} s_power_on;

// The read and seek fields hold binary numbers, not BCD; Setloc converts them on entry.
int32_t read_position_lba() { return msf_to_lba(cd.read_min, cd.read_sec, cd.read_sect); }
int32_t seek_target_lba() { return msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect); }

// Writes absolute time, which runs 150 frames ahead of the lba: lba 16 becomes 166 and gives 00 02
// 16. Positions below -150 are held at 00 00 00.
void put_msf(uint8_t* out, int32_t lba)
{
    int32_t a = lba + 150;
    if (a < 0) a = 0;
    out[0] = bcd(a / 4500);
    out[1] = bcd((a % 4500) / 75);
    out[2] = bcd(a % 75);
}

// An active XA stream keeps the delay unscaled. Only MotorOn can see one here, because Stop calls
// xa_reset before asking for the delay.
uint32_t motor_delay() { return cd.xa_stream_active ? 30000u : scaled(30000u); }

uint32_t pause_formula(int32_t p)
{
    if (p < 0) p = 0;
    // The delay grows with the distance from the disc start: p = 4500 gives 42596 + 1124584 =
    // 1167180 cycles, doubled to 2334360 when mode bit 7 selects single speed. The 64-bit product
    // keeps large positions from overflowing.
    uint64_t d = static_cast<uint64_t>(p) * 42596u / 4500u + 1124584u;
    if (!(cd.mode_reg & 0x80)) d *= 2;
    return d > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(d);
}

// Depends on cd.reading and the read and play bits of the status, so it has to be called before
// reading is stopped. With neither active the pause is short; with status bits but no running
// read, the last fetched sector supplies the position, and its -1 is taken as 0.
uint32_t pause_delay()
{
    if (cd.reading) return pause_formula(read_position_lba());
    if (cd.stat_reg & 0xA0) return pause_formula(cd.last_sector_lba);
    return 5000u;
}

void stop_reading_and_cdda()
{
    stop_reading();
    cdda_stop();
    cd.stat_reg &= 0x7F;
}

void cmd_play(const uint8_t* p, int n)
{
    if (!disc_present()) {
        respond1(cd.stat_reg | 0x01);
        set_irq(5);
        return;
    }
    void* iso = cd.iso_handle;
    const int tc = iso_track_count(iso);
    // An absent or zero parameter means play from the Setloc position instead of from a given
    // track.
    const bool explicit_track = n >= 1 && from_bcd(p[0]) != 0;
    int k = 0;
    int32_t pos = 0;
    if (!explicit_track) {
        pos = cd.s_setloc_lba;
        // Without an earlier Setloc the position falls back to the seek fields, and a negative one
        // starts at 0.
        if (pos < 0) {
            pos = seek_target_lba();
            if (pos < 0) pos = 0;
        }
        // Finds the last track whose pregap starts at or before pos: with pregaps at 0, 1000 and
        // 5000, pos = 1200 gives track 2. k stays 0 when there are no tracks or pos lies before
        // the first.
        if (tc > 0 && pos >= iso_track_pregap_lba(iso, 1)) {
            k = 1;
            while (k < tc && pos >= iso_track_pregap_lba(iso, k + 1)) ++k;
        }
    } else {
        k = from_bcd(p[0]);
        pos = iso_track_start_lba(iso, k);
    }
    if (k >= 1 && k <= tc && iso_track_is_audio(iso, k)) {
        stop_reading();
        audio_reset();
        cdda_start(k, pos);
    } else if (explicit_track) {
        const uint8_t r[2] = {static_cast<uint8_t>(cd.stat_reg | 0x01), 0x10};
        answer(5, r, 2);
        return;
    } else {
        stop_reading();
        cd.cdda_data_end_pending = 0;
    }
    // Clears the read, seek and play bits, then sets play and motor before answer_stat copies the
    // register.
    cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x1D) | 0x82);
    answer_stat(3);
}

void cmd_read(uint8_t cmd)
{
    if (!disc_present()) {
        respond1(cd.stat_reg | 0x01);
        set_irq(5);
        return;
    }
    // A repeated read command leaves a running stream alone unless Setloc chose a sector other
    // than the current read position; restarting would interrupt the sector flow.
    if (!cd.reading || (cd.setloc_pending && cd.s_setloc_lba != read_position_lba())) {
        start_read_stream(cmd);
    } else {
        cd.setloc_pending = 0;
    }
    answer_stat(3);
}

void cmd_seek(uint8_t cmd)
{
    if (!disc_present()) {
        respond1(cd.stat_reg | 0x05);
        set_irq(5);
        return;
    }
    stop_reading();
    xa_reset();
    audio_reset();
    cdda_stop();
    cd.stat_reg &= 0x7F;
    // The position moves to the target at once; only the completion is delayed, so a GetlocL or a
    // read issued meanwhile works from the new fields.
    cd.read_min = cd.seek_min;
    cd.read_sec = cd.seek_sec;
    cd.read_sect = cd.seek_sect;
    // Set before the first response so that it already shows the seek bit.
    cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x3F) | 0x40);
    answer_stat(3);
    // setloc_seek_far was settled when Setloc ran, by comparing the target with the last fetched
    // sector.
    const uint32_t d = scaled(cd.setloc_seek_far ? 1806336u : 2048u);
    probe(2, d);
    schedule_pending(cmd, d);
}

// During CD-DA the track and relative time come from the playing track; otherwise the answer is
// track 1 starting at 0. For data at lba 4650 the relative time is 01 02 00 and the absolute time
// 01 04 00.
void cmd_getlocp()
{
    int32_t p, s;
    int k;
    if (cd.cdda_playing) {
        p = cd.cdda_lba;
        k = cd.cdda_track;
        s = iso_track_start_lba(cd.iso_handle, k);
    } else {
        p = cd.reading ? read_position_lba() : cd.last_sector_lba;
        // Before the first sector has been fetched the seek target stands in for the position.
        if (!cd.reading && p < 0) p = seek_target_lba();
        k = 1;
        s = 0;
    }
    uint8_t r[8];
    r[0] = bcd(k);
    r[1] = 0x01;
    // In a pregap the position lies before the track start, and the relative time is held at 0.
    int32_t rel = p - s;
    if (rel < 0) rel = 0;
    r[2] = bcd(rel / 4500);
    r[3] = bcd((rel % 4500) / 75);
    r[4] = bcd(rel % 75);
    put_msf(r + 5, p);
    answer(3, r, 8);
}

} // namespace

uint64_t now() { return psx_cycle_count; }

// Zero stands for no deadline and gives 0, as does a time already reached; longer waits are capped
// to fit a positive int32_t.
uint32_t remaining(uint64_t t)
{
    const uint64_t n = now();
    if (t == 0 || t <= n) return 0;
    const uint64_t d = t - n;
    return d > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(d);
}

// An open lid hides the disc while its image stays mounted.
bool disc_present() { return cd.iso_handle != nullptr && !cd.s_lid.open; }

// Replaces the whole response: unread bytes of the previous one are lost, and input beyond 16
// bytes is cut off.
void respond(const uint8_t* bytes, int n)
{
    if (n > 16) n = 16;
    std::memcpy(cd.response_fifo, bytes, static_cast<size_t>(n));
    cd.response_read = 0;
    cd.response_count = n;
}

void respond1(uint8_t b) { respond(&b, 1); }

// The bytes are stored before the interrupt is flagged, so a handler finds the response complete.
void answer(int type, const uint8_t* bytes, int n)
{
    respond(bytes, n);
    set_irq(type);
}

void answer_stat(int type) { respond1(cd.stat_reg); set_irq(type); }

// There is one slot, and a later call overwrites it. The due time is absolute, so it does not need
// counting down.
void schedule_pending(uint8_t cmd, uint32_t delay)
{
    cd.pending.cmd = cmd;
    cd.pending.active = 1;
    cd.pending.stage = 1;
    cd.pending.due = now() + delay;
}

// Leaves stat_reg and the sector slots as they are; callers clear the status bits themselves. A
// held data-ready interrupt is dropped too, so none arrives for the read just ended.
void stop_reading()
{
    cd.reading = 0;
    cd.read_cmd = 0;
    cd.read_delay = 0;
    cd.s_cd_timing_next_due = 0;
    drop_held_dataready();
}

void drop_held_dataready()
{
    cd.pending_dataready = 0;
    cd.pending_dataready_stat = 0;
    cd.pending_dataready_slot = 0;
    cd.pending_present_due = 0;
}

void run_queued_command()
{
    if (!cd.queued_cmd.valid || cd.irq_flag != 0) return;
    const int n = cd.queued_cmd.count < 0 ? 0 : (cd.queued_cmd.count > 16 ? 16 : cd.queued_cmd.count);
    std::memcpy(cd.param_fifo, cd.queued_cmd.params, static_cast<size_t>(n));
    cd.param_count = n;
    const uint8_t cmd = cd.queued_cmd.cmd;
    // The slot is emptied before the command runs, so the command cannot be started twice and the
    // busy bit is already down.
    cd.queued_cmd = QueuedCmd{};
    exec_command(cmd);
}

void exec_command(uint8_t cmd)
{
    trace('C', 0, cmd);
    event_ring_record_aux(9, 17, cmd);
    // A new command cancels the outstanding second response: Pause issued during a seek means the
    // seek's completion never arrives.
    if (cd.pending.active) {
        trace('X', 0, cd.pending.cmd);
        cd.pending.active = 0;
        cd.pending.due = 0;
    }
    // Handlers and the history record work from this copy, because param_count is cleared before
    // the record is made.
    uint8_t p[16];
    const int n = cd.param_count < 16 ? cd.param_count : 16;
    std::memcpy(p, cd.param_fifo, static_cast<size_t>(n));
    const int pc = cd.param_count;
    cd.response_read = cd.response_count = 0;

    switch (cmd) {
    case 0x01: // Getstat
        cd.stat_reg |= disc_present() ? 0x02 : 0x10;
        answer_stat(3);
        // Cleared after the response is built, so the first Getstat after the lid closes still
        // reports the shell bit and the next one does not, provided a disc is present.
        if (!cd.s_lid.open && cd.s_lid.shell_latch) {
            cd.s_lid.shell_latch = 0;
            cd.stat_reg &= static_cast<uint8_t>(~0x10);
        }
        break;
    case 0x02: // Setloc
        if (pc >= 3) {
            // The old position must be taken before the seek fields are overwritten, as they serve
            // as the fallback when no sector has been fetched.
            int32_t h = cd.last_sector_lba;
            if (h < 0) h = seek_target_lba();
            cd.seek_min = static_cast<uint8_t>(from_bcd(p[0]));
            cd.seek_sec = static_cast<uint8_t>(from_bcd(p[1]));
            cd.seek_sect = static_cast<uint8_t>(from_bcd(p[2]));
            const int32_t t = seek_target_lba();
            cd.s_setloc_lba = t;
            cd.setloc_pending = 1;
            // From a last sector of 1000, a target of 1016 counts as near and 1017 as far;
            // cmd_seek uses this to pick its delay. Setloc itself does not move the read position.
            cd.setloc_seek_far = std::abs(t - h) > 16;
            warm_route_offer(t);
        }
        answer_stat(3);
        break;
    case 0x03: cmd_play(p, pc); break;
    case 0x06:
    case 0x1B: cmd_read(cmd); break;
    case 0x07: // MotorOn
        // Turning on a motor that already runs is an error, answered with code 0x20 and no second
        // response.
        if (cd.stat_reg & 0x02) {
            const uint8_t r[2] = {static_cast<uint8_t>(cd.stat_reg | 0x01), 0x20};
            answer(5, r, 2);
        } else {
            answer_stat(3);
            const uint32_t d = motor_delay();
            probe(3, d);
            schedule_pending(cmd, d);
        }
        break;
    case 0x08: { // Stop
        stop_reading_and_cdda();
        xa_reset();
        audio_reset();
        cd.stat_reg &= 0x1F;
        answer_stat(3);
        const uint32_t d = motor_delay();
        probe(4, d);
        schedule_pending(cmd, d);
        break;
    }
    case 0x09: { // Pause
        // Taken first, because stopping clears the state pause_delay looks at.
        const uint32_t d = pause_delay();
        stop_reading_and_cdda();
        xa_reset();
        audio_reset();
        cd.stat_reg &= 0x5F;
        answer_stat(3);
        probe(1, d);
        schedule_pending(cmd, d);
        break;
    }
    case 0x0A: // Init
        stop_reading_and_cdda();
        audio_reset();
        xa_reset();
        cd.stat_reg = disc_present() ? 0x02 : 0x10;
        answer_stat(3);
        schedule_pending(cmd, 131072u);
        break;
    case 0x0B: cd.cd_muted = 1; answer_stat(3); break;
    case 0x0C: cd.cd_muted = 0; answer_stat(3); break;
    case 0x0D: // Setfilter
        if (pc >= 2) {
            cd.filter_file = p[0];
            cd.filter_channel = p[1];
            // The next XA sector then starts with fresh predictor history, even if the filter
            // values are unchanged.
            xa_reset();
        }
        answer_stat(3);
        break;
    case 0x0E: // Setmode
        if (pc >= 1) {
            cd.mode_reg = p[0];
            // With bit 6 clear the XA stream is abandoned and its audio input reset; with it set,
            // a running stream continues.
            if (!(p[0] & 0x40)) {
                xa_reset();
                audio_reset();
            }
        }
        answer_stat(3);
        break;
    case 0x0F: { // Getparam
        const uint8_t r[5] = {cd.stat_reg, cd.mode_reg, 0x00, cd.filter_file, cd.filter_channel};
        answer(3, r, 5);
        break;
    }
    case 0x10: { // GetlocL
        uint8_t r[8];
        // Before the first fetched sector this reports the read position, and an unknown raw mode
        // is given as 2.
        put_msf(r, cd.last_sector_lba >= 0 ? cd.last_sector_lba : read_position_lba());
        r[3] = cd.last_sector_raw_mode ? cd.last_sector_raw_mode : 2;
        r[4] = cd.last_sector_xa_file;
        r[5] = cd.last_sector_xa_channel;
        r[6] = cd.last_sector_xa_submode;
        r[7] = cd.last_sector_xa_coding;
        answer(3, r, 8);
        break;
    }
    case 0x11: cmd_getlocp(); break;
    case 0x13: { // GetTN
        uint8_t r[3] = {cd.stat_reg, 0x01, 0x01};
        if (cd.iso_handle) {
            const int tc = iso_track_count(cd.iso_handle);
            // The last track is kept within 1-99, so it fits two BCD digits; an image reporting no
            // tracks answers 1.
            r[2] = bcd(tc > 1 ? (tc > 99 ? 99 : tc) : 1);
        }
        answer(3, r, 3);
        break;
    }
    case 0x14: { // GetTD
        if (!disc_present()) {
            const uint8_t r[2] = {static_cast<uint8_t>(cd.stat_reg | 0x01), 0x80};
            answer(5, r, 2);
            break;
        }
        const int t = pc >= 1 ? from_bcd(p[0]) : 0;
        int32_t lba;
        // 0xAA is tested as a raw byte since it is not valid BCD. Both it and track 0 ask for the
        // end of the disc.
        if (t == 0 || (pc >= 1 && p[0] == 0xAA)) {
            lba = iso_sector_count(cd.iso_handle);
        } else {
            // A number above the last track yields lba 0, which reads as 00:02. The frame part
            // from put_msf is left out of the response.
            lba = (t <= iso_track_count(cd.iso_handle)) ? iso_track_start_lba(cd.iso_handle, t) : 0;
        }
        uint8_t msf[3];
        put_msf(msf, lba);
        const uint8_t r[3] = {cd.stat_reg, msf[0], msf[1]};
        answer(3, r, 3);
        break;
    }
    case 0x15:
    case 0x16: cmd_seek(cmd); break;
    case 0x19: // Test
        if (pc >= 1 && p[0] == 0x20) {
            const uint8_t r[4] = {0x94, 0x09, 0x19, 0xC0};
            answer(3, r, 4);
        } else {
            answer_stat(3);
        }
        break;
    case 0x1A: // GetID
        answer_stat(3);
        schedule_pending(cmd, 33868u);
        break;
    case 0x1E: // ReadTOC
        answer_stat(3);
        schedule_pending(cmd, 30000000u);
        break;
    default:
        respond1(cd.stat_reg | 0x01);
        set_irq(5);
        break;
    }

    // Parameters belong to one command only, including one that failed or ignored them.
    cd.param_count = 0;
    after_raise();
    record_command('C', cmd, p, n);
    cd_bisect_cmd_log("ISSUE", cmd, p, n);
}

// The bus computes the catch-up horizon before the access; a write that raises an interrupt or
// schedules a response must bring it in, or the event would be seen up to a horizon late.
void pull_service_horizon()
{
    // During a device service pass the horizon is left alone, and 0 means none is set.
    if (psx_in_device_service || psx_next_service_cycle == 0) return;
    const uint32_t r = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (r == 0xFFFFFFFFu) return;
    // The horizon lands at least one cycle ahead and is only ever moved earlier: at cycle 1000
    // with r = 300, 5000 becomes 1300, while 1200 stays.
    const uint64_t h = psx_cycle_count + (r ? r : 1);
    if (h < psx_next_service_cycle) psx_next_service_cycle = h;
}

} // namespace cdrom_detail

using namespace cdrom_detail;

namespace {

// Bit 3 means the parameter FIFO is empty and bit 4 that it has room, so an empty one sets both.
// Bit 5 marks unread response bytes, bit 6 sector data that has also been requested, and bit 7 a
// queued command.
uint8_t status_register()
{
    uint8_t v = cd.index_reg & 3;
    if (cd.param_count == 0) v |= 0x18;
    else if (cd.param_count < 16) v |= 0x10;
    if (cd.response_read < cd.response_count) v |= 0x20;
    const SectorSlot& s = current_slot();
    if ((cd.request_reg & 0x80) && slot_has_unread(s)) v |= 0x40;
    if (cd.queued_cmd.valid) v |= 0x80;
    return v;
}

void count_starvation()
{
    // Counts accesses where data is requested and the current slot is drained although the ring's
    // read and write indices differ.
    if ((cd.request_reg & 0x80) && !slot_has_unread(current_slot()) && cd.s_ring_read != cd.s_ring_write)
        ++counters.ring_starved;
}

void write_acknowledge(uint8_t v)
{
    const uint8_t before = cd.irq_flag & 0x1F;
    // Written ones clear flag bits 0-4: flag 3 with v = 1 leaves 2. The upper three bits are not
    // affected.
    cd.irq_flag = static_cast<uint8_t>(cd.irq_flag & (~v | 0xE0));
    // These steps belong to the moment the last flag goes away, so an acknowledge with nothing
    // flagged skips them.
    if (before && !(cd.irq_flag & 0x1F)) {
        cd.cdrom_intc_request_latched = 0;
        present_lid_open_irq_if_ready();
    }
    if (v & 0x40) cd.param_count = 0;
    // A held data-ready interrupt gets its presentation time once; later acknowledges do not push
    // it back.
    if (cd.pending_dataready && cd.pending_present_due == 0) cd.pending_present_due = now() + kHeldDataReadyDelay;
    // The second response goes first, since starting the queued command would cancel it. If it
    // flags an interrupt, the command stays queued until the next acknowledge.
    process_pending();
    run_queued_command();
}

} // namespace

extern "C" {

uint64_t g_cdrom_deliver_count;
uint32_t g_cd_overwrite_count;
uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new;
uint32_t g_cd_overwrite_first_frame;
uint8_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
uint32_t g_cd_overwrite_last_frame;

// Reads have side effects: the response and data ports each consume a byte, and give 0 when
// nothing is available. Masking the top address bits makes the cached and uncached mirrors reach
// the same ports.
uint32_t cdrom_read(uint32_t addr)
{
    const uint32_t a = addr & 0x1FFFFFFFu;
    uint8_t v = 0;
    switch (a) {
    case 0x1F801800:
        v = status_register();
        count_starvation();
        break;
    case 0x1F801801:
        if (cd.response_read < cd.response_count) v = cd.response_fifo[cd.response_read++];
        break;
    case 0x1F801802: {
        SectorSlot& s = current_slot();
        if ((cd.request_reg & 0x80) && slot_has_unread(s)) v = s.data[s.read_pos++];
        else count_starvation();
        break;
    }
    case 0x1F801803:
        // Only bit 0 of the index matters, so indices 1 and 3 return the flags and 0 and 2 the
        // enable mask.
        v = (cd.index_reg & 1) ? static_cast<uint8_t>(cd.irq_flag | 0xE0) : cd.irq_enable;
        break;
    default:
        return 0;
    }
    trace('R', a, v, 1);
    return v;
}

void cdrom_write(uint32_t addr, uint32_t value)
{
    const uint32_t a = addr & 0x1FFFFFFFu;
    const uint8_t v = static_cast<uint8_t>(value);
    if (a < 0x1F801800u || a > 0x1F801803u) return;
    trace('W', a, v, 1);
    const uint8_t idx = cd.index_reg & 3;
    switch (a) {
    case 0x1F801800: cd.index_reg = v & 3; break;
    case 0x1F801801:
        if (idx == 0) {
            if (cd.irq_flag == 0) {
                exec_command(v);
            } else {
                // The parameters move into the queue with their command, which frees the FIFO for
                // new ones. A further command written before the acknowledge replaces the queued
                // one.
                const int n = cd.param_count < 16 ? cd.param_count : 16;
                cd.queued_cmd.cmd = v;
                std::memcpy(cd.queued_cmd.params, cd.param_fifo, static_cast<size_t>(n));
                cd.queued_cmd.count = n;
                cd.queued_cmd.valid = 1;
                cd.param_count = 0;
                trace('Q', 0, v);
                record_command('Q', v, cd.queued_cmd.params, n);
                cd_bisect_cmd_log("QUEUE", v, cd.queued_cmd.params, n);
            }
        } else if (idx == 3) {
            cd.cd_pending_vol[3] = v;
        }
        break;
    case 0x1F801802:
        if (idx == 0) {
            // A 17th parameter is dropped.
            if (cd.param_count < 16) cd.param_fifo[cd.param_count++] = v;
        } else if (idx == 1) {
            cd.irq_enable = v & 0x1F;
        } else if (idx == 2) {
            cd.cd_pending_vol[0] = v;
        } else {
            cd.cd_pending_vol[2] = v;
        }
        break;
    case 0x1F801803:
        if (idx == 0) {
            cd.request_reg = v;
            // Withdrawing the data request rewinds the current slot, so a new request reads that
            // sector from its start.
            if (!(v & 0x80)) current_slot().read_pos = 0;
        } else if (idx == 1) {
            write_acknowledge(v);
        } else if (idx == 2) {
            cd.cd_pending_vol[1] = v;
        } else if (v & 0x20) {
            // The four gains are written one by one to the pending set and take effect together,
            // so no sector is mixed with a half-updated matrix.
            std::memcpy(cd.cd_decode_vol, cd.cd_pending_vol, 4);
        }
        break;
    }
    pull_service_horizon();
}

namespace {
char s_image_path[4096];
}

const char* cdrom_image_path(void) { return s_image_path; }

void cdrom_init(const char* path)
{
    cd.param_count = cd.response_read = cd.response_count = 0;
    std::memset(cd.param_fifo, 0, sizeof cd.param_fifo);
    std::memset(cd.response_fifo, 0, sizeof cd.response_fifo);
    for (SectorSlot& s : cd.ring) {
        std::memset(s.data, 0, sizeof s.data);
        s.size = s.read_pos = 0;
    }
    cd.s_ring_read = cd.s_ring_write = 0;
    std::memset(cd.last_sector_buffer, 0, sizeof cd.last_sector_buffer);
    cd.g_disc_speed_divisor = 1;
    cd.index_reg = 0;
    cd.request_reg = 0;
    cd.irq_enable = 0x1F;
    cd.irq_flag = 0;
    cd.s_lid = Lid{};
    cd.s_lid_irq_pending = 0;
    cd.cdrom_intc_request_latched = 0;
    cd.cdrom_irq_generation = 0;
    cd.cdrom_intc_latched_generation = 0;
    cd.cdrom_irq_present_due = 0;
    cd.last_sector_lba = -1;
    cd.last_sector_size = 0;
    cd.last_sector_frame = 0;
    cd.last_sector_mode = cd.last_sector_have_raw = cd.last_sector_raw_mode = 0;
    cd.last_sector_xa_file = cd.last_sector_xa_channel = cd.last_sector_xa_submode = cd.last_sector_xa_coding = 0;

    stop_reading();
    cdda_stop();
    cd.cdda_lba = 0;
    cd.cdda_sectors_played = 0;
    cd.mode_reg = 0;
    cd.filter_file = cd.filter_channel = cd.cd_muted = 0;
    cd.xa_data_end_pending = 0;
    xa_reset();
    audio_reset();

    cd.pending = Pending{};
    cd.queued_cmd = QueuedCmd{};
    cd.read_min = cd.read_sec = cd.read_sect = 0;
    cd.seek_min = cd.seek_sec = cd.seek_sect = 0;
    cd.s_setloc_lba = -1;
    cd.setloc_pending = 0;
    cd.setloc_seek_far = 0;
    cd.s_accel_block_accum = 0;

    speed_reset();
    diag_reset_for_init();

    if (path) {
        // The old image is closed before the new one is tried, so a failed open leaves no disc and
        // an empty path.
        if (cd.iso_handle) iso_close(cd.iso_handle);
        cd.iso_handle = iso_open(path);
        std::snprintf(s_image_path, sizeof s_image_path, "%s", cd.iso_handle ? path : "");
    }
    // Set after cdda_stop, which edits the status, and after mounting, which decides between motor
    // on and shell open.
    cd.stat_reg = cd.iso_handle ? 0x02 : 0x10;

    g_cd_overwrite_count = 0;
    g_cd_overwrite_first_prev = g_cd_overwrite_first_new = 0;
    g_cd_overwrite_last_prev = g_cd_overwrite_last_new = 0;
    g_cd_overwrite_first_frame = g_cd_overwrite_last_frame = 0;

    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    // Recorded after the trace is cleared, so the reset marker survives as its first entry.
    trace('N', 0, cd.iso_handle ? 1u : 0u);
}

int cdrom_has_disc(void) { return disc_present() ? 1 : 0; }

// Stays -1 until a Setloc with all three parameters has run.
int32_t cdrom_get_setloc_lba(void) { return cd.s_setloc_lba; }
int32_t cdrom_get_delivered_lba(void) { return cd.last_sector_lba; }

} // extern "C"
