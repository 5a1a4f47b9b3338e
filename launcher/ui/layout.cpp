// The launcher's whole frame: backdrop, header with brand and navigation, divider, the current view's
// body (dashboard and settings columns from the panel registry, assist tools, credits), the footer with
// its PLAY button, then the dialogs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "host/sdl3/adapter.h"
#include "launcher/launcher.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"
#include "mods/provider/mod_provider.h"

// Builds one launcher frame from scratch on each call: draw_ui opens a window over the whole
// viewport, and m->view selects the header buttons, the body and the footer controls. Panels are
// found by id and drawn when the profile lists them for the view and the model reports them
// available. Clicks write to the model or call its functions, and an accepted PLAY ends in
// m->result = 1, not in a game started here. The two flags here are set around panel draws,
// because a panel's draw call takes no layout argument.
bool g_game_fill_h = false, g_save_fill_h = false;

namespace {

// Cleared at the top of draw_ui, then filled as the frame is drawn: draw_panel counts panels,
// dashboard records its column count, and footer stores PLAY's rectangle and state. The PLAY
// fields stay zero on views 3 and 7, which have footers of their own.
LauncherUiFrameFacts s_facts;

// Packs theme colour i for a draw list. The final alpha is the theme's alpha times alpha_mul times
// the current style alpha, which GetColorU32 applies; that last factor is what fades hand-drawn
// shapes inside a BeginDisabled block.
ImU32 col(const LauncherTheme& th, int i, float alpha_mul = 1.0f)
{
    const float* c = th.colors[i];
    return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_mul));
}
// The unpacked form, for TextColored and PushStyleColor. The style alpha is left out because ImGui
// applies it when it draws with the colour.
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Draws a row one unit tall every three units, so a 720-unit area gets 240 rows. They go on the
// foreground list and so lie over the windows too, not just over the backdrop.
void scanlines(const LauncherTheme& th, ImVec2 a, ImVec2 b)
{
    if (!th.scanlines) return;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (float y = a.y; y < b.y; y += 3.0f) fg->AddRectFilled(ImVec2(a.x, y), ImVec2(b.x, y + 1.0f), col(th, 16));
}

void backdrop(const LauncherTheme& th)
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const ImVec2 a = vp->Pos, b(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    // The blended version runs from colour 0 at the top to colour 1 at 42% of the height and back
    // to colour 0 at the bottom. In a 720-unit viewport at y 0 the turn is at 302.4. The glow then
    // covers the top 90 units, fading from a tenth of colour 7 to nothing.
    const float mid = a.y + vp->Size.y * 0.42f;
    // The gradient and the glow as one opaque pass when the renderer can; else as blended layers.
    if (launcher_backdrop_gl_queue(bg, th, a.x, a.y, b.x, b.y)) {
        scanlines(th, a, b);
        return;
    }
    bg->AddRectFilledMultiColor(a, ImVec2(b.x, mid), col(th, 0), col(th, 0), col(th, 1), col(th, 1));
    bg->AddRectFilledMultiColor(ImVec2(a.x, mid), b, col(th, 1), col(th, 1), col(th, 0), col(th, 0));
    bg->AddRectFilledMultiColor(a, ImVec2(b.x, a.y + 90), col(th, 7, 0.1f), col(th, 7, 0.1f), col(th, 7, 0.0f),
                                col(th, 7, 0.0f));
    scanlines(th, a, b);
}

// True for a texture that has an id and a real size. fit_image divides by both sizes, so it
// depends on this check to keep zero out.
bool usable(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// A picture fitted into a box keeping its aspect ratio, centred in it.
void fit_image(const LauncherTexture& t, ImVec2 box)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The box is reserved before the texture is checked, so a picture that can't be drawn still
    // takes its space and what follows doesn't move.
    ImGui::Dummy(box);
    if (!usable(t)) return;
    // The smaller ratio wins, so the whole picture fits. A 200 x 100 texture in a 44 x 33 box gets
    // min(0.22, 0.33) = 0.22 and is drawn 44 x 22, moved down 5.5 to centre it.
    const float s = std::min(box.x / (float)t.width, box.y / (float)t.height);
    const float w = (float)t.width * s, h = (float)t.height * s;
    const ImVec2 a(at.x + (box.x - w) / 2, at.y + (box.y - h) / 2);
    ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)t.id, a, ImVec2(a.x + w, a.y + h));
}

