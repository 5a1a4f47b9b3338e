/* Native overlay system: the shard loader (cache scan, binding, dispatch, native-call wrappers,
 * diagnostics, shadow diff), the toolchain choice, the capture store and automatic capture, the
 * compile job behind the code provider, and the data-shard store. Plain C. */
#ifndef PSX_OVERLAY_OVERLAY_H
#define PSX_OVERLAY_OVERLAY_H

#include <stddef.h>
#include <stdint.h>
#include "core/psx_abi.h"
#include "core/bus/slow_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the bus before every store while a native overlay function holds uncharged cycles. */
typedef void (*psx_overlay_flush_fn)(void);
extern psx_overlay_flush_fn g_overlay_flush_pending_cycles;
extern int32_t g_ds_recording;        /* data-shard recording (never set here) */
/* Every write of the two above goes through these: they keep the slow-path word. */
static inline void overlay_set_flush_pending(psx_overlay_flush_fn fn) {
    PSX_SLOW_SWITCH_SET(g_overlay_flush_pending_cycles, PSX_SLOW_OVERLAY_FLUSH, fn);
}
/* Hands the running shard's pending cycles to the counter (nothing when no shard runs). */
static inline void overlay_flush_running(void) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
}
static inline void ds_set_recording(int32_t on) { PSX_SLOW_SWITCH_SET(g_ds_recording, PSX_SLOW_DS_RECORDING, on); }
extern int32_t g_call_unit_depth;     /* native overlay calls made from interpreted code */
extern int32_t g_idle_note_suppress;  /* raised around forwarded interrupt checks; defined with idle skip */
extern uint64_t g_shadow_mmio_watch;  /* added to g_shadow_mmio_hits on every register access */

/* Data-shard recording notes. */
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

/* Capture around CD-ROM DMA into RAM. */
void overlay_capture_before_dma(uint32_t addr, uint32_t len);
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* data);

/* Loader. */
int overlay_loader_dispatch(CPUState* ctx, uint32_t target);
int overlay_loader_call_native(CPUState* ctx, uint32_t target);
int overlay_loader_is_candidate(uint32_t address);
void overlay_loader_note_code_write(void);
uint32_t overlay_loader_active_write_check(uint32_t physical, uint32_t size);
void overlay_loader_resync_validation_after_restore(void);
/* After the code guard's reset (a new boot): watch every registered candidate's ranges again and
 * make each check its bytes before it next runs natively. */
void overlay_loader_rearm_watch_after_reset(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t ret);
uint32_t psx_overlay_resident_crc_at(uint32_t physical, uint32_t* flag);
void shadow_escape_cleanup(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_rescan(void);
int overlay_find_by_range(uint32_t physical);

/* Publication by the compile job: prepare on its thread (null on refusal), then commit on the
 * main thread (candidates registered, 0 on refusal) or discard; both take the record. */
void* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(void* record);
void overlay_loader_discard_prepared(void* record);

/* Shard cache names: RRRRRRRR_CCCCCCCC.so or RRRRRRRR_CCCCCCCC_XXXXXXXX.so (hexadecimal fields). */
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* crc);
int parse_hex8(const char* text, uint32_t* out);

/* Host routines behind callback slots. */
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t pc);
/* The fetch and the slice gate as shards reach them: a shard calls both with its cycles still
 * pending, and the host hands them over (overlay_flush_running) only where the counter is read,
 * before a miss's refill and before an open gate's test. */
void overlay_icache_fetch(CPUState* ctx, uint32_t pc);
int overlay_slice_block(CPUState* ctx, uint32_t block_pc, uint32_t count, int32_t force);
void psx_native_bad_entry(CPUState* ctx, uint32_t function, uint32_t pc);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);

/* Switches. */
void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_set_irq_budget(uint32_t cycles);
void overlay_loader_set_irq_cdrom(int suppress_cdrom_only, int defer_cdrom);
void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* sr_masked,
                                     uint64_t* no_delivery, uint64_t* entered);
int overlay_loader_call_unit_depth(void);
int overlay_unit_defer_enabled(void);
const char* overlay_loader_arch_abi(void);
int overlay_native_blocked(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int capacity);
uint64_t overlay_loader_native_block_hits(void);
uint64_t overlay_loader_take_hot_native(uint32_t* address, uint64_t* count);
/* The continuation-lookup probe: arming takes pc & 0x1FFFFFFF and clears the fields (hits 0,
 * found 0, index -2, range count -1, match -1, outcome -1, live candidates 0). Each lookup of
 * that address by range records the range candidate (index -1 when none) with its address and
 * range count, the match (0 a live candidate failed its check, 1 valid), the outcome (0 no
 * range candidate, 1 mismatch, 2 ran natively, 3 interpreted for the device-touch mark,
 * 4 native execution off or blocked, 5 gated by the diff mode) and the live candidates whose
 * ranges hold the address. */
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, int32_t* found, int32_t* index, int32_t* nranges,
                                  int32_t* matched, int32_t* outcome, uint32_t* live_in_range);

/* Diagnostics (the loader never prints while the game runs). */
const char* overlay_loader_last_msg(void);
void overlay_loader_get_counters(uint64_t* loads, uint64_t* invalidations, uint64_t* no_manifest, uint64_t* native,
                                 uint64_t* interp, uint64_t* stale, uint32_t* selfmod_pc, uint32_t* selfmod_addr,
                                 uint32_t* selfmod_size, uint64_t* loads_again, uint64_t* revalidations);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
