/* Savestates, rewind, state digests, the determinism self-check and the netplay interface.
 * Everything runs on the main thread; the polls run at guest safe points. Plain C. */
#ifndef PSX_STATE_STATE_H
#define PSX_STATE_STATE_H

#include <stddef.h>
#include <stdint.h>
#include "core/sched/irq_quick.h"
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- container (.pst): 36-byte header, tagged sections ---- */
#define BOOT_STATE_MAGIC 0x50535842u
#define BOOT_STATE_VERSION 7u
#define BOOT_STATE_CODEGEN_TAG 0xE4839529u
#define BOOT_STATE_ABI_TAG 22u
#define BOOT_STATE_CODEGEN_VERSION 10u
#define BOOT_STATE_HEADER_BYTES 36u
/* This equals 64 MiB (64 * 1024 * 1024). */
#define BOOT_STATE_MAX_BYTES 67108864u

/* Writes the state atomically (temporary file, sync, rename): a failed save leaves the old file. */
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
/* Compressed (zlib level 1) or raw image in a new buffer the caller frees with free(). */
int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                           size_t* out_len);
/* This takes the same arguments as the compressed variant and has the same ownership rule. It
   skips the zlib pass, so it costs less time and gives a larger image, which suits states that are
   kept in memory rather than written out. */
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                               size_t* out_len);
/* Header check; the reasons are joined by "," into reason (optional). 1 = acceptable. */
int boot_state_check_buffer(const uint8_t* data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reason, size_t reason_size);
/* Validates every section into staging first; only a wholly valid state is applied. 1 on success;
 * on failure the machine (and cpu) are as they were and boot_state_last_error tells why. */
int boot_state_load_buffer(const uint8_t* data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu);
/* The argument order differs from boot_state_save: the path comes first and the cpu last. The
   checksum and the entry pc are neighbours of the same type, so swapping them compiles without a
   warning. */
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);
const char* boot_state_last_error(void);
/* boot_state_trigger_capture receives nothing but the cpu, so the path and the two identity values
   have to be given here before the first trigger. */
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);
double boot_state_mono_ms(void);
/* A hardware renderer registers how its VRAM is read back into the CPU copy; saves, rewind
 * captures and digests call it first. Null (the software renderer) needs nothing. */
void boot_state_set_vram_readback(void (*readback)(void));
/* netplay_av_digest calls this before it touches gpu_get_vram(). With a hardware renderer the CPU
   copy can lag behind what was drawn, so new code that reads that copy needs this call first as
   well. */
void boot_state_vram_readback(void);

/* ---- slots, thumbnails and requests ---- */
#define SAVESTATE_SLOTS 12
/* The thumbnail is 4:3 and exactly one fifth of the 640 x 480 menu overlay in both directions (640
   / 5 = 128, 480 / 5 = 96). */
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u
/* 128 * 96 pixels of 4 bytes make 49152 bytes, and the remaining 12 bytes are not pixels. The
   total is a literal and does not follow the width and height above, so a change to either one
   means working it out again: 160 x 120 would need 76800 + 12 = 76812. */
#define SAVESTATE_THUMB_BYTES 49164u
void savestate_set_disc_scope(int32_t disc);
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* checksum, uint32_t* entry_pc);
/* The path goes into the caller's buffer, whose full size is passed along, so the result stays
   valid for as long as the caller keeps that buffer. */
int savestate_slot_path(int32_t slot, char* buffer, size_t size);
int savestate_slot_exists(int32_t slot);
int savestate_slot_mtime(int32_t slot, int64_t* out_time);
int savestate_capture_thumb(int32_t slot);
int savestate_read_thumb(int32_t slot, uint32_t* pixels, int width, int height);
int savestate_read_slot(int32_t slot, uint8_t** out_data, size_t* out_len);
int savestate_slot_compatible(int32_t slot, char* reason, size_t reason_size);
int savestate_write_slot(int32_t slot, const uint8_t* data, size_t len);
/* A request gets no CPUState, so it cannot save or load by itself. The work belongs to
   savestate_poll, which is handed the cpu at a guest safe point, and the return value here
   therefore does not tell whether the state was really written or read. */
int savestate_request_save(int32_t slot);
int savestate_request_load(int32_t slot);
int savestate_request_save_protocol(int32_t slot);
int savestate_request_load_protocol(int32_t slot);
/* The state comes from memory instead of a slot file, and its bytes are passed as const, so the
   caller's buffer is not a place for results. */
