// Savestate, rewind, self-check and netplay placeholders: nothing is ever pending.
#include "state/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

extern "C" {

// Stubs out the netplay, rewind, self-check and savestate entry points: polls and requests report
// no work, and setters discard their arguments. The exception is NetplayConfig handling, which
// does fill the caller's struct. Call psx_netplay_config_defaults first and psx_netplay_apply_env
// second, because the second leaves a field alone when its variable is unset or empty. No function
// here writes g_psx_netplay_active, so psx_netplay_active reports 0 unless other code sets it.
int32_t g_psx_netplay_active = 0;
int psx_netplay_active(void) { return g_psx_netplay_active; }
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
void psx_rewind_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_poll(CPUState*, uint32_t) { return 0; }
void savestate_poll(CPUState*, uint32_t) {}
void boot_state_trigger_capture(CPUState*) {}

}

// ---- netplay start record and the start-up calls: no netplay engine, no savestate store ----

namespace {

// The size is fixed because out is a bare pointer, so the caller must supply at least 64 bytes.
// Longer text is cut: 70 characters become 63 plus the terminator.
void copy_address(char* out, const char* text)
{
    std::snprintf(out, 64, "%.63s", text);
}

// An empty variable counts as absent. *value may be null after a false result, so callers read it
// only behind this check.
bool env_present(const char* name, const char** value)
{
    *value = psx_env_get(name);
    return *value && (*value)[0];
}

}  // namespace

extern "C" {

void psx_netplay_config_defaults(NetplayConfig* c)
{
    if (!c) return;
    // Fields not assigned below stay zero, which leaves peer an empty string.
    std::memset(c, 0, sizeof *c);
    c->slots = 2;
    c->input_player = -1;
    c->input_delay = 2;
    c->prediction = 4;
    c->session_id = 1;
    copy_address(c->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(NetplayConfig* c)
{
    if (!c) return;
    const char* v = nullptr;
    // Can switch enabled on but not off: a value starting with '0' keeps the earlier setting,
    // whereas force_turn below is written either way.
    if (env_present("PSX_NETPLAY", &v) && v[0] != '0') c->enabled = 1;
    if (env_present("PSX_NET_SLOT", &v)) c->slot = std::atoi(v);
    if (env_present("PSX_NET_SLOTS", &v)) c->slots = std::atoi(v);
    if (env_present("PSX_NET_INPUT_PLAYER", &v)) c->input_player = std::atoi(v);
    if (env_present("PSX_NET_DELAY", &v)) c->input_delay = std::atoi(v);
    if (env_present("PSX_NET_PREDICTION", &v)) c->prediction = std::atoi(v);
    if (env_present("PSX_NET_SESSION_ID", &v)) c->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    if (env_present("PSX_NET_BIND", &v)) copy_address(c->bind, v);
    if (env_present("PSX_NET_PEER", &v)) copy_address(c->peer, v);
    // An unrecognised name, including mixed case such as "Ice", keeps the previous transport.
    if (env_present("PSX_NET_TRANSPORT", &v)) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) c->transport = 1;
        if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) c->transport = 2;
    }
    if (env_present("PSX_NET_FORCE_TURN", &v)) c->force_turn = v[0] != '0';
    if (env_present("PSX_NET_MODE", &v)) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) c->mode = 1;
        if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) c->mode = 0;
    }
    if (env_present("PSX_NET_GUEST_MEMCARD", &v)) c->guest_memcard = v[0] != '0';
    if (env_present("PSX_NET_HOST_SPECTATES", &v)) c->host_spectates = v[0] != '0';
}

// Fails without reading the config, so even enabled = 1 starts no session.
int psx_netplay_start(const NetplayConfig*) { return -1; }
int psx_netplay_local_slot(void) { return -1; }
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_disconnect(void) {}

void savestate_set_disc_scope(int32_t) {}
void savestate_configure(const char*, uint32_t, uint32_t, const char*, uint32_t) {}
int savestate_request_load(int32_t) { return 0; }
void psx_rewind_set_enabled(int32_t) {}
void psx_rewind_set_depth(int32_t) {}
void psx_rewind_set_interval(int32_t) {}
void psx_rewind_configure(uint32_t, uint32_t) {}
void psx_rewind_shutdown(void) {}
void psx_selfcheck_init(CPUState*, uint32_t, uint32_t) {}

}
