// File pickers: the desktop's dialog when one can be used, else the launcher's own browser (a folder
// field, Up and Home, the folder's entries, a file field), and the delivery of a pick to the model;
// folder and save pickers, which have no browser of their own, say why no dialog opened.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <imgui.h>

#include "launcher/launcher.h"
#include "launcher/ui/ui.h"
#include "platform/env.h"
#include "platform/path_text.h"

// The one browser of the whole launcher: request() fills it, the draw functions below read and
// edit it each frame, and a new request that opens the browser replaces what was there. A pick
// made in the desktop's dialog also stores its kind, receiver and limit here, because
// builtin_picker_deliver reads the last two from this object.
LauncherBrowser g_rom_picker = {false, false, false, 0, "Select game file", "", "", "", {}, {}, {}, 0};
// Slot that a PICK_DISC_SLOT pick goes to; it has to be set before the pick is delivered. While it
// is negative, the delivery stores no disc path.
int g_disc_slot_target = -1;
// Written by said() when a folder or save dialog's result has a reason text; other results leave
// it as it was.
char g_picker_notice[256];

namespace fs = std::filesystem;

namespace {

// As large as any path a dialog program answers, so that a pick reaches its receiver whole.
char g_pick_buf[4096];

// ASCII only and independent of the locale: the bytes of accented or Japanese letters in UTF-8
// pass unchanged, so such names compare byte for byte.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
std::string lowered(std::string s)
{
    for (char& c : s) c = lower(c);
    return s;
}
// stat follows links, so a link to a regular file counts as one. Null and empty paths are false,
// which lets callers pass an unset environment variable directly.
bool is_file(const char* p)
{
    struct stat st;
    return p && p[0] && ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
}
bool is_dir(const char* p)
{
    struct stat st;
    return p && p[0] && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}
// Splits at either kind of slash. A path that ends in one gives an empty name.
std::string file_name(const std::string& p)
{
    const size_t s = p.find_last_of("/\\");
    return s == std::string::npos ? p : p.substr(s + 1);
}
// The error_code form does not throw when the working folder has been removed; "." stands in for
// it then.
std::string cwd()
{
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string(".") : psx_path_text(p);
}

}  // namespace