int savestate_request_load_blob_protocol(const uint8_t* data, size_t len);
int savestate_pending(void);
void savestate_status_json(char* buffer, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
/* The poll gets the live cpu because saving reads the registers and loading replaces them. After a
   load the caller must go on from the values in cpu and not from register or pc copies it made
   before the call. */
void savestate_poll(CPUState* cpu, uint32_t hint);
/* The thumbnail sampling of the current display (128 x 96 ARGB); a disabled display fills
 * disabled_fill. */
void savestate_sample_display(uint32_t* pixels, uint32_t disabled_fill);
/* Resume pc for a state taken now (the savestate candidate list); 0 when none is usable. */
uint32_t savestate_pick_resume_pc(const CPUState* cpu, uint32_t hint);
/* 1 for a pc a restored state may resume at. */
int savestate_resume_pc_ok(uint32_t pc);

/* Creates every directory level of path (at most 511 characters, '/' or '\\' separators,
 * trailing separators ignored); failures are ignored; NULL or empty does nothing. */
void ensure_dir(const char* path);

/* ---- state digests (CRC-32 per part of the machine) ---- */
typedef struct CoreDigestParts {
    /* The first five members each cover one part and core is a CRC over those five values in this
       order. When two machines differ in core, comparing the others shows where: equal ram but
       different clk points at timing or interrupt state, not at memory contents. A member of 0 can
       mean that the part had nothing to read. */
    uint32_t cpu, clk, tim, ram, dirty, core;
} CoreDigestParts;
typedef struct SioDigestParts {
    /* These are CRCs of five consecutive slices of one SIO snapshot. netplay_sio_digest normally
       stops before the last slice, so two machines can differ in tail and still agree on that
       digest. */
    uint32_t regs, pads, cards, xfer, tail;
} SioDigestParts;
/* The parts are cleared before anything else happens, so a null cpu gives all zeros instead of
   leaving old values. A null parts pointer makes the call do nothing. */
void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* parts);
/* This does the full work of netplay_core_digest_parts, including a CRC over the whole of main
   RAM, and keeps just the last member. Code that needs both should call the parts function once. */
uint32_t netplay_core_digest(const CPUState* cpu);
/* The picture state is in neither netplay_master_digest nor netplay_baseline_ext_digest, so a
   difference confined to the GPU or VRAM shows up in this digest alone. */
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
/* Sound RAM is included unless the environment switch read in state_digest.cpp turns it off. Two
   processes that compare this value, or the aux and baseline digests built on it, must run with
   the same setting. */
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
/* The value is 0 when there is no scratchpad pointer, the same convention the device digests use
   for a snapshot that could not be taken. */
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(SioDigestParts* parts);
/* This covers sound, MDEC, CD-ROM, scratchpad, DMA and SIO. It leaves out the CPU, main RAM and
   timers, so it complements netplay_core_digest and does not replace it. */
uint32_t netplay_baseline_ext_digest(void);
/* Only the core and the CD-ROM drive go into this value. Equal master digests say nothing about
   sound, MDEC, DMA, SIO, the scratchpad or the picture. */
uint32_t netplay_master_digest(const CPUState* cpu);

/* ---- determinism self-check ---- */
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_enabled(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_defer_present(void);
/* The four stick bytes are passed singly, so their order at the call site matters: the compiler
   cannot notice two of them being exchanged. */
void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3,
                            int analog);
/* The pad word is passed by pointer so that it can be replaced in place. Callers should use the
   word as it stands after the call. */
int psx_selfcheck_mash_override(uint16_t* pad);
void psx_selfcheck_finish_frame(int want_multitap);
int psx_selfcheck_poll(CPUState* cpu, uint32_t hint);
void psx_selfcheck_flush_load(void);
/* Windows reported so far (for tests and the run report). */
uint32_t psx_selfcheck_windows_passed(void);
/* Read this together with the passed count. Zero failures with zero passes means that no window
   has been reported yet, not that the run was deterministic. */
uint32_t psx_selfcheck_windows_failed(void);
uint32_t psx_selfcheck_last_cold_mismatches(void);
uint32_t psx_selfcheck_last_cold_first_idx(void);

/* ---- savestate menu overlay (640 x 480 ARGB) ---- */
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
/* The pixels are lent through a const pointer, so the caller draws from them and neither writes to
   them nor frees them. The size is returned too, and a caller should use it instead of fixing 640
   x 480 in its own code. */
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

