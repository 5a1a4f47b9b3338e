// The lobby actions shared by the netplay screens: this machine's addresses, the host's error keys, taking a
// launch, joining, connecting, hosting, the player name and leaving. Every host text is data: it is copied
// (cleaned of invalid UTF-8) and printed through "%s", never used as a format.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/net/udp_ports.h"
#include "launcher/netplay/netplay.h"
#include "mods/provider/mod_provider.h"

// The record sizes and table slots hosts are built against.
static_assert(sizeof(VarnokLauncherCLobbyMember) == 116, "member record");
static_assert(sizeof(VarnokLauncherCChatLine) == 332, "chat line record");
static_assert(sizeof(VarnokLauncherCLobbyMod) == 492, "mod row record");
static_assert(sizeof(VarnokLauncherCHostAddress) == 128, "host address entry");
static_assert(sizeof(VarnokLauncherCNetplayLaunch) == 236, "launch record");
static_assert(offsetof(VarnokLauncherCLobbyRow, password_required) == offsetof(VarnokLauncherCLobbyRow, capacity) + 4,
              "the password flag follows the capacity");
// A slot is counted in pointer sizes, so slot 8 sits at byte 64 where pointers take 8 bytes.
// Inserting or removing a callback ahead of a checked one moves it and stops the build.
#define NP_SLOT(field, n) static_assert(offsetof(VarnokLauncherCNetplayCallbacks, field) == (n) * sizeof(void*), #field)
NP_SLOT(lobby_server_name, 1);
NP_SLOT(request_lobby_list, 8);
NP_SLOT(create_lobby, 13);
NP_SLOT(move_member, 20);
NP_SLOT(set_ready, 23);
NP_SLOT(kick_member, 29);
NP_SLOT(seat_count, 36);
NP_SLOT(rollback_enabled, 39);
NP_SLOT(is_connecting, 45);
NP_SLOT(cancel_mod_download, 50);
NP_SLOT(first_spectator_slot, 76);
NP_SLOT(chat_send, 80);
NP_SLOT(online_player_count, 84);
NP_SLOT(check_player_name, 89);
#undef NP_SLOT

