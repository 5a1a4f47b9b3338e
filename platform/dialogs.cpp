// Dialogs through zenity or kdialog, each started with an argument vector and waited for.
#include "platform/dialogs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace {

bool on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const char* p = path;;) {
        const char* end = std::strchr(p, ':');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        // An empty PATH entry stands for the current folder: in "/usr/bin::/opt" the middle piece
        // has length 0 and is tried as "./zenity".
        std::string full = len ? std::string(p, len) : std::string(1, '.');
        full.append(1, '/').append(name);
        if (access(full.c_str(), X_OK) == 0) return true;
        if (!end) return false;
        p = end + 1;
    }
}

// An empty value counts as unset, so a blank DISPLAY does not pass for a display.
bool set(const char* name)
{
    const char* v = psx_env_get(name);
    return v && v[0];
}

bool no_dialogs_for_tests()
{
    const char* v = psx_env_get("PSX_TEST_NO_DIALOGS");
    return v && v[0] && v[0] != '0';
}

// One program's answer: chosen (its first line in out), cancelled, not on PATH, or failed: it could not start,
// there is no display for its window, or it ended with a status other than 0 and 1.
int attempt(const char* program, std::initializer_list<const char*> args, char* out, size_t size)
{
    if (out) out[0] = 0;
    // Checked before the display, so a machine lacking both the program and a display reports
    // PSX_DIALOG_NO_PROGRAM, not PSX_DIALOG_FAILED.
    if (!on_path(program)) return PSX_DIALOG_NO_PROGRAM;
    // After a stop request no other dialog program is started (kdialog after a stopped zenity).
    if (psx_platform_stop_requested()) return PSX_DIALOG_FAILED;
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return PSX_DIALOG_FAILED;
    // Slot 0 is the program and up to 14 arguments fill slots 1 to 14. The loop never writes slot
    // 15, which stays null and ends the list.
    const char* argv[16] = {program};
    size_t i = 1;
    for (const char* a : args)
        if (i < 15) argv[i++] = a;
    const int rc = psx_platform_run(argv, nullptr, 0, out, size);
    // Text printed before a non-zero status is dropped, so out holds a path only for a chosen
    // result.
    if (rc != 0 && out) out[0] = 0;
    if (rc == 1) return PSX_DIALOG_CANCELLED;
    if (rc != 0) return PSX_DIALOG_FAILED;
    // Message boxes pass no buffer; status 0 alone is their answer.
    if (!out) return PSX_DIALOG_CHOSEN;
    if (char* nl = std::strchr(out, '\n')) *nl = 0;
    // Status 0 with an empty first line names no path and is taken as cancelled.
    return out[0] ? PSX_DIALOG_CHOSEN : PSX_DIALOG_CANCELLED;
}

// zenity, then kdialog when zenity gave no answer; which way neither did when both fail.
int either(int zenity, std::initializer_list<const char*> kdialog_args, char* out, size_t size)
{
    // Cancelled (0) is an answer as much as chosen (1), so closing the zenity dialog does not
    // bring up a second one from kdialog.
    if (zenity >= 0) return zenity;
    const int k = attempt("kdialog", kdialog_args, out, size);
    if (k >= 0) return k;
    // A failure outranks a missing program: zenity at -2 and kdialog at -1 give -2; only -1 from
    // both gives -1.
    return zenity == PSX_DIALOG_FAILED || k == PSX_DIALOG_FAILED ? PSX_DIALOG_FAILED : PSX_DIALOG_NO_PROGRAM;
}

bool usable(char* out, size_t size)
{
    // A false result has two causes, a missing buffer or the test switch, which callers tell apart
    // by looking at the buffer again.
    if (!out || size == 0) return false;
    out[0] = 0;
    return !no_dialogs_for_tests();
}

// "Images" with "*.bin *.rom" becomes "Images | *.bin *.rom"; null patterns become "*".
std::string zenity_filter(const char* filter_name, const char* patterns)
{
    return std::string(filter_name ? filter_name : "") + " | " + (patterns ? patterns : "*");
}

// kdialog takes the patterns first and the name after the bar: "*.bin *.rom|Images".
std::string kdialog_filter(const char* filter_name, const char* patterns)
{
    return std::string(patterns ? patterns : "*") + "|" + (filter_name ? filter_name : "");
}

}  // namespace

extern "C" int psx_platform_message_box(int kind, const char* caption, const char* text)
{
    if (no_dialogs_for_tests()) return 0;
    const char* c = caption ? caption : "";
    const char* t = text ? text : "";
    // Without --no-markup zenity would read characters such as < and & in the text as Pango
    // markup.
    const int z = attempt("zenity", {kind ? "--warning" : "--info", "--no-markup", "--title", c, "--text", t}, nullptr, 0);
    // A box dismissed with status 1 was still shown, so cancelled counts as success here.
    return either(z, {"--title", c, kind ? "--sorry" : "--msgbox", t}, nullptr, 0) >= 0;
}

extern "C" int psx_platform_open_file(const char* title, const char* filter_name, const char* patterns, char* out,
                                      size_t out_size)
{
    if (!usable(out, out_size)) return out && out_size ? PSX_DIALOG_NO_PROGRAM : PSX_DIALOG_CANCELLED;
    // These strings must outlive both attempts, since the argument lists hold only pointers into
    // them.
    const std::string t = title ? title : "", zf = zenity_filter(filter_name, patterns),
                      kf = kdialog_filter(filter_name, patterns);
    const int z = attempt("zenity", {"--file-selection", "--title", t.c_str(), "--file-filter", zf.c_str(),
                                     "--file-filter", "All Files | *"},
                          out, out_size);
    return either(z, {"--title", t.c_str(), "--getopenfilename", ".", kf.c_str()}, out, out_size);
}

extern "C" int psx_platform_pick_folder(const char* title, char* out, size_t out_size)
{
    if (!usable(out, out_size)) return out && out_size ? PSX_DIALOG_NO_PROGRAM : PSX_DIALOG_CANCELLED;
    const std::string t = title ? title : "";
    const int z = attempt("zenity", {"--file-selection", "--directory", "--title", t.c_str()}, out, out_size);
    return either(z, {"--title", t.c_str(), "--getexistingdirectory", "."}, out, out_size);
}

extern "C" int psx_platform_save_file(const char* title, const char* filter_name, const char* patterns, char* out,
                                      size_t out_size)
{
    if (!usable(out, out_size)) return out && out_size ? PSX_DIALOG_NO_PROGRAM : PSX_DIALOG_CANCELLED;
    const std::string t = title ? title : "", zf = zenity_filter(filter_name, patterns),
                      kf = kdialog_filter(filter_name, patterns);
    const int z = attempt("zenity", {"--file-selection", "--save", "--title", t.c_str(), "--file-filter", zf.c_str()},
                          out, out_size);
    return either(z, {"--title", t.c_str(), "--getsavefilename", ".", kf.c_str()}, out, out_size);
}

extern "C" int psx_platform_dialogs_available(void)
{
    // Looks at PATH alone, not at the display, so a dialog can still end in PSX_DIALOG_FAILED
    // after a 1 from here.
    return !no_dialogs_for_tests() && (on_path("zenity") || on_path("kdialog"));
}
