// The lobby page's model: the snapshot of seats and spectators built from the host's table each frame, the
// match start (automatic input delay and prediction from the peers' latency) and the rules for moving members.
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A callback the table doesn't offer counts as "no", so optional questions need no separate null
// check.
bool yes(int (*fn)(void*), void* user) { return fn && fn(user); }

bool is_spectator_slot(const LobbySnapshot* s, int slot)
{
    // A first slot of 0 means there is no spectator table; without that test, slot 0 could be
    // mistaken for a spectator seat. The range is half-open: first slot 8 with 2 seats covers 8
    // and 9.
    return s->first_spectator_slot > 0 && slot >= s->first_spectator_slot && slot < s->first_spectator_slot + s->spectator_seats;
}

// The member sitting at slot, or null.
const VarnokLauncherCLobbyMember* member_at(const LobbySnapshot* s, int slot)
{
    // Spectator slots are tested first, and the snapshot's limit of 4 spectator seats keeps r
    // inside the array. The pointer returned points into the snapshot, so it is only good until
    // the next rebuild.
    if (is_spectator_slot(s, slot)) {
        const int r = slot - s->first_spectator_slot;
        return s->spectator_present[r] ? &s->spectators[r] : nullptr;
    }
    if (slot >= 0 && slot < 8 && s->player_present[slot]) return &s->players[slot];
    return nullptr;
}

// "P3" / "S1": the seat's label by table.
void seat_label(const LobbySnapshot* s, int slot, char* out, size_t size)
{
    if (is_spectator_slot(s, slot)) std::snprintf(out, size, "S%d", slot - s->first_spectator_slot + 1);
    else std::snprintf(out, size, "P%d", slot + 1);
}

void status(LauncherModel* m, const char* text) { np_clean_utf8(text, m->np.status, sizeof m->np.status); }

}  // namespace

