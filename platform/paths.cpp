/*
 * Finds the running executable through /proc/self/exe and makes paths absolute. The first request
 * for the executable's path or folder fills both static buffers once, under call_once; later ones
 * return the same pointers, with empty text when the link could not be read.
 */
#include "platform/paths.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

char s_exe_path[PATH_MAX + 1];
char s_exe_dir[PATH_MAX + 1];
std::once_flag s_once;

void resolve() {
    ssize_t n = readlink("/proc/self/exe", s_exe_path, PATH_MAX);
    if (n <= 0) {
        s_exe_path[0] = '\0';
        s_exe_dir[0] = '\0';
        return;
    }
    // readlink writes no terminator; the buffer's extra byte leaves room for it.
    s_exe_path[n] = '\0';
    std::memcpy(s_exe_dir, s_exe_path, (size_t)n + 1);
    char* slash = std::strrchr(s_exe_dir, '/');
    if (slash == s_exe_dir) {
        slash[1] = '\0'; // executable in the root folder: keep "/"
    } else if (slash) {
        *slash = '\0';
    } else {
        s_exe_dir[0] = '\0';
    }
}

} // namespace

extern "C" const char* psx_platform_executable_dir(void) {
    std::call_once(s_once, resolve);
    return s_exe_dir;
}

extern "C" const char* psx_platform_executable_path(void) {
    std::call_once(s_once, resolve);
    return s_exe_path;
}

// Joins texts only: "..", "." and links stay as they are. "a.bin" in "/home/u" needs 7 + 1 + 5
// characters, so size must be at least 14.
extern "C" int psx_platform_full_path(const char* path, char* out, size_t size) {
    if (!path || !path[0] || !out || !size) return -1;
    const size_t n = std::strlen(path);
    if (path[0] == '/') {
        if (n >= size) return -1;
        std::memcpy(out, path, n + 1);
        return 0;
    }
    char cwd[PATH_MAX + 1];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    const size_t c = std::strlen(cwd);
    const bool slash = c > 0 && cwd[c - 1] == '/';
    const size_t total = c + (slash ? 0 : 1) + n;
    if (total >= size) return -1;
    std::memcpy(out, cwd, c);
    size_t at = c;
    if (!slash) out[at++] = '/';
    std::memcpy(out + at, path, n + 1);
    return 0;
}
