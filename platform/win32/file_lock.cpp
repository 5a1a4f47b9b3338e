// Lock files on Windows: LockFileEx on the first byte of the lock file, opened with every
// sharing mode so that other programs can open it and find it locked. As on POSIX, the holder
// deletes the file while it still holds the lock, and a taker checks after locking that the name
// still leads to the file it locked (a file whose deletion is pending cannot be opened: the
// taker waits a little for it to go).
#include "platform/file_lock.h"

#include "platform/win32/win32_internal.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool file_id(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(h, &info) != 0; }

// True when the name w still leads to the file open as h.
bool names(HANDLE h, const std::wstring& w) {
    HANDLE other = CreateFileW(w.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = file_id(h, a) && file_id(other, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

}  // namespace

PsxFileLockResult psx_file_lock_take(PsxFileLock* lock, const char* path) {
    lock->handle = -1;
    lock->path[0] = 0;
    if (!path || !*path) {
        errno = EINVAL;
        return PSX_FILE_LOCK_UNAVAILABLE;
    }
    const std::size_t len = std::strlen(path);
    const std::wstring w = psx_win32::widen(path);
    if (len >= sizeof lock->path || w.empty()) {
        errno = len >= sizeof lock->path ? ENAMETOOLONG : EINVAL;
        return PSX_FILE_LOCK_UNAVAILABLE;
    }
    bool denied = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // A file whose deletion is pending refuses to open for a moment; a folder that may
            // not be written goes on refusing.
            denied = GetLastError() == ERROR_ACCESS_DENIED;
            if (!denied) {
                errno = EACCES;
                return PSX_FILE_LOCK_UNAVAILABLE;
            }
            Sleep(10);
            continue;
        }
        denied = false;
        OVERLAPPED at{};
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD e = GetLastError();
            CloseHandle(h);
            if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) {
                errno = EWOULDBLOCK;
                return PSX_FILE_LOCK_HELD;
            }
            errno = ENOLCK;
            return PSX_FILE_LOCK_UNAVAILABLE;
        }
        if (!names(h, w)) {
            CloseHandle(h);  // deleted by its holder while we locked it: take the new one
            continue;
        }
        lock->handle = reinterpret_cast<intptr_t>(h);
        std::memcpy(lock->path, path, len + 1);
        return PSX_FILE_LOCK_TAKEN;
    }
    if (denied) {
        errno = EACCES;
        return PSX_FILE_LOCK_UNAVAILABLE;
    }
    errno = EBUSY;
    return PSX_FILE_LOCK_HELD;
}

void psx_file_lock_release(PsxFileLock* lock) {
    if (lock->handle < 0) return;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock->handle));
    const std::wstring w = psx_win32::widen(lock->path);
    if (names(h, w)) DeleteFileW(w.c_str());
    OVERLAPPED at{};
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    lock->handle = -1;
    lock->path[0] = 0;
}
