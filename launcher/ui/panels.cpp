// The panel registry and the panels it names: the dashboard's game, player and memory-card panels,
// the settings panels (display, audio, input, system, hotkeys) and the controller view's entry,
// with the small widgets they share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "host/sdl3/adapter.h"
#include "launcher/launcher.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }
ImU32 col(const LauncherTheme& th, int i) { return ImGui::GetColorU32(colv(th, i)); }
// The size test matters as much as the id: callers divide by width or height to keep the aspect
// ratio.
bool usable(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// Returns a pointer into path, so it lives only as long as path does. Both separators count:
// "saves/a\b.srm" gives "b.srm". A trailing separator gives an empty string, and path must not be
// null.
const char* base_name(const char* path)
{
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

// ---- dashboard ----

void state_mark(bool ok, const LauncherTheme& th)
{
    // The mark fills a square one text line high, and all stroke positions are fractions of h, so
    // it scales with the font.
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float cy = p.y + 0.5f * h;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = col(th, ok ? 13 : 14);
    if (ok) {
        dl->AddLine(ImVec2(p.x + 0.16f * h, cy), ImVec2(p.x + 0.4f * h, cy + 0.26f * h), c, 2);
        dl->AddLine(ImVec2(p.x + 0.4f * h, cy + 0.26f * h), ImVec2(p.x + 0.84f * h, cy - 0.26f * h), c, 2);
    } else {
        dl->AddLine(ImVec2(p.x + 0.22f * h, cy - 0.24f * h), ImVec2(p.x + 0.78f * h, cy + 0.24f * h), c, 2);
        dl->AddLine(ImVec2(p.x + 0.78f * h, cy - 0.24f * h), ImVec2(p.x + 0.22f * h, cy + 0.24f * h), c, 2);
    }
    // Draw-list strokes do not move the cursor. This reserves the square so that a following
    // SameLine starts beside it.
    ImGui::Dummy(ImVec2(h, h));
}

// Expects an open table with three columns. The label is translated here but the value is not, so
// callers translate fixed words themselves. Without show_mark the third cell stays empty and ok is
// ignored.
void kv_row(const char* label, const char* value, const LauncherTheme& th, bool show_mark, bool ok)
{
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(colv(th, 12), "%s", tr(label));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value);
    ImGui::TableNextColumn();
    if (show_mark) state_mark(ok, th);
}

// Shown in a table cell when there is no file name, serial, region or track count.
const char* const kDash = "\xE2\x80\x94";

// Paints over the given area without moving the cursor; the caller reserves the space afterwards.
// Later rectangles cover earlier ones, so the order of the calls is the stacking order.
void placeholder_picture(const LauncherTheme& th, float w, float H)
{
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + H);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, col(th, 3), 6);
    dl->AddRect(a, b, col(th, 6), 6, 0, 1);
    // The inner shape derives from this one width: w = 200 gives v = 104 and a body 104 wide and
    // 1.04 * 104 = 108.16 high.
    const float v = 0.52f * w;
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const ImVec2 b0(c.x - v / 2, c.y - 0.52f * v), b1(c.x + v / 2, c.y + 0.52f * v);
    dl->AddRectFilled(b0, b1, col(th, 8), 0.1f * v);
    // Three small bars that straddle the body's top edge, from 0.052 v above it to 0.104 v below.
    for (float f : {0.2f, 0.44f, 0.68f})
        dl->AddRectFilled(ImVec2(b0.x + f * v, b0.y - 0.052f * v), ImVec2(b0.x + f * v + 0.12f * v, b0.y + 0.104f * v), col(th, 7),
                          0.03f * v);
    dl->AddRectFilled(ImVec2(b0.x + 0.16f * v, b0.y + 0.312f * v), ImVec2(b1.x - 0.16f * v, b1.y - 0.1664f * v), col(th, 2), 0.04f * v);
}

