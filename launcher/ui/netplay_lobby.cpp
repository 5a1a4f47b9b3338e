// The lobby page (view 7): seat tables with drag-to-move, notes on memory cards and BIOS, seat swaps, the
// lobby chat, the Lobby Settings and Lobby Mods popups, and the lobby footer with Leave and PLAY. The state
// comes from the host's netplay table every frame (np_lobby_snapshot).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"
#include "mods/provider/mod_provider.h"

// Draws the netplay lobby with Dear ImGui and turns clicks and drags into calls on the host's
// callback table. np_lobby_view_switch comes first in a frame: it resets the frame facts and moves
// the model into or out of view 7. draw_lobby then pumps the table, takes one snapshot and shares
// it through s_snap with the seat tables and popups, while the footer takes its own. Popups open
// from model flags that the footer buttons set. This flag is true once a host has loaded the match
// values; entering or leaving the lobby, or pressing Settings, clears it to force a reload.
bool g_lobby_settings_synced = false;

namespace {

// ImGui time in seconds up to which incoming swap requests are answered with 0 without asking.
// "Keep my seat" sets it to now + 30; the initial 0 means no such window is running.
double s_swap_decline_until = 0;

ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }
// For draw list calls, which take packed colours. GetColorU32 also applies the current style
// alpha, so these shapes fade together with ordinary widgets.
ImU32 col(const LauncherTheme& th, int i) { return ImGui::GetColorU32(colv(th, i)); }
const char* tr(const char* s) { return launcher_i18n_text(s); }
// A missing profile or profile id counts as not psx, so the card and BIOS parts of the page stay
// hidden.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A wrap position of 0 wraps at the right edge of the window. The text goes through "%s", so a
// percent sign in it is not read as a format.
void muted_wrapped(const LauncherTheme& th, const char* text)
{
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(colv(th, 12), "%s", text);
    ImGui::PopTextWrapPos();
}

// Call it directly after the item it explains, since it tests the last item. AllowWhenDisabled
// lets guests read the help on settings that are greyed out for them.
void tooltip_wrapped(const char* text)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// One seat table as seat_table draws it. The pointers are borrowed from the snapshot, so the
// struct must not outlive the frame's data.
struct SeatTable {
    const VarnokLauncherCLobbyMember* members;
    // Runs parallel to members: present[row] says whether members[row] holds a real member. An
    // absent row is drawn as an open seat.
    const uint8_t* present;
    int rows;
    // Turns a row into the lobby-wide slot number used for drags, kicks and swaps: slot =
    // first_slot + row. With first_slot 4, row 1 is slot 5 although its label reads S2.
    int first_slot;
    bool spectators;
    const char* prefix;
};

// Points at the static snapshot in draw_lobby, which sets it before any table or popup is drawn.
// The helpers read it without a null check, so they must not be called earlier.
const LobbySnapshot* s_snap = nullptr;

// True when P2's card will serve as slot 2: their launcher can bring one, they have one, they
// offered it, and the host permits it. A table without guest_cards_allowed counts as permitting
// it.
bool card_in(const LauncherModel* m, const VarnokLauncherCNetplayCallbacks* t, const VarnokLauncherCLobbyMember& p2)
{
    const bool allowed = !t->guest_cards_allowed || t->guest_cards_allowed(t->user);
    (void)m;
    return p2.card_capable && p2.has_card && p2.card_offered && allowed;
}

