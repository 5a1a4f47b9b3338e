// The launcher's modal dialogs, each opened every frame while its model flag is set and closed by
// its own buttons: switching and playing with a BIOS, the movie-playback rebuilds, skipping the
// launcher, restoring defaults, a new memory card over an existing file, a picker that could not
// open; and the progress modal of a running setup job.
#include <algorithm>
#include <cstdio>

#include <imgui.h>

#include "launcher/launcher.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

// Labels wrapped in tr() go through the translation lookup; the ones handed straight to ImGui
// appear as written. ImGui derives a button's ID from its label, so two buttons in one dialog must
// not end up with the same text.
const char* tr(const char* s) { return launcher_i18n_text(s); }
// Converts row i of the theme's colour table. There is no bounds check, so i must be a valid row.
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }
// With auto-resize the window takes its size from its content, which is why the dialogs below wrap
// their text at an explicit limit.
constexpr ImGuiWindowFlags kModal = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;

// Opens the popup while its flag is set and begins it centred; false when it is not shown.
bool begin_dialog(const char* title, bool pending)
{
    // A true result means the popup has begun and the caller must end it with ImGui::EndPopup;
    // after false it must not. The title doubles as the popup's ID, so each dialog needs its own.
    if (!pending) return false;
    // Opens only when ImGui does not already hold the popup open. It also means that a popup
    // closed while its flag is still set comes back on the next frame, so a button has to clear
    // the flag as well as close the popup.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's middle, not its corner, at the given point: a
    // viewport at x 0 and 1280 wide centres the dialog on x 640.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The null second argument leaves out the title bar's close button, so the dialog has to offer
    // its own way out.
    return ImGui::BeginPopupModal(title, nullptr, kModal);
}

void wrapped(float width, const char* text)
{
    // ImGui expects a wrap position in window coordinates, not a width, so the cursor's x is
    // added: a cursor at 8 with width 420 wraps at 428. The text is printed unformatted, so a
    // percent sign in a path is harmless.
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
    // BeginDisabled and EndDisabled must pair up; enabled is const, so both tests agree.
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button("Generate & rebuild\xE2\x80\xA6", ImVec2(width, 32)) && enabled;
    if (!enabled) ImGui::EndDisabled();
    if (!enabled)
        launcher_item_tooltip("%s", has_project ? "Select a disc image first"
                                                : "Generate is unavailable (project/SDK not found).\nLaunch from Dunmere, or "
                                                  "run the game from its source tree (src/current).");
    return clicked;
}