void panel_game_draw(LauncherModel* m, const LauncherTheme& th)
{
    // Read once, because the same choice decides at the bottom which end call matches the child
    // opened here.
    const bool fill = g_game_fill_h;
    const bool visible = fill ? ImGui::BeginChild("game", ImVec2(0, 0), true) : launcher_child_auto_height("game", 0, true);
    if (visible) {
        const LauncherSystemProfile* pr = m->profile;
        const bool disc = pr && pr->is_disc;
        const char* noun = m->media_noun[0] ? m->media_noun : "ROM";
        const int discs = launcher_model_disc_count(m);
        // Height held back for everything below the picture. A cartridge with a battery save needs
        // 198 + 96 = 294, so 600 available leaves a picture 306 high. Two discs need 318 + 62 =
        // 380, and the remaining 220 is raised to the minimum of 248. A new block in this panel
        // needs its share added here.
        float budget = disc ? 318.0f : 198.0f;
        if (discs >= 2) budget += 62;
        const bool sram = m->sram_path && m->sram_path[0], password = launcher_ui_password_present(m);
        if (sram) budget += 96;
        if (password) budget += 96;
        if (m->msu1_pending) budget += 198;
        const float H = std::clamp(ImGui::GetContentRegionAvail().y - budget, 248.0f, 368.0f);
        const float W = ImGui::GetContentRegionAvail().x;
        ImVec2 size;
        if (usable(g_boxart)) {
            // Width the art would have at full height H. If the column is narrower, the width
            // decides instead: art of 300 by 400 at H = 320 wants 240, and a column of 200 shrinks
            // it to 200 by about 267.
            const float nw = H / (float)g_boxart.height * (float)g_boxart.width;
            size = W < nw ? ImVec2(W, W / (float)g_boxart.width * (float)g_boxart.height) : ImVec2(nw, H);
        } else {
            size = ImVec2(std::min(W, 0.72f * H), H);
        }
        const float off = (W - size.x) * 0.5f;
        if (off > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + off);
        // Taken after the centring offset, since the image and its border are placed in absolute
        // screen coordinates.
        const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + size.x, a.y + size.y);
        if (usable(g_boxart)) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddImageRounded((ImTextureID)(intptr_t)g_boxart.id, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
            dl->AddRect(a, b, col(th, 6), 4, 0, 1);
        } else {
            placeholder_picture(th, size.x, size.y);
        }
        // Neither the art nor the placeholder advances the cursor, so the area is claimed here for
        // both.
        ImGui::Dummy(size);
        ImGui::Dummy(ImVec2(0, 10));
        if (disc) {
            draw_verdict_block(m, th, W);
        } else {
            // Verification counts only with something loaded; the text below therefore has three
            // outcomes: nothing loaded, verified, and not recognized.
            const bool ok = m->rom_loaded && launcher_model_rom_verified(m);
            char line[64];
            if (!m->rom_loaded) std::snprintf(line, sizeof line, "No %s loaded", noun);
            else std::snprintf(line, sizeof line, ok ? "%s verified" : "%s not recognized", noun);
            const float h = ImGui::GetTextLineHeight();
            // Centres mark, gap and text as one group. The lower bound of 0 keeps a line wider
            // than the column from starting left of it.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (W - (h + 6 + ImGui::CalcTextSize(line).x)) * 0.5f));
            state_mark(ok, th);
            ImGui::SameLine(0, 6);
            ImGui::TextColored(colv(th, ok ? 13 : 14), "%s", line);
        }
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            // Discs show their region in the verdict block's checklist instead.
            if (!disc && m->region[0]) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextColored(colv(th, 12), "%s", tr("Region"));
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(m->region);
            }
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextColored(colv(th, 12), "%s", tr("File"));
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(m->rom_name[0] ? m->rom_name : kDash);
            ImGui::EndTable();
        }
        ImGui::Dummy(ImVec2(0, 12));
        char label[48], title[64];
        const int sel = launcher_model_disc_selected(m);
        // Zero means a label without a number. Only a set of two or more discs with a valid
        // selection asks for one; a result of 2 then makes the dialog title "Select", the noun and
        // "2".
        const int number = discs >= 2 && sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
        if (number >= 1) {
            std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), tr(noun), number);
            std::snprintf(title, sizeof title, "Select %s %d", noun, number);
        } else {
            std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), tr(noun));
            std::snprintf(title, sizeof title, "Select %s", noun);
        }
        if (ImGui::Button(label, ImVec2(W, 34))) {
            // List, count and filter name go together: if the profile lacks either the list or a
            // positive count, the picker gets none of the three.
            const bool pats = pr && pr->file_patterns && pr->file_pattern_count > 0;
            request_file_picker(m, PICK_GAME, title, pats ? pr->file_patterns : nullptr, pats ? pr->file_pattern_count : 0,
                                pats ? pr->file_filter_name : nullptr, false);
        }
        if (m->rom_patch_status[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 14));
            ImGui::TextWrapped("%s", m->rom_patch_status);
            ImGui::PopStyleColor();
        }
        if (m->msu1_pending) {
            ImGui::Dummy(ImVec2(0, 10));
            ImGui::PushStyleColor(ImGuiCol_ChildBg, colv(th, 3));
            ImGui::PushStyleColor(ImGuiCol_Border, colv(th, 14));
            launcher_child_auto_height("msu1_patch_block", W, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            // The colours are needed only while the child opens. Popping them here keeps the
            // buttons and text inside on the normal theme.
            ImGui::PopStyleColor(2);
            ImGui::TextColored(colv(th, 14), "MSU-1 patch available");
            ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
            ImGui::TextWrapped("%s", "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never modified)?");
            ImGui::PopStyleColor();
            ImGui::Dummy(ImVec2(0, 8));
            if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
            ImGui::Dummy(ImVec2(0, 4));
            if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
            launcher_child_auto_height_end();
        }
        if (sram || password) {
            ImGui::Dummy(ImVec2(0, 8));
            ImGui::PushStyleColor(ImGuiCol_Separator, colv(th, 6));
            ImGui::Separator();
            ImGui::PopStyleColor();
            ImGui::Dummy(ImVec2(0, 6));
            draw_save_row(m, th);
        }
    }
    // Outside the visibility test, because ImGui wants EndChild even after BeginChild returned
    // false.
    if (fill) ImGui::EndChild();
    else launcher_child_auto_height_end();
}

