// State and helpers shared by the CD-ROM controller's source files. One controller instance; the
// emulation thread is the only one that touches it.
#pragma once

#include <cstdint>

#include "cdrom/cdrom.h"

namespace cdrom_detail {

constexpr int kSlots = 8;
constexpr int kSlotBytes = 2340;
constexpr uint32_t kSectorCycles = 451584;  // single speed, 1/75 s
constexpr uint32_t kFrameCycles = 564480;   // one 60 Hz frame
constexpr uint32_t kPresentDelay = 5000;
constexpr uint32_t kHeldDataReadyDelay = 500;
constexpr uint32_t kLidCycles = 67737600;   // two seconds
constexpr int32_t kBoostCap = 4096;

struct SectorSlot {
    uint8_t data[kSlotBytes];
    int32_t size;
    int32_t read_pos;
};

struct Pending {
    uint8_t cmd;
    int32_t active;
    int32_t stage;
    uint64_t due;
};

struct QueuedCmd {
    uint8_t cmd;
    uint8_t params[16];
    int32_t count;
    int32_t valid;
};

struct Lid {
    uint64_t close_time;
    uint8_t open;
    uint8_t shell_latch;
};

struct Controller {
    // registers and FIFOs
    uint8_t index_reg, request_reg, irq_enable, irq_flag, stat_reg, mode_reg;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;
    uint8_t filter_file, filter_channel, cd_muted;
    uint8_t cd_pending_vol[4], cd_decode_vol[4];
    Pending pending;
    QueuedCmd queued_cmd;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t s_setloc_lba;
    uint8_t setloc_pending;
    int32_t setloc_seek_far;
    // read stream
    int32_t read_min, read_sec, read_sect;
    uint8_t read_cmd;
    int32_t reading;
    int32_t read_delay;
    uint64_t s_cd_timing_next_due;
    SectorSlot ring[kSlots];
    int32_t s_ring_write, s_ring_read;
    uint8_t last_sector_buffer[kSlotBytes];
    int32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    int32_t xa_data_end_pending;
    void* iso_handle;
    // interrupt presentation
    uint64_t cdrom_irq_present_due;
    int32_t cdrom_intc_request_latched;
    int32_t cdrom_irq_generation;
    uint64_t cdrom_intc_latched_generation;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    Lid s_lid;
    uint8_t s_lid_irq_pending;
    // audio
    int32_t xa_hist_l[2], xa_hist_r[2];
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_stream_active;
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;
    // speed
    int32_t g_game_divisor, g_disc_speed_divisor, g_instant_max_per_frame;
    int32_t s_accel_block_accum;
    int32_t s_savestate_cd_boost_vblanks;
};

extern Controller cd;

// Counters of the debug views (kept across a reset unless stated).
struct Counters {
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, dataready_fires;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
};
extern Counters counters;

uint64_t now();
inline uint8_t bcd(int n) { return static_cast<uint8_t>(((n / 10) << 4) | (n % 10)); }
inline int from_bcd(uint8_t b) { return b - 6 * (b >> 4); }
inline int32_t msf_to_lba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }
// Cycles from now until t, limited to 0x7FFFFFFF; 0 when t is not set or has passed.
uint32_t remaining(uint64_t t);
bool disc_present();
inline bool slot_has_unread(const SectorSlot& s) { return s.size > 0 && s.read_pos < s.size; }
inline SectorSlot& current_slot() { return cd.ring[cd.s_ring_read & (kSlots - 1)]; }

// responses and interrupts (cdrom_commands.cpp / cdrom_timing.cpp)
void respond(const uint8_t* bytes, int n);
void respond1(uint8_t b);
void set_irq(int type);
void answer(int type, const uint8_t* bytes, int n); // response + raise
void answer_stat(int type);
void present_cdrom_irq();
void process_pending();
void present_lid_open_irq_if_ready();
void after_raise(); // trace a masked flag, then try to present
void exec_command(uint8_t cmd);
void run_queued_command();
void drop_held_dataready();
void stop_reading();
void schedule_pending(uint8_t cmd, uint32_t delay);
// Brings the catch-up horizon in to the controller's next event (outside the catch-up only).
void pull_service_horizon();

// read stream (cdrom_read.cpp)
void start_read_stream(uint8_t cmd);
int read_sector_at(int min, int sec, int sect);
void read_step(uint32_t cycles);
void advance_read_position();

// audio (cdrom_audio.cpp)
void xa_reset();
void xa_decode_and_play(const uint8_t* raw, int32_t lba);
void cdda_start(int track, int32_t lba);
void cdda_stop();
void cdda_step(uint32_t cycles);
void deliver_cdda_data_end();
void audio_push(const uint32_t* frames, int count);
void audio_reset();
// applies cd_decode_vol in place, with saturation
void apply_volume(uint32_t* frames, int count);

// speed (cdrom_speed.cpp)
uint32_t scaled(uint32_t d);
uint32_t data_read_delay(uint32_t d); // speed rule for data reads
bool warm_route_active();
bool warm_route_waiting();            // active route and the last sector is unconsumed
bool consumer_wait(uint32_t cycles);  // true: the sector clock stands still this step
void warm_route_offer(int32_t lba);
void warm_route_count_sector();
int32_t warm_route_rate();
void speed_reset();

// diagnostics (cdrom_diag.cpp)
void trace(char kind, uint32_t value, uint32_t datum, uint8_t extra = 0);
void record_command(char kind, uint8_t cmd, const uint8_t* params, int count);
void record_sector(int32_t lba, int32_t size, uint8_t raw_mode, const uint8_t sub[4], bool delivered,
                   bool decoded, bool kept, const uint8_t* bytes);
void timing_open(uint64_t due, int32_t lba);
void timing_mark_raised();               // current record: delivered + INT raised
void timing_mark(uint8_t flags);         // current record: extra flags
void timing_mark_held(bool replaced);    // current record becomes the held one
void timing_held_presented();            // held record raised now
void timing_int1_raised_current();       // the current record is the last raised INT1
void timing_intc_presented();            // last raised INT1 passed to the controller
void burst_note_sector();
bool newest_burst_last_frame(uint32_t* out); // false when no burst was recorded
void count_stream_start(uint32_t first_delay);
void probe(int which, uint32_t cycles); // 0 read start, 1 pause, 2 seek, 3 motor, 4 stop
uint32_t frame_now();
void diag_reset_for_init();

} // namespace cdrom_detail
