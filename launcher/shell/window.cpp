// The launcher window run: open the window, build the model and bindings from the host's records,
// run the screens, copy the edited settings back and hand back the disc to play.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/sdl3/adapter.h"
#include "launcher/binds/binds.h"
#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "platform/env.h"
#include "platform/host_clock.h"

namespace {

bool s_quit_sdl = true;
char g_last_relaunch_exe[512];
LauncherBackendFn s_backend = nullptr;
uint64_t s_enter_ns = 0;
double s_first_frame_ms = -1.0;

const LauncherTheme kPsxTheme = {
    {{0.039f, 0.047f, 0.078f, 1}, {0.063f, 0.078f, 0.122f, 1}, {0.071f, 0.094f, 0.149f, 1}, {0.11f, 0.153f, 0.251f, 1},
     {0.086f, 0.114f, 0.18f, 1},  {0.129f, 0.176f, 0.271f, 1}, {0.157f, 0.196f, 0.282f, 1}, {0.18f, 0.49f, 1.0f, 1},
     {0.102f, 0.353f, 0.839f, 1}, {1, 1, 1, 1},                {0.18f, 0.49f, 1.0f, 1},     {0.91f, 0.925f, 0.961f, 1},
     {0.494f, 0.541f, 0.639f, 1}, {0.275f, 0.89f, 0.608f, 1},  {0.961f, 0.698f, 0.235f, 1}, {0.22f, 0.882f, 0.902f, 1},
     {0, 0, 0, 0.18f}},
    {4, 8, 16, 24, 6, 14, 44, 18},
    {34, 13, 2.5f},
    0};

int builtin_backend(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme)
{
    launcher_debug_init();
    const float* bg = theme->colors[0];
    while (m->result == 0) {
        sdl3::SDL_Event e;
        while (sdl3::SDL_PollEvent(&e)) {
            if (e.type == sdl3::SDL_EVENT_QUIT) m->result = 2;
            // PLAY: Return or the keypad's Enter (not in a scripted run, which never launches).
            if (e.type == sdl3::SDL_EVENT_KEY_DOWN && !e.key.repeat && (e.key.key == 13 || e.key.key == 0x40000058u) && !launcher_debug_active() &&
                m->result == 0)
                m->result = 1;
        }
        sdl3::SDL_SetRenderDrawColor(p->renderer, (uint8_t)(bg[0] * 255 + 0.5f), (uint8_t)(bg[1] * 255 + 0.5f),
                                     (uint8_t)(bg[2] * 255 + 0.5f), 255);
        sdl3::SDL_RenderClear(p->renderer);
        launcher_debug_step(p, m);
        sdl3::SDL_RenderPresent(p->renderer);
        if (s_first_frame_ms < 0) s_first_frame_ms = (double)(psx_platform_monotonic_ns() - s_enter_ns) / 1e6;
    }
    return m->result;
}

}  // namespace