// Fills an already open list with the choices for one player, whose index is 0 based. Stored
// sources are 0 for none, 1 for keyboard and 2 for a gamepad. Pads come in three passes:
// remembered ones, the assigned one, then the connected ones.
void source_entries(LauncherModel* m, int pl)
{
    const int src = m->settings.player_source[pl];
    // An empty id replaces a missing one so that the comparisons below always have a string.
    const char* profile = m->profile && m->profile->id ? m->profile->id : "";
    const bool psx = std::strcmp(profile, "psx") == 0;
    if (ImGui::Selectable(tr("None"), src == 0)) {
        launcher_model_set_source(m, pl, 0, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    // Only the first player can get the mouse, and only when the model offers it. Both entries in
    // the other branch show as source 1, and mouse_enabled decides which of them is marked.
    if (pl != 0 || !m->mouse_offered) {
        if (ImGui::Selectable(tr("Keyboard"), src == 1)) {
            launcher_model_set_source(m, pl, 1, 0, nullptr, nullptr);
            if (psx) launcher_binds_refresh(m);
        }
    } else {
        // The first player of a profile with a mouse: the keyboard with or without it.
        if (ImGui::Selectable(tr("Keyboard + Mouse"), src == 1 && m->settings.mouse_enabled)) launcher_model_set_mouse_source(m, 1);
        if (ImGui::Selectable(tr("Keyboard"), src == 1 && !m->settings.mouse_enabled)) launcher_model_set_mouse_source(m, 0);
    }
    int listed = 0;
    char guids[32][40];
    // Adds one pad unless its GUID is empty, already listed, or the 32 slots are used up. The
    // first call for a GUID wins, so the order of the passes below decides which label a pad gets.
    auto add = [&](const char* guid, const char* label, uint32_t id, bool connected) {
        if (!guid[0] || listed >= 32) return;
        for (int i = 0; i < listed; ++i)
            if (!std::strcmp(guids[i], guid)) return;
        // Stored as a copy, since the caller's GUID can be a buffer that is reused for the next
        // pad.
        lm_copy_text(guids[listed++], 40, guid);
        char text[96];
        // A missing, empty or generic "Gamepad" label becomes "Controller"; an absent pad also
        // gets the translated suffix.
        std::snprintf(text, sizeof text, "%s%s%s", label && label[0] && std::strcmp(label, "Gamepad") ? label : "Controller",
                      connected ? "" : " ", connected ? "" : tr("(disconnected)"));
        // A pad held by another visible player stays in the list but is disabled, so one GUID
        // cannot be picked for two players here.
        bool taken = false;
        for (int o = 0; o < launcher_model_visible_player_count(m); ++o)
            if (o != pl && m->settings.player_source[o] == 2 && !std::strcmp(m->settings.pad_guid[o], guid)) taken = true;
        // Pads can share a visible name, and ImGui derives ids from labels. The counter has
        // already advanced, so it differs for each entry.
        ImGui::PushID(listed);
        if (taken) ImGui::BeginDisabled();
        if (ImGui::Selectable(text, src == 2 && !std::strcmp(m->settings.pad_guid[pl], guid))) {
            launcher_model_set_source(m, pl, 2, (int32_t)id, label, guid);
            // The PSX call takes the 0 based player, the SNES call the 1 based number. Both run
            // after the source is set and before the bindings are refreshed.
            if (psx) launcher_binds_apply_psx_pad_profile(m, pl);
            else if (!std::strcmp(profile, "snes")) launcher_binds_apply_snes_pad_profile(m, pl + 1);
            if (psx || !std::strcmp(profile, "snes") || !std::strcmp(profile, "n64")) launcher_binds_refresh(m);
        }
        if (taken) ImGui::EndDisabled();
        ImGui::PopID();
    };
    // Pads remembered for PSX go first, so their stored names win over the plain device names.
    // Other profiles get a count of 0 and skip the loop.
    for (int i = 0, n = psx ? launcher_binds_psx_known_count() : 0; i < n; ++i) {
        char guid[40], name[64];
        if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
        const ConnectedPad* live = nullptr;
        for (int k = 0; k < g_pad_count; ++k)
            if (!std::strcmp(g_pads[k].guid, guid)) live = &g_pads[k];
        const char* label = name;
        // The device's own name replaces the stored one only when the pad is connected, the stored
        // name is not a custom one and the device reports something better than "Gamepad".
        if (live && !launcher_binds_psx_name_is_custom(guid) && live->name[0] && std::strcmp(live->name, "Gamepad")) label = live->name;
        add(guid, label, live ? live->instance_id : 0, live != nullptr);
    }
    // Keeps the player's current pad in the list while it is unplugged, with the instance id the
    // model last held for it.
    if (src == 2 && m->settings.pad_guid[pl][0]) {
        const ConnectedPad* live = nullptr;
        for (int k = 0; k < g_pad_count; ++k)
            if (!std::strcmp(g_pads[k].guid, m->settings.pad_guid[pl])) live = &g_pads[k];
        add(m->settings.pad_guid[pl], m->pad_name[pl], live ? live->instance_id : (uint32_t)m->pad_instance_id[pl], live != nullptr);
    }
    // Pads that an earlier pass listed are dropped by the duplicate test in add.
    for (int k = 0; k < g_pad_count; ++k) add(g_pads[k].guid, g_pads[k].name, g_pads[k].instance_id, true);
    if (listed == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable(tr("(no gamepad connected)"), false);
        ImGui::EndDisabled();
    }
}

// This machine's seat in the lobby it sits in (0 based), or 0 when the host cannot tell.
int local_netplay_seat(const LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    // The optional callbacks are checked before in_lobby is called. Seat 0 is the answer for no
    // table, missing callbacks and no lobby alike.
    if (!t || !t->in_lobby || !t->member_count || !t->member_get || !t->in_lobby(t->user)) return 0;
    const int n = t->member_count(t->user);
    for (int k = 0; k < n; ++k) {
        // Fresh for each index, so nothing from the previous member carries over into this one.
        VarnokLauncherCLobbyMember member{};
        // Takes the first entry that is this machine, plays instead of watching, and has a slot
        // from 0 to 7.
        if (t->member_get(t->user, k, &member) && member.is_you && !member.spectator && member.slot >= 0 && member.slot < 8)
            return member.slot;
    }
    return 0;
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme& th)
{
    if (m->hide_controller_panel) return;
    // At least one card is drawn, and at most eight.
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    const float a = 16, W = ImGui::GetContentRegionAvail().x;
    // Adding one gap to the width accounts for the last card having none. W = 932 gives 948 / 316
    // = 3 columns, and three cards are then (932 - 32) / 3 = 300 wide. With two players the count
    // stops at 2 and the cards grow to 458.
    const int c = std::clamp((int)std::floor((W + a) / (300 + a)), 1, n);
    float w = (W - (float)(c - 1) * a) / (float)c;
    if (w < 1) w = W;
    const LauncherSystemProfile* pr = m->profile;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            // The first card of a row gets only a vertical gap; the others continue the current
            // line.
            if (i % c == 0) ImGui::Dummy(ImVec2(0, a));
            else ImGui::SameLine(0, a);
        }
        char id[24];
        std::snprintf(id, sizeof id, "pc%d", i);
        // Each card is two nested children. The transparent background applies to the outer one
        // and is popped before the bordered inner one opens.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        launcher_child_auto_height(id, w);
        ImGui::PopStyleColor();
        std::snprintf(id, sizeof id, "player%d", i);
        launcher_child_auto_height(id, w, true);
        // Every card repeats labels such as "##src" and "Configure", so the player index has to
        // separate their ids.
        ImGui::PushID(i);
        const float inner = ImGui::GetContentRegionAvail().x;
        eyebrow(launcher_ui_player_title(m, i).c_str());
        const bool analog_pics = pr && pr->pad_image_analog && pr->pad_image_analog[0];
        // Profiles without an analog picture use the one general image. Otherwise the digital
        // image stands for mode 2, and for a keyboard player when the profile has no mode list;
        // anything else gets the analog image.
        const LauncherTexture& pic = !analog_pics ? g_pad
                                     : (m->settings.pad_mode[i] == 2 || (m->settings.player_source[i] == 1 && pr->pad_mode_count <= 0))
                                         ? g_pad_digital
                                         : g_pad_analog;
        image_fit_centered(pic, 120, 78, inner);
        ImGui::Dummy(ImVec2(0, 6));
        // From here on pr is known to be set, which the locked test below relies on when it reads
        // pad_mode_count.
        if (pr && m->pad_modes_offered && m->pad_mode_selectable) {
            // Uses the profile's modes, at most eight, or else two built-in ones: "Analog" with id
            // 1 and "D-Pad" with id 2. An inner width of 292 with two modes gives buttons of (292
            // - 4) / 2 = 144.
            const int k = pr && pr->pad_mode_count > 0 ? std::min(pr->pad_mode_count, 8) : 2;
            const float bw = (inner - (float)(k - 1) * 4) / (float)k;
            for (int j = 0; j < k; ++j) {
                const int type = pr && pr->pad_mode_count > 0 ? pr->pad_modes[j].id : j + 1;
                const char* name = pr && pr->pad_mode_count > 0 ? pr->pad_modes[j].name : (j == 0 ? "Analog" : "D-Pad");
                const bool chosen = m->settings.pad_mode[i] == type;
                // A keyboard has no sticks: without a profile list of its own the analog choice is
                // shown but cannot be taken.
                const bool locked = type == 1 && m->settings.player_source[i] == 1 && pr->pad_mode_count <= 0;
                if (j) ImGui::SameLine(0, 4);
                ImGui::PushID(j);
                // Both branches push exactly four colours, so the single pop below fits either.
                // The locked branch also pushes a style variable and a disabled scope, which must
                // be closed before that pop.
                if (locked) {
                    ImGui::PushStyleColor(ImGuiCol_Button, colv(th, 4));
                    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colv(th, 4));
                    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colv(th, 4));
                    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
                    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);  // its own colours say it
                    ImGui::BeginDisabled();
                } else {
                    ImGui::PushStyleColor(ImGuiCol_Button, colv(th, chosen ? 7 : 4));
                    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colv(th, chosen ? 7 : 5));
                    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colv(th, 7));
                    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, chosen ? 9 : 11));
                }
                if (ImGui::Button(name, ImVec2(bw, 28)) && !locked) launcher_model_set_pad_mode(m, i, type);
                if (locked) {
                    ImGui::EndDisabled();
                    ImGui::PopStyleVar();
                }
                ImGui::PopStyleColor(4);
                ImGui::PopID();
            }
            ImGui::Dummy(ImVec2(0, 6));
        }
        ImGui::SetNextItemWidth(inner);
        if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, i)))) {
            source_entries(m, i);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 4));
        if (ImGui::Button(tr("Configure"), ImVec2((inner - 8) / 2, 32))) launcher_model_open_config(m, i);
        ImGui::SameLine(0, 8);
        // Tests only whether a source is assigned, so a keyboard counts as connected too.
        const bool on = m->settings.player_source[i] != 0;
        const float line = ImGui::GetTextLineHeight();
        // Centres the text line against the 32 high button: a line of 16 moves down by 8.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - line) / 2);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (on) ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5, at.y + line / 2), 5, col(th, 13));
        else ImGui::GetWindowDrawList()->AddCircle(ImVec2(at.x + 5, at.y + line / 2), 5, col(th, 12), 0, 1.5f);
        ImGui::Dummy(ImVec2(10, line));
        ImGui::SameLine(0, 8);
        ImGui::TextColored(colv(th, on ? 13 : 12), "%s", tr(on ? "connected" : "not assigned"));
        ImGui::PopID();
        // Closes the inner child, then the outer one.
        launcher_child_auto_height_end();
        launcher_child_auto_height_end();
    }
}

