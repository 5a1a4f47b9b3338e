/*
 * Opens files as stdio streams without waiting on a FIFO's peer, and turns away kinds whose reads
 * may never end. The path is opened non-blocking first and judged afterwards through the
 * descriptor, so the file checked is the very file opened. Only an accepted file goes back to
 * blocking mode and gets a stream; otherwise the descriptor is closed and errno carries the
 * reason.
 */
#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* kind_of(mode_t m) {
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISSOCK(m)) return "a socket";
    if (S_ISCHR(m)) return "a character device";
    return nullptr;
}

}  // namespace

const char* psx_endless_file_kind(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 ? kind_of(st.st_mode) : nullptr;
}

std::FILE* psx_fopen_regular(const char* path, const char* mode, const char** kind) {
    if (kind) *kind = nullptr;
    if (!path || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    if (mode[0] != 'r' && std::strchr(mode, 'x')) flags |= O_EXCL;
    // A FIFO without a reader refuses a non-blocking open for writing (ENXIO), as does a socket.
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) {
        const int e = errno;
        // With no descriptor to examine, the kind is looked up by path; that lookup may change
        // errno, hence the saved copy.
        if (e == ENXIO && kind) *kind = psx_endless_file_kind(path);
        errno = e;
        return nullptr;
    }
    struct stat st;
    const char* refused = nullptr;
    int e = 0;
    if (::fstat(fd, &st) != 0) e = errno;
    else if ((refused = kind_of(st.st_mode))) e = ENXIO;
    else if (S_ISDIR(st.st_mode)) e = EISDIR;
    if (e == 0) {
        // A regular file never blocks; the flag is dropped so that the stream reads as usual.
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) e = errno;
    }
    std::FILE* f = nullptr;
    if (e == 0) {
        // Rebuilt from the parsed mode, since "x" and "e" have already done their work as open
        // flags.
        const char* fmode = mode[0] == 'r' ? (plus ? "r+b" : "rb") : mode[0] == 'w' ? (plus ? "w+b" : "wb") : (plus ? "a+b" : "ab");
        f = ::fdopen(fd, fmode);
        if (!f) e = errno;
    }
    if (!f) {
        ::close(fd);
        if (kind) *kind = refused;
        errno = e;
    }
    return f;
}
