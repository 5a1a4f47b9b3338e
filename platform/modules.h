/* Shared libraries (overlay shards). A library is loaded only from a regular file (not a
 * symbolic link) owned by the user running the program and writable by nobody else; the file
 * is opened once and loaded through that descriptor, so the path cannot be swapped between the
 * check and the load, and a path that names a different file after the load is refused. */
#ifndef PSX_PLATFORM_MODULES_H
#define PSX_PLATFORM_MODULES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxModule PsxModule;

/* The shard library suffix and the cache's architecture word of this platform. */
#ifdef _WIN32
#define PSX_MODULE_SUFFIX ".dll"
#define PSX_MODULE_ARCH "win-x64"
#else
#define PSX_MODULE_SUFFIX ".so"
#define PSX_MODULE_ARCH "linux-x64"
#endif

/* Checks and loads path. Null on refusal with the reason in why (always terminated). */
PsxModule* psx_module_open(const char* path, char* why, size_t why_size);
/* Address of an exported symbol, null when absent. */
void* psx_module_symbol(PsxModule* module, const char* name);
/* Number of names in the library's table of exported symbols (read from the file when it was
 * opened), -1 when it has none; psx_module_export_name gives them in table order. */
int psx_module_export_count(const PsxModule* module);
const char* psx_module_export_name(const PsxModule* module, int index);
void psx_module_close(PsxModule* module);

/* Test seam: called with the path after the file passed its checks and before it is loaded. */
void psx_module_set_check_hook(void (*hook)(const char* path));

#ifdef __cplusplus
}
#endif

#endif
