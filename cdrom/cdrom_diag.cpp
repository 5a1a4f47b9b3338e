// CD-ROM controller diagnostics: register/event trace, command and sector histories, read-timing
// records with their statistics, read bursts and the state summary. The large rings are
// allocated on first use so that an ordinary run stays small.
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/iso_api.h"
#include "core/exec/dispatch.h"
#include "core/timing/host_time.h"
#include "core/sched/interrupts.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"

// Records what the CD-ROM controller does into fixed-size rings and hands them out through C
// functions. Each ring has a running sequence number or count; the slot is that number modulo the
// ring size, so new entries overwrite the oldest. The recording helpers copy fields out of the
// shared controller state cd and assign nothing in it. Timing works in stages: timing_open starts
// a record, later marks add flags and cycles to it, and cdrom_timing_stats_json summarises the
// records opened since the last cdrom_timing_reset. The assertions stop the build if a record's
// size or a checked offset changes.
static_assert(sizeof(CdromDebugSnapshot) == 192, "state summary layout");
static_assert(offsetof(CdromDebugSnapshot, disc_present) == 24, "state summary layout");
static_assert(offsetof(CdromDebugSnapshot, read_cmd) == 68, "state summary layout");
static_assert(offsetof(CdromDebugSnapshot, last_mode) == 112, "state summary layout");
static_assert(offsetof(CdromDebugSnapshot, int1_pended) == 136, "state summary layout");
static_assert(offsetof(CdromDebugSnapshot, pending_dataready) == 184, "state summary layout");
static_assert(sizeof(CdromTraceEntry) == 64 && offsetof(CdromTraceEntry, kind) == 32 &&
                  offsetof(CdromTraceEntry, slot_read_pos) == 48,
              "trace layout");
static_assert(sizeof(CdromCommandRecord) == 72 && offsetof(CdromCommandRecord, stat) == 51 &&
                  offsetof(CdromCommandRecord, queued_valid) == 67,
              "command record layout");
static_assert(sizeof(CdromSectorRecord) == 160 && offsetof(CdromSectorRecord, captured) == 30 &&
                  offsetof(CdromSectorRecord, bytes) == 32,
              "sector record layout");
static_assert(sizeof(CdromTimingRecord) == 56 && offsetof(CdromTimingRecord, flags) == 48, "timing layout");
static_assert(sizeof(CdromBurstRecord) == 40 && offsetof(CdromBurstRecord, sectors) == 24, "burst layout");
static_assert(sizeof(CdromLastSectorInfo) == 28, "last sector info layout");

