// The Netplay page (view 3): the lobby browser, the players online and the server chat; its footer with the
// host, settings, refresh and direct-join actions; and the five netplay dialogs. Everything goes through the
// host's netplay table; without one nothing here is drawn.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

// Turns row i of the theme's colour table into an ImGui colour. The index isn't range-checked, so
// callers pass fixed indices; this page uses 10 to 14.
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }
const char* tr(const char* s) { return launcher_i18n_text(s); }
bool starts_with(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }
// Replaces the page's status line, cut to the size of np.status. The same buffer is shown in the
// lobby column and as the warning in both join dialogs.
void set_status(LauncherModel* m, const char* text) { np_clean_utf8(text, m->np.status, sizeof m->np.status); }
const char* disc_message(const LauncherModel* m, const char* fallback)
{
    // The result points either into the model or at the caller's fallback, so use it at once
    // rather than keeping it across frames.
    return m->disc_verify.netplay_note[0] ? m->disc_verify.netplay_note : fallback;
}

// A text drawn vertically centred in a row of height h that began at y.
void centred_text(float row_y, float h)
{
    // row_y must be read before anything is drawn in the row. With a row of 32 and a text line of
    // 16, the text starts 8 below row_y.
    ImGui::SetCursorPosY(row_y + (h - ImGui::GetTextLineHeight()) / 2);
}

