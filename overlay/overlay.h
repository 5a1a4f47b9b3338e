/* Native overlay system services the core calls (shard loader, capture, data shards). Until the
 * loader is built no shard exists: every dispatch query answers "not native" (0), no candidate
 * is registered, nothing is recorded and the hooks do nothing. Plain C. */
#ifndef PSX_OVERLAY_OVERLAY_H
#define PSX_OVERLAY_OVERLAY_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the bus before every store while a native overlay function holds uncharged cycles. */
typedef void (*psx_overlay_flush_fn)(void);
extern psx_overlay_flush_fn g_overlay_flush_pending_cycles;
extern int32_t g_ds_recording;        /* data-shard recording (never set here) */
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
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t ret);
uint32_t psx_overlay_resident_crc_at(uint32_t physical, uint32_t* flag);
void shadow_escape_cleanup(void);

/* Start-up configuration (overlay worker thread) and shutdown. No shard cache, capture store
 * or compile job exists in this build: the settings are kept and nothing is started. */
int overlay_capture_set_path(const char* path); /* 0 for a path of 768 bytes or more */
void overlay_capture_set_enabled(int enabled);
void overlay_capture_configure_history(int enabled, const char* dir, const char* game_id);
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
int overlay_loader_native_block_add(uint32_t address);
void overlay_autocapture_set_enabled(int enabled);
int autocompile_toolchain_available(void);
int overlay_backend_resolve(const char* name, int gcc_ok); /* 1 gcc, 3 tcc */
const char* overlay_backend_name(int tier);
void autocompile_set_cache_paths(const char* cache_root, const char* captures);
void autocompile_configure(const char* command, const char* cwd);
/* The compile command autocompile_configure kept ("" when none). */
const char* autocompile_command(void);
void code_provider_init(const char* name, int gcc_ok);
void autocompile_shutdown(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);

/* Fingerprint log. */
typedef struct OverlayRegsSnap {
    uint32_t gpr[32];
    uint32_t hi, lo, pc;
} OverlayRegsSnap;
int overlay_fp_enabled(void);
void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx);
void overlay_fp_log(uint32_t target, const OverlayRegsSnap* snap, const CPUState* ctx, int ran);

#ifdef __cplusplus
}
#endif

#endif