// Both dialogs here read their flag again after the buttons and close the popup once a model call
// has cleared it. While the flag stays set, the dialog stays up.
void bios_dialogs(LauncherModel* m, const LauncherTheme& th)
{
    if (begin_dialog("Switch BIOS?", m->bios_confirm_open)) {
        wrapped(420, "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
                     "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need "
                     "this \xE2\x80\x94 use Use OpenBIOS instead.");
        gap(8);
        // An empty path stands for OpenBIOS, here and in the request made by the button below.
        if (m->bios_pending_path[0]) {
            ImGui::TextColored(colv(th, 12), "Selected:");
            wrapped(420, m->bios_pending_path);
        } else {
            ImGui::TextColored(colv(th, 12), "Selected: OpenBIOS");
        }
        if (m->bios_message[0]) {
            gap(6);
            // The message goes through "%s" because TextColored takes a format string, and a
            // percent sign in it would otherwise be read as a conversion.
            ImGui::TextColored(colv(th, 14), "%s", m->bios_message);
        }
        gap(12);
        if (generate_button(m, 200)) launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) {
            // The pending choice is cancelled before the new request is made; in the other order
            // the cancel would run on top of the request for OpenBIOS.
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
        // Needed because begin_dialog stops beginning the popup once the flag is clear, so this is
        // the last frame in which it can be closed from inside.
        if (!m->bios_confirm_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (begin_dialog("BIOS not ready to Play", m->bios_play_prompt_open)) {
        wrapped(440, "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                     "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.");
        gap(8);
        // Shows the BIOS stored in the settings, whereas the dialog above shows the one still
        // waiting for confirmation.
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

// Both dialogs follow the pattern of bios_dialogs: the click goes to the model, and the popup
// closes only if the flag is then clear.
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
        if (ImGui::Button("Start training", ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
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

// Unlike the dialogs above, these close the popup straight after the model call without reading
// the flag. They rely on that call to clear it, or begin_dialog would open the dialog again on the
// next frame.
void setting_dialogs(LauncherModel* m)
{
    if (begin_dialog("Skip the launcher on boot?", m->skip_confirm_open)) {
        // The wrap position scales with the font: at a size of 16 it is 448. It counts from the
        // window's left edge, not from the cursor as in wrapped().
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
        // wrapped() takes no colour, so the text colour is pushed around the call and must be
        // popped again before the buttons are drawn.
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
    // The notice text is its own flag: the dialog is up as long as the string is not empty. ImGui
    // hides what follows "##" in the title but keeps it as part of the ID.
    if (begin_dialog("No file picker##picker_notice", g_picker_notice[0] != 0)) {
        wrapped(420, g_picker_notice);
        gap(12);
        if (ImGui::Button("OK", ImVec2(100, 32))) {
            // Emptying the string is what ends the notice; closing the popup alone would bring it
            // back on the next frame.
            g_picker_notice[0] = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// A line centred in the window's content width.
void centred(const ImVec4& colour, const char* text)
{
    const float w = ImGui::GetContentRegionAvail().x;
    // Text 100 wide in a space of 400 moves right by 150. Text wider than the space would give a
    // negative shift, so it is held at 0 and starts at the left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - ImGui::CalcTextSize(text).x) * 0.5f));
    ImGui::TextColored(colour, "%s", text);
}

const char* file_name(const char* path)
{
    // Accepts either slash, so "C:\roms/a.gb" gives "a.gb"; a path without a separator comes back
    // whole, and one ending in a separator gives an empty string. The result points into path,
    // which must not be null and must outlive it.
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

// Remembers which port the open modal belongs to, since the request that names it is used up in
// the frame it is read.
int g_tpak_modal_slot = -1;

}  // namespace

// This modal has no model flag: a one-time request opens it and ImGui's own popup state keeps it
// up. Its buttons act on the model at once, so there is nothing to confirm or cancel at the end.
void draw_tpak_modal(LauncherModel* m, const LauncherTheme& th)
{
    // Returns before the request is read, so one made while there are no ports stays pending.
    if (m->accessory_port_count <= 0) return;
    const char* const kTitle = "Transfer Pak";
    if (g_tpak_open_req >= 0) {
        g_tpak_modal_slot = g_tpak_open_req;
        // Resetting the request makes it fire once; left set, it would open the modal again in the
        // frame after Done.
        g_tpak_open_req = -1;
        ImGui::OpenPopup(kTitle);
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(440, 0));  // 440 wide; the height follows the content
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
        return;
    const int slot = g_tpak_modal_slot;
    // Checked on each frame, because the port count may drop while the modal is up: with two
    // ports, slot 2 closes it. The popup has already begun here, so it must still be ended before
    // returning.
    if (slot < 0 || slot >= m->accessory_port_count || slot >= 4) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // Slots count from 0 but ports are shown from 1, so slot 0 reads "PORT 1".
    ImGui::TextColored(colv(th, 10), "TRANSFER PAK  \xC2\xB7  PORT %d", slot + 1);
    ImGui::Separator();
    gap(6);
    // The kind also picks the cartridge picture, so it must be a valid index into g_cart.
    const int kind = launcher_ui_tpak_kind(m, slot);
    image_fit_centered(g_cart[kind], 132, 138, ImGui::GetContentRegionAvail().x);
    gap(6);
    const char* rom = m->settings.accessory_rom[slot];
    const bool inserted = rom[0] != 0;
    VarnokLauncherCAccessoryInfo info;
    const bool checked = launcher_ui_tpak_info(m, slot, &info);
    if (inserted) {
        // Falls back to the file name when the kind is 0 or the title is empty.
        centred(colv(th, 11), kind != 0 && info.title[0] ? info.title : file_name(rom));
        // snprintf cuts an overlong line to fit and still terminates it.
        char trainer[160];
        if (checked && info.trainer_known) {
            if (info.trainer_id[0]) std::snprintf(trainer, sizeof trainer, "Trainer %s  \xC2\xB7  ID %s", info.trainer_name, info.trainer_id);
            else std::snprintf(trainer, sizeof trainer, "Trainer %s", info.trainer_name);
        } else {
            std::snprintf(trainer, sizeof trainer, "%s", "No save data");
        }
        centred(colv(th, 12), trainer);
    } else {
        centred(colv(th, 12), "No cartridge inserted");
    }
    gap(th.metrics[1]);
    // Static, so the pattern array outlives this call and the request it is handed to.
    static const char* const kCartPatterns[] = {"*.gb", "*.gbc"};
    // A width of -1 stretches the button to the right edge. The callback captures the slot by
    // value, so the chosen file goes to the port it was asked for, even if the modal has moved on
    // to another by then.
    if (ImGui::Button(inserted ? "Change cartridge..." : "Insert cartridge...", ImVec2(-1, 32)))
        request_file_picker(m, "Select Game Boy cartridge", kCartPatterns, 2, "Game Boy cartridge (.gb .gbc)",
                            [slot](LauncherModel* model, const char* path) { launcher_model_set_tpak_rom(model, slot, path); }, false,
                            sizeof m->settings.accessory_rom[0]);
    // inserted was read before the buttons, so these controls are still drawn in the frame in
    // which Remove is clicked and vanish in the next.
    if (inserted) {
        if (ImGui::Button("Remove cartridge", ImVec2(-1, 28))) launcher_model_clear_tpak(m, slot);
        gap(8);
        ImGui::TextColored(colv(th, 12), "Battery save");
        const char* save = m->settings.accessory_save[slot];
        // The elided string is a temporary that lives until the end of this statement, long enough
        // for ImGui to draw it.
        ImGui::TextUnformatted(elide_left(save[0] ? file_name(save) : "Default (runtime chooses)", ImGui::GetContentRegionAvail().x).c_str());
        static const char* const kSavePatterns[] = {"*.sav", "*.srm"};
        if (ImGui::Button(tr("Browse save..."), ImVec2(0, 26)))
            request_file_picker(m, "Select battery save", kSavePatterns, 2, "Battery save (.sav)",
                                [slot](LauncherModel* model, const char* path) { launcher_model_set_tpak_save(model, slot, path); },
                                false, sizeof m->settings.accessory_save[0]);
        ImGui::SameLine();
        // Stores an empty path, which the line above the buttons shows as the default.
        if (ImGui::Button("Use default", ImVec2(0, 26))) launcher_model_set_tpak_save(m, slot, "");
    }
    gap(10);
    ImGui::Separator();
    gap(4);
    if (ImGui::Button("Done", ImVec2(-1, 30))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Must run inside an ImGui frame, and on each one: the popups exist only while they are submitted.
// The setup window is not drawn here but has its own entry point below.
void launcher_ui_draw_dialogs(LauncherModel* m, const LauncherTheme& th)
{
    bios_dialogs(m, th);
    movie_dialogs(m, th);
    setting_dialogs(m);
    file_dialogs(m, th);
    draw_tpak_modal(m, th);
}

void launcher_ui_draw_setup_window(LauncherModel* m, const LauncherTheme& th) { draw_setup_wizard_modal(m, th); }