void header(LauncherModel* m, const LauncherTheme& th)
{
    const float line = ImGui::GetTextLineHeight();
    const float block_h = line * 1.55f + line + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 top = ImGui::GetCursorPos();
    if (g_brand.id != 0 && g_brand.width >= 1) {
        ImVec2 box(44, 33);
        // A profile with its own brand image gets a box 32 tall and as wide as the picture needs,
        // up to 130. A 400 x 100 image gets 128 x 32; a 640 x 100 one would need 204.8, so the box
        // stops at 130 and fit_image shrinks the picture to fit. The height test keeps the
        // division away from zero.
        if (m->profile && m->profile->brand_image && m->profile->brand_image[0] && g_brand.height >= 1)
            box = ImVec2(std::min(130.0f, (float)g_brand.width * 32.0f / (float)g_brand.height), 32);
        ImGui::SetCursorPos(ImVec2(top.x, top.y + (block_h - box.y) / 2));
        fit_image(g_brand, box);
        ImGui::SameLine(0, 12);
        // SameLine returns to the line of the vertically centred picture, so the cursor is moved
        // back up to the top of the block before the title is drawn.
        ImGui::SetCursorPosY(top.y);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title[0] ? m->title : "(null)");
    // The font scale belongs to the window and lasts until it is changed, so without this reset
    // the text drawn after the title would be enlarged too.
    ImGui::SetWindowFontScale(1.0f);
    if (usable(g_wordmark)) {
        ImGui::Dummy(ImVec2(0, 2));
        fit_image(g_wordmark, ImVec2(240, 20));
    } else if (m->system_name[0]) {
        ImGui::TextColored(colv(th, 12), "%s", m->system_name);
    }
    ImGui::EndGroup();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float y = top.y + 6;
    if (m->view == 0) {
        struct Nav {
            const char* label;
            int view;
        } navs[4];
        int n = 0;
        navs[n++] = {"Settings", 1};
        if (m->mod_provider) navs[n++] = {"Mods", 4};
        if (m->assist_page_offered) navs[n++] = {"Assist Tools", 5};
        if (m->credits_text && m->credits_text[0]) navs[n++] = {"Credits", 6};
        // The row is right-aligned whatever the number of buttons: n buttons of 110 with gaps of 6
        // between them. Four need 458, and steps of 116 put the fourth button's right edge exactly
        // on the content edge. navs has room for just these four entries, so a further one needs a
        // larger array.
        float x = right - ((float)n * 110 + (float)(n - 1) * 6);
        for (int i = 0; i < n; ++i) {
            ImGui::SetCursorPos(ImVec2(x, y));
            if (ImGui::Button(tr(navs[i].label), ImVec2(110, 34))) launcher_model_set_view(m, navs[i].view);
            x += 116;
        }
    } else if (m->view != 7) {
        if (m->view == 3 && np_table(m)) {
            // The player name, which opens the player-name dialog.
            ImGui::SetCursorPos(ImVec2(right - 110 - 170 - 6, y));
            char name[192];
            np_display_text(m->settings.netplay_name, name, sizeof name);
            std::string label = std::string(name[0] ? name : tr("Set player name")) + "##np_player_name";
            if (ImGui::Button(label.c_str(), ImVec2(170, 34))) {
                // The saved name is copied into the edit buffer before the dialog is flagged open,
                // so the dialog starts from the current name and not from what an earlier edit
                // left there.
                np_clean_utf8(m->settings.netplay_name, m->lobby_name, sizeof m->lobby_name);
                m->np.name_prompt_open = 1;
            }
        }
        ImGui::SetCursorPos(ImVec2(right - 110, y));
        if (ImGui::Button(tr("< Back"), ImVec2(110, 34))) launcher_model_set_view(m, 0);
    } else {
        // View 7 gets no Back button. Its label is right-aligned by its measured width and centred
        // on the 34-unit height the buttons have in other views.
        const std::string text = np_lobby_header_label(m);
        ImGui::SetCursorPos(ImVec2(right - ImGui::CalcTextSize(text.c_str()).x, y + (34 - line) / 2));
        ImGui::TextColored(colv(th, 10), "%s", text.c_str());
    }
    // The buttons were placed at absolute positions, so the cursor is put back at the left edge,
    // below the taller side. 40 is the button row's extent: 6 down from the top plus 34 of height.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + std::max(block_h, 40.0f)));
}

