// The first-run setup window of hosts that can build the game: the build-tools page, the BIOS and
// disc page with its build step, the progress modal of a running job, the disc list of a
// multi-disc set and the links to web pages.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "host/sdl3/adapter.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

// The request_file_picker calls below give the number of patterns as a literal: 2 for this list, 1
// for kZipPatterns, 5 for kDiscPatterns, 3 for kPsxDiscPrep and 7 for kDumpPatterns. Adding or
// removing an entry means changing that number too, or the picker reads past the list or misses
// its end.
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
const char* const kZipPatterns[] = {"*.zip"};
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};
const char* const kPsxDiscPrep[] = {"*.cue", "*.bin", "*.car"};
const char* const kDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
constexpr const char* kDumpToolUrl = "https://redump.org/";
constexpr const char* kToolchainUrl = "https://github.com/Brastow/dunmere-toolchains";
constexpr const char* kToolchainReleasesUrl = "https://github.com/Brastow/dunmere-toolchains/releases";

// Chosen by system_kind from the system's display name. It steers the wording, the OpenBIOS
// option, the track-image warning and the choice of disc picker on the media page.
enum Kind { kGeneric, kPsx, kGba, kSnes };

// Row i of the theme table as an ImGui colour, its four floats being red, green, blue and alpha.
// The index must be an existing row, as nothing checks it here.
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }

// Upper-cases the haystack and leaves the needle as it is, so callers must pass the needle in
// capitals: "PlayStation" matches "PLAYSTATION" but would not match "PlayStation". A null haystack
// counts as empty text and matches none of the needles used here.
bool contains_ci(const char* hay, const char* needle)
{
    std::string h = hay ? hay : "", n = needle;
    // The cast to unsigned char matters: toupper has undefined behaviour for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    for (char& c : h) c = (char)std::toupper((unsigned char)c);
    return h.find(n) != std::string::npos;
}

// The first matching group wins, and a name that matches none falls back to kGeneric. For example
// "Game Boy Advance" gives kGba, while plain "Game Boy" gives kGeneric because the whole phrase
// has to be present.
Kind system_kind(const LauncherModel* m)
{
    const char* n = m->system_name;
    if (contains_ci(n, "PLAYSTATION") || contains_ci(n, "PSX") || contains_ci(n, "PS1")) return kPsx;
    if (contains_ci(n, "GAME BOY ADVANCE") || contains_ci(n, "GBA")) return kGba;
    if (contains_ci(n, "SUPER NINTENDO") || contains_ci(n, "SNES")) return kSnes;
    return kGeneric;
}

