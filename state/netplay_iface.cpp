// The netplay and lobby interface. This build has no session engine, rollback layer or lobby
// client: every session query answers "no session", so all callers take their offline paths.
// What is real: the start record with its defaults and environment, pad normalisation, the
// lobby endpoint setting and the Start-button diagnostics.
#include "state/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/host_time.h"
#include "devices/sio/sio.h"
#include "platform/env.h"

namespace {

// The buffer must hold 64 bytes, since the size is fixed here and not taken from the array. Text
// past 63 characters is cut, and the result is terminated.
void copy_address(char* out, const char* text) { std::snprintf(out, 64, "%.63s", text); }

// A variable that is set but empty counts as absent, so the caller's earlier value stays. The
// pointer is written even on false and may then be null, so callers read it only after true.
bool env_present(const char* name, const char** value)
{
    *value = psx_env_get(name);
    return *value && (*value)[0];
}

// Looks at the first character only: "0" and "01" are off, while "1", "no" and "false" are on. The
// text must not be null; callers reach this only after env_present returned true.
bool on_unless_zero(const char* v) { return v[0] != '0'; }

// Start-button diagnostic switches: on only for exactly "1"; read once.
struct StartSwitch {
    const char* name;
    // Null for a switch that turns on without printing anything.
    const char* banner;
    // -1 until the first query, then 0 or 1 for the rest of the run.
    int cached;
};
// The psx_start_* queries near the end of the file pick their entry by position, so a new switch
// goes at the end and the order must stay.
StartSwitch s_switches[7] = {
    {"PSX_START_BISECT",
     "psxvarnok: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold Start 1s offline + "
     "online; compare streams)\n",
     -1},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", "psxvarnok: start-bisect NO GameControllerUpdate in admit spin\n", -1},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "psxvarnok: start-bisect NO TipHold capture refresh\n", -1},
    {"PSX_START_BISECT_NO_CATCHUP", "psxvarnok: start-bisect NO catch-up budget\n", -1},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "psxvarnok: start-bisect NO Replay tip produce\n", -1},
    {"PSX_START_BISECT_SPIN", nullptr, -1},
    {"PSX_START_CONSUMER",
     "psxvarnok: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold Start offline + online; "
     "compare game-visible timelines)\n",
     -1},
};

// The first query of a switch reads the environment and prints its banner; later ones return the
// cached answer, so changing the variable while running has no effect. The index is not checked:
// it must be 0 to 6.
int start_switch(int i)
{
    StartSwitch& s = s_switches[i];
    if (s.cached < 0) {
        const char* v = psx_env_get(s.name);
        // The comparison yields 0 or 1, which also ends the -1 state. "true", "01" or an unset
        // variable all give 0.
        s.cached = v && !std::strcmp(v, "1");
        if (s.cached && s.banner) std::fputs(s.banner, stdout);
    }
    return s.cached;
}

// Line counters for the two logs, printed as n=, and the frame number that
// psx_start_consumer_offline_frame hands out.
uint32_t s_bisect_n = 0, s_consumer_n = 0, s_consumer_frame = 0;
// The last sample printed for a slot. The seen flag tells a zeroed entry from a real sample with
// sim 0 and Start released.
struct ConsumerSlot {
    bool seen;
    uint32_t sim;
    int start;
};
// The size goes with the slot check in psx_start_consumer_note, which lets 0 to 2 through; change
// both together.
ConsumerSlot s_consumer[3];

// Three-state text for the log: a negative value prints "na", zero prints "0", and a positive
// value prints "1".
const char* tri(int v) { return v < 0 ? "na" : (v ? "1" : "0"); }

}  // namespace