/* ---- rewind ---- */
typedef struct rbe_snap_ring rbe_snap_ring;
/* The producer creates the image for a tick and hands it back through buffer and size. Sizes are
   64-bit here while the state functions use size_t, so an adapter between them needs a conversion. */
typedef int (*rbe_snap_producer)(void* user, int32_t tick, uint8_t** buffer, uint64_t* size);
/* The consumer sees the stored image through a const pointer: it may read it during the call but
   must not change or free it. */
typedef int (*rbe_snap_consumer)(void* user, int32_t tick, const uint8_t* buffer, uint64_t size);
rbe_snap_ring* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(rbe_snap_ring* ring);
void rbe_snap_ring_clear(rbe_snap_ring* ring);
uint32_t rbe_snap_ring_depth(const rbe_snap_ring* ring);
uint32_t rbe_snap_ring_count(const rbe_snap_ring* ring);
int rbe_snap_ring_has(const rbe_snap_ring* ring, int32_t tick);
int rbe_snap_ring_store(rbe_snap_ring* ring, int32_t tick, uint8_t* buffer, uint64_t size);
/* The result is a pointer and not a copy in caller memory. Look the tick up again after a store,
   drop or clear instead of holding on to the old pointer. */
const uint8_t* rbe_snap_ring_peek(const rbe_snap_ring* ring, int32_t tick, uint64_t* out_size);
int rbe_snap_ring_save(rbe_snap_ring* ring, int32_t tick, rbe_snap_producer producer, void* user);
int rbe_snap_ring_load(rbe_snap_ring* ring, int32_t tick, rbe_snap_consumer consumer, void* user);
int rbe_snap_ring_drop_tick(rbe_snap_ring* ring, int32_t tick);
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring* ring, int32_t tick);
/* Every int32_t is a possible tick and there is no separate status, so check rbe_snap_ring_count
   first when the ring may be empty. The same goes for the newest tick. */
int32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring* ring);
int32_t rbe_snap_ring_newest_tick(const rbe_snap_ring* ring);

void psx_rewind_set_enabled(int32_t on);
void psx_rewind_set_depth(int32_t depth);
void psx_rewind_set_interval(int32_t interval);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
void psx_rewind_note_frame(void);
int psx_rewind_toggle(void);
/* The four keys are passed as held levels and not as press events, so the caller reports their
   current state along with the time. The clock is a 32-bit count of milliseconds and wraps after
   about 49.7 days, so times must be compared by unsigned subtraction and not with a plain
   less-than. */
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
void psx_rewind_present_tick(uint32_t now_ms);
int psx_rewind_is_open(void);
int psx_rewind_needs_present(void);
float psx_rewind_slide(void);
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
void psx_rewind_poll(CPUState* cpu, uint32_t hint);
int psx_rewind_enabled(void);
void psx_rewind_cancel(void);
void psx_rewind_accept(void);
void psx_rewind_move(int delta);
/* Read-only views for the front end and tests. */
uint32_t psx_rewind_depth(void);
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_fmv_interval(void);
uint32_t psx_rewind_count(void);
int psx_rewind_selected(void);
int32_t psx_rewind_tick_at(uint32_t record);
uint32_t psx_rewind_ring_count(void);

/* ---- netplay and lobby interface (no engine: every session query answers "none") ---- */
typedef struct PsxNetPad {
    /* A cleared bit is a pressed button, so a pad at rest is 0xFFFF. Zeroing the whole struct does
       not give an idle pad: it reads as every button held down at once. */
    uint16_t buttons; /* active low */
    uint8_t analog[4];
    uint8_t analog_mode;
    uint8_t valid;
} PsxNetPad;

/* The record holds plain integers and inline text, with no pointers, so it can be copied by
   assignment and nothing in it needs freeing. An all-zero record selects the default transport and
   delay mode. */
typedef struct NetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t host_spectates;
    int32_t slots;
    int32_t input_player;
    int32_t input_delay;
    int32_t prediction;
    int32_t force_turn;
    int32_t transport;   /* 0 default, 1 ice, 2 lan */
    int32_t mode;        /* 0 delay, 1 rollback */
    int32_t guest_memcard;
    uint32_t session_id;
    /* Both address fields hold at most 63 characters plus the terminator, so longer text has to be
       rejected or cut before it is copied in. */
    char bind[64];
    char peer[64];
} NetplayConfig;

