// The Settings view's panels: display (the host's rows or the profile's labelled column, the
// aspect, shader and texture-pack rows), audio, input, system (BIOS), solar sensor and hotkeys.
// Each is a bordered child that edits the launcher model through its operations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <imgui.h>

#include "launcher/launcher.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"
#include "platform/path_text.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }
// The index is not checked, so it must stay within the theme's colour rows. The four floats of a
// row are passed in order as red, green, blue and alpha.
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }

// The spacer is an item of its own, so ImGui's item spacing comes on top of h and the visible gap
// is larger than the number given.
void gap_y(float h) { ImGui::Dummy(ImVec2(0, h)); }

// A tooltip for the last item while it is hovered (shown as it stands).
void tip(const char* text)
{
    // This looks at the item submitted last, so the call has to come straight after its widget.
    // Null or empty text shows nothing. The "%s" keeps a percent sign in a path from being read as
    // a format.
    if (text && text[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}
// The same, wrapped at a width.
void tip_wrapped(const char* text, float wrap)
{
    // Unlike tip, the text itself is not tested here; callers with an optional text check it
    // first. The same rule holds about coming straight after the widget.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A cycle button of the given width, 30 high, showing a translated value label under an id.
bool cycle(const char* id, const char* value, float w)
{
    // Two rows can show the same value, such as "Off" and "Off", and ImGui derives a button's id
    // from its label. The pushed id keeps such rows apart.
    ImGui::PushID(id);
    // A null or empty value becomes "-", so the button still has a visible label.
    const bool clicked = ImGui::Button(tr(value && value[0] ? value : "-"), ImVec2(w, 30));
    ImGui::PopID();
    return clicked;
}

// Draws a setting's state without changing it. The checkbox flips a local copy that is dropped on
// return, so a click only reports true and the caller's toggle operation does the change in the
// model.
bool check(const char* id, int32_t value)
{
    bool on = value != 0;
    return ImGui::Checkbox(id, &on);
}

// A button at the right edge of the content region.
bool right_button(const char* label, float w, float h)
{
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - w;
    // With a content edge at 600 and w = 78 the button starts at 522. If the row already reaches
    // past that point, the button follows it instead of being drawn over it.
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    return ImGui::Button(label, ImVec2(w, h));
}

// The pattern lists are passed with a separate count of 2, so a pattern added here needs the count
// changed at the request_file_picker call too.
const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};

const char* const kTipSupersampling =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU FBO;\nCPU VRAM "
    "authority stays at 1x for snaps/digests.";
const char* const kTipFrameBlend =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, explosions) as a "
    "CRT would; costs a\nlittle motion ghosting.";
const char* const kTipPerspective =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera moves.\n\nApplied "
    "only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are left alone.";
const char* const kTipVsync =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may "
    "tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe runtime still paces "
    "frames to the console's own rate either way, so Off does not run the game fast.";
const char* const kTipVsyncToggle =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may "
    "tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
const char* const kTipRewind =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in memory,\nwhich "
    "costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
const char* const kTipRewindDepth =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine state.\nTakes effect on "
    "the next launch.";
const char* const kTipRewindInterval =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is sparser.\nTakes effect "
    "on the next launch.";

// Either a list of labels or a set of aspect bits is enough for the row to appear. The row, the
// column measuring and the panel sizing all ask this one function, so they agree.
bool aspect_shown(const LauncherModel* m) { return (m->aspect_labels && m->aspect_label_count > 0) || m->aspect_bits != 0; }

// Chooses between the two display layouts. Each flag tested here belongs to a row that only
// host_rows draws, so a single one of them moves the whole panel to that layout. Offers that both
// layouts can draw, such as vsync or the shader row, are left out. A new row that exists only in
// host_rows needs its flag added here, or it stays hidden when offered alone.
bool host_layout(const LauncherModel* m)
{
    return m->window_size_offered || m->renderer_offered || m->supersampling_offered || m->antialiasing_offered ||
           m->texture_filter_offered || m->fmv_filter_offered || m->screen_kind_offered || m->frame_interp_offered ||
           m->skip_fmv_offered || m->perspective_offered || m->rewind_offered;
}

// The last component of a folder path (a trailing separator keeps the component before it).
std::string last_component(const char* path)
{
    // Null becomes an empty string. "/packs/hires/" loses its last slash and gives "hires", a name
    // without separators comes back whole, and a path of nothing but separators ends up empty.
    std::string p = path ? path : "";
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    const size_t at = p.find_last_of("/\\");
    return at == std::string::npos ? p : p.substr(at + 1);
}

void elided_muted(const LauncherTheme& th, const char* text, float width)
{
    // Lowers the text to the baseline of framed widgets, so it lines up with the checkbox or
    // button on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, 12), "%s", elide_left(text, width).c_str());
}

// The compact form of the row: only the folder's last component is shown, and the full path moves
// to the tooltip. The folder cannot be picked here, unlike in texture_pack_profile.
void texture_pack_host(LauncherModel* m, const LauncherTheme& th)
{
    if (check(tr("HD textures"), m->settings.hd_pack)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hd_pack_dir;
    const std::string shown = dir[0] ? last_component(dir) : tr("(none selected)");
    elided_muted(th, shown.c_str(), ImGui::GetContentRegionAvail().x);
    // The elided text is the last item at this point, so the tooltip belongs to it and not to the
    // checkbox.
    if (dir[0]) tip(dir);
}

void texture_pack_profile(LauncherModel* m, const LauncherTheme& th)
{
    if (check(tr("HD texture pack"), m->settings.hd_pack)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hd_pack_dir;
    // Keeps room for the 78 wide Browse button and a gap of 8. With 300 left the text gets 214;
    // with 100 left the sum gives 14 and the minimum of 50 applies.
    elided_muted(th, dir[0] ? dir : tr("(not set)"), std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - 8));
    if (right_button(tr("Browse"), 78, 30)) {
        // The buffer has the size of the setting it will be stored in. When the picker returns
        // false the setting is left as it was.
        char buf[sizeof m->settings.hd_pack_dir] = "";
        if (launcher_ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", buf, sizeof buf)) launcher_model_set_hdpack_dir(m, buf);
    }
}

void host_rows(LauncherModel* m, const LauncherTheme& th)
{
    // A reference and not a copy: a setting changed by a click in an upper row is read with its
    // new value by the rows below in the same frame. The antialiasing and renderer tests further
    // down depend on this.
    const VarnokLauncherCSettings& s = m->settings;
    // One of the two size rows is drawn in either case: the window size when the host offers it,
    // otherwise the plain scale.
    if (m->window_size_offered) {
        row_label("Window size", th, 0);
        if (cycle("window_size", launcher_model_window_size_label(m), 150)) launcher_model_cycle_window_size(m);
    } else {
        row_label("Window scale", th, 0);
        if (cycle("window_scale", launcher_model_scale_label(m), 120)) launcher_model_cycle_scale(m);
    }
    if (m->integer_scale_offered) {
        row_label("Integer scaling", th, 0);
        if (check("##intscale", s.integer_scale)) launcher_model_toggle_integer_scale(m);
    }
    if (m->renderer_offered) {
        row_label("Renderer", th, 0);
        if (cycle("renderer", launcher_model_renderer_label(m), 220)) launcher_model_toggle_renderer(m);
    }
    if (m->supersampling_offered) {
        row_label("Supersampling", th, 0);
        if (cycle("supersampling", launcher_model_supersampling_label(m), 120)) launcher_model_cycle_supersampling(m);
        tip(kTipSupersampling);
    }
    row_label("Fullscreen", th, 0);
    if (cycle("fullscreen", launcher_model_fullscreen_label(m), 120)) launcher_model_cycle_fullscreen(m);
    if (m->display_layout_count > 0) {
        row_label("Screen layout", th, 0);
        if (cycle("screen_layout", launcher_model_display_layout_label(m), 180)) launcher_model_cycle_display_layout(m);
    }
    draw_aspect_row(m, th, 0);
    // Exactly one filter row is drawn. The scaling filter wins over texture filtering, and the
    // plain linear checkbox is what remains when neither is offered.
    if (m->sharp_fractional_offered) {
        row_label("Scaling filter", th, 0);
        if (cycle("scaling_filter", launcher_model_scaling_filter_label(m), 180)) launcher_model_cycle_scaling_filter(m);
    } else if (m->texture_filter_offered) {
        row_label("Texture filtering", th, 0);
        if (cycle("texture_filter", launcher_model_texture_filter_label(m), 120)) launcher_model_toggle_texture_filter(m);
    } else {
        row_label("Linear filtering", th, 0);
        if (check("##filter", s.linear_filter)) launcher_model_toggle_filter(m);
    }
    if (m->frame_blend_offered) {
        row_label("Frame blending", th, 0);
        if (check("##frame_blend", s.frame_blend)) launcher_model_toggle_frame_blend(m);
        tip(kTipFrameBlend);
    }
    if (m->antialiasing_offered) {
        row_label("Antialiasing", th, 0);
        if (cycle("antialiasing", launcher_model_aa_label(m), 90)) launcher_model_cycle_aa(m);
    }
    if (m->fmv_filter_offered) {
        row_label("FMV filtering", th, 0);
        // Without antialiasing the movies are presented with hard pixels: the filter has nothing to do.
        const bool hard = m->antialiasing_offered && s.anti_aliasing == 0;
        if (hard) ImGui::BeginDisabled();
        // While disabled the button reads "Nearest", which is what the video gets, and not the
        // stored choice. The stored filter is untouched and shows again once antialiasing is
        // turned on.
        const bool clicked = cycle("fmv_filter", hard ? "Nearest" : launcher_model_fmv_filter_label(m), 120);
        if (hard) ImGui::EndDisabled();
        if (hard) launcher_item_tooltip("%s", "Antialiasing is off, so video is presented with hard pixels.");
        else if (clicked) launcher_model_cycle_fmv_filter(m);
    }
    if (m->affine_filter_offered) {
        row_label("Affine background smoothing", th, 0);
        if (check("##affine_filter", s.affine_filter)) launcher_model_toggle_affine_filter(m);
    }
    draw_shader_row(m, th, 0);
    if (m->perspective_offered) {
        row_label("Perspective textures", th, 0);
        if (check("##persptex", s.perspective_texturing)) launcher_model_toggle_perspective_texturing(m);
        tip(kTipPerspective);
    }
    if (m->screen_kind_offered) {
        row_label("Screen model", th, 0);
        if (cycle("screen_kind", launcher_model_screen_kind_label(m), 220)) launcher_model_cycle_screen_kind(m);
    }
    // The row needs the offer and also a renderer other than 0, so cycling the renderer above can
    // make it appear or vanish without its stored value being changed here.
    if (m->frame_interp_offered && s.renderer != 0) {
        row_label("Frame interpolation", th, 0);
        if (check("##fi", s.frame_interp)) launcher_model_toggle_frame_interp(m);
        // Read again after the checkbox, so the target row shows up in the same frame in which
        // interpolation is switched on.
        if (m->settings.frame_interp) {
            row_label("Presentation target", th, 0);
            if (cycle("interp_fps", launcher_model_interp_fps_label(m), 150)) launcher_model_cycle_interp_fps(m);
        }
    }
    if (m->vsync_offered) {
        row_label("VSync", th, 0);
        if (cycle("vsync", launcher_model_vsync_label(m), 120)) launcher_model_cycle_vsync(m);
        tip(kTipVsync);
    }
    if (m->skip_fmv_offered) {
        row_label("Skip FMVs", th, 0);
        if (check("##skipfmv", s.skip_fmv)) launcher_model_toggle_skip_fmv(m);
    }
    if (m->rewind_offered) {
        row_label("Rewind", th, 0);
        if (check("##rewind_enabled", s.rewind_enabled)) launcher_model_toggle_rewind_enabled(m);
        tip(kTipRewind);
        // The depth and interval keep their values while rewind is off; they are only greyed.
        const bool off = m->settings.rewind_enabled == 0;
        // The state is taken once, after the checkbox, and used for both the begin and the end
        // call. ImGui needs the two in pairs, so neither should test the setting anew.
        if (off) ImGui::BeginDisabled();
        row_label("Rewind buffer", th, 0);
        if (cycle("rewind_depth", launcher_model_rewind_depth_label(m), 100) && !off) launcher_model_cycle_rewind_depth(m);
        // ImGui reports a disabled item as not hovered unless asked otherwise, so tip would show
        // nothing here while rewind is off. The shared tooltip helper is used for both greyed rows
        // instead.
        launcher_item_tooltip("%s", kTipRewindDepth);
        row_label("Rewind interval", th, 0);
        if (cycle("rewind_interval", launcher_model_rewind_interval_label(m), 100) && !off)
            launcher_model_cycle_rewind_interval(m);
        launcher_item_tooltip("%s", kTipRewindInterval);
        if (off) ImGui::EndDisabled();
    }
    if (m->hd_pack_offered) texture_pack_host(m, th);
}

// The layout with aligned controls. The label column is measured first, then each row gets the
// same column value, where host_rows passes 0.
void profile_rows(LauncherModel* m, const LauncherTheme& th)
{
    const VarnokLauncherCSettings& s = m->settings;
    // One label column wide enough for the widest label among the rows shown.
    // Measured as shown (translated): a column measured on the English words cuts longer translations.
    float w = ImGui::CalcTextSize(tr("Linear filtering")).x;
    // Raises w to the width of the translated text, and leaves it alone when the row is not
    // offered. Text is measured in the current font, so the result follows language and font size.
    auto widen = [&](bool on, const char* text) {
        if (on) w = std::max(w, ImGui::CalcTextSize(tr(text)).x);
    };
    // Each call repeats the condition of its row below, so a hidden row does not widen the column.
    // A new optional row with a long label needs a call here as well.
    widen(m->sharp_fractional_offered, "Scaling filter");
    widen(m->affine_filter_offered, "Affine background smoothing");
    widen(m->frame_blend_offered, "Frame blending");
    widen(m->shader_offered, "Shader");
    // The fallback to "Aspect ratio" has to match the one in draw_aspect_row, otherwise the column
    // is measured on a different text from the one drawn.
    widen(aspect_shown(m), m->aspect_row_label && m->aspect_row_label[0] ? m->aspect_row_label : "Aspect ratio");
    widen(m->integer_scale_offered, "Integer scaling");
    // 18 is the gap between the widest label and the controls: a label 120 wide puts them at 138.
    const float col = w + 18;
    row_label("Window scale", th, col);
    if (cycle("window_scale", launcher_model_scale_label(m), 120)) launcher_model_cycle_scale(m);
    row_label("Fullscreen", th, col);
    if (cycle("fullscreen", launcher_model_fullscreen_label(m), 120)) launcher_model_cycle_fullscreen(m);
    if (m->display_layout_count > 0) {
        row_label("Screen layout", th, col);
        if (cycle("screen_layout", launcher_model_display_layout_label(m), 180)) launcher_model_cycle_display_layout(m);
    }
    draw_aspect_row(m, th, col);
    if (m->integer_scale_offered) {
        row_label("Integer scaling", th, col);
        if (check("##intscale", s.integer_scale)) launcher_model_toggle_integer_scale(m);
    }
    // There is no texture filter case as in host_rows, because that offer alone already makes
    // host_layout choose the other layout.
    if (m->sharp_fractional_offered) {
        row_label("Scaling filter", th, col);
        if (cycle("scaling_filter", launcher_model_scaling_filter_label(m), 180)) launcher_model_cycle_scaling_filter(m);
    } else {
        row_label("Linear filtering", th, col);
        if (check("##filter", s.linear_filter)) launcher_model_toggle_filter(m);
    }
    if (m->affine_filter_offered) {
        row_label("Affine background smoothing", th, col);
        if (check("##affine_filter", s.affine_filter)) launcher_model_toggle_affine_filter(m);
    }
    if (m->frame_blend_offered) {
        row_label("Frame blending", th, col);
        if (check("##frame_blend", s.frame_blend)) launcher_model_toggle_frame_blend(m);
        tip(kTipFrameBlend);
    }
    if (m->vsync_offered) {
        row_label("VSync", th, col);
        // The setting has more than two values, but this layout shows it as a checkbox. Only 2
        // draws an empty box; 0 and 1 both draw a ticked one.
        if (check("##vsync", s.vsync != 2)) launcher_model_toggle_vsync(m);
        tip(kTipVsyncToggle);
    }
    draw_shader_row(m, th, col);
    if (m->hd_pack_offered) texture_pack_profile(m, th);
}

}  // namespace

// ---- shared rows ----

void draw_aspect_row(LauncherModel* m, const LauncherTheme& th, float label_column)
{
    // Callers need no test of their own: the row draws nothing when no aspect is offered.
    if (!aspect_shown(m)) return;
    row_label(m->aspect_row_label && m->aspect_row_label[0] ? m->aspect_row_label : "Aspect ratio", th, label_column);
    // The button's label is the current aspect and changes with each click, so the row's id gives
    // it a name space of its own.
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180, 30))) launcher_model_cycle_aspect(m);
    // Hover has to be taken here, directly after the button. Once the "EXPERIMENTAL" text is
    // drawn, that text is the last item and the tooltip would follow it instead.
    const bool hovered = ImGui::IsItemHovered();
    if (m->aspect_experimental == 1) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colv(th, 14), "EXPERIMENTAL");
    }
    if (hovered && m->aspect_tooltip && m->aspect_tooltip[0]) ImGui::SetTooltip("%s", m->aspect_tooltip);
    ImGui::PopID();
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& th, float label_column)
{
    if (!m->shader_offered) return;
    row_label("Shader", th, label_column);
    const float g = th.metrics[1];
    refresh_shader_presets();
    const char* cur = m->settings.shader_path;
    // The closed box shows one of three texts: "None" for an empty path, the preset's name when
    // the stored path equals a preset's path exactly, and "Custom" for a path that matches no
    // preset.
    std::string preview = cur[0] ? tr("Custom") : tr("None");
    for (const ShaderPresetEntry& e : g_shader_presets)
        if (e.path == cur) preview = e.name;
    // Leaves room for the three buttons (78, 72 and 64 wide) and the three gaps before them. With
    // 500 left and a gap of 8 the box gets 500 - 214 - 24 = 262, and it never goes below 120.
    // Changing a button's width means changing it here too.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * g));
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable(tr("None"), !cur[0])) launcher_model_clear_shader_path(m);
        for (size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry& e = g_shader_presets[i];
            // Presets in different folders may share a name, so the index and not the name tells
            // the entries apart.
            ImGui::PushID((int)i);
            if (ImGui::Selectable(e.name.c_str(), e.path == cur)) launcher_model_set_shader_path(m, e.path.c_str());
            tip(e.path.c_str());
            ImGui::PopID();
        }
        // A path picked through Browse is not among the presets. A greyed, selected entry stands
        // for it, so the open list still shows what is in force; it cannot be chosen.
        if (cur[0] && preview == tr("Custom")) {
            ImGui::BeginDisabled();
            ImGui::Selectable(tr("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    } else if (cur[0]) {
        // The full path is shown only while the list is closed, when the combo box itself is the
        // last item.
        tip(cur);
    }
    ImGui::SameLine(0, g);
    // The chosen path comes back through the function passed in and not as a return value. The
    // lambda captures nothing and works only on the model it is handed. The last argument is the
    // size of the buffer the path ends up in.
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
        request_file_picker(m, "Select GLSL shader", kShaderPatterns, 2, "GLSL shader (.glsl .glslp)",
                            [](LauncherModel* model, const char* path) { launcher_model_set_shader_path(model, path); }, false,
                            sizeof m->settings.shader_path);
    ImGui::SameLine(0, g);
    if (ImGui::Button(tr("Folder"), ImVec2(72, 30))) {
        // The preset folder beside the working directory, made when missing, opened in the file manager.
        std::error_code ec;
        // Both filesystem calls take an error code, so a read-only or missing location does not
        // throw out of the middle of a frame.
        std::filesystem::create_directories("assets/shaders", ec);
        // A file URL needs an absolute path, while the preset folder is named relative to the
        // working directory.
        const std::filesystem::path abs = std::filesystem::absolute("assets/shaders", ec);
        if (!ec) launcher_open_url(("file://" + psx_path_text(abs)).c_str());
    }
    // Stands outside the if, so it runs in each frame. The Folder button is still the last item,
    // since opening the folder draws nothing.
    tip("Open assets/shaders to add presets.");
    ImGui::SameLine(0, g);
    if (!cur[0]) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Clear"), ImVec2(64, 30)) && cur[0]) launcher_model_clear_shader_path(m);
    if (!cur[0]) ImGui::EndDisabled();
}

// Decides how panel_video_draw opens its child. Without any of these offers only the three basic
// rows remain (window scale, fullscreen, linear filtering), and the panel fills the space it is
// given instead of taking the height of its content.
bool launcher_ui_video_sizes_itself(const LauncherModel* m)
{
    return host_layout(m) || m->vsync_offered || aspect_shown(m) || m->sharp_fractional_offered || m->affine_filter_offered ||
           m->frame_blend_offered || m->shader_offered || m->integer_scale_offered || m->hd_pack_offered ||
           m->display_layout_count > 0;
}

bool launcher_ui_audio_sizes_itself(const LauncherModel* m)
{
    return m->audio_offered || m->language_count > 0 || m->audio_device_count > 0;
}

// ---- panels ----

void draw_display_controls(LauncherModel* m, const LauncherTheme& th)
{
    // Opens no child window itself, so the rows land in whichever window is current. The caller
    // does the sizing.
    eyebrow("DISPLAY");
    if (host_layout(m)) host_rows(m, th);
    else profile_rows(m, th);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme& th)
{
    // Kept in a local because the begin and end calls must be of the same kind. The rows drawn
    // between them can change the model, so the question should not be asked a second time at the
    // end.
    const bool sized = launcher_ui_video_sizes_itself(m);
    if (sized) launcher_child_auto_height("disp", 0, true);
    else ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_display_controls(m, th);
    // ImGui wants EndChild after each BeginChild whatever that returned, so the end call depends
    // only on which way the child was opened.
    if (sized) launcher_child_auto_height_end();
    else ImGui::EndChild();
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th)
{
    eyebrow("AUDIO");
    // Measured as shown (translated), so a longer translation does not run into the controls.
    float w = std::max(ImGui::CalcTextSize(tr("Sample rate")).x, ImGui::CalcTextSize(tr("Volume")).x);
    // The optional labels count only when their rows are drawn, under the same conditions as
    // below.
    if (m->audio_offered) w = std::max(w, ImGui::CalcTextSize(tr("High-quality SPU")).x);
    if (m->audio_devices && m->audio_device_count > 0) w = std::max(w, ImGui::CalcTextSize(tr("Output device")).x);
    const float col = w + 18;
    // This system's profile leaves the output rate to the user.
    row_label("Sample rate", th, col);
    if (ImGui::Button(tr(launcher_model_freq_label(m)), ImVec2(120, 30))) launcher_model_cycle_freq(m);
    row_label("Volume", th, col);
    // The stepper reports its step through delta. Zero means that no step was made in this frame,
    // and then the model is not called.
    int delta = 0;
    stepper("vol", m->settings.volume, &delta);
    if (delta != 0) launcher_model_volume_delta(m, delta);
    if (m->audio_devices && m->audio_device_count > 0) {
        row_label("Output device", th, col);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(m)))) {
            // An empty stored name stands for the system default, so that entry is selected when
            // nothing is stored, and choosing it passes null in place of a name.
            if (ImGui::Selectable(tr("(system default)"), !m->settings.audio_device[0])) launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < m->audio_device_count; ++i) {
                const char* name = m->audio_devices[i];
                // A nameless device would give a blank entry and could not be told from the system
                // default, whose stored name is empty too.
                if (!name || !name[0]) continue;
                // Two devices can report the same name. The index keeps their entries apart for
                // ImGui, though both show as selected because the comparison goes by name.
                ImGui::PushID(i);
                if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0)) launcher_model_set_audio_device(m, name);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (m->audio_offered) {
        row_label("High-quality SPU", th, col);
        if (check("##spuhq", m->settings.spu_hq)) launcher_model_toggle_spu_hq(m);
    }
    if (m->msu1_offered) {
        if (check(tr("Enable MSU-1 music"), m->settings.msu1_enabled)) launcher_model_toggle_msu1(m);
        if (m->msu1_hint && m->msu1_hint[0]) {
            ImGui::SameLine(0, 6);
            ImGui::TextColored(colv(th, 7), "(?)");
            // Belongs to the "(?)" mark just drawn, so it has to come before the SameLine and the
            // folder text below.
            tip_wrapped(m->msu1_hint, 360);
        }
        ImGui::SameLine(0, 14);
        const char* dir = m->settings.msu1_dir;
        // The same reserve as in texture_pack_profile: 78 for the Browse button, 8 for the gap,
        // and at least 50 for the text.
        elided_muted(th, dir[0] ? dir : tr("(not set)"), std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - 8));
        if (right_button(tr("Browse"), 78, 30)) {
            char buf[sizeof m->settings.msu1_dir] = "";
            if (launcher_ui_pick_folder(m, "Select MSU-1 music folder", buf, sizeof buf)) launcher_model_set_msu1_dir(m, buf);
        }
    }
    if (m->language_count > 0) {
        gap_y(6);
        eyebrow("LOCALIZATION");
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colv(th, 12), "%s", tr("Language"));
        ImGui::SameLine(0, 16);
        if (ImGui::Button(tr(launcher_model_language_label(m)), ImVec2(140, 30))) launcher_model_cycle_language(m);
    }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme& th)
{
    const bool sized = launcher_ui_audio_sizes_itself(m);
    if (sized) launcher_child_auto_height("audio", 0, true);
    else ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_audio_controls(m, th);
    if (sized) launcher_child_auto_height_end();
    else ImGui::EndChild();
}