extern "C" {

// Nothing in this file writes it, and psx_netplay_active returns it as it stands. The neighbouring
// queries, such as psx_netplay_is_running, return constants and do not follow it.
int32_t g_psx_netplay_active = 0;

// Call this before psx_netplay_apply_env, which writes only the fields whose variables are set and
// leaves the others as they were.
void psx_netplay_config_defaults(NetplayConfig* c)
{
    if (!c) return;
    // Must come first: fields not named below rely on it for their zero, among them enabled, slot,
    // mode, transport and peer.
    std::memset(c, 0, sizeof *c);
    c->slots = 2;
    c->input_player = -1;
    c->input_delay = 2;
    c->prediction = 4;
    c->session_id = 1;
    // The all-zero address listens on every IPv4 interface.
    copy_address(c->bind, "0.0.0.0:7777");
}

// Overlays the environment on a record that is already filled in. Numbers are stored as parsed,
// with no range check here, and text without a leading number becomes 0.
void psx_netplay_apply_env(NetplayConfig* c)
{
    if (!c) return;
    const char* v = nullptr;
    // Can only switch on: with "0" the field keeps what the caller had. PSX_NET_HOST_SPECTATES and
    // PSX_NET_GUEST_MEMCARD below differ, as they write both answers.
    if (env_present("PSX_NETPLAY", &v) && on_unless_zero(v)) c->enabled = 1;
    if (env_present("PSX_NET_SLOT", &v)) c->slot = std::atoi(v);
    if (env_present("PSX_NET_HOST_SPECTATES", &v)) c->host_spectates = on_unless_zero(v);
    if (env_present("PSX_NET_SLOTS", &v)) c->slots = std::atoi(v);
    if (env_present("PSX_NET_INPUT_PLAYER", &v)) c->input_player = std::atoi(v);
    if (env_present("PSX_NET_DELAY", &v)) c->input_delay = std::atoi(v);
    if (env_present("PSX_NET_PREDICTION", &v)) c->prediction = std::atoi(v);
    if (env_present("PSX_NET_FORCE_TURN", &v) && on_unless_zero(v)) c->force_turn = 1;
    // Only the all-lower and all-upper spellings match, so "Ice" leaves the transport as it was: 1
    // stands for ice, 2 for lan.
    if (env_present("PSX_NET_TRANSPORT", &v)) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) c->transport = 1;
        if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) c->transport = 2;
    }
    // Lower case only; other text changes nothing. The delay names write 0 explicitly, so they can
    // undo a rollback mode already in the record.
    if (env_present("PSX_NET_MODE", &v)) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) c->mode = 1;
        if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) c->mode = 0;
    }
    if (env_present("PSX_NET_GUEST_MEMCARD", &v)) c->guest_memcard = on_unless_zero(v);
    // Base 10 is fixed, so "0x10" stops at the x and gives 0. The cast keeps the low 32 bits where
    // unsigned long is wider.
    if (env_present("PSX_NET_SESSION_ID", &v)) c->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    if (env_present("PSX_NET_BIND", &v)) copy_address(c->bind, v);
    if (env_present("PSX_NET_PEER", &v)) copy_address(c->peer, v);
}

// Works in place and marks the pad valid whatever the flag held before.
void psx_netplay_normalize_pad(PsxNetPad* pad)
{
    if (!pad) return;
    pad->valid = 1;
    // A pad outside analog mode gets each axis centred at 128. In analog mode only the band of 23
    // either side of the centre snaps: 110 becomes 128, while 104 and 152 stay as they are.
    for (uint8_t& a : pad->analog)
        if (!pad->analog_mode || (a >= 105 && a <= 151)) a = 128;
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(2); }

void psx_netplay_rb_cpu_for_present_digest(CPUState* destination, const CPUState* source)
{
    if (!destination || !source) return;
    *destination = *source;
    // Two states that differ only in pc now give identical copies. The source keeps its pc as long
    // as the two pointers name different objects.
    destination->pc = 0;
}

// Shared body of the two info queries below. Every output is optional, and a zero size leaves the
// text buffer untouched.
static void off_info(char* text, size_t size, int* a, int* b)
{
    if (text && size) std::snprintf(text, size, "off");
    if (a) *a = 0;
    if (b) *b = 0;
}
void psx_netplay_diag_snapshot(char* text, size_t size, int* a, int* b) { off_info(text, size, a, b); }
void psx_netplay_admit_wait_info(char* text, size_t size, int* a, int* b) { off_info(text, size, a, b); }

// Simulation and wire ticks are the same number here: tick 120 maps to 120, with no delay added.
uint32_t np_sched_wire_for_sim(uint32_t tick) { return tick; }
const char* np_sched_admit_stall_tag(void) { return ""; }

const char* psx_lobby_default_url(void)
{
    const char* v = psx_env_get("PSX_NET_LOBBY_URL");
    // Reads as (v && v[0]) ? v : fallback, so an empty variable also selects the built-in
    // endpoint. The caller must not free the result, which can be a string literal.
    return v && v[0] ? v : "ws://lobby.psxvarnok.invalid:8765";
}

int psx_lobby_settle_session_bios(char* buffer, size_t size)
{
    // "openbios" takes 8 characters and a terminator, hence 9. A refused call leaves the buffer
    // unwritten.
    if (!buffer || size < 9) return -1;
    std::snprintf(buffer, size, "openbios");
    return 0;
}

