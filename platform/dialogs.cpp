// Dialogs through zenity or kdialog, each started with an argument vector and waited for.
#include "platform/dialogs.h"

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
