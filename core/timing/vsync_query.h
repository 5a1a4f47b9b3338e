/* Host version of the game's vertical-sync query (a0 = -1: report the frame counter), with the
 * optional time skip to the next device event while the CD-ROM is loading. Plain C: the translated
 * routine calls psx_vsync_query_hle_enter on entry. */
#ifndef PSX_CORE_VSYNC_QUERY_H
#define PSX_CORE_VSYNC_QUERY_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_VSYNC_QUERY_MAX_SITES 48

/* 1 = performed, guest pc set to ra; 0 = run the compiled routine. */
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                              uint32_t timer1_cache);
/* The generic entry: layout stored here, offered every compiled game target. */
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t target);
/* The configured routine's address (0 = none): psx_vsync_query_hle_try does nothing at any other
 * target, so the per-call paths may skip it. */
extern uint32_t g_vsync_query_hle_func;
static inline int psx_vsync_query_hle_may_act(uint32_t target) {
    return g_vsync_query_hle_func != 0 && target == g_vsync_query_hle_func;
}

int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);

int psx_vsync_query_hle_stats_json(char* buf, int size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

#ifdef __cplusplus
}
#endif

#endif
