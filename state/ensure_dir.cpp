#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "state/state.h"
#include "platform/path_text.h"

// The whole path, however long: a cut one would make some other folder (a sibling of the last
// folder named), and nothing of the folder asked for.
extern "C" void ensure_dir(const char* path)
{
    if (!path || !*path) return;
    std::string buf(path);
    for (char& c : buf)
        if (c == '\\') c = '/';
    while (buf.size() > 1 && buf.back() == '/') buf.pop_back();
    std::error_code ec;
    for (size_t i = 1; i < buf.size(); ++i) {
        if (buf[i] != '/') continue;
        std::filesystem::create_directory(psx_path(buf.substr(0, i)), ec);
    }
    std::filesystem::create_directory(psx_path(buf), ec);
}
