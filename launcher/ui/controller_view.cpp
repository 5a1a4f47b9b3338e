// The Controller view: one player's input source, gamepad profile actions (rename, delete, save),
// deadzone, mouse, motion meter, camera keys, the bindings tables (the console's 8 x 3 tables in the
// Map All order, or the generic grid with its own Auto Map), light gun and host shortcuts. Every
// change goes through the model and bindings operations; capture routing completes the captures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "host/sdl3/adapter.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }
// GetColorU32 also applies ImGui's current style alpha, so drawn shapes fade together with the
// widgets around them.
ImU32 col(const LauncherTheme& th, int i) { return ImGui::GetColorU32(colv(th, i)); }

// One rename dialog and buffer serve all players, since the view shows one player at a time. The
// flag both opens the dialog and receives the click on its close button.
bool s_rename_open = false;
char s_rename_buf[64];
bool s_snes_rename_open = false;
char s_snes_rename_buf[64];
// ImGui time, in seconds, until which the saved message is shown; gamepad and keyboard profiles
// have separate timers.
double s_profile_saved_until = 0, s_kb_profile_saved_until = 0;
// The index of the next button Auto Map will ask for and the player it runs for; -1 in both means
// idle. The index moves on as soon as a capture starts, so the button being captured is one behind
// it.
int s_automap_i = -1, s_automap_player = -1;

// Both tables are indexed by camera action, the same number that camera_index and camera_labels
// use, so their order must stay in step.
const char* const kActionLabels[12] = {"Look up",   "Look down", "Look left",       "Look right",      "Roll left",  "Roll right",
                                       "Zoom in",   "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-",
                                      "-",              "-",                "-",                "-",                 "-", "-"};

const char* profile_id(const LauncherModel* m) { return m->profile && m->profile->id ? m->profile->id : ""; }
bool is_profile(const LauncherModel* m, const char* id) { return std::strcmp(profile_id(m), id) == 0; }

const char* action_label(const LauncherModel* m, int action)
{
    if (!m->profile || !m->profile->buttons) return "?";
    // Button ids need not equal their position in the profile, so the label is searched for by id.
    // An unknown id or a button without a name shows a question mark.
    for (int i = 0; i < m->profile->button_count; ++i)
        if (m->profile->buttons[i].id == action) return m->profile->buttons[i].name ? m->profile->buttons[i].name : "?";
    return "?";
}

// Each region_begin needs its region_end on every path, as both wrap one auto-height ImGui child.
bool region_begin(const char* id) { return launcher_child_auto_height(id, 0, true); }
void region_end() { launcher_child_auto_height_end(); }

// Draws a label level with the text inside the next widget and stays on the line, so the caller's
// widget follows directly.
void row_label(const LauncherTheme& th, const char* text)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, 12), "%s", text);
    ImGui::SameLine(0, th.metrics[2]);
}

const char* scancode_label(int32_t code)
{
    if (code < 1) return tr("(unbound)");
    const char* n = sdl3::SDL_GetScancodeName(code);
    // A code SDL has no name for reads as unbound too, so a button is not left with an empty
    // label.
    return n && n[0] ? n : tr("(unbound)");
}

bool pad_at_rest(const LauncherModel* m, int pl)
{
    // A player without a connected pad counts as at rest, so a capture or Auto Map does not wait
    // for a release that cannot come.
    return !m->pad_instance_id[pl] || launcher_input_gamepad_at_rest(m->pad_instance_id[pl]);
}

// ---- regions ----

