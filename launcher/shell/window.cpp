// The launcher window run: open the OpenGL window, build the model and bindings from the host's records,
// run the screens, copy the edited settings back and hand back the disc to play; the window's
// placement on its display, its metrics, icon and the pictures the screens load as textures.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <GL/gl.h>

#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"
#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "platform/env.h"
#include "platform/host_clock.h"

namespace {

// While true, a failed open and the normal close both shut SDL down.
// varnok_launcher_set_preserve_sdl(1) clears it, so a host that already runs SDL keeps its
// subsystems after the launcher window is gone.
bool s_quit_sdl = true;
// Filled when a run ends with result 3 and emptied at the start of each run; an empty string means
// there is nothing to relaunch.
char g_last_relaunch_exe[512];
LauncherBackendFn s_backend = nullptr;
uint64_t s_enter_ns = 0;
// Negative means no frame has been presented yet in this run, which is how
// launcher_note_frame_presented tells the first call from later ones.
double s_first_frame_ms = -1.0;

// The first 16 colours are replaced by a grey ramp for other systems; the last one, a translucent
// black, and the metrics are shared by both themes.
const LauncherTheme kPsxTheme = {
    {{0.039f, 0.047f, 0.078f, 1}, {0.063f, 0.078f, 0.122f, 1}, {0.071f, 0.094f, 0.149f, 1}, {0.11f, 0.153f, 0.251f, 1},
     {0.086f, 0.114f, 0.18f, 1},  {0.129f, 0.176f, 0.271f, 1}, {0.157f, 0.196f, 0.282f, 1}, {0.18f, 0.49f, 1.0f, 1},
     {0.102f, 0.353f, 0.839f, 1}, {1, 1, 1, 1},                {0.18f, 0.49f, 1.0f, 1},     {0.91f, 0.925f, 0.961f, 1},
     {0.494f, 0.541f, 0.639f, 1}, {0.275f, 0.89f, 0.608f, 1},  {0.961f, 0.698f, 0.235f, 1}, {0.22f, 0.882f, 0.902f, 1},
     {0, 0, 0, 0.18f}},
    {4, 8, 16, 24, 6, 14, 44, 18},
    {34, 13, 2.5f},
    0};

}  // namespace

// Shrinks only a request that does not fit inside the area less 64 on each axis, keeping its
// proportions until the minimum sizes step in. A request of 1000 x 800 on 1264 x 464 gets scale
// 0.5, so 500 x 400; the width is raised to 820, the height stays 400 because the area is lower
// than 664.
void launcher_initial_size(int req_w, int req_h, int W, int H, int* out_w, int* out_h)
{
    int w = req_w, h = req_h;
    if (req_w > 0 && req_h > 0 && W >= 65 && H >= 65 && !(req_w <= W - 64 && req_h <= H - 64)) {
        const float sw = (float)(W - 64) / (float)req_w, sh = (float)(H - 64) / (float)req_h;
        const float s = sw < sh ? sw : sh;
        if (s > 0 && s < 1) {
            int nw = (int)((float)req_w * s), nh = (int)((float)req_h * s);
            // 884 and 664 are the minimums 820 and 600 plus the 64 margin, so a raised side still
            // fits the area.
            if (nw < 820 && W >= 884) nw = 820;
            if (nh < 600 && H >= 664) nh = 600;
            if (nw > W - 64) nw = W - 64;
            if (nh > H - 64) nh = H - 64;
            // A side that truncates to 0 falls back to the requested size, so the window is not
            // created with an empty side.
            w = nw > 0 ? nw : req_w;
            h = nh > 0 ? nh : req_h;
        }
    }
    *out_w = w;
    *out_h = h;
}

