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
