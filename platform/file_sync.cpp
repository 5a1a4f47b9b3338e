#include "platform/file_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool psx_file_sync(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    return ::fsync(::fileno(f)) == 0;
}

namespace {

// The folder holding path ("." for a bare name), synced so that the rename itself is durable.
void sync_parent_dir(const char* path) {
    char dir[4096];
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(dir, ".");
    } else if (slash == path) {
        std::strcpy(dir, "/");
    } else {
        const std::size_t len = static_cast<std::size_t>(slash - path);
        std::memcpy(dir, path, len);
        dir[len] = 0;
    }
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool psx_file_replace_atomic(const char* path, const void* data, std::size_t n) {
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    char tmp[4096];
    const std::size_t len = std::strlen(path);
    if (len + 5 > sizeof tmp) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(tmp, path, len);
    std::memcpy(tmp + len, ".tmp", 5);
    std::FILE* f = std::fopen(tmp, "wbe");
    if (!f) return false;
    bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
    ok = ok && psx_file_sync(f);
    int saved = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(tmp, path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        std::remove(tmp);
        errno = saved ? saved : EIO;
        return false;
    }
    sync_parent_dir(path);
    return true;
}