int launcher_forced_usable_bounds(int* w, int* h)
{
    const char* v = psx_env_get("LQT_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    // The outputs are written only after both numbers parse and are positive, so a caller's values
    // survive a bad variable. Text after the second number is ignored.
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return 0;
    *w = a;
    *h = b;
    return 1;
}

float launcher_forced_scale(float display_scale)
{
    const char* v = psx_env_get("LQT_FORCE_SCALE");
    if (!v || !v[0]) return display_scale;
    const float f = std::strtof(v, nullptr);
    // Text that is not a number parses as 0 and fails the range test, as does exactly 1, so the
    // display's own scale stays in use.
    return f > 1.0f && f <= 4.0f ? f : display_scale;
}

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

namespace {

// The usable area: LQT_FORCE_USABLE_BOUNDS when valid, else the display's usable bounds.
bool usable_area(sdl3::SDL_DisplayID d, sdl3::SDL_Rect* r)
{
    int W = 0, H = 0;
    // A forced area has its origin at 0,0 and needs no display, so it works even when the display
    // id is 0; without it, id 0 reports failure.
    if (launcher_forced_usable_bounds(&W, &H)) {
        *r = {0, 0, W, H};
        return true;
    }
    return d && sdl3::SDL_GetDisplayUsableBounds(d, r);
}

void fail_quit()
{
    if (s_quit_sdl) sdl3::SDL_Quit();
}

// Sizes the window to the request (times the shell's own UI scale) within its display and centres it.
void fit_to_display(LauncherPlatform* p, int width, int height)
{
    const float k = p->ui_scale_ratio > 0 ? p->ui_scale_ratio : 1.0f;
    // The request is in UI units and SDL wants window units. With a ratio of 2, a request of 1100
    // x 880 becomes 2200 x 1760, which refresh_metrics divides back to 1100 x 880.
    const int tw = (int)((float)width * k), th = (int)((float)height * k);
    sdl3::SDL_Rect r{};
    if (!usable_area(sdl3::SDL_GetDisplayForWindow(p->window), &r) || r.w <= 0 || r.h <= 0) {
        // Without a usable area there is nothing to fit against. At ratio 1 the window already has
        // its created size, so only a scaled UI needs the resize.
        if (k != 1.0f) {
            sdl3::SDL_SetWindowSize(p->window, tw, th);
            sdl3::SDL_SetWindowPosition(p->window, 0x2FFF0000, 0x2FFF0000);  // centred
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    sdl3::SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // Leaves 16 UI units free on each side. On a 1920 x 1080 area without borders and with ratio
    // 2, the margin is 64 and the room 1856 x 1016, so a 2200 x 1760 target is cut to that and
    // maximised.
    const int margin = 2 * (int)(16 * k);
    const int aw = r.w - margin - (left + right), ah = r.h - margin - (top + bottom);
    const bool too_big = aw > 0 && ah > 0 && (tw > aw || th > ah);
    const int w = too_big ? (tw < aw ? tw : aw) : tw, h = too_big ? (th < ah ? th : ah) : th;
    sdl3::SDL_SetWindowSize(p->window, w, h);
    // Half the space left after the window and its borders. Negative values become 0 so that an
    // oversized window keeps its top left corner on the area, and the border sizes are added
    // because the position is that of the client area.
    int hx = (r.w - (w + left + right)) / 2, hy = (r.h - (h + top + bottom)) / 2;
    sdl3::SDL_SetWindowPosition(p->window, r.x + left + (hx < 0 ? 0 : hx), r.y + top + (hy < 0 ? 0 : hy));
    // Maximising comes after sizing and placing, so restoring the window has the fitted rectangle
    // to return to.
    if (too_big) sdl3::SDL_MaximizeWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

}  // namespace

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height)
{
    // Every failure return leaves both handles null, so the caller does not have to close a record
    // that failed to open.
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("vui:platform_open:begin");
    sdl3::SDL_SetMainReady();
    // Hints for the controller drivers must be set before SDL_Init starts the gamepad subsystem.
    sdl3::SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_GAMEPAD | sdl3::SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", sdl3::SDL_GetError());
        return 0;
    }
    const int v = sdl3::SDL_GetVersion();
    // SDL packs its version in one decimal number: 3002010 prints as 3.2.10.
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, (v / 1000) % 1000, v % 1000,
                 sdl3::SDL_GetRevision());
    // The attributes apply to windows and contexts created afterwards, so they must precede
    // SDL_CreateWindow. The reset drops values a host may have set for its own window.
    sdl3::SDL_GL_ResetAttributes();
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DOUBLEBUFFER, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 0);
    int w = width, h = height;
    if (width > 0 && height > 0) {
        sdl3::SDL_Rect r{};
        // No window exists yet, so the primary display stands in for its display. fit_to_display
        // corrects the size later for the display the window really landed on.
        if (usable_area(sdl3::SDL_GetPrimaryDisplay(), &r)) launcher_initial_size(width, height, r.w, r.h, &w, &h);
    }
    p->window = sdl3::SDL_CreateWindow(title ? title : "Launcher", w, h,
                                       sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_RESIZABLE | sdl3::SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", sdl3::SDL_GetError());
        fail_quit();
        return 0;
    }
    p->gl_context = sdl3::SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", sdl3::SDL_GetError());
        // The steps are undone in reverse: the window goes before SDL_Quit, and the pointer is
        // cleared so the record holds no dead handle.
        sdl3::SDL_DestroyWindow(p->window);
        p->window = nullptr;
        fail_quit();
        return 0;
    }
    sdl3::SDL_GL_MakeCurrent(p->window, p->gl_context);
    sdl3::SDL_GL_SetSwapInterval(1);
    // Must run before fit_to_display, which reads ui_scale_ratio from the record.
    launcher_platform_refresh_metrics(p);
    if (width > 0 && height > 0) fit_to_display(p, width, height);
    launcher_boot_timing_mark("vui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_close(LauncherPlatform* p)
{
    // The context is destroyed before the window it was created for; clearing both handles keeps a
    // second call from destroying them again.
    if (p->gl_context) sdl3::SDL_GL_DestroyContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) sdl3::SDL_DestroyWindow(p->window);
    p->window = nullptr;
    if (s_quit_sdl) sdl3::SDL_Quit();
}