// Memory cards (kind 2) always make the panel available, a battery save (kind 1) only when it has
// a path. Without a profile the answer is 0.
int avail_save(const LauncherModel* m)
{
    return m->profile && (m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->sram_path && m->sram_path[0]));
}

void panel_save_draw(LauncherModel* m, const LauncherTheme& th)
{
    if (!m->profile || m->profile->save_kind != 2) {
        // Cartridge systems: the battery save and the game password in one row block.
        launcher_child_auto_height("save", 0, true);
        eyebrow("SAVES");
        draw_save_row(m, th);
        launcher_child_auto_height_end();
        // The fill request holds for one drawing. Both ways out of this function clear it, so it
        // must be set again before each draw that wants it.
        g_save_fill_h = false;
        return;
    }
    // Any slot count other than 1 or 2 is treated as two.
    const int k = m->profile && (m->profile->card_slots == 1 || m->profile->card_slots == 2) ? m->profile->card_slots : 2;
    const float g = th.metrics[1];
    // Filling needs more than 180 of height; below that the cards fall back to automatic height.
    // The outcome goes back into the global while the panel draws.
    const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
    g_save_fill_h = fill;
    const float W = ImGui::GetContentRegionAvail().x;
    const float cw = std::min(W, 300.0f);
    // The same column rule as for the player cards: W = 620 with g = 10 gives 630 / 310 = 2,
    // limited to the number of slots.
    const int cols = std::clamp((int)std::floor((W + g) / (g + cw)), 1, k);
    for (int i = 0; i < k; ++i) {
        if (i > 0) {
            if (i % cols == 0) ImGui::Dummy(ImVec2(0, g));
            else ImGui::SameLine(0, g);
        }
        char id[24];
        std::snprintf(id, sizeof id, "mcc%d", i);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        // Filling: the cards take the column's remaining height and spread their rows over it.
        if (fill) ImGui::BeginChild(id, ImVec2(cw, ImGui::GetContentRegionAvail().y), false);
        else launcher_child_auto_height(id, cw);
        ImGui::PopStyleColor();
        std::snprintf(id, sizeof id, "mcp%d", i);
        // A height of 0 takes all that the outer child has left, and scrolling is off because the
        // rows below are spread to fit.
        if (fill) ImGui::BeginChild(id, ImVec2(cw, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        else launcher_child_auto_height(id, cw, true);
        ImGui::PushID(i);
        const float inner = ImGui::GetContentRegionAvail().x;
        // The card is laid out by hand: picture at the left, then back to this position for the
        // column beside it, then on to the position saved in below for the block row.
        const ImVec2 top = ImGui::GetCursorPos();
        // When filling, the height follows half the inner width but leaves 110 for the rows
        // underneath. With inner = 272 the width asks for about 151; if 240 of height is left, the
        // limit of 130 wins. The result stays between 92 and 200.
        const float b = fill ? std::clamp(std::min(inner * 0.5f * 1.1081082f, ImGui::GetContentRegionAvail().y - 110), 92.0f, 200.0f) : 108.0f;
        // Used when there is no texture. Either way pw also fixes where the column at the right
        // begins.
        float pw = 0.902439f * b;
        if (usable(g_memcard)) {
            pw = (float)g_memcard.width * b / (float)g_memcard.height;
            ImGui::Image((ImTextureID)(intptr_t)g_memcard.id, ImVec2(pw, b));
        } else {
            ImGui::Dummy(ImVec2(pw, b));
        }
        const ImVec2 below = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(top.x + pw + 14, top.y));
        // A local copy for the checkbox. The model is changed only through the toggle call, and
        // the later reads of card_inserted see the result.
        bool in = m->settings.card_inserted[i] != 0;
        if (ImGui::Checkbox(tr("Enabled"), &in)) launcher_model_toggle_memcard(m, i);
        ImGui::SetCursorPos(ImVec2(top.x + pw + 14, top.y + ImGui::GetFrameHeight() + 10));
        char name[40];
        const char* path = m->settings.card_path[i];
        // A slot without a path shows a numbered default name, counted from 1.
        if (path[0]) std::snprintf(name, sizeof name, "%s", base_name(path));
        else std::snprintf(name, sizeof name, "%s %d", tr("Memory Card"), i + 1);
        ImGui::TextColored(colv(th, m->settings.card_inserted[i] ? 7 : 12), "%s", name);
        ImGui::SetCursorPos(ImVec2(top.x + pw + 14, ImGui::GetCursorPosY() + 6));
        ImGui::TextColored(colv(th, 12), "%s", launcher_ui_card_blocks_text(launcher_model_memcard_blocks_used(m, i)).c_str());
        ImGui::SetCursorPos(ImVec2(below.x, below.y + 14));
        // Dims the block row and the buttons of a disabled card but leaves the buttons usable. It
        // multiplies the current alpha, so an outer fade is kept.
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (m->settings.card_inserted[i] ? 1.0f : 0.4f));
        // Fifteen squares with fourteen gaps of 4 make the 56. inner = 272 gives 216 / 15 = 14.4;
        // wider cards stop at 18.
        const float q = std::min((inner - 56) / 15, 18.0f);
        const uint16_t used = launcher_model_memcard_blocks_used(m, i);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int j = 0; j < 15; ++j) {
            const ImVec2 a(at.x + (float)j * (q + 4), at.y), c(a.x + q, a.y + q);
            // Bit j of the mask is block j: 0x0005 fills the first and third squares. GetColorU32
            // applies the dimmed alpha to these draw-list colours as well.
            dl->AddRectFilled(a, c, ImGui::GetColorU32(colv(th, (used >> j) & 1 ? 7 : 4)), 3);
            dl->AddRect(a, c, ImGui::GetColorU32(colv(th, 6)), 3, 0, 1);
        }
        ImGui::Dummy(ImVec2(15 * q + 56, q));
        // When filling, the spare height goes here, which pushes the 32 high buttons to the bottom
        // edge.
        ImGui::Dummy(ImVec2(0, fill ? std::max(ImGui::GetContentRegionAvail().y - 32, 16.0f) : 16.0f));
        static const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
        const float bw = (inner - g) / 2;
        // The slot index is added to PICK_CARD0, so the picker targets for the cards must stay
        // consecutive.
        if (ImGui::Button(tr("Browse"), ImVec2(bw, 32)))
            request_file_picker(m, PICK_CARD0 + i, "Select memory card image", kCardPatterns, 3, "PS1 memory card (.mcd .mcr .mc)",
                                false);
        ImGui::SameLine(0, g);
        if (ImGui::Button(tr("New"), ImVec2(bw, 32))) {
            // Has the size of the setting that holds a card path, so the picked path is no longer
            // than that field allows. The card is created only if the picker reports a choice.
            char buf[sizeof m->settings.card_path[0]] = "";
            if (launcher_ui_pick_save_file(m, "Create new memory card", kCardPatterns, 3, "PS1 memory card (.mcd)", buf, sizeof buf))
                launcher_model_new_memcard(m, i, buf);
        }
        ImGui::PopStyleVar();
        ImGui::PopID();
        // fill has not changed since the children were opened, so both end calls match their
        // begins.
        if (fill) {
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            launcher_child_auto_height_end();
            launcher_child_auto_height_end();
        }
    }
    g_save_fill_h = false;
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme& th) { draw_controller_config_view(m, th); }