void launcher_initial_size(int req_w, int req_h, int W, int H, int* out_w, int* out_h)
{
    int w = req_w, h = req_h;
    if (req_w > 0 && req_h > 0 && W >= 65 && H >= 65 && !(req_w <= W - 64 && req_h <= H - 64)) {
        const float sw = (float)(W - 64) / (float)req_w, sh = (float)(H - 64) / (float)req_h;
        const float s = sw < sh ? sw : sh;
        if (s > 0 && s < 1) {
            int nw = (int)((float)req_w * s), nh = (int)((float)req_h * s);
            if (nw < 820 && W >= 884) nw = 820;
            if (nh < 600 && H >= 664) nh = 600;
            if (nw > W - 64) nw = W - 64;
            if (nh > H - 64) nh = H - 64;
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
    return f > 1.0f && f <= 4.0f ? f : display_scale;
}

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height)
{
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("vui:platform_open:begin");
    sdl3::SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", sdl3::SDL_GetError());
        return 0;
    }
    int w = width, h = height, W = 0, H = 0;
    if (!launcher_forced_usable_bounds(&W, &H)) {
        sdl3::SDL_Rect r{};
        const sdl3::SDL_DisplayID d = sdl3::SDL_GetPrimaryDisplay();
        if (d && sdl3::SDL_GetDisplayUsableBounds(d, &r)) {
            W = r.w;
            H = r.h;
        }
    }
    launcher_initial_size(width, height, W, H, &w, &h);
    p->window = sdl3::SDL_CreateWindow(title, w, h, sdl3::SDL_WINDOW_RESIZABLE);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", sdl3::SDL_GetError());
        if (s_quit_sdl) sdl3::SDL_Quit();
        return 0;
    }
    p->renderer = sdl3::SDL_CreateRenderer(p->window, nullptr);
    if (!p->renderer) {
        std::fprintf(stderr, "[launcher] renderer failed: %s\n", sdl3::SDL_GetError());
        sdl3::SDL_DestroyWindow(p->window);
        p->window = nullptr;
        if (s_quit_sdl) sdl3::SDL_Quit();
        return 0;
    }
    sdl3::SDL_SetRenderVSync(p->renderer, 1);
    launcher_platform_refresh_metrics(p);
    p->scale = launcher_forced_scale(p->scale);
    launcher_capture_set_source(p->renderer);
    launcher_boot_timing_mark("vui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_close(LauncherPlatform* p)
{
    launcher_capture_set_source(nullptr);
    if (p->renderer) sdl3::SDL_DestroyRenderer(p->renderer);
    p->renderer = nullptr;
    if (p->window) sdl3::SDL_DestroyWindow(p->window);
    p->window = nullptr;
    if (s_quit_sdl) sdl3::SDL_Quit();
}

void launcher_theme_for(const char* id, LauncherTheme* t)
{
    *t = kPsxTheme;
    if (id && (id[0] == 'p' || id[0] == 'P') && (id[1] == 's' || id[1] == 'S')) return;
    // Any other system, and no descriptor: the same metrics with a plain grey palette and scanlines.
    for (int i = 0; i < 16; ++i) {
        const float v = 0.08f + 0.05f * (float)i;
        t->colors[i][0] = t->colors[i][1] = t->colors[i][2] = v > 1 ? 1 : v;
        t->colors[i][3] = 1;
    }
    t->scanlines = 1;
}

void launcher_set_backend(LauncherBackendFn fn) { s_backend = fn; }
double launcher_first_frame_ms(void) { return s_first_frame_ms; }

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme)
{
    return s_backend ? s_backend(p, m, theme) : builtin_backend(p, m, theme);
}

extern "C" void varnok_launcher_set_preserve_sdl(int on) { launcher_platform_set_quit_sdl(!on); }

extern "C" int varnok_launcher_relaunch_exe(char* buf, size_t size)
{
    if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
    lm_copy_text(buf, size, g_last_relaunch_exe);
    return 1;
}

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
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, descriptor, initial_disc);
    launcher_binds_load(model.get(), descriptor ? descriptor->config_ini_path : nullptr,
                        descriptor ? descriptor->keybinds_path : nullptr);
    launcher_boot_timing_mark("vui:model+binds_ready");
    LauncherTheme theme;
    launcher_theme_for(descriptor ? descriptor->system_id : nullptr, &theme);
    const int result = launcher_backend_run(&platform, model.get(), &theme);
    launcher_model_shutdown(model.get());
    launcher_platform_close(&platform);
    if (result != 1 && result != 3) return 1;
    if (settings) launcher_model_commit(model.get(), settings);
    if (out_path && out_size) {
        const char* eff = launcher_model_effective_rom_path(model.get());
        lm_copy_text(out_path, out_size, eff && eff[0] ? eff : initial_disc ? initial_disc : "");
    }
    if (result == 1) return 0;
    if (model->relaunch_exe[0]) lm_copy_text(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->relaunch_exe);
    return 3;
}
