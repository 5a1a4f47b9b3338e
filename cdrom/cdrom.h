/* CD-ROM controller: the four byte ports at 0x1F801800..0x1F801803, the device contract of the
 * catch-up, DMA channel 3, speed control, the snapshot (savestate section 11) and the debug views.
 * Everything runs on the emulation thread. Plain C. */
#ifndef PSX_CDROM_CDROM_H
#define PSX_CDROM_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records of the debug views (little-endian, fixed layouts) ---- */

/* State summary, 192 bytes; gaps are zero. */
typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;       /* 0 */
    uint8_t index_reg;        /* 8 */
    uint8_t stat;             /* 9 */
    uint8_t request;          /* 10 */
    uint8_t irq_enable;       /* 11 */
    uint8_t irq_flag;         /* 12 */
    uint8_t mode;             /* 13: mode register */
    uint8_t seek_min, seek_sec, seek_sect; /* 14..16 */
    uint8_t pending_cmd;      /* 17 */
    uint8_t queued_cmd;       /* 18 */
    uint8_t queued_valid;     /* 19 */
    uint8_t queued_count;     /* 20 */
    uint8_t zero0[3];
    int32_t disc_present;     /* 24 */
    int32_t param_count;      /* 28 */
    int32_t response_read;    /* 32 */
    int32_t response_count;   /* 36 */
    int32_t slot_read_pos;    /* 40: read position in the current sector slot */
    int32_t slot_has_unread;  /* 44: unread bytes remain in the current sector slot */
    int32_t slot_bytes;       /* 48: byte count of the current sector slot */
    int32_t reading;          /* 52 */
    int32_t read_min, read_sec, read_sect; /* 56..67 */
    uint8_t read_cmd, filter_file, filter_channel, muted; /* 68..71 */
    int32_t read_delay;       /* 72 */
    uint32_t irq_present_in;  /* 76: cycles until the flagged interrupt may be presented */
    int32_t pending_active;   /* 80 */
    uint32_t pending_in;      /* 84: cycles until the second response */
    int32_t pending_stage;    /* 88 */
    int32_t divisor;          /* 92 */
    uint32_t i_stat;          /* 96 */
    int32_t last_lba;         /* 100: last sector fetched */
    int32_t last_bytes;       /* 104 */
    int32_t last_frame;       /* 108 */
    uint8_t last_mode;        /* 112 */
    uint8_t last_have_raw;    /* 113 */
    uint8_t zero1[22];
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped; /* 136..167 */
    uint64_t accel_waits, accel_wait_cycles;                      /* 168..183 */
    uint8_t pending_dataready; /* 184 */
    uint8_t zero2[7];
} CdromDebugSnapshot;

/* Register and event trace entry, 64 bytes. */
typedef struct CdromTraceEntry {
    uint64_t seq;
    uint32_t value;
    uint32_t datum;
    uint32_t func;
    uint32_t store_pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind;
    uint8_t extra;
    uint8_t index_reg, stat, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t slot_has_unread, request, mode, pending_cmd, pending_active, reading, read_cmd;
    int32_t slot_read_pos;
    int32_t slot_size;
    uint32_t pending_in;
    int32_t read_delay;
} CdromTraceEntry;

/* Command history entry, 72 bytes. */
typedef struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t func;
    uint32_t store_pc;
    uint32_t i_stat;
    uint8_t kind; /* 'C' ran, 'Q' queued */
    uint8_t cmd;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat, request, irq_enable, irq_flag, mode;
    uint8_t seek[3];
    uint8_t read_pos[3];
    uint8_t read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid;
    uint8_t zero[4];
} CdromCommandRecord;

/* Sector history entry, 160 bytes. */
typedef struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    int32_t size;
    uint32_t frame;
    uint8_t mode;
    uint8_t have_raw;
    uint8_t raw_mode;
    uint8_t xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t delivered;
    uint8_t xa_decoded;
    uint8_t xa_kept;
    uint16_t captured;
    uint8_t bytes[128];
} CdromSectorRecord;

/* Read-timing record, 56 bytes. */
typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t due_cycle;
    uint64_t handled_cycle;
    uint64_t irq_cycle;
    uint64_t intc_cycle;
    uint32_t frame;
    int32_t lba;
    uint8_t flags; /* CDROM_TIMING_* */
    uint8_t zero[7];
} CdromTimingRecord;
#define CDROM_TIMING_DATA 0x01u
#define CDROM_TIMING_DMA 0x02u
#define CDROM_TIMING_PENDED 0x04u
#define CDROM_TIMING_LOST 0x08u
#define CDROM_TIMING_IRQ 0x10u
#define CDROM_TIMING_INTC 0x20u

