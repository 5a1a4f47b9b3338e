/* Beside the interpreter loop: the precise-slice gate that translated blocks
 * call at their head, the interpreted/compiled cross-probe with its trip and
 * JSON report, per-site re-entry statistics, and the code-window classifiers
 * the interpreter asks about widescreen cull sites. */
#ifndef PSX_CORE_INTERP_SLICE_H
#define PSX_CORE_INTERP_SLICE_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_precise_slice;
extern int32_t g_precise_mode;

extern uint64_t g_slice_fired, g_slice_irq_taken;
extern uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
extern uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
extern uint32_t g_slice_entry_deliverable;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable,
    g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

void psx_precise_slice_init_from_env(void);
/* Every write of g_psx_precise_slice: the slow-path word's bit follows it. */
void psx_precise_slice_set(int32_t on);
/* 1 = the block ran in a slice and ctx->pc holds the next pc; 0 = run the
 * compiled block. */
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_cycles, int32_t force);

/* Cross-probe. */
extern int32_t g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup;
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stack_kb, int32_t warmup);
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int32_t index, uint32_t* out);
int32_t dirty_ram_xprobe_watch_count(void);
int g_xprobe_watch(uint32_t pc);
int dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_pc, uint8_t kind);
int32_t dirty_ram_xprobe_json(char* buffer, int32_t size);

/* Per-site re-entry statistics. */
typedef struct SiteStat {
    struct {
        uint32_t frame, entries;
        uint64_t cycle;
    } history[32];
    uint64_t seq;
    uint32_t count;
    uint32_t frame; /* 0xFFFFFFFF = none yet */
    uint32_t max_per_frame;
} SiteStat;
extern SiteStat g_site_interp, g_site_dd954, g_site_dd264;
void site_stat_note(SiteStat* s);
int32_t site_json(char* buffer, int32_t size, const char* name, const SiteStat* record);
int32_t dirty_ram_re954_json(char* buffer, int32_t size);

int ws_cull_site(uint32_t pc);
int ws_cull_bltz_site(uint32_t pc);
/* Backdrop site: kind 0 none, 1 add offset, 2 subtract offset. */
int ws_backdrop_site_kind(uint32_t pc, int16_t* offset);

/* Tests: gate settings re-read, probe and caches cleared. */
void psx_slice_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
