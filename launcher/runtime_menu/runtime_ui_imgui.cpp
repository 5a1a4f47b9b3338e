// The runtime menu as an ImGui window over the game: a pad/keyboard layout (fixed metrics, two panes
// from 640 units) and a touch layout (metrics scaled from the display's short side), both in the
// launcher's theme for the menu's system id.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "launcher/runtime_menu/runtime_ui.h"
#include "launcher/shell/shell.h"

namespace {

// Draws one frame of the menu from the shared menu state and writes mouse and touch input straight
// back into it. The render function picks metrics, stores the row height in its local theme copy,
// pushes the styles and opens one centred window, then hands the theme to the list helpers. Wide
// windows show sections and items side by side; narrow ones show whichever list the in_section
// flag selects. Hovering moves the current section or item, and clicks act on that current entry,
// so the helpers set the indices before they call the menu functions.
ImVec4 colv(const LauncherTheme& th, int i, float alpha = 1.0f)
{
    return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3] * alpha);
}

// Sizes for one layout. max_w and max_h cap the pad window only; the touch layout leaves them at 0
// and its window is limited by the margin alone. two_pane_from is compared with the window width,
// not the display width.
struct Metrics {
    float k, spacing, window_rounding, rounding, padding, row, margin, max_w, max_h, two_pane_from;
    bool touch;
};

// Touch sizes are the pad sizes multiplied by k, chosen so that a row ends up 92 to 124 units
// high. With a short side of 1440, 0.085 x 1440 = 122.4, so k is about 2.78 and the margin is 36;
// with 720 the product 61.2 is raised to 92 and the margin is held at 20.
Metrics metrics_for(bool touch, float m)
{
    Metrics x{};
    x.touch = touch;
    if (!touch) {
        x = {1, 8, 14, 6, 24, 44, 24, 780, 680, 640, false};
        return x;
    }
    const float k = std::clamp(0.085f * m, 92.0f, 124.0f) / 44.0f;
    x = {k, 8 * k, 14 * k, 6 * k, 24 * k, 44 * k, std::max(0.025f * m, 20.0f), 0, 0, 900, true};
    return x;
}

// Text and action items are answered before the integer lookup, since their display does not come
// from it. For the other types a failed lookup, or a choice without a text for its value, reads as
// unavailable instead of showing a stale number.
void item_value_text(VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* it, char* buf, size_t len)
{
    int value = 0;
    switch (it->type) {
    case VARNOK_RUNTIME_UI_TEXT:
        varnok_runtime_ui_current_text(ui, it, buf, len);
        if (!buf[0]) std::snprintf(buf, len, "(not set)");
        return;
    case VARNOK_RUNTIME_UI_ACTION: std::snprintf(buf, len, "OPEN"); return;
    default: break;
    }
    if (!varnok_runtime_ui_current_value(ui, it, &value)) {
        std::snprintf(buf, len, "Unavailable");
        return;
    }
    if (it->type == VARNOK_RUNTIME_UI_TOGGLE) {
        std::snprintf(buf, len, "%s", value ? "On" : "Off");
    } else if (it->type == VARNOK_RUNTIME_UI_RANGE) {
        // This one setting is kept in hundredths and shown as a factor, so 150 reads "1.50x".
        // Other ranges show their plain integer. A null key is allowed and falls through to the
        // plain form.
        if (it->key && std::strcmp(it->key, "input.gyro_sensitivity") == 0)
            std::snprintf(buf, len, "%.2fx", value / 100.0);
        else
            std::snprintf(buf, len, "%d", value);
    } else if (!varnok_runtime_ui_choice_text(it, value, buf, len)) {
        std::snprintf(buf, len, "Unavailable");
    }
}

}  // namespace

// Lists the sections as full-width rows. The row height comes from theme slot 6, which the render
// function has overwritten with the layout's own row height, so this depends on that assignment
// having run first.
void draw_sections(VarnokRuntimeUi* ui, const LauncherTheme& th, bool enter_on_click)
{
    for (size_t s = 0; s < ui->section_count; ++s) {
        // The index serves as the ImGui id scope, so two sections with the same name do not
        // collide.
        ImGui::PushID((int)s);
        const bool selected = ui->current_section == s;
        if (ImGui::Selectable(ui->sections[s], selected, 0, ImVec2(0, th.metrics[6]))) {
            ui->current_section = s;
            if (enter_on_click) varnok_runtime_ui_enter_section(ui, s);
        }
        // Hover moves the same index the pad moves, so both inputs share one highlight.
        if (ImGui::IsItemHovered()) ui->current_section = s;
        ImGui::PopID();
    }
}