namespace {

// A null source gives an empty destination, so callers can pass optional text straight through.
// The size must be that of the whole destination array.
void set_text(char* dst, size_t size, const char* src) { np_clean_utf8(src ? src : "", dst, size); }

bool offered(const LauncherModel* m) { return np_table(m) != nullptr; }

// The note left in disc_verify wins over the caller's general wording, which is used only when
// that note is empty.
const char* disc_message(const LauncherModel* m, const char* fallback)
{
    return m->disc_verify.netplay_note[0] ? m->disc_verify.netplay_note : fallback;
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The seat count after joining a lobby whose capacity is known (or not).
int32_t seats_for(const LauncherModel* m, int32_t capacity, int32_t at_least)
{
    // A capacity below at_least counts as unknown. With at_least 2, a row saying 4 gives 4 seats,
    // while 0 or 1 falls back to the limit derived from port_count.
    return capacity >= at_least ? capacity : np_seat_limit(m->port_count);
}

void joined_lan(LauncherModel* m, const char* address)
{
    // The four-character "lan:" prefix marks a LAN join and is stripped before storing, so
    // "lan:host:7777" is kept as "host:7777". Any other address clears both fields, so nothing
    // from an earlier LAN join stays behind.
    if (starts_with(address, "lan:")) {
        m->np.lan_lobby = 1;
        set_text(m->np.lan_address, sizeof m->np.lan_address, address + 4);
    } else {
        m->np.lan_lobby = 0;
        m->np.lan_address[0] = 0;
    }
}

struct ErrorText {
    const char* key;
    const char* text;
};
// Keys are compared whole and case-sensitively. One that is not in this table still reaches the
// player through the generic "Lobby error" line in np_error_text.
const ErrorText kErrors[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \u2014 have guests rejoin, then retry Play."},
    {"relay_unavailable", "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy varnok-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

}  // namespace

extern "C" {

const VarnokLauncherCNetplayCallbacks* np_table(const LauncherModel* m)
{
    // The single gate for the host's callbacks: a null model, or lobby_offered being anything but
    // 1, gives null. Most actions below start with this call and do nothing on null. A table that
    // is returned may still have empty entries, so each optional callback is tested before use.
    return m && m->lobby_offered == 1 ? m->netplay : nullptr;
}

void np_model_init(LauncherModel* m)
{
    if (!m) return;
    m->np = LauncherNetplayState{};
    m->np.selected_lobby = -1;
    m->np.input_delay = 6;
    m->np.input_prediction = 10;
    m->np.rollback = 1;
    m->lobby_server[0] = 0;
    // Reads m->netplay directly instead of through np_table, so the server name is filled in
    // whatever lobby_offered holds at this point. The name was emptied just above, so it stays
    // empty without the callback.
    if (m->netplay && m->netplay->lobby_server_name)
        set_text(m->lobby_server, sizeof m->lobby_server, m->netplay->lobby_server_name(m->netplay->user));
}

const char* np_error_text(const char* key, char* buf, size_t size)
{
    // These two keys have their own fields and wording in np_ingest_last_error, so no general text
    // is given for them. An empty or null key means there is no error and also returns null.
    if (!key || !key[0] || !std::strcmp(key, "name_rejected") || !std::strcmp(key, "lobby_name_rejected")) return nullptr;
    for (const ErrorText& e : kErrors)
        if (!std::strcmp(key, e.key)) return e.text;
    char clean[128];
    np_clean_utf8(key, clean, sizeof clean);
    // Only an unknown key writes to buf. The result is then buf itself and lives no longer than
    // the caller's array, whereas a known key returns a constant string and leaves buf alone.
    if (buf && size) std::snprintf(buf, size, "Lobby error: %s", clean);
    return buf;
}

void np_refresh_host_ip(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    LauncherNetplayState& np = m->np;
    np.address_count = 0;
    if (t->host_address_get) {
        // Indexes are asked in order until the host returns 0, with 8 as the ceiling, so
        // address_count cannot exceed 8. An entry with an empty address is skipped without ending
        // the walk.
        for (int i = 0; i < 8; ++i) {
            VarnokLauncherCHostAddress e;
            std::memset(&e, 0, sizeof e);
            if (!t->host_address_get(t->user, i, &e)) break;
            // The record is filled by the host, so both texts are terminated here before strcmp
            // and the copy read them.
            e.address[63] = 0;
            e.label[63] = 0;
            if (!e.address[0]) continue;
            bool listed = false;
            for (int k = 0; k < np.address_count; ++k) listed |= !std::strcmp(np.addresses[k].address, e.address);
            // A repeated address is dropped, so the label it was first listed with is the one
            // kept.
            if (listed) continue;
            VarnokLauncherCHostAddress& slot = np.addresses[np.address_count++];
            set_text(slot.address, sizeof slot.address, e.address);
            set_text(slot.label, sizeof slot.label, e.label);
        }
    }
    // The single-address callback is a fallback, asked only when the list above produced nothing.
    if (np.address_count == 0 && t->local_address) {
        char buf[64] = {0};
        if (t->local_address(t->user, buf, (int)sizeof buf)) {
            buf[63] = 0;
            if (buf[0]) {
                set_text(np.addresses[0].address, sizeof np.addresses[0].address, buf);
                set_text(np.addresses[0].label, sizeof np.addresses[0].label, "Local network");
                np.address_count = 1;
            }
        }
    }
    if (np.address_count == 0) {
        // lobby_status holds the chosen host address as well as this word. np_can_create_lobby
        // compares against "Unavailable" to refuse hosting, so the two spellings must stay the
        // same.
        set_text(m->lobby_status, sizeof m->lobby_status, "Unavailable");
        return;
    }
    // The remembered choice is looked for first, or the current lobby_status when there is none.
    // If it is not among the addresses now listed, pick stays 0 and the first entry is taken.
    const char* want = np.preferred_host[0] ? np.preferred_host : m->lobby_status;
    int pick = 0;
    for (int k = 0; k < np.address_count; ++k)
        if (!std::strcmp(np.addresses[k].address, want)) {
            pick = k;
            break;
        }
    char chosen[64];
    set_text(chosen, sizeof chosen, np.addresses[pick].address);
    set_text(m->lobby_status, sizeof m->lobby_status, chosen);
    // Storing the result as the preference keeps the same address on the next refresh while it is
    // still listed. It also means that an address that has disappeared is replaced by the first
    // entry, not remembered.
    set_text(np.preferred_host, sizeof np.preferred_host, chosen);
}

void np_ingest_last_error(LauncherModel* m, const VarnokLauncherCNetplayCallbacks* t)
{
    if (!m || !t || !t->last_error) return;
    const char* raw = t->last_error(t->user);
    if (!raw || !raw[0]) return;
    char key[128];
    // The key is copied into a local buffer at once, so the later steps, clear_error included, do
    // not depend on the host's pointer.
    np_clean_utf8(raw, key, sizeof key);
    LauncherNetplayState& np = m->np;
    if (!std::strcmp(key, "name_rejected")) {
        set_text(np.name_error, sizeof np.name_error, "That name can't be used. Please pick another one.");
        // With the saved name emptied, np_host_action will not open the host dialog until a new
        // name is stored. np_save_player_name is what closes this prompt and resets the forced
        // flag.
        m->settings.netplay_name[0] = 0;
        np.name_prompt_open = np.name_prompt_forced = 1;
    } else if (!std::strcmp(key, "lobby_name_rejected")) {
        set_text(np.lobby_name_error, sizeof np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        np.lobby_name_rejected = 1;
    } else {
        char buf[160];
        set_text(np.status, sizeof np.status, np_error_text(key, buf, sizeof buf));
    }
    // Every kind of error ends here, after its text has been stored in the model. An empty error
    // returned earlier, so nothing is cleared without having been shown.
    if (t->clear_error) t->clear_error(t->user);
}

void np_try_launch(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t || !t->take_launch) return;
    VarnokLauncherCNetplayLaunch rec;
    std::memset(&rec, 0, sizeof rec);
    // Both the return value and the valid field must be nonzero. Otherwise the model is left as it
    // was and the function can simply be called again.
    if (!t->take_launch(t->user, &rec) || rec.valid == 0) return;
    const VarnokLauncherCModProvider* mp = m->mod_provider;
    // The lobby's mods are committed before the launch is accepted. On failure the record is not
    // copied into the settings, launch_started is not called and result is not set, so only the
    // error texts change. A provider without this callback counts as having nothing to commit.
    if (mp && mp->commit_netplay && !mp->commit_netplay(mp->user, m->rom_path)) {
        const char* e = mp->error ? mp->error(mp->user) : nullptr;
        set_text(m->np.mod_error, sizeof m->np.mod_error, e && e[0] ? e : "The mod operation failed.");
        char line[300];
        std::snprintf(line, sizeof line, "Cannot start: %s",
                      m->np.mod_error[0] ? m->np.mod_error : "this lobby's mods could not be applied on this machine.");
        set_text(m->np.status, sizeof m->np.status, line);  // cut at a character boundary
        return;
    }
    static_assert(sizeof rec == sizeof m->settings.netplay_launch, "the launch record fills the settings block's record");
    // The order matters: the settings receive the full record first, then the host is told, and
    // result is set last, when the data that goes with it is complete.
    std::memcpy(m->settings.netplay_launch, &rec, sizeof rec);
    if (t->launch_started) t->launch_started(t->user);
    m->result = 1;
}

void np_join_selected(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    LauncherNetplayState& np = m->np;
    if (np.selected_lobby < 0) {
        set_text(np.status, sizeof np.status, "Select a lobby from the server list.");
        return;
    }
    VarnokLauncherCLobbyRow row;
    std::memset(&row, 0, sizeof row);
    // The row is fetched again by index, because the list may have changed since it was selected.
    // A failed fetch is reported as the lobby being gone.
    if (!t->lobby_get || !t->lobby_get(t->user, np.selected_lobby, &row)) {
        set_text(np.status, sizeof np.status, "Selected lobby is no longer available.");
        return;
    }
    row.address[sizeof row.address - 1] = 0;
    // A locked lobby is not joined here. The old password is wiped and the prompt opened, and
    // np_join_with_password later fetches the row again and makes the join.
    if (row.password_required) {
        np.join_password[0] = 0;
        np.password_prompt = 1;
        return;
    }
    if (!t->join_lobby) return;
    char bind[32];
    // Fills bind with a wildcard address and the first bindable port from 7778 to 7809. The search
    // starts one above the default host port 7777.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_text(np.status, sizeof np.status, "No free UDP port near 7778. Try again.");
        return;
    }
    const int r = t->join_lobby(t->user, &row, "", bind);
    if (r == -3) {
        set_text(np.status, sizeof np.status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
        return;
    }
    if (r != 0) {
        set_text(np.status, sizeof np.status, "Could not join lobby.");
        return;
    }
    // The LAN fields and the seat count change only after join_lobby has returned 0, so a failed
    // join leaves them as they were.
    joined_lan(m, row.address);
    m->lobby_seats = seats_for(m, row.capacity, 2);
}

void np_connect_and_list(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    // The saved name is handed over before connecting, so the host already has it when connect
    // runs. An empty name is not sent.
    if (t->set_player_name && m->settings.netplay_name[0]) t->set_player_name(t->user, m->settings.netplay_name);
    const bool connected = t->is_connected && t->is_connected(t->user);
    const bool connecting = t->is_connecting && t->is_connecting(t->user);
    // Connects only when neither connected nor already connecting, so repeated calls do not start
    // a second attempt. A missing state callback counts as "no".
    if (t->connect && !connected && !connecting) t->connect(t->user);
    if (t->request_lobby_list) t->request_lobby_list(t->user);
    m->np.list_requested = 1;
    // Uses the state sampled before connect was called, so the message appears even if that call
    // finished the connection at once.
    if (!connected) set_text(m->np.status, sizeof m->np.status, "Connecting to lobby server\u2026");
}

void np_reconnect(LauncherModel* m)
{
    // np_connect_and_list would return quietly without a table, but lobby_auto_open would still be
    // set; this test prevents that.
    if (!offered(m)) return;
    np_connect_and_list(m);
    m->lobby_auto_open = 1;
}

int np_port_text_valid(const char* text)
{
    if (!text || !text[0]) return 0;
    unsigned long v = 0;
    for (const char* p = text; *p; ++p) {
        // Accepts digits only, and at most five of them, so v cannot pass 99999 and cannot
        // overflow. "00080" is valid as 80, while "007777" is refused for its length.
        if (*p < '0' || *p > '9' || p - text >= 5) return 0;
        v = v * 10 + (unsigned long)(*p - '0');
    }
    return v >= 1 && v <= 65535 ? 1 : 0;
}

int np_seat_limit(int port_count)
{
    if (port_count <= 0) return 2;
    // Clamps to 2..8: a port count of 1 gives 2, 5 stays 5 and 12 gives 8.
    return port_count < 2 ? 2 : port_count > 8 ? 8 : port_count;
}

const char* np_lobby_suffix(int kind, int locked)
{
    // The two leading spaces are part of the text, so it can be appended directly to a lobby name.
    // Kinds other than 1 get no link tag.
    if (kind == 1) return locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]";
    return locked ? "  [locked]" : "";
}

int np_can_create_lobby(const LauncherModel* m)
{
    // Needs a valid port text, a real address in lobby_status and an acceptable disc. The two
    // words compared below are placeholders that can stand in the address field.
    if (!m || !np_port_text_valid(m->lobby_host_port)) return 0;
    if (!m->lobby_status[0] || !std::strcmp(m->lobby_status, "Unavailable") || !std::strcmp(m->lobby_status, "Detecting..."))
        return 0;
    return launcher_model_netplay_disc_ok(m) ? 1 : 0;
}

int np_create_lobby(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return 0;
    LauncherNetplayState& np = m->np;
    // A nonzero answer means the name is refused. This runs before any connection or port work,
    // and on the title as typed, ahead of the default name chosen further down.
    if (t->check_player_name && t->check_player_name(t->user, m->lobby_title)) {
        set_text(np.lobby_name_error, sizeof np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return 0;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        set_text(np.host_dialog_status, sizeof np.host_dialog_status, disc_message(m, "Disc TOC not valid for netplay."));
        return 0;
    }
    if (!t->create_lobby) return 0;
    // Only an online lobby needs the server, so a LAN lobby is created without contacting it.
    if (!np.lan_only) np_connect_and_list(m);
    const char* port = m->lobby_host_port[0] ? m->lobby_host_port : "7777";
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->lobby_status[0] ? m->lobby_status : "127.0.0.1", port);
    char no_port[160];
    // Both messages are prepared from the requested port, before the endpoint can be moved to
    // another one, so they name the port the player entered.
    std::snprintf(no_port, sizeof no_port, "No free UDP port near %s. Try again.", port);
    char in_use[160];
    std::snprintf(in_use, sizeof in_use, "Port %s is already in use. Choose a different port for this LAN lobby.", port);
    const unsigned want = launcher_endpoint_port(endpoint);
    if (!np.lan_only) {
        // An online lobby may move to a nearby port: if 7777 is taken and 7778 is free, the
        // endpoint is rewritten to end in 7778. A LAN lobby must get exactly the requested port or
        // creation stops with the in-use message.
        const int free_port = launcher_udp_find_free_port(want, 32);
        if (free_port < 0 || launcher_endpoint_set_port(endpoint, sizeof endpoint, (unsigned)free_port) != 0) {
            set_text(np.host_dialog_status, sizeof np.host_dialog_status, no_port);
            return 0;
        }
    } else if (!launcher_udp_port_available(want)) {
        set_text(np.host_dialog_status, sizeof np.host_dialog_status, in_use);
        return 0;
    }
    const char* name = m->lobby_title[0] ? m->lobby_title : "Netplay Lobby";
    // The rollback, prediction and delay choices are passed on before create_lobby, so they are in
    // place when the lobby is made.
    if (t->set_rollback) t->set_rollback(t->user, np.rollback ? 1 : 0);
    if (t->set_input_prediction) t->set_input_prediction(t->user, np.input_prediction);
    if (t->set_input_delay) t->set_input_delay(t->user, np.input_delay);
    const int r = t->create_lobby(t->user, name, endpoint, np.host_password, m->settings.netplay_launch, np.lan_only ? 1 : 0,
                                  m->lobby_seats);
    // The port was bindable when tested, but create_lobby can still return -4. It is shown as the
    // same port problem as the checks above, worded for LAN or online.
    if (r == -4) {
        set_text(np.host_dialog_status, sizeof np.host_dialog_status, np.lan_only ? in_use : no_port);
        return 0;
    }
    if (r != 0) {
        set_text(np.host_dialog_status, sizeof np.host_dialog_status, "Could not create lobby.");
        return 0;
    }
    // The port is read back from the endpoint, so the field shows the one really used, which can
    // differ from the one typed. These fields are updated before the settings are saved.
    std::snprintf(m->lobby_host_port, sizeof m->lobby_host_port, "%u", launcher_endpoint_port(endpoint));
    set_text(np.lan_address, sizeof np.lan_address, endpoint);
    set_text(np.preferred_host, sizeof np.preferred_host, m->lobby_status);
    np_save_network_settings(m);
    np.status[0] = 0;
    np.host_dialog_status[0] = 0;
    const bool connected = t->is_connected && t->is_connected(t->user);
    // A LAN lobby, or one made without a server connection, is entered at once. With a live
    // connection in_lobby is left unchanged here.
    if (np.lan_only || !connected) np.in_lobby = 1;
    np.host_open = 0;
    return 1;
}

void np_host_action(LauncherModel* m)
{
    if (!offered(m)) return;
    LauncherNetplayState& np = m->np;
    if (!launcher_model_netplay_disc_ok(m)) {
        set_text(np.status, sizeof np.status, disc_message(m, "Mount the supported .cue dump before hosting."));
        return;
    }
    // Hosting needs a name, so the prompt opens and the action ends. Nothing resumes it from here;
    // the action has to be called again once a name is saved.
    if (!m->settings.netplay_name[0]) {
        set_text(m->lobby_name, sizeof m->lobby_name, m->settings.netplay_name);
        np.name_prompt_open = 1;
        return;
    }
    np_reconnect(m);
    // Cleared so that np_create_lobby takes the online path, with its server connection and
    // movable port.
    np.lan_only = 0;
    np_refresh_host_ip(m);
    // A title that already exists is kept. Only an empty one is built from the player name, such
    // as "Ann's Lobby".
    if (!m->lobby_title[0]) {
        char title[96];
        std::snprintf(title, sizeof title, "%s's Lobby", m->settings.netplay_name);
        set_text(m->lobby_title, sizeof m->lobby_title, title);
    }
    // The password and message from an earlier use of the dialog are removed before it opens.
    np.host_password[0] = 0;
    np.host_dialog_status[0] = 0;
    np.host_open = 1;
}

int np_save_player_name(LauncherModel* m)
{
    if (!m || !m->lobby_name[0]) return 0;
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    LauncherNetplayState& np = m->np;
    char name[64];
    // The cleaned copy, cut to fit 64 bytes, is what gets checked and stored, so the host judges
    // the same text that is saved.
    set_text(name, sizeof name, m->lobby_name);
    if (t && t->check_player_name && t->check_player_name(t->user, name)) {
        set_text(np.name_error, sizeof np.name_error, "That name can't be used. Please pick another one.");
        return 0;
    }
    char old_title[96];
    // Rebuilt from the old name, so this must happen before netplay_name is overwritten below.
    // Going from Ann to Bob turns "Ann's Lobby" into "Bob's Lobby", while a title the player
    // wrote, such as "Friday Games", is kept.
    std::snprintf(old_title, sizeof old_title, "%s's Lobby", m->settings.netplay_name);
    if (!m->lobby_title[0] || !std::strcmp(m->lobby_title, old_title)) {
        char title[96];
        std::snprintf(title, sizeof title, "%s's Lobby", name);
        set_text(m->lobby_title, sizeof m->lobby_title, title);
    }
    set_text(m->settings.netplay_name, sizeof m->settings.netplay_name, name);
    // The table may be null in this function: the name is then stored without a host check and not
    // announced.
    if (t && t->set_player_name) t->set_player_name(t->user, m->settings.netplay_name);
    np.name_prompt_open = np.name_prompt_forced = 0;
    np.name_error[0] = 0;
    return 1;
}

int np_join_with_password(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return 0;
    LauncherNetplayState& np = m->np;
    VarnokLauncherCLobbyRow row;
    std::memset(&row, 0, sizeof row);
    // A missing callback, no selection and a vanished row all end with the same message. The tests
    // run left to right, so lobby_get is called only with an index of 0 or more.
    if (!t->join_lobby || !t->lobby_get || np.selected_lobby < 0 || !t->lobby_get(t->user, np.selected_lobby, &row)) {
        set_text(np.status, sizeof np.status, "Selected lobby is no longer available.");
        return 0;
    }
    row.address[sizeof row.address - 1] = 0;
    char bind[32];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_text(np.status, sizeof np.status, "No free UDP port near 7778. Try again.");
        return 0;
    }
    const int r = t->join_lobby(t->user, &row, np.join_password, bind);
    // Any failure returns with password_prompt untouched, so the player can correct the password
    // and retry. -2 is the wrong password and -3 means no lobby was found at that address.
    if (r != 0) {
        set_text(np.status, sizeof np.status,
                 r == -3 ? "No LAN/Direct IP lobby at that address." : r == -2 ? "Incorrect password." : "Could not join lobby.");
        return 0;
    }
    joined_lan(m, row.address);
    m->lobby_seats = seats_for(m, row.capacity, 2);
    np.password_prompt = 0;
    np.status[0] = 0;
    return 1;
}

int np_can_join_direct(const LauncherModel* m)
{
    // The same port rule as for hosting; the host text only has to be non-empty and is not checked
    // further.
    return m && m->lobby_host[0] && np_port_text_valid(m->lobby_join_port) ? 1 : 0;
}

int np_join_direct(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t || !np_can_join_direct(m)) return 0;
    LauncherNetplayState& np = m->np;
    VarnokLauncherCLobbyRow row;
    std::memset(&row, 0, sizeof row);
    // No list row exists for a typed address, so one is built with everything zero except the
    // address. The "lan:" prefix is what makes joined_lan record this as a LAN lobby afterwards.
    std::snprintf(row.address, sizeof row.address, "lan:%s:%s", m->lobby_host[0] ? m->lobby_host : "127.0.0.1",
                  m->lobby_join_port[0] ? m->lobby_join_port : "7777");
    char bind[32];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_text(np.status, sizeof np.status, "No free UDP port near 7778. Try again.");
        return 0;
    }
    if (!t->join_lobby) return 0;
    const int r = t->join_lobby(t->user, &row, np.direct_password, bind);
    if (r != 0) {
        set_text(np.status, sizeof np.status,
                 r == -3   ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                             "and the firewall allows the game port."
                 : r == -2 ? "Incorrect password."
                           : "Could not join (lobby full, already started, or game/version mismatch).");
        return 0;
    }
    joined_lan(m, row.address);
    // The hand-made row carries no capacity, so the seat count comes from this machine's port
    // count.
    m->lobby_seats = np_seat_limit(m->port_count);
    np.status[0] = 0;
    // Reached only on success; after a failure the direct-join dialog stays as it was, with the
    // reason in status.
    np.join_direct_open = 0;
    return 1;
}

void np_leave_lobby(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    // The local lobby state is reset before the host is told, so leaving takes effect here even
    // when there is no leave_lobby callback.
    m->np.in_lobby = 0;
    m->np.lobby_settings_open = m->np.lobby_mods_open = 0;
    m->lobby_seats = 0;
    if (t->leave_lobby) t->leave_lobby(t->user);
    launcher_model_set_view(m, 3);
    // Comes after the view change, so the flag is 0 on return whatever that call does to it.
    m->lobby_auto_open = 0;
}

}  // extern "C"