// Nonzero when at least one of the three input options is available. panel_input_draw asks the
// same three questions again, one for each row.
int avail_input(const LauncherModel* m)
{
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme&)
{
    launcher_child_auto_height("input", 0, true);
    eyebrow("INPUT");
    bool any = false;
    // Draws one option, or nothing when it is unavailable. Labels are used as given and double as
    // ImGui ids, so they have to differ from one another.
    auto item = [&](bool available, const char* label, int enabled, void (*toggle)(LauncherModel*), const char* tooltip) {
        if (!available) return;
        // The gap goes before every option except the first one shown, so the spacing is right
        // whichever options are missing.
        if (any) gap_y(8);
        any = true;
        bool on = enabled != 0;
        // The model offers a toggle and not a setter, so it is called only when the box really
        // differs from the value passed in. The box works on a local copy.
        if (ImGui::Checkbox(label, &on) && on != (enabled != 0)) toggle(m);
        if (tooltip) tip_wrapped(tooltip, 320);
    };
    item(launcher_model_multitap_available(m) != 0, "Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap,
         "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay lobbies "
         "with 3 or more players always use multitap.");
    item(launcher_model_multitap_analog_available(m) != 0, "Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
         launcher_model_toggle_multitap_analog,
         "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved to "
         "game.toml / settings. Netplay hosts can enforce this for the lobby.");
    item(launcher_model_virtual_stylus_available(m) != 0, "Virtual Stylus", launcher_model_virtual_stylus_enabled(m),
         launcher_model_toggle_virtual_stylus, nullptr);
    launcher_child_auto_height_end();
}

