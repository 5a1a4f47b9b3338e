// A netplay host for tests: a table whose operations read and record a plain state object, so tests set
// lobbies, members, chat lines and results and check what the launcher asked for.
#ifndef PSX_TESTS_LAUNCHER_NETPLAY_FAKE_NETPLAY_H
#define PSX_TESTS_LAUNCHER_NETPLAY_FAKE_NETPLAY_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/netplay.h"

namespace launcher_test {

// Tests write the answer fields, pass the table to the launcher and read the recorded fields
// afterwards. The table holds a pointer to this very object, so a copy's table would still work on
// the original: keep one object in place for as long as the launcher uses it.
struct FakeNetplay {
    // What the host answers.
    std::string server = "lobby.example.net";
    bool connected = false, connecting = false, in_lobby_answer = false, is_host_answer = false;
    std::vector<VarnokLauncherCLobbyRow> lobbies;
    std::vector<VarnokLauncherCHostAddress> addresses;
    std::string local;
    std::string error_key;
    std::vector<VarnokLauncherCLobbyMember> members;
    int seats = 0, spectators_on = 0, spectator_seats = 0, first_spectator = 0, lobby_type_answer = 0;
    // The result fields are handed back exactly as set. A successful create, join or start changes
    // no other state, so a test that wants the launcher to see a lobby sets in_lobby_answer
    // itself.
    int lobby_types = 0, mods_missing = 0, start_result = 0, join_result = 0, create_result = 0;
    int move_result = 0, seat_result = 0, launch_pending_answer = 0, launch_valid = 1;
    int name_refused = 0;
    std::vector<VarnokLauncherCChatLine> chat, server_chat;
    int chat_result = 0;
    bool swap_pending = false;
    std::string swap_name;
    int swap_slot = -1;
    std::vector<int> swap_answers;
    std::vector<VarnokLauncherCOnlinePlayer> online;
    // What the launcher did.
    int connects = 0, list_requests = 0, clear_errors = 0, pumps = 0, leaves = 0, launch_started = 0;
    // -1 means that nothing was sent, which keeps "never called" apart from a 0 that was really
    // sent. The fields hold the last value only, not a history.
    int delay_sent = -1, prediction_sent = -1, rollback_sent = -1, ready_sent = -1, starts = 0;
    std::string player_name, lobby_url, joined_password, joined_bind, joined_address, created_name, created_endpoint;
    int created_lan = -1, created_seats = -1;
    // Each requested move in call order, as the two numbers the launcher passed.
    std::vector<std::pair<int, int>> moves;
    std::vector<int> seat_requests;
    std::vector<std::string> chat_sent, server_chat_sent;

    VarnokLauncherCNetplayCallbacks table;

    // Turns the table's user pointer back into the fake; every operation goes through it, so user
    // must stay set to this object.
    static FakeNetplay& me(void* u) { return *static_cast<FakeNetplay*>(u); }