namespace cdrom_detail {

namespace {

// A ring with its write counter. The struct does not store its capacity, so get and clear must be
// passed the same n for a given ring; a larger n in clear would write past the allocation.
template <typename T>
struct LazyRing {
    T* ring = nullptr;
    // Number the next entry will get, which is also the count of entries written since the last
    // clear.
    uint64_t seq = 0;
    // Latches after a failed allocation, so recording on a hot path does not retry calloc on each
    // event. Clearing the ring does not reset it.
    bool failed = false;
    // Returns null when the allocation failed, so each recorder tests the result before it writes.
    // calloc zeroes the slots, so ones not yet written read as zero.
    T* get(size_t n)
    {
        if (!ring && !failed) {
            ring = static_cast<T*>(std::calloc(n, sizeof(T)));
            failed = ring == nullptr;
        }
        return ring;
    }
    // Keeps the memory allocated, so a pointer handed out earlier stays valid and then shows
    // zeroed entries. A ring that was never used stays unallocated.
    void clear(size_t n)
    {
        if (ring) std::memset(ring, 0, n * sizeof(T));
        seq = 0;
    }
};

LazyRing<CdromTraceEntry> s_trace;
LazyRing<CdromCommandRecord> s_commands;
LazyRing<CdromSectorRecord> s_sectors;

CdromTimingRecord s_cd_timing[CDROM_TIMING_RING];
// Total of records opened. It is never set back, not even by cdrom_timing_reset, so a sequence
// number identifies one record for the whole run.
uint64_t s_cd_timing_total;
// Start of the statistics window: the first sequence number that counts, and the cycle at which
// the window began.
uint64_t s_cd_timing_reset_seq, s_cd_timing_reset_cycle, s_cd_timing_stream_starts;
constexpr uint64_t kNone = ~0ull;
// These hold sequence numbers instead of pointers, so a record that has been overwritten can be
// detected. They are the record opened last, the one whose interrupt is held back, and the one
// whose INT1 was raised last.
uint64_t s_timing_current = kNone, s_timing_held = kNone, s_timing_last_int1 = kNone;
// Indexed by the which argument of probe; the statistics text prints the five pairs in this same
// order.
uint64_t s_probe_count[5], s_probe_cycles[5];

CdromBurstRecord s_bursts[CDROM_BURST_RING];
uint64_t s_burst_count;

// Finds a record that is still in the ring, or returns null. The stored number must match because
// the slot may since have been reused by seq plus the ring size. The check against the total
// covers an empty ring, where the zeroed slot 0 would otherwise pass as record 0.
CdromTimingRecord* timing_at(uint64_t seq)
{
    if (seq == kNone) return nullptr;
    CdromTimingRecord& r = s_cd_timing[seq % CDROM_TIMING_RING];
    return (r.seq == seq && seq < s_cd_timing_total) ? &r : nullptr;
}

// Tests active first because due is only meaningful while a command is pending.
uint32_t pending_in() { return cd.pending.active ? remaining(cd.pending.due) : 0; }

} // namespace

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// Stores one event with a picture of the registers at the moment of the call, so whether it shows
// the state before or after a register change depends on where the caller places it. If the ring
// could not be allocated, the event is dropped and the sequence number does not advance.
void trace(char kind, uint32_t value, uint32_t datum, uint8_t extra)
{
    CdromTraceEntry* ring = s_trace.get(CDROM_TRACE_RING);
    if (!ring) return;
    CdromTraceEntry& e = ring[s_trace.seq % CDROM_TRACE_RING];
    const SectorSlot& s = current_slot();
    e.seq = s_trace.seq++;
    e.value = value;
    e.datum = datum;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.frame = frame_now();
    e.i_stat = i_stat;
    e.kind = static_cast<uint8_t>(kind);
    e.extra = extra;
    e.index_reg = cd.index_reg;
    e.stat = cd.stat_reg;
    e.irq_enable = cd.irq_enable;
    e.irq_flag = cd.irq_flag;
    e.param_count = static_cast<uint8_t>(cd.param_count);
    e.response_read = static_cast<uint8_t>(cd.response_read);
    e.response_count = static_cast<uint8_t>(cd.response_count);
    e.slot_has_unread = slot_has_unread(s) ? 1 : 0;
    e.request = cd.request_reg;
    e.mode = cd.mode_reg;
    e.pending_cmd = cd.pending.cmd;
    e.pending_active = static_cast<uint8_t>(cd.pending.active);
    e.reading = static_cast<uint8_t>(cd.reading);
    e.read_cmd = cd.read_cmd;
    e.slot_read_pos = s.read_pos;
    e.slot_size = s.size;
    e.pending_in = pending_in();
    e.read_delay = cd.read_delay;
}

// Logs a command together with the controller state at the time of the call. The slot is zeroed
// first, so parameter bytes beyond count do not show leftovers of the entry that was there before.
void record_command(char kind, uint8_t cmd, const uint8_t* params, int count)
{
    CdromCommandRecord* ring = s_commands.get(CDROM_COMMAND_RING);
    if (!ring) return;
    CdromCommandRecord& r = ring[s_commands.seq % CDROM_COMMAND_RING];
    std::memset(&r, 0, sizeof r);
    r.seq = s_commands.seq++;
    r.cycle = now();
    r.frame = frame_now();
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = static_cast<uint8_t>(kind);
    r.cmd = cmd;
    // Limits the count to 0..16 so that the copy stays inside the parameter array; the limited
    // value is the one stored. With null params the count is kept but the bytes stay zero.
    if (count > 16) count = 16;
    if (count < 0) count = 0;
    r.param_count = static_cast<uint8_t>(count);
    if (params && count) std::memcpy(r.params, params, static_cast<size_t>(count));
    r.stat = cd.stat_reg;
    r.request = cd.request_reg;
    r.irq_enable = cd.irq_enable;
    r.irq_flag = cd.irq_flag;
    r.mode = cd.mode_reg;
    r.seek[0] = cd.seek_min;
    r.seek[1] = cd.seek_sec;
    r.seek[2] = cd.seek_sect;
    r.read_pos[0] = static_cast<uint8_t>(cd.read_min);
    r.read_pos[1] = static_cast<uint8_t>(cd.read_sec);
    r.read_pos[2] = static_cast<uint8_t>(cd.read_sect);
    r.read_cmd = cd.read_cmd;
    r.reading = cd.reading ? 1 : 0;
    r.pending_cmd = cd.pending.cmd;
    r.pending_active = cd.pending.active ? 1 : 0;
    r.queued_cmd = cd.queued_cmd.cmd;
    r.queued_valid = cd.queued_cmd.valid ? 1 : 0;
}

// Keeps the start of a sector and what became of it. The caller must supply four readable bytes in
// sub and 128 in bytes, whatever size says, since neither pointer is tested.
void record_sector(int32_t lba, int32_t size, uint8_t raw_mode, const uint8_t sub[4], bool delivered, bool decoded,
                   bool kept, const uint8_t* bytes)
{
    CdromSectorRecord* ring = s_sectors.get(CDROM_SECTOR_RING);
    if (!ring) return;
    CdromSectorRecord& r = ring[s_sectors.seq % CDROM_SECTOR_RING];
    r.seq = s_sectors.seq++;
    r.lba = lba;
    r.size = size;
    r.frame = frame_now();
    // The mode and the have_raw flag come from cd and not from the arguments, so
    // last_sector_have_raw must already describe this sector when the call is made.
    r.mode = cd.mode_reg;
    r.have_raw = cd.last_sector_have_raw;
    r.raw_mode = raw_mode;
    r.xa_file = sub[0];
    r.xa_channel = sub[1];
    r.xa_submode = sub[2];
    r.xa_coding = sub[3];
    r.delivered = delivered ? 1 : 0;
    r.xa_decoded = decoded ? 1 : 0;
    r.xa_kept = kept ? 1 : 0;
    // The record has 160 bytes and its data begins at offset 32, which leaves exactly 128 for the
    // captured part.
    r.captured = 128;
    std::memcpy(r.bytes, bytes, 128);
}

// Starts the record that timing_mark, timing_mark_raised and timing_mark_held then refer to, so it
// has to come before them for each sector. Zeroing the slot clears the flags of the record it
// replaces.
void timing_open(uint64_t due, int32_t lba)
{
    const uint64_t seq = s_cd_timing_total++;
    CdromTimingRecord& r = s_cd_timing[seq % CDROM_TIMING_RING];
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.due_cycle = due;
    r.handled_cycle = now();
    r.frame = frame_now();
    r.lba = lba;
    s_timing_current = seq;
}

// Marks the sector as delivered with its interrupt raised in the same step. It does not move
// s_timing_last_int1; timing_int1_raised_current does that, and without it timing_intc_presented
// would credit an older record.
void timing_mark_raised()
{
    if (CdromTimingRecord* r = timing_at(s_timing_current)) {
        r->flags |= CDROM_TIMING_DATA | CDROM_TIMING_IRQ;
        r->irq_cycle = now();
    }
}

void timing_mark(uint8_t flags)
{
    if (CdromTimingRecord* r = timing_at(s_timing_current)) r->flags |= flags;
}

// Call this after timing_open for the new sector. A record that is pushed out is flagged as lost
// before the held number is overwritten, because afterwards it can no longer be found. The new
// record gets no flags here; those have to come from timing_mark.
void timing_mark_held(bool replaced)
{
    if (replaced)
        if (CdromTimingRecord* old = timing_at(s_timing_held)) old->flags |= CDROM_TIMING_LOST;
    s_timing_held = s_timing_current;
}

// Completes a held record: the gap between its handled_cycle and the irq_cycle set here is the
// time it waited. The held number then becomes the last raised INT1, ready for
// timing_intc_presented, and the held place is emptied so that a second call cannot stamp the same
// record.
void timing_held_presented()
{
    if (CdromTimingRecord* r = timing_at(s_timing_held)) {
        r->flags |= CDROM_TIMING_IRQ;
        r->irq_cycle = now();
    }
    s_timing_last_int1 = s_timing_held;
    s_timing_held = kNone;
}

void timing_int1_raised_current() { s_timing_last_int1 = s_timing_current; }

void timing_intc_presented()
{
    CdromTimingRecord* r = timing_at(s_timing_last_int1);
    // Only the first presentation counts. A repeat for the same INT1 leaves intc_cycle alone, so
    // the measured delay is the time to first exposure.
    if (r && !(r->flags & CDROM_TIMING_INTC)) {
        r->flags |= CDROM_TIMING_INTC;
        r->intc_cycle = now();
    }
}

void count_stream_start(uint32_t) { ++s_cd_timing_stream_starts; }

void probe(int which, uint32_t cycles)
{
    if (which < 0 || which > 4) return;
    ++s_probe_count[which];
    s_probe_cycles[which] += cycles;
}

// Groups sectors into bursts separated by idle time. A sector extends the newest burst if it comes
// at most 30 frames after that burst's last one: with last_frame 100, a sector in frame 130 still
// belongs to it and one in frame 131 starts a new burst.
void burst_note_sector()
{
    const uint32_t f = frame_now();
    const uint64_t ms = psx_host_mono_ms();
    // s_burst_count is the number of the next burst, so the newest one sits at count minus 1; with
    // no burst yet, the subtraction must be avoided.
    CdromBurstRecord* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % CDROM_BURST_RING] : nullptr;
    if (!b || static_cast<uint32_t>(b->last_frame + 30u) < f) {
        b = &s_bursts[s_burst_count % CDROM_BURST_RING];
        ++s_burst_count;
        std::memset(b, 0, sizeof *b);
        b->first_frame = f;
        b->first_ms = ms;
    }
    b->last_frame = f;
    b->last_ms = ms;
    b->sectors += 1;
    // Rate and divisor are rewritten for each sector, so a burst shows the values of its latest
    // one. On the warm route the rate comes from warm_route_rate and the divisor is stored as 0.
    const bool warm = warm_route_active();
    b->rate = static_cast<uint32_t>(warm ? warm_route_rate() : cd.g_instant_max_per_frame);
    b->divisor = warm ? 0u : static_cast<uint32_t>(cd.g_disc_speed_divisor);
}

