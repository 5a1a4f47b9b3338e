// Files opened so that no kind of file can hold the program. A FIFO (whose open waits for a
// peer), a socket or a character device (a read of which may never end) is refused where it is
// opened, and an output is opened without waiting for a FIFO's reader; whole-file readers stop
// at the size their format can have.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// "a FIFO", "a socket" or "a character device" when path names a file of a kind that no read
// could finish (a link is judged by what it leads to), else nullptr: regular files, folders,
// block devices and missing entries are left to the callers' own checks.
const char* psx_endless_file_kind(const char* path);

// fopen(path, mode) for the modes "rb", "wb", "ab", "r+b" and "w+b" ("x" and "e" may follow;
// the stream is always close-on-exec), but the open never waits, and a file of an endless kind
// is closed again. On failure the result is nullptr with errno set; *kind (when given) is then
// the kind that refused the file, else nullptr. A folder fails with EISDIR.
std::FILE* psx_fopen_regular(const char* path, const char* mode, const char** kind = nullptr);

// psx_fopen_regular(path, "rb") for an input that a run can go without: a file of an endless
// kind is said on standard error ("psxvarnok: PATH is a FIFO, not a regular file; not read")
// before the result, nullptr, is returned.
std::FILE* psx_fopen_input(const char* path);

// The outcomes of psx_read_file_bounded.
enum PsxReadStatus {
    PSX_READ_OK,
    PSX_READ_CANNOT_OPEN,  // missing, not permitted, a folder (errno tells)
    PSX_READ_NOT_REGULAR,  // of an endless kind (*kind names it)
    PSX_READ_TOO_LARGE,    // longer than the limit
    PSX_READ_FAILED,       // a read error
};

// The whole of a file of at most limit bytes into bytes, opened as psx_fopen_regular opens it.
// Nothing past limit + 1 bytes is read or held, whatever the file claims or keeps delivering.
PsxReadStatus psx_read_file_bounded(const char* path, std::size_t limit, std::string& bytes,
                                    const char** kind = nullptr);
PsxReadStatus psx_read_file_bounded(const char* path, std::size_t limit, std::vector<unsigned char>& bytes,
                                    const char** kind = nullptr);

// The line that tells a refusal of path: "PATH is a FIFO, not a regular file", "PATH is larger
// than N bytes, more than such a file holds", "cannot open PATH: REASON", "cannot read PATH".
std::string psx_read_refusal_text(const char* path, PsxReadStatus status, const char* kind, std::size_t limit);
