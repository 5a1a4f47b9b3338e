// The launcher's file, folder and save pickers over the desktop's dialog programs, and the check
// of a chosen file against the caller's patterns. A missing or failing dialog program is a result of
// its own, so that the screens can fall back to their own browser or say why nothing opened.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/input.h"
#include "platform/dialogs.h"

// Asks the desktop for a path and turns each outcome into one result code. Every picker checks the
// caller's buffer, then hands answer() a lambda that runs its dialog and a test for the chosen
// path. answer() maps the platform's code, applies the test and copies the path out. The try_
// forms pass the code on, while the plain forms reduce it to chosen or not.
const char* const kLauncherNoNativePicker = "no native picker";

namespace {

const char* const kWrongType =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

// Equal only when both strings end together: ".cue" and ".CUE" match, ".cue" and ".cu" do not. The
// unsigned char casts are needed because tolower is undefined for negative values other than EOF.
bool iequal(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}

// The dialogs take a blank-separated glob list; none when no patterns are given.
std::string glob_list(const char* const* patterns, int count)
{
    // Null and empty patterns are skipped, so {"*.cue", "", "*.bin"} gives "*.cue *.bin" with a
    // single blank. A null table gives an empty list.
    std::string s;
    for (int i = 0; patterns && i < count; ++i) {
        if (!patterns[i] || !patterns[i][0]) continue;
        if (!s.empty()) s += ' ';
        s += patterns[i];
    }
    return s;
}

void copy_cut(char* buf, size_t size, const char* text)
{
    // size must be at least 1, or size - 1 would wrap; the pickers refuse 0 before they get here.
    const size_t n = std::strlen(text) < size - 1 ? std::strlen(text) : size - 1;
    std::memcpy(buf, text, n);
    buf[n] = 0;
}

// The platform's answer as a picker result.
int result_of(int dialog)
{
    switch (dialog) {
    case PSX_DIALOG_CHOSEN: return LAUNCHER_PICK_CHOSEN;
    case PSX_DIALOG_NO_PROGRAM: return LAUNCHER_PICK_NO_PROGRAM;
    case PSX_DIALOG_FAILED: return LAUNCHER_PICK_FAILED;
    // Any other code, including a plain cancel, counts as cancelled.
    default: return LAUNCHER_PICK_CANCELLED;
    }
}

// Runs one dialog into a scratch buffer large enough for any path; the accept test sees the whole
// path, the caller's buffer gets it cut to its size.
template <class F, class A>
int answer(char* buf, size_t size, F dialog, A accept)
{
    // Emptied first, so the caller finds an empty string after every result but CHOSEN.
    buf[0] = 0;
    char path[4096] = {};
    const int r = result_of(dialog(path, sizeof path));
    if (r != LAUNCHER_PICK_CHOSEN) return r;
    // An empty path is treated as cancelled before the test runs, so accept is given only real
    // text.
    if (!path[0] || !accept(path)) return LAUNCHER_PICK_CANCELLED;
    copy_cut(buf, size, path);
    return LAUNCHER_PICK_CHOSEN;
}

bool any_file(const char*) { return true; }

}  // namespace

extern "C" int launcher_file_matches_patterns(const char* path, const char* const* patterns, int count)
{
    if (!path) return 0;
    // The name starts after whichever separator comes last, / or \. Only the name is searched for
    // a dot, so "/a.d/disc" has no extension.
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* name = slash && (!back || slash > back) ? slash + 1 : back ? back + 1 : path;
    // The extension starts at the last dot: "a.tar.gz" has ".gz", and the pattern "*.tar.gz" does
    // not match it.
    const char* ext = std::strrchr(name, '.');
    // No patterns means no match, so a caller for whom an empty list allows everything must test
    // count itself.
    for (int i = 0; patterns && i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !p[0]) continue;
        // "*.*" also passes names without a dot.
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return 1;
        // p + 1 skips the star and keeps the dot, so "*.cue" is compared as ".cue" with the whole
        // extension. Patterns of another shape, such as "disc*", match nothing.
        if (ext && p[0] == '*' && p[1] == '.' && p[2] && iequal(p + 1, ext)) return 1;
    }
    return 0;
}