/* Read burst, 40 bytes. */
typedef struct CdromBurstRecord {
    uint32_t first_frame;
    uint32_t last_frame;
    uint64_t first_ms;
    uint64_t last_ms;
    uint32_t sectors;
    uint32_t rate;
    uint32_t divisor;
    uint32_t zero;
} CdromBurstRecord;

/* Filled by cdrom_debug_copy_last_sector, 28 bytes. */
typedef struct CdromLastSectorInfo {
    int32_t slot_has_unread;
    int32_t slot_read_pos;
    int32_t slot_size;
    int32_t last_lba;
    int32_t last_size;
    int32_t last_frame;
    uint8_t last_mode;
    uint8_t last_have_raw;
    uint8_t zero[2];
} CdromLastSectorInfo;

#define CDROM_TRACE_RING 65536u
#define CDROM_COMMAND_RING 8192u
#define CDROM_SECTOR_RING 8192u
#define CDROM_TIMING_RING 4096u
#define CDROM_BURST_RING 128u
#define CDROM_SNAPSHOT_BYTES 4919u

/* ---- reset, disc and ports ---- */

/* Reset; with a path, close the image mounted before and mount this one (none when it fails);
 * with NULL the mount stays as it was. */
void cdrom_init(const char* path);
int cdrom_has_disc(void); /* image mounted and lid closed */
/* The path the mounted image was opened from, as given ("" when none is mounted). */
const char* cdrom_image_path(void);
/* Register access for 0x1F801800..0x1F801803 (32- and 8-bit; the register takes the low byte). */
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);

/* ---- device contract ---- */
void cdrom_advance(uint32_t n);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_tick(void);
void debug_force_cd_reinsert(void); /* lid open for two seconds */

/* ---- DMA channel 3 ---- */
uint32_t cdrom_dma_read(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_delivered_lba(void);

/* ---- speed control and activity ---- */
void cdrom_set_game_speed(int32_t divisor);
uint32_t cdrom_notify_game_started(void); /* returns the divisor now in force */
void cdrom_set_speed(int32_t divisor);
void cdrom_set_instant_rate(int32_t n);
int32_t cdrom_get_instant_rate(void);
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate);
int cdrom_warm_route_set_enabled(int enabled);
void cdrom_warm_route_stats_json(char* buffer, int size);
void cdrom_accelerate_after_savestate(void);
void cdrom_apply_savestate_delay_caps(int verbose);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_data_read_active(void);
int cdrom_load_in_progress(void);
void cdrom_resync_deadlines_after_restore(void);

/* ---- snapshot (savestate section 11) ---- */
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t* buffer);
/* 1 when restored; 0 (nothing changed) for NULL, a wrong length or a field out of range. */
int cdrom_snapshot_read(const uint8_t* data, uint32_t length);

/* ---- diagnostics ---- */
void cdrom_debug_snapshot(CdromDebugSnapshot* out);
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t length, void* dst, CdromLastSectorInfo* info);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
uint64_t cdrom_timing_reset(void);
void cdrom_timing_stats_json(char* buffer, int size);
int cdrom_get_bursts(CdromBurstRecord* out, int count);
uint64_t cdrom_get_burst_total(void);
uint64_t cdrom_get_dataready_fires(void);
void cd_bisect_cmd_log(const char* label, uint8_t command, const uint8_t* params, int count);

/* Interrupts passed to the interrupt controller. */
extern uint64_t g_cdrom_deliver_count;
/* Overwritten pending interrupts: reset by cdrom_init; nothing raises the count. */
extern uint32_t g_cd_overwrite_count;
extern uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new;
extern uint32_t g_cd_overwrite_first_frame;
extern uint8_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
extern uint32_t g_cd_overwrite_last_frame;

/* Test tap: also receives every block of frames handed to spu_cd_audio_push, and a reset
 * (frames NULL, count 0) at every spu_cd_audio_reset. NULL removes it. */
typedef void (*cdrom_audio_tap_fn)(const uint32_t* frames, int count);
void cdrom_set_audio_tap(cdrom_audio_tap_fn fn);

#ifdef __cplusplus
}
#endif

#endif
