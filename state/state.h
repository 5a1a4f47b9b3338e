/* Savestate, rewind, self-check and netplay services the core calls. Nothing of that is built
 * yet: no netplay engine exists (psx_netplay_active is 0), rewind and self-check are off, no
 * save or load is ever pending, so every poll returns at once. Plain C. */
#ifndef PSX_STATE_STATE_H
#define PSX_STATE_STATE_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a netplay session runs (never, in this build); psx_netplay_active reads it, and
 * the inline interrupt check reads it directly. */
extern int32_t g_psx_netplay_active;
int psx_netplay_active(void);
void psx_netplay_poll_snap(CPUState* ctx, uint32_t resume_pc);
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
void psx_rewind_poll(CPUState* ctx, uint32_t resume_pc);
int psx_selfcheck_enabled(void);
int psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc);
void savestate_poll(CPUState* ctx, uint32_t resume_pc);
void boot_state_trigger_capture(CPUState* ctx);

/* Creates every directory level of path (at most 511 characters, '/' or '\\' separators,
 * trailing separators ignored); failures are ignored; NULL or empty does nothing. */
void ensure_dir(const char* path);

#ifdef __cplusplus
}
#endif

#endif
