// CD-ROM controller snapshot (savestate section 11): a packed little-endian field sequence whose
// length is its only identity. One emitter serves the size pass and the write pass.
#include <cstring>
#include <initializer_list>

#include "cdrom/cdrom_internal.h"

using namespace cdrom_detail;

namespace {

// Counts when out is null; otherwise writes each field in order and stops before one that would
// not fit.
class Emitter {
public:
    // A null out selects counting, and end is then never looked at.
    Emitter(uint8_t* out, uint8_t* end) : p_(out), end_(end) {}
    void bytes(const void* src, uint32_t n)
    {
        if (p_) {
            // Stopping is permanent. With 3 bytes left a u32 does not fit, and without the flag a
            // following u8 would still be written in the wrong place.
            if (stopped_ || static_cast<uint32_t>(end_ - p_) < n) {
                stopped_ = true;
                return;
            }
            std::memcpy(p_, src, n);
            p_ += n;
        }
        count_ += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // Bytes are split by shifts, so the layout does not depend on the host's byte order.
    void u32(uint32_t v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v)
    {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    uint32_t count() const { return count_; }

private:
    uint8_t* p_;
    uint8_t* end_;
    uint32_t count_ = 0;
    bool stopped_ = false;
};

// The order and width of these calls are the format. cdrom_snapshot_read must take the fields in
// the same order, and section_valid uses fixed offsets, so inserting a field shifts both. Each
// field has a fixed width, so the length does not vary with controller state.
void emit(Emitter& e)
{
    // Only the current slot is saved; other ring slots are lost, and loading places this one in
    // slot 0.
    const SectorSlot& slot = current_slot();
    e.u8(cd.index_reg);
    e.u8(cd.stat_reg);
    e.u8(cd.request_reg);
    e.u8(cd.irq_enable);
    e.u8(cd.irq_flag);
    e.i32(cd.cdrom_intc_request_latched);
    e.i32(cd.cdrom_irq_generation);
    e.u32(static_cast<uint32_t>(cd.cdrom_intc_latched_generation));
    // Deadlines are stored as cycles remaining, because the absolute clock may differ when the
    // state is loaded.
    e.i32(static_cast<int32_t>(remaining(cd.cdrom_irq_present_due)));
    e.bytes(cd.param_fifo, 16);
    e.i32(cd.param_count);
    e.bytes(cd.response_fifo, 16);
    e.i32(cd.response_read);
    e.i32(cd.response_count);
    e.bytes(slot.data, kSlotBytes);
    e.i32(slot.read_pos);
    e.i32(slot_has_unread(slot) ? 1 : 0);
    e.i32(slot.size);
    e.bytes(cd.last_sector_buffer, kSlotBytes);
    e.i32(cd.last_sector_lba);
    e.i32(cd.last_sector_size);
    // Fills the place of last_sector_frame, which therefore loads as 0.
    e.i32(0);
    e.u8(cd.last_sector_mode);
    e.u8(cd.last_sector_have_raw);
    e.u8(cd.last_sector_raw_mode);
    e.u8(cd.last_sector_xa_file);
    e.u8(cd.last_sector_xa_channel);
    e.u8(cd.last_sector_xa_submode);
    e.u8(cd.last_sector_xa_coding);
    e.u8(cd.seek_min);
    e.u8(cd.seek_sec);
    e.u8(cd.seek_sect);
    e.i32(cd.s_setloc_lba);
    e.i32(cd.setloc_seek_far);
    e.i32(cd.reading);
    e.i32(cd.read_min);
    e.i32(cd.read_sec);
    e.i32(cd.read_sect);
    e.u8(cd.mode_reg);
    e.u8(cd.read_cmd);
    e.i32(cd.read_delay);
    e.u8(cd.filter_file);
    e.u8(cd.filter_channel);
    e.u8(cd.cd_muted);
    e.i32(cd.cdda_playing);
    e.i32(cd.cdda_track);
    e.i32(cd.cdda_lba);
    e.i32(cd.cdda_delay);
    e.i32(cd.cdda_data_end_pending);
    e.i32(cd.xa_data_end_pending);
    e.u64(cd.cdda_sectors_played);
    e.i32(cd.xa_hist_l[0]);
    e.i32(cd.xa_hist_l[1]);
    e.i32(cd.xa_hist_r[0]);
    e.i32(cd.xa_hist_r[1]);
    e.u8(cd.xa_stream_file);
    e.u8(cd.xa_stream_channel);
    e.u8(cd.xa_stream_coding);
    e.i32(cd.xa_stream_active);
    e.i32(cd.g_disc_speed_divisor);
    e.i32(cd.g_game_divisor);
    e.i32(cd.g_instant_max_per_frame);
    e.u8(cd.pending.cmd);
    e.i32(cd.pending.active);
    // An inactive command writes 0, so a stale due time does not leak into the section.
    e.i32(cd.pending.active ? static_cast<int32_t>(remaining(cd.pending.due)) : 0);
    e.i32(cd.pending.stage);
    e.u8(cd.queued_cmd.cmd);
    e.bytes(cd.queued_cmd.params, 16);
    e.i32(cd.queued_cmd.count);
    e.i32(cd.queued_cmd.valid);
    e.u8(cd.pending_dataready);
    e.u8(cd.pending_dataready_stat);
}

// Little-endian reader over a buffer already known to hold the whole section.
class Reader {
public:
    // Does no bounds checks; the exact length test in cdrom_snapshot_read covers them.
    explicit Reader(const uint8_t* p) : p_(p) {}
    uint8_t u8() { return *p_++; }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint32_t u32()
    {
        const uint32_t v = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 |
                           static_cast<uint32_t>(p_[2]) << 16 | static_cast<uint32_t>(p_[3]) << 24;
        p_ += 4;
        return v;
    }
    uint64_t u64()
    {
        // The low word is read in its own statement because two u32() calls within one expression
        // could run in either order.
        const uint64_t lo = u32();
        return lo | static_cast<uint64_t>(u32()) << 32;
    }
    void bytes(void* dst, uint32_t n)
    {
        std::memcpy(dst, p_, n);
        p_ += n;
    }
    void skip(uint32_t n) { p_ += n; }

private:
    const uint8_t* p_;
};

// Peeks at a fixed offset through a temporary reader, so nothing is consumed.
int32_t at_i32(const uint8_t* d, uint32_t off) { return Reader(d + off).i32(); }

bool flag01(int32_t v) { return v == 0 || v == 1; }
bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Everything that indexes a buffer, divides or is a 0/1 switch is checked before anything is
// applied; a section failing any check is refused whole.
bool section_valid(const uint8_t* d)
{
    // Byte 0 is index_reg, byte 3 irq_enable (five bits) and byte 4 irq_flag (three bits).
    if (d[0] > 3 || (d[3] & ~0x1Fu) || (d[4] & ~0x07u)) return false;
    if (!flag01(at_i32(d, 5))) return false;
    // Offset 37 is param_count: 5 single bytes, four 32-bit fields and the 16-byte FIFO come
    // before it.
    if (!in_range(at_i32(d, 37), 0, 16)) return false;
    const int32_t rc = at_i32(d, 61);
    // The read index may equal the count, which means a drained response, but not pass it.
    if (!in_range(rc, 0, 16) || !in_range(at_i32(d, 57), 0, rc)) return false;
    if (at_i32(d, 2405) < 0) return false; // slot read position (its size is clamped, as stored slots may be)
    if (!in_range(at_i32(d, 4761), 0, kSlotBytes)) return false;
    if (!flag01(at_i32(d, 4783)) || !flag01(at_i32(d, 4787))) return false;
    // read_min, read_sec and read_sect each get this loose bound of 445500. Even with all three at
    // the limit, (min * 60 + sec) * 75 + sect is 2038608000, which still fits a signed 32-bit
    // value.
    for (uint32_t off : {4791u, 4795u, 4799u})
        if (!in_range(at_i32(d, off), 0, 99 * 60 * 75)) return false;
    if (!flag01(d[4811])) return false;
    if (!flag01(at_i32(d, 4812)) || !in_range(at_i32(d, 4816), 0, 99)) return false;
    // The sector countdowns are never negative between steps (a step that takes one to 0 or
    // below starts the next period); a step counting down from far below would overflow.
    if (at_i32(d, 4805) < 0 || at_i32(d, 4824) < 0) return false;
    if (!flag01(at_i32(d, 4828)) || !flag01(at_i32(d, 4832))) return false;
    if (!flag01(at_i32(d, 4863))) return false;
    // A divisor of 0 is legal, since scaled() then uses the instant rate instead of dividing by
    // it.
    if (!in_range(at_i32(d, 4867), 0, 1024) || !in_range(at_i32(d, 4871), 0, 1024)) return false;
    // Same range that cdrom_set_instant_rate enforces; it is a divisor in scaled().
    if (!in_range(at_i32(d, 4875), 1, 4096)) return false;
    if (!flag01(at_i32(d, 4880))) return false;
    if (!in_range(at_i32(d, 4909), 0, 16) || !flag01(at_i32(d, 4913))) return false;
    if (!flag01(d[4917])) return false;
    return true;
}

} // namespace

extern "C" {

// Runs the emitter with no buffer, so the size cannot drift from what is written.
uint32_t cdrom_snapshot_bytes(void)
{
    Emitter e(nullptr, nullptr);
    emit(e);
    return e.count();
}

// The caller must supply at least cdrom_snapshot_bytes() bytes; the end pointer is computed from
// that size, not from the real buffer.
void cdrom_snapshot_write(uint8_t* buffer)
{
    if (!buffer) return;
    Emitter e(buffer, buffer + cdrom_snapshot_bytes());
    emit(e);
}

// Returns 0 with the controller untouched if the length or a check fails, and 1 once everything is
// applied.
int cdrom_snapshot_read(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0 || length != cdrom_snapshot_bytes()) return 0;
    if (!section_valid(data)) return 0;
    // One clock reading serves as the base for each restored deadline, so their distances to each
    // other survive.
    const uint64_t n = now();
    Reader r(data);
    cd.index_reg = r.u8();
    cd.stat_reg = r.u8();
    cd.request_reg = r.u8();
    cd.irq_enable = r.u8();
    cd.irq_flag = r.u8();
    cd.cdrom_intc_request_latched = r.i32();
    cd.cdrom_irq_generation = r.i32();
    cd.cdrom_intc_latched_generation = r.u32();
    const int32_t present_in = r.i32();
    r.bytes(cd.param_fifo, 16);
    cd.param_count = r.i32();
    r.bytes(cd.response_fifo, 16);
    cd.response_read = r.i32();
    cd.response_count = r.i32();

    // Zero sizes keep sectors from before the load from being read.
    for (SectorSlot& s : cd.ring) s.size = s.read_pos = 0;
    SectorSlot& slot = cd.ring[0];
    r.bytes(slot.data, kSlotBytes);
    slot.read_pos = r.i32();
    // Passes over the saved unread flag, which has no field of its own to go to.
    r.skip(4);
    slot.size = r.i32();
    // A size outside the slot empties it. A position beyond the size restarts at 0: position 2052
    // with size 2048 becomes 0, while 2048 stays and means fully read.
    if (slot.size < 0 || slot.size > kSlotBytes) slot.size = slot.read_pos = 0;
    if (slot.read_pos > slot.size) slot.read_pos = 0;
    cd.s_ring_read = cd.s_ring_write = 0;
    // Slot 0 is the only one filled, so a held data-ready has to refer to it.
    cd.pending_dataready_slot = 0;
    cd.pending_present_due = 0;

    r.bytes(cd.last_sector_buffer, kSlotBytes);
    cd.last_sector_lba = r.i32();
    cd.last_sector_size = r.i32();
    cd.last_sector_frame = r.i32();
    cd.last_sector_mode = r.u8();
    cd.last_sector_have_raw = r.u8();
    cd.last_sector_raw_mode = r.u8();
    cd.last_sector_xa_file = r.u8();
    cd.last_sector_xa_channel = r.u8();
    cd.last_sector_xa_submode = r.u8();
    cd.last_sector_xa_coding = r.u8();
    cd.seek_min = r.u8();
    cd.seek_sec = r.u8();
    cd.seek_sect = r.u8();
    cd.s_setloc_lba = r.i32();
    cd.setloc_seek_far = r.i32();
    // Not part of the section, so it is cleared rather than left over from the running state.
    cd.setloc_pending = 0;
    cd.reading = r.i32();
    cd.read_min = r.i32();
    cd.read_sec = r.i32();
    cd.read_sect = r.i32();
    cd.mode_reg = r.u8();
    cd.read_cmd = r.u8();
    cd.read_delay = r.i32();
    cd.filter_file = r.u8();
    cd.filter_channel = r.u8();
    cd.cd_muted = r.u8();
    cd.cdda_playing = r.i32();
    cd.cdda_track = r.i32();
    cd.cdda_lba = r.i32();
    cd.cdda_delay = r.i32();
    cd.cdda_data_end_pending = r.i32();
    cd.xa_data_end_pending = r.i32();
    cd.cdda_sectors_played = r.u64();
    cd.xa_hist_l[0] = r.i32();
    cd.xa_hist_l[1] = r.i32();
    cd.xa_hist_r[0] = r.i32();
    cd.xa_hist_r[1] = r.i32();
    cd.xa_stream_file = r.u8();
    cd.xa_stream_channel = r.u8();
    cd.xa_stream_coding = r.u8();
    cd.xa_stream_active = r.i32();
    cd.g_disc_speed_divisor = r.i32();
    cd.g_game_divisor = r.i32();
    cd.g_instant_max_per_frame = r.i32();
    cd.pending.cmd = r.u8();
    cd.pending.active = r.i32();
    // Kept aside because the due time also needs the clock base; it is applied below.
    const int32_t pending_in = r.i32();
    cd.pending.stage = r.i32();
    cd.queued_cmd.cmd = r.u8();
    r.bytes(cd.queued_cmd.params, 16);
    cd.queued_cmd.count = r.i32();
    cd.queued_cmd.valid = r.i32();
    cd.pending_dataready = r.u8();
    cd.pending_dataready_stat = r.u8();

    // A stored 0 or less becomes 0, not a deadline at the present moment.
    cd.cdrom_irq_present_due = present_in > 0 ? n + static_cast<uint64_t>(present_in) : 0;
    cd.pending.due = cd.pending.active ? n + static_cast<uint64_t>(pending_in > 0 ? pending_in : 0) : 0;
    if (cd.reading && cd.read_delay > 0) cd.s_cd_timing_next_due = n + static_cast<uint64_t>(cd.read_delay);
    else if (!cd.reading) cd.s_cd_timing_next_due = 0;

    // The lid has no fields in the section, so its state is rebuilt from stat_reg. With both 0x10
    // and 0x01 set the lid is open and gets a full kLidCycles before closing; with 0x10 alone only
    // the latch is set.
    cd.s_lid = Lid{};
    cd.s_lid_irq_pending = 0;
    if (cd.iso_handle) {
        if ((cd.stat_reg & 0x11) == 0x11) {
            cd.s_lid.open = 1;
            cd.s_lid.close_time = n + kLidCycles;
            cd.s_lid.shell_latch = 1;
        } else if (cd.stat_reg & 0x10) {
            cd.s_lid.shell_latch = 1;
        }
    }
    // Comes last, once the new deadlines are in place.
    pull_service_horizon();
    return 1;
}

} // extern "C"