int avail_identity(const LauncherModel* m) { return m->identity_offered; }
void panel_identity_draw(LauncherModel* m, const LauncherTheme& th)
{
    launcher_child_auto_height("identity", 0, true);
    eyebrow("ONLINE");
    ImGui::TextUnformatted(tr("Player name"));
    ImGui::SetNextItemWidth(-1);
    // Edits the settings buffer in place, with no separate commit. The hint shows while that
    // buffer is empty.
    ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity_text, sizeof m->settings.identity_text);
    launcher_item_tooltip("%s", "The name other players see online (the console nickname). Leave empty for the default.");
    if (m->identity_note && m->identity_note[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
        ImGui::TextWrapped("%s", m->identity_note);
        ImGui::PopStyleColor();
    }
    launcher_child_auto_height_end();
}

int avail_tpak(const LauncherModel* m) { return m->accessory_port_count > 0; }
void panel_tpak_draw(LauncherModel* m, const LauncherTheme& th)
{
    static const char* const kCid[4] = {"tpc0", "tpc1", "tpc2", "tpc3"};
    static const char* const kPid[4] = {"tpp0", "tpp1", "tpp2", "tpp3"};
    // The two id tables have four entries, which caps the number of tiles. The test after it also
    // protects the division by k.
    const int k = std::min(m->accessory_port_count, 4);
    if (k <= 0) return;
    const float g = 8, w = (ImGui::GetContentRegionAvail().x - (float)(k - 1) * g) / (float)k;
    for (int i = 0; i < k; ++i) {
        if (i) ImGui::SameLine(0, g);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        launcher_child_auto_height(kCid[i], w);
        ImGui::PopStyleColor();
        launcher_child_auto_height(kPid[i], w, true);
        draw_tpak_tile(m, th, i);
        launcher_child_auto_height_end();
        launcher_child_auto_height_end();
    }
}

// The entry with a null id ends the list and has to stay last, because launcher_panel_find walks
// until it meets one. A null fourth field means the panel is always available. Ids must be unique,
// since the first match wins.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

// With a netplay table, player 0 shows its lobby seat: seat 2 gives "PLAYER 3 / NETPLAY", and an
// unknown seat counts as 0 and gives 1. The other players keep index plus one.
std::string launcher_ui_player_title(const LauncherModel* m, int player)
{
    char title[64];
    // With netplay the first card is this machine's seat.
    if (player == 0 && np_table(m)) std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), local_netplay_seat(m) + 1, tr("NETPLAY"));
    else std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), player + 1);
    return title;
}

void draw_source_selectables(LauncherModel* m, int player) { source_entries(m, player); }