// A pure range check that needs no lobby: seats run from 0 to 7, so 8 and -1 are refused.
int psx_lobby_seat_valid(int seat) { return seat >= 0 && seat <= 7; }

int psx_netplay_live_pad_buttons(int, uint16_t* buttons)
{
    // Pad bits are active low, as psx_start_consumer_note also reads them, so all ones means no
    // button is pressed. The slot argument plays no part.
    if (buttons) *buttons = 0xFFFF;
    return 0;
}

const char* psx_netplay_transport_name(void) { return "none"; }
const char* psx_lobby_game_version(void) { return "dev"; }
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }

// Fails for any configuration, even one with enabled set, and changes no state.
int psx_netplay_start(const NetplayConfig*) { return -1; }
int psx_netplay_active(void) { return g_psx_netplay_active; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_request_save(int32_t) { return 0; }
int psx_netplay_request_load(int32_t) { return 0; }
// The same number as the input_delay default, but a constant: PSX_NET_DELAY does not alter it.
int psx_netplay_input_delay(void) { return 2; }
// Answers yes at once, so a caller that loops until a frame is admitted leaves on its first try.
int psx_netplay_poll_admit(void) { return 1; }
// -1 and not 0, because 0 is a real slot number and the default in the start record.
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_rb_active(void) { return 0; }
// Reports that nothing was recovered and leaves both arguments untouched.
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
// Lies above the seats 0 to 7 that psx_lobby_seat_valid accepts, so spectator numbers counted up
// from here cannot collide with a seat.
int psx_lobby_spectator_slot_base(void) { return 64; }
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_pump(void) {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_disconnect(void) {}
int psx_lobby_connected(void) { return 0; }
// Agrees with psx_lobby_connected and psx_lobby_connecting, which both answer 0: a failed connect
// leaves no attempt to wait for.
int psx_lobby_connect(const char*) { return -1; }

int np_sched_on_remote_miss(uint32_t, int, uint16_t, uint16_t, uint32_t, const char** reason)
{
    // Points at a string literal, so the caller must neither free nor change it.
    if (reason) *reason = "stub";
    return 1;
}

// Nothing to do.
void psx_netplay_rb_bind(CPUState*) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(CPUState*, uint32_t) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(uint32_t) {}
void psx_netplay_rb_boot_dig0_note_peer(uint32_t) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(uint32_t) {}
void np_sched_post_admit(uint32_t) {}
void np_sched_set_admit_stall(const char*) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(uint32_t) {}
void np_sched_note_episode_boundary(uint32_t) {}
void psx_netplay_timesync_on_episode_boundary(uint32_t) {}
void np_sched_arm_absurd_invent_catchup(uint32_t) {}
void psx_netplay_diag_tick(void) {}
void psx_netplay_stage_local(const PsxNetPad*) {}
void psx_netplay_pad_trace_dev(int, const PsxNetPad*) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(uint32_t) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_catchup_consume_frame(void) {}
void psx_netplay_wait_recv(int) {}
void psx_lobby_set_display_name(const char*) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char*, const char*) {}
void psx_lobby_set_max_slots(int) {}
void psx_lobby_set_allow_spectators(int) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
// The offer is dropped, not stored: psx_lobby_bios_offer still returns an all-zero record
// afterwards. The memcard pair behaves the same way.
void psx_lobby_set_bios_offer(const PsxLobbyOffer*) {}
void psx_lobby_set_memcard_offer(const PsxLobbyOffer*) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_clear_launch_pending(void) {}

// No session, no rollback, no lobby: false, zero, an empty count, no item.
int psx_netplay_rb_top_level_resume_active(void) { return 0; }
int psx_netplay_rb_begin_rewind(uint32_t) { return 0; }
int psx_netplay_rb_tip_extend(uint32_t) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(uint32_t) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
uint32_t psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
uint32_t psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_try_admit(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_remaining(void) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
uint32_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
uint64_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
uint32_t psx_netplay_rb_snap_count(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }
int np_sched_pre_admit(uint32_t) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
// The three outputs stay unwritten, so a caller may read them only after a nonzero answer.
int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) { return 0; }
int psx_netplay_peer_disconnected(void) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
int psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_list_count(void) { return 0; }
// Leaves the entry unwritten. With a list count of 0, a loop bounded by that count does not get
// here; the member and chat pairs below follow the same pattern.
int psx_lobby_list_get(int, PsxLobbyListEntry*) { return 0; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int psx_lobby_max_spectators(void) { return 0; }
int psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_get(int, PsxLobbyMember*) { return 0; }
int psx_lobby_server_chat_count(void) { return 0; }
int psx_lobby_server_chat_get(int, PsxLobbyChatLine*) { return 0; }
int psx_lobby_member_is_host(int) { return 0; }
// Neither buffer is written or terminated on this "nothing waiting" answer.
int psx_lobby_poll_signal(char*, size_t, char*, size_t) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int psx_lobby_chat_count(void) { return 0; }
int psx_lobby_chat_get(int, PsxLobbyChatLine*) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

// Requests that need a session or a lobby fail.
int psx_lobby_create(const char*, int) { return -1; }
int psx_lobby_join(const char*) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_kick(const char*) { return -1; }
// -1 rather than 0, since 0 would name a real seat.
int psx_lobby_spectator_slot(void) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_move_member(const char*, int) { return -1; }
// Nothing is kept, which is why psx_lobby_match_caps goes on returning zeros.
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps*) { return -1; }
// Negative means no measurement, which a result of 0 ms could not express.
int psx_lobby_member_latency_ms(int) { return -1; }
int psx_lobby_send_server_chat(const char*) { return -1; }
int psx_lobby_send_signal(const char*, const char*) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_set_ready(int) { return -1; }
int psx_lobby_send_chat(const char*) { return -1; }
int psx_lobby_seat_move_self(int) { return -1; }
int psx_lobby_seat_swap_request(int) { return -1; }
int psx_lobby_seat_swap_respond(int) { return -1; }
int psx_lobby_request_start(void) { return -1; }

// The delay scheduler is on and admits every frame.
int np_sched_real_delay_enabled(void) { return 1; }

// Records that stay all zero.
PsxLobbyJoinInfo psx_lobby_join_info(void) { return {}; }
PsxLobbyMatchCaps psx_lobby_match_caps(void) { return {}; }
PsxLobbyTurnCredentials psx_lobby_turn_credentials(void) { return {}; }
PsxLobbyOffer psx_lobby_bios_offer(void) { return {}; }
PsxLobbyOffer psx_lobby_memcard_offer(void) { return {}; }
int psx_start_bisect_enabled(void) { return start_switch(0); }
// Independent of switch 0: the switches can be set one by one, and turning this one on does not
// start the log.
int psx_start_bisect_no_gc_update_in_admit(void) { return start_switch(1); }
int psx_start_bisect_no_tiphold_capture(void) { return start_switch(2); }
int psx_start_bisect_no_catchup(void) { return start_switch(3); }
int psx_start_bisect_no_replay_produce(void) { return start_switch(4); }
int psx_start_bisect_spin_log(void) { return start_switch(5); }
int psx_start_consumer_enabled(void) { return start_switch(6); }

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim)
{
    // Leaves before counting, so n numbers the printed lines without gaps, starting at 1.
    if (!psx_start_bisect_enabled()) return;
    ++s_bisect_n;
    // The four samples pass through tri and may be "na"; latch, tip_hold and resim are plain
    // flags. The wall clock is cut to 32 bits, so it wraps after about 49.7 days.
    std::printf("psxvarnok: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                "tip_hold=%d resim=%d\n",
                s_bisect_n, "offline", path ? path : "?", static_cast<uint32_t>(psx_host_mono_ms()), sim, tri(sdl), tri(cap),
                tri(deb), tri(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
}

// Advances the counter as a side effect, so call it once per frame. The first frame gets 1, which
// leaves 0 to mean that the switch is off.
uint32_t psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_consumer_frame : 0; }

void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons)
{
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 2) return;
    // Start is bit 3 and active low: 0xFFF7 gives 1 (pressed), 0xFFFF gives 0.
    const int start = (buttons & 0x0008) == 0;
    ConsumerSlot& s = s_consumer[slot];
    const char* edge = "-";
    // A slot's first sample has nothing to compare with, so it is printed with edge "-" even if
    // Start is already down.
    if (s.seen) {
        // Silences exact repeats only. Start held at sim 10 prints once however often it is noted;
        // sim 11 prints again, and so does sim 10 if it comes back with a different Start bit.
        if (s.sim == sim && s.start == start) return;
        if (s.start != start) edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    }
    ++s_consumer_n;
    std::printf("psxvarnok: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u resim=%d\n",
                s_consumer_n, "offline", sim, slot, start, edge, buttons, static_cast<uint32_t>(psx_host_mono_ms()), 0);
    // Recorded after the comparison above, so the next edge is measured against the last printed
    // sample.
    s.seen = true;
    s.sim = sim;
    s.start = start;
}

}  // extern "C"
