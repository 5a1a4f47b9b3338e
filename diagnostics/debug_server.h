/* Debug server hooks and the diagnostic view of the CPU context. The TCP debug server itself
 * lives in diagnostics/server/; start-up never starts it, so there the poll returns at once and
 * the trace hooks do nothing. Plain C. */
#ifndef PSX_DIAGNOSTICS_DEBUG_SERVER_H
#define PSX_DIAGNOSTICS_DEBUG_SERVER_H

#include <stddef.h>
#include <stdint.h>
#include "core/psx_abi.h"
#include "core/bus/slow_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The running game's files that no file-writing command may replace, beside the ones the server
 * finds itself (cards, savestates, the mounted disc, the program): the BIOS image in use, the
 * game TOML's program file and every disc of its disc set. Start-up names them; a call replaces
 * what an earlier one named. */
void debug_server_set_game_files(const char* bios, const char* program, const char* const* discs, int count);

/* The context registered at start-up; NULL until then. */
extern CPUState* debug_cpu_ptr;
void debug_server_set_cpu(CPUState* ctx);
uint32_t debug_guest_ra(void); /* gpr 31 of the registered context, 0 without one */
uint32_t debug_guest_sp(void); /* gpr 29 */
int debug_server_running(void);
/* Running flag, port and last socket error (not running until debug_server_init: 0, 4516, 0). */
void debug_server_get_status(int* running, int* port, int* last_error);
/* Milliseconds spent sending replies, summed, and dropped clients (always 0). */
uint64_t debug_server_get_tcp_stall_ms(void);
uint32_t debug_server_get_tcp_drops(void);
void debug_server_shutdown(void);

/* Non-zero only while a debug server runs; the bus skips its trace hooks otherwise. */
extern int32_t g_debug_server_active;
/* Its only write (keeps the slow-path word). */
static inline void debug_server_set_active(int32_t on) { PSX_SLOW_SWITCH_SET(g_debug_server_active, PSX_SLOW_DEBUG_SERVER, on); }
void debug_server_poll(void);
void debug_server_wait_if_paused(void);
/* Records the function the dispatcher enters into the recent-function ring: entry of count c in
 * slot c mod 64. The recursion guard's function stays 0 (no such guard here). */
extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;
extern uint32_t g_psx_recursion_func;
static inline void psx_recent_fn_note(uint32_t fn) { g_psx_recent_fn[g_psx_recent_fn_i++ & 63u] = fn; }
void debug_server_trace_dispatch(uint32_t pc);
void debug_server_trace_write_check(uint32_t offset, uint32_t old_value, uint32_t value, uint32_t size);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t size);
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t size);
void debug_server_log_sio_write(uint32_t addr);
void debug_server_log_thread_event(uint32_t kind, const CPUState* ctx, uint32_t from, uint32_t to, uint32_t pc);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t code);

/* The per-frame recorder's frame history as a JSON array of its newest cap entries (see
 * diagnostics/server/), written through emit; "[]" while nothing was recorded. */
void debug_server_frame_history_json(void (*emit)(void* user, const char* text, size_t len), void* user, unsigned cap);

/* RAM read watch: records reads of the watched range during the armed frame (kind 4) into the
 * access recorder. */
typedef struct DebugRamReadRecord {
    uint32_t kind;
    uint32_t offset;
    uint32_t value;
    uint64_t cycle;
} DebugRamReadRecord;
#define DEBUG_RAM_READ_WATCH_MAX 400000u
extern int32_t g_debug_ram_read_watch_armed;
void debug_server_arm_ram_read_watch(uint32_t lo, uint32_t hi, uint32_t frame);
/* The watched range alone (the watch is active while lo < hi). */
void debug_server_set_read_watch_range(uint32_t lo, uint32_t hi);
/* Empties the recorder and arms it for one frame (negative: off). False when its buffer cannot
 * be made. */
int debug_server_recorder_arm(int64_t frame);
int64_t debug_server_recorder_frame(void);
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
uint32_t debug_server_ram_read_watch_count(void);
uint64_t debug_server_ram_read_watch_overflow(void);
const DebugRamReadRecord* debug_server_ram_read_watch_records(void);

#ifdef __cplusplus
}
#endif

#endif