    FakeNetplay()
    {
        // Has to come before the assignments. It leaves any operation not filled in below as a
        // null pointer instead of a random one.
        std::memset(&table, 0, sizeof table);
        table.user = this;
        // The lambdas capture nothing, which is what lets them convert to plain C function
        // pointers; the object comes in through u. The returned text belongs to the server string
        // and is valid only until that string changes.
        table.lobby_server_name = [](void* u) { return me(u).server.c_str(); };
        table.set_lobby_url = [](void* u, const char* url) { me(u).lobby_url = url; };
        // Connecting never completes by itself: the test sets connected, and clears connecting,
        // when it wants the next state.
        table.connect = [](void* u) {
            ++me(u).connects;
            me(u).connecting = true;
        };
        table.is_connected = [](void* u) { return me(u).connected ? 1 : 0; };
        // Only counts. No message arrives and no state advances here, so whatever the launcher
        // sees between two pumps was put there by the test.
        table.pump = [](void* u) { ++me(u).pumps; };
        table.set_player_name = [](void* u, const char* n) { me(u).player_name = n; };
        table.request_lobby_list = [](void* u) { ++me(u).list_requests; };
        table.lobby_count = [](void* u) { return (int)me(u).lobbies.size(); };
        // The pattern for all the list readers below: an index outside the list returns 0 and
        // leaves the output untouched. With two lobbies, 0 and 1 are copied out and 2 is refused.
        table.lobby_get = [](void* u, int i, VarnokLauncherCLobbyRow* r) {
            if (i < 0 || i >= (int)me(u).lobbies.size()) return 0;
            *r = me(u).lobbies[i];
            return 1;
        };
        // An empty local string means that no address is known: the result is 0 and the buffer is
        // not written. Otherwise the text is cut to the n bytes given.
        table.local_address = [](void* u, char* b, int n) {
            if (me(u).local.empty()) return 0;
            std::snprintf(b, (size_t)n, "%s", me(u).local.c_str());
            return 1;
        };
        // The unnamed parameters are dropped, so a test cannot check them here. The arguments are
        // recorded before the result is returned, so a refused creation leaves its traces too.
        table.create_lobby = [](void* u, const char* name, const char* ep, const char*, void*, int lan, int seats) {
            me(u).created_name = name;
            me(u).created_endpoint = ep;
            me(u).created_lan = lan;
            me(u).created_seats = seats;
            return me(u).create_result;
        };
        table.join_lobby = [](void* u, const VarnokLauncherCLobbyRow* r, const char* pw, const char* bind) {
            me(u).joined_address = r->address;
            me(u).joined_password = pw;
            me(u).joined_bind = bind;
            return me(u).join_result;
        };
        // Counts the call but leaves in_lobby_answer alone, so the launcher goes on seeing the
        // lobby until the test changes that flag.
        table.leave_lobby = [](void* u) { ++me(u).leaves; };
        table.in_lobby = [](void* u) { return me(u).in_lobby_answer ? 1 : 0; };
        table.is_host = [](void* u) { return me(u).is_host_answer ? 1 : 0; };
        table.member_count = [](void* u) { return (int)me(u).members.size(); };
        table.member_get = [](void* u, int i, VarnokLauncherCLobbyMember* out) {
            if (i < 0 || i >= (int)me(u).members.size()) return 0;
            *out = me(u).members[i];
            return 1;
        };
        // Records the request even when move_result refuses it, and never reorders members; a test
        // that expects new slots edits the list itself.
        table.move_member = [](void* u, int a, int b) {
            me(u).moves.push_back({a, b});
            return me(u).move_result;
        };
        table.set_ready = [](void* u, int r) { me(u).ready_sent = r; };
        table.start_match = [](void* u, void*) {
            ++me(u).starts;
            return me(u).start_result;
        };
        table.launch_pending = [](void* u) { return me(u).launch_pending_answer; };
        table.launch_started = [](void* u) { ++me(u).launch_started; };
        // Returns 1 in every case; whether the launch can be used is told by rec->valid. The
        // pending answer is not cleared, so it keeps its value until the test resets it.
        table.take_launch = [](void* u, VarnokLauncherCNetplayLaunch* rec) {
            rec->valid = me(u).launch_valid;
            // Two different marks at separate offsets let a test see whether the host's data is
            // carried along; the other bytes stay as the caller left them.
            rec->host_data[0] = 0x5A;
            rec->host_data[231] = 0xA5;
            return 1;
        };
        table.host_address_get = [](void* u, int i, VarnokLauncherCHostAddress* e) {
            if (i < 0 || i >= (int)me(u).addresses.size()) return 0;
            *e = me(u).addresses[i];
            return 1;
        };
        table.last_error = [](void* u) { return me(u).error_key.c_str(); };
        // Empties the key as well as counting, so last_error returns an empty text afterwards and
        // one error is not reported again.
        table.clear_error = [](void* u) {
            ++me(u).clear_errors;
            me(u).error_key.clear();
        };
        table.set_input_delay = [](void* u, int f) { me(u).delay_sent = f; };
        table.seat_count = [](void* u) { return me(u).seats; };
        table.set_rollback = [](void* u, int on) { me(u).rollback_sent = on; };
        table.set_input_prediction = [](void* u, int f) { me(u).prediction_sent = f; };
        table.is_connecting = [](void* u) { return me(u).connecting ? 1 : 0; };
        table.lobby_types_available = [](void* u) { return me(u).lobby_types; };
        table.lobby_type = [](void* u) { return me(u).lobby_type_answer; };
        table.lobby_mods_missing = [](void* u) { return me(u).mods_missing; };
        // Every requested slot is kept, refused or not; seat_result alone decides the answer.
        table.request_seat = [](void* u, int slot) {
            me(u).seat_requests.push_back(slot);
            return me(u).seat_result;
        };
        table.spectators_enabled = [](void* u) { return me(u).spectators_on; };
        table.spectator_seat_count = [](void* u) { return me(u).spectator_seats; };
        table.first_spectator_slot = [](void* u, int) { return me(u).first_spectator; };
        // With no swap pending, neither name nor slot is written. Asking does not use up the
        // request, so it is reported on each call until it is answered.
        table.pending_swap_request = [](void* u, char* name, int size, int* slot) {
            if (!me(u).swap_pending) return 0;
            std::snprintf(name, (size_t)size, "%s", me(u).swap_name.c_str());
            *slot = me(u).swap_slot;
            return 1;
        };
        // Either answer ends the request, so the next query finds none; the answers are kept in
        // order.
        table.answer_swap = [](void* u, int accept) {
            me(u).swap_answers.push_back(accept);
            me(u).swap_pending = false;
        };
        // The sent line is recorded but not added to chat. A test that wants the launcher to see
        // its own line appends it there.
        table.chat_send = [](void* u, const char* text) {
            me(u).chat_sent.push_back(text);
            return me(u).chat_result;
        };
        table.chat_count = [](void* u) { return (int)me(u).chat.size(); };
        table.chat_get = [](void* u, int i, VarnokLauncherCChatLine* l) {
            if (i < 0 || i >= (int)me(u).chat.size()) return 0;
            *l = me(u).chat[i];
            return 1;
        };
        table.online_player_count = [](void* u) { return (int)me(u).online.size(); };
        table.online_player_get = [](void* u, int i, VarnokLauncherCOnlinePlayer* p) {
            if (i < 0 || i >= (int)me(u).online.size()) return 0;
            *p = me(u).online[i];
            return 1;
        };
        // Shares chat_result with chat_send, so both kinds of chat succeed or fail together, while
        // the sent texts are kept apart.
        table.server_chat_send = [](void* u, const char* text) {
            me(u).server_chat_sent.push_back(text);
            return me(u).chat_result;
        };
        table.server_chat_count = [](void* u) { return (int)me(u).server_chat.size(); };
        table.server_chat_get = [](void* u, int i, VarnokLauncherCChatLine* l) {
            if (i < 0 || i >= (int)me(u).server_chat.size()) return 0;
            *l = me(u).server_chat[i];
            return 1;
        };
        // Ignores the name: name_refused applies to whatever is asked until the test changes it.
        table.check_player_name = [](void* u, const char*) { return me(u).name_refused; };
    }
};

// Clearing the row first gives the fields not named here a known zero, and snprintf cuts texts
// that are too long and still terminates them. A row starts with one player and a latency of -1,
// which cannot be mistaken for a measured 0 ms; tests change these fields on the returned copy.
inline VarnokLauncherCLobbyRow lobby_row(const char* address, const char* name, int capacity, int locked = 0, int kind = 0)
{
    VarnokLauncherCLobbyRow r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.address, sizeof r.address, "%s", address);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.capacity = capacity;
    r.password_required = locked;
    r.kind = kind;
    r.players = 1;
    r.latency_ms = -1;
    return r;
}