int avail_system(const LauncherModel* m) { return m->bios_offered; }

void panel_system_draw(LauncherModel* m, const LauncherTheme& th)
{
    launcher_child_auto_height("system", 0, true);
    eyebrow("SYSTEM");
    // Larger padding for the buttons of this panel. It is popped just before the child ends, so an
    // early return added between the two would leak the style into other panels.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    const LauncherSystemProfile* pr = m->profile;
    // A missing profile or id leaves both flags false, and the panel then uses its general texts
    // and the Clear button.
    const bool psx = pr && pr->id && std::strcmp(pr->id, "psx") == 0;
    const bool gba = pr && pr->id && std::strcmp(pr->id, "gba") == 0;
    const char* bios = m->settings.bios_path;
    const bool set = bios[0] != 0;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, 12), "%s", tr("BIOS"));
    ImGui::SameLine(0, 16);
    // A stored path wins. Without one, GBA shows that a BIOS is needed, while any other system
    // shows "OpenBIOS".
    const char* shown = set ? bios : gba ? "Retail GBA BIOS required" : "OpenBIOS";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, set ? 11 : 12), "%s",
                       elide_left(shown, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - 8)).c_str());
    // Unlike the shader picker, no function is passed for the result; the request is marked with
    // PICK_BIOS, and the path is not handled in this panel.
    if (right_button(tr("Browse"), 96, 34))
        request_file_picker(m, PICK_BIOS, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", kBiosPatterns, 2,
                            "BIOS image (.bin .rom)", false);
    if (set || psx) {
        // Indents by the width of the "BIOS" label plus the 16 used after it above, so the button
        // starts under the path: a label 30 wide gives 46. Both 16s have to change together.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(tr("BIOS")).x + 16);
        if (psx) {
            // set was read before any button was drawn. A click that empties the path therefore
            // cannot upset the pairing of the begin and end calls.
            if (!set) ImGui::BeginDisabled();
            if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34)) && set) launcher_model_request_bios_path(m, "");
            if (!set) ImGui::EndDisabled();
            launcher_item_tooltip("%s", set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
        } else {
            // Reached only with a stored path, because without one the block is entered for psx
            // alone. That is why this button needs no disabled state.
            if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
            launcher_item_tooltip("%s", gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                            : "Stop using this BIOS and go back to the one included with this build.");
        }
    }
    if (psx && m->pgo_optimize_cb) {
        gap_y(14);
        ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
        ImGui::TextWrapped("%s", "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback "
                                 "netplay \xE2\x80\x94 each peer may optimize independently.");
        ImGui::PopStyleColor();
        gap_y(8);
        const char* path = launcher_model_rom_path(m);
        // Needs a loaded disc with a path, a size text other than "--", and no running job. The
        // tooltip below names a running job first and asks for a disc in every other failing case.
        const bool ok = m->rom_loaded && path && path[0] && std::strcmp(m->rom_size_text, "--") != 0 && !m->job_running;
        if (!ok) ImGui::BeginDisabled();
        if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34)) && ok) launcher_model_request_pgo_optimize(m);
        if (!ok) ImGui::EndDisabled();
        launcher_item_tooltip("%s", ok ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                                         "generated C (no setup wizard)."
                                       : m->job_running ? "A build job is already running." : "Select a disc image first.");
    }
    ImGui::PopStyleVar();
    launcher_child_auto_height_end();
}

