// The launcher's automation script: LQT_SCRIPT holds commands separated by ";" that switch views,
// pick a player, start captures, resize, click, type, wait, capture the window, report the game
// file and its check, and quit; one runs per frame, and a script that runs out ends with the quit
// result, never launching the game.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <GL/gl.h>

#include "host/sdl3/adapter.h"
#include "launcher/shell/shell.h"
#include "platform/env.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Drives the launcher from a list of text commands, one step per frame. Init copies the variable
// into this buffer and cuts it in place, so the command pointers point into it and stay valid
// until the next init. Each step first lets go of a held key, then serves a wait, then runs the
// next command by changing the model or pushing input events. Setting the model's result to 2 ends
// the run.
char g_script[2048];
const char* g_cmds[LAUNCHER_SCRIPT_MAX_COMMANDS];
int g_cmd_count = 0;
int g_cmd_index = 0;
long g_wait_frames = 0;
uint8_t g_active = 0;
char g_text[256];
uint32_t g_key_held = 0;  // a key the last step pressed, let go by the next

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Text that is not a number yields 0, so "player:x" selects player 0.
long number(const char* s) { return std::strtol(s, nullptr, 10); }

// A name that is not in the table leaves the view as it is, without a message.
void set_view(LauncherModel* m, const char* name)
{
    static const struct {
        const char* name;
        int view;
    } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},
                  {"assist_tools", 5}, {"credits", 6}, {"lobby", 7}};
    for (const auto& v : kViews)
        if (std::strcmp(name, v.name) == 0) {
            if (v.view == 3) m->lobby_auto_open = 0;
            launcher_model_set_view(m, v.view);
            return;
        }
}

}  // namespace

// Resets all progress first, so it can be called again to start over. Text beyond 2047 bytes and
// commands beyond the array's size are dropped.
void launcher_debug_init(void)
{
    g_cmd_count = g_cmd_index = 0;
    g_wait_frames = 0;
    g_active = 0;
    g_key_held = 0;
    const char* v = psx_env_get("LQT_SCRIPT");
    if (!v || !v[0]) return;
    std::snprintf(g_script, sizeof g_script, "%s", v);
    char* p = g_script;
    while (*p && g_cmd_count < LAUNCHER_SCRIPT_MAX_COMMANDS) {
        char* end = std::strchr(p, ';');
        if (end) *end = '\0';
        while (*p == ' ') ++p;
        // Empty parts are skipped, so "view:settings;; quit" gives two commands. Only leading
        // spaces are removed; a trailing one stays part of the command, and "quit " would be
        // reported as unknown.
        if (*p) g_cmds[g_cmd_count++] = p;
        if (!end) break;
        p = end + 1;
    }
    if (g_cmd_count > 0) {
        g_active = 1;
        std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
    }
}

int launcher_debug_active(void) { return g_active; }
int launcher_debug_command_count(void) { return g_cmd_count; }
const char* launcher_debug_command(int index) { return index >= 0 && index < g_cmd_count ? g_cmds[index] : nullptr; }

// Meant to be called once per frame. It does nothing once the model has a result, whoever set it.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* m)
{
    if (!g_active || !m || m->result != 0) return;
    // Held over one frame: the screens read keys once per frame, so a press and its release in the
    // same frame would never be seen.
    if (g_key_held) {
        sdl3::launcher_push_key_state(g_key_held, false);
        g_key_held = 0;
    }
    // "wait:3" uses up the next three calls and the following command runs on the fourth. Zero or
    // negative counts do not wait.
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return;
    }
    // Reached one call after the last command, so that command still gets its frame.
    if (g_cmd_index >= g_cmd_count) {
        m->result = 2;
        return;
    }
    const char* c = g_cmds[g_cmd_index++];
    SDL_Window* win = platform ? platform->window : nullptr;
    if (starts(c, "view:")) {
        set_view(m, c + 5);
    } else if (starts(c, "player:")) {
        const long n = number(c + 7);
        m->config_player = (int32_t)(n < 0 ? 0 : n > 7 ? 7 : n);
    } else if (starts(c, "capbtn:")) {
        launcher_model_begin_capture(m, (int32_t)number(c + 7));
    } else if (starts(c, "caphk:")) {
        launcher_model_begin_hk_capture(m, (int32_t)number(c + 6));
    } else if (starts(c, "size:")) {
        int w = 0, h = 0;
        if (std::sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && win) {
            sdl3::SDL_SetWindowSize(win, w, h);
            launcher_platform_refresh_metrics(platform);
        }
    } else if (starts(c, "click:")) {
        float x = 0, y = 0;
        if (std::sscanf(c + 6, "%f,%f", &x, &y) == 2) {
            // The pointer is moved first, so hover state and click refer to the same spot.
            sdl3::SDL_WarpMouseInWindow(win, x, y);
            sdl3::launcher_push_click(win, x, y);
        }
    } else if (starts(c, "key:")) {
        const char* name = c + 4;
        const uint32_t key = std::strcmp(name, "escape") == 0 ? 27u : sdl3::SDL_GetKeyFromName(name);
        if (key == 0) std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        else if (sdl3::launcher_push_key_state(key, true)) g_key_held = key;
    } else if (starts(c, "text:")) {
        // A copy in static storage, readable after this function returns and overwritten by the
        // next text command; longer text is cut at 255 bytes.
        std::snprintf(g_text, sizeof g_text, "%s", c + 5);
        sdl3::launcher_push_text(win, g_text);
    } else if (starts(c, "wait:")) {
        g_wait_frames = number(c + 5);
    } else if (starts(c, "shot:")) {
        int w = 0, h = 0;
        // Without a window both sizes stay 0, and the capture returns without writing a file.
        if (win) sdl3::SDL_GetWindowSizeInPixels(win, &w, &h);
        launcher_capture_png(c + 5, w, h);
    } else if (std::strcmp(c, "game") == 0) {
        std::fprintf(stderr, "[dbg] game: %s | serial %s | verdict %d\n", m->rom_path, m->disc_verify.serial,
                     (int)m->disc_verify.verdict);
    } else if (std::strcmp(c, "quit") == 0) {
        m->result = 2;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    }
}

// Needs the GL context current and the finished frame still in the back buffer, so it has to run
// before the buffers are swapped.
int launcher_capture_png(const char* path, int width, int height)
{
    if (width <= 0 || height <= 0 || !path) return 0;
    // The back buffer read bottom-up as RGB bytes with rows packed, then turned top-down.
    std::vector<unsigned char> up((size_t)width * (size_t)height * 3), rgb(up.size());
    // The default alignment of 4 would pad rows: a width of 5 is 15 bytes per row but would be
    // stored as 16, running past the packed buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // Clears errors left by earlier drawing, so the check after the read speaks for the read
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, up.data());
    const bool read = glGetError() == GL_NO_ERROR;
    const size_t row = (size_t)width * 3;
    // GL's first row is the bottom one: with a height of 3, output row 0 comes from row 2.
    for (int y = 0; y < height; ++y) std::memcpy(&rgb[(size_t)y * row], &up[(size_t)(height - 1 - y) * row], row);
    int len = 0;
    unsigned char* png = read ? stbi_write_png_to_mem(rgb.data(), width * 3, width, height, 3, &len) : nullptr;
    bool ok = false;
    if (png) {
        if (std::FILE* f = std::fopen(path, "wbe")) {
            ok = std::fwrite(png, 1, (size_t)len, f) == (size_t)len;
            // The close stands first so that it runs even after a short write; buffered data may
            // also fail only at this point.
            ok = std::fclose(f) == 0 && ok;
        }
        STBIW_FREE(png);
    }
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