void launcher_platform_present(LauncherPlatform* p)
{
    if (p && p->window) sdl3::SDL_GL_SwapWindow(p->window);
}

void launcher_platform_refresh_metrics(LauncherPlatform* p)
{
    if (!p || !p->window) return;
    int w = 0, h = 0, pw = 0, ph = 0;
    sdl3::SDL_GetWindowSize(p->window, &w, &h);
    sdl3::SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
    float scale = sdl3::SDL_GetWindowDisplayScale(p->window);
    // SDL returns 0 when the scale cannot be read; the negated test also catches NaN.
    if (!(scale > 0)) scale = 1.0f;
    scale = launcher_forced_scale(scale);
    p->width = w;
    p->height = h;
    p->pixel_width = pw;
    p->pixel_height = ph;
    p->display_scale = scale;
    p->ui_scale_ratio = 1.0f;
    // A platform that does not scale the window itself: the shell lays the UI out smaller.
    if (scale > 1.0f && w > 0 && pw == w) {
        // With scale 2 and a window 2560 wide in both units and pixels, the UI is laid out 1280
        // wide and the ratio is 2. Where pixels already outnumber window units, this branch is
        // skipped.
        p->width = (int)((float)pw / scale);
        p->height = (int)((float)ph / scale);
        // The ratio comes from the truncated width rather than from the scale, so width times
        // ratio gives the window's width again. A width truncated to 0 keeps the ratio at 1 and
        // avoids the division.
        if (p->width > 0) p->ui_scale_ratio = (float)w / (float)p->width;
    }
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path)
{
    if (!p || !p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    // The surface refers to these pixels without copying them, so they are freed only after the
    // surface is destroyed. The last argument is the row length in bytes, four per pixel.
    if (SDL_Surface* s = sdl3::SDL_CreateSurfaceFrom(w, h, sdl3::SDL_PIXELFORMAT_RGBA32, px, 4 * w)) {
        sdl3::SDL_SetWindowIcon(p->window, s);
        sdl3::SDL_DestroySurface(s);
    }
    launcher_image_free(px);
}

void launcher_image_colorkey(unsigned char* px, int w, int h, int tol)
{
    if (!px || w <= 0 || h <= 0) return;
    if (tol < 0) tol = 0;
    const int kr = px[0], kg = px[1], kb = px[2];
    // Multiplied as size_t so that a large picture does not overflow int.
    const size_t n = (size_t)w * (size_t)h;
    for (size_t i = 0; i < n; ++i) {
        unsigned char* q = px + i * 4;
        // Only alpha changes, the colour stays. With tolerance 10 and a key channel of 255, values
        // 245 to 255 match; the top left pixel itself matches at every tolerance.
        if (std::abs(q[0] - kr) <= tol && std::abs(q[1] - kg) <= tol && std::abs(q[2] - kb) <= tol) q[3] = 0;
    }
}

namespace {
// A negative tolerance means no colour key. The record is zeroed first, so a picture that fails to
// load leaves id 0, which launcher_texture_free ignores.
LauncherTexture* texture_load(LauncherTexture* t, const char* path, int tolerance)
{
    *t = LauncherTexture{};
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return t;
    if (tolerance >= 0) launcher_image_colorkey(px, w, h, tolerance);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // clamp to edge
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // Leaves no 2D texture bound, whatever was bound before the call. OpenGL has copied the pixels
    // by now, so they can be freed.
    glBindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(px);
    t->id = id;
    t->width = w;
    t->height = h;
    return t;
}
}  // namespace

LauncherTexture* launcher_texture_load(LauncherTexture* t, const char* path) { return texture_load(t, path, -1); }
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* t, const char* path, int tolerance)
{
    // Raised to 0 because texture_load would take a negative value as no key at all; 0 matches the
    // exact colour.
    return texture_load(t, path, tolerance < 0 ? 0 : tolerance);
}
void launcher_texture_free(LauncherTexture* t)
{
    if (!t || !t->id) return;
    const GLuint id = t->id;
    glDeleteTextures(1, &id);
    t->id = 0;
}