int avail_solar(const LauncherModel* m) { return m->solar_offered; }

namespace {
// Edits in progress live here across frames and reach the model only on Save or Enter. The buffers
// hold 15 and 7 characters plus the terminator.
bool s_zip_editing = false, s_cc_editing = false;
char s_zip_buf[16], s_cc_buf[8];

// Ends with SameLine, so the next widget is placed to the right of the label.
void muted_label(const LauncherTheme& th, const char* text)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, 12), "%s", tr(text));
    ImGui::SameLine(0, 16);
}

// The postal-code and country rows share one shape: a stored text with Edit, or a field with Save and Cancel.
void solar_text_row(LauncherModel* m, const LauncherTheme& th, const char* label, bool& editing, char* buf, size_t size,
                    const char* field, float min_w, const char* save, const char* cancel, const char* edit, const char* stored,
                    const char* empty_text, void (*store)(LauncherModel*, const char*))
{
    gap_y(4);
    muted_label(th, label);
    if (editing) {
        // 156 is the two 78 wide buttons and 16 the two gaps of 8: with 400 left the field gets
        // 228. min_w holds it open in a narrow panel.
        ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 16));
        bool done = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0, 8);
        // The |= matters: Save is drawn even in the frame in which Enter was pressed. A
        // short-circuit || would skip the button for that frame.
        done |= ImGui::Button(save, ImVec2(78, 28));
        if (done) {
            store(m, buf);
            editing = false;
        }
        ImGui::SameLine(0, 8);
        // Cancel only leaves the edit state. The typed text stays in the buffer but is overwritten
        // by the next Edit.
        if (ImGui::Button(cancel, ImVec2(78, 28))) editing = false;
    } else {
        ImGui::AlignTextToFramePadding();
        if (stored && stored[0]) ImGui::TextColored(colv(th, 11), "%s", stored);
        else ImGui::TextColored(colv(th, 12), "%s", empty_text);
        if (right_button(edit, 78, 28)) {
            // Each edit starts from the stored text, or from an empty field when there is none, so
            // the remains of a cancelled edit do not come back.
            lm_copy_text(buf, size, stored ? stored : "");
            editing = true;
        }
    }
}