void rename_modal(LauncherModel* m, int pl)
{
    // ImGui finds the popup by its title, so OpenPopup and BeginPopupModal must use the same
    // translated text.
    if (s_rename_open) ImGui::OpenPopup(tr("Rename Gamepad"));
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // When this returns false the popup is not drawn and EndPopup must not be called. The close
    // button clears s_rename_open through the pointer.
    if (!ImGui::BeginPopupModal(tr("Rename Gamepad"), &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr("Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Read once, so BeginDisabled and EndDisabled stay paired.
    const bool empty = s_rename_buf[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    // Enter in the text field does not go through the disabled OK button, so the empty name has to
    // be refused here as well.
    if ((ok || enter) && !empty) {
        launcher_binds_rename_psx_gamepad(m, pl + 1, s_rename_buf);
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Works like rename_modal, but with its own flag, buffer and popup title, so the two dialogs
// cannot open each other. The name goes to the SNES gamepad operation.
void snes_rename_modal(LauncherModel* m, int pl)
{
    if (s_snes_rename_open) ImGui::OpenPopup("Rename Controller");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Rename Controller", &s_snes_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Display name for this controller:");
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##snes_rename_pad", s_snes_rename_buf, sizeof s_snes_rename_buf,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        s_snes_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool empty = s_snes_rename_buf[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    if ((ok || enter) && !empty) {
        launcher_binds_rename_snes_gamepad(m, pl + 1, s_snes_rename_buf);
        s_snes_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void source_region(LauncherModel* m, const LauncherTheme& th, int pl)
{
    const bool psx = is_profile(m, "psx");
    const bool pad = m->settings.player_source[pl] == 2;
    const bool has_guid = m->settings.pad_guid[pl][0] != '\0';
    // Runs before anything is drawn so that the name can appear in this frame; while the name
    // stays empty, the next frame asks again.
    if (psx && pad && has_guid && !m->pad_name[pl][0]) launcher_binds_hydrate_psx_pad_names(m);
    region_begin("cfg_src");
    ImGui::TextColored(colv(th, 10), "%s %d", tr("CONTROLLER - PLAYER"), pl + 1);
    row_label(th, tr("Input source"));
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, pl)))) {
        draw_source_selectables(m, pl);
        ImGui::EndCombo();
    }
    // Built from values read before the source combo, so changing the source inside the combo
    // cannot unbalance the disabled blocks below. The buttons follow the new source on the next
    // frame.
    const bool usable = pad && has_guid;
    if (psx) {
        ImGui::SameLine();
        if (!usable) ImGui::BeginDisabled();
        if (ImGui::Button(tr("Rename Gamepad"))) {
            // The dialog starts from the current name, copied into the edit buffer; the model
            // changes only when the dialog is confirmed.
            lm_copy_text(s_rename_buf, sizeof s_rename_buf, m->pad_name[pl]);
            s_rename_open = true;
        }
        // Places the 130 wide button against the right edge: with the content ending at 800 it
        // starts at 670.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 130));
        if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, pl + 1);
        if (!usable) ImGui::EndDisabled();
        // Called after EndDisabled, so the dialog does not inherit the greyed state of the
        // buttons.
        rename_modal(m, pl);
    } else if (is_profile(m, "snes")) {
        ImGui::SameLine();
        if (!usable) ImGui::BeginDisabled();
        if (ImGui::Button("Save Profile")) launcher_binds_save_snes_gamepad(m, pl + 1);
        if (usable && ImGui::IsItemHovered())
            ImGui::SetTooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (ImGui::Button("Rename")) {
            lm_copy_text(s_snes_rename_buf, sizeof s_snes_rename_buf, m->pad_name[pl]);
            s_snes_rename_open = true;
        }
        const float edge = ImGui::GetWindowContentRegionMax().x - 130;
        // An offset of 0 tells SameLine to continue right behind the previous button, which
        // happens when the row is too narrow for right alignment.
        ImGui::SameLine(edge > ImGui::GetCursorPosX() ? edge : 0.0f);
        if (ImGui::Button("Delete Profile", ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, pl + 1);
        if (usable && ImGui::IsItemHovered()) ImGui::SetTooltip("Forget this controller's saved profile. The mapping in use is not changed.");
        if (!usable) ImGui::EndDisabled();
        snes_rename_modal(m, pl);
    }
    row_label(th, tr("Deadzone"));
    int delta = 0;
    stepper("dz", m->settings.pad_deadzone[pl], &delta);
    // The stepper only reports the step that was clicked; the model applies it to the stored
    // deadzone.
    if (delta) launcher_model_deadzone_delta(m, pl, delta);
    region_end();
}

void mouse_region(LauncherModel* m, const LauncherTheme& th)
{
    region_begin("cfg_mouse");
    eyebrow("MOUSE");
    row_label(th, tr("Sensitivity"));
    ImGui::SetNextItemWidth(200);
    // ImGui edits a local copy and the model is told only when the slider moved, so the setting
    // changes in one place.
    float sens = m->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    // The checkboxes flip these copies while the model flips its own flag, once per click; the
    // copies are read again from the settings in the next frame.
    bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
    const char* names[3] = {"Left click", "Right click", "Middle click"};
    // Without a profile the count is 0 and the lists offer None alone.
    const int count = m->profile ? m->profile->button_count : 0;
    for (int b = 0; b < 3; ++b) {
        ImGui::PushID(b);
        row_label(th, tr(names[b]));
        const int bind = m->settings.mouse_bind[b];
        ImGui::SetNextItemWidth(200);
        if (ImGui::BeginCombo("##mbtn", bind < 0 || bind >= count ? tr("None") : action_label(m, bind))) {
            // A negative binding means the mouse button does nothing.
            if (ImGui::Selectable(tr("None"), bind < 0)) launcher_model_set_mouse_bind(m, b, -1);
            for (int a = 0; a < count; ++a) {
                // The index keeps entries apart for ImGui when two buttons carry the same name or
                // both show the question mark.
                ImGui::PushID(a);
                const LauncherButton& btn = m->profile->buttons[a];
                if (ImGui::Selectable(btn.name ? btn.name : "?", bind == btn.id)) launcher_model_set_mouse_bind(m, b, btn.id);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    region_end();
}

void motion_region(LauncherModel* m, const LauncherTheme& th)
{
    region_begin("cfg_motion");
    eyebrow("MOTION");
    row_label(th, tr("Gyro sensitivity"));
    ImGui::SetNextItemWidth(200);
    float sens = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
    const ConnectedPad* matched = nullptr;
    // Motion belongs to player 1, slot 0, and only when its source is a gamepad. The first pad
    // that matches by instance id or by GUID is taken.
    if (m->settings.player_source[0] == 2) {
        for (int i = 0; i < g_pad_count && !matched; ++i) {
            const ConnectedPad& p = g_pads[i];
            if ((m->pad_instance_id[0] && (int32_t)p.instance_id == m->pad_instance_id[0]) ||
                (m->settings.pad_guid[0][0] && std::strcmp(p.guid, m->settings.pad_guid[0]) == 0))
                matched = &p;
        }
    }
    const bool gyro = matched && matched->gyro_valid;
    // Without a gyro the rate is 0, so the meter still draws, with its marker in the middle.
    const float rate = gyro ? matched->gyro_z : 0.0f;
    ImGui::TextUnformatted(!matched ? tr("No gyro controller detected")
                           : !gyro  ? tr("Selected controller has no gyro sensor")
                                    : matched->name);
    // Turns the rate into the meter's range. At sensitivity 1, a rate of -3 rad/s gives 384, a
    // quarter of the range, and the limit is reached at 12 rad/s. The negative factor makes a
    // negative rate move the marker to the right.
    const float output = std::clamp(rate * -128.0f * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    const float norm = output / 1536.0f;
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + h);
    // Reserves the meter's space in the layout, as draw list shapes take none. ImGui does not
    // accept an item of zero width here, hence the minimum of 1.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = th.metrics[4];
    dl->AddRectFilled(a, b, col(th, 4), r);
    dl->AddRect(a, b, col(th, 6), r, 0, 1.0f);
    const float c = a.x + w / 2;
    // Half the width stands for the full output, so ticks at 0.2 and 0.4 of the width mark 40 and
    // 80 percent of it on each side.
    for (float k : {-0.4f, -0.2f, 0.2f, 0.4f}) dl->AddLine(ImVec2(c + k * w, a.y + 7), ImVec2(c + k * w, b.y - 7), col(th, 6), 1.0f);
    dl->AddLine(ImVec2(c, a.y + 7), ImVec2(c, b.y - 7), col(th, 12), 2.0f);
    // With a meter 360 wide, a norm of 0.25 puts the marker 45 to the right of the centre.
    const float x = c + 0.5f * w * norm;
    // The bar grows from the centre to either side; min and max keep its left corner first when
    // the output is negative.
    if (norm != 0.0f) dl->AddRectFilled(ImVec2(std::min(c, x), a.y + 9), ImVec2(std::max(c, x), b.y - 9), col(th, 7), 3.0f);
    dl->AddLine(ImVec2(x, a.y + 3), ImVec2(x, b.y - 3), col(th, gyro ? 13 : 14), 3.0f);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
    ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback."));
    ImGui::PopStyleColor();
    region_end();
}

// Asks the mod provider for its features until one is both enabled and has a non-zero reserved
// field. A missing provider or callback means no, which hides the camera region.
bool camera_feature_enabled(const LauncherModel* m)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        VarnokLauncherCModFeature f;
        // Cleared for each feature, so fields the provider does not fill read as 0 and not as
        // leftovers from the previous one.
        std::memset(&f, 0, sizeof f);
        if (p->feature_get(p->user, i, &f) && f.enabled && f.reserved) return true;
    }
    return false;
}

void camera_region(LauncherModel* m, const LauncherTheme& th)
{
    // Brings the camera key labels up to date before the table below reads them.
    launcher_binds_refresh_camera(m);
    region_begin("cfg_camera");
    eyebrow("3D CAMERA");
    ImGui::TextColored(colv(th, 12), "%s",
                       "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard actions use the numpad.");
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int k = 0; k < 12; ++k) {
            ImGui::PushID(k);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kActionLabels[k]);
            ImGui::TableNextColumn();
            // Kept in a local because a click on the button changes the capture state; the colour
            // pushed before the button must be popped by the same answer.
            const bool wait = m->camera_capture && m->camera_index == k;
            if (wait) ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 7));
            if (ImGui::Button(wait ? "[ press a key... ]" : m->camera_labels[k], ImVec2(-1, 0))) launcher_model_begin_camera_capture(m, k);
            if (wait) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::TextColored(colv(th, 12), "%s", kPadDefaults[k]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
    if (m->camera_capture) ImGui::TextColored(colv(th, 14), "Listening... (Esc cancels)");
    region_end();
}

// The console's 8 x 3 tables: row r shows the actions at bind-order positions r, 8 + r and 16 + r.
void psx_binds_region(LauncherModel* m, const LauncherTheme& th, int pl)
{
    // A gamepad source without a GUID has no pad to bind, so the keyboard table is shown instead.
    const bool pad = m->settings.player_source[pl] == 2 && m->settings.pad_guid[pl][0];
    region_begin("cfg_binds");
    if (pad)
        ImGui::TextColored(colv(th, 10), "GAMEPAD BINDINGS - PLAYER %d", pl + 1);
    else {
        ImGui::TextColored(colv(th, 10), "KEYBOARD BINDINGS - PLAYER %d", pl + 1);
        ImGui::SameLine(0, 0);
        ImGui::TextColored(colv(th, 12), "  (right-click a bind for an alternate)");
    }
    float L = 0;
    // The widest label sets the label width for all three columns, with 20 to spare and at least
    // 90. A widest label of 60 gives 90, and a column of 90 + 140 + 16 = 246, where 140 is the
    // button.
    for (int i = 0; i < 24; ++i) L = std::max(L, ImGui::CalcTextSize(action_label(m, kPsxGamepadBindOrder[i])).x);
    L = std::max(L + 20, 90.0f);
    const float column = L + 140 + 16;
    // Two table ids, so ImGui keeps separate state for the gamepad and the keyboard table.
    if (ImGui::BeginTable(pad ? "psx_pad_binds" : "psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                // Positions run down the columns: row 2 of the second column is position 10.
                // Reading down, the table therefore follows the bind order.
                const int a = kPsxGamepadBindOrder[r + 8 * c];
                const char* label = action_label(m, a);
                // The action id separates the buttons for ImGui, since many of them can show the
                // same text, such as the unbound marker.
                ImGui::PushID(a);
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(colv(th, 12), "%s", label);
                // The gap fills the label up to L, so the buttons line up: with L at 90, a label
                // 40 wide is followed by 50.
                ImGui::SameLine(0, std::max(6.0f, L - ImGui::CalcTextSize(label).x));
                if (pad) {
                    // Read before the button is drawn, so the push and the pop of the colour agree
                    // even when the click starts a capture.
                    const bool wait = m->capture_active && m->capture_pad && !m->assist_capture && m->capture_action == a;
                    const char* text = m->pad_labels[pl][a][0] ? m->pad_labels[pl][a] : tr("(unbound)");
                    if (wait) {
                        text = launcher_capture_awaiting_release() ? "[ release button... ]" : "[ press a button... ]";
                        ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 7));
                    }
                    if (ImGui::Button(text, ImVec2(140, 0))) {
                        // Picking one action ends a Map All run; otherwise the finished capture
                        // would advance to the next action instead of stopping.
                        m->map_all_active = 0;
                        launcher_capture_set_await_release(0);
                        launcher_model_begin_pad_capture(m, a);
                        // A button still held now would be taken as the answer, so it has to be
                        // released first. The check follows the begin call because the wait
                        // matters only if a capture really started.
                        if (m->capture_active && !pad_at_rest(m, pl)) launcher_capture_set_await_release(1);
                    }
                    if (wait) ImGui::PopStyleColor();
                } else {
                    const bool wait = m->capture_active && !m->capture_pad && !m->assist_capture && m->capture_action == a;
                    const char* text = m->key_labels[pl][a][0] ? m->key_labels[pl][a] : tr("(unbound)");
                    if (wait) {
                        text = m->capture_alt ? "[ press an alt... ]" : "[ press a key... ]";
                        ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 7));
                    }
                    if (ImGui::Button(text, ImVec2(140, 0))) {
                        m->map_all_active = 0;
                        launcher_model_begin_capture_slot(m, a, 0);
                    }
                    // ImGui buttons react to the left mouse button, so the right click is tested
                    // by hand. It captures into slot 1, the alternate, while the left click fills
                    // slot 0.
                    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
                        m->map_all_active = 0;
                        launcher_model_begin_capture_slot(m, a, 1);
                    }
                    if (wait) ImGui::PopStyleColor();
                    const char* alt = m->key_alt_labels[pl][a];
                    // An alternate label may be empty or carry the unbound marker, in English or
                    // translated; none of these count as bound.
                    const bool has_alt = alt[0] && std::strcmp(alt, "(unbound)") != 0 && std::strcmp(alt, tr("(unbound)")) != 0;
                    if (!wait && has_alt) {
                        // The button is still ImGui's last item here, so its rectangle gives the
                        // corner for the dot that marks an alternate. An item drawn in between
                        // would move the dot.
                        const ImVec2 tr_corner(ImGui::GetItemRectMax().x, ImGui::GetItemRectMin().y);
                        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(tr_corner.x - 6, tr_corner.y + 6), 2.5f, col(th, 10));
                    }
                    if (ImGui::IsItemHovered()) {
                        if (has_alt)
                            ImGui::SetTooltip("Alternate: %s\nRight-click to rebind it (key or mouse button)", alt);
                        else
                            ImGui::SetTooltip("No alternate bound\nRight-click to set one (key or mouse button)");
                    }
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(tr("Map All Bindings"))) {
        launcher_capture_set_await_release(0);
        launcher_model_begin_map_all(m);
        // The same order as for a single action: clear the old wait, start, then wait for release
        // if the pad is in use. Keyboard runs need no wait because capture routing skips key
        // repeats.
        if (pad && m->capture_active && !pad_at_rest(m, pl)) launcher_capture_set_await_release(1);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, pl + 1);
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120));
    // Bindings are stored per source, so the table on show decides whether the gamepad or the
    // keyboard profile is saved; the message then stays for 2.5 seconds.
    if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
        if (pad) {
            launcher_binds_save_psx_gamepad(m, pl + 1);
            s_profile_saved_until = ImGui::GetTime() + 2.5;
        } else {
            launcher_binds_save_psx_keyboard(m, pl + 1);
            s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
        }
    }
    // Evaluated after the buttons, so a capture started in this frame already shows its prompt. It
    // must match the table on show: a key capture gives no prompt under the gamepad table.
    const bool capturing = m->capture_active && !m->assist_capture && (m->capture_pad != 0) == pad;
    if (capturing) {
        // The range test keeps a capture for something outside the 24 console actions from showing
        // a wrong label.
        const char* label = m->capture_action >= 0 && m->capture_action < 24 ? action_label(m, m->capture_action) : "?";
        const char* suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        if (pad && launcher_capture_awaiting_release())
            ImGui::TextColored(colv(th, 14), "Release Button (Esc cancels)%s", suffix);
        else if (pad)
            ImGui::TextColored(colv(th, 14), "Map an input to %s (Esc cancels)%s", label, suffix);
        else
            ImGui::TextColored(colv(th, 14), "Map %s to %s (Esc cancels)%s", m->capture_alt ? "an alternate key / mouse button" : "a key",
                               label, suffix);
    }
    // Uses the timer of the table on show, so switching the source hides the other profile's
    // message.
    if (ImGui::GetTime() < (pad ? s_profile_saved_until : s_kb_profile_saved_until))
        ImGui::TextColored(colv(th, 10), "%s", tr("Input Profile Saved!"));
    region_end();
}

