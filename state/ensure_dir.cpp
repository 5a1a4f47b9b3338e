#include <cstring>
#include <filesystem>
#include <system_error>

#include "state/state.h"
#include "platform/path_text.h"

extern "C" void ensure_dir(const char* path)
{
    if (!path || !*path) return;
    // A path longer than 511 characters makes nothing: cut, it would name some other folder (a
    // sibling of the last folder named) and make that one.
    if (std::strlen(path) > 511) return;
    char buf[512];
    std::strncpy(buf, path, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    size_t n = std::strlen(buf);
    for (size_t i = 0; i < n; ++i)
        if (buf[i] == '\\') buf[i] = '/';
    while (n > 1 && buf[n - 1] == '/') buf[--n] = 0;
    std::error_code ec;
    for (size_t i = 1; i < n; ++i) {
        if (buf[i] != '/') continue;
        buf[i] = 0;
        std::filesystem::create_directory(psx_path(buf), ec);
        buf[i] = '/';
    }
    std::filesystem::create_directory(psx_path(buf), ec);
}
