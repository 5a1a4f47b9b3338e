#include "platform/file_sync.h"

#include <unistd.h>

bool psx_file_sync(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    return ::fsync(::fileno(f)) == 0;
}