extern "C" int launcher_native_file_picker_available(void) { return psx_platform_dialogs_available(); }

extern "C" const char* launcher_picker_unavailable_text(int result)
{
    if (result == LAUNCHER_PICK_NO_PROGRAM) return "No file picker program (zenity or kdialog) was found.";
    if (result == LAUNCHER_PICK_FAILED) return "The file picker program (zenity or kdialog) could not be started or failed.";
    // Null tells the screen that there is nothing to report, as after a choice or a cancel.
    return nullptr;
}

extern "C" int launcher_pick_rom(char* buf, size_t size)
{
    // Returns plain 0 here, as this function gives only 1 or 0 and has no code for a missing
    // buffer.
    if (!buf || size == 0) return 0;
    return answer(buf, size, [](char* out, size_t n) {
        return psx_platform_open_file("Select game file", nullptr, nullptr, out, n);
    }, any_file) == LAUNCHER_PICK_CHOSEN;
}

extern "C" int launcher_try_pick_folder(const char* title, char* buf, size_t size)
{
    // Must come before answer(), which writes buf[0] at once.
    if (!buf || size == 0) return LAUNCHER_PICK_NO_BUFFER;
    const char* t = title ? title : "Select folder";
    return answer(buf, size, [t](char* out, size_t n) { return psx_platform_pick_folder(t, out, n); }, any_file);
}

extern "C" int launcher_pick_folder(const char* title, char* buf, size_t size)
{
    // The comparison is needed because the failure codes are negative and would count as true.
    return launcher_try_pick_folder(title, buf, size) == LAUNCHER_PICK_CHOSEN;
}

extern "C" int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                                      const char* description, char* buf, size_t size)
{
    if (!buf || size == 0) return LAUNCHER_PICK_NO_BUFFER;
    // g points into this string, so it has to live until answer() has run the dialog.
    const std::string globs = count > 0 ? glob_list(patterns, count) : std::string();
    const char* g = globs.empty() ? nullptr : globs.c_str();
    const char* d = count > 0 ? description : nullptr;
    // A dialog may return a file outside its filter, so the path is checked again here. A mismatch
    // shows the message and ends as LAUNCHER_PICK_CANCELLED; the dialog is not opened again.
    const auto accept = [=](const char* path) {
        // Without patterns every file is accepted.
        if (count <= 0 || launcher_file_matches_patterns(path, patterns, count)) return true;
        psx_platform_message_box(1, title && title[0] ? title : "Select file", kWrongType);
        return false;
    };
    return answer(
        buf, size, [title, d, g](char* out, size_t n) { return psx_platform_open_file(title, d, g, out, n); }, accept);
}

extern "C" int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                                  char* buf, size_t size)
{
    return launcher_try_pick_file(title, patterns, count, description, buf, size) == LAUNCHER_PICK_CHOSEN;
}

extern "C" int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                           const char* description, char* buf, size_t size)
{
    if (!buf || size == 0) return LAUNCHER_PICK_NO_BUFFER;
    const std::string globs = count > 0 ? glob_list(patterns, count) : std::string();
    const char* g = globs.empty() ? nullptr : globs.c_str();
    const char* d = count > 0 ? description : nullptr;
    const char* t = title ? title : "Save file";
    // The patterns only guide the dialog here: any_file accepts whatever name the user gives, and
    // no extension is checked or added.
    return answer(buf, size, [t, d, g](char* out, size_t n) { return psx_platform_save_file(t, d, g, out, n); },
                  any_file);
}

extern "C" int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                                       const char* description, char* buf, size_t size)
{
    return launcher_try_pick_save_file(title, patterns, count, description, buf, size) == LAUNCHER_PICK_CHOSEN;
}