// The slot is stored as given and not checked against other members, so a test can build gaps or
// any order it needs. By default the member is neither the host nor the local player and has a
// latency of -1.
inline VarnokLauncherCLobbyMember member(int slot, const char* name, int host = 0, int you = 0, int latency = -1)
{
    VarnokLauncherCLobbyMember m;
    std::memset(&m, 0, sizeof m);
    m.slot = slot;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.host = host;
    m.is_you = you;
    m.latency_ms = latency;
    return m;
}

inline VarnokLauncherCHostAddress host_address(const char* a, const char* label)
{
    VarnokLauncherCHostAddress e;
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.address, sizeof e.address, "%s", a);
    std::snprintf(e.label, sizeof e.label, "%s", label);
    return e;
}

// The id comes from the caller and nothing here counts it up, so the test decides which lines look
// new and which look the same.
inline VarnokLauncherCChatLine chat_line(int id, const char* name, const char* text, int own = 0, int system = 0)
{
    VarnokLauncherCChatLine l;
    std::memset(&l, 0, sizeof l);
    l.id = id;
    std::snprintf(l.name, sizeof l.name, "%s", name);
    std::snprintf(l.text, sizeof l.text, "%s", text);
    l.own = own;
    l.system = system;
    return l;
}

}  // namespace launcher_test

#endif
