// Durable writes on Windows: FlushFileBuffers for the data, MoveFileExW with write-through for the
// rename (which also makes the folder entry durable, so the folder sync has nothing left to do).
// The temporary file is held without write or delete sharing from its opening until it is renamed
// or removed: that is its lock, a second writer of the same path waits for it to go.
#include "platform/file_sync.h"

#include "platform/win32/win32_internal.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

namespace {
PsxFileStepObserver s_step_observer = nullptr;
inline void step(PsxFileStep st, const char* path) {
    if (s_step_observer) s_step_observer(st, path);
}

bool temp_name(const char* path, char* tmp) {
    const std::size_t len = std::strlen(path);
    if (len + 5 > 4096) return false;
    std::memcpy(tmp, path, len);
    std::memcpy(tmp + len, ".tmp", 5);
    return true;
}

void set_errno_from(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EBUSY; break;
    default: errno = EIO; break;
    }
}

void drop(PsxStagedFile* f) {
    const int saved = errno;
    char tmp[4096];
    if (f->fd >= 0) _close(f->fd);
    f->fd = -1;
    if (f->path[0] && temp_name(f->path, tmp)) DeleteFileW(psx_win32::widen(tmp).c_str());
    f->path[0] = 0;
    errno = saved ? saved : EIO;
}

// The temporary file opened empty for this writer alone; while another writer holds it, waits
// (up to a minute) for it to be renamed or removed.
int open_locked_temporary(const char* tmp) {
    const std::wstring w = psx_win32::widen(tmp);
    if (w.empty()) {
        errno = EINVAL;
        return -1;
    }
    for (int attempt = 0; attempt < 6000; ++attempt) {
        HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                errno = EMFILE;
            }
            return fd;
        }
        const DWORD e = GetLastError();
        // Only a writer holding the file makes this wait; a folder or a read-only file in its
        // place fails at once.
        if (e != ERROR_SHARING_VIOLATION) {
            set_errno_from(e);
            return -1;
        }
        Sleep(10);
    }
    errno = EBUSY;
    return -1;
}

}  // namespace

void psx_file_set_step_observer(PsxFileStepObserver observer) { s_step_observer = observer; }

bool psx_file_sync(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    const intptr_t h = _get_osfhandle(_fileno(f));
    return h != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(h));
}

void psx_sync_parent_dir(const char* path) {
    // Renames here are made with MOVEFILE_WRITE_THROUGH: the folder entry is on the device already.
    step(PSX_FILE_STEP_DIR_SYNC, path);
}

int psx_remove_stale_temporary(const char* path) {
    char tmp[4096];
    if (!path || !*path || !temp_name(path, tmp)) return 0;
    const std::wstring w = psx_win32::widen(tmp);
    // Opened for deletion with no sharing: fails while a live writer holds the file.
    HANDLE h = CreateFileW(w.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (!regular) {
        // Not ours to remove: cancel the deletion before closing.
        FILE_DISPOSITION_INFO keep{FALSE};
        SetFileInformationByHandle(h, FileDispositionInfo, &keep, sizeof keep);
    }
    CloseHandle(h);
    return regular ? 1 : 0;
}

bool psx_staged_write(PsxStagedFile* f, const char* path, const void* data, std::size_t n) {
    f->fd = -1;
    f->path[0] = 0;
    char tmp[4096];
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    if (!temp_name(path, tmp)) {
        errno = ENAMETOOLONG;
        return false;
    }
    f->fd = open_locked_temporary(tmp);
    if (f->fd < 0) return false;
    std::strcpy(f->path, path);
    const char* p = static_cast<const char*>(data);
    for (std::size_t left = n; left;) {
        const unsigned chunk = left > 0x40000000u ? 0x40000000u : unsigned(left);
        const int w = _write(f->fd, p, chunk);
        if (w <= 0) {
            if (w == 0) errno = EIO;
            drop(f);
            return false;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    step(PSX_FILE_STEP_WRITE, f->path);
    return true;
}

bool psx_staged_sync(PsxStagedFile* f) {
    if (f->fd < 0) return false;
    const intptr_t h = _get_osfhandle(f->fd);
    if (h != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(h))) {
        step(PSX_FILE_STEP_SYNC, f->path);
        return true;
    }
    set_errno_from(GetLastError());
    drop(f);
    return false;
}

bool psx_staged_commit(PsxStagedFile* f) {
    if (f->fd < 0) return false;
    const int fd = f->fd;
    f->fd = -1;
    char tmp[4096];
    temp_name(f->path, tmp);
    if (_close(fd) != 0) {
        drop(f);
        return false;
    }
    if (!MoveFileExW(psx_win32::widen(tmp).c_str(), psx_win32::widen(f->path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        set_errno_from(GetLastError());
        drop(f);
        return false;
    }
    step(PSX_FILE_STEP_RENAME, f->path);
    f->path[0] = 0;
    return true;
}

void psx_staged_discard(PsxStagedFile* f) {
    const int saved = errno;
    drop(f);
    errno = saved;
}

bool psx_file_replace_atomic(const char* path, const void* data, std::size_t n) {
    PsxStagedFile f;
    if (!psx_staged_write(&f, path, data, n) || !psx_staged_sync(&f) || !psx_staged_commit(&f)) return false;
    psx_sync_parent_dir(path);
    return true;
}