void divider(const LauncherTheme& th)
{
    ImGui::Dummy(ImVec2(0, 8));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 b(a.x + w, a.y + 2);
    const ImVec2 half(a.x + w / 2, b.y);
    // Three rectangles, each smaller and stronger than the one before, build a soft glow behind
    // the left half of the line. Their alphas add up to almost 0.1 where all three overlap. The
    // line itself then fades from 0.9 at the left to 0.15 at the right.
    const float grow[3] = {6, 4, 2}, alpha[3] = {1.0f / 60, 1.0f / 30, 0.05f};
    for (int i = 0; i < 3; ++i)
        dl->AddRectFilled(ImVec2(a.x - grow[i], a.y - grow[i]), ImVec2(half.x + grow[i], half.y + grow[i]), col(th, 10, alpha[i]),
                          grow[i]);
    dl->AddRectFilledMultiColor(a, b, col(th, 10, 0.9f), col(th, 10, 0.15f), col(th, 10, 0.15f), col(th, 10, 0.9f));
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

// Both conditions must hold: the profile's null-terminated list for the view names the panel, and
// the panel reports itself available for this model. A profile with no list for the view shows
// nothing.
bool shown(const LauncherModel* m, const char* id, int view)
{
    const char* const* list = launcher_ui_profile_panels(m->profile, view);
    if (!list) return false;
    for (int i = 0; list[i]; ++i)
        if (std::strcmp(list[i], id) == 0) return launcher_panel_available(launcher_panel_find(id), m) != 0;
    return false;
}

// An id with no registered panel draws nothing and isn't counted. Availability isn't tested here,
// so callers check shown first.
void draw_panel(LauncherModel* m, const LauncherTheme& th, const char* id)
{
    if (const LauncherPanel* p = launcher_panel_find(id)) {
        p->draw(m, th);
        ++s_facts.panels_drawn;
    }
}

void dashboard(LauncherModel* m, const LauncherTheme& th, float width)
{
    const bool game = shown(m, "game", 0), ctrl = shown(m, "controller", 0), ident = shown(m, "identity", 0),
               save = shown(m, "save", 0), tpak = shown(m, "tpak", 0);
    const float gap = th.metrics[2];
    // Narrow windows stack the panels in one column, with spacing before each one except the first
    // that is drawn. This path returns before the style colour below is pushed, so it has nothing
    // to pop.
    if (width < 820) {
        s_facts.dashboard_columns = 1;
        g_game_fill_h = false;
        bool any = false;
        auto one = [&](bool on, const char* id) {
            if (!on) return;
            if (any) ImGui::Spacing();
            draw_panel(m, th, id);
            any = true;
        };
        one(game, "game");
        one(ctrl, "controller");
        one(ident, "identity");
        one(save, "save");
        one(tpak, "tpak");
        return;
    }
    s_facts.dashboard_columns = 2;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const float avail_h = ImGui::GetContentRegionAvail().y;
    if (save || tpak) {
        // With a save or tpak panel on the page the left column takes the height of its content,
        // so the game panel is told not to fill. The other branch sets the flag and gives both
        // columns the full remaining height. Each path sets it before drawing the game panel, so
        // no value carries over from the last frame.
        g_game_fill_h = false;
        launcher_child_auto_height("dash_l", 400);
        if (game) draw_panel(m, th, "game");
        launcher_child_auto_height_end();
        if (ctrl) {
            ImGui::SameLine(0, gap);
            // From three visible players on, the right column stops growing with its content and
            // is fixed to the remaining height, at least 80. The controller panel gets an inner
            // child that can scroll, holding back 300 plus a gap for the save panel: with 700 left
            // and a gap of 16 it is 384 tall, and never less than 100.
            if (save && launcher_model_visible_player_count(m) >= 3) {
                ImGui::BeginChild("dash_r", ImVec2(0, std::max(avail_h, 80.0f)), false, ImGuiWindowFlags_NoScrollbar);
                ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - 300 - gap, 100.0f)));
                draw_panel(m, th, "controller");
                ImGui::EndChild();
                if (ident) {
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(m, th, "identity");
                }
                ImGui::Dummy(ImVec2(0, gap));
                // Raised for this one draw and lowered straight after, so the content-sized path
                // below, which draws the same panel, sees false.
                g_save_fill_h = true;
                draw_panel(m, th, "save");
                g_save_fill_h = false;
                ImGui::EndChild();
            } else {
                launcher_child_auto_height("dash_r", 0);
                draw_panel(m, th, "controller");
                if (ident) {
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(m, th, "identity");
                }
                if (save) {
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(m, th, "save");
                }
                launcher_child_auto_height_end();
            }
        }
    } else {
        g_game_fill_h = true;
        ImGui::BeginChild("dash_l", ImVec2(400, avail_h));
        if (game) draw_panel(m, th, "game");
        ImGui::EndChild();
        ImGui::SameLine(0, gap);
        ImGui::BeginChild("dash_r", ImVec2(0, avail_h));
        if (ctrl) draw_panel(m, th, "controller");
        if (ident) {
            ImGui::Dummy(ImVec2(0, gap));
            draw_panel(m, th, "identity");
        }
        ImGui::EndChild();
    }
    // Drawn in the body itself, below the columns. If both columns are present, the shared line is
    // as tall as the taller one, so neither is overlapped.
    if (tpak) {
        ImGui::Dummy(ImVec2(0, gap));
        draw_panel(m, th, "tpak");
    }
    ImGui::PopStyleColor();
}

