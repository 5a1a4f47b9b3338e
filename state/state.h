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

/* Netplay start record (the command line, the environment and the launcher fill it). */
typedef struct NetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t slots;
    int32_t input_player;
    int32_t input_delay;
    int32_t prediction;
    uint32_t session_id;
    int32_t transport;   /* 0 default, 1 ice, 2 lan */
    int32_t force_turn;
    int32_t mode;        /* 0 delay, 1 rollback */
    int32_t guest_memcard;
    int32_t host_spectates;
    char bind[64];
    char peer[64];
} NetplayConfig;

/* Defaults: 2 slots, input player -1, delay 2, prediction 4, session 1, bind "0.0.0.0:7777". */
void psx_netplay_config_defaults(NetplayConfig* config);
/* PSX_NETPLAY and the PSX_NET_* variables over the record. */
void psx_netplay_apply_env(NetplayConfig* config);
/* This build has no netplay engine: every start is refused with -1. */
int psx_netplay_start(const NetplayConfig* config);
int psx_netplay_local_slot(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_bind_cpu(CPUState* ctx);
void psx_netplay_bind_guest_saves(void);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_disconnect(void);

/* Savestates and rewind as start-up configures them; nothing is stored in this build. */
void savestate_set_disc_scope(int32_t disc);
void savestate_configure(const char* folder, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_tag,
                         uint32_t built_in_word);
int savestate_request_load(int32_t slot);
void psx_rewind_set_enabled(int32_t on);
void psx_rewind_set_depth(int32_t depth);
void psx_rewind_set_interval(int32_t interval);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc);

/* Creates every directory level of path (at most 511 characters, '/' or '\\' separators,
 * trailing separators ignored); failures are ignored; NULL or empty does nothing. */
void ensure_dir(const char* path);

#ifdef __cplusplus
}
#endif

#endif