// No full globbing: a leading * compares the rest as a plain ending, and a pattern without it must
// equal the whole name, both ignoring ASCII case. For "*.bin" and "/g/GAME.BIN" the name becomes
// "game.bin", the ending ".bin", and the last four characters agree. An empty pattern list lets
// everything through.
bool builtin_picker_matches(const LauncherBrowser* b, const char* path)
{
    if (!b || b->patterns.empty()) return true;
    const std::string name = lowered(file_name(path ? path : ""));
    for (const std::string& raw : b->patterns) {
        const std::string p = lowered(raw);
        // "*.*" needs its own case: as an ending it would be the literal ".*", which ordinary
        // names lack.
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

// Folders come first, then names regardless of case. Two names that differ only in case count as
// equal, so their order between themselves is not fixed.
bool builtin_picker_entry_less(const PickerEntry& a, const PickerEntry& b)
{
    if (a.is_folder != b.is_folder) return a.is_folder;
    return lowered(file_name(a.path)) < lowered(file_name(b.path));
}

// Reads the folder afresh at each call. *ok is 0 only when the folder could not be opened; an
// error later in the walk ends the list early, keeps what was found and leaves *ok at 1.
std::vector<PickerEntry> builtin_picker_list(const LauncherBrowser* b, int* ok)
{
    std::vector<PickerEntry> out;
    std::error_code ec;
    fs::directory_iterator it(b->folder, fs::directory_options::skip_permission_denied, ec), end;
    if (ok) *ok = ec ? 0 : 1;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        // A separate error code, so that one entry whose status fails, such as a broken link, is
        // skipped without ending the walk.
        std::error_code se;
        const fs::file_status st = fs::status(it->path(), se);
        if (se || !fs::exists(st)) continue;
        const std::string p = psx_path_text(it->path());
        // Folders skip the pattern test; otherwise a filter like "*.bin" would hide the way down
        // to the files.
        if (fs::is_directory(st)) out.push_back({p, true});
        else if (builtin_picker_matches(b, p.c_str())) out.push_back({p, false});
    }
    std::sort(out.begin(), out.end(), builtin_picker_entry_less);
    return out;
}

namespace {

// The size of the field a pick of this kind is kept in; a path must fit it whole.
size_t field_size(const LauncherModel* m, int kind)
{
    switch (kind) {
    case PICK_BIOS: return sizeof m->settings.bios_path;
    case PICK_TOOLCHAIN: return sizeof m->toolchain_zip_path;
    // Slot 0 stands for the other disc slots, as card 0 does for both cards below: elements of one
    // array have one size.
    case PICK_DISC_SLOT: return sizeof m->disc_paths[0];
    case PICK_CARD0:
    case PICK_CARD1: return sizeof m->settings.card_path[0];
    // A limit of 0 means none: the largest size_t lets a path of any length fit.
    case PICK_OWN: return g_rom_picker.limit ? g_rom_picker.limit : (size_t)-1;
    default: return sizeof m->rom_path;
    }
}

}  // namespace

// The common end of both routes, desktop dialog and built-in browser. Returns 1 when the path was
// accepted and 0 when it was refused or an argument is null. For PICK_OWN, the receiver and limit
// in g_rom_picker must already be those of this pick.
int builtin_picker_deliver(LauncherModel* m, int kind, const char* path)
{
    if (!m || !path) return 0;
    // Cut, the path would name another file: one that does not fit is refused and said.
    if (!lm_path_fits(m, path, field_size(m, kind))) return 0;
    switch (kind) {
    case PICK_BIOS: launcher_model_request_bios_path(m, path); break;
    case PICK_TOOLCHAIN: lm_copy_text(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path); break;
    case PICK_DISC_SLOT:
        if (g_disc_slot_target >= 0) launcher_model_set_disc_path(m, g_disc_slot_target, path);
        break;
    case PICK_CARD0:
    // The card index is the distance from PICK_CARD0, so PICK_CARD1 has to stay the very next
    // value to mean card 1.
    case PICK_CARD1: launcher_model_set_memcard_path(m, kind - PICK_CARD0, path); break;
    case PICK_OWN:
        if (g_rom_picker.deliver) g_rom_picker.deliver(m, path);
        break;
    default: launcher_model_set_rom(m, path); break;
    }
    return 1;
}

namespace {

// Tries the desktop's dialog first. A cancel ends the request with the browser state untouched, a
// choice is delivered before this returns, and any other result falls through to opening the
// built-in browser, whose pick arrives in a later frame.
void request(LauncherModel* m, int kind, const char* title, const char* const* patterns, int count,
             const char* description, bool in_setup, LauncherPickDeliver deliver, size_t limit)
{
    const char* t = title && title[0] ? title : kind == PICK_BIOS ? "Select BIOS file" : kind == PICK_TOOLCHAIN ? "Select toolchain zip" : "Select game file";
    if (launcher_native_file_picker_available()) {
        const int r = launcher_try_pick_file(t, patterns, count, description, g_pick_buf, sizeof g_pick_buf);
        if (r == LAUNCHER_PICK_CANCELLED) return;
        if (r == LAUNCHER_PICK_CHOSEN) {
            // Stored before the delivery, since field_size and builtin_picker_deliver take the
            // limit and the receiver from here and not as arguments.
            g_rom_picker.kind = kind;
            g_rom_picker.deliver = std::move(deliver);
            g_rom_picker.limit = limit;
            if (m) builtin_picker_deliver(m, kind, g_pick_buf);
            return;
        }
        // No dialog program could be used: the built-in browser instead.
    }
    LauncherBrowser& b = g_rom_picker;
    // The object outlives each request, so the old selection, message and patterns are cleared; a
    // leftover pattern would go on filtering the new list.
    b.open = b.in_setup = b.focus_request = false;
    b.kind = 0;
    b.folder[0] = b.selected[0] = b.message[0] = '\0';
    b.patterns.clear();
    b.filter_description.clear();
    b.deliver = std::move(deliver);
    b.limit = limit;
    b.open = true;
    b.in_setup = in_setup;
    b.kind = kind;
    lm_copy_text(b.title, sizeof b.title, t);
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) b.patterns.push_back(patterns[i]);
    if (description) b.filter_description = description;
    // Where to start, first match wins: the file already set for this kind, for games the hinted
    // disc, then the folder holding the AppImage, then HOME, then the working folder. Disc slots,
    // cards and own picks have no first step.
    std::string start;
    if (kind == PICK_BIOS && m && is_file(m->settings.bios_path)) start = m->settings.bios_path;
    else if (kind == PICK_TOOLCHAIN && m && is_file(m->toolchain_zip_path)) start = m->toolchain_zip_path;
    else if (kind == PICK_GAME && m && is_file(launcher_model_rom_path(m))) start = launcher_model_rom_path(m);
    else if (kind == PICK_GAME && is_file(psx_env_get("VARNOK_DISC_HINT"))) start = psx_env_get("VARNOK_DISC_HINT");
    if (start.empty()) {
        const char* app = psx_env_get("VARNOK_APPIMAGE_PATH");
        if (app) {
            const std::string parent = psx_path_text(psx_path(app).parent_path());
            if (is_dir(parent.c_str())) start = parent;
        }
    }
    if (start.empty()) {
        const char* home = psx_env_get("HOME");
        start = home ? home : cwd();
    }
    // A starting file is split in two: "/games/a.bin" fills the file field whole and leaves
    // "/games" as the folder. A bare "a.bin" has an empty parent, which the next test turns into
    // the working folder.
    if (is_file(start.c_str())) {
        lm_copy_text(b.selected, sizeof b.selected, start.c_str());
        start = psx_path_text(psx_path(start).parent_path());
    }
    if (start.empty() || !is_dir(start.c_str())) start = cwd();
    lm_copy_text(b.folder, sizeof b.folder, start.c_str());
    b.focus_request = true;
}

// A folder or save dialog's result: the path, or the reason no dialog opened for the notice.
int said(int result)
{
    if (const char* why = launcher_picker_unavailable_text(result)) lm_copy_text(g_picker_notice, sizeof g_picker_notice, why);
    return result == LAUNCHER_PICK_CHOSEN ? 1 : 0;
}

}  // namespace