// A settings column's child: content-sized or 240 tall. It stays transparent: the panel inside draws
// its own bordered background over the same rectangle, and a second fill under it would be invisible work.
void column_child(const char* name, float width, bool sized)
{
    // The background is drawn while the child begins, so the colour is popped at once and the
    // panel inside sees the normal one. Callers must end a sized child with
    // launcher_child_auto_height_end: a plain EndChild would store no height and leave it one unit
    // tall.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (sized) launcher_child_auto_height(name, width);
    else ImGui::BeginChild(name, ImVec2(width, 240));
    ImGui::PopStyleColor();
}

void settings_view(LauncherModel* m, const LauncherTheme& th)
{
    const float gap = 16;
    // Two equal columns with the gap between them: 1016 units of width give 500 each.
    const float colw = (ImGui::GetContentRegionAvail().x - gap) / 2;
    const char* const* list = launcher_ui_profile_panels(m->profile, 1);
    if (!list) return;
    const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
    const bool video = shown(m, "video", 1), audio = shown(m, "audio", 1);
    const ImVec2 origin = ImGui::GetCursorPos();
    float left_bottom = origin.y, right_bottom = origin.y, right_x = origin.x + colw + gap;
    if (video) {
        const bool sized = launcher_ui_video_sizes_itself(m);
        column_child("set_l", colw, sized);
        draw_panel(m, th, "video");
        if (sized) launcher_child_auto_height_end();
        else ImGui::EndChild();
        // Read straight after the child ends, while it is still the last item. The screen position
        // becomes a window-local one, the kind SetCursorPos takes: with the window at 100 and
        // scrolled by 40, a child ending at screen y 300 ends at 240.
        left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        if (audio) ImGui::SameLine(0, gap);
    }
    bool right_column = false;
    if (audio) {
        right_x = ImGui::GetCursorPosX();
        const bool sized = launcher_ui_audio_sizes_itself(m);
        column_child("set_r", colw, sized);
        draw_panel(m, th, "audio");
        if (sized) launcher_child_auto_height_end();
        else ImGui::EndChild();
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        right_column = true;
    }
    bool put_right = false;
    for (int i = 0; list[i]; ++i) {
        const char* id = list[i];
        if (!id[0] || !std::strcmp(id, "video") || !std::strcmp(id, "audio")) continue;
        // Outside the psx profile the hotkeys panel is drawn after the loop, below the columns, so
        // it is skipped here to avoid drawing it twice.
        if (!psx && !std::strcmp(id, "hotkeys")) continue;
        const LauncherPanel* p = launcher_panel_find(id);
        if (!p || !shown(m, id, 1)) continue;
        if (!(p->column == 1 || (psx && !std::strcmp(id, "hotkeys")))) continue;
        if (right_column) {
            // Each panel goes one gap below the last bottom edge in this column, and right_bottom
            // then moves down for the next. The child's name includes the panel id because the
            // measured height is stored by name; a shared name would mix the heights up.
            ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
            char name[64];
            std::snprintf(name, sizeof name, "set_r_%s", id);
            column_child(name, colw, true);
            draw_panel(m, th, id);
            launcher_child_auto_height_end();
            right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
            put_right = true;
        } else {
            draw_panel(m, th, id);
        }
    }
    if (put_right) {
        // Continues from the left edge below the lower of the two columns, so the hotkeys panel
        // can't land on either. Bottoms at 420 and 610 put the cursor at 626.
        ImGui::SetCursorPos(ImVec2(origin.x, std::max(left_bottom, right_bottom) + gap));
        ImGui::Dummy(ImVec2(0, 0));
    }
    if (!psx && shown(m, "hotkeys", 1)) draw_panel(m, th, "hotkeys");
}

