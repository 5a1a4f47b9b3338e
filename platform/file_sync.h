// Durable writes: push a stdio stream's data to the storage device before a rename makes it visible.
#pragma once
#include <cstddef>
#include <cstdio>

// fflush + fsync of the stream's descriptor; false when either fails.
bool psx_file_sync(std::FILE* f);

// Replaces the file at path with n bytes as one step: they go to "<path>.tmp" in the same
// folder, are flushed and synced, then renamed over path, and the folder is synced. On any
// failure the temporary file is removed, path keeps its old content, errno tells why and the
// result is false. A path whose temporary name does not fit 4096 bytes is refused (ENAMETOOLONG).
bool psx_file_replace_atomic(const char* path, const void* data, std::size_t n);

// A file replaced in steps, for a writer that replaces several files together and waits for the
// storage device once for all of them: psx_staged_write puts the bytes into "<path>.tmp" in the
// same folder and starts writing them out at once; psx_staged_sync waits until they are on the
// device; psx_staged_commit renames the temporary file over path and closes it;
// psx_staged_discard removes it. A failed step removes the temporary file, path keeps its old
// content, errno tells why and every later step answers false. The temporary file is made new:
// whatever stood at its name (a link, a FIFO, a killed write's left-over) is removed, never
// opened for writing nor followed; a folder there fails the write. It is locked (flock) from its
// making until it is renamed or removed; a second writer of the same path waits for the first.
struct PsxStagedFile {
    int fd = -1;
    char path[4096] = {};
};
bool psx_staged_write(PsxStagedFile* f, const char* path, const void* data, std::size_t n);
bool psx_staged_sync(PsxStagedFile* f);
bool psx_staged_commit(PsxStagedFile* f);
void psx_staged_discard(PsxStagedFile* f);
// Start-up clean-up after a write that was killed midway: removes "<path>.tmp" when it is a
// regular file that no running writer holds (a writer locks its temporary until it is renamed
// or removed). Returns 1 when a file was removed, else 0.
int psx_remove_stale_temporary(const char* path);
// Syncs the folder holding path, so that renames into it are durable.
void psx_sync_parent_dir(const char* path);

// Every step of the replacements above, reported in order to an observer when one is installed
// (tests use it to see that data is written, synced and only then renamed). path is the final
// name the step works towards; the folder sync reports the path whose folder it syncs.
enum PsxFileStep { PSX_FILE_STEP_WRITE, PSX_FILE_STEP_SYNC, PSX_FILE_STEP_RENAME, PSX_FILE_STEP_DIR_SYNC };
using PsxFileStepObserver = void (*)(PsxFileStep step, const char* path);
void psx_file_set_step_observer(PsxFileStepObserver observer); // nullptr: none