// Profiles other than the console's: one to four columns, or the profile's grid; its own Auto Map.
void generic_binds_region(LauncherModel* m, const LauncherTheme& th, int pl)
{
    // When set, bindings are read straight from the settings arrays and have one key slot;
    // otherwise the labels prepared by the bindings code are shown, with as many slots as the
    // profile has.
    const bool host = m->bind_table_offered != 0;
    const int slots = host ? 1 : std::max(1, m->profile ? m->profile->key_slots : 1);
    // Runs before the labels are drawn, so a binding captured since the last frame shows up at
    // once.
    launcher_binds_refresh(m);
    const bool pad_binds = m->profile && m->profile->pad_binds_offered;
    const bool pad_column = (pad_binds || host) && m->settings.player_source[pl] == 2;
    region_begin("cfg_binds");
    ImGui::TextColored(colv(th, 10), (!pad_binds && !host) ? "KEYBOARD BINDINGS - PLAYER %d" : "INPUT BINDINGS - PLAYER %d", pl + 1);
    // Kept within the profile's button list, and 0 without a profile. The table and the Auto Map
    // steps below rely on this before they touch m->profile->buttons.
    const int count = std::clamp(launcher_model_active_button_count(m, pl), 0, m->profile ? m->profile->button_count : 0);
    float L = 0;
    for (int a = 0; a < count; ++a) L = std::max(L, ImGui::CalcTextSize(m->profile->buttons[a].name).x);
    L = std::max(L + 20, 70.0f);
    // Room for the label, the buttons and a gap of 16: two 118 wide key buttons with 6 between
    // them, or one of 160.
    const float column = slots >= 2 ? L + 118 + 6 + 118 + 16 : L + 160 + 16;
    // As many whole columns as fit, from 1 to 4. With L at 70 and one slot a column is 246 wide,
    // so a width of 800 holds 3.
    const int cols = std::clamp((int)std::floor(ImGui::GetContentRegionAvail().x / column), 1, 4);
    if (count > 0 && ImGui::BeginTable("binds", cols, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < cols; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column);
        for (int i = 0; i < count; ++i) {
            // Wraps to a new row after the last column, so these buttons fill row by row, unlike
            // the console's tables.
            ImGui::TableNextColumn();
            const LauncherButton& btn = m->profile->buttons[i];
            const int a = btn.id;
            ImGui::PushID(a);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(colv(th, 12), "%s", btn.name);
            ImGui::SameLine(0, std::max(6.0f, L - ImGui::CalcTextSize(btn.name).x));
            if (pad_column) {
                char label[48];
                if (host)
                    settings_pad_label(m->settings.pad_binds[pl][a], label, sizeof label);
                else
                    lm_copy_text(label, sizeof label, m->pad_labels[pl][a][0] ? m->pad_labels[pl][a] : tr("(unbound)"));
                const bool wait = m->capture_active && m->capture_pad && m->capture_action == a;
                if (ImGui::Button(wait ? "[ press a button... ]" : label, ImVec2(160, 0))) launcher_model_begin_pad_capture(m, a);
            } else if (slots >= 2) {
                for (int s = 0; s < slots; ++s) {
                    if (s) ImGui::SameLine(0, 6);
                    // Both slots sit under the same action id and may show the same text, so the
                    // slot number tells them apart.
                    ImGui::PushID(s);
                    const bool wait = m->capture_active && !m->capture_pad && m->capture_action == a && m->capture_alt == s;
                    const char* text = s == 0 ? m->key_labels[pl][a] : m->key_alt_labels[pl][a];
                    if (ImGui::Button(wait ? "[ press a key... ]" : text[0] ? text : tr("(unbound)"), ImVec2(118, 0)))
                        launcher_model_begin_capture_slot(m, a, s);
                    ImGui::PopID();
                }
            } else {
                const bool wait = m->capture_active && !m->capture_pad && m->capture_action == a;
                const char* text = host ? scancode_label(m->settings.key_binds[pl][a])
                                        : m->key_labels[pl][a][0] ? m->key_labels[pl][a] : tr("(unbound)");
                if (ImGui::Button(wait ? "[ press a key... ]" : text, ImVec2(160, 0))) launcher_model_begin_capture(m, a);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // The run advances only while its own player is shown; on another player's page it pauses, and
    // that page offers its own start button.
    const bool running = s_automap_i >= 0 && s_automap_player == pl;
    if (running) {
        // Tested before the next step, so the Escape that cancels the current capture also ends
        // the run instead of starting the next button. Key repeats are ignored.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            // The next button is asked for only when the previous capture has ended and the pad is
            // at rest, so one long press cannot fill two buttons.
            s_automap_i = s_automap_player = -1;
        } else if (!m->capture_active && (!pad_column || !m->pad_instance_id[pl] || pad_at_rest(m, pl))) {
            // The index reaches the count when the last capture starts, so the run ends here only
            // after that capture is over.
            if (s_automap_i >= count) {
                s_automap_i = s_automap_player = -1;
            } else {
                const int a = m->profile->buttons[s_automap_i].id;
                if (pad_column)
                    launcher_model_begin_pad_capture(m, a);
                else
                    launcher_model_begin_capture(m, a);
                // Advances whether or not the capture ends up with an input, so a capture that is
                // cancelled elsewhere moves on to the next button.
                ++s_automap_i;
            }
        }
    }
    // Asked again because the step above may just have ended the run.
    const bool still = s_automap_i >= 0 && s_automap_player == pl;
    if (ImGui::Button(still ? "Cancel Auto Map" : "Auto Map All")) {
        if (still) {
            s_automap_i = s_automap_player = -1;
        } else {
            // Only marks the run as started; the first capture begins in the next frame, when the
            // step above sees index 0.
            s_automap_i = 0;
            s_automap_player = pl;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) {
        // The model's reset counts players from 0, the bindings reset from 1.
        if (host)
            launcher_model_reset_player_bindings(m, pl);
        else
            launcher_binds_reset_player(m, pl + 1);
    }
    if (still) {
        if (pad_column && m->pad_instance_id[pl] && !m->capture_active && !pad_at_rest(m, pl)) {
            ImGui::TextColored(colv(th, 14), "Auto Map - release the controller to continue");
        } else {
            // The index is already one ahead of the capture: at 3 of 12 the prompt names
            // buttons[2]. Before the first step it falls back to the first button.
            const int last = s_automap_i >= 1 && s_automap_i <= count ? s_automap_i - 1 : 0;
            ImGui::TextColored(colv(th, 7), "Auto Map %d/%d - press %s%s", s_automap_i, count,
                               count > 0 ? m->profile->buttons[last].name : "?", pad_column ? " on the controller" : "");
        }
    } else if (m->capture_active) {
        ImGui::TextColored(colv(th, 14), "Listening... (Esc cancels)");
    }
    region_end();
}

void zapper_region(LauncherModel* m, const LauncherTheme& th)
{
    region_begin("cfg_zapper");
    ImGui::TextColored(colv(th, 7), "ZAPPER (LIGHT GUN)");
    ImGui::TextColored(colv(th, 12), "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0, 4));
    // Local copies for ImGui; a click makes the model toggle its own flags.
    bool mouse = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &cross)) launcher_model_toggle_zapper_crosshair(m);
    region_end();
}

void assist_region(LauncherModel* m, const LauncherTheme& th)
{
    region_begin("cfg_assist_binds");
    // Changes only the heading and the hint; the table and its captures work the same in both
    // cases.
    const bool tools = m->assist_page_offered != 0;
    ImGui::TextColored(colv(th, 10), "%s", tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    ImGui::TextColored(colv(th, 12), "%s", tools ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    // No more than eight shortcuts are listed, whatever count the model reports.
    const int n = std::min(m->assist_count, 8);
    if (ImGui::BeginTable("controller_assist_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < n; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->assist_labels[i] ? m->assist_labels[i] : "");
            ImGui::TableNextColumn();
            // Shortcut numbers overlap with button ids in capture_action, so assist_capture has to
            // be checked too; without it, capturing button 2 would light up shortcut 2.
            const bool key_wait = m->capture_active && m->assist_capture && !m->capture_pad && m->capture_action == i;
            // The key and pad cells of a row can show the same text, so each gets its own id.
            ImGui::PushID(0);
            if (ImGui::Button(key_wait ? "[ key... ]" : scancode_label(m->settings.assist_keys[i]), ImVec2(-1, 0)))
                launcher_model_begin_assist_capture(m, i, 0);
            ImGui::PopID();
            ImGui::TableNextColumn();
            const bool pad_wait = m->capture_active && m->assist_capture && m->capture_pad && m->capture_action == i;
            char label[48];
            // Formats the stored code for display: capture routing writes single buttons, axes and
            // button combinations into one number.
            settings_pad_label(m->settings.assist_pads[i], label, sizeof label);
            ImGui::PushID(1);
            if (ImGui::Button(pad_wait ? "[ button... ]" : label, ImVec2(-1, 0))) launcher_model_begin_assist_capture(m, i, 1);
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (m->capture_active && m->assist_capture) ImGui::TextColored(colv(th, 14), "Listening... (Esc cancels)");
    region_end();
}

}  // namespace

// True when no Auto Map run is under way for any player, including one paused on another player's
// page.
bool launcher_ui_automap_idle(void) { return s_automap_i < 0; }

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th)
{
    if (!m) return;
    // Limits the index to the eight player slots before the regions use it on the per-player
    // arrays.
    const int pl = std::clamp(m->config_player, 0, 7);
    source_region(m, th, pl);
    // Only the first accessory_port_count players have a port, so later players get no tile.
    if (pl < m->accessory_port_count) {
        region_begin("cfg_tpak");
        draw_tpak_tile(m, th, pl);
        region_end();
    }
    if (m->mouse_offered && m->settings.player_source[pl] == 1) mouse_region(m, th);
    // Motion and camera settings exist once, not per player, so they appear on the first player's
    // page only. The mod check runs each frame, so the camera region follows a mod being switched
    // on or off.
    if (pl == 0 && m->gyro_offered) motion_region(m, th);
    if (pl == 0 && camera_feature_enabled(m)) camera_region(m, th);
    // Hides everything from here on: the bindings tables and also the light gun and shortcut
    // regions. The source, mouse, motion and camera regions above stay.
    if (m->hide_controller_panel) return;
    if (is_profile(m, "psx"))
        psx_binds_region(m, th, pl);
    else
        generic_binds_region(m, th, pl);
    if (m->zapper_offered) zapper_region(m, th);
    // Needs both a count and a label array, since the region indexes the labels without checking
    // the array again.
    if (m->assist_count > 0 && m->assist_labels) assist_region(m, th);
}