// Passes the text through "%s" so that a percent sign in a path or job message is printed, not
// read as a format. The pushed colour is popped here, which leaves the style stack balanced for
// the caller.
void wrapped_colour(const LauncherTheme& th, int c, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Draws a button that can be greyed out and reports a click only when it is enabled. BeginDisabled
// and EndDisabled have to pair up, which holds because both tests read the same unchanged
// argument. The tooltip refers to the last item drawn, so it must come right after the button; a
// null or empty tip shows nothing.
bool button_enabled(const char* label, ImVec2 size, bool enabled, const char* disabled_tip)
{
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(label, size) && enabled;
    if (!enabled) ImGui::EndDisabled();
    if (!enabled && disabled_tip && disabled_tip[0]) launcher_item_tooltip("%s", disabled_tip);
    return clicked;
}

// One line of state: "OK" or "Needed", then the text shortened to the given pixel width. The empty
// flag changes just the text colour, for placeholders such as "(none selected)", and is
// independent of ok.
void status_row(const LauncherTheme& th, bool ok, const std::string& text, bool empty, float width)
{
    // Lowers the text baseline to that of a framed widget, so the row lines up with the Browse
    // button that callers put on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, ok ? 13 : 14), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
    ImGui::TextColored(colv(th, empty ? 12 : 11), "%s", elide_left(text.c_str(), width).c_str());
}

// One callback of the three is enough for the host to count as able to build. media_page uses this
// to decide whether to show the generate or convert step.
bool host_has_build_project(const LauncherModel* m) { return m->prepare_disc_cb || m->prepare_disc2_cb || m->rebuild_cb; }

// Shows the status and error texts kept in the model, if any. The closing gap is added even when
// both are empty, so the button row below keeps its distance from the page.
void job_lines(LauncherModel* m, const LauncherTheme& th)
{
    if (m->job_status[0]) {
        gap(8);
        wrapped_colour(th, 12, m->job_status);
    }
    if (m->job_error[0]) {
        gap(6);
        wrapped_colour(th, 14, m->job_error);
    }
    gap(14);
}

// A loaded image whose serial reads "--" does not count. The rom_loaded test comes first, so the
// serial is not looked at before an image is loaded.
bool serial_ok(const LauncherModel* m) { return m->rom_loaded && std::strcmp(m->disc_verify.serial, "--") != 0; }

// Builds the page from top to bottom: heading and explanation, BIOS section if one is offered,
// disc section, optional build step, job messages, then the closing buttons. It is redrawn from
// the model in every frame, so a pick or a finished job shows up without any refresh call.
void media_page(LauncherModel* m, const LauncherTheme& th, const char* game, const char* noun)
{
    const Kind kind = system_kind(m);
    const bool bios_req = m->bios_offered != 0;
    const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
    char body[512];
    const char* heading;
    // The BIOS mismatch is tested before confirm_only, so a build that needs both gets the rebuild
    // text. All variants are written with snprintf into body, which cuts an overlong game title
    // short and does not overrun the buffer.
    if (regen) {
        heading = "Rebuild required for this BIOS";
        std::snprintf(body, sizeof body,
                      "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                      "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
                      game);
    } else if (confirm_only) {
        heading = bios_req ? "Confirm BIOS and disc" : "Confirm disc";
        if (kind == kPsx && bios_req)
            std::snprintf(body, sizeof body,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style "
                          ".cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from "
                          "settings.",
                          game);
        else if (bios_req)
            std::snprintf(body, sizeof body,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                          "picks were cleared from settings.",
                          noun);
        else
            std::snprintf(body, sizeof body,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was cleared "
                          "from settings.",
                          noun);
    } else {
        heading = "Setup required";
        // The kinds differ in what the text must name. A PlayStation or GBA title that offers no
        // BIOS falls through to the last, general text, as does a generic one.
        if (bios_req && kind == kGeneric)
            std::snprintf(body, sizeof body,
                          "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                          "own these dumps).",
                          game, noun);
        else if (bios_req && kind == kPsx)
            std::snprintf(body, sizeof body, "%s needs a %s to launch. You must legally own the dumps.", game, noun);
        else if (bios_req && kind == kGba)
            std::snprintf(body, sizeof body,
                          "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                          "(you must legally own these dumps).",
                          game, noun);
        else if (kind == kSnes)
            std::snprintf(body, sizeof body,
                          "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                          "legally own this dump).",
                          game, noun);
        else
            std::snprintf(body, sizeof body,
                          "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                          "dump).",
                          game, noun);
    }
    ImGui::TextColored(colv(th, 7), "%s", heading);
    wrapped_colour(th, 12, body);
    gap(10);
    // Numbers the headings. The BIOS section takes 1 and moves this to 2; without that section the
    // disc heading itself is number 1.
    int step = 1;
    if (bios_req) {
        ImGui::TextUnformatted(kind == kPsx ? "1. PlayStation BIOS (optional)" : kind == kGba ? "1. GBA BIOS (required)" : "1. BIOS");
        wrapped_colour(th, 12,
                       kind == kPsx ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                       : kind == kGba ? "Select gba_bios.bin (16 KB, SHA-1 300c20df...)."
                                      : "Browse for a BIOS image required by this console.");
        const char* bios = m->settings.bios_path;
        // With no path chosen, a PlayStation title shows "OpenBIOS" as a real selection, while
        // other systems show "(none selected)" as a placeholder. The status is decided separately:
        // the BIOS must be usable and must not call for a rebuild.
        const bool empty = !bios[0];
        status_row(th, m->bios_usable && !m->bios_needs_regen, empty ? (kind == kPsx ? "OpenBIOS" : "(none selected)") : bios,
                   empty && kind != kPsx, 300);
        ImGui::SameLine();
        if (ImGui::Button("Browse BIOS##setup", ImVec2(128, 32)))
            request_file_picker(m, PICK_BIOS,
                                kind == kPsx   ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                : kind == kGba ? "Select GBA BIOS (gba_bios.bin)"
                                               : "Select BIOS file",
                                kBiosPatterns, 2, "BIOS image (.bin .rom)", true);
        if (kind == kPsx) {
            ImGui::SameLine();
            if (button_enabled("Use OpenBIOS##setup", ImVec2(128, 32), !empty, "OpenBIOS is already selected."))
                launcher_model_request_bios_path(m, "");
            if (!empty) launcher_item_tooltip("Switch to bundled OpenBIOS (no rebuild).");
        }
        // The message takes the colour used for errors when the BIOS is unusable or needs a
        // rebuild, and the colour of ordinary explanations otherwise.
        if (m->bios_message[0])
            wrapped_colour(th, (!m->bios_usable || m->bios_needs_regen) ? 14 : 12, m->bios_message);
        gap(12);
        step = 2;
    }
    const int discs = launcher_model_disc_count(m);
    const bool verifies = m->profile && m->profile->is_disc;
    char title[128];
    // A set of two or more discs gets the list with one Browse button per disc. Otherwise the
    // single-image section below is drawn, with its own hints and status row.
    if (discs >= 2) {
        std::snprintf(title, sizeof title, "%d. Disc images (%d)", step, discs);
        ImGui::TextUnformatted(title);
        draw_setup_disc_frame(m, th);
    } else {
        std::snprintf(title, sizeof title, "%d. %s image", step, noun);
        ImGui::TextUnformatted(title);
        if (kind == kPsx) {
            wrapped_colour(th, 12,
                           "NOTE: psxvarnok games require a .cue + .bin dump of the disc, or an official re-release image "
                           "(.car, e.g. from the Steam Kelvar Edition). Note the number of tracks required by this project; "
                           "multitrack discs are often Redump-formatted dumps. The Redump project (redump.org) lists the "
                           "disc-dumping tools that make such a dump from your own disc. You cannot convert a "
                           "single-track .bin or .iso to multitrack.");
            setup_url_link("Redump disc dumping", kDumpToolUrl);
        } else {
            wrapped_colour(th, 12, kind == kGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                                   : kind == kSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                   : "Select your game ROM file.");
        }
        const char* path = launcher_model_rom_path(m);
        bool ok = serial_ok(m);
        // For profiles that describe a disc, a readable serial is not enough: a verdict of 0 or 3
        // keeps the row at "Needed". Other profiles are judged by the serial alone.
        if (ok && verifies) ok = m->disc_verify.verdict != 0 && m->disc_verify.verdict != 3;
        status_row(th, ok, path && path[0] ? path : "(none selected)", !(path && path[0]), 360);
        ImGui::SameLine();
        char browse[64], pick_title[96];
        std::snprintf(browse, sizeof browse, "Browse %s##setup", noun);
        // The format string itself depends on the system, so both variants must keep exactly one
        // %s for the noun.
        std::snprintf(pick_title, sizeof pick_title, kind == kPsx ? "Select %s (.cue/.bin/.car)" : "Select %s", noun);
        if (ImGui::Button(browse, ImVec2(128, 32))) {
            // A model without a profile opens the picker with no patterns, a count of 0 and no
            // filter name.
            const LauncherSystemProfile* pr = m->profile;
            request_file_picker(m, PICK_GAME, pick_title, pr ? pr->file_patterns : nullptr, pr ? pr->file_pattern_count : 0,
                                pr ? pr->file_filter_name : nullptr, true);
        }
        if (kind == kPsx && path) {
            const size_t n = std::strlen(path);
            // Takes the last four characters as the extension, or an empty text for shorter paths
            // so the pointer stays inside the string. "GAME.BIN" has 8 characters, so ext points
            // at index 4, ".BIN", which matches regardless of case and is shown as ".bin". The
            // warning is advice and does not block the pick.
            const char* ext = n >= 4 ? path + n - 4 : "";
            if (!strcasecmp(ext, ".bin") || !strcasecmp(ext, ".img")) {
                char warn[200];
                char low[5] = {(char)std::tolower((unsigned char)ext[0]), (char)std::tolower((unsigned char)ext[1]),
                               (char)std::tolower((unsigned char)ext[2]), (char)std::tolower((unsigned char)ext[3]), 0};
                std::snprintf(warn, sizeof warn,
                              "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                              "are handled correctly.",
                              low);
                wrapped_colour(th, 14, warn);
            }
        }
    }
    const bool project = host_has_build_project(m);
    // Left out when a finished build just needs its media confirmed, or when the host has no build
    // callback.
    if (!confirm_only && project) {
        gap(12);
        // The number follows the sections above: 3 after BIOS and disc, 2 after the disc alone. A
        // build_text supplied by the host replaces the default title.
        std::snprintf(title, sizeof title, "%d. %s", bios_req ? 3 : 2,
                      m->build_text && m->build_text[0] ? m->build_text : kind == kPsx ? "Generate from disc" : "Convert raw dump (optional)");
        ImGui::TextUnformatted(title);
        wrapped_colour(th, 12, m->prepare_text && m->prepare_text[0]
                                   ? m->prepare_text
                                   : "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with "
                                     "the local SDK, then verifies digests against the game identity. Always point Generate at "
                                     "the .cue when one exists.");
        const char* label = m->build_after_prepare ? "Generate & rebuild\xE2\x80\xA6" : kind == kPsx ? "Prepare disc\xE2\x80\xA6" : "Convert raw dump\xE2\x80\xA6";
        char tip[96];
        std::snprintf(tip, sizeof tip, "Select a verified %s first", noun);
        const char* path = launcher_model_rom_path(m);
        // When the build works on the disc chosen above, the button stays disabled until that path
        // is set and its serial was read. Otherwise the button opens a picker, and the callback
        // starts the job with the picked file; it captures nothing and gets the model as an
        // argument, so it does not depend on this frame's local variables.
        if (m->build_uses_current_disc) {
            if (button_enabled(label, ImVec2(240, 32), path && path[0] && serial_ok(m), tip)) launcher_model_start_prepare_disc(m, path);
        } else if (ImGui::Button(label, ImVec2(240, 32))) {
            // The step takes a disc of its own: a raw dump to convert, or the disc to generate from.
            const auto prepare = [](LauncherModel* model, const char* picked) { launcher_model_start_prepare_disc(model, picked); };
            if (kind == kPsx)
                request_file_picker(m, "Select disc (.cue/.bin/.car)", kPsxDiscPrep, 3, "PlayStation disc (.cue/.bin/.car)", prepare,
                                    true);
            else
                request_file_picker(m, "Select raw disc dump to convert", kDumpPatterns, 7, "Disc dump", prepare, true);
        }
    }
    job_lines(m, th);
    // Back exists only if there is a toolchain page to return to. Setting setup_step to 0 makes
    // draw_setup_wizard_modal choose that page again, and clearing the skip flag lets a pending
    // update be offered once more. The job texts are emptied because both pages print them, and
    // old messages would follow the user.
    if (m->toolchain_step && ImGui::Button("Back", ImVec2(100, 34))) {
        m->setup_step = 0;
        m->toolchain_update_skipped = 0;
        m->job_status[0] = m->job_error[0] = '\0';
    }
    if (m->toolchain_step) ImGui::SameLine();
    // Replaces the Continue button when a rebuild is due but the numbered build step above is not
    // drawn. The user can then rebuild from here or switch to OpenBIOS.
    if (regen && (confirm_only || !project)) {
        // A null result means the rebuild may start. Otherwise the same text disables the button
        // and serves as its tooltip.
        const char* why = launcher_model_setup_bios_regen_blocker(m);
        if (button_enabled("Generate & rebuild", ImVec2(220, 34), !why, why)) launcher_model_setup_start_bios_regen(m);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
        launcher_item_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
    } else {
        // The model alone decides whether setup may finish; the chain below merely looks for a
        // reason to show. It stops at the first match, so with no image loaded the user reads
        // about the image even if the BIOS is also unusable. If no case matches, tip stays empty
        // and the disabled button has no tooltip.
        const bool can = launcher_model_can_finish_setup(m) != 0;
        char tip[96] = "";
        const char* path = launcher_model_rom_path(m);
        if (!m->rom_loaded || !path || !path[0]) std::snprintf(tip, sizeof tip, "Select a %s first", noun);
        else if (m->job_running) std::snprintf(tip, sizeof tip, "Wait for the current job to finish");
        else if (bios_req && m->bios_needs_regen) std::snprintf(tip, sizeof tip, "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
        else if (bios_req && !m->bios_usable) std::snprintf(tip, sizeof tip, "BIOS check required");
        else if (np_table(m) && m->profile && m->profile->is_disc && !launcher_model_netplay_disc_ok(m))
            std::snprintf(tip, sizeof tip, "Disc mount / track layout not accepted");
        if (button_enabled(confirm_only ? (bios_req ? "Confirm BIOS and disc" : "Confirm disc") : "Continue to launcher",
                           ImVec2(220, 34), can, tip)) {
            launcher_model_finish_setup(m);
            // Closes the popup in this frame. draw_setup_wizard_modal opens it again in the next
            // one if setup_open is still set by then.
            ImGui::CloseCurrentPopup();
        }
    }
}