// Port whose configuration was asked for, or -1 for none. The tiles only write the index here;
// they open nothing themselves.
int g_tpak_open_req = -1;

void image_fit_centered(const LauncherTexture& t, float max_w, float max_h, float avail_w)
{
    const bool ok = usable(t);
    // The smaller ratio makes both sides fit, and small images are enlarged too. A 240 by 100
    // image in a 120 by 78 box uses 0.5 and becomes 120 by 50. Without a usable image the full box
    // is reserved, so the layout below keeps its place.
    const float s = ok ? std::min(max_w / (float)t.width, max_h / (float)t.height) : 0;
    const ImVec2 size = ok ? ImVec2((float)t.width * s, (float)t.height * s) : ImVec2(max_w, max_h);
    const float off = (avail_w - size.x) * 0.5f;
    if (off > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + off);
    if (ok) ImGui::Image((ImTextureID)(intptr_t)t.id, size);
    else ImGui::Dummy(size);
}

bool launcher_ui_tpak_info(const LauncherModel* m, int port, VarnokLauncherCAccessoryInfo* out)
{
    *out = VarnokLauncherCAccessoryInfo{};
    // The result was cleared before this test, so callers can read empty fields even after false.
    if (port < 0 || port >= 4 || !m->accessory_valid[port]) return false;
    // The model holds the record as raw bytes. This guards the copy below against reading past
    // them if the record grows.
    static_assert(sizeof *out <= sizeof m->accessory_result[0], "the accessory record fits its result");
    std::memcpy(out, m->accessory_result[port], sizeof *out);
    // The strings come from copied bytes, so their ends are enforced before anyone prints them.
    out->title[sizeof out->title - 1] = out->trainer_name[sizeof out->trainer_name - 1] = 0;
    out->trainer_id[sizeof out->trainer_id - 1] = 0;
    return true;
}

int launcher_ui_tpak_kind(const LauncherModel* m, int port)
{
    VarnokLauncherCAccessoryInfo info;
    // The port range is tested first because the next condition uses it as an index. A port
    // without a ROM gives 0 even if an old result is still marked valid.
    if (port < 0 || port >= 4 || !m->settings.accessory_rom[port][0] || !launcher_ui_tpak_info(m, port, &info)) return 0;
    // Anything outside 1 to 4 becomes 0. The tile uses the result directly as an index into
    // g_cart, which therefore needs entries 0 to 4.
    return info.kind >= 1 && info.kind <= 4 ? info.kind : 0;
}

void draw_tpak_tile(LauncherModel* m, const LauncherTheme& th, int i)
{
    if (i < 0 || i >= 4) return;
    char title[32];
    std::snprintf(title, sizeof title, "TRANSFER PAK %d", i + 1);
    eyebrow(title);
    ImGui::PushID(i);
    const float w = ImGui::GetContentRegionAvail().x;
    const bool inserted = m->settings.accessory_rom[i][0] != 0;
    const int kind = launcher_ui_tpak_kind(m, i);
    const ImVec2 top = ImGui::GetCursorPos();
    image_fit_centered(g_cart[kind], 60, 66, w);
    // The cursor returns to the top so that an invisible button covers the picture. It spans the
    // full tile width, so clicks beside the image count as well.
    ImGui::SetCursorPos(top);
    if (ImGui::InvisibleButton("cart_hit", ImVec2(w, 66))) g_tpak_open_req = i;
    VarnokLauncherCAccessoryInfo info;
    // The title is trusted only with a recognised kind and actual text; otherwise the tile names
    // the ROM file.
    const bool known = launcher_ui_tpak_info(m, i, &info) && kind != 0 && info.title[0];
    const char* text = !inserted ? "Empty" : known ? info.title : base_name(m->settings.accessory_rom[i]);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - ImGui::CalcTextSize(text).x) * 0.5f));
    ImGui::TextColored(colv(th, inserted ? 11 : 12), "%s", text);
    ImGui::Dummy(ImVec2(0, 4));
    if (ImGui::Button(tr(inserted ? "Configure" : "Insert..."), ImVec2(w, 28))) g_tpak_open_req = i;
    ImGui::PopID();
}

bool launcher_ui_password_present(const LauncherModel* m)
{
    return (m->password_text_path && m->password_text_path[0]) || (m->password_file_path && m->password_file_path[0]);
}

void draw_save_row(LauncherModel* m, const LauncherTheme& th)
{
    // These outlive the frame and are shared by both panels that draw this row. Edit copies the
    // password into the buffer, Save commits it, and Cancel just leaves edit mode, so the model is
    // untouched until Save.
    static bool s_pw_editing = false;
    static char s_pw_buf[128];
    const bool sram = m->sram_path && m->sram_path[0];
    if (launcher_ui_password_present(m)) {
        const char* label = m->password_file_label && m->password_file_label[0]   ? m->password_file_label
                            : m->password_text_label && m->password_text_label[0] ? m->password_text_label
                                                                                   : "Password";
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colv(th, 12), "%s", label);
        ImGui::SameLine(0, 24);
        if (s_pw_editing) {
            // The 168 covers the two 84 wide buttons and the 16 their two gaps; the field keeps at
            // least 80.
            ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 16));
            ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
            ImGui::SameLine(0, 8);
            if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
                launcher_model_password_commit(m, s_pw_buf);
                s_pw_editing = false;
            }
            ImGui::SameLine(0, 8);
            if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
        } else {
            if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
            else ImGui::TextColored(colv(th, 12), "(Not set)");
            ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 84));
            if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
                lm_copy_text(s_pw_buf, sizeof s_pw_buf, m->password_text);
                s_pw_editing = true;
            }
        }
        // Without a battery save the row ends here, so no empty gap follows the password.
        if (!sram) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (!sram) return;
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, 12), "%s", tr("Save"));
    ImGui::SameLine(x0 + 76);
    bool exists = false;
    // Looked up again on every draw, so a file that appears or vanishes shows at once. It counts
    // as present only if it opens and its end can be found.
    if (FILE* f = std::fopen(m->sram_path, "rb")) {
        exists = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 0;
        std::fclose(f);
    }
    if (exists) {
        std::string name = base_name(m->sram_path);
        // Takes off the two buttons, the gaps and the margin. If nothing is left, the name is
        // drawn uncut.
        const float room = ImGui::GetContentRegionAvail().x - 8 - 168 - 16;
        if (room > 0 && ImGui::CalcTextSize(name.c_str()).x > room) {
            // Cut from the end, whole UTF-8 sequences at a time, until the head and "…" fit.
            std::string cut;
            for (size_t n = name.size(); n > 0;) {
                // Steps back over continuation bytes to the start of a character. With the bytes
                // 61 62 C3 A9, n goes from 4 through 3 to 2, and "ab" remains in front of the
                // ellipsis.
                do --n;
                while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80);
                cut = name.substr(0, n) + "\xE2\x80\xA6";
                if (n == 0 || ImGui::CalcTextSize(cut.c_str()).x <= room) break;
            }
            name = cut.empty() ? "\xE2\x80\xA6" : cut;
        }
        ImGui::TextUnformatted(name.c_str());
    } else {
        ImGui::TextColored(colv(th, 12), "no save yet");
    }
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 168 - 8));
    static const char* const kSramPatterns[] = {"*.srm", "*.sav"};
    // The callback captures nothing and receives the model as an argument, so it does not depend
    // on locals of this draw.
    if (ImGui::Button("Import", ImVec2(84, 30)))
        request_file_picker(m, "Import SRAM save", kSramPatterns, 2, "Battery save (.srm .sav)",
                            [](LauncherModel* model, const char* path) { launcher_model_import_sram(model, path); }, false, 512);
    ImGui::SameLine(0, 8);
    // exists keeps its value even when Clear removes the file in this frame, so the disabled scope
    // opens and closes as a pair.
    if (!exists) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
    if (!exists) ImGui::EndDisabled();
}