// Draws one row per lobby the host returns and turns clicks into joins. The selection is kept as
// the host's index i, not as the position among the drawn rows, because skipped rows would make
// the two differ.
void lobby_table(LauncherModel* m, const LauncherTheme& th, const VarnokLauncherCNetplayCallbacks* t)
{
    // Pushed before BeginTable and popped after its if block, so the style stack stays balanced
    // even when BeginTable returns false.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_RowBg;
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        // Without a lobby_count callback the count is 0, which leads to the "No lobbies yet" row
        // below.
        const int count = t->lobby_count ? t->lobby_count(t->user) : 0;
        int shown = 0;
        for (int i = 0; i < count && t->lobby_get; ++i) {
            VarnokLauncherCLobbyRow row;
            // Zeroed first, so a field the callback leaves unwritten reads as 0 or as an empty
            // string.
            std::memset(&row, 0, sizeof row);
            // A row the host can't supply is skipped without counting towards shown, and later
            // rows keep their own index.
            if (!t->lobby_get(t->user, i, &row)) continue;
            // The three texts are read as C strings below, so a terminator is forced into the last
            // byte in case the host filled the whole buffer.
            row.address[sizeof row.address - 1] = 0;
            row.name[sizeof row.name - 1] = 0;
            row.country[sizeof row.country - 1] = 0;
            ++shown;
            // Every row reuses the labels "##lobby_row" and "Join"; the pushed index gives each
            // row its own widget IDs.
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            // Taken before the selectable moves the cursor, and reused by every cell so that all
            // five line up on the same row top.
            const float y = ImGui::GetCursorPosY();
            // The selectable covers the whole row, including the Join cell. AllowItemOverlap lets
            // the button drawn over it later still receive clicks.
            const ImGuiSelectableFlags sf =
                ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_AllowItemOverlap;
            // A click selects the row and clears the old status; a double click also joins. The
            // clearing comes first so that a message set during the join isn't wiped.
            if (ImGui::Selectable("##lobby_row", m->np.selected_lobby == i, sf, ImVec2(0, 32))) {
                m->np.selected_lobby = i;
                m->np.status[0] = 0;
                if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
            }
            // The selectable's label has no visible part and takes up no layout width, so this
            // returns to the left edge of the row to draw the flag and name over it.
            ImGui::SameLine(0, 0);
            centred_text(y, 32);
            np_draw_country_flag(th, row.country);
            char name[192];
            np_display_text(row.name[0] ? row.name : "Unnamed lobby", name, sizeof name);
            // The name goes through "%s", so a percent sign in a lobby's name is printed and not
            // read as a format.
            ImGui::Text("%s%s", name, np_lobby_suffix(row.kind, row.password_required));
            ImGui::TableNextColumn();
            centred_text(y, 32);
            ImGui::Text("%d/%d", row.players, row.capacity);
            ImGui::TableNextColumn();
            centred_text(y, 32);
            // Both conditions are needed: a lobby that allows spectators but has a capacity of 0
            // shows "No" instead of "0/0".
            if (row.spectators_allowed && row.spectator_capacity >= 1) ImGui::Text("%d/%d", row.spectator_count, row.spectator_capacity);
            else ImGui::TextColored(colv(th, 12), "%s", "No");
            ImGui::TableNextColumn();
            centred_text(y, 32);
            // A negative latency means there is no value and shows a dash; 0 is a value and shows
            // "0 ms".
            if (row.latency_ms >= 0) ImGui::Text("%d ms", row.latency_ms);
            else ImGui::TextColored(colv(th, 12), "%s", "\u2014");
            ImGui::TableNextColumn();
            const bool ok = launcher_model_netplay_disc_ok(m) != 0;
            // Centres the 64 by 24 button. Vertically, (32 - 24) / 2 gives the 4; horizontally, an
            // 80 wide cell gives (80 - 64) / 2 = 8, and max stops a narrower cell from shifting it
            // left.
            ImGui::SetCursorPosY(y + 4);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64) / 2));
            if (!ok) ImGui::BeginDisabled();
            if (ImGui::Button(tr("Join"), ImVec2(64, 24))) {
                m->np.selected_lobby = i;
                if (ok) np_join_selected(m);
                else set_status(m, disc_message(m, "Mount the supported .cue dump before joining."));
            }
            // Tests the ok read before the button, not the model again, so it matches
            // BeginDisabled even if the click changed the model.
            if (!ok) ImGui::EndDisabled();
            ImGui::PopID();
        }
        // Tests the rows drawn and not count: if the host reports 3 lobbies but every lobby_get
        // fails, the message still appears.
        if (shown == 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            centred_text(ImGui::GetCursorPosY(), 32);
            ImGui::TextUnformatted(tr("No lobbies yet - host one."));
        }
        np_frame_facts()->lobby_rows = shown;
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Calls online_player_count and online_player_get without checking them; draw_netplay_page calls
// this function only when both are set.
void online_list(const LauncherTheme& th, const VarnokLauncherCNetplayCallbacks* t)
{
    np_frame_facts()->online_shown = 1;
    const int count = t->online_player_count(t->user);
    ImGui::TextColored(colv(th, 10), "%s", tr("PLAYERS ONLINE"));
    ImGui::SameLine();
    // A negative count is displayed as 0 and then takes the empty-list path below.
    ImGui::TextColored(colv(th, 12), "%d", count > 0 ? count : 0);
    launcher_item_tooltip("%s", "Players on the lobby server for this game.");
    // Returns before the style variable is pushed, so there is nothing to pop on this path.
    if (count <= 0) {
        ImGui::TextColored(colv(th, 12), "%s", tr("Nobody else is online for this game."));
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; ++i) {
            VarnokLauncherCOnlinePlayer p;
            // Handled like a lobby row: zeroed first, skipped when the callback fails, then
            // terminated by force before the texts are read.
            std::memset(&p, 0, sizeof p);
            if (!t->online_player_get(t->user, i, &p)) continue;
            p.name[sizeof p.name - 1] = 0;
            p.country[sizeof p.country - 1] = 0;
            p.lobby_name[sizeof p.lobby_name - 1] = 0;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            np_draw_country_flag(th, p.country);
            char name[192];
            np_display_text(p.name[0] ? p.name : "Player", name, sizeof name);
            if (p.is_you) {
                ImGui::TextColored(colv(th, 10), "%s", name);
                ImGui::SameLine();
                ImGui::TextColored(colv(th, 12), "%s", tr("(you)"));
            } else {
                ImGui::TextUnformatted(name);
            }
            ImGui::TableNextColumn();
            if (p.in_lobby) {
                if (p.hosting) ImGui::TextColored(colv(th, 13), "%s", tr("Hosting"));
                else ImGui::TextColored(colv(th, 11), "%s", tr("In lobby"));
                // Refers to the text drawn last, so the one test serves both "Hosting" and "In
                // lobby". The tooltip gives the name of the player's lobby.
                if (ImGui::IsItemHovered()) {
                    char lobby[192];
                    np_display_text(p.lobby_name, lobby, sizeof lobby);
                    ImGui::SetTooltip("%s", lobby);
                }
            } else {
                ImGui::TextColored(colv(th, 12), "%s", tr("Browsing"));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Opens the popup every frame its flag is set; centred when it appears.
bool begin_modal(const char* name, bool open, float width = 0)
{
    // A false result means no popup was begun, so callers return without EndPopup; after true they
    // must call it. The open flag is the real state: a dialog that closes its popup but leaves its
    // flag set is opened again on the next frame.
    if (!open) return false;
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The 0.5 pivot puts the middle of the window, not its corner, at the centre of the viewport.
    // ImGuiCond_Appearing applies this once per opening, so the user can move the dialog
    // afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    // The null pointer leaves out the title bar's close button, so the dialog's own buttons have
    // to clear its flag.
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void wrapped_warning(const LauncherTheme& th, const char* text, float width)
{
    // Null or empty text draws nothing and takes no space, so callers can pass an error buffer
    // without testing it.
    if (!text || !text[0]) return;
    // The wrap position is an x coordinate inside the window, not a width, hence the cursor
    // position is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(colv(th, 14), "%s", text);
    ImGui::PopTextWrapPos();
}

// Edits m->lobby_name in place, while m->settings.netplay_name keeps the saved name until
// np_save_player_name runs. Cancel can therefore copy the saved name back.
void player_name_dialog(LauncherModel* m, const LauncherTheme& th)
{
    LauncherNetplayState& np = m->np;
    if (!begin_modal("Player Name", np.name_prompt_open != 0)) return;
    ImGui::SetNextItemWidth(320);
    // Must come before InputText, since it focuses the next widget. Doing it just on the appearing
    // frame keeps it from pulling focus back from the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##player_name", m->lobby_name, sizeof m->lobby_name, ImGuiInputTextFlags_EnterReturnsTrue);
    // With EnterReturnsTrue the field's return value reports Enter and not edits, so edits are
    // detected here. The first change to the text drops the old error.
    if (ImGui::IsItemEdited()) np.name_error[0] = 0;
    else wrapped_warning(th, np.name_error, 320);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        np_clean_utf8(m->settings.netplay_name, m->lobby_name, sizeof m->lobby_name);
        // Clearing both flags lets draw_netplay_page ask again on a later visit if there is still
        // no saved name.
        np.name_prompt_open = np.name_prompt_forced = 0;
        // Without a saved name the page would raise the prompt again on the next frame, so
        // cancelling leaves the page for view 0.
        if (!m->settings.netplay_name[0]) launcher_model_set_view(m, 0);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool empty = !m->lobby_name[0];
    if (empty) ImGui::BeginDisabled();
    // Enter still works while the button is disabled, so an empty name has to be ruled out for it
    // separately.
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0)) || (enter && !empty);
    if (empty) ImGui::EndDisabled();
    // If np_save_player_name returns false, the popup stays open for another try.
    if (save && np_save_player_name(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Edits the server URL in m->lobby_server. The text reaches the host on Save; Cancel reloads the
// field from the host's current value, or empties it if the host can't report one.
void network_settings_dialog(LauncherModel* m, const LauncherTheme& th)
{
    LauncherNetplayState& np = m->np;
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!begin_modal("Network Settings", np.network_settings_open != 0, 520)) return;
    ImGui::TextColored(colv(th, 12), "%s", tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_server, sizeof m->lobby_server, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        np_clean_utf8(t && t->lobby_server_name ? t->lobby_server_name(t->user) : "", m->lobby_server, sizeof m->lobby_server);
        np.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool empty = !m->lobby_server[0];
    if (empty) ImGui::BeginDisabled();
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0)) || (enter && !empty);
    if (empty) ImGui::EndDisabled();
    // The order matters: the host gets the new URL first, so the reconnect at the end runs with it
    // already in place.
    if (save) {
        if (t && t->set_lobby_url) t->set_lobby_url(t->user, m->lobby_server);
        np_save_network_settings(m);
        np_reconnect(m);
        np.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Only digits reach the port fields.
int digits_only(ImGuiInputTextCallbackData* data) { return data->EventChar < '0' || data->EventChar > '9'; }

// Builds the lobby settings from top to bottom. Name, seats and password stay in the model, while
// lobby type and spectators are written straight to the host through its callbacks and read back
// every frame.
void host_dialog(LauncherModel* m, const LauncherTheme& th)
{
    LauncherNetplayState& np = m->np;
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    // Runs on frames when the dialog is closed, so a failure from an earlier attempt isn't shown
    // at the next opening.
    if (!np.host_open) np.host_dialog_status[0] = 0;
    if (!t || !begin_modal("Host Lobby", np.host_open != 0, 520)) return;
    void* u = t->user;
    ImGui::TextColored(colv(th, 12), "%s", tr("Lobby name"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", m->lobby_title, sizeof m->lobby_title);
    // Editing the name withdraws both the message and the rejected mark, since they applied to the
    // previous text.
    if (ImGui::IsItemEdited()) {
        np.lobby_name_error[0] = 0;
        np.lobby_name_rejected = 0;
    } else {
        wrapped_warning(th, np.lobby_name_error, 430);
    }
    const bool types = t->lobby_types_available && t->lobby_types_available(u);
    if (types) {
        static const char* const kKinds[2] = {"Standard \u2014 1 console, 2 players", "PSX-Link \u2014 2 consoles, 4 players"};
        // Any type other than 1, or a missing lobby_type callback, is treated as Standard.
        int kind = t->lobby_type && t->lobby_type(u) == 1 ? 1 : 0;
        ImGui::TextUnformatted(tr("Lobby Type"));
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind])) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(kKinds[k], k == kind)) {
                    // kind is updated along with the host so that the hint and seat count below
                    // follow the new choice in the same frame.
                    kind = k;
                    if (t->set_lobby_type) t->set_lobby_type(u, k);
                }
            ImGui::EndCombo();
        }
        if (kind == 1) ImGui::TextColored(colv(th, 12), "%s", "P1/P2 on console A, P3/P4 on console B");
        // With lobby types the seat count follows from the kind and overrides an earlier choice;
        // the limit below still applies. PSX-Link asks for 4, but with a limit of 2 it ends up as
        // 2.
        m->lobby_seats = kind == 1 ? 4 : 2;
    }
    const int limit = np_seat_limit(m->port_count);
    // Brings an unset or outdated seat count into 2..limit before it is shown. With a limit of 4,
    // 0 becomes 2, 3 stays and 6 becomes 4.
    if (m->lobby_seats < 3) m->lobby_seats = 2;
    if (m->lobby_seats > limit) m->lobby_seats = limit;
    ImGui::TextUnformatted(tr("Max Players"));
    // The combo is locked when the lobby type decides the seats or when 2 is the only possible
    // value. The note beside it says which of these applies.
    const bool fixed = types || limit == 2;
    ImGui::SetNextItemWidth(140);
    if (fixed) ImGui::BeginDisabled();
    char current[16];
    std::snprintf(current, sizeof current, "%d", m->lobby_seats);
    if (ImGui::BeginCombo("##host_max_players", current)) {
        for (int n = 2; n <= limit; ++n) {
            char label[16];
            std::snprintf(label, sizeof label, "%d", n);
            if (ImGui::Selectable(label, n == m->lobby_seats)) m->lobby_seats = n;
        }
        ImGui::EndCombo();
    }
    if (fixed) {
        ImGui::EndDisabled();
        ImGui::SameLine();
        const bool link = types && t->lobby_type && t->lobby_type(u) == 1;
        ImGui::TextColored(colv(th, 12), "%s",
                           types ? (link ? "(set by lobby type)" : "(one console seats 2)") : "(this game is 2-player)");
    }
    // Offered just for online lobbies without lobby types. lan_only is read before its checkbox
    // below is drawn, so ticking that hides this row from the next frame on.
    if (!types && t->spectators_allowed && t->set_spectators_allowed && !np.lan_only) {
        bool allow = t->spectators_allowed(u) != 0;
        if (ImGui::Checkbox(tr("Allow Spectators"), &allow)) t->set_spectators_allowed(u, allow ? 1 : 0);
        ImGui::SameLine();
        ImGui::TextColored(colv(th, 12), "up to %d, on top of the players", 4);
    }
    bool lan = np.lan_only != 0;
    if (ImGui::Checkbox(tr("LAN/Direct IP Only"), &lan)) {
        np.lan_only = lan ? 1 : 0;
        // The address lookup is skipped once at least one address is known, so toggling the box
        // again doesn't repeat it.
        if (np.address_count == 0) np_refresh_host_ip(m);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(colv(th, 12), "%s", tr("Advertised IP Address"));
        ImGui::TableNextColumn();
        ImGui::TextColored(colv(th, 12), "%s", tr("Port"));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // In this dialog m->lobby_status holds the advertised IP address, not a message. With no
        // address or a single one there is nothing to choose, so it is shown read-only.
        if (np.address_count < 2) {
            ImGui::InputText("##host_ip", m->lobby_status, sizeof m->lobby_status, ImGuiInputTextFlags_ReadOnly);
        } else if (ImGui::BeginCombo("##host_ip", m->lobby_status)) {
            // The list stops after eight entries, even if address_count is larger.
            for (int k = 0; k < np.address_count && k < 8; ++k) {
                char label[160];
                std::snprintf(label, sizeof label, "%s (%s)", np.addresses[k].address, np.addresses[k].label);
                ImGui::PushID(k);
                if (ImGui::Selectable(label, !std::strcmp(np.addresses[k].address, m->lobby_status))) {
                    // The chosen address goes both to the field on display and to preferred_host,
                    // and is then saved as the preference.
                    np_clean_utf8(np.addresses[k].address, m->lobby_status, sizeof m->lobby_status);
                    np_clean_utf8(np.addresses[k].address, np.preferred_host, sizeof np.preferred_host);
                    np_save_network_settings(m);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // Without EnterReturnsTrue this returns true on each edit, so the settings are saved with
        // every typed or deleted digit. The filter drops other characters: typing "7a7" leaves
        // "77".
        if (ImGui::InputText("##host_port", m->lobby_host_port, sizeof m->lobby_host_port, ImGuiInputTextFlags_CallbackCharFilter,
                             digits_only))
            np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted(tr("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", np.host_password, sizeof np.host_password, ImGuiInputTextFlags_Password);
    wrapped_warning(th, np.host_dialog_status, 430);
    // Clears the message and the open flag but keeps the name, seats and password for the next
    // opening.
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        np.host_dialog_status[0] = 0;
        np.host_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Evaluated after all the fields above, so it sees this frame's edits. The one value drives
    // the frame facts, the disabled state and the final check before creating.
    const bool can = np_can_create_lobby(m) != 0;
    np_frame_facts()->create_enabled = can ? 1 : 0;
    if (!can) ImGui::BeginDisabled();
    const bool create = ImGui::Button(tr("Create Lobby"), ImVec2(150, 0));
    // The tooltip belongs to the item drawn last, so it has to follow the button directly. It
    // explains a missing disc; other reasons for the disabled button get no tooltip.
    if (!can) {
        ImGui::EndDisabled();
        if (!launcher_model_netplay_disc_ok(m))
            launcher_item_tooltip("%s", disc_message(m, "Mount the supported .cue dump for netplay."));
    }
    if (create && can && np_create_lobby(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Asks for the password of a protected lobby. Its warning is np.status, the page's own status
// line, so a message about the join appears in both places.
void join_dialog(LauncherModel* m, const LauncherTheme& th)
{
    LauncherNetplayState& np = m->np;
    if (!begin_modal("Join Lobby", np.password_prompt != 0)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(tr("Password"), np.join_password, sizeof np.join_password, ImGuiInputTextFlags_Password);
    wrapped_warning(th, np.status, 320);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        np.password_prompt = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // np_join_with_password runs only on a click, and a false result keeps the dialog open with
    // the typed password.
    if (ImGui::Button(tr("Join"), ImVec2(120, 0)) && np_join_with_password(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void join_direct_dialog(LauncherModel* m, const LauncherTheme& th)
{
    LauncherNetplayState& np = m->np;
    if (!begin_modal("Join Direct", np.join_direct_open != 0)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 480);
    ImGui::TextUnformatted(
        "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \u2014 hosts announce via UDP "
        "broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. Use their LAN IP on "
        "the same network, or their Public IP with UDP port-forwarded to the host PC. Online (Qerv) lobbies: join from the "
        "server list instead.");
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Host IP"), m->lobby_host, sizeof m->lobby_host);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(tr("Port"), m->lobby_join_port, sizeof m->lobby_join_port, ImGuiInputTextFlags_CallbackCharFilter, digits_only);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Password (optional)"), np.direct_password, sizeof np.direct_password, ImGuiInputTextFlags_Password);
    wrapped_warning(th, np.status, 480);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        np.join_direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Read after the host, port and password fields, so the button reacts to this frame's typing.
    const bool can = np_can_join_direct(m) != 0;
    np_frame_facts()->join_direct_enabled = can ? 1 : 0;
    if (!can) ImGui::BeginDisabled();
    const bool join = ImGui::Button(tr("Join Direct"), ImVec2(140, 0));
    if (!can) ImGui::EndDisabled();
    if (join && can && np_join_direct(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Loads the host's current server into the edit field before raising the flag, so the dialog
// doesn't open with leftover text.
void footer_network_settings(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    np_clean_utf8(t && t->lobby_server_name ? t->lobby_server_name(t->user) : "", m->lobby_server, sizeof m->lobby_server);
    m->np.network_settings_open = 1;
}

// Drops the selection because it is an index into the host's list, and after a reload the same
// index may stand for another lobby. -1 matches no row.
void footer_refresh(LauncherModel* m)
{
    np_reconnect(m);
    m->np.selected_lobby = -1;
}

const char kRefreshTip[] = "Reload server lobbies and rescan LAN/Direct IP";

}  // namespace

// Runs the connection as well as the drawing: every frame it handles the name prompt and first
// connection, pumps the host, takes in errors and pending launches, and then draws the columns
// from the resulting state.
void draw_netplay_page(LauncherModel* m, const LauncherTheme& th)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    void* u = t->user;
    LauncherNetplayState& np = m->np;
    np_network_settings_once(m);
    // Raises the prompt when no name is saved and neither flag is set, so a prompt already in
    // progress isn't restarted and its typed text isn't cleared.
    if (!m->settings.netplay_name[0] && !np.name_prompt_open && !np.name_prompt_forced) {
        np.name_prompt_open = np.name_prompt_forced = 1;
        m->lobby_name[0] = 0;
    }
    // Connects while lobby_auto_open is zero, and clears the selection for the same reason as a
    // refresh.
    if (!m->lobby_auto_open) {
        np_reconnect(m);
        np.selected_lobby = -1;
    }
    // Comes before the error, launch and connection queries so that they see what this pump
    // brought in.
    if (t->pump) t->pump(u);
    np_ingest_last_error(m, t);
    if (t->launch_pending && t->launch_pending(u)) np_try_launch(m);
    const bool connected = t->is_connected && t->is_connected(u);
    const bool connecting = t->is_connecting && t->is_connecting(u);
    // Settles a leftover "Connecting" message: it is cleared once connected and becomes an error
    // when the attempt has ended without a connection. Statuses with another beginning are left
    // alone.
    if (connected && starts_with(np.status, "Connecting")) np.status[0] = 0;
    else if (!connected && !connecting && m->lobby_auto_open && starts_with(np.status, "Connecting"))
        set_status(m, "Could not reach lobby server.");

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The player list takes 300 plus a gap of 20. At the minimum width of 880 the lobby table
    // still gets 560; below that the list is left out.
    const bool online = t->online_player_count && t->online_player_get && avail.x >= 880;
    const bool chat = t->server_chat_send && t->server_chat_count && t->server_chat_get && connected;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float g = std::max(2 * spacing, 10.0f);
    // Reserves the 230 high chat, the gap g and 2 spare pixels. With a spacing of 4, g is 10, so a
    // height of 600 leaves 358 for the lobbies. 0 makes the child fill the remaining height.
    const float lobby_h = chat && avail.y > 430 ? avail.y - 230 - g - 2 : 0;
    // Makes the lobby and player columns transparent. It is popped before the chat, which keeps
    // the theme's own child background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(online ? avail.x - 320 : 0, lobby_h), false);
    ImGui::TextColored(colv(th, 10), "%s", tr("LOBBIES"));
    if (np.status[0]) ImGui::TextColored(colv(th, 14), "%s", np.status);
    ImGui::Spacing();
    lobby_table(m, th, t);
    ImGui::EndChild();
    if (online) {
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("netplay_online", ImVec2(300, lobby_h), false);
        online_list(th, t);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
    if (chat) {
        // ImGui adds its item spacing above and below this dummy, so two spacings are subtracted
        // to make the whole gap g: 4 + 2 + 4 = 10 with a spacing of 4.
        ImGui::Dummy(ImVec2(0, std::max(0.0f, g - 2 * spacing)));
        ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), false);
        const ChatPanelIo io = {u, t->server_chat_send, t->server_chat_count, t->server_chat_get};
        // The input text, last seen message ID and refocus flag live in the model and are passed
        // in, so they persist between frames.
        draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this \u2014 no history, only what is said while you are here.",
                        "Message everyone playing this game\u2026", "Server chat is not available right now.",
                        np.server_chat_input, &np.server_chat_last_id, &np.server_chat_refocus);
        ImGui::EndChild();
    }
}

// Draws the same four actions either as a row of buttons or, when narrow, as a popup menu. Dialogs
// are merely requested here through their flags; draw_netplay_dialogs opens them.
void draw_netplay_footer(LauncherModel* m, const LauncherTheme&, float x0, float W, float row_top)
{
    if (!np_table(m)) return;
    // The three left buttons end at 380 + 120 = 500 and Join Direct starts at W - 190. At 708 that
    // is 518, which leaves a gap of 18; narrower footers use the menu.
    if (W < 708) {
        ImGui::SetCursorScreenPos(ImVec2(x0, row_top));
        if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            // The fixed size with its own scrollbar keeps the menu small even when the four
            // entries don't fit into it.
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
            if (ImGui::Selectable(tr("Host Lobby"))) np_host_action(m);
            if (ImGui::Selectable(tr("Network Settings"))) footer_network_settings(m);
            if (ImGui::Selectable(tr("Refresh"))) footer_refresh(m);
            launcher_item_tooltip("%s", kRefreshTip);
            if (ImGui::Selectable(tr("Join Direct"))) m->np.join_direct_open = 1;
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x0, row_top));
    if (ImGui::Button(tr("Host Lobby"), ImVec2(190, 46))) np_host_action(m);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 200, row_top));
    if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46))) footer_network_settings(m);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 380, row_top));
    if (ImGui::Button(tr("Refresh"), ImVec2(120, 46))) footer_refresh(m);
    launcher_item_tooltip("%s", kRefreshTip);
    ImGui::SetCursorScreenPos(ImVec2(x0 + W - 190, row_top));
    if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46))) m->np.join_direct_open = 1;
}

// Has to run every frame, as an open popup must be submitted each time to stay visible. Each
// dialog checks its own flag, so the calls cost little while all are closed.
void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme& th)
{
    if (!np_table(m)) return;
    player_name_dialog(m, th);
    network_settings_dialog(m, th);
    host_dialog(m, th);
    join_dialog(m, th);
    join_direct_dialog(m, th);
}
