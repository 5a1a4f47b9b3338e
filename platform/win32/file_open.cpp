// Files opened so that no kind of file can hold the program, on Windows: a file is taken only
// when the handle it opens is a disk file; a pipe or a character device (NUL, CON) is refused.
// Opening a pipe's name never waits here (a busy pipe refuses the open), so the open itself is
// the usual one.
#include "platform/file_open.h"

#include "platform/win32/win32_internal.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kind_of(HANDLE h) {
    switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: return "a FIFO";
    case FILE_TYPE_CHAR: return "a character device";
    default: return nullptr;
    }
}

}  // namespace

const char* psx_endless_file_kind(const char* path) {
    if (!path) return nullptr;
    const std::wstring w = psx_win32::widen(path);
    if (w.empty()) return nullptr;
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const char* k = kind_of(h);
    CloseHandle(h);
    return k;
}

std::FILE* psx_fopen_regular(const char* path, const char* mode, const char** kind) {
    if (kind) *kind = nullptr;
    if (!path || !mode || !*mode || !std::strchr("rwa", mode[0])) {
        errno = EINVAL;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (mode[0]) {
    case 'r': flags |= plus ? _O_RDWR : _O_RDONLY; break;
    case 'w': flags |= (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC; break;
    default: flags |= (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND; break;
    }
    if (mode[0] != 'r' && std::strchr(mode, 'x')) flags |= _O_EXCL;
    const std::wstring w = psx_win32::widen(path);
    if (w.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    struct _stat64 st;
    if (_wstat64(w.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) {
        errno = EISDIR;
        return nullptr;
    }
    const int fd = _wopen(w.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    if (const char* refused = kind_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) {
        _close(fd);
        if (kind) *kind = refused;
        errno = ENXIO;
        return nullptr;
    }
    const wchar_t* fmode = mode[0] == 'r' ? (plus ? L"r+b" : L"rb") : mode[0] == 'w' ? (plus ? L"w+b" : L"wb")
                                                                                    : (plus ? L"a+b" : L"ab");
    std::FILE* f = _wfdopen(fd, fmode);
    if (!f) {
        const int e = errno;
        _close(fd);
        errno = e;
    }
    return f;
}
