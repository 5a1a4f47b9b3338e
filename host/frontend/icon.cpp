// The window icon: "psxvarnok.png" found once beside the executable (in "assets", beside it, or
// in "assets" one folder up), decoded with stb_image and set on the SDL window. Every failure
// leaves the window's default icon.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/frontend/internal.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/path_text.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

using namespace sdl3;
namespace fs = std::filesystem;

namespace {

// Folder of a path made absolute against the working directory. The error_code overload reports
// failure without throwing, and the empty string it then yields makes icon_base_folder go on to
// its next source.
std::string folder_of_absolute(const char* path)
{
    std::error_code ec;
    const fs::path abs = fs::absolute(psx_path(path), ec);
    return ec ? std::string() : psx_path_text(abs.parent_path());
}

// The sources are tried in order and the first non-empty one wins: the platform's executable
// folder, the folder of the file named by APPIMAGE, that of argv0, SDL's base path. The final "."
// means the answer is never empty.
std::string icon_base_folder(const char* argv0)
{
    if (const char* d = psx_platform_executable_dir(); d && d[0]) return d;
    if (const char* a = psx_env_get("APPIMAGE"); a && a[0]) {
        std::string f = folder_of_absolute(a);
        if (!f.empty()) return f;
    }
    if (argv0 && argv0[0]) {
        std::string f = folder_of_absolute(argv0);
        if (!f.empty()) return f;
    }
    if (const char* b = SDL_GetBasePath(); b && b[0]) return b;
    return ".";
}

}  // namespace

// The first candidate below base that is a regular file, "" when none is.
std::string window_icon_search(const std::string& base)
{
    const fs::path b = psx_path(base);
    const fs::path candidates[3] = {b / "assets" / "psxvarnok.png", b / "psxvarnok.png",
                                    b / ".." / "assets" / "psxvarnok.png"};
    for (const fs::path& c : candidates) {
        std::error_code ec;
        // A candidate that cannot be examined counts as absent, so the search goes on to the next
        // one and nothing is thrown.
        if (fs::is_regular_file(c, ec)) return psx_path_text(c);
    }
    return std::string();
}

namespace {

// Reads and decodes the icon into a surface over pixels (RGBA); null when anything fails.
SDL_Surface* window_icon_surface(const char* path, unsigned char** pixels)
{
    *pixels = nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    std::vector<unsigned char> bytes;
    // Stays -1 when seeking to the end fails, so the size > 0 test below rejects that case
    // together with an empty file and a failed ftell.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    bool ok = size > 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize((size_t)size);
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    // stb_image takes the length as an int, so a larger file is refused before the cast could
    // change its value.
    if (!ok || bytes.size() > 0x7FFFFFFF) return nullptr;
    int w = 0, h = 0, channels = 0;
    // The last argument forces four bytes per pixel whatever the PNG holds, which the RGBA32
    // format and the 4 * w pitch below rely on: a 64-pixel row takes 256 bytes.
    unsigned char* px = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &channels, 4);
    if (!px) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return nullptr;
    }
    // The surface borrows px and does not copy it. Callers must therefore destroy the surface
    // first and free the pixels after it.
    SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, px, 4 * w);
    if (!s) {
        stbi_image_free(px);
        return nullptr;
    }
    *pixels = px;
    return s;
}

}  // namespace

// Tells whether the file decodes as an icon. Width and height are written only on success.
bool window_icon_probe(const char* path, int* width, int* height)
{
    unsigned char* px = nullptr;
    SDL_Surface* s = window_icon_surface(path, &px);
    if (s) {
        *width = SDL_SurfaceWidth(s);
        *height = SDL_SurfaceHeight(s);
        SDL_DestroySurface(s);
    }
    if (px) stbi_image_free(px);
    return s != nullptr;
}

extern "C" const char* psx_window_icon_path(const char* argv0)
{
    // The search runs once, even when it finds nothing, so only the first call's argv0 has an
    // effect. The returned pointer stays valid because the static string is not changed again.
    static bool s_searched = false;
    static std::string s_path;
    if (!s_searched) {
        s_searched = true;
        s_path = window_icon_search(icon_base_folder(argv0));
    }
    return s_path.c_str();
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0)
{
    if (!window) return;
    const char* path = psx_window_icon_path(argv0);
    if (!path[0]) return;
    unsigned char* px = nullptr;
    if (SDL_Surface* s = window_icon_surface(path, &px)) {
        SDL_SetWindowIcon(window, s);
        SDL_DestroySurface(s);
    }
    if (px) stbi_image_free(px);
}

// Drops the surface but keeps its pixels, which pass to the caller and are released with
// psx_free_rgba. On a null path or a failed decode it returns null and leaves width and height
// alone.
unsigned char* psx_decode_rgba_file(const char* path, int* width, int* height)
{
    unsigned char* px = nullptr;
    SDL_Surface* s = path ? window_icon_surface(path, &px) : nullptr;
    if (!s) {
        if (px) stbi_image_free(px);
        return nullptr;
    }
    *width = SDL_SurfaceWidth(s);
    *height = SDL_SurfaceHeight(s);
    SDL_DestroySurface(s);
    return px;
}

void psx_free_rgba(unsigned char* pixels)
{
    if (pixels) stbi_image_free(pixels);
}