// Leaves out untouched when it returns false; out itself must not be null.
bool newest_burst_last_frame(uint32_t* out)
{
    if (!s_burst_count) return false;
    *out = s_bursts[(s_burst_count - 1) % CDROM_BURST_RING].last_frame;
    return true;
}

// Clears the sector history only. The trace, the command history, the timing records and the
// bursts carry on across an initialisation.
void diag_reset_for_init() { cdrom_debug_clear_sector_history(); }

} // namespace cdrom_detail

using namespace cdrom_detail;

namespace {

// No netplay engine exists in this system, so the rollback bisect log never writes.
int netplay_cd_bisect_active() { return 0; }

// Writes bytes as comma-separated hex, for example 01,02,ff, or a single dash when there is
// nothing to print.
void join_hex(char* out, size_t size, const uint8_t* bytes, int n)
{
    if (!bytes || n <= 0) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t len = 0;
    out[0] = 0;
    // Each further byte needs three characters plus the terminator, hence the margin of 4. Sixteen
    // bytes take 47 characters, so a full FIFO fits below the limit of 49.
    for (int i = 0; i < n && len < 49 && len + 4 < size; ++i)
        len += static_cast<size_t>(std::snprintf(out + len, size - len, i ? ",%02x" : "%02x", bytes[i]));
}

} // namespace