extern "C" {

int np_auto_input_delay(int latency, int rollback)
{
    if (rollback) {
        // Each bound belongs to the next step: 49 ms gives 3, 50 ms gives 4, and 260 ms or more
        // gives 10.
        return latency < 50 ? 3 : latency < 80 ? 4 : latency < 120 ? 6 : latency < 160 ? 7 : latency < 200 ? 8 : latency < 260 ? 9 : 10;
    }
    if (latency == 0) return 4;
    // Rounds up to whole 33 ms steps and adds 3: 40 ms gives 72 / 33 = 2, so 5. Zero is handled
    // above because the formula would give 3. The cap of 20 is reached at 529 ms.
    const int d = (latency + 32) / 33 + 3;
    return d < 20 ? d : 20;
}

int np_auto_input_prediction(int delay)
{
    // The margin is 4 over the delay, so 6 gives 10; delays of 12 and up stay at 16.
    if (delay < 3) return 6;
    return delay + 4 < 16 ? delay + 4 : 16;
}

void np_lobby_snapshot(LauncherModel* m, const VarnokLauncherCNetplayCallbacks* t, LobbySnapshot* s)
{
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    if (!m || !t) {
        s->seat_count = 2;
        return;
    }
    void* u = t->user;
    s->is_host = yes(t->is_host, u) ? 1 : 0;
    const int members = t->member_count ? t->member_count(u) : 0;
    int seats = t->seat_count ? t->seat_count(u) : 0;
    // A count above 1 is remembered in the model, so a later frame where the table reports 0 or 1
    // keeps the last known size. Only with nothing remembered does the controller-port count
    // decide.
    if (seats > 1) {
        m->lobby_seats = seats;
    } else {
        seats = m->lobby_seats >= 1 ? m->lobby_seats : np_seat_limit(m->port_count);
    }
    // The upper bound matches players[8], which the counting loop below indexes by seat.
    s->seat_count = clampi(seats, 2, 8);
    if (yes(t->spectators_enabled, u)) {
        int n = t->spectator_seat_count ? t->spectator_seat_count(u) : 0;
        s->spectator_seats = clampi(n, 0, 4);
        s->first_spectator_slot = t->first_spectator_slot ? t->first_spectator_slot(u, 0) : 0;
        if (s->first_spectator_slot < 1) s->spectator_seats = 0;
    }
    for (int i = 0; t->member_get && i < members; ++i) {
        VarnokLauncherCLobbyMember mem;
        std::memset(&mem, 0, sizeof mem);
        if (!t->member_get(u, i, &mem)) continue;
        // Both fixed-size fields are terminated here before the name is read as a C string.
        mem.name[sizeof mem.name - 1] = 0;
        mem.country[sizeof mem.country - 1] = 0;
        char clean[64];
        np_clean_utf8(mem.name, clean, sizeof clean);
        std::memcpy(mem.name, clean, sizeof clean);
        if (mem.spectator) {
            if (s->spectator_seats > 0 && mem.slot >= s->first_spectator_slot &&
                mem.slot < s->first_spectator_slot + s->spectator_seats) {
                const int r = mem.slot - s->first_spectator_slot;
                s->spectators[r] = mem;
                // A member with an empty name is stored but its seat counts as vacant. If two
                // members report one slot, the later one wins.
                s->spectator_present[r] = mem.name[0] ? 1 : 0;
            }
        } else if (mem.slot >= 0 && mem.slot < 8) {
            s->players[mem.slot] = mem;
            s->player_present[mem.slot] = mem.name[0] ? 1 : 0;
        }
    }
    size_t used = 0;
    for (int p = 0; p < s->seat_count; ++p) {
        if (!s->player_present[p]) continue;
        ++s->seated;
        const VarnokLauncherCLobbyMember& mem = s->players[p];
        // The host never holds up the ready count, whatever its own flag says.
        if (mem.ready || mem.host) continue;
        ++s->not_ready;
        const size_t len = std::strlen(mem.name), sep = used ? 2 : 0;
        // Only whole names are added, leaving room for the terminator. "Ann" then "Bo" takes 3 + 2
        // + 2 = 7 bytes. A name that doesn't fit is left out of the text but still counted in
        // not_ready.
        if (used + sep + len <= sizeof s->not_ready_names - 1) {
            if (sep) std::memcpy(s->not_ready_names + used, ", ", 2);
            std::memcpy(s->not_ready_names + used + sep, mem.name, len);
            used += sep + len;
            s->not_ready_names[used] = 0;
        }
    }
    if (s->seat_count > 3) {
        s->link_lobby = (t->lobby_type && t->lobby_type(u) == 1) ? 1 : yes(t->lobby_types_available, u) ? 1 : 0;
    }
}

int np_can_start_match(const LauncherModel* m, const LobbySnapshot* s)
{
    if (!m || !s || s->seated < 2) return 0;
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    // The seated count comes from the snapshot while missing mods are asked live; a table without
    // that operation counts as none missing.
    return t && t->lobby_mods_missing && t->lobby_mods_missing(t->user) > 0 ? 0 : 1;
}

void np_start_match(LauncherModel* m, const LobbySnapshot* s)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t || !s) return;
    void* u = t->user;
    LauncherNetplayState& np = m->np;
    if (t->set_rollback) t->set_rollback(u, np.rollback ? 1 : 0);
    int worst = 0;
    for (int i = 0; t->member_get && t->member_count && i < t->member_count(u); ++i) {
        VarnokLauncherCLobbyMember mem;
        std::memset(&mem, 0, sizeof mem);
        if (!t->member_get(u, i, &mem) || mem.is_you) continue;
        // Starting from 0 means an unknown latency, which is negative, never lowers the result.
        if (mem.latency_ms > worst) worst = mem.latency_ms;
    }
    if (!np.manual_delay) {
        np.input_delay = np_auto_input_delay(worst, np.rollback);
        if (t->set_input_delay) t->set_input_delay(u, np.input_delay);
    }
    // Must follow the delay step, since the prediction derives from input_delay. With rollback and
    // a worst peer of 100 ms, the delay is 6 and the prediction 10.
    if (np.rollback && !np.manual_prediction) {
        np.input_prediction = np_auto_input_prediction(np.input_delay);
        if (t->set_input_prediction) t->set_input_prediction(u, np.input_prediction);
    }
    if (t->set_ready) t->set_ready(u, !(t->lobby_mods_missing && t->lobby_mods_missing(u) > 0));
    if (!t->start_match || t->start_match(u, m->settings.netplay_launch) != 0) {
        status(m, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    np.status[0] = 0;
    // A launch already pending is taken at once; otherwise the status only reports that the start
    // was accepted.
    if (yes(t->launch_pending, u)) np_try_launch(m);
    else status(m, "Starting match\u2026");
}

void np_move_member(LauncherModel* m, const LobbySnapshot* s, int from, int to)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t || !s || from == to) return;
    const VarnokLauncherCLobbyMember* src = member_at(s, from);
    if (!src) return;
    void* u = t->user;
    const VarnokLauncherCLobbyMember* dst = member_at(s, to);
    const bool cross = is_spectator_slot(s, from) || is_spectator_slot(s, to);
    const bool host_may = yes(t->host_may_spectate, u);
    const bool mine = src->is_you != 0;
    char label[16];
    seat_label(s, to, label, sizeof label);
    char text[200];
    // The host moves others directly, and itself only between the two tables when the room permits
    // it. A host changing seats within one table goes on to the request path below, like a guest.
    if (s->is_host && (!mine || (cross && host_may))) {
        if (t->move_member && t->move_member(u, from, to) != 0) {
            std::snprintf(text, sizeof text, "Could not move %s to %s.", src->name, label);
            status(m, text);
        }
        return;
    }
    if (!mine) return;
    const bool host_to_spectators = s->is_host && is_spectator_slot(s, to);
    // Swapping with a seated host would push the host into the spectator table, so it falls under
    // the same rule as the host moving there itself.
    const bool spectator_to_host_seat = is_spectator_slot(s, from) && dst && dst->host;
    if ((host_to_spectators || spectator_to_host_seat) && !host_may) {
        status(m, "This room cannot run the match with the host in the spectator table.");
        return;
    }
    if (!dst) {
        if (!t->request_seat || t->request_seat(u, to) != 0) {
            std::snprintf(text, sizeof text, "Could not move to %s (seat refused by the host).", label);
            status(m, text);
        }
        return;
    }
    // An occupied seat needs its holder's consent, so this only sends the request; zero means it
    // went out.
    if (t->request_swap) {
        if (t->request_swap(u, to) != 0) {
            std::snprintf(text, sizeof text, "Could not ask %s to swap seats.", dst->name);
            status(m, text);
        }
    } else if (cross) {
        std::snprintf(text, sizeof text, "%s is taken.", label);
        status(m, text);
    }
}

int np_has_card(const LauncherModel* m)
{
    if (!m || !m->settings.card_inserted[0]) return 0;
    if (!m->settings.card_path[0][0]) return 1;
    if (!m->card_inspected[0]) return 1;
    // The file is opened only to prove it is still there and readable; its contents are not
    // checked.
    std::FILE* f = std::fopen(m->settings.card_path[0], "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

}  // extern "C"
