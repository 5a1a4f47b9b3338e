/* Freeze watchdog and freeze dumps: a heartbeat thread samples main-thread counters every
 * 100 ms without locks, classifies stalls, rewrites psx_freeze_heartbeat.json and writes a few
 * freeze dumps per run. Plain C. */
#ifndef PSX_DIAGNOSTICS_FREEZE_WATCHDOG_H
#define PSX_DIAGNOSTICS_FREEZE_WATCHDOG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Wedge kinds. */
enum {
    FREEZE_NONE = 0,
    FREEZE_HARD = 1,
    FREEZE_REENTRY_STORM = 2,
    FREEZE_SLOW_FRAMES = 3,
    FREEZE_FATAL = 4,
    FREEZE_SPIN = 5
};
const char* freeze_wedge_kind_name(unsigned kind);

typedef struct FreezeDumpPolicy {
    uint32_t dumps_written, dumps_failed, events_suppressed, healthy_streak, episode_kind, pending_kind,
        other_failures, hard_failures, other_disabled, hard_disabled, in_episode;
} FreezeDumpPolicy;
int freeze_dump_policy_observe(FreezeDumpPolicy* p, unsigned kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int dump_ok);

/* Starts the heartbeat thread once, watching the calling thread; backend names the files
 * (at most 31 characters). */
void freeze_heartbeat_start(const char* backend);
/* Stops the heartbeat passes (the exit handler calls it before the run report). */
void freeze_heartbeat_stop(void);
/* The front end pauses classification around expected waits; returns the stored flag. */
int freeze_heartbeat_set_paused(int paused);

/* One classification step over the sample ring (exposed for tests): the kind for the newest
 * sample, or 0 with fewer than 20 samples. */
unsigned freeze_heartbeat_classify(void);

int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, unsigned seq);
/* Writes a freeze dump for s_last_wedge_kind; 1 when the file was written whole. */
int freeze_dump_write(uint64_t wall, uint64_t frame, uint64_t cycle, uint64_t reentry_blocks, uint32_t func,
                      uint32_t store_pc, uint32_t i_stat_v, uint32_t i_mask_v, int in_exception, uint64_t checks,
                      uint32_t dispatches, uint64_t exc_entries, uint16_t sio_stat, uint16_t sio_ctrl, int card_active,
                      int mc_max_state, int tx_writes);
/* The fatal stop's dump (once per process; safe inside a crash handler). */
void freeze_heartbeat_fatal_dump(const char* reason);
/* The CPU, scratchpad and RAM-peek block shared by the heartbeat file and the dumps. */
size_t hb_format_cpu_scratchpad(char* buf, size_t size);
int hb_append_ram_peek(char* buf, int pos, size_t size, unsigned addr, unsigned len);

#ifdef __cplusplus
}
#endif

#endif
