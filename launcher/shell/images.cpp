// Picture files the launcher shows (PNG and TGA) decoded into RGBA pixels with stb_image.
#include <cstdlib>

#include "launcher/shell/shell.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Returns a buffer of four bytes per pixel whatever channels the file has; null means failure,
// with width and height left untouched, and a result belongs to the caller.
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height)
{
    if (!path || !path[0]) return nullptr;
    int w = 0, h = 0, channels = 0;
    unsigned char* px = stbi_load(path, &w, &h, &channels, 4);
    if (!px) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return px;
}

// Accepts null; other pointers must come from the loader, as stb_image's own release is used.
void launcher_image_free(unsigned char* pixels)
{
    if (pixels) stbi_image_free(pixels);
}