/* Non-zero while a netplay session runs (never, in this build). Every write of it goes through
 * the setter, which keeps the quick-check word (core/sched/irq_quick.h). */
extern int32_t g_psx_netplay_active;
/* A direct store would change the flag but leave its PSX_IRQ_QUICK_NETPLAY bit as it was, and a
   fast path that tests just the quick-check word would then disagree with the flag. */
static inline void psx_netplay_set_active(int32_t on) {
    PSX_IRQ_QUICK_SET(g_psx_netplay_active, PSX_IRQ_QUICK_NETPLAY, on);
}
/* Call this before psx_netplay_apply_env. The environment step works on a record that is already
   filled, and calling the two the other way round would overwrite what it had set. */
void psx_netplay_config_defaults(NetplayConfig* config);
void psx_netplay_apply_env(NetplayConfig* config);
void psx_netplay_normalize_pad(PsxNetPad* pad);
void psx_netplay_release_pads(void);
void psx_netplay_rb_cpu_for_present_digest(CPUState* destination, const CPUState* source);
void psx_netplay_diag_snapshot(char* text, size_t size, int* a, int* b);
void psx_netplay_admit_wait_info(char* text, size_t size, int* a, int* b);
uint32_t np_sched_wire_for_sim(uint32_t tick);
const char* np_sched_admit_stall_tag(void);
const char* psx_lobby_default_url(void);
int psx_lobby_settle_session_bios(char* buffer, size_t size);
int psx_lobby_seat_valid(int seat);
int psx_netplay_live_pad_buttons(int slot, uint16_t* buttons);
const char* psx_netplay_transport_name(void);
const char* psx_lobby_game_version(void);
const char* psx_lobby_display_name(void);
const char* psx_lobby_player_id(void);
const char* psx_lobby_disc_fp(void);
const char* psx_lobby_host_player_id(void);
/* The configuration is read through a const pointer, so defaults, environment and any user choices
   must all be in it before this call. */
int psx_netplay_start(const NetplayConfig* config);
int psx_netplay_active(void);
int psx_netplay_is_host(void);
int psx_netplay_is_running(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_spectator(void);
int psx_netplay_request_save(int32_t slot);
int psx_netplay_request_load(int32_t slot);
int psx_netplay_input_delay(void);
int psx_netplay_poll_admit(void);
int psx_netplay_local_slot(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
uint32_t psx_netplay_running_liveness_timeout_ms(void);
int psx_lobby_spectator_slot_base(void);
void psx_netplay_poll_snap(CPUState* cpu, uint32_t hint);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_bind_cpu(CPUState* cpu);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_finish_frame(void);
void psx_netplay_pump(void);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_disconnect(void);
int psx_lobby_connected(void);
int psx_lobby_connect(const char* url);
/* The rest of the session, scheduler, rollback and lobby operations, with their offline
 * answers; the lobby records they hand out stay all zero. */
typedef struct PsxLobbyJoinInfo {
    char lobby_id[64];
    char host_address[64];
    int32_t seat;
    int32_t slots;
    uint32_t session_id;
} PsxLobbyJoinInfo;
typedef struct PsxLobbyMatchCaps {
    int32_t max_slots;
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t input_delay;
    int32_t mode;
} PsxLobbyMatchCaps;
typedef struct PsxLobbyTurnCredentials {
    char url[128];
    char username[64];
    char credential[64];
    uint32_t expires;
} PsxLobbyTurnCredentials;
typedef struct PsxLobbyOffer { /* a BIOS image or memory card offered to the peers */
    char name[64];
    /* A SHA-256 is 32 bytes, written as 64 hexadecimal digits, and the 65th byte is for the
       terminator. A copy that fills 64 bytes must still set the last one. */
    char sha256[65];
    uint32_t size;
    /* Test this before using the name, hash or size. In the all-zero record it is 0, which is how
       "no offer" differs from a real one. */
    int32_t available;
} PsxLobbyOffer;
typedef struct PsxLobbyListEntry {
    char id[64];
    char name[64];
    int32_t members;
    int32_t slots;
} PsxLobbyListEntry;
typedef struct PsxLobbyMember {
    char player_id[64];
    char name[64];
    /* An all-zero record also has seat 0, so the seat alone cannot tell an empty record from a
       member in the first seat. Go by the member count or by the result of the call that filled
       the record. */
    int32_t seat;
    int32_t ready;
    int32_t latency_ms;
    int32_t spectator;
} PsxLobbyMember;
typedef struct PsxLobbyChatLine {
    char from[64];
    char text[256];
} PsxLobbyChatLine;
/* A remote input that missed its prediction: stores "stub" through reason (when given), 1. */
int np_sched_on_remote_miss(uint32_t tick, int slot, uint16_t predicted, uint16_t actual, uint32_t depth,
                            const char** reason);
void psx_netplay_rb_bind(CPUState* cpu);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(uint32_t tick);
void np_sched_post_admit(uint32_t tick);
void np_sched_set_admit_stall(const char* tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(uint32_t tick);
void np_sched_note_episode_boundary(uint32_t tick);
void psx_netplay_timesync_on_episode_boundary(uint32_t tick);
void np_sched_arm_absurd_invent_catchup(uint32_t ticks);
void psx_netplay_diag_tick(void);
void psx_netplay_stage_local(const PsxNetPad* pad);
void psx_netplay_pad_trace_dev(int slot, const PsxNetPad* pad);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(uint32_t sector);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(int ms);
void psx_lobby_set_display_name(const char* name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char* game_id, const char* version);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_allow_spectators(int allow);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int accept);
void psx_lobby_set_bios_offer(const PsxLobbyOffer* offer);
void psx_lobby_set_memcard_offer(const PsxLobbyOffer* offer);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_clear_launch_pending(void);
int psx_netplay_rb_top_level_resume_active(void);
int psx_netplay_rb_begin_rewind(uint32_t frames);
int psx_netplay_rb_tip_extend(uint32_t frames);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(uint32_t digest);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_episode_target(void);
uint32_t psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
uint32_t psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
uint32_t psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
uint32_t psx_netplay_rb_episode_count(void);
uint32_t psx_netplay_rb_take_replay_ticks(void);
/* The running total is 64-bit while single tick counts are 32-bit, so code that stores or prints
   it must not narrow it. */
uint64_t psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
int np_sched_pre_admit(uint32_t tick);
int psx_netplay_ice_failed(void);
int psx_netplay_host_spectates(void);
int psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote);
int psx_netplay_peer_disconnected(void);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_remote_lead(void);
int psx_netplay_catchup_budget(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(int index, PsxLobbyListEntry* out);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, PsxLobbyMember* out);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, PsxLobbyChatLine* out);
int psx_lobby_member_is_host(int index);
/* Sender and text have separate buffers, each with its own size, because both are copied out in a
   single call. */