void overlay_loader_get_reload_debug(uint64_t* valid, uint64_t* selfmod, int* candidates, uint64_t* loads,
                                     uint32_t* last_crc, uint64_t* rehash, uint64_t* rehash_miss, uint32_t* last_crc2);
int overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
/* Shard images the warm-up has loaded and those still queued. */
void overlay_image_warm_counts(int* loaded, int* pending);
void overlay_loader_get_status(int* active, int* valid, int* examined, char* root, size_t root_size, char* game,
                               size_t game_size, uint32_t* regions, int capacity, int* region_count, uint32_t* last_crc,
                               int* file_found);
size_t overlay_loader_dump_native_ring(char* buf, size_t size);
size_t overlay_loader_dump_candidates(char* buf, size_t size);
size_t overlay_loader_dump_shadow(char* buf, size_t size);
size_t overlay_loader_dump_shadow_detail(char* buf, size_t size);
size_t overlay_loader_dump_candidates_at(uint32_t address, char* buf, size_t size);
size_t overlay_loader_dump_lazy_at(uint32_t address, char* buf, size_t size);
int overlay_loader_write_fp_file(const char* path);
uint32_t overlay_regs_crc(const CPUState* ctx);

/* Shadow diff. */
int overlay_loader_set_diff_mode(int on);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* captured);
/* Kind of the newest divergence record (0 when none). */
int overlay_loader_shadow_last_kind(void);

/* Start-up configuration (overlay worker thread) and shutdown. */
int overlay_capture_set_path(const char* path); /* 0 for a path of 768 bytes or more */
int overlay_capture_set_out_dir(const char* dir);
int overlay_capture_init(const char* dir);
const char* overlay_capture_path(void);
void overlay_capture_set_enabled(int enabled);
void overlay_capture_configure_history(int enabled, const char* dir, const char* game_id);
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
int overlay_loader_native_block_add(uint32_t address);
int autocompile_toolchain_available(void);
/* Backend codes: 1 gcc, 2 auto, 3 tcc, 4 auto-no-gcc; the effective backend is 1 or 3. */
int overlay_backend_resolve(const char* name, int gcc_ok);
const char* overlay_backend_name(int code);
int overlay_backend_active(void);
const char* overlay_backend_last_msg(void);
void code_provider_init(const char* name, int gcc_ok);

/* Capture store. Signatures are the FNV-1a 64 of the written capture file, 0 for a failure. */
uint64_t overlay_capture_write_current(const char* reason, uint32_t lo, uint32_t hi, int widen);
uint64_t overlay_capture_write_json(void); /* whole RAM, "shutdown-or-manual" */
int overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size);

/* The code provider: how automatic capture and the front end reach the compile job. */
typedef struct CodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll)(void);
} CodeProvider;
const CodeProvider* code_provider_active(void);
void code_provider_poll(const CodeProvider* provider);

/* Automatic capture (the tick runs once per frame on the main thread). */
void overlay_autocapture_set_enabled(int enabled);
void overlay_autocapture_tick(void);
void overlay_autocapture_tick_provider(const CodeProvider* provider); /* the tick against a given provider */
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_autocapture_get_status(int* enabled, uint32_t* accepted, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* active, int* writer_state, int* job_pending, uint32_t* job_failures,
                                   uint64_t* sig_pending, uint32_t* attempts);

/* Compile job. The command is split shell-style into an argument vector and run without a shell. */
void autocompile_set_cache_paths(const char* cache_root, const char* captures);
void autocompile_configure(const char* command, const char* cwd);
const char* autocompile_command(void); /* the command kept ("" when none) */
int autocompile_configured(void);
int autocompile_request(void);
int autocompile_busy(void);
void autocompile_poll_main(void);
void autocompile_shutdown(void);
const char* autocompile_degraded_reason(void);
size_t autocompile_status_json(char* buf, size_t size);
/* Milliseconds source of automatic capture and the compile job's back-off (null: the host clock). */
void overlay_set_clock_for_test(uint64_t (*ms)(void));

/* Data shards (no entry or return hook calls them in this build). */
void ds_init(const char* cache_root, const char* game_id);
void ds_set_enabled(int on);
int psx_datashard_enter(CPUState* ctx, uint32_t key);
void psx_datashard_ret(CPUState* ctx);
void ds_note_mmio(void);
size_t ds_stats_json(char* buf, size_t size);
/* Loads the .dss files of one routine (checked before use): the number of shards taken. */
int ds_load_routine(uint32_t key);

/* Fingerprint log. */
typedef struct OverlayRegsSnap {
    uint32_t gpr[32];
    uint32_t hi, lo, pc;
} OverlayRegsSnap;
int overlay_fp_enabled(void);
void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx);
uint32_t overlay_fp_log(uint32_t target, const OverlayRegsSnap* snap, const CPUState* ctx, int ran);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace overlay {
extern bool s_active;
extern uint8_t s_exact_entry_bitmap[65536];
}
/* overlay_loader_is_candidate inline (the interpreter asks at every control transfer): an exact
 * entry of a registered function while the loader is active. */
inline bool overlay_loader_is_candidate_inline(uint32_t address)
{
    const uint32_t p = address & 0x1FFFFFFFu;
    return overlay::s_active && p < 0x200000u && (p & 3u) == 0 &&
           ((overlay::s_exact_entry_bitmap[p >> 5] >> ((p >> 2) & 7u)) & 1u) != 0;
}
#endif

#endif
