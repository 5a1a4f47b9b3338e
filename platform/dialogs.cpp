// Dialogs through zenity or kdialog, each started with an argument vector and waited for.
#include "platform/dialogs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"

namespace {

int run(std::initializer_list<const char*> args, char* capture = nullptr, size_t size = 0)
{
    const char* argv[16] = {};
    size_t i = 0;
    for (const char* a : args)
        if (i < 15) argv[i++] = a;
    return psx_platform_run(argv, nullptr, 0, capture, size);
}

// The first line of a dialog's answer; 1 when it is not empty.
int first_line(int rc, char* out)
{
    if (rc != 0) {
        out[0] = 0;
        return 0;
    }
    char* nl = std::strchr(out, '\n');
    if (nl) *nl = 0;
    return out[0] != 0;
}

bool on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const char* p = path;;) {
        const char* end = std::strchr(p, ':');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        std::string full = len ? std::string(p, len) : std::string(1, '.');
        full.append(1, '/').append(name);
        if (access(full.c_str(), X_OK) == 0) return true;
        if (!end) return false;
        p = end + 1;
    }
}

}  // namespace

extern "C" int psx_platform_message_box(int kind, const char* caption, const char* text)
{
    const char* c = caption ? caption : "";
    const char* t = text ? text : "";
    if (run({"zenity", kind ? "--warning" : "--info", "--no-markup", "--title", c, "--text", t}) >= 0) return 1;
    return run({"kdialog", "--title", c, kind ? "--sorry" : "--msgbox", t}) >= 0;
}

extern "C" int psx_platform_open_file(const char* title, const char* filter_name, const char* patterns, char* out,
                                      size_t out_size)
{
    if (!out || out_size == 0) return 0;
    const std::string t = title ? title : "", pats = patterns ? patterns : "*";
    const std::string zfilter = std::string(filter_name ? filter_name : "") + " | " + pats;
    const std::string kfilter = pats + "|" + (filter_name ? filter_name : "");
    int rc = run({"zenity", "--file-selection", "--title", t.c_str(), "--file-filter", zfilter.c_str(),
                  "--file-filter", "All Files | *"},
                 out, out_size);
    if (rc < 0) rc = run({"kdialog", "--title", t.c_str(), "--getopenfilename", ".", kfilter.c_str()}, out, out_size);
    if (rc != 0) return 0;
    char* nl = std::strchr(out, '\n');
    if (nl) *nl = 0;
    return out[0] != 0;
}

extern "C" int psx_platform_pick_folder(const char* title, char* out, size_t out_size)
{
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    const std::string t = title ? title : "";
    int rc = run({"zenity", "--file-selection", "--directory", "--title", t.c_str()}, out, out_size);
    if (rc < 0) rc = run({"kdialog", "--title", t.c_str(), "--getexistingdirectory", "."}, out, out_size);
    return first_line(rc, out);
}

extern "C" int psx_platform_save_file(const char* title, const char* filter_name, const char* patterns, char* out,
                                      size_t out_size)
{
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    const std::string t = title ? title : "", pats = patterns ? patterns : "*";
    const std::string zfilter = std::string(filter_name ? filter_name : "") + " | " + pats;
    const std::string kfilter = pats + "|" + (filter_name ? filter_name : "");
    int rc = run({"zenity", "--file-selection", "--save", "--title", t.c_str(), "--file-filter",
                  zfilter.c_str()},
                 out, out_size);
    if (rc < 0) rc = run({"kdialog", "--title", t.c_str(), "--getsavefilename", ".", kfilter.c_str()}, out, out_size);
    return first_line(rc, out);
}

extern "C" int psx_platform_dialogs_available(void) { return on_path("zenity") || on_path("kdialog"); }