// Offers two ways to get the tools, an automatic download or a local zip, and uses the same layout
// for a first install and for an update. Both the Next and the Update button start the same job;
// an update adds a Skip button.
void toolchain_page(LauncherModel* m, const LauncherTheme& th, const char* game)
{
    // An update is pending only over installed tools (there is something to update or keep).
    const bool update = m->toolchain_update_available && m->toolchain_ready && !m->toolchain_update_skipped;
    char body[400];
    ImGui::TextColored(colv(th, 7), "%s", update ? "Toolchain update" : "Build tools");
    if (update)
        std::snprintf(body, sizeof body,
                      "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install for "
                      "this session, or install from an offline zip.",
                      game);
    else
        std::snprintf(body, sizeof body,
                      "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), or "
                      "provide a matching zip for offline setup.",
                      game);
    wrapped_colour(th, 12, body);
    gap(12);
    ImGui::TextUnformatted("1. Portable toolchain");
    wrapped_colour(th, 12,
                   "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
                   "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
                   "from the repo below).");
    // Shown as soon as either version is known or an update is pending; a dash stands in for the
    // one that is missing.
    if (update || m->toolchain_installed_version[0] || m->toolchain_latest_version[0]) {
        gap(4);
        const char* dash = "\xE2\x80\x94";
        ImGui::TextColored(colv(th, update ? 14 : 13), "Installed: %s   Latest: %s",
                           m->toolchain_installed_version[0] ? m->toolchain_installed_version : dash,
                           m->toolchain_latest_version[0] ? m->toolchain_latest_version : dash);
    }
    gap(4);
    ImGui::TextUnformatted("Source / manual download:");
    ImGui::SameLine();
    setup_url_link("Brastow/dunmere-toolchains", kToolchainUrl);
    gap(6);
    // ImGui's checkbox edits a bool, while the model holds an int, so the value is copied out and
    // written back on a change. Turning the download on also drops the last job error. The test of
    // dl below sees the new value, so the zip section appears or vanishes in the same frame.
    bool dl = m->toolchain_download != 0;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &dl)) {
        m->toolchain_download = dl ? 1 : 0;
        if (dl) m->job_error[0] = '\0';
    }
    if (!dl) {
        gap(8);
        ImGui::TextUnformatted("Toolchain zip");
        wrapped_colour(th, 12, "Select a cmake-clang-v1-*.zip from Brastow/dunmere-toolchains releases.");
        setup_url_link("Open dunmere-toolchains releases", kToolchainReleasesUrl);
        gap(4);
        const bool have = m->toolchain_zip_path[0] != '\0';
        status_row(th, have, have ? m->toolchain_zip_path : "(none selected)", !have, 320);
        ImGui::SameLine();
        if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32)))
            request_file_picker(m, PICK_TOOLCHAIN, "Select cmake-clang-v1 toolchain zip", kZipPatterns, 1, "Toolchain zip archives",
                                true);
    }
    job_lines(m, th);
    // can_advance in the model is the gate, not the checkbox drawn here; the tip names the two
    // choices that the user has.
    if (button_enabled(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), launcher_model_can_advance_toolchain(m) != 0,
                       "Enable automatic download or select a toolchain zip"))
        launcher_model_start_ensure_toolchain(m);
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        launcher_item_tooltip("Keep the installed toolchain for this session.");
    }
}

}  // namespace