void launcher_theme_for(const char* id, LauncherTheme* t)
{
    *t = kPsxTheme;
    // Only the first two letters count, in either case. A null id takes the grey theme, and a
    // one-letter id stops at its terminator.
    if (id && (id[0] == 'p' || id[0] == 'P') && (id[1] == 's' || id[1] == 'S')) return;
    // Any other system, and no descriptor: the same metrics with a plain grey palette and scanlines.
    for (int i = 0; i < 16; ++i) {
        // The ramp runs from 0.08 at index 0 to 0.83 at index 15.
        const float v = 0.08f + 0.05f * (float)i;
        t->colors[i][0] = t->colors[i][1] = t->colors[i][2] = v > 1 ? 1 : v;
        t->colors[i][3] = 1;
    }
    t->scanlines = 1;
}

void launcher_set_backend(LauncherBackendFn fn) { s_backend = fn; }
double launcher_first_frame_ms(void) { return s_first_frame_ms; }
void launcher_note_frame_presented(void)
{
    // Later calls in the same run do nothing, because the stored time is no longer negative.
    if (s_first_frame_ms < 0) s_first_frame_ms = (double)(psx_platform_monotonic_ns() - s_enter_ns) / 1e6;
}

extern "C" void varnok_launcher_set_preserve_sdl(int on) { launcher_platform_set_quit_sdl(!on); }

extern "C" int varnok_launcher_relaunch_exe(char* buf, size_t size)
{
    if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
    lm_copy_text(buf, size, g_last_relaunch_exe);
    return 1;
}

// Returns 0 to play, 1 when the screens ended without a launch, 2 when no window could be opened
// and 3 to relaunch another executable, whose path varnok_launcher_relaunch_exe then hands out.
extern "C" int varnok_launcher_run_window(const char* title, VarnokLauncherCSettings* settings,
                                          const VarnokLauncherCDescriptor* descriptor, const char*,
                                          const char* initial_disc, char* out_path, size_t out_size)
{
    s_enter_ns = psx_platform_monotonic_ns();
    s_first_frame_ms = -1.0;
    g_last_relaunch_exe[0] = '\0';
    launcher_boot_timing_mark("vui:run_window:enter");
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return 2;
    if (descriptor) launcher_platform_set_icon(&platform, descriptor->icon_path);
    auto model = std::make_unique<LauncherModel>();
    // The model is set up before the bindings are loaded, since they are loaded into it.
    launcher_model_init(model.get(), settings, descriptor, initial_disc);
    launcher_binds_load(model.get(), descriptor ? descriptor->config_ini_path : nullptr,
                        descriptor ? descriptor->keybinds_path : nullptr);
    launcher_boot_timing_mark("vui:model+binds_ready");
    LauncherTheme theme;
    launcher_theme_for(descriptor ? descriptor->system_id : nullptr, &theme);
    const int result = s_backend ? s_backend(&platform, model.get(), &theme) : launcher_backend_run(&platform, model.get(), &theme);
    // The model's memory outlives its shutdown and the window: the commit, the disc path and the
    // relaunch path are still read from it below.
    launcher_model_shutdown(model.get());
    launcher_platform_close(&platform);
    // Any other result leaves the host's settings and the output path untouched, so edits are
    // dropped.
    if (result != 1 && result != 3) return 1;
    if (settings) launcher_model_commit(model.get(), settings);
    if (out_path && out_size) {
        const char* eff = launcher_model_effective_rom_path(model.get());
        // The model's disc wins, then the disc the host passed in, then an empty string.
        lm_copy_text(out_path, out_size, eff && eff[0] ? eff : initial_disc ? initial_disc : "");
    }
    if (result == 1) return 0;
    if (model->relaunch_exe[0]) lm_copy_text(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->relaunch_exe);
    return 3;
}
