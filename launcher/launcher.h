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

/* Records the host's launcher callbacks fill. */
typedef struct VarnokLauncherCBiosVerify {
    int32_t accepted;      /* 1: the file may be used */
    int32_t crc_warning;   /* 1: its CRC-32 differs from the validated dump's */
    char message[160];
    int32_t needs_rebuild; /* 1: a good dump this build was not compiled for */
} VarnokLauncherCBiosVerify;

typedef struct VarnokLauncherCDiscVerify {
    char serial[16];
    char region[8];
    uint8_t iso_header;
    int32_t verdict; /* 1 accepted, 2 accepted with a warning, 3 rejected */
    int32_t valid;
} VarnokLauncherCDiscVerify;

typedef struct VarnokLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t used[15];
} VarnokLauncherCMemcard;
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