// A slider placed 200 from the right edge.
bool right_slider(const char* id, int* v, int lo, int hi, const char* fmt)
{
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - 200;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    ImGui::SetNextItemWidth(200);
    // SliderInt returns true whenever the value changes, so during a drag the caller stores each
    // new value and not just the final one.
    return ImGui::SliderInt(id, v, lo, hi, fmt);
}
}  // namespace

void panel_solar_draw(LauncherModel* m, const LauncherTheme& th)
{
    launcher_child_auto_height("solar", 0, true);
    eyebrow("SOLAR SENSOR");
    VarnokLauncherCSettings& s = m->settings;
    // Taken once, so the two button labels and the choice of rows below agree within a frame.
    // After a click on the other source, the rows change in the next frame.
    const bool live = s.solar_source == 0;
    muted_label(th, "Light source");
    {
        ImGui::SameLine();
        // Room for two buttons of 96 and the gap of 8: a content edge at 600 puts the first one at
        // 400.
        const float x = ImGui::GetWindowContentRegionMax().x - 192 - 8;
        if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
        // The tick marks the source in force. The text after ## is part of the id and is not
        // displayed.
        if (ImGui::Button(live ? "Live \xE2\x9C\x93##live" : "Live##live", ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
        tip("Read the current sunlight where you are.");
        ImGui::SameLine(0, 8);
        if (ImGui::Button(live ? "Fixed##fixed" : "Fixed \xE2\x9C\x93##fixed", ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
        tip("Hold a chosen level. Makes no network request.");
    }
    if (!live) {
        gap_y(4);
        muted_label(th, "Level");
        // The slider works on a local copy, and the setter is called only when it moves. The level
        // runs from 0 to 8.
        int v = s.solar_manual_step;
        if (right_slider("##solarlevel", &v, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, v);
    } else {
        solar_text_row(m, th, "Postal code", s_zip_editing, s_zip_buf, sizeof s_zip_buf, "##solarzip", 80, tr("Save"), tr("Cancel"),
                       tr("Edit"), s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", launcher_model_set_solar_zip);
        // Both rows can be in edit state at once in the same window. The ##cc suffix gives this
        // row's buttons ids of their own, which plain "Save", "Cancel" and "Edit" would share with
        // the postal code row.
        solar_text_row(m, th, "Country", s_cc_editing, s_cc_buf, sizeof s_cc_buf, "##solarcc", 60, tr("Save##cc"), tr("Cancel##cc"),
                       tr("Edit##cc"), s.solar_country, "us", launcher_model_set_solar_country);
        gap_y(4);
        muted_label(th, "Full sun");
        // Zero or a negative value counts as not set and is shown as 900. That default is not
        // written to the settings unless the slider is moved.
        int v = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
        if (right_slider("##solarfullsun", &v, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, v);
        tip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
    }
    launcher_child_auto_height_end();
}

// One column for each full 280 of width, held between 1 and 3: 279 gives 0 and so 1, 600 gives 2,
// and 1200 gives 4 and so 3.
int launcher_ui_hotkey_columns(float width) { return std::clamp((int)std::floor(width / 280.0f), 1, 3); }

// One bit per hotkey index. Without a profile 2047 turns on indices 0 to 10; the solar sensor adds
// 11, 12 and 13, which together make 16383. The final mask keeps 16 bits, matching the loops in
// panel_hotkeys_draw.
uint32_t launcher_ui_hotkey_mask(const LauncherModel* m)
{
    uint32_t mask = m->profile ? (uint32_t)m->profile->hotkey_mask : 2047u;
    if (m->solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
    return mask & 0xFFFFu;
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme& th)
{
    launcher_child_auto_height("hotkeys", 0, true);
    eyebrow("HOTKEYS");
    const uint32_t mask = launcher_ui_hotkey_mask(m);
    float widest = 0;
    // The widest translated name has to be known before the first cell is drawn, since every cell
    // pads its own name to this width. Only hotkeys in the mask count.
    for (int i = 0; i < 16; ++i)
        if ((mask >> i) & 1u) widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
    const int cols = launcher_ui_hotkey_columns(ImGui::GetContentRegionAvail().x);
    // EndTable may be called only when BeginTable returned true, so it stands inside the block.
    if (ImGui::BeginTable("hk", cols, 0)) {
        for (int i = 0; i < 16; ++i) {
            // Skipped before a cell is taken, so a hotkey outside the mask leaves no hole in the
            // grid.
            if (!((mask >> i) & 1u)) continue;
            ImGui::TableNextColumn();
            // Several buttons can read "(unbound)" at the same time, so the index supplies the
            // difference in their ids.
            ImGui::PushID(i);
            const char* name = tr(launcher_hotkey_name(i));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(colv(th, 12), "%s", name);
            // Fills each name up to the common width. With the widest at 140, a name of 100 gets a
            // spacing of 56, and both buttons start 156 from the left of their cell.
            ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
            // Held in a local because the click below can start a capture and change these fields.
            // The colour pushed for the button must be popped under the same condition.
            const bool capturing = m->hk_capture && m->hk_index == i;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, colv(th, 7));
            // The waiting text comes before any stored label, so a bound hotkey shows the prompt
            // too while it is being changed. An empty label reads as unbound.
            const char* text = capturing ? tr("[ press... ]") : m->hotkey_labels[i][0] ? m->hotkey_labels[i] : tr("(unbound)");
            // Only starts the capture. While one is pending, the event loop in sdl_events.cpp
            // routes each event to it and not to ImGui.
            if (ImGui::Button(text, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
            if (capturing) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    launcher_child_auto_height_end();
}
