// Small equivalents of ImGui calls newer than the 1.86 this build links (content-sized children,
// text links, item tooltips, the navigation cursor switch, rasteriser density), in one place.
#ifndef PSX_LAUNCHER_UI_IMGUI_COMPAT_H
#define PSX_LAUNCHER_UI_IMGUI_COMPAT_H

#include <stdint.h>

#include <imgui.h>

struct LauncherPlatform;

// Fonts: rasterise at size x density and draw at 1 / density, so text stays sharp on scaled displays.
void launcher_compat_set_density(ImFontConfig* config, float size, float density);
// A child whose height follows its content (the height of its last frame; the first frame measures).
bool launcher_child_auto_height(const char* id, float width, bool border = false, ImGuiWindowFlags flags = 0);
void launcher_child_auto_height_end();
// A clickable text in the link colour, underlined while hovered; true when clicked.
bool launcher_text_link(const char* label);
void launcher_compat_set_link_colour(const ImVec4& colour);
// A tooltip for the last item while it is hovered (also when it is disabled).
void launcher_item_tooltip(const char* fmt, ...) IM_FMTARGS(1);
// The navigation cursor: always visible, or only once a pad button reached ImGui.
void launcher_compat_set_nav_always(bool on);
void launcher_compat_reset_pad_nav();
void launcher_compat_arm_pad_nav();
bool launcher_compat_pad_nav_armed();
// The display ImGui lays out in when the shell scales the UI itself (manual scale factor not 1, both
// logical sizes above 0): 0 x 0 while the window is minimised, else the logical size and the UI scale.
// False (nothing to correct) otherwise.
bool launcher_compat_display_for(const LauncherPlatform* platform, uint32_t window_flags, ImVec2* size, ImVec2* framebuffer_scale);
// After the SDL back end's frame start: the logical size and scale when the shell scales the UI itself.
void launcher_compat_fix_display(const LauncherPlatform* platform);

#endif