// Lays out one row per item: an invisible-label selectable takes the click and the highlight, and
// label, help and value are then painted over it through the draw list. Steppers and the edit
// field are real widgets placed on top of the row, after which the cursor is put back.
void draw_items(VarnokRuntimeUi* ui, const LauncherTheme& th, bool touch)
{
    // The index may be out of range, for instance with no sections at all; nothing is drawn then.
    if (ui->current_section >= ui->section_count) return;
    const size_t section = (size_t)ui->current_section;
    const size_t n = varnok_runtime_ui_section_item_count(ui, section);
    const float row_h = th.metrics[6];
    for (size_t i = 0; i < n; ++i) {
        const VarnokRuntimeUiItem* it = varnok_runtime_ui_section_item(ui, section, i);
        if (!it) continue;
        // Read once per row, so BeginDisabled and EndDisabled stay paired even if a click further
        // down changes what the menu would answer.
        const bool enabled = varnok_runtime_ui_item_enabled(ui, it);
        const bool has_help = it->help && it->help[0];
        const bool current = ui->in_section && ui->current_item == i;
        ImGui::PushID((int)i);
        if (!enabled) ImGui::BeginDisabled();
        char value[128];
        // The text is taken before the row handles its click, so a value changed by that click
        // appears on the next frame.
        item_value_text(ui, it, value, sizeof value);
        const float h = has_help ? row_h + 8 : row_h;
        // Saved before the selectable moves the cursor; the texts and overlaid widgets of this row
        // are positioned from this corner.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // Range and text rows carry widgets on top of the selectable. Without the overlap flag the
        // row would keep the mouse and the buttons or field above it would not get their clicks.
        const bool overlap = it->type == VARNOK_RUNTIME_UI_RANGE || it->type == VARNOK_RUNTIME_UI_TEXT;
        if (ImGui::Selectable("##setting", current, overlap ? ImGuiSelectableFlags_AllowItemOverlap : 0, ImVec2(0, h))) {
            // The row becomes current before the adjust call, because that call takes no item and
            // works on the current one.
            ui->current_item = i;
            ui->in_section = 1;
            // A click on a range row only selects it; its value is changed by the two stepper
            // buttons, so a stray tap on the row does not step it.
            if (it->type != VARNOK_RUNTIME_UI_RANGE) varnok_runtime_ui_adjust_current(ui, 1, true, false);
        }
        if (ImGui::IsItemHovered()) {
            ui->current_item = i;
            ui->in_section = 1;
        }
        // The layout position below the row. Each overlaid widget moves the cursor, and restoring
        // this keeps the next row where it belongs.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float gap = th.metrics[1], label_gap = th.metrics[2];
        const ImVec4 label_col = enabled ? colv(th, 11) : colv(th, 12, 0.65f);
        dl->AddText(ImVec2(top.x + label_gap, top.y + gap), ImGui::GetColorU32(label_col), it->label ? it->label : "");
        if (has_help)
            dl->AddText(ImVec2(top.x + label_gap, top.y + gap + ImGui::GetTextLineHeight() + 2), ImGui::GetColorU32(colv(th, 12)),
                        it->help);
        // Touch steppers follow the row height with a floor of 76 units: a row of 92 gives 82.8.
        const float step_w = touch ? std::max(0.9f * row_h, 76.0f) : 38;
        const float step_gap = touch ? 12 : 6;
        const bool is_range = it->type == VARNOK_RUNTIME_UI_RANGE;
        // The field replaces the value text only for the current, enabled text item while
        // text_entry is set. This is evaluated after the click handling above, so a change made
        // there already counts in this frame.
        const bool editing = current && enabled && it->type == VARNOK_RUNTIME_UI_TEXT && ui->text_entry;
        if (!editing) {
            const float vw = ImGui::CalcTextSize(value).x;
            // Right edge of the value, kept clear of the steppers. On the pad layout a 500 wide
            // range row reserves 16 + 2 x 38 + 6 + 8 = 106, so the value ends at 394 while the
            // first button starts at 410.
            const float right = top.x + width - 16 - (is_range ? 2 * step_w + step_gap + 8 : 0);
            dl->AddText(ImVec2(right - vw, top.y + (h - ImGui::GetTextLineHeight()) / 2),
                        ImGui::GetColorU32(enabled && current ? colv(th, 10) : colv(th, 12)), value);
        }
        if (is_range && enabled) {
            const float bh = touch ? std::max(0.72f * row_h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            const float x = top.x + width - 8 - 2 * step_w - step_gap;
            ImGui::SetCursorScreenPos(ImVec2(x, top.y + (h - bh) / 2));
            if (ImGui::Button("-", ImVec2(step_w, bh))) {
                ui->current_item = i;
                ui->in_section = 1;
                varnok_runtime_ui_adjust_current(ui, -1, true, false);
            }
            ImGui::SameLine(0, step_gap);
            if (ImGui::Button("+", ImVec2(step_w, bh))) {
                ui->current_item = i;
                ui->in_section = 1;
                varnok_runtime_ui_adjust_current(ui, 1, true, false);
            }
            ImGui::SetCursorScreenPos(after);
        }
        if (editing) {
            // The touch field takes 42 percent of the row between 240 and 520 units; a row of 1000
            // gives 420.
            const float fw = touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200;
            ImGui::SetCursorScreenPos(ImVec2(top.x + width - 16 - fw, top.y + (h - ImGui::GetFrameHeight()) / 2));
            ImGui::SetNextItemWidth(fw);
            // Focus goes to the widget that follows, so the field accepts typing at once. It is
            // requested only while nothing is active, otherwise it would pull focus back from a
            // widget the user has just pressed.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // With the Enter flag the call returns true on Enter instead of on every edit, so the
            // text is committed once.
            if (ImGui::InputText("##edit", ui->text_buf, sizeof ui->text_buf,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                varnok_runtime_ui_commit_text(ui, it, ui->text_buf);
                ui->text_entry = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
                       (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
                ui->text_entry = 0;
            }
            ImGui::SetCursorScreenPos(after);
        }
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// Expects an ImGui frame in progress and draws nothing when the menu is closed or no context
// exists. Input is handled during drawing, so a frame that is not rendered takes no mouse or touch
// input here.
extern "C" void varnok_runtime_ui_render_imgui(VarnokRuntimeUi* ui)
{
    if (!ui || !ui->open || !ImGui::GetCurrentContext()) return;
    const ImVec2 D = ImGui::GetIO().DisplaySize;
    // A display without area would give a negative window size.
    if (D.x <= 0 || D.y <= 0) return;
    LauncherTheme th;
    launcher_theme_for(ui->desc.system_id, &th);
    const bool touch = (ui->desc.flags & VARNOK_RUNTIME_UI_FLAG_TOUCH) != 0;
    // Touch sizes follow the shorter side, so rotating the device keeps rows and text the same
    // size.
    const float m = std::min(D.x, D.y);
    const Metrics mt = metrics_for(touch, m);
    // Replaces the theme's own value in this local copy; both list helpers read their row height
    // from this slot.
    th.metrics[6] = mt.row;
    // The veil goes to the background list, so it lies behind the menu window; 0x96 is 150 of 255,
    // about 59 percent black.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), D, IM_COL32(0, 0, 0, 0x96));

    ImVec2 size(D.x - 2 * mt.margin, D.y - 2 * mt.margin);
    // On a 1280 x 720 display the margins leave 1232 x 672, and the caps turn that into 780 x 672.
    if (!touch) size = ImVec2(std::min(size.x, mt.max_w), std::min(size.y, mt.max_h));
    // The pivot of one half places the window's middle, not its corner, at the display's middle.
    // Position and size are set on every frame, so the window follows a display resize.
    ImGui::SetNextWindowPos(ImVec2(D.x / 2, D.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Seven style variables and eleven colours are pushed before Begin; the pop counts at the end
    // must change together with this list.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, mt.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, mt.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, mt.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(mt.padding, mt.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(mt.spacing, mt.spacing));
    // Touch widens the scrollbar and its grab to finger size; the pad layout passes on the values
    // already in the style.
    const float bar = touch ? std::max(1.5f * mt.padding, 30.0f) : style.ScrollbarSize;
    const float grab = touch ? std::max(1.5f * mt.padding, 30.0f) : style.GrabMinSize;
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colv(th, 0, 0.98f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colv(th, 2, 0.96f));
    ImGui::PushStyleColor(ImGuiCol_Border, colv(th, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 11));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colv(th, 12));
    ImGui::PushStyleColor(ImGuiCol_Header, colv(th, 5));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colv(th, 3));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, colv(th, 8));
    ImGui::PushStyleColor(ImGuiCol_Button, colv(th, 4));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colv(th, 5));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colv(th, 8));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##varnok-runtime-ui", nullptr, flags)) {
        if (touch) {
            // Target text height for touch, turned into a scale of the loaded font. A short side
            // of 1080 asks for 38.88 units, which is a scale of 2.43 for a 16 unit font. The scale
            // never goes below 1, and a missing font size counts as 1.
            const float want = std::clamp(0.036f * m, 34.0f, 48.0f);
            const float base = ImGui::GetFont() ? ImGui::GetFont()->FontSize : 0.0f;
            ImGui::SetWindowFontScale(std::clamp(base > 0 ? want / base : 1.0f, 1.0f, 4.0f));
        }
        const float W = ImGui::GetWindowWidth();
        ImGui::TextColored(colv(th, 10), "%s", ui->desc.title ? ui->desc.title : "Settings");
        if (ui->desc.subtitle && ui->desc.subtitle[0]) {
            // Right-aligned on the title's line; an overlong subtitle is held at offset 0 instead
            // of going negative.
            ImGui::SameLine(std::max(0.0f, W - mt.padding - ImGui::CalcTextSize(ui->desc.subtitle).x));
            ImGui::TextDisabled("%s", ui->desc.subtitle);
        }
        ImGui::Separator();
        const float button_h = touch ? std::max(0.82f * mt.row, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        // Space kept below the panes for the separator and the footer line. Footer content that
        // grows has to be reflected here, since the window itself does not scroll.
        const float footer_h = touch ? 2 * mt.spacing + button_h : ImGui::GetTextLineHeight() + mt.spacing + mt.padding + 2;
        // Stays at least 1 because BeginChild reads 0 as all remaining space and a negative height
        // as a distance from the bottom edge.
        const float content_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer_h);
        const float column = touch ? std::clamp(0.2f * W, 280.0f, 520.0f) : 190;
        // On the pad layout a 688 wide display leaves exactly 640 after the margins and still gets
        // two panes; one unit less switches to the single list.
        if (W >= mt.two_pane_from) {
            ImGui::BeginChild("##sections", ImVec2(column, content_h), true);
            for (size_t s = 0; s < ui->section_count; ++s) {
                ImGui::PushID((int)s);
                // Unlike the single-pane list, a click here only changes the current section,
                // since its items are already visible beside it.
                if (ImGui::Selectable(ui->sections[s], ui->current_section == s, 0, ImVec2(0, mt.row))) ui->current_section = s;
                if (ImGui::IsItemHovered()) ui->current_section = s;
                ImGui::PopID();
            }
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0, content_h), true);
            if (ui->current_section < ui->section_count)
                ImGui::TextColored(colv(th, 10), "%s", ui->sections[ui->current_section]);
            ImGui::Separator();
            draw_items(ui, th, touch);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0, content_h), true);
            // With one pane the in_section flag decides which list is shown: a click on a section
            // enters it, and the Back button leaves it.
            if (!ui->in_section) {
                draw_sections(ui, th, true);
            } else {
                if (ImGui::SmallButton("< Back")) varnok_runtime_ui_leave_section(ui);
                ImGui::SameLine();
                if (ui->current_section < ui->section_count) ImGui::TextUnformatted(ui->sections[ui->current_section]);
                ImGui::Separator();
                draw_items(ui, th, touch);
            }
            ImGui::EndChild();
        }
        ImGui::Separator();
        if (touch)
            ImGui::TextDisabled("Tap a section or setting");
        else
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->desc.select_label ? ui->desc.select_label : "Select",
                                ui->desc.back_label ? ui->desc.back_label : "Back");
        // The message lives for a number of drawn frames, counted down here, so it lasts longer in
        // time at a lower frame rate.
        if (ui->status_frames > 0) {
            ImGui::SameLine();
            ImGui::TextColored(colv(th, 10), "%s", ui->status);
            --ui->status_frames;
        }
        float bw = 2 * mt.padding + ImGui::CalcTextSize("Resume").x;
        if (touch) bw = std::max(bw, 320.0f);
        ImGui::SameLine(std::max(0.0f, W - mt.padding - bw));
        // A height of 0 means the default frame height. After the close call nothing below reads
        // the menu state; only ImGui's own stacks are unwound.
        if (ImGui::Button("Resume", ImVec2(bw, touch ? button_h : 0))) varnok_runtime_ui_close(ui);
    }
    // ImGui requires End whatever Begin returned, so it stays outside the condition, as do the
    // pops.
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(7);
}
