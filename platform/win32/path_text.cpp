// Windows paths are UTF-16: the text is read and written as UTF-8, whatever the ANSI code page.
// Text that is not UTF-8 (a cue sheet written in a legacy code page) is taken byte by byte, as
// the C++ library would, rather than refused.
#include "platform/path_text.h"

#include "platform/win32/win32_internal.h"

std::filesystem::path psx_path(const std::string& utf8) {
    if (utf8.empty()) return std::filesystem::path();
    std::wstring wide = psx_win32::widen(utf8.c_str());
    if (wide.empty()) return std::filesystem::path(utf8);
    return std::filesystem::path(std::move(wide));
}

std::string psx_path_text(const std::filesystem::path& path) { return psx_win32::narrow(path.c_str()); }
