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

/* ---- window shell ---- */
/* The first size of a window asked for req_w x req_h on a usable area of usable_w x usable_h
 * (a non-positive area keeps the request). */
void launcher_initial_size(int req_w, int req_h, int usable_w, int usable_h, int* out_w, int* out_h);
/* LQT_FORCE_USABLE_BOUNDS as "WxH" with both positive: 1 and the values; else 0. */
int launcher_forced_usable_bounds(int* w, int* h);
/* The display scale after LQT_FORCE_SCALE (a value above 1 and at most 4 replaces it). */
float launcher_forced_scale(float display_scale);
int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_close(LauncherPlatform* platform);
void launcher_platform_set_quit_sdl(int quit);

/* ---- the screens' entry ---- */
typedef struct LauncherTheme {
    float colors[17][4];
    float metrics[8];
    float extra[3];
    int32_t scanlines;
} LauncherTheme;
void launcher_theme_for(const char* system_id, LauncherTheme* theme);
/* Runs the screens until the model has a result and returns it. Until the screens exist, a plain
 * back end clears the window each frame, runs the automation script and answers window closing. */
typedef int (*LauncherBackendFn)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
/* Replaces the back end (null restores the built-in one); start-up's tests drive the model with it. */
void launcher_set_backend(LauncherBackendFn fn);
/* Milliseconds from the window run's entry to the first presented frame of the last run. */
double launcher_first_frame_ms(void);

#endif