void assist_page(LauncherModel* m, const LauncherTheme& th)
{
    launcher_child_auto_height("assist_tools_page", 0, true);
    eyebrow("ASSIST TOOLS / CHEATS");
    bool on = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
    ImGui::TextWrapped("%s", m->assist_page_text && m->assist_page_text[0]
                                 ? m->assist_page_text
                                 : "This optional host mode enables game-specific convenience features. The game window "
                                   "should disclose when it is active.");
    ImGui::PopStyleColor();
    // The slider needs a real range, so equal or reversed limits hide the whole section.
    if (m->fast_forward_min < m->fast_forward_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(colv(th, 10), "%s", tr("FAST-FORWARD SPEED"));
        ImGui::TextColored(colv(th, 12), "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        int v = m->settings.fast_forward_speed;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &v, m->fast_forward_min, m->fast_forward_max, "%dx"))
            m->settings.fast_forward_speed = v;
    }
    if (m->assist_count > 0) {
        ImGui::Dummy(ImVec2(0, 8));
        const bool avail = m->assist_supported != 0;
        ImGui::TextColored(colv(th, 10), "%s", avail ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
        ImGui::TextColored(colv(th, 12), "%s",
                           avail ? "Global controls; they only operate while Assist Tools is enabled."
                                 : "Press a controller button or chord.");
        if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
            ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
            ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
            ImGui::TableHeadersRow();
            // At most eight rows are drawn, even if the model reports more. PushID keeps the rows
            // apart: ImGui identifies a button by its label, and several rows may read
            // "(unbound)".
            for (int i = 0; i < m->assist_count && i < 8; ++i) {
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(m->assist_labels && m->assist_labels[i] ? m->assist_labels[i] : "");
                ImGui::TableNextColumn();
                // kcap and pcap differ in capture_pad, so a row asks for a key or for a button but
                // not both. The keyboard button shows the key's name only if the stored scancode
                // is non-zero and SDL has a name for it.
                const bool kcap = m->capture_active && m->assist_capture && !m->capture_pad && m->capture_action == i;
                const char* kname = sdl3::SDL_GetScancodeName(m->settings.assist_keys[i]);
                if (ImGui::Button(kcap ? "[ press a key... ]"
                                       : (m->settings.assist_keys[i] && kname && kname[0]) ? kname : tr("(unbound)"),
                                  ImVec2(170, 0)))
                    launcher_model_begin_assist_capture(m, i, 0);
                ImGui::TableNextColumn();
                const bool pcap = m->capture_active && m->assist_capture && m->capture_pad && m->capture_action == i;
                char label[48];
                settings_pad_label(m->settings.assist_pads[i], label, sizeof label);
                if (ImGui::Button(pcap ? "[ press a button... ]" : label, ImVec2(170, 0)))
                    launcher_model_begin_assist_capture(m, i, 1);
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (ImGui::Button(avail ? "Reset Assist Controls" : "Reset Host Shortcuts")) launcher_model_reset_assist_bindings(m);
        if (m->capture_active && m->assist_capture) ImGui::TextColored(colv(th, 14), "Listening... (Esc cancels)");
    }
    launcher_child_auto_height_end();
}

void credits_page(LauncherModel* m, const LauncherTheme& th)
{
    launcher_child_auto_height("credits_page", 0, true);
    eyebrow("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 11));
    // The supplied text goes through "%s", so a percent sign in it is printed and not read as a
    // format.
    ImGui::TextWrapped("%s", m->credits_text && m->credits_text[0] ? m->credits_text
                                                                   : "Credits have not been supplied for this title.");
    ImGui::PopStyleColor();
    launcher_child_auto_height_end();
}

void footer(LauncherModel* m, const LauncherTheme& th)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + W, a.y + 1.5f), col(th, 6, 0.2f), col(th, 10, 0.7f), col(th, 10, 0.7f),
                                col(th, 6, 0.2f));
    const float row_top = a.y + 1.5f + 22.25f;
    const float x0 = a.x;
    const ImVec2 win = ImGui::GetWindowPos();
    if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        // The footer row is 46 tall, the height of PLAY, and smaller controls are centred in it: a
        // 34-unit button starts (46 - 34) / 2 = 6 down.
        ImGui::SetCursorScreenPos(ImVec2(x0, row_top + 6));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }
    if (m->view == 0) {
        const float fh = ImGui::GetFrameHeight();
        ImGui::SetCursorScreenPos(ImVec2(x0, row_top + (46 - fh) / 2));
        // The checkbox works on a copy. A click only sends a request, and the tick is read from
        // the setting again on the next frame.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    }
    if (m->view == 3) {
        draw_netplay_footer(m, th, x0, W, row_top);
    } else if (m->view == 7) {
        draw_lobby_footer(m, th, x0, W, row_top);
    } else {
        if (m->view <= 2 && np_table(m)) {
            // 210 is the width of PLAY, and 182 is this button's 170 plus a gap of 12 between
            // them.
            ImGui::SetCursorScreenPos(ImVec2(x0 + W - 210 - 182, row_top));
            if (ImGui::Button(tr("NETPLAY"), ImVec2(170, 46))) {
                m->lobby_auto_open = 0;
                np_clean_utf8("Connecting to lobby server\u2026", m->np.status, sizeof m->np.status);
                launcher_model_set_view(m, 3);
            }
        }
        // Backspace, or the pad's Start or right face button, moves the focus to PLAY, unless a modal
        // dialog is open: that keeps the keyboard and the pad until one of its buttons answers it
        // (Space would otherwise start the game behind the question). Escape is not one of them.
        const bool to_play = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) ||
                             launcher_ui_pad_start_or_east_pressed();
        // The focus request applies to the next widget submitted, so no other widget may come
        // between this line and the button in neon_cta.
        if (to_play && !ImGui::GetTopMostPopupModal()) ImGui::SetKeyboardFocusHere();
        ImGui::SetCursorScreenPos(ImVec2(x0 + W - 210, row_top));
        // PLAY stays clickable when the BIOS is what blocks the launch, so that the click can open
        // the BIOS prompt. Other blockers disable it and give the reason in the tooltip.
        const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
        s_facts.play_x = x0 + W - 210 - win.x + win.x;
        s_facts.play_y = row_top;
        s_facts.play_w = 210;
        s_facts.play_h = 46;
        s_facts.play_enabled = enabled ? 1 : 0;
        if (enabled && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
        const bool clicked = neon_cta("##play", tr("PLAY"), 210, 46, enabled);
        if (!enabled) {
            const std::string why = launcher_ui_play_blocker_text(m);
            launcher_item_tooltip("%s", why.c_str());
        }
        if (clicked) {
            // The BIOS question comes first, so no patch is prepared while it is open. If
            // preparing fails with a patch selected, the Mods view opens; with none selected the
            // view stays as it is.
            if (launcher_model_bios_blocks_play(m)) {
                launcher_model_bios_play_prompt(m);
            } else if (launcher_model_prepare_rom_patch(m)) {
                launcher_ui_play_commit(m);
            } else if (m->settings.rom_patch_path[0]) {
                launcher_model_set_view(m, 4);
            }
        }
    }
}

}  // namespace