const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

// Leaves the cursor on the same line for the control. A positive column_width is measured from the
// label's start, so controls of several rows align; otherwise the control follows the text after
// 16.
void row_label(const char* text, const LauncherTheme& th, float column_width)
{
    const float x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, 12), "%s", tr(text));
    if (column_width > 0) ImGui::SameLine(x + column_width);
    else ImGui::SameLine(0, 16);
}

// Writes out_delta only on a click, -5 or +5, so the caller must set it beforehand. The value is
// not limited here.
void stepper(const char* id, int value, int* out_delta)
{
    ImGui::PushID(id);
    if (ImGui::Button("-", ImVec2(32, 30))) *out_delta = -5;
    ImGui::SameLine(0, 6);
    // The number is centred in a fixed slot of 58, so "+" stays in place when the value goes from
    // "5%" to "100%".
    const float slot = ImGui::GetCursorPosX();
    char text[24];
    std::snprintf(text, sizeof text, "%d%s", value, "%");
    ImGui::SetCursorPosX(slot + std::max(0.0f, (58 - ImGui::CalcTextSize(text).x) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(slot + 58 + 6);
    if (ImGui::Button("+", ImVec2(32, 30))) *out_delta = +5;
    ImGui::PopID();
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width)
{
    const VarnokLauncherCDiscVerify& v = m->disc_verify;
    const bool examined = m->rom_loaded != 0;
    const bool netplay = np_table(m) != nullptr;
    const char* text;
    const LauncherTexture* icon;
    ImVec4 colour;
    // The verdict has meaning only with a disc loaded. Codes 1 to 3 are verified, verified with
    // warnings and failed; any other value reads as not recognized.
    if (!examined) {
        text = "No disc selected", icon = &g_verdict_none, colour = colv(th, 12);
    } else if (v.verdict == 1) {
        text = "Disc verified", icon = &g_verdict_ok, colour = colv(th, 13);
    } else if (v.verdict == 2) {
        text = "Disc verified (warnings)", icon = &g_verdict_warn, colour = colv(th, 14);
    } else if (v.verdict == 3) {
        text = "Disc verification failed", icon = &g_verdict_bad, colour = ImVec4(0.945f, 0.322f, 0.322f, 1);
    } else {
        text = "Disc not recognized", icon = &g_verdict_none, colour = colv(th, 14);
    }
    text = tr(text);
    const float ih = ImGui::GetTextLineHeight() * 1.35f;
    // Keeps the icon's proportions at 1.35 text lines of height, or assumes a square without a
    // texture.
    const float iw = usable(*icon) ? (float)icon->width / (float)icon->height * ih : ih;
    const float off = (width - (ImGui::CalcTextSize(text).x + 6 + iw)) * 0.5f;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + off);
    if (usable(*icon)) {
        const ImVec2 a = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)icon->id, a, ImVec2(a.x + iw, a.y + ih));
        ImGui::Dummy(ImVec2(iw, ih));
    } else if (examined) {
        // Without an icon texture, only verdict 1 gets the tick; the other results get the cross.
        state_mark(v.verdict == 1, th);
    } else {
        ImGui::Dummy(ImVec2(iw, ih));
    }
    ImGui::SameLine(0, 6);
    // The icon is taller than the text, so the text moves down by half the difference.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ih - ImGui::GetTextLineHeight()) / 2);
    ImGui::TextColored(colour, "%s", text);
    ImGui::Dummy(ImVec2(0, 8));
    const int discs = launcher_model_disc_count(m);
    if (discs >= 2) {
        ImGui::TextColored(colv(th, 12), "%s", tr("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int sel = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(width);
        // A negative selection shows an empty preview instead of asking for a label with an
        // invalid index.
        if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
            for (int i = 0; i < discs; ++i) {
                // Two discs may carry the same label, so the index separates their ids.
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
                if (i == sel) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        // Measured on the translated "ISO header" label, so a longer translation widens the column
        // beyond 96.
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, std::max(ImGui::CalcTextSize(tr("ISO header")).x + 18, 96.0f));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        if (examined) {
            kv_row("Serial", v.serial[0] ? v.serial : kDash, th, true, v.serial[0] != 0);
            kv_row("Region", v.region[0] ? v.region : kDash, th, true, v.region[0] != 0);
            kv_row("ISO header", v.iso_header_ok ? tr("OK") : tr("Mismatch"), th, true, v.iso_header_ok != 0);
            // Only netplay shows this row. Its mark follows mount_ok and not the count, so a disc
            // with tracks can still show a cross.
            if (netplay && (v.track_count > 0 || v.netplay_note[0])) {
                char count[16];
                std::snprintf(count, sizeof count, "%d", v.track_count);
                kv_row("Tracks", v.track_count > 0 ? count : kDash, th, true, v.mount_ok != 0);
            }
        } else {
            // The same three rows appear without a disc, with dashes and no marks, so the table
            // keeps its shape once one is loaded.
            kv_row("Serial", kDash, th, false, false);
            kv_row("Region", kDash, th, false, false);
            kv_row("ISO header", kDash, th, false, false);
        }
        ImGui::EndTable();
    }
    if (examined && netplay && v.netplay_note[0] && !v.mount_ok) {
        ImGui::Dummy(ImVec2(0, 4));
        // The wrap position is relative to the window, so the cursor's x has to be added to the
        // width.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(colv(th, 14), "%s", v.netplay_note);
        ImGui::PopTextWrapPos();
    }
}

const LauncherPanel* launcher_panel_find(const char* id)
{
    if (!id) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, id) == 0) return p;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel* p, const LauncherModel* m)
{
    if (!p) return 0;
    // Yields 1 or 0, whatever non-zero value the test returns. A panel without a test is always
    // available.
    return !p->avail || p->avail(m) != 0;
}