extern "C" {

void cd_bisect_cmd_log(const char* label, uint8_t command, const uint8_t* params, int count)
{
    if (!netplay_cd_bisect_active()) return;
    char ptxt[64], rtxt[64];
    join_hex(ptxt, sizeof ptxt, params, count);
    join_hex(rtxt, sizeof rtxt, cd.response_fifo, cd.response_count);
    // A value of -1 in the log means that the command did not ask for this item or no disc image
    // was open.
    int tracks = -1, td_lba = -1;
    if (command == 0x13 && cd.iso_handle) tracks = iso_track_count(cd.iso_handle);
    if (command == 0x14 && cd.iso_handle && params && count >= 1) {
        // The track number is BCD: 0x12 becomes 18 - 6 = 12. Track 0 and the raw byte 0xAA give
        // the sector count of the whole disc instead of a track start; 0xAA is compared before
        // conversion because it is not a valid BCD number.
        const int t = from_bcd(params[0]);
        td_lba = (t == 0 || params[0] == 0xAA) ? iso_sector_count(cd.iso_handle) : iso_track_start_lba(cd.iso_handle, t);
    }
    std::fprintf(stderr,
                 "psxvarnok: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 label, 0u, static_cast<unsigned long long>(now()), interrupts_get_cycles_since_vblank(), command,
                 count, ptxt, cd.stat_reg, cd.response_count, rtxt, cd.irq_flag, cd.mode_reg, cd.reading,
                 cd.pending.active, static_cast<int>(pending_in()), cd.pending.cmd, cd.seek_min, cd.seek_sec,
                 cd.seek_sect, msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect), cd.read_min, cd.read_sec,
                 cd.read_sect, tracks, td_lba, 0);
}

