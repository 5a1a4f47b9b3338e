/* Launcher shell: the OpenGL window the launcher runs in, its pictures, automation script and window captures.
 * May call launcher/model/launcher_model.h, launcher/binds/binds.h, host/sdl3/adapter.h, OpenGL, stb_image,
 * platform/ and the C library.
 * The screens draw into the window this room opens; the script drives them through SDL's event queue. */
#ifndef PSX_LAUNCHER_SHELL_SHELL_H
#define PSX_LAUNCHER_SHELL_SHELL_H

#include <stdint.h>

#include "launcher/model/launcher_model.h"

struct SDL_Window;

/* The launcher window as the shell and the screens see it. */
typedef struct LauncherPlatform {
    struct SDL_Window* window;
    void* gl_context;                  /* the window's OpenGL 3.3 core context */
    int32_t width, height;             /* logical size in UI units */
    int32_t pixel_width, pixel_height; /* drawable pixels */
    float display_scale;               /* the scale the UI is laid out for */
    float ui_scale_ratio;              /* window units per UI unit (1 unless the shell scales the UI) */
    uint8_t quit_requested;            /* set by the screens when the window is asked to close */
} LauncherPlatform;

/* Re-reads the window's size and scale into the platform record (a null record or window: nothing). */
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
/* Swaps the window's OpenGL buffers. */
void launcher_platform_present(LauncherPlatform* platform);
/* Decodes a PNG or TGA file into the window icon; a file that does not decode changes nothing. */
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);

/* ---- pictures ---- */
typedef struct LauncherTexture {
    uint32_t id; /* OpenGL texture name, 0 = none */
    int32_t width, height;
} LauncherTexture;
/* RGBA pixels, rows top first, or null; free with launcher_image_free. */
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);
/* Makes the pixels whose R, G and B each lie within tolerance of the top-left pixel's transparent. */
void launcher_image_colorkey(unsigned char* rgba, int width, int height, int tolerance);
/* Loads a picture as a texture (the context must be current); a failure leaves the record zero. */
LauncherTexture* launcher_texture_load(LauncherTexture* texture, const char* path);
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* texture, const char* path, int tolerance);
/* Deletes the texture and sets its name to 0 (the sizes stay). */
void launcher_texture_free(LauncherTexture* texture);

/* ---- automation script (LQT_SCRIPT) ---- */
enum { LAUNCHER_SCRIPT_MAX_COMMANDS = 64 };
void launcher_debug_init(void);
int launcher_debug_active(void);
/* Runs at most one command; called once per frame after drawing and before presenting. */
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
/* The commands read by the last init (tests look at them). */
int launcher_debug_command_count(void);
const char* launcher_debug_command(int index);

/* Writes the current OpenGL context's back buffer (width x height pixels from the top left) as an RGB PNG;
 * 1 written, 0 not. */
int launcher_capture_png(const char* path, int width, int height);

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
/* Runs the screens until the model has a result and returns it: the launcher's ImGui screens
 * (launcher/ui), unless a test replaced them with launcher_set_backend. */
typedef int (*LauncherBackendFn)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
/* Replaces the back end (null restores the built-in one); start-up's tests drive the model with it. */
void launcher_set_backend(LauncherBackendFn fn);
/* Milliseconds from the window run's entry to the first presented frame of the last run. */
double launcher_first_frame_ms(void);
/* The screens call it after each presented frame (the first one sets launcher_first_frame_ms). */
void launcher_note_frame_presented(void);

#endif