// The pointer refers to static storage that the next draw_ui call clears and refills, so copy any
// values that must outlast the frame.
const LauncherUiFrameFacts* launcher_ui_frame_facts(void) { return &s_facts; }

std::string launcher_ui_play_blocker_text(const LauncherModel* m)
{
    if (!m || launcher_model_can_launch(m)) return std::string();
    // The BIOS is reported before any problem with the game file. A null model, or one that can
    // launch, has already returned an empty string.
    if (m->bios_offered && !m->bios_usable) return "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
    const char* noun = m->media_noun[0] ? m->media_noun : "ROM";
    const bool disc = m->profile && m->profile->is_disc;
    const int verdict = m->disc_verify.verdict;
    // In this order: no usable game file, a disc that did not verify, then any other blocker, which
    // is a setup job still running when there is one.
    const char* fmt = "Select a valid %s first";
    // A loaded file whose serial reads "--" counts as no file. Otherwise a disc profile with
    // verdict 0 or 3 asks for a verified disc: with the noun "Disc" the text is "Select a verified
    // Disc first".
    const bool no_file = !m->rom_loaded || std::strcmp(m->disc_verify.serial, "--") == 0;
    if (!no_file && disc && (verdict == 0 || verdict == 3)) fmt = "Select a verified %s first";
    else if (!no_file && m->job_running) return "Wait for the current setup job to finish";
    char buf[320];
    std::snprintf(buf, sizeof buf, fmt, noun);
    return buf;
}

