// The bounded whole-file reader: plain C++ over psx_fopen_regular, the same on both systems.
#include "platform/file_open.h"
#include "platform/path_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

// Fills bytes block by block and leaves it empty on any result but PSX_READ_OK, so a caller never
// sees part of a file.
template <typename Bytes>
PsxReadStatus read_bounded(const char* path, std::size_t limit, Bytes& bytes, const char** kind) {
    bytes.clear();
    const char* k = nullptr;
    std::FILE* f = psx_fopen_regular(path, "rb", &k);
    if (kind) *kind = k;
    // A kind is set only when the file was refused for what it is; other open failures leave it
    // null.
    if (!f) return k ? PSX_READ_NOT_REGULAR : PSX_READ_CANNOT_OPEN;
    PsxReadStatus status = PSX_READ_OK;
    // A file whose folder entry already claims more is not read at all; the bound below holds
    // whatever the entry says.
    std::error_code ec;
    const std::uintmax_t claimed = std::filesystem::file_size(psx_path(path), ec);
    if (!ec && claimed > limit) status = PSX_READ_TOO_LARGE;
    char block[65536];
    while (status == PSX_READ_OK) {
        // Asks for one byte beyond the room left, which tells a full file from one too long. With
        // limit 100 the first request is 101 bytes: getting 100 ends the read normally, getting
        // 101 means too large.
        const std::size_t want = limit - bytes.size() + 1 < sizeof block ? limit - bytes.size() + 1 : sizeof block;
        const std::size_t got = std::fread(block, 1, want, f);
        if (got > limit - bytes.size()) {
            status = PSX_READ_TOO_LARGE;
            break;
        }
        // Running out of memory while growing the buffer is reported as a failed read instead of
        // leaving as an exception, which would skip the fclose below.
        try {
            bytes.insert(bytes.end(), block, block + got);
        } catch (const std::exception&) {
            status = PSX_READ_FAILED;
            break;
        }
        // fread comes back short only at the end of the file or on an error, and ferror tells
        // which.
        if (got < want) {
            if (std::ferror(f)) status = PSX_READ_FAILED;
            break;
        }
    }
    // fclose may change errno, so the value from the read is kept across it.
    const int e = errno;
    std::fclose(f);
    if (status != PSX_READ_OK) bytes.clear();
    errno = e;
    return status;
}

}  // namespace

PsxReadStatus psx_read_file_bounded(const char* path, std::size_t limit, std::string& bytes, const char** kind) {
    return read_bounded(path, limit, bytes, kind);
}

PsxReadStatus psx_read_file_bounded(const char* path, std::size_t limit, std::vector<unsigned char>& bytes,
                                    const char** kind) {
    return read_bounded(path, limit, bytes, kind);
}

std::FILE* psx_fopen_input(const char* path) {
    const char* kind = nullptr;
    std::FILE* f = psx_fopen_regular(path, "rb", &kind);
    // Only a refused kind is announced; a missing or forbidden file returns nullptr silently with
    // errno set.
    if (!f && kind) {
        const int e = errno;
        std::fprintf(stderr, "psxvarnok: %s is %s, not a regular file; not read\n", path, kind);
        errno = e;
    }
    return f;
}

std::string psx_read_refusal_text(const char* path, PsxReadStatus status, const char* kind, std::size_t limit) {
    const std::string p = path ? path : "";
    switch (status) {
    case PSX_READ_OK: return {};
    case PSX_READ_NOT_REGULAR: return p + " is " + (kind ? kind : "not a file") + ", not a regular file";
    case PSX_READ_TOO_LARGE:
        return p + " is larger than " + std::to_string(limit) + " bytes, more than such a file holds";
    // Reads errno as it stands now, so call this before anything else can change it.
    case PSX_READ_CANNOT_OPEN: return "cannot open " + p + ": " + std::strerror(errno);
    case PSX_READ_FAILED: break;
    }
    return "cannot read " + p;
}
