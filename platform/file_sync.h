// Durable writes: push a stdio stream's data to the storage device before a rename makes it visible.
#pragma once
#include <cstdio>

// fflush + fsync of the stream's descriptor; false when either fails.
bool psx_file_sync(std::FILE* f);
