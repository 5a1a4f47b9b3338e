/* Launcher shell: the window the launcher runs in, its automation script and window captures.
 * May call launcher/model/launcher_model.h, launcher/binds/binds.h, host/sdl3/adapter.h, platform/ and the C library.
 * The screens draw into the window this room opens; the script drives them through SDL's event queue. */
#ifndef PSX_LAUNCHER_SHELL_SHELL_H
#define PSX_LAUNCHER_SHELL_SHELL_H

#include <stdint.h>

#include "launcher/model/launcher_model.h"

struct SDL_Window;
struct SDL_Renderer;

/* The launcher window as the shell and the screens see it. */
typedef struct LauncherPlatform {
    struct SDL_Window* window;
    struct SDL_Renderer* renderer;
    int32_t width, height;             /* window coordinates */
    int32_t pixel_width, pixel_height; /* drawable pixels */
    float scale;                       /* drawable size over window size */
} LauncherPlatform;

/* Re-reads the window's size and scale into the platform record. */
void launcher_platform_refresh_metrics(LauncherPlatform* platform);

/* ---- automation script (LQT_SCRIPT) ---- */
enum { LAUNCHER_SCRIPT_MAX_COMMANDS = 64 };
void launcher_debug_init(void);
int launcher_debug_active(void);
/* Runs at most one command; called once per frame after drawing and before presenting. */
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
/* The commands read by the last init (tests look at them). */
int launcher_debug_command_count(void);
const char* launcher_debug_command(int index);

/* Writes the window's current back buffer as an RGB PNG; 1 written, 0 not. */
int launcher_capture_png(const char* path, int width, int height);
/* The renderer whose target captures read (set by the window run). */
void launcher_capture_set_source(struct SDL_Renderer* renderer);

#endif
