// Conversions and child command lines shared by the Win32 platform files.
#include "platform/win32/win32_internal.h"

#include <cstring>
#include <vector>

namespace psx_win32 {

// Converts text between UTF-8 and UTF-16 and builds from it what a child process needs: a quoted
// command line, an environment block and a resolved program path. Both converters call the API
// twice, first for the size with the null counted, then to fill the string, and the last resize
// drops that null. Command lines are put together in UTF-8 and widened once at the end, while
// environment entries are widened one by one.
std::wstring widen(const char* utf8) {
    if (!utf8 || !*utf8) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

std::string narrow(const wchar_t* wide) {
    if (!wide || !*wide) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

std::string quote_argument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The parser halves the backslashes before a quote and takes an odd one left over as
            // escaping it, so n of them become 2n + 1: a\"b is written a\\\"b.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::wstring command_line(const char* const* argv) {
    std::string line;
    for (const char* const* a = argv; a && *a; ++a) {
        if (a != argv) line.push_back(' ');
        line += quote_argument(*a);
    }
    return widen(line.c_str());
}

std::wstring environment_block(const char* const* envp) {
    std::wstring block;
    for (const char* const* e = envp; e && *e; ++e) {
        if (!**e) continue;
        block += widen(*e);
        block.push_back(L'\0');
    }
    // The block ends with an empty string, so two nulls are needed even when there is no entry.
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

bool search_program(const char* name, std::wstring& out) {
    if (!name || !*name) return false;
    const std::wstring w = widen(name);
    if (w.empty()) return false;
    wchar_t buf[32768];
    const bool has_dir = std::strpbrk(name, "\\/:") != nullptr;
    if (has_dir) {
        const DWORD attr = GetFileAttributesW(w.c_str());
        if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
            out = w;
            return true;
        }
        const std::wstring exe = w + L".exe";
        const DWORD a2 = GetFileAttributesW(exe.c_str());
        if (a2 != INVALID_FILE_ATTRIBUTES && !(a2 & FILE_ATTRIBUTE_DIRECTORY)) {
            out = exe;
            return true;
        }
        return false;
    }
    // PATH only: SearchPathW's default order would look in the program's own folder and the
    // current one first.
    std::vector<wchar_t> path(32768);
    const DWORD pn = GetEnvironmentVariableW(L"PATH", path.data(), (DWORD)path.size());
    // For a buffer that is too small the call returns the size it needs, so pn >= path.size()
    // means that PATH was not read.
    if (pn == 0 || pn >= path.size()) return false;
    const DWORD n = SearchPathW(path.data(), w.c_str(), L".exe", 32768, buf, nullptr);
    if (n == 0 || n >= 32768) return false;
    out.assign(buf, n);
    return true;
}

} // namespace psx_win32