void request_file_picker(LauncherModel* m, int kind, const char* title, const char* const* patterns, int count,
                         const char* description, bool in_setup)
{
    request(m, kind, title, patterns, count, description, in_setup, {}, 0);
}

// The receiver may run before this returns, from the desktop's dialog, or frames later, from the
// browser. Whatever it captures must live until then. It is not called on a cancel, a refused path
// or a null model.
void request_file_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                         const char* description, LauncherPickDeliver deliver, bool in_setup, size_t limit)
{
    request(m, PICK_OWN, title, patterns, count, description, in_setup, std::move(deliver), limit);
}

namespace {

// A folder or save dialog's answer (never empty), whole, into the caller's buffer: one that does not
// fit is refused.
int fitted(LauncherModel* m, const char* path, char* buf, size_t size)
{
    if (!lm_path_fits(m, path, size)) return 0;
    lm_copy_text(buf, size, path);
    return 1;
}

}  // namespace

// The buffer is emptied first, so a cancel or a refusal leaves an empty string, not an old path.
// The && keeps fitted() from reading g_pick_buf unless a path was chosen.
int launcher_ui_pick_folder(LauncherModel* m, const char* title, char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    return said(launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf)) && fitted(m, g_pick_buf, buf, size);
}

int launcher_ui_pick_save_file(LauncherModel* m, const char* title, const char* const* patterns, int count,
                               const char* description, char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    return said(launcher_try_pick_save_file(title, patterns, count, description, g_pick_buf, sizeof g_pick_buf)) &&
           fitted(m, g_pick_buf, buf, size);
}

namespace {

// Into one of the browser's own fields, whole: a path too long for it would name another file (or
// none), so it is refused, and the model's error line, shown here too, says so.
bool browser_field_takes(LauncherModel* m, LauncherBrowser& b, char* field, size_t size, const char* path)
{
    if (!lm_path_fits(m, path, size)) {
        // Without a model there is no error line to copy: the field just keeps its old text.
        if (m) lm_copy_text(b.message, sizeof b.message, m->rom_patch_status);
        return false;
    }
    lm_copy_text(field, size, path);
    return true;
}

}  // namespace

