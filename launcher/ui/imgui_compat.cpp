// Equivalents of ImGui calls newer than 1.86, written over the 1.86 interface.
#include "launcher/ui/imgui_compat.h"

#include <cstdarg>
#include <cstring>

#include <imgui_internal.h>

#include "host/sdl3/adapter.h"
#include "launcher/shell/shell.h"

namespace {
ImVec4 s_link{0.18f, 0.49f, 1.0f, 1.0f};
bool s_nav_always = false;
bool s_pad_nav_armed = false;
}  // namespace

void launcher_compat_set_density(ImFontConfig* cfg, float size, float density)
{
    cfg->SizePixels = size * density;
    ImGui::GetIO().FontGlobalScale = 1.0f / density;
}

bool launcher_child_auto_height(const char* id, float width, bool border, ImGuiWindowFlags flags)
{
    ImGuiStorage* st = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    const float h = st->GetFloat(key, 0.0f);
    // Until it is measured the child is one unit tall: it lays its content out (clipped) and is measured
    // at its end, without pushing what follows it out of sight (which would keep those unmeasured).
    const bool ok = ImGui::BeginChild(id, ImVec2(width, h > 0 ? h : 1.0f), border, flags | ImGuiWindowFlags_NoScrollbar);
    ImGui::GetCurrentWindow()->StateStorage.SetInt(ImGui::GetID("##auto_key"), (int)key);
    return ok;
}

void launcher_child_auto_height_end()
{
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const ImGuiID key = (ImGuiID)w->StateStorage.GetInt(ImGui::GetID("##auto_key"), 0);
    const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;  // this frame's content
    const float h = content + w->WindowPadding.y * 2.0f;
    // A child clipped out of its parent drew nothing, so its content was not measured: keep the last measure.
    const bool measured = !w->SkipItems;
    ImGui::EndChild();
    if (key && measured) ImGui::GetStateStorage()->SetFloat(key, h);
}

void launcher_compat_set_link_colour(const ImVec4& c) { s_link = c; }

bool launcher_text_link(const char* label)
{
    ImGui::PushStyleColor(ImGuiCol_Text, s_link);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(s_link), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

void launcher_item_tooltip(const char* fmt, ...)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    va_list ap;
    va_start(ap, fmt);
    ImGui::SetTooltipV(fmt, ap);
    va_end(ap);
}

void launcher_compat_set_nav_always(bool on) { s_nav_always = on; }
void launcher_compat_reset_pad_nav() { s_pad_nav_armed = false; }
void launcher_compat_arm_pad_nav() { s_pad_nav_armed = true; }
bool launcher_compat_pad_nav_armed() { return s_pad_nav_armed; }

bool launcher_compat_display_for(const LauncherPlatform* p, uint32_t window_flags, ImVec2* size, ImVec2* framebuffer_scale)
{
    if (!p || !p->window || p->ui_scale_ratio == 1.0f || p->width <= 0 || p->height <= 0) return false;
    if (window_flags & (uint32_t)sdl3::SDL_WINDOW_MINIMIZED) {
        *size = ImVec2(0, 0);  // nothing is laid out or drawn for a minimised window
        return true;
    }
    *size = ImVec2((float)p->width, (float)p->height);
    *framebuffer_scale = ImVec2(p->display_scale, p->display_scale);
    return true;
}

void launcher_compat_fix_display(const LauncherPlatform* p)
{
    ImGuiIO& io = ImGui::GetIO();
    if (s_nav_always) {
        // 1.86 hides the cursor after a mouse move; keep it shown.
        if (ImGuiContext* g = ImGui::GetCurrentContext()) g->NavDisableHighlight = false;
    }
    if (!p || !p->window) return;
    if (!launcher_compat_display_for(p, (uint32_t)sdl3::SDL_GetWindowFlags(p->window), &io.DisplaySize, &io.DisplayFramebufferScale))
        return;
    if (io.DisplaySize.x <= 0) return;  // minimised
    const char* drv = sdl3::SDL_GetCurrentVideoDriver();
    static const char* kDrivers[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
    bool global = false;
    for (const char* d : kDrivers)
        if (drv && std::strncmp(drv, d, std::strlen(d)) == 0) global = true;
    if (global && (sdl3::SDL_GetWindowFlags(p->window) & sdl3::SDL_WINDOW_INPUT_FOCUS)) {
        float x = 0, y = 0;
        sdl3::SDL_GetMouseState(&x, &y);  // window-relative already
        io.MousePos = ImVec2(x / p->ui_scale_ratio, y / p->ui_scale_ratio);
    }
}