// Returns 1 and sets m->result when the launch may go ahead, which is at once if there is no
// provider or it has no commit call. On a refusal it returns 0 and leaves m->result alone, so the
// launcher stays open.
int launcher_ui_play_commit(LauncherModel* m)
{
    const VarnokLauncherCModProvider* prov = m->mod_provider;
    if (!prov || !prov->commit) {
        m->result = 1;
        return 1;
    }
    // The selected mods are committed for this disc before the game starts; a refusal keeps the
    // launcher open with the provider's reason in the error line the game panel shows.
    if (prov->commit(prov->user, launcher_model_effective_rom_path(m))) {
        m->result = 1;
        return 1;
    }
    const char* why = prov->error ? prov->error(prov->user) : nullptr;
    lm_copy_text(m->rom_patch_status, sizeof m->rom_patch_status, why && why[0] ? why : "The mod operation failed.");
    return 0;
}

// An invisible button handles the input, and the look is painted over its rectangle through the
// draw list. Painting adds no items, so the button is still the last item on return and footer can
// attach its tooltip to it. The theme comes from g_th, which must be set before this is called.
bool neon_cta(const char* id, const char* label, float w, float h, bool enabled)
{
    const LauncherTheme& th = *g_th;
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + h);
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h)) && enabled;
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = th.metrics[4];
    const float e = hovered ? 0.16f : 0.10f;
    const float grow[6] = {12, 10, 8, 6, 4, 2};
    // Six rounded rectangles shrink from 12 units outside the button to 2 while their strength
    // rises from a sixth of e to all of it, so the glow gets denser towards the edge. Adding the
    // growth to the radius keeps the corners concentric.
    for (int k = 1; k <= 6; ++k) {
        const float g = grow[k - 1];
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g), col(th, 7, e * (float)k / 6.0f), r + g);
    }
    dl->AddRectFilled(a, b, col(th, 8), r);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(ImVec2(a.x, a.y + 1), ImVec2(b.x, b.y - 1), col(th, 7), col(th, 7), col(th, 8), col(th, 8));
    dl->PopClipRect();
    dl->AddRect(a, b, col(th, 7, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused) dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col(th, 15), r + 2, 0, th.extra[2]);
    // The measurement ignores anything after "##", and AddText stops at the same point, so the
    // width used for centring matches the text drawn.
    const ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
    // The arrow is 11 wide with 10 between it and the text. A label 50 wide makes 71, so in a 210
    // button the arrow starts at 69.5 and the text at 90.5.
    const float total = 11 + 10 + ts.x;
    const float x = a.x + (w - total) / 2, cy = a.y + h / 2;
    dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11, cy), col(th, 9));
    dl->AddText(ImVec2(x + 21, cy - ts.y / 2), col(th, 9), label, ImGui::FindRenderedTextEnd(label));
    if (!enabled) ImGui::EndDisabled();  // drawn inside the disabled block: faded
    return clicked;
}

