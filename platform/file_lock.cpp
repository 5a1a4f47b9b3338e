// Lock files on POSIX: flock on a descriptor of the lock file, opened close-on-exec so that no
// child program inherits the lock. The holder removes the file while it still holds the lock; a
// taker that locked a file removed meanwhile sees that the name no longer leads to it and starts
// over on the new one, so two holders never hold two different files of one name.
#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when path still names the file open as fd.
bool names(int fd, const char* path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    if (len >= sizeof lock->path) {
        errno = ENAMETOOLONG;
        return PSX_FILE_LOCK_UNAVAILABLE;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Read access is enough for flock, so a lock file the user may not write still serves.
        const int fd = ::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return PSX_FILE_LOCK_UNAVAILABLE;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return PSX_FILE_LOCK_UNAVAILABLE;
        }
        int r;
        do r = ::flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return err == EWOULDBLOCK ? PSX_FILE_LOCK_HELD : PSX_FILE_LOCK_UNAVAILABLE;
        }
        if (!names(fd, path)) {
            ::close(fd);  // its holder removed it while we locked it: take the new one
            continue;
        }
        lock->handle = fd;
        std::memcpy(lock->path, path, len + 1);
        return PSX_FILE_LOCK_TAKEN;
    }
    errno = EBUSY;
    return PSX_FILE_LOCK_HELD;
}

void psx_file_lock_release(PsxFileLock* lock) {
    if (lock->handle < 0) return;
    const int fd = static_cast<int>(lock->handle);
    if (names(fd, lock->path)) ::unlink(lock->path);
    ::close(fd);
    lock->handle = -1;
    lock->path[0] = 0;
}