// Gives access to the live ring, not a copy, and returns the number of entries written since the
// last clear. The newest entry is at (result - 1) modulo the ring size when the result is not 0.
// Asking for the pointer allocates the ring if needed and may yield null; passing null for out
// reads the counter without allocating.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out)
{
    if (out) *out = s_trace.get(CDROM_TRACE_RING);
    return s_trace.seq;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out)
{
    if (out) *out = s_commands.get(CDROM_COMMAND_RING);
    return s_commands.seq;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out)
{
    if (out) *out = s_sectors.get(CDROM_SECTOR_RING);
    return s_sectors.seq;
}

// Numbering restarts at 0 after a clear, so a reader that remembers the last sequence number it
// saw has to start over as well.
void cdrom_debug_clear_trace(void) { s_trace.clear(CDROM_TRACE_RING); }
void cdrom_debug_clear_command_history(void) { s_commands.clear(CDROM_COMMAND_RING); }
void cdrom_debug_clear_sector_history(void) { s_sectors.clear(CDROM_SECTOR_RING); }

// Fills the whole summary from the current state without changing the controller. The structure is
// zeroed first so that no byte of the caller's old contents remains.
void cdrom_debug_snapshot(CdromDebugSnapshot* out)
{
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    const SectorSlot& s = current_slot();
    out->trace_seq = s_trace.seq;
    out->index_reg = cd.index_reg;
    out->stat = cd.stat_reg;
    out->request = cd.request_reg;
    out->irq_enable = cd.irq_enable;
    out->irq_flag = cd.irq_flag;
    out->mode = cd.mode_reg;
    out->seek_min = cd.seek_min;
    out->seek_sec = cd.seek_sec;
    out->seek_sect = cd.seek_sect;
    out->pending_cmd = cd.pending.cmd;
    out->queued_cmd = cd.queued_cmd.cmd;
    out->queued_valid = static_cast<uint8_t>(cd.queued_cmd.valid);
    out->queued_count = static_cast<uint8_t>(cd.queued_cmd.count);
    out->disc_present = disc_present() ? 1 : 0;
    out->param_count = cd.param_count;
    out->response_read = cd.response_read;
    out->response_count = cd.response_count;
    out->slot_read_pos = s.read_pos;
    out->slot_has_unread = slot_has_unread(s) ? 1 : 0;
    out->slot_bytes = s.size;
    out->reading = cd.reading;
    out->read_min = cd.read_min;
    out->read_sec = cd.read_sec;
    out->read_sect = cd.read_sect;
    out->read_cmd = cd.read_cmd;
    out->filter_file = cd.filter_file;
    out->filter_channel = cd.filter_channel;
    out->muted = cd.cd_muted;
    out->read_delay = cd.read_delay;
    // The due time counts only while an interrupt flag is set; otherwise 0 is reported instead of
    // the distance to a stale deadline.
    out->irq_present_in = cd.irq_flag ? remaining(cd.cdrom_irq_present_due) : 0;
    out->pending_active = cd.pending.active;
    out->pending_in = pending_in();
    out->pending_stage = cd.pending.stage;
    out->divisor = cd.g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_lba = cd.last_sector_lba;
    out->last_bytes = cd.last_sector_size;
    out->last_frame = cd.last_sector_frame;
    out->last_mode = cd.last_sector_mode;
    out->last_have_raw = cd.last_sector_have_raw;
    out->int1_pended = counters.int1_pended;
    out->int1_lost = counters.int1_lost;
    out->ring_starved = counters.ring_starved;
    out->ring_dropped = counters.ring_dropped;
    out->accel_waits = counters.accel_consumer_waits;
    out->accel_wait_cycles = counters.accel_consumer_wait_cycles;
    out->pending_dataready = cd.pending_dataready;
}