void setup_url_link(const char* label, const char* url)
{
    if (launcher_text_link(label)) {
        // Web pages open in the desktop's browser (through SDL's URL opener in the event layer).
        launcher_open_url(url);
    }
    // Shows the target address while the pointer rests on the link, so the user can see where it
    // leads before clicking.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// Shown in place of the setup window while a job runs. It has no button of its own and just
// displays the job's label, status, progress and error from the model.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th)
{
    const char* name = "Setup progress";
    if (m->job_running && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    // No close flag is passed, so the title bar has no close button. EndPopup may be called only
    // when this returned true, hence the early return.
    if (!ImGui::BeginPopupModal(name, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const char* title = m->job_label[0] ? m->job_label : (m->build_text && m->build_text[0]) ? m->build_text : "Setup";
    ImGui::TextColored(colv(th, 7), "%s", title);
    char wait[400];
    std::snprintf(wait, sizeof wait, "Please wait \xE2\x80\x94 %s is working. Do not close this window.", m->title[0] ? m->title : "this game");
    wrapped_colour(th, 12, wait);
    gap(14);
    char line[260];
    lm_copy_text(line, sizeof line, m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6");
    // Checked on the status before it is shortened for display, so a warning phrase that ends up
    // cut off still changes the colour. The match is case-sensitive.
    const bool warning = std::strncmp(line, "WARNING", 7) == 0 || std::strstr(line, "Do not close") || std::strstr(line, "DO NOT");
    const float avail = ImGui::GetContentRegionAvail().x;
    // Room for two lines plus one pixel of slack. With a line height of 16 the limit is 33, so two
    // lines (32) pass and three (48) are shortened.
    const float limit = 2 * ImGui::GetTextLineHeight() + 1;
    std::string shown = line;
    if (ImGui::CalcTextSize(line, nullptr, false, avail).y > limit)
        shown = launcher_ui_fit_two_lines(line, avail, limit);
    const float y0 = ImGui::GetCursorPosY();
    wrapped_colour(th, warning ? 14 : 7, shown.c_str());
    // Moves on by the full two-line height whatever the text needed, so the progress bar does not
    // jump when the status changes between one line and two.
    ImGui::SetCursorPosY(y0 + limit);
    gap(8);
    // A negative progress is drawn as an empty bar. The empty overlay text suppresses the
    // percentage that ImGui would otherwise print.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : 0.0f, ImVec2(-1, 14), "");
    if (m->job_error[0]) {
        gap(8);
        wrapped_colour(th, 14, m->job_error);
    }
    ImGui::EndPopup();
}

// Always appends the ellipsis, so callers must first check that the text is too tall, as the
// progress modal does. Null is treated as empty text.
std::string launcher_ui_fit_two_lines(const char* text, float width, float limit)
{
    const std::string s = text ? text : "";
    // The longest prefix (ending on a character boundary) that fits with "…" appended, by bisection.
    size_t lo = 0, hi = s.size();
    auto fits = [&](size_t n) {
        const std::string t = s.substr(0, n) + "\xE2\x80\xA6";
        return ImGui::CalcTextSize(t.c_str(), nullptr, false, width).y <= limit;
    };
    while (lo < hi) {
        // Rounding up keeps the loop moving: with lo 6 and hi 7, rounding down would test 6 again
        // and never end. For 10 bytes of which 6 fit, the tests are 5 (fits), 8 (no), 6 (fits) and
        // 7 (no), leaving lo at 6.
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    while (lo > 0 && ((unsigned char)s[lo] & 0xC0) == 0x80) --lo;
    // By now lo has stepped back from any UTF-8 continuation byte. If a two-byte letter sits at
    // bytes 5 and 6, a cut at 6 moves to 5 and drops the whole letter. If nothing fits, the result
    // is the ellipsis alone.
    return s.substr(0, lo) + "\xE2\x80\xA6";
}

// The disc section of media_page for multi-disc sets. It counts the discs found, lists one row per
// disc, and can search for the rest once some are known.
void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme& th)
{
    const int total = launcher_model_disc_count(m), located = launcher_model_discs_ready_count(m);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colv(th, located >= total ? 13 : 14), "%d of %d located", located, total);
    ImGui::SameLine();
    ImGui::TextColored(colv(th, 12), "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(colv(th, 12), "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        // Tooltips grow with their text, so this wrap position is what breaks the long paragraph:
        // 32 times the font size, or 512 pixels at size 16. It has to be popped before EndTooltip.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(
            "psxvarnok games require a .cue + .bin dump of the disc, or an official re-release image (.car, e.g. from the "
            "Steam Kelvar Edition).\n\nA single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps "
            "are the usual source; you can also dump your own disc with one of the disc-dumping tools the "
            "Redump project lists (redump.org).\n\nAlways point Generate at the .cue when one exists.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    // Tall enough for all rows plus the padding above and below, since the frame has no scrollbar.
    // Three discs with a row height of 23 and a padding of 8 give 69 + 16 = 85.
    const float h = (float)total * ImGui::GetFrameHeightWithSpacing() + 2 * ImGui::GetStyle().WindowPadding.y;
    ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < total; ++i) {
        // The rows share the button label "Browse"; the pushed index gives each button its own
        // ImGui ID. Without it, the buttons would clash.
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colv(th, 11), "%s", launcher_model_disc_label(m, i));
        ImGui::SameLine(72);
        // Leaves 88 pixels for the Browse button and 12 for spacing: 400 pixels of remaining width
        // give 300 for the text. Longer names are shortened, and the tooltip holds the full one.
        const float w = ImGui::GetContentRegionAvail().x - 88 - 12;
        if (launcher_model_disc_ready(m, i)) {
            const char* p = launcher_model_disc_path(m, i);
            ImGui::TextColored(colv(th, 11), "%s", elide_left(p, w).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p);
        } else if (const char* want = launcher_model_disc_suggested_name(m, i); want && want[0]) {
            ImGui::TextColored(colv(th, 12), "%s", elide_left(want, w).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", want);
        } else {
            ImGui::TextColored(colv(th, 12), "(not selected)");
        }
        ImGui::SameLine();
        const float rest = ImGui::GetContentRegionAvail().x;
        // Pushes the button to the right edge so that the buttons form a column whatever the text
        // width. With 110 pixels left it moves by 22.
        if (rest > 88) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + rest - 88);
        if (ImGui::Button("Browse", ImVec2(88, 0))) {
            // The picker request has no argument for the row, so the slot is remembered here
            // before the picker is opened.
            g_disc_slot_target = i;
            char title[96];
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car)", launcher_model_disc_label(m, i));
            request_file_picker(m, PICK_DISC_SLOT, title, kDiscPatterns, 5, "Disc image (.cue .bin .img .iso .car)", true);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // Usable when some but not all discs are located: in a set of three, at one or two. The search
    // needs a first disc to start from and is pointless when the set is complete.
    const bool enabled = located < total && located > 0;
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button("Find other discs", ImVec2(150, 28)) && enabled;
    if (!enabled) ImGui::EndDisabled();
    if (located <= 0) launcher_item_tooltip("Pick one disc first, then this looks for the rest.");
    if (clicked) {
        // The outcome goes into job_status, which media_page prints further down through job_lines
        // in the same frame.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0) std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
        else
            lm_copy_text(m->job_status, sizeof m->job_status,
                         "No sibling disc images found next to the one you picked -- browse for them.");
    }
}

// Entry point for one frame of setup: it advances the job, then draws either the progress modal or
// the setup window. A running job is shown even when setup itself is not open, and hosts without
// build support draw nothing.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th)
{
    if (!m->build_support || !(m->setup_open || m->job_running)) return;
    // Polled before job_running is tested, so a job that this call finds finished gives way to the
    // setup window in the same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    const char* name = "First-run setup";
    if (m->setup_open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // While the built-in file picker is open for setup, its contents take the place of the page
    // inside this same modal, which is widened from 640 to 720 pixels for it.
    const bool browser = g_rom_picker.open && g_rom_picker.in_setup;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Caps the height at 92% of the work area, about 994 pixels of 1080, while the height of 0 set
    // next lets the window fit its contents.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(browser ? 720.0f : 640.0f, vp->WorkSize.y * 0.92f));
    ImGui::SetNextWindowSize(ImVec2(browser ? 720.0f : 640.0f, 0));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* game = m->title[0] ? m->title : "this game";
    const char* noun = m->media_noun[0] ? m->media_noun : "ROM";
    if (browser) {
        draw_builtin_rom_picker_contents(m, th, false);
    } else {
        if (m->toolchain_step && m->setup_step == 0) toolchain_page(m, th, game);
        else media_page(m, th, game, noun);
        // A button on the page may have started a job during this frame. Closing here clears the
        // way for the progress modal in the next frame; the window opens again after the job if
        // setup_open is still set.
        if (m->job_running) ImGui::CloseCurrentPopup();
        if (ImGui::Button("Quit", ImVec2(100, 34))) m->result = 2;
    }
    ImGui::EndPopup();
}
