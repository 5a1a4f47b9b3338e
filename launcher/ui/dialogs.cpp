// The launcher's modal dialogs, each opened every frame while its model flag is set and closed by
// its own buttons: switching and playing with a BIOS, the movie-playback rebuilds, skipping the
// launcher, restoring defaults, a new memory card over an existing file, a picker that could not
// open; and the progress modal of a running setup job.
#include <cstdio>

#include <imgui.h>

#include "launcher/launcher.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }
constexpr ImGuiWindowFlags kModal = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;

// Opens the popup while its flag is set and begins it centred; false when it is not shown.
bool begin_dialog(const char* title, bool pending)
{
    if (!pending) return false;
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return ImGui::BeginPopupModal(title, nullptr, kModal);
}

void wrapped(float width, const char* text)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// "Generate & rebuild…": this host names no build project, so it stays disabled with the reason.
bool generate_button(const LauncherModel* m, float width)
{
    const bool has_project = false;
    const bool enabled = has_project && m->rom_loaded && m->rom_path[0];
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button("Generate & rebuild\xE2\x80\xA6", ImVec2(width, 32)) && enabled;
    if (!enabled) ImGui::EndDisabled();
    if (!enabled)
        launcher_item_tooltip("%s", has_project ? "Select a disc image first"
                                                : "Generate is unavailable (project/SDK not found).\nLaunch from Dunmere, or "
                                                  "run the game from its source tree (src/current).");
    return clicked;
}

void bios_dialogs(LauncherModel* m, const LauncherTheme& th)
{
    if (begin_dialog("Switch BIOS?", m->bios_confirm_open)) {
        wrapped(420, "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
                     "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need "
                     "this \xE2\x80\x94 use Use OpenBIOS instead.");
        gap(8);
        if (m->bios_pending_path[0]) {
            ImGui::TextColored(colv(th, 12), "Selected:");
            wrapped(420, m->bios_pending_path);
        } else {
            ImGui::TextColored(colv(th, 12), "Selected: OpenBIOS");
        }
        if (m->bios_message[0]) {
            gap(6);
            ImGui::TextColored(colv(th, 14), "%s", m->bios_message);
        }
        gap(12);
        if (generate_button(m, 200)) launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) {
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
        if (!m->bios_confirm_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (begin_dialog("BIOS not ready to Play", m->bios_play_prompt_open)) {
        wrapped(440, "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                     "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.");
        gap(8);
        if (m->settings.bios_path[0]) {
            ImGui::TextColored(colv(th, 12), "Current selection:");
            wrapped(440, m->settings.bios_path);
        } else {
            ImGui::TextColored(colv(th, 12), "Current selection: OpenBIOS");
        }
        if (m->bios_message[0]) {
            gap(6);
            ImGui::TextColored(colv(th, 14), "%s", m->bios_message);
        }
        gap(12);
        if (generate_button(m, 200)) launcher_model_bios_play_generate(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
        if (!m->bios_play_prompt_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void movie_dialogs(LauncherModel* m, const LauncherTheme& th)
{
    if (begin_dialog("Optimize FMV Playback?", m->pgo_confirm_open)) {
        wrapped(460, "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
                     "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
                     "generated C is reused; the setup wizard is not run.");
        gap(8);
        ImGui::TextColored(colv(th, 14), "Expect several minutes. Keep this launcher open until training finishes, then the "
                                         "optimized binary relaunches.");
        gap(6);
        ImGui::TextColored(colv(th, 12), "Each peer may run this independently for rollback netplay. Digests must still match.");
        gap(12);
        if (ImGui::Button("Start training", ImVec2(180, 32))) launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
        if (!m->pgo_confirm_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (begin_dialog("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) {
        wrapped(460, "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
                     "does not disable load-delay and does not run PGO training.");
        gap(8);
        ImGui::TextColored(colv(th, 14), "Expect a few minutes for generate + rebuild. The launcher will relaunch the new "
                                         "binary when done.");
        gap(6);
        ImGui::TextColored(colv(th, 12), "Both peers need the same load_charge_batch setting for matching rollback digests.");
        gap(12);
        if (ImGui::Button("Generate & rebuild", ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
        if (!m->fmv_timing_confirm_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void setting_dialogs(LauncherModel* m)
{
    if (begin_dialog("Skip the launcher on boot?", m->skip_confirm_open)) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
        ImGui::TextUnformatted("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or "
                               "set \"SkipLauncher = 0\" in config.ini to bring it back.");
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
            launcher_model_skip_cancel(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) {
            launcher_model_skip_confirm(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (begin_dialog("Restore default settings?", m->restore_confirm_open)) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
        ImGui::TextUnformatted("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and "
                               "save states are not changed.");
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
            launcher_model_cancel_restore_defaults(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) {
            launcher_model_restore_defaults(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void file_dialogs(LauncherModel* m, const LauncherTheme& th)
{
    if (begin_dialog("Replace memory card?", m->card_replace_open)) {
        wrapped(420, "A file of this name already exists. A new card there replaces it: every save on it is lost.");
        gap(6);
        ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
        wrapped(420, m->card_replace_path);
        ImGui::PopStyleColor();
        gap(12);
        if (ImGui::Button(tr("Cancel"), ImVec2(120, 32))) {
            launcher_model_new_memcard_cancel(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Replace", ImVec2(120, 32))) {
            launcher_model_new_memcard_confirm(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (begin_dialog("No file picker##picker_notice", g_picker_notice[0] != 0)) {
        wrapped(420, g_picker_notice);
        gap(12);
        if (ImGui::Button("OK", ImVec2(100, 32))) {
            g_picker_notice[0] = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace

void launcher_ui_draw_dialogs(LauncherModel* m, const LauncherTheme& th)
{
    bios_dialogs(m, th);
    movie_dialogs(m, th);
    setting_dialogs(m);
    file_dialogs(m, th);
}

void launcher_ui_draw_setup_window(LauncherModel* m, const LauncherTheme& th) { draw_setup_wizard_modal(m, th); }