const char* const* launcher_ui_profile_panels(const LauncherSystemProfile* pr, int view)
{
    if (!pr) return nullptr;
    // Views 0, 1 and 2 are dashboard, settings and controller. Other views give null, as does a
    // missing profile, so callers have to check the result.
    return view == 0 ? pr->panels_dashboard : view == 1 ? pr->panels_settings : view == 2 ? pr->panels_controller : nullptr;
}

void eyebrow(const char* text)
{
    const char* t = launcher_i18n_text(text ? text : "");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    // There is no theme parameter, so the colour comes from the shared theme pointer; while that
    // is null, ImGui's text colour is used.
    const ImU32 c = g_th ? ImGui::GetColorU32(ImVec4(g_th->colors[10][0], g_th->colors[10][1], g_th->colors[10][2], g_th->colors[10][3]))
                         : ImGui::GetColorU32(ImGuiCol_Text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(at.x, at.y + 0.12f * h), ImVec2(at.x + 3, at.y + 0.9f * h), c, 1.5f);
    // Letter-spaced: each character advances by its own width plus 2.2.
    float x = at.x + 10;
    for (const char* p = t; *p;) {
        // q moves to the end of one UTF-8 character, so measuring and drawing never split a
        // sequence. With widths 8 and 6, x goes from 10 to 20.2 and then 28.4 relative to the
        // start.
        const char* q = p + 1;
        while (*q && ((unsigned char)*q & 0xC0) == 0x80) ++q;
        dl->AddText(ImVec2(x, at.y), c, p, q);
        x += ImGui::CalcTextSize(p, q).x + 2.2f;
        p = q;
    }
    // Reserves the bar and the spaced text, which the draw list painted without moving the cursor.
    ImGui::Dummy(ImVec2(x - at.x, h));
    ImGui::Spacing();
}

std::string elide_left(const char* path, float max_width)
{
    const std::string s = path ? path : "";
    // Measuring needs an ImGui context; without one the path comes back unchanged.
    if (s.empty() || !ImGui::GetCurrentContext() || ImGui::CalcTextSize(s.c_str()).x <= max_width) return s;
    // Drop whole UTF-8 sequences from the left until an ellipsis and the rest fit.
    static const char kEllipsis[] = "\xE2\x80\xA6";
    size_t at = 0;
    while (at < s.size()) {
        // Cuts from the left because the end of a path holds the file name. at is always the start
        // of a character or the end of the string. If not even one character fits, the ellipsis
        // alone is returned.
        ++at;
        while (at < s.size() && ((unsigned char)s[at] & 0xC0) == 0x80) ++at;
        const std::string t = kEllipsis + s.substr(at);
        if (ImGui::CalcTextSize(t.c_str()).x <= max_width) return t;
    }
    return kEllipsis;
}

const char* settings_pad_button_label(int button)
{
    const char* n = sdl3::SDL_GetGamepadStringForButton(button);
    // SDL has no name for unknown buttons, so they share a general word. The returned text must
    // not be freed or changed.
    if (!n || !n[0]) return "button";
    static const char* const kRenames[][2] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (std::strcmp(n, r[0]) == 0) return r[1];
    return n;
}

// Bindings share one number range. 1 to 99 is button code - 1; 100 to 999 is an axis, where an odd
// offset means the positive side, so 103 is axis 1 with '+'. Above 1000 the rest is a mask of held
// buttons: 1003 is buttons 0 and 1 together. 0, 1000 and negative codes read as unbound.
void settings_pad_label(int32_t code, char* out, size_t size)
{
    if (!out || size == 0) return;
    // The label takes at most 48 bytes, even in a larger buffer.
    const size_t n = size < 48 ? size : 48;
    char buf[96];
    if (code >= 1 && code <= 99) {
        std::snprintf(buf, sizeof buf, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        const char* axis = sdl3::SDL_GetGamepadStringForAxis((code - 100) / 2);
        std::snprintf(buf, sizeof buf, "%s%c", axis && axis[0] ? axis : "axis", (code - 100) % 2 ? '+' : '-');
    } else if (code >= 1000 && code - 1000 != 0) {
        // The held buttons in ascending order, joined by " + " (cut at the buffer's end).
        buf[0] = '\0';
        const uint32_t mask = (uint32_t)(code - 1000);
        size_t len = 0;
        // The mask comes from a positive 32-bit value, so bits 0 to 30 cover it. The length test
        // ends the loop once the buffer is full.
        for (int b = 0; b < 31 && len + 1 < sizeof buf; ++b) {
            if (!((mask >> b) & 1u)) continue;
            const int w = std::snprintf(buf + len, sizeof buf - len, "%s%s", len ? " + " : "", settings_pad_button_label(b));
            // snprintf returns the length it wanted, not what it wrote. Limiting len to 95 keeps
            // the next offset inside the buffer.
            len = w < 0 ? len : std::min(sizeof buf - 1, len + (size_t)w);
        }
    } else {
        std::snprintf(buf, sizeof buf, "%s", launcher_i18n_text("(unbound)"));
    }
    lm_copy_text(out, n, buf);
}

int launcher_ui_player_cards_per_row(float W)
{
    // The column rule of the controller panel without its player limit: W = 948 gives 964 / 316,
    // so 3. A narrow window still gets one.
    return std::max(1, (int)std::floor((W + 16) / (300 + 16)));
}

std::string launcher_ui_card_blocks_text(uint16_t used)
{
    char buf[16];
    // The mask keeps the 15 block bits, so 0x8005 counts as "2 / 15".
    std::snprintf(buf, sizeof buf, "%d / 15", __builtin_popcount(used & 0x7FFFu));
    return buf;
}