void draw_ui(LauncherModel* m, const LauncherTheme& th, float width, float)
{
    s_facts = LauncherUiFrameFacts{};
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    backdrop(th);
    // The window must be transparent or it would hide the backdrop, which lies on the list behind
    // all windows. Begin has already used the colour by the time it is popped.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    // Called before the header, the first code here to read m->view, so a view change made in it
    // shows in the same frame.
    np_lobby_view_switch(m);
    header(m, th);
    divider(th);
    // Keeps 92 units for the footer, whose row starts 23.75 down and is 46 tall. With 600 left the
    // body gets 508; a very short window still gives it 80.
    const float body_h = std::max(ImGui::GetContentRegionAvail().y - 92, 80.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0, body_h), false);
    ImGui::PopStyleColor();
    // The model's error line: the dashboard's game panel and the Mods page's ROM patch box show it
    // in their own place; the settings and a Mods page without that box show it above their panels.
    if (m->rom_patch_status[0] && (m->view == 1 || (m->view == 4 && !m->rom_patch_offered))) {
        ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 14));
        ImGui::TextWrapped("%s", m->rom_patch_status);
        ImGui::PopStyleColor();
    }
    switch (m->view) {
    case 0: dashboard(m, th, width); break;
    case 1: settings_view(m, th); break;
    case 2:
        if (shown(m, "controller_config", 2)) draw_panel(m, th, "controller_config");
        break;
    case 3: draw_netplay_page(m, th); break;
    case 4: draw_mods(m, th); break;
    case 5: assist_page(m, th); break;
    case 6: credits_page(m, th); break;
    case 7: draw_lobby(m, th); break;
    default: break;
    }
    // ImGui requires EndChild whatever BeginChild returned, which is why that result isn't tested.
    ImGui::EndChild();
    footer(m, th);
    // The dialogs are submitted outside the view switch and after the body child has ended, so
    // they can appear over any view.
    launcher_ui_draw_dialogs(m, th);
    draw_netplay_dialogs(m, th);
    launcher_ui_draw_setup_window(m, th);
    launcher_ui_draw_browser(m, th);
    ImGui::End();
}