// Draws the card symbol beside P2's name and handles its click. Two people can act on it: P2
// switches the offer, and the host switches the permission. The symbol is painted through the draw
// list, which adds no item, so the hover tests further down still refer to the invisible button.
void memory_card_icon(LauncherModel* m, const LauncherTheme& th, const VarnokLauncherCNetplayCallbacks* t,
                      const VarnokLauncherCLobbyMember& p2)
{
    void* u = t->user;
    const bool allowed = !t->guest_cards_allowed || t->guest_cards_allowed(u);
    const bool in = card_in(m, t, p2);
    const bool own = p2.is_you && p2.card_capable && p2.has_card;
    // The host can click only when it would change something: to allow cards while they are
    // barred, or to bar one that is in. If cards are allowed but P2 has not offered theirs, the
    // host has nothing to switch.
    const bool host_click = s_snap->is_host && t->set_guest_cards_allowed && (!allowed || in);
    const bool clickable = own || host_click;
    ImGui::SameLine(0, 8);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##card", ImVec2(26, 18)) && clickable) {
        // P2's own click wins if the host sits in that seat, so it toggles the offer and not the
        // permission.
        if (own) {
            if (t->offer_memory_card) t->offer_memory_card(u, np_has_card(m), p2.card_offered ? 0 : 1);
        } else if (t->set_guest_cards_allowed) {
            // Both host cases meet here. If the card is in, 0 withdraws the permission; otherwise
            // cards are barred at this point, and 1 allows them.
            t->set_guest_cards_allowed(u, in ? 0 : 1);
        }
    }
    if (clickable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = col(th, in ? 13 : 12);
    dl->AddRect(a, ImVec2(a.x + 26, a.y + 18), c, 3.0f, 0, 1.5f);
    dl->AddRectFilled(ImVec2(a.x + 4, a.y + 4), ImVec2(a.x + 12, a.y + 14), c, 1.0f);
    if (!ImGui::IsItemHovered()) return;
    char tip[400];
    // The order of these branches matters, because each one relies on the earlier ones having
    // failed. A card in use comes first, then the host's ban, then a launcher that cannot bring a
    // card, then what P2 has or has not done.
    if (in) {
        std::snprintf(tip, sizeof tip,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
                      "The host's slot-2 card is not used.%s",
                      p2.name, clickable ? "\nClick to turn it off." : "");
    } else if (!allowed && p2.card_capable) {
        std::snprintf(tip, sizeof tip, "Guest memory cards are turned off by the host \u2014 the match uses the\nhost's slot choices only.%s",
                      s_snap->is_host ? "\nClick to allow P2's card." : "");
    } else if (!p2.card_capable) {
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", p2.name);
    } else if (p2.has_card) {
        // Here the card is allowed, the launcher is capable and a card exists, yet it is not in.
        // The one condition left is the offer, so the text tells P2 to click, or tells the others
        // that P2 has to.
        if (p2.is_you)
            std::snprintf(tip, sizeof tip, "%s",
                          "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games like "
                          "Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
        else
            std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", p2.name,
                          p2.name);
    } else if (p2.is_you) {
        std::snprintf(tip, sizeof tip, "%s", "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
    } else {
        std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", p2.name);
    }
    ImGui::SetTooltip("%s", tip);
}

// Draws rows first_row up to but not including end_row, cut off at d.rows. Rows keep their index
// in the whole table, so one SeatTable can be split in two: starting at row 2, the first label is
// P3 and its slot is 2. Drops go to np_move_member and kicks to the table, both with lobby-wide
// slot numbers.
void seat_table(LauncherModel* m, const LauncherTheme& th, const VarnokLauncherCNetplayCallbacks* t, const char* id,
                const char* title, const SeatTable& d, int first_row, int end_row)
{
    void* u = t->user;
    if (title) ImGui::TextColored(colv(th, 12), "%s", title);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    // EndTable may be called only after BeginTable returned true, hence the early return when the
    // table is not visible.
    if (!ImGui::BeginTable(id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(d.spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int row = first_row; row < end_row && row < d.rows; ++row) {
        const int slot = d.first_slot + row;
        const VarnokLauncherCLobbyMember& mem = d.members[row];
        const bool present = d.present[row] != 0;
        // The widgets in each row use the same labels, such as ##grip and ##kick. The slot number
        // makes their IDs distinct.
        ImGui::PushID(slot);
        ImGui::TableNextRow(0, 42);
        ImGui::TableNextColumn();
        // Top of the row. Each column positions its content from this value, because the 42-pixel
        // drop target below has already moved the cursor.
        const float y = ImGui::GetCursorPosY();
        // Counts the rows drawn in this frame, over all tables. np_lobby_view_switch sets it back
        // to zero at the start of the next one.
        ++np_frame_facts()->seat_rows;
        // Drop target over the whole row.
        ImGui::Selectable("##drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, 42));
        // The target belongs to the last item, so this must stay right behind the row-wide
        // Selectable. That item allows overlap, which leaves the grip, card and kick buttons above
        // it clickable.
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
                int from = 0;
                // The size is checked before the copy, so a payload that is not exactly one int is
                // ignored. The drag source below sends the slot as an int.
                if (p->DataSize == (int)sizeof from) {
                    std::memcpy(&from, p->Data, sizeof from);
                    np_move_member(m, s_snap, from, slot);
                }
            }
            ImGui::EndDragDropTarget();
        }
        // Drag handle.
        const bool draggable = present && ((s_snap->is_host && t->move_member) || (mem.is_you && (t->request_seat || t->request_swap)));
        // Goes back to the top of the row so that the grip lies over the drop target instead of
        // below it.
        ImGui::SetCursorPosY(y);
        const ImVec2 h = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##grip", ImVec2(28, 42));
        if (draggable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        for (int k = 0; k < 3; ++k) {
            const float ly = h.y + 15 + (float)k * 6;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(h.x + 8, ly), ImVec2(h.x + 20, ly), col(th, draggable ? 12 : 6), 2.0f);
        }
        // The source attaches to the grip button; the lines drawn since then are not items. A host
        // with move_member can drag any occupied row, other members only their own row, and only
        // if the table can request a seat or a swap.
        if (draggable && ImGui::BeginDragDropSource()) {
            ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
            ImGui::Text("%s%d  %s  %s", d.prefix, row + 1, mem.name, mem.host ? "Host" : mem.spectator ? "Watching" : "Connected");
            ImGui::EndDragDropSource();
        }
        ImGui::TableNextColumn();
        // Centres one text line in the row: with a 16-pixel line the offset is (42 - 16) / 2 = 13.
        // The text columns that follow do the same.
        ImGui::SetCursorPosY(y + (42 - ImGui::GetTextLineHeight()) / 2);
        ImGui::Text("%s%d", d.prefix, row + 1);
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(y + (42 - ImGui::GetTextLineHeight()) / 2);
        if (present) {
            np_draw_country_flag(th, mem.country);
            char name[192];
            np_display_text(mem.name, name, sizeof name);
            ImGui::TextUnformatted(name);
            // Slot 1 is P2, the one seat whose memory card can be brought along. The spectator
            // test keeps the icon out of the other table.
            if (!d.spectators && slot == 1 && is_psx(m) && t->offer_memory_card) memory_card_icon(m, th, t, mem);
        } else {
            ImGui::TextColored(colv(th, 12), "%s", d.spectators ? "Open seat" : "Open slot");
        }
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(y + (42 - ImGui::GetTextLineHeight()) / 2);
        if (!present) ImGui::TextColored(colv(th, 12), "%s", "Waiting");
        else if (mem.host) ImGui::TextColored(colv(th, 13), "%s", "Host");
        else if (d.spectators || mem.spectator) ImGui::TextColored(colv(th, 12), "%s", "Watching");
        else ImGui::TextColored(colv(th, 13), "%s", "Connected");
        // Refers to the status text just drawn. Spectators get an explanation of their role; for
        // players the BIOS line appears only once it is known.
        if (present && ImGui::IsItemHovered()) {
            if (d.spectators || mem.spectator) ImGui::SetTooltip("%s", "Runs the match in sync. Its controllers do not reach the game.");
            else if (mem.bios_known)
                ImGui::SetTooltip("BIOS: %s%s", mem.uses_openbios ? "OpenBIOS" : "SCPH-1001", mem.has_scph1001 ? "" : " (no SCPH dump)");
        }
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(y + (42 - ImGui::GetTextLineHeight()) / 2);
        // A negative latency means there is no value to show. Your own row shows the dash as well.
        if (present && !mem.is_you && mem.latency_ms >= 0) ImGui::Text("%d ms", mem.latency_ms);
        else ImGui::TextColored(colv(th, 12), "%s", "\u2014");
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(y + 4);
        // Also covers a null kick_member, so the call behind the button needs no test of its own.
        // The same constant decides BeginDisabled and EndDisabled, which must stay paired.
        const bool can_kick = s_snap->is_host && present && !mem.host && t->kick_member;
        if (!can_kick) ImGui::BeginDisabled();
        char boot[32];
        np_display_text("\xF0\x9F\xA5\xBE", boot, sizeof boot);  // the boot emoji
        // The part after ## is not displayed. It keeps the button's ID from being empty even if
        // the emoji yields no text.
        std::string kick = std::string(boot) + "##kick";
        if (ImGui::Button(kick.c_str(), ImVec2(34, 34)) && can_kick) t->kick_member(u, slot);
        if (!can_kick) ImGui::EndDisabled();
        // Reasons are tested from general to specific. After the host, empty seat and host row
        // cases, the only cause left is a table without kick_member.
        const char* why = can_kick                ? "Kick player"
                          : !s_snap->is_host      ? "Only the host can kick"
                          : !present              ? (d.spectators ? "Open seat" : "Open slot")
                          : mem.host              ? "Cannot kick the host"
                                                  : "Kick unavailable";
        launcher_item_tooltip("%s", why);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Polls for a swap request each frame, opens the question when one arrives and sends back 1 for
// yes or 0 for no. While the decline window from an earlier refusal runs, new requests are refused
// without a popup.
void swap_popup(const LauncherTheme& th, const VarnokLauncherCNetplayCallbacks* t)
{
    void* u = t->user;
    // No polling here while the popup is open, so a request already on screen is not opened twice
    // or declined automatically.
    if (t->pending_swap_request && !ImGui::IsPopupOpen("Swap seats?")) {
        char name[64] = {0};
        int slot = -1;
        if (t->pending_swap_request(u, name, (int)sizeof name, &slot)) {
            if (ImGui::GetTime() < s_swap_decline_until) {
                if (t->answer_swap) t->answer_swap(u, 0);
            } else {
                ImGui::OpenPopup("Swap seats?");
            }
        }
    }
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char name[64] = {0};
    int slot = -1;
    // The buffers are locals, so the request is read again in every frame the popup is open. If
    // the callback leaves them untouched, the name falls back to "Another player" and the seat
    // line is skipped because slot is still -1.
    if (t->pending_swap_request) t->pending_swap_request(u, name, (int)sizeof name, &slot);
    name[sizeof name - 1] = 0;
    char shown[192];
    np_display_text(name[0] ? name : "Another player", shown, sizeof shown);
    ImGui::Text("%s wants to swap seats with you.", shown);
    if (slot >= 0) {
        // Slots from first_spectator_slot on are spectator seats, and 0 means there are none. With
        // first_spectator_slot 4, slot 5 is shown as S2, while slot 1 is shown as P2.
        if (s_snap->first_spectator_slot > 0 && slot >= s_snap->first_spectator_slot)
            ImGui::TextColored(colv(th, 12), "They are watching from S%d; you would move there and they would take your seat.",
                               slot - s_snap->first_spectator_slot + 1);
        else
            ImGui::TextColored(colv(th, 12), "They are in P%d; you would move there.", slot + 1);
    }
    if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
        if (t->answer_swap) t->answer_swap(u, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
        if (t->answer_swap) t->answer_swap(u, 0);
        // Starts the 30-second window in which swap_popup refuses for the player; draw_lobby shows
        // the countdown.
        s_swap_decline_until = ImGui::GetTime() + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Shows the room address and the match settings. The popup follows np.lobby_settings_open: while
// the flag is set it is opened again whenever it is not open, so closing must always clear the
// flag too. Guests see the same controls, but disabled.
void settings_popup(LauncherModel* m, const LauncherTheme& th, const VarnokLauncherCNetplayCallbacks* t)
{
    LauncherNetplayState& np = m->np;
    void* u = t->user;
    if (!np.lobby_settings_open) return;
    if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The X in the title bar clears open and makes BeginPopupModal return false. Without this
        // reset the popup would come back in the next frame.
        if (!open) np.lobby_settings_open = 0;
        return;
    }
    const bool host = s_snap->is_host != 0;
    ImGui::TextColored(colv(th, 10), "%s", "ROOM");
    if (np.lan_lobby) {
        char ip[64], port[16];
        // Splits at the last colon: "host:9000" gives n = 4, so ip becomes "host" and port "9000".
        // The copy is cut at 63 characters to leave room for the terminator. Without a colon the
        // whole text is the address and the port shown is 7777.
        const char* colon = std::strrchr(np.lan_address, ':');
        if (colon) {
            const size_t n = std::min((size_t)(colon - np.lan_address), sizeof ip - 1);
            std::memcpy(ip, np.lan_address, n);
            ip[n] = 0;
            np_clean_utf8(colon + 1, port, sizeof port);
        } else {
            np_clean_utf8(np.lan_address, ip, sizeof ip);
            std::snprintf(port, sizeof port, "7777");
        }
        // The flag is set before the call, so the lookup runs once and not in every frame. A
        // failure is kept as "Unavailable" in the same way and is not retried while the flag stays
        // set.
        if (!np.public_fetched) {
            np.public_fetched = 1;
            char buf[64] = {0};
            if (t->public_address && t->public_address(u, buf, (int)sizeof buf)) buf[63] = 0;
            else buf[0] = 0;
            np_clean_utf8(buf[0] ? buf : "Unavailable", np.public_address, sizeof np.public_address);
        }
        ImGui::TextColored(colv(th, 12), "%s", "LAN IP Address");
        np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, th);
        ImGui::TextColored(colv(th, 12), "%s", "Port");
        ImGui::SetNextItemWidth(96);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
        ImGui::TextColored(colv(th, 12), "%s", "Public IP Address");
        np_copyable_readonly_input("##lobby_public_ip", np.public_address, sizeof np.public_address, th);
        ImGui::SameLine();
        ImGui::SmallButton("?");
        tooltip_wrapped(
            "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port shown "
            "above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with your "
            "Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter menus "
            "differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.");
    } else {
        char server[256];
        const char* name = t->lobby_server_name ? t->lobby_server_name(u) : nullptr;
        // First choice is the name from the table, then the server stored in the model, then a
        // plain placeholder.
        np_clean_utf8(name && name[0] ? name : m->lobby_server[0] ? m->lobby_server : "lobby server", server, sizeof server);
        ImGui::TextColored(colv(th, 12), "%s", "Lobby Server");
        ImGui::SetNextItemWidth(-1);
        np_copyable_readonly_input("##lobby_server", server, sizeof server, th);
    }
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::TextColored(colv(th, 10), "%s", "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0, 0);
        ImGui::TextColored(colv(th, 12), "%s", " (set by the host)");
    }
    // Guests read the values again in every frame, so changes by the host show up at once. A host
    // reads them once after the flag was cleared and then works on the model's copy; reading on
    // would put table values over the edits. Where a callback is missing, the current value stays,
    // clamped to 2..20 for delay and 2..16 for prediction.
    if (!host || !g_lobby_settings_synced) {
        np.input_delay = clampi(t->input_delay ? t->input_delay(u) : np.input_delay, 2, 20);
        np.input_prediction = clampi(t->input_prediction ? t->input_prediction(u) : np.input_prediction, 2, 16);
        if (t->rollback_enabled) np.rollback = t->rollback_enabled(u) ? 1 : 0;
        if (host) g_lobby_settings_synced = true;
    }
    // Covers the match settings down to the matching EndDisabled before the Close button, so that
    // guests can still close the popup. The disabled blocks inside it nest.
    if (!host) ImGui::BeginDisabled();
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    ImGui::TextColored(colv(th, 12), "%s", "(frames)");
    bool manual = np.manual_delay != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual)) np.manual_delay = manual ? 1 : 0;
    tooltip_wrapped("Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\n"
                    "On: use the frame value to the right for every player.");
    ImGui::SameLine();
    // Tested again at the matching EndDisabled, so manual_delay must not change in between. The
    // checkbox sits before this line for that reason.
    if (!np.manual_delay) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    int delay = np.input_delay;
    // The typed number is clamped before it is stored and sent: 25 becomes 20, and 1 becomes 2.
    // The local copy is refilled from the model in the next frame, so the field then shows the
    // clamped value.
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) {
        np.input_delay = clampi(delay, 2, 20);
        if (t->set_input_delay) t->set_input_delay(u, np.input_delay);
    }
    // Sends the stored value once more when the field is left after an edit.
    if (ImGui::IsItemDeactivatedAfterEdit() && t->set_input_delay) t->set_input_delay(u, np.input_delay);
    if (!np.manual_delay) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SmallButton("?##input_delay_help");
    tooltip_wrapped(
        "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
        "(\u00a759/\u00a760 WAN-aware):\n  0\u201350 ms \u2192 3, 50\u201380 \u2192 4, 80\u2013120 \u2192 6,\n  120\u2013160 "
        "\u2192 7, then steps up (floor 3).\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith "
        "delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / "
        "33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.");
    // Prediction has no use without rollback, so this block is locked then. The matching
    // EndDisabled tests np.rollback again, so nothing in between may change it.
    if (!np.rollback) ImGui::BeginDisabled();
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    ImGui::TextColored(colv(th, 12), "%s", "(frames)");
    bool manual_p = np.manual_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) np.manual_prediction = manual_p ? 1 : 0;
    tooltip_wrapped("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
                    "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    if (!np.manual_prediction) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    int pred = np.input_prediction;
    if (ImGui::InputInt("##lobby_input_prediction", &pred, 1)) {
        np.input_prediction = clampi(pred, 2, 16);
        if (t->set_input_prediction) t->set_input_prediction(u, np.input_prediction);
    }
    if (!np.manual_prediction) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SmallButton("?##input_prediction_help");
    tooltip_wrapped("How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
                    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the "
                    "same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until "
                    "the buffer refills; sustained freezes raise delay.");
    if (!np.rollback) ImGui::EndDisabled();
    // Appears only where the model reports that analog multitap is available. The table's value
    // comes before the saved setting, and a click writes both, so the two stay in step.
    if (launcher_model_multitap_analog_available(m)) {
        bool on = t->multitap_analog ? t->multitap_analog(u) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            m->settings.multitap_analog = on ? 1 : 0;
            if (t->set_multitap_analog) t->set_multitap_analog(u, on ? 1 : 0);
        }
        tooltip_wrapped("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off "
                        "= faithful digital taps. Peers apply the host setting at launch.");
    }
    if (!host) ImGui::EndDisabled();
    if (ImGui::Button(tr("Close"), ImVec2(120, 0)) || !open) {
        np.lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Two popups in one. The host edits the mod provider's features directly; a guest sees the lobby's
// plan from the netplay table and can fetch what is missing. It follows np.lobby_mods_open the way
// the settings popup follows its flag, and shows nothing without a provider.
void mods_popup(LauncherModel* m, const LauncherTheme& th, const VarnokLauncherCNetplayCallbacks* t)
{
    LauncherNetplayState& np = m->np;
    const VarnokLauncherCModProvider* mp = m->mod_provider;
    if (!np.lobby_mods_open || !mp) return;
    void* u = t->user;
    if (!ImGui::IsPopupOpen("Lobby Mods")) ImGui::OpenPopup("Lobby Mods");
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Mods", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) np.lobby_mods_open = 0;
        return;
    }
    const bool host = s_snap->is_host != 0;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextColored(colv(th, 12), "%s",
                       host ? "Everyone in this lobby runs the mods you pick here."
                            : "The host picks this lobby's mods. You will run this set when the match starts.");
    ImGui::PopTextWrapPos();
    if (host) {
        ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
        const int count = mp->feature_count ? mp->feature_count(mp->user) : 0;
        int shown = 0;
        for (int i = 0; i < count && mp->feature_get; ++i) {
            VarnokLauncherCModFeature f;
            // Zeroed so that fields the provider does not fill read as off or empty. The
            // terminators set below keep an unterminated string from being read past its array.
            std::memset(&f, 0, sizeof f);
            if (!mp->feature_get(mp->user, i, &f)) continue;
            // Hidden features are skipped unless they are enabled, so the host can still see and
            // switch off one that is running.
            if (f.hidden && !f.enabled) continue;
            f.package_id[sizeof f.package_id - 1] = f.id[sizeof f.id - 1] = f.name[sizeof f.name - 1] = 0;
            f.package_name[sizeof f.package_name - 1] = f.package_version[sizeof f.package_version - 1] = 0;
            f.diagnostic[sizeof f.diagnostic - 1] = 0;
            // Package id and feature id both go into the ID, so equal feature ids in two packages
            // do not clash. That is why two PopID calls end the row.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool en = f.enabled != 0;
            if (ImGui::Checkbox("##en", &en) && mp->feature_enable) {
                // f is a copy made before the click, so the box shows what the provider reports in
                // the next frame. After a refused change it therefore falls back by itself. The
                // lobby is told only about changes that succeeded.
                if (mp->feature_enable(mp->user, f.package_id, f.id, en ? 1 : 0)) {
                    if (t->lobby_mods_changed) t->lobby_mods_changed(u);
                } else {
                    const char* e = mp->error ? mp->error(mp->user) : nullptr;
                    np_clean_utf8(e && e[0] ? e : "The mod operation failed.", np.mod_error, sizeof np.mod_error);
                }
            }
            if (f.has_diagnostic) {
                ImGui::SameLine();
                ImGui::TextColored(colv(th, 14), "%s", "!");
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
            }
            ImGui::SameLine();
            char label[192];
            np_display_text(f.name, label, sizeof label);
            ImGui::TextUnformatted(label);
            if (f.package_version[0] || f.package_name[0]) {
                ImGui::SameLine();
                ImGui::TextColored(colv(th, 12), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.package_version);
            }
            if (f.enabled && f.option_count > 0 && mp->feature_option_get) {
                ImGui::Indent(24.0f);
                // option_count only decides whether to look for options; the loop itself ends when
                // feature_option_get returns 0. A provider must therefore report failure past its
                // last option.
                for (int k = 0;; ++k) {
                    VarnokLauncherCModOption o;
                    std::memset(&o, 0, sizeof o);
                    if (!mp->feature_option_get(mp->user, f.package_id, f.id, k, &o)) break;
                    draw_mod_feature_option(m, f, o);
                }
                ImGui::Unindent(24.0f);
            }
            ImGui::Separator();
            ImGui::PopID();
            ImGui::PopID();
            ++shown;
        }
        // No features at all and no visible ones are told apart. The second case arises when each
        // feature was hidden and off, or could not be read.
        if (count == 0) ImGui::TextUnformatted("No mod features installed.");
        else if (shown == 0) ImGui::TextColored(colv(th, 12), "%s", "No mods enabled \u2014 vanilla match.");
        ImGui::EndChild();
    } else {
        // Defaults for callbacks that are absent: no rows, nothing missing, and -1 for no batch
        // download. An absent mods_downloadable counts as yes.
        const int rows = t->lobby_mod_count ? t->lobby_mod_count(u) : 0;
        const int missing = t->lobby_mods_missing ? t->lobby_mods_missing(u) : 0;
        const int batch = t->mod_download_progress ? t->mod_download_progress(u) : -1;
        const bool downloadable = !t->mods_downloadable || t->mods_downloadable(u);
        bool other_image = false;
        ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
        for (int i = 0; i < rows && t->lobby_mod_get; ++i) {
            VarnokLauncherCLobbyMod r;
            std::memset(&r, 0, sizeof r);
            if (!t->lobby_mod_get(u, i, &r)) continue;
            r.version[sizeof r.version - 1] = r.name[sizeof r.name - 1] = r.note[sizeof r.note - 1] = 0;
            r.host_runs[sizeof r.host_runs - 1] = 0;
            ImGui::PushID(i);
            ImGui::TextColored(colv(th, r.installed ? 13 : 14), "%s", r.installed ? "OK" : "--");
            ImGui::SameLine();
            char name[192];
            np_display_text(r.name, name, sizeof name);
            ImGui::TextUnformatted(name);
            // -2 is a failed download and 0 to 99 a percentage in progress. Other values, 100
            // included, bring back the arrow button.
            const int state = t->mod_download_state ? t->mod_download_state(u, i) : -1;
            // A failed download hides the table's own note, and "not installed" appears only when
            // there is no note.
            const char* note = state == -2 ? "download failed" : r.note[0] ? r.note : !r.installed ? "not installed" : "";
            // Looks for the word "image" in the note text. A new wording without that word would
            // silently drop the disc image explanation below the list.
            if (!r.installed && std::strstr(note, "image")) other_image = true;
            ImGui::SameLine();
            ImGui::TextColored(colv(th, 12), "%s%s%s%s", r.version, note[0] ? "  \u2014 " : "", note, r.builtin ? "  [built-in]" : "");
            // Places the last element at the right edge, leaving room for a square one text line
            // high plus 4 pixels.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::GetTextLineHeight() - 4);
            if (state >= 0 && state <= 99) {
                ImGui::ProgressBar((float)state / 100.0f, ImVec2(ImGui::GetTextLineHeight() + 4, 6), "");
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\u2026 %d%%", state);
            } else {
                const float side = ImGui::GetTextLineHeight() + 4;
                // The arrow is also there for installed mods, to fetch a fresh copy. When
                // downloads are not possible the click does nothing and the tooltip says why.
                if (ImGui::ArrowButton("##get", ImGuiDir_Down) && downloadable) {
                    // 0 means started and empties the error line, -2 means another download is
                    // running. Anything else, including the -1 used for a missing callback, is
                    // reported as a failure.
                    const int res = t->download_mod ? t->download_mod(u, i) : -1;
                    char msg[256];
                    if (res == 0) msg[0] = 0;
                    else if (res == -2) std::snprintf(msg, sizeof msg, "Already downloading \u2014 let it finish, then get %s.", r.name);
                    else std::snprintf(msg, sizeof msg, "Could not start the download for %s.", r.name);
                    np_clean_utf8(msg, np.mod_error, sizeof np.mod_error);
                }
                (void)side;
                if (ImGui::IsItemHovered()) {
                    if (!downloadable) ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", r.name, r.version);
                    else if (r.installed)
                        ImGui::SetTooltip("Get %s %s from the host again (replaces your copy \u2014 use this if the mod is not working)",
                                          r.name, r.version);
                    else ImGui::SetTooltip("Download %s %s from the host", r.name, r.version);
                }
            }
            const char* line = r.host_runs;
            // Prints one entry per newline-separated line. For "a\nbc" the first pass has len 1
            // and moves on by 2, the second has len 2 and ends at the terminator. An empty line
            // still advances by 1, so the loop always ends, and a trailing newline adds no blank
            // entry.
            while (*line) {
                const char* nl = std::strchr(line, '\n');
                const int len = nl ? (int)(nl - line) : (int)std::strlen(line);
                ImGui::Indent(24);
                ImGui::TextColored(colv(th, 12), "host runs: %.*s", len, line);
                ImGui::Unindent(24);
                line += len + (nl ? 1 : 0);
            }
            ImGui::PopID();
        }
        if (rows <= 0) ImGui::TextColored(colv(th, 12), "%s", "The host has not enabled any mods \u2014 vanilla match.");
        ImGui::EndChild();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
        // This count comes from the table, not from the rows above. The confirmation needs at
        // least one row, so an empty plan shows just the vanilla message.
        if (missing <= 0) {
            if (rows > 0) ImGui::TextColored(colv(th, 13), "%s", "You have every mod this lobby needs.");
        } else {
            ImGui::TextColored(colv(th, 14), "%d mod(s) unavailable. The match cannot start until they are.", missing);
            if (other_image)
                ImGui::TextColored(colv(th, 14), "%s",
                                   "One or more mods target a different dump of this game than yours. Downloading will not help "
                                   "\u2014 the host and you need the same disc image.");
            if (downloadable) {
                ImGui::TextColored(colv(th, 12),
                                   "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                                   "just that one. Downloading runs the host's code on your machine \u2014 only accept mods from a "
                                   "host you trust.",
                                   missing);
                // A negative value means that no batch is running, so the button is offered. From
                // 0 up it is a percentage, shown with Cancel beside it.
                if (batch < 0) {
                    if (ImGui::Button(missing == 1 ? "Download" : "Download All", ImVec2(200, 0))) {
                        // Only a return of 0 counts as started and clears the old error. A missing
                        // callback takes the same path as a refused start.
                        if (t->download_all_mods && t->download_all_mods(u) == 0) np.mod_error[0] = 0;
                        else
                            np_clean_utf8("The download did not start. Leave and re-join to be offered these mods, or install "
                                          "them yourself.",
                                          np.mod_error, sizeof np.mod_error);
                    }
                } else {
                    ImGui::ProgressBar((float)batch / 100.0f, ImVec2(320, 0));
                    ImGui::SameLine();
                    if (ImGui::Button(tr("Cancel"), ImVec2(100, 0)) && t->cancel_mod_download) t->cancel_mod_download(u);
                }
            } else {
                ImGui::TextColored(colv(th, 12), "%s",
                                   "This build cannot download mods from the host yet. Install them yourself to play. You can "
                                   "stay in the lobby \u2014 the match simply will not start until every player has them.");
            }
        }
        char err[256] = {0};
        // Read from the table in each frame and kept apart from np.mod_error, which holds the
        // results of clicks in this popup.
        if (t->mod_transfer_error && t->mod_transfer_error(u, err, (int)sizeof err)) {
            err[sizeof err - 1] = 0;
            if (err[0]) ImGui::TextColored(colv(th, 14), "Transfer failed: %s", err);
        }
        ImGui::PopTextWrapPos();
    }
    // Shared by the host and guest branches. The text stays in the model from frame to frame until
    // a later action replaces or clears it.
    if (np.mod_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
        ImGui::TextColored(colv(th, 14), "%s", np.mod_error);
        ImGui::PopTextWrapPos();
    }
    if (ImGui::Button(tr("Close"), ImVec2(120, 0)) || !open) {
        np.lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Tells the room which BIOS the match will use, judged from the players in the snapshot. It goes
// through the eight player slots and not the spectators, so no note appears when the host is not
// in a player seat.
void bios_note(const LauncherTheme& th, const LobbySnapshot& s)
{
    const VarnokLauncherCLobbyMember* host = nullptr;
    bool all_scph = true;
    for (int p = 0; p < 8; ++p) {
        if (!s.player_present[p]) continue;
        if (s.players[p].host) host = &s.players[p];
        // One player with an unknown BIOS or without SCPH1001 is enough to make this false for
        // good.
        all_scph &= s.players[p].bios_known && s.players[p].has_scph1001;
    }
    if (!host) return;
    static const char kNote[] = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    ImGui::PushTextWrapPos(0.0f);
    // The host's choice comes first, and an unknown host BIOS is treated as OpenBIOS. Otherwise
    // the host runs SCPH1001, and the outcome depends on the rest: if P2 lacks it, all_scph is
    // false and the warning about falling back to OpenBIOS appears.
    if ((host->bios_known && host->uses_openbios) || !host->bios_known)
        ImGui::TextColored(colv(th, 13), "Host has selected OpenBIOS for this session.%s", kNote);
    else if (all_scph) ImGui::TextColored(colv(th, 13), "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", kNote);
    else ImGui::TextColored(colv(th, 14), "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", kNote);
    ImGui::PopTextWrapPos();
}

}  // namespace

// Keeps the view in step with the lobby state. The facts are reset even without a netplay table,
// so counts from the previous frame never linger.
void np_lobby_view_switch(LauncherModel* m)
{
    *np_frame_facts() = NetplayFrameFacts{};  // the first netplay step of every frame
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    const bool in = t->in_lobby ? t->in_lobby(t->user) != 0 : m->np.in_lobby != 0;
    // Checked in every frame, so while the lobby lasts any other view is replaced by view 7 again.
    if (in && m->view != 7) {
        launcher_model_set_view(m, 7);
        g_lobby_settings_synced = false;
    } else if (!in && m->view == 7) {
        m->np.in_lobby = 0;
        // Clears both popup flags; otherwise a popup left open here would appear again in the next
        // lobby.
        m->np.lobby_settings_open = m->np.lobby_mods_open = 0;
        g_lobby_settings_synced = false;
        launcher_model_set_view(m, 3);
        m->lobby_auto_open = 0;
    }
}

// Draws the page from top to bottom. Pumping, errors, the card report and a pending launch come
// before the snapshot, so the page shows the state after those steps. The popups come last and use
// the same snapshot.
void draw_lobby(LauncherModel* m, const LauncherTheme& th)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    void* u = t->user;
    if (t->pump) t->pump(u);
    np_ingest_last_error(m, t);
    // Reports in each frame whether this player has a card. The -1 takes the place of the 0 or 1
    // that a click on the card icon sends.
    if (is_psx(m) && t->offer_memory_card) t->offer_memory_card(u, np_has_card(m), -1);
    if (t->launch_pending && t->launch_pending(u)) np_try_launch(m);
    const bool in = t->in_lobby ? t->in_lobby(u) != 0 : m->np.lan_lobby != 0;
    // The lobby can end during the calls above. This line fills the page until
    // np_lobby_view_switch moves to view 3.
    if (!in) {
        ImGui::TextColored(colv(th, 12), "%s", "Leaving lobby\u2026");
        return;
    }
    // Static because s_snap keeps pointing at it after this function returns. Its contents are
    // replaced on each call.
    static LobbySnapshot snap;
    np_lobby_snapshot(m, t, &snap);
    s_snap = &snap;
    const float W = ImGui::GetContentRegionAvail().x;
    // From 920 pixels on, seats and chat stand side by side: a width of 1000 gives 600 for seats,
    // a gap of 20 and 380 for chat. Below that they are stacked. The same constant picks the
    // matching end call for the seat area.
    const bool wide = W >= 920;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (wide) ImGui::BeginChild("lobby_seats", ImVec2(W - 380 - 20, 0), false);
    else launcher_child_auto_height("lobby_seats", 0);
    ImGui::TextColored(colv(th, 10), "%s", "PLAYERS");
    ImGui::SameLine(0, 0);
    ImGui::TextColored(colv(th, 12), "  %d / %d seated", snap.seated, snap.seat_count);
    if (m->np.status[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(colv(th, 14), "%s", m->np.status);
        ImGui::PopTextWrapPos();
    }
    const SeatTable players = {snap.players, snap.player_present, snap.seat_count, 0, false, "P"};
    const SeatTable spectators = {snap.spectators, snap.spectator_present, snap.spectator_seats, snap.first_spectator_slot, true, "S"};
    if (snap.link_lobby) {
        ImGui::TextColored(colv(th, 7), "%s", "PSX-Link lobby");
        ImGui::SameLine(0, 0);
        ImGui::TextColored(colv(th, 12), "%s", " \u2014 two linked consoles, 2 players each");
        seat_table(m, th, t, "lobby_players_a", "Console A \u2014 Players 1 & 2", players, 0, 2);
        ImGui::Spacing();
        // Takes rows 2 and 3 of the same table, so the labels go on with P3 and P4. With just two
        // seats the range is empty and only the header is drawn.
        seat_table(m, th, t, "lobby_players_b", "Console B \u2014 Players 3 & 4", players, 2, std::min(snap.seat_count, 4));
        // Looks only at seats that exist. With 3 seats, slot 2 alone decides; with 4, both slots 2
        // and 3 must be free.
        const bool b_empty = snap.seat_count < 3 || (!snap.player_present[2] && (snap.seat_count < 4 || !snap.player_present[3]));
        if (b_empty) ImGui::TextColored(colv(th, 12), "%s", "Console B is empty \u2014 the match will start as a standard 2-player race.");
    } else {
        // The title is needed only when a spectator table follows.
        seat_table(m, th, t, "lobby_players", snap.spectator_seats > 0 ? "Players" : nullptr, players, 0, snap.seat_count);
    }
    if (snap.seat_count >= 2 && snap.player_present[1] && t->offer_memory_card && is_psx(m) && card_in(m, t, snap.players[1])) {
        char shown[192];
        np_display_text(snap.players[1].name, shown, sizeof shown);
        ImGui::TextColored(colv(th, 12), "P2 (%s) brings their memory card \u2014 it is slot 2 for everyone this match.", shown);
    }
    if (snap.spectator_seats > 0) {
        ImGui::Spacing();
        seat_table(m, th, t, "lobby_spectators", "Spectators", spectators, 0, snap.spectator_seats);
        for (int i = 0; i < snap.spectator_seats; ++i)
            if (snap.spectator_present[i] && snap.spectators[i].host) {
                muted_wrapped(th, snap.is_host ? "You are hosting from the spectator table: you keep save states and the host "
                                                 "controls; your controller is not in the game."
                                               : "The host is spectating and still runs the match.");
                break;
            }
    }
    if (is_psx(m)) bios_note(th, snap);
    if (t->swap_result) {
        // -1 is a refusal and stays on screen until OK is pressed. 2 is cleared at once without a
        // message, and 1 means the answer is still awaited.
        const int r = t->swap_result(u);
        if (r == -1) {
            ImGui::TextColored(colv(th, 14), "%s", "That player kept their seat.");
            ImGui::SameLine();
            if (ImGui::SmallButton("OK##swapres") && t->clear_swap_result) t->clear_swap_result(u);
        } else if (r == 2) {
            if (t->clear_swap_result) t->clear_swap_result(u);
        } else if (r == 1) {
            ImGui::TextColored(colv(th, 12), "%s", "Waiting for the other player to accept the seat swap\u2026");
        }
    }
    const double now = ImGui::GetTime();
    // Adding 1 after cutting off the fraction rounds up: 29.4 seconds left shows 30 and 0.3 shows
    // 1, so the countdown never reads 0.
    if (now < s_swap_decline_until)
        ImGui::TextColored(colv(th, 12), "Declining seat requests for another %d s.", (int)(s_swap_decline_until - now) + 1);
    if (snap.is_host && (t->move_member || t->kick_member))
        ImGui::TextColored(colv(th, 12), "%s",
                           snap.spectator_seats > 0
                               ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                               : "Drag a row to move a player to another seat.");
    if (wide) ImGui::EndChild();
    else launcher_child_auto_height_end();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320), false);
    // Chat needs the three callbacks together; if one is missing, a short notice takes its place.
    // The text being typed and the last id are kept in the model, so they last from frame to
    // frame.
    if (t->chat_send && t->chat_count && t->chat_get) {
        const ChatPanelIo io = {u, t->chat_send, t->chat_count, t->chat_get};
        draw_chat_panel(m, th, io, "lobby_chat", "CHAT", "Say hello \u2014 everyone in the room sees this.", "Message the lobby\u2026",
                        "Chat is not available in this room.", m->np.chat_input, &m->np.chat_last_id, &m->np.chat_refocus);
    } else {
        ImGui::TextColored(colv(th, 10), "%s", "CHAT");
        ImGui::TextColored(colv(th, 12), "%s", "This build does not have lobby chat.");
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    settings_popup(m, th, t);
    swap_popup(th, t);
    mods_popup(m, th, t);
}

// Draws the button row at screen position x0, row_top. It takes a snapshot of its own and so does
// not depend on draw_lobby having run. The buttons start at 0, 160 and 300, which leaves gaps of
// 10 after widths of 150 and 130; PLAY is 210 wide and ends at x0 + W.
void draw_lobby_footer(LauncherModel* m, const LauncherTheme& th, float x0, float W, float row_top)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    static LobbySnapshot snap;
    np_lobby_snapshot(m, t, &snap);
    const bool host = snap.is_host != 0;
    ImGui::SetCursorScreenPos(ImVec2(x0, row_top));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, 46));
    // Must match the four pushes above and come before the early return.
    ImGui::PopStyleColor(4);
    if (leave) {
        np_leave_lobby(m);
        // The snapshot describes the lobby just left, so nothing more is drawn from it.
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x0 + 160, row_top));
    if (ImGui::Button(tr(host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
        // Makes a host load the current values again when the popup opens.
        g_lobby_settings_synced = false;
        m->np.lobby_settings_open = 1;
    }
    tooltip_wrapped(host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose");
    if (m->mod_provider) {
        ImGui::SetCursorScreenPos(ImVec2(x0 + 300, row_top));
        if (ImGui::Button(tr(host ? "Mods" : "View Mods"), ImVec2(130, 46))) m->np.lobby_mods_open = 1;
        tooltip_wrapped(host ? "Pick the mods everyone in this lobby will run" : "See the mods the host has enabled for this lobby");
    }
    // Guests get no PLAY button. play_enabled stays at the 0 it was given at the start of the
    // frame.
    if (!host) {
        const char* text = "Waiting for the host to start\u2026";
        ImGui::SetCursorScreenPos(ImVec2(x0 + W - 210, row_top + (46 - ImGui::GetTextLineHeight()) / 2));
        ImGui::TextColored(colv(th, 12), "%s", text);
        return;
    }
    const bool can = np_can_start_match(m, &snap) != 0;
    np_frame_facts()->play_enabled = can ? 1 : 0;
    ImGui::SetCursorScreenPos(ImVec2(x0 + W - 210, row_top));
    const bool play = neon_cta("##lobby_play", tr("PLAY"), 210, 46, can);
    if (!can)
        launcher_item_tooltip("%s", snap.seated < 2 ? "Waiting for another player to join"
                                                    : "Waiting for every player to install this lobby's mods");
    // can is tested again here, so the match cannot start through a locked button whatever
    // neon_cta returns.
    if (play && can) np_start_match(m, &snap);
}

// Builds the page title from the enabled mods. A null model or a missing provider gives the plain
// translated LOBBY. With three features enabled the result is the first name followed by "+2
// more"; a long text is cut to fit the label.
std::string np_lobby_header_label(const LauncherModel* m)
{
    const VarnokLauncherCModProvider* mp = m ? m->mod_provider : nullptr;
    if (!mp) return launcher_i18n_text("LOBBY");
    const int count = mp->feature_count ? mp->feature_count(mp->user) : 0;
    int enabled = 0;
    char first[128] = {0};
    for (int i = 0; i < count && mp->feature_get; ++i) {
        VarnokLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!mp->feature_get(mp->user, i, &f) || !f.enabled) continue;
        // The old count is 0 only for the first enabled feature, so that name is kept and later
        // ones are merely counted. Hidden features count too if they are enabled.
        if (enabled++ == 0) {
            f.name[sizeof f.name - 1] = 0;
            np_display_text(f.name, first, sizeof first);
        }
    }
    char label[192];
    if (enabled == 0) std::snprintf(label, sizeof label, "%s", "Mods: vanilla match");
    else if (enabled == 1) std::snprintf(label, sizeof label, "Mods: %s", first);
    else std::snprintf(label, sizeof label, "Mods: %s +%d more", first, enabled - 1);
    return label;
}
