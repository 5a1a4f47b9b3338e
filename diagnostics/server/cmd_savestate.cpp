// Savestate, turbo and run-control commands. There is no run control: the server never holds
// the emulation thread, so the four run-control commands always refuse.
#include <cstdio>
#include <cstring>

#include "diagnostics/server/debug_server.h"
#include "state/state.h"

namespace dbgsrv {

// Answers the savestate and turbo commands and refuses pause, continue, step and run-to-frame. A
// savestate is only requested here, from the netplay layer while a session is active and otherwise
// from the state module, and the reply tells whether the request was accepted. Turbo is one shared
// flag, s_turbo_enabled, which one handler sets and another reads.
void handle_savestate(int id, const char* req)
{
    const int32_t slot = json_get_int(req, "slot", -1);
    if (slot < 0) return send_error(id, "missing slot");
    char op[16];
    if (!json_get_str(req, "op", op, sizeof op)) return send_error(id, "missing op");
    // Once the next test has passed, false can only mean load, so the calls below need no third
    // case.
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return send_error(id, "op must be save|load");
    int ok;
    // In netplay only the host may start a save or load; a guest is turned away before anything is
    // requested.
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host()) return send_error(id, "savestate refused (netplay guest; host-only)");
        ok = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        ok = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    if (!ok)
        return send_error(id, "savestate request refused (LLE run cannot load states; check slot / configuration / "
                              "netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void handle_savestate_status(int id, const char*)
{
    char st[256];
    st[0] = 0;
    // The status call supplies bare members without braces, because the format string below wraps
    // them.
    savestate_status_json(st, sizeof st);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, st);
}

void handle_turbo(int id, const char* req)
{
    int32_t v = json_get_int(req, "enabled", -1);
    // The name on is tried only when enabled is missing or negative.
    if (v < 0) v = json_get_int(req, "on", -1);
    if (v < 0) return send_error(id, "missing enabled");
    // Any positive number turns turbo on: 5 is stored, and echoed, as 1.
    s_turbo_enabled = v != 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void handle_turbo_state(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void handle_pause(int id, const char*)
{
    send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
                   "synthesizing a snapshot");
}

void handle_continue(int id, const char*) { send_error(id, "continue is removed (pause is removed; nothing to resume)"); }

void handle_step(int id, const char*)
{
    send_error(id, "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                   "synchronously");
}

void handle_run_to_frame(int id, const char*)
{
    send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

}  // namespace dbgsrv
