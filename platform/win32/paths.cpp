// Host paths on Windows: the executable's module file name (wide, converted to UTF-8) and
// absolute paths against the current folder. Separators are kept as the OS gives them.
#include "platform/paths.h"

#include <windows.h>

#include <cstring>
#include <mutex>

namespace {

// Finds the executable's path and folder once, on the first call of either getter, and keeps both
// in static buffers that the getters hand out as pointers; a failure leaves both strings empty.
// Making a path absolute is separate: it uses none of these buffers, writes into the caller's and
// returns 0 or -1.
char s_exe_path[4 * MAX_PATH * 4];
char s_exe_dir[sizeof s_exe_path];
std::once_flag s_once;

bool is_sep(char c) { return c == '\\' || c == '/'; }

void resolve() {
    wchar_t wide[32768];
    const DWORD n = GetModuleFileNameW(nullptr, wide, 32768);
    // GetModuleFileNameW returns the buffer size when the name was cut, so n >= 32768 counts as a
    // failure. n + 1 takes the terminating null through the conversion.
    if (n == 0 || n >= 32768 ||
        WideCharToMultiByte(CP_UTF8, 0, wide, (int)n + 1, s_exe_path, (int)sizeof s_exe_path, nullptr, nullptr) <= 0) {
        s_exe_path[0] = '\0';
        s_exe_dir[0] = '\0';
        return;
    }
    std::memcpy(s_exe_dir, s_exe_path, std::strlen(s_exe_path) + 1);
    char* last = nullptr;
    for (char* p = s_exe_dir; *p; ++p)
        if (is_sep(*p)) last = p;
    if (!last) {
        s_exe_dir[0] = '\0';
    } else if (last == s_exe_dir + 2 && s_exe_dir[1] == ':') {
        last[1] = '\0'; // executable in a drive's root: keep "C:\"
    } else {
        *last = '\0';
    }
}

bool is_absolute(const char* p) {
    return (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && is_sep(p[2])) ||
           (is_sep(p[0]) && is_sep(p[1]));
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

extern "C" int psx_platform_full_path(const char* path, char* out, size_t size) {
    if (!path || !path[0] || !out || !size) return -1;
    const size_t n = std::strlen(path);
    if (is_absolute(path)) {
        if (n >= size) return -1;
        std::memcpy(out, path, n + 1);
        return 0;
    }
    wchar_t wcwd[32768];
    const DWORD wn = GetCurrentDirectoryW(32768, wcwd);
    if (wn == 0 || wn >= 32768) return -1;
    char cwd[32768 * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, wcwd, (int)wn + 1, cwd, (int)sizeof cwd, nullptr, nullptr) <= 0) return -1;
    const char* rest = path;
    size_t c = std::strlen(cwd);
    if (is_sep(path[0])) {
        // Rooted on the current drive: "\x" against "C:".
        c = (c >= 2 && cwd[1] == ':') ? 2 : 0;
    }
    // With the folder "C:\work" and the path "a.cue", c is 7, a backslash is added and total is
    // 13, so size must be at least 14 to hold the null. "\a.cue" keeps only "C:" of the folder and
    // gives "C:\a.cue".
    const bool sep = c > 0 && (is_sep(cwd[c - 1]) || is_sep(rest[0]));
    const size_t total = c + (sep ? 0 : 1) + n;
    if (total >= size) return -1;
    std::memcpy(out, cwd, c);
    size_t at = c;
    if (!sep) out[at++] = '\\';
    std::memcpy(out + at, rest, n + 1);
    return 0;
}