// Copies part of the last sector and returns the number of bytes copied, 0 if the range is empty
// or starts outside the sector. The info block is filled before those checks, so a caller can pass
// a null dst to get the information alone.
int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t length, void* dst, CdromLastSectorInfo* info)
{
    if (info) {
        const SectorSlot& s = current_slot();
        std::memset(info, 0, sizeof *info);
        info->slot_has_unread = slot_has_unread(s) ? 1 : 0;
        info->slot_read_pos = s.read_pos;
        info->slot_size = s.size;
        info->last_lba = cd.last_sector_lba;
        info->last_size = cd.last_sector_size;
        info->last_frame = cd.last_sector_frame;
        info->last_mode = cd.last_sector_mode;
        info->last_have_raw = cd.last_sector_have_raw;
    }
    const int32_t size = cd.last_sector_size;
    if (!dst || size <= 0 || offset < 0 || offset >= size || length <= 0) return 0;
    // Limits the length to what is left: with size 2048, offset 2000 and length 100, n is 48.
    // Working from size - offset avoids adding offset and length, which could overflow.
    int32_t n = size - offset;
    if (length < n) n = length;
    std::memcpy(dst, cd.last_sector_buffer + offset, static_cast<size_t>(n));
    return n;
}

uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

// Copies one record and returns 1, or returns 0 and leaves out unchanged if the record does not
// exist yet or has been overwritten. A recent record may still gain flags and cycles after it was
// copied.
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out)
{
    if (seq == kNone || seq >= s_cd_timing_total || s_cd_timing_total - seq > CDROM_TIMING_RING || !out) return 0;
    const CdromTimingRecord& r = s_cd_timing[seq % CDROM_TIMING_RING];
    if (r.seq != seq) return 0;
    *out = r;
    return 1;
}

// Opens a new statistics window without erasing any records. Only the starting number moves, so
// cdrom_timing_record still finds older records and a held sector can still be completed. Returns
// the cycle at which the window starts.
uint64_t cdrom_timing_reset(void)
{
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_stream_starts = 0;
    s_cd_timing_reset_cycle = now();
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
    return s_cd_timing_reset_cycle;
}

