/* The launcher's interface to start-up. The launcher window is not built yet: running it
 * answers "window failed to open" (2), so start-up goes on with the settings as they were. */
#ifndef PSX_LAUNCHER_LAUNCHER_H
#define PSX_LAUNCHER_LAUNCHER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VarnokLauncherCSettings VarnokLauncherCSettings;
typedef struct VarnokLauncherCDescriptor VarnokLauncherCDescriptor;

/* Records a boot-timing label when PSX_LAUNCHER_BOOT_TIMING (else LQT_BOOT_TIMING) is on. */
void launcher_boot_timing_mark(const char* label);
void varnok_launcher_set_preserve_sdl(int on);
/* 0 launch, 1 quit, 2 the window failed to open, 3 relaunch requested. */
int varnok_launcher_run_window(const char* title, VarnokLauncherCSettings* settings,
                               const VarnokLauncherCDescriptor* descriptor, const char* folder,
                               const char* initial_disc, char* out_path, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
