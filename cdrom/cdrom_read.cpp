// CD-ROM controller: read streams, sector fetch and classification, the sector ring and the
// DMA channel 3 side.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/iso_api.h"
#include "core/sched/interrupts.h"
#include "devices/dma/dma.h"
#include "diagnostics/rings.h"
#include "platform/env.h"

namespace cdrom_detail {

namespace {

int s_env_bisect = -1;
// Starts at -1 so that the nonzero test in cdrom_dma_read lets the first lookup through. Once it
// is 0, the lookup is skipped for each word transferred.
int s_env_dma_trace = -1;
// Scratch for one full sector, overwritten by each read_sector_at call: header at 12, mode byte at
// 15, subheader at 16, user data at 24. The cooked fallback also loads at 24, so one user pointer
// serves both.
uint8_t s_raw[2352];

} // namespace

// Works on plain binary fields, not BCD, with 75 sectors to a second: 0:59:74 becomes 1:00:00.
// Minutes are not wrapped.
void advance_read_position()
{
    if (++cd.read_sect >= 75) {
        cd.read_sect = 0;
        if (++cd.read_sec >= 60) {
            cd.read_sec = 0;
            ++cd.read_min;
        }
    }
}

// Stops CD audio and empties the ring before the new position is taken, so no sector or held
// data-ready from an earlier stream can reach the new one.
void start_read_stream(uint8_t cmd)
{
    cdda_stop();
    cd.stat_reg &= 0x7F;
    for (SectorSlot& s : cd.ring) s.size = s.read_pos = 0;
    // With bit 7 clear, cdrom_dma_ready answers 0 until the bit is set again.
    cd.request_reg &= 0x7F;
    cd.s_ring_read = cd.s_ring_write = 0;
    drop_held_dataready();
    if (cd.mode_reg & 0x40) {
        xa_reset();
        audio_reset();
    }
    cd.setloc_pending = 0;
    cd.read_min = cd.seek_min;
    cd.read_sec = cd.seek_sec;
    cd.read_sect = cd.seek_sect;
    cd.read_cmd = cmd;
    // The first sector takes two periods: at double speed (mode bit 0x80) 2 x 225792 = 451584
    // cycles, otherwise 2 x 451584. read_step then uses one period per sector.
    const uint32_t d = data_read_delay((cd.mode_reg & 0x80) ? 451584u : 903168u);
    cd.read_delay = static_cast<int32_t>(d);
    // The countdown and the absolute due time describe the same moment and have to be set
    // together.
    cd.s_cd_timing_next_due = now() + d;
    count_stream_start(d);
    probe(0, d);
    cd.reading = 1;
    cd.stat_reg |= 0x20;
    event_ring_record_aux(9, 18, d);
    if (psx_env_switch("PSX_RB_CD_BISECT", &s_env_bisect)) {
        const uint32_t present_d = (cd.irq_flag != 0) ? remaining(cd.cdrom_irq_present_due) : 0;
        std::fprintf(stderr,
                     "psxvarnok: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                     "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                     static_cast<unsigned long long>(now()), interrupts_get_cycles_since_vblank(), cd.read_delay,
                     cd.mode_reg, cd.g_disc_speed_divisor, cmd, msf_to_lba(cd.read_min, cd.read_sec, cd.read_sect),
                     cd.read_min, cd.read_sec, cd.read_sect, cd.irq_flag, static_cast<int>(present_d));
    }
}

// Fetches one sector and routes it to XA audio, to the ring or to neither. Returns 1 only when it
// entered the ring; last_sector_* is updated in each case.
int read_sector_at(int min, int sec, int sect)
{
    const int32_t lba = msf_to_lba(min, sec, sect);
    const uint8_t* user = s_raw + 24;
    uint8_t have_raw = 0, m = 0;
    uint8_t sub[4] = {0, 0, 0, 0};
    if (cd.iso_handle && lba >= 0 && iso_read_raw_sector(cd.iso_handle, lba, s_raw, 2352)) {
        have_raw = 1;
        m = s_raw[15];
        if (m == 2) std::memcpy(sub, s_raw + 16, 4);
    } else {
        // An unreadable sector ends up as zeros with mode 0, so it cannot count as XA and is still
        // delivered as data.
        std::memset(s_raw, 0, sizeof s_raw);
        if (cd.iso_handle && lba >= 0 && !iso_read_sector(cd.iso_handle, lba, s_raw + 24, 2048))
            std::memset(s_raw + 24, 0, 2048);
    }
    const uint8_t file = sub[0], channel = sub[1], submode = sub[2], coding = sub[3];
    // Needs both the audio (0x04) and real-time (0x40) submode bits: 0x64 qualifies, 0x08 does
    // not.
    const bool xa = m == 2 && (submode & 0x44) == 0x44;
    const bool filter = (cd.mode_reg & 0x08) != 0;
    const bool filter_match = file == cd.filter_file && channel == cd.filter_channel;
    const uint32_t code = static_cast<uint32_t>(file) << 16 | static_cast<uint32_t>(channel) << 8 | coding;
    bool delivered = false, decoded = false;
    if (m == 2 && (cd.mode_reg & 0x40) && !cd.cd_muted && xa) {
        if (filter && !filter_match) {
            trace('X', 0, code);
        } else if (coding & 0x38) {
            trace('a', 0, code);
        } else {
            xa_decode_and_play(s_raw, lba);
            decoded = true;
        }
    } else {
        // With the filter on, XA audio stays out of the ring even when muted or not being decoded.
        // With it off, such a sector is delivered as data.
        delivered = !(xa && filter);
    }

    // End-of-file (0x80) on an audio sector is checked whether or not it was decoded. read_step
    // turns the flag into a response, and mode bit 0x02 also ends the stream here.
    if ((submode & 0x84) == 0x84 && (!filter || filter_match)) {
        cd.xa_data_end_pending = 1;
        if (cd.mode_reg & 0x02) stop_reading();
    }

    if (delivered) {
        // The mask wraps the index only while kSlots is a power of two.
        const int k = (cd.s_ring_write + 1) & (kSlots - 1);
        SectorSlot& s = cd.ring[k];
        if (slot_has_unread(s)) ++counters.ring_dropped;
        std::memset(s.data, 0, sizeof s.data);
        int len;
        if (cd.mode_reg & 0x20) {
            if (have_raw) {
                // Whole-sector mode drops the 12 sync bytes: 2352 - 12 = 2340.
                std::memcpy(s.data, s_raw + 12, 2340);
                len = 2340;
            } else {
                // Without raw data a header is built from the BCD address and mode 2; the 8
                // subheader bytes stay zero, giving 12 + 2048 = 2060.
                s.data[0] = bcd(min);
                s.data[1] = bcd(sec);
                s.data[2] = bcd(sect);
                s.data[3] = 0x02;
                std::memcpy(s.data + 12, user, 2048);
                len = 2060;
            }
        } else {
            std::memcpy(s.data, user, 2048);
            len = 2048;
        }
        s.size = len;
        s.read_pos = 0;
        cd.s_ring_write = k;
        std::memcpy(cd.last_sector_buffer, s.data, sizeof cd.last_sector_buffer);
        cd.last_sector_lba = lba;
        cd.last_sector_size = len;
        burst_note_sector();
        if (warm_route_active()) warm_route_count_sector();
    } else {
        std::memcpy(cd.last_sector_buffer, user, 2048);
        std::memset(cd.last_sector_buffer + 2048, 0, sizeof cd.last_sector_buffer - 2048);
        cd.last_sector_lba = lba;
        cd.last_sector_size = 2048;
    }

    record_sector(lba, cd.last_sector_size, m, sub, delivered, decoded, xa && !delivered, cd.last_sector_buffer);
    cd.last_sector_frame = static_cast<int32_t>(frame_now());
    cd.last_sector_mode = cd.mode_reg;
    cd.last_sector_have_raw = have_raw;
    cd.last_sector_raw_mode = m;
    cd.last_sector_xa_file = file;
    cd.last_sector_xa_channel = channel;
    cd.last_sector_xa_submode = submode;
    cd.last_sector_xa_coding = coding;
    trace('S', 0, static_cast<uint32_t>(lba));
    if (!delivered)
        trace('s', 0, static_cast<uint32_t>(file) << 24 | static_cast<uint32_t>(channel) << 16 |
                          static_cast<uint32_t>(submode) << 8 | coding);
    return delivered ? 1 : 0;
}

// Counts down to the next sector. While consumer_wait holds the drive, the countdown does not move
// at all.
void read_step(uint32_t cycles)
{
    if (consumer_wait(cycles)) return;
    cd.read_delay -= static_cast<int32_t>(cycles);
    if (cd.read_delay > 0) return;
    const uint64_t due = cd.s_cd_timing_next_due ? cd.s_cd_timing_next_due : now();
    timing_open(due, msf_to_lba(cd.read_min, cd.read_sec, cd.read_sect));

    if (cd.irq_flag == 0) {
        const SectorSlot& cur = current_slot();
        if (slot_has_unread(cur)) trace('O', 0, static_cast<uint32_t>(cur.read_pos));
        const int delivered = read_sector_at(cd.read_min, cd.read_sec, cd.read_sect);
        advance_read_position();
        // The end response comes before data-ready, so a step raises one or the other.
        if (cd.xa_data_end_pending) {
            cd.xa_data_end_pending = 0;
            answer_stat(4);
            timing_mark_raised();
            after_raise();
        } else if (delivered) {
            // Jumps to the newest slot, passing over older unread ones.
            cd.s_ring_read = cd.s_ring_write;
            answer_stat(1);
            ++counters.dataready_fires;
            timing_mark_raised();
            timing_int1_raised_current();
            after_raise();
        }
    } else {
        // An interrupt is still unacknowledged, so a new one cannot be raised now. If channel 3 is
        // running, the sector is just exposed to it; otherwise a data-ready is held.
        const bool dma = dma_cdrom_transfer_active() != 0;
        const int delivered = read_sector_at(cd.read_min, cd.read_sec, cd.read_sect);
        advance_read_position();
        if (delivered && dma) {
            cd.s_ring_read = cd.s_ring_write;
            timing_mark(CDROM_TIMING_DATA | CDROM_TIMING_DMA);
        } else if (delivered) {
            cd.s_ring_read = cd.s_ring_write;
            // Only one data-ready can be held, so a second replaces the first and counts as lost.
            const bool replaced = cd.pending_dataready != 0;
            if (replaced) {
                ++counters.int1_lost;
                trace('P', 0, static_cast<uint32_t>(cd.last_sector_lba));
            }
            cd.pending_dataready = 1;
            cd.pending_dataready_stat = cd.stat_reg;
            cd.pending_dataready_slot = cd.s_ring_write;
            ++counters.int1_pended;
            timing_mark(CDROM_TIMING_DATA | CDROM_TIMING_PENDED);
            timing_mark_held(replaced);
        }
    }

    if (!cd.reading) return; // an auto-pause ended the stream
    uint32_t p = (cd.mode_reg & 0x80) ? 225792u : 451584u;
    // Gives consumer_wait a fresh allowance for the next sector.
    cd.s_accel_block_accum = 0;
    p = data_read_delay(p);
    // Adding keeps the overshoot: 100 cycles late with a 451584 period leaves 451484. If the
    // overshoot eats the whole period, the next line starts a full one.
    cd.read_delay += static_cast<int32_t>(p);
    if (cd.read_delay <= 0) cd.read_delay = static_cast<int32_t>(p);
    cd.s_cd_timing_next_due = now() + static_cast<uint32_t>(cd.read_delay);
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

int cdrom_dma_ready(void)
{
    const SectorSlot& s = current_slot();
    if ((s.size <= 0 || s.read_pos >= s.size) && cd.s_ring_read != cd.s_ring_write) ++counters.ring_starved;
    return (cd.request_reg & 0x80) && s.size - s.read_pos >= 4;
}

// Returns 0 without moving read_pos when bit 7 of request_reg is clear or fewer than 4 bytes
// remain.
uint32_t cdrom_dma_read(void)
{
    SectorSlot& s = current_slot();
    if (!(cd.request_reg & 0x80) || s.size - s.read_pos < 4) return 0;
    const uint8_t* b = s.data + s.read_pos;
    const uint32_t w = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    s.read_pos += 4;
    if (s_env_dma_trace != 0 && psx_env_switch("PSX_CD_DMA_TRACE", &s_env_dma_trace)) trace('D', 0, w, 4);
    return w;
}

// Counts the whole sector, not what is left of it: 2048 bytes give 512 words, 2340 give 585. An
// empty slot falls back to the size the mode selects.
uint32_t cdrom_dma_sector_word_count(void)
{
    const SectorSlot& s = current_slot();
    const uint32_t bytes = s.size > 0 ? static_cast<uint32_t>(s.size) : ((cd.mode_reg & 0x20) ? 2340u : 2048u);
    return (bytes + 3u) / 4u;
}

} // extern "C"
