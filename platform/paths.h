/* Host paths: the folder of the running executable. */
#ifndef PSX_PLATFORM_PATHS_H
#define PSX_PLATFORM_PATHS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Absolute folder of the running executable without a trailing separator, cached after the
 * first call; "" when it cannot be determined. */
const char* psx_platform_executable_dir(void);
/* Absolute path of the running executable, "" when unknown. */
const char* psx_platform_executable_path(void);
/* The path made absolute against the current folder (no link resolution, the file need not
 * exist) into out: 0, or -1 when the folder is unknown or the result does not fit. */
int psx_platform_full_path(const char* path, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