// Writes a list of JSON members without the enclosing braces, so the caller has to place it inside
// an object. Text that does not fit is cut off by snprintf, which leaves invalid JSON, so the
// buffer must be large enough.
void cdrom_timing_stats_json(char* buffer, int size)
{
    if (!buffer || size < 1) return;
    typedef unsigned long long ull;
    const uint64_t total = s_cd_timing_total;
    const uint64_t records = total - s_cd_timing_reset_seq;
    // If the ring held 1000 records and 1500 were opened since the reset, 500 are reported as
    // dropped and the scan covers the last 1000.
    const uint64_t dropped = records > CDROM_TIMING_RING ? records - CDROM_TIMING_RING : 0;
    uint64_t from = s_cd_timing_reset_seq;
    // The first test keeps the unsigned subtraction from wrapping while the ring is not yet full.
    if (total > CDROM_TIMING_RING && total - CDROM_TIMING_RING > from) from = total - CDROM_TIMING_RING;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {0, 0, 0, 0, 0};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, earliest = kNone, latest = 0;
    for (uint64_t seq = from; seq < total; ++seq) {
        const CdromTimingRecord& r = s_cd_timing[seq % CDROM_TIMING_RING];
        // Records without the DATA flag are left out of all the figures below, including the lost
        // and pended counts.
        if (r.seq != seq || !(r.flags & CDROM_TIMING_DATA)) continue;
        ++data;
        if (r.handled_cycle == r.due_cycle) {
            ++exact;
            ++bins[0];
        } else if (r.handled_cycle < r.due_cycle) {
            ++early;
        } else {
            const uint64_t l = r.handled_cycle - r.due_cycle;
            ++late;
            late_sum += l;
            if (l > late_max) late_max = l;
            // The late bins are 1 to 64, 65 to 1024, 1025 to 5000 and more than 5000 cycles; a
            // sector 300 cycles late goes to bins[2]. Exact ones are in bins[0], and early ones
            // are counted but not binned.
            bins[l <= 64 ? 1 : (l <= 1024 ? 2 : (l <= 5000 ? 3 : 4))]++;
        }
        if (r.flags & CDROM_TIMING_IRQ) {
            // Both delays are measured from the cycle at which the sector was handled, not from
            // its due time, so lateness of the schedule is not counted twice.
            const uint64_t d = r.irq_cycle - r.handled_cycle;
            ++armed;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r.flags & CDROM_TIMING_INTC) {
            const uint64_t d = r.intc_cycle - r.handled_cycle;
            ++exposed;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            // The limit is the length of a single-speed sector, whatever speed the drive is
            // running at.
            if (d > kSectorCycles) ++exp_over;
        }
        if (r.flags & CDROM_TIMING_PENDED) ++pended;
        if (r.flags & CDROM_TIMING_LOST) ++lost;
        if (r.flags & CDROM_TIMING_DMA) ++refills;
        if (r.due_cycle < earliest) earliest = r.due_cycle;
        if (r.handled_cycle > latest) latest = r.handled_cycle;
    }
    // Without any data records earliest is still kNone, so the subtraction is skipped and the span
    // is 0.
    const uint64_t span = data ? latest - earliest : 0;
    uint64_t upper = 0;
    for (uint64_t c : s_probe_cycles) upper += c;
    // The arguments must follow the order of the format text exactly. Averages are whole cycles,
    // rounded down, and give 0 when nothing was counted, which avoids a division by zero.
    std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        (ull)s_cd_timing_stream_starts, (ull)records, (ull)dropped, (ull)data, (ull)exact, (ull)early, (ull)late,
        (ull)(late ? late_sum / late : 0), (ull)late_max, (ull)bins[0], (ull)bins[1], (ull)bins[2], (ull)bins[3],
        (ull)bins[4], (ull)armed, (ull)(armed ? arm_sum / armed : 0), (ull)arm_max, (ull)exposed,
        (ull)(exposed ? exp_sum / exposed : 0), (ull)exp_max, (ull)exp_over, (ull)pended, (ull)lost, (ull)refills,
        (ull)span, (ull)(now() - s_cd_timing_reset_cycle), (ull)s_probe_count[0], (ull)s_probe_cycles[0],
        (ull)s_probe_count[1], (ull)s_probe_cycles[1], (ull)s_probe_count[2], (ull)s_probe_cycles[2],
        (ull)s_probe_count[3], (ull)s_probe_cycles[3], (ull)s_probe_count[4], (ull)s_probe_cycles[4], (ull)upper);
}

// Copies the bursts newest first and returns how many were copied. With 3 bursts recorded and
// count 10, n is 3 and out[0] to out[2] receive bursts 2, 1 and 0. Limiting n to s_burst_count
// also keeps the index from wrapping below zero.
int cdrom_get_bursts(CdromBurstRecord* out, int count)
{
    if (!out || count <= 0) return 0;
    uint64_t n = static_cast<uint64_t>(count);
    if (n > CDROM_BURST_RING) n = CDROM_BURST_RING;
    if (n > s_burst_count) n = s_burst_count;
    for (uint64_t i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % CDROM_BURST_RING];
    return static_cast<int>(n);
}

// Counts all bursts since the start, so it can exceed the number that cdrom_get_bursts is able to
// return.
uint64_t cdrom_get_burst_total(void) { return s_burst_count; }
uint64_t cdrom_get_dataready_fires(void) { return counters.dataready_fires; }

} // extern "C"
