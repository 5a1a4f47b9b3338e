#include "platform/file_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
PsxFileStepObserver s_step_observer = nullptr;
inline void step(PsxFileStep st, const char* path) {
    if (s_step_observer) s_step_observer(st, path);
}
}  // namespace

void psx_file_set_step_observer(PsxFileStepObserver observer) { s_step_observer = observer; }

bool psx_file_sync(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    return ::fsync(::fileno(f)) == 0;
}

// The folder holding path ("." for a bare name), synced so that the rename itself is durable.
void psx_sync_parent_dir(const char* path) {
    char dir[4096];
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(dir, ".");
    } else if (slash == path) {
        std::strcpy(dir, "/");
    } else {
        const std::size_t len = static_cast<std::size_t>(slash - path);
        if (len >= sizeof dir) return;
        std::memcpy(dir, path, len);
        dir[len] = 0;
    }
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    step(PSX_FILE_STEP_DIR_SYNC, path);
    ::close(fd);
}

namespace {

// "<path>.tmp" into tmp (4096 bytes); false for a name that does not fit.
bool temp_name(const char* path, char* tmp) {
    const std::size_t len = std::strlen(path);
    if (len + 5 > 4096) return false;
    std::memcpy(tmp, path, len);
    std::memcpy(tmp + len, ".tmp", 5);
    return true;
}

// Closes and removes the temporary file, keeping errno.
void drop(PsxStagedFile* f) {
    const int saved = errno;
    char tmp[4096];
    if (f->fd >= 0) ::close(f->fd);
    f->fd = -1;
    if (f->path[0] && temp_name(f->path, tmp)) ::unlink(tmp);
    f->path[0] = 0;
    errno = saved ? saved : EIO;
}

// True when fd is still the file named path (the name itself, a link there is not followed).
bool names(int fd, const char* path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes the temporary file new and holds an exclusive lock on it until it is closed, so that
// the start-up clean-up (psx_remove_stale_temporary) never takes a live write's file. Whatever
// stands at the name goes first without being opened for writing: a link (never followed, so a
// link planted there cannot redirect the write), a FIFO, a killed write's left-over. A regular
// file there may be a second writer's live temporary: its lock is waited for, so that writer
// finishes (its rename takes the name away) before the name is taken over. A folder there fails
// the write (EISDIR). The lock comes right after the creation; a writer whose new file was taken
// over in between starts over.
int open_locked_temporary(const char* tmp) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st;
        if (::lstat(tmp, &st) == 0) {
            if (S_ISREG(st.st_mode)) {
                const int old = ::open(tmp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (old >= 0) {
                    int r;
                    do r = ::flock(old, LOCK_EX);
                    while (r != 0 && errno == EINTR);
                    if (names(old, tmp)) ::unlink(tmp);
                    ::close(old);
                }
            } else if (!S_ISDIR(st.st_mode)) {
                ::unlink(tmp);
            }
        }
        const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            if (::lstat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return -1;
            }
            continue;  // another writer's, made just now
        }
        int r;
        do r = ::flock(fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        // A file system without locks still gets its writes; only the clean-up is less careful.
        if (r == 0 && !names(fd, tmp)) {
            ::close(fd);  // taken over before the lock: start over on a fresh one
            continue;
        }
        return fd;
    }
    errno = EBUSY;
    return -1;
}

}  // namespace

int psx_remove_stale_temporary(const char* path) {
    char tmp[4096];
    if (!path || !*path || !temp_name(path, tmp)) return 0;
    const int fd = ::open(tmp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int removed = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && names(fd, tmp))
        removed = ::unlink(tmp) == 0;
    ::close(fd);
    return removed;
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
        const ssize_t w = ::write(f->fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            drop(f);
            return false;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    // Start the write-out now; the sync later only waits for what is left.
    if (n) ::sync_file_range(f->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    step(PSX_FILE_STEP_WRITE, f->path);
    return true;
}

bool psx_staged_sync(PsxStagedFile* f) {
    if (f->fd < 0) return false;
    if (::fsync(f->fd) == 0) {
        step(PSX_FILE_STEP_SYNC, f->path);
        return true;
    }
    drop(f);
    return false;
}

bool psx_staged_commit(PsxStagedFile* f) {
    if (f->fd < 0) return false;
    const int fd = f->fd;
    f->fd = -1;
    char tmp[4096];
    temp_name(f->path, tmp);
    // Renamed while still open and locked: a second writer waiting for the lock finds the name
    // gone and makes its own, instead of taking this one over before it is renamed.
    if (std::rename(tmp, f->path) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        drop(f);
        return false;
    }
    ::close(fd);  // the bytes were synced before the rename; nothing is left for the close to lose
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