// Draws one frame of the browser and acts on its clicks. in_popup says whether a popup surrounds
// it, since CloseCurrentPopup belongs only inside one.
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme& th, bool in_popup)
{
    LauncherBrowser& b = g_rom_picker;
    auto colv = [&](int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); };
    ImGui::TextColored(colv(7), "%s", b.title);
    ImGui::TextColored(colv(12), "Built-in browser (no desktop file-picker service required)");
    if (!b.filter_description.empty()) ImGui::TextColored(colv(12), "Showing: %s", b.filter_description.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // Enter only checks the folder and sets or clears the message; the list below is read from
    // this field in every frame anyway.
    if (ImGui::InputText("##builtin_picker_directory", b.folder, sizeof b.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_dir(b.folder)) b.message[0] = '\0';
        else lm_copy_text(b.message, sizeof b.message, "That folder does not exist or cannot be opened.");
    }
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        // The parent is no longer than the folder, so it needs no fit test. "/games/psx" goes to
        // "/games", "/" stays where it is, and a bare "games" has an empty parent and is ignored.
        const std::string parent = psx_path_text(psx_path(b.folder).parent_path());
        if (!parent.empty()) {
            lm_copy_text(b.folder, sizeof b.folder, parent.c_str());
            b.selected[0] = b.message[0] = '\0';
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char* home = psx_env_get("HOME")) {
            if (browser_field_takes(m, b, b.folder, sizeof b.folder, home)) b.selected[0] = b.message[0] = '\0';
        }
    }
    int ok = 1;
    // A copy for this frame: a click may change b.folder inside the loop without disturbing it,
    // and the new folder is listed in the next frame.
    const std::vector<PickerEntry> entries = builtin_picker_list(&b, &ok);
    // A message already set is kept, as it says more than this general one.
    if (!ok && !b.message[0]) lm_copy_text(b.message, sizeof b.message, "Unable to open this folder.");
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    for (const PickerEntry& e : entries) {
        // ImGui shows only the text before "##" but uses the whole label as the ID:
        // "a.bin##/games/a.bin" reads as "a.bin" and stays distinct by its path.
        const std::string label = (e.is_folder ? "[Folder] " : "") + file_name(e.path) + "##" + e.path;
        if (ImGui::Selectable(label.c_str(), !e.is_folder && e.path == b.selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            // One click enters a folder and drops the old selection; one click on a file only
            // fills the file field, and the button below delivers it.
            if (e.is_folder) {
                if (browser_field_takes(m, b, b.folder, sizeof b.folder, e.path.c_str())) b.selected[0] = b.message[0] = '\0';
            } else if (browser_field_takes(m, b, b.selected, sizeof b.selected, e.path.c_str())) {
                b.message[0] = '\0';
            }
        }
    }
    ImGui::EndChild();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    // Focus goes to the next widget, so this must stand directly before the file field. It is
    // asked for once; repeated in each frame, it would pull the cursor back from the folder field.
    if (b.focus_request) {
        ImGui::SetKeyboardFocusHere();
        b.focus_request = false;
    }
    ImGui::InputText("##builtin_picker_selected", b.selected, sizeof b.selected);
    if (b.message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, colv(14));
        ImGui::TextWrapped("%s", b.message);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button("Use selected file", ImVec2(180, 34))) {
        // The file field can be typed in freely, so existence and pattern are tested here again,
        // not just when listing.
        if (is_file(b.selected) && builtin_picker_matches(&b, b.selected)) {
            if (!m || builtin_picker_deliver(m, b.kind, b.selected)) {
                // Cleared after the delivery, so a receiver must not ask for another browser pick
                // from within its call: it would be closed here.
                b.open = false;
                if (in_popup) ImGui::CloseCurrentPopup();
            } else {
                // Refused (too long for its field): the browser stays, saying why.
                lm_copy_text(b.message, sizeof b.message, m->rom_patch_status);
            }
        } else {
            lm_copy_text(b.message, sizeof b.message,
                         b.kind == PICK_BIOS       ? "Select an existing BIOS image (.bin / .rom)."
                         : b.kind == PICK_TOOLCHAIN ? "Select an existing toolchain .zip archive."
                         : b.kind >= PICK_CARD0     ? "Select an existing file of the type shown."
                                                    : "Select an existing file matching this game's file types.");
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) {
        b.open = false;
        if (in_popup) ImGui::CloseCurrentPopup();
    }
}

void launcher_ui_draw_browser(LauncherModel* m, const LauncherTheme& th)
{
    LauncherBrowser& b = g_rom_picker;
    if (!b.open || b.in_setup) return;
    // Picks of the launcher's own kinds are named by their title.
    const std::string own = std::string(b.title) + "##builtin";
    const char* name = b.kind == PICK_BIOS ? "Select BIOS file##builtin" : b.kind == PICK_TOOLCHAIN ? "Select toolchain zip##builtin"
                       : b.kind >= PICK_CARD0 ? own.c_str() : "Select game file##builtin";
    // b.open is the master state: a popup closed without clearing it opens again in the next
    // frame. That is why the buttons clear the flag as well as closing the popup.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Height 0 lets ImGui fit the window to its contents.
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove)) {
        draw_builtin_rom_picker_contents(m, th, true);
        ImGui::EndPopup();
    }
}