int psx_lobby_poll_signal(char* from, size_t from_size, char* text, size_t text_size);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, PsxLobbyChatLine* out);
int psx_lobby_launch_pending(void);
int psx_lobby_create(const char* name, int slots);
int psx_lobby_join(const char* lobby_id);
int psx_lobby_leave(void);
int psx_lobby_kick(const char* player_id);
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_move_member(const char* player_id, int seat);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
int psx_lobby_member_latency_ms(int index);
int psx_lobby_send_server_chat(const char* text);
int psx_lobby_send_signal(const char* to, const char* text);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_set_ready(int ready);
int psx_lobby_send_chat(const char* text);
int psx_lobby_seat_move_self(int seat);
int psx_lobby_seat_swap_request(int seat);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);
int np_sched_real_delay_enabled(void);
/* These five calls return whole records by value. The caller owns its copy, and the inline strings
   remain usable after later lobby calls. In an all-zero record the strings are empty and not null,
   so they can be printed without a null check. */
PsxLobbyJoinInfo psx_lobby_join_info(void);
PsxLobbyMatchCaps psx_lobby_match_caps(void);
PsxLobbyTurnCredentials psx_lobby_turn_credentials(void);
PsxLobbyOffer psx_lobby_bios_offer(void);
PsxLobbyOffer psx_lobby_memcard_offer(void);
/* Start-button diagnostics. */
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
int psx_start_consumer_enabled(void);
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);

/* ---- services of the front end and diagnostics that this subsystem calls; the defaults here
 * do nothing until the front end supplies its own ---- */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);
void host_osd_push(const char* text, int duration_ms);
/* Label of the key bound to a host action (6 save-state menu, 7 rewind), or NULL when unbound. */
const char* host_keymap_label(int action);
int freeze_heartbeat_set_paused(int on);
void overlay_loader_set_load_freeze(int on);
void overlay_loader_clear_lazy_miss(void);

#ifdef __cplusplus
}
#endif

#endif
