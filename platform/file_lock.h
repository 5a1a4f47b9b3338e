// Advisory locks between programs: a lock file of its own beside the file it guards, held for as
// long as the holder keeps it. The guarded file itself is never locked, so it may be replaced by
// rename while the lock stands.
#pragma once

enum PsxFileLockResult {
    PSX_FILE_LOCK_TAKEN,        // this holder has the lock
    PSX_FILE_LOCK_HELD,         // another holder has it
    PSX_FILE_LOCK_UNAVAILABLE,  // the lock file cannot be made or the file system has no locks
};

struct PsxFileLock {
    long long handle = -1;  // descriptor (POSIX) or HANDLE (Windows); -1 when nothing is held
    char path[4096] = {};
};

// Takes the lock on the file at path without waiting: the lock file is created there when
// missing (never truncated, holds no data). UNAVAILABLE leaves errno telling why.
PsxFileLockResult psx_file_lock_take(PsxFileLock* lock, const char* path);
// Gives the lock up and removes the lock file; nothing when nothing is held.
void psx_file_lock_release(PsxFileLock* lock);
