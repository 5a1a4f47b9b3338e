/*
 * Converts 16-bit VRAM pixels or 32-bit ARGB words to packed 8-bit RGB and hands the buffer to
 * stb_image_write. Both writers return false for a null source, an empty size or a failed write.
 */
#include "support/gpu_png_dump.h"

#include <cstdlib>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

bool gpu_test_write_vram_png(const std::string& path, const uint16_t* vram, int x, int y, int w,
                             int h) {
    if (!vram || w <= 0 || h <= 0) return false;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            // Coordinates wrap at 1024 columns and 512 rows: a rectangle starting at x = 1020
            // continues in column 0 of the same row.
            const uint16_t p = vram[(size_t)((y + i) & 511) * 1024 + ((x + j) & 1023)];
            const int c[3] = {p & 31, (p >> 5) & 31, (p >> 10) & 31};
            // Repeating the top three bits at the low end spans the full range: 31 becomes 255, 16
            // becomes 132.
            for (int k = 0; k < 3; ++k)
                rgb[((size_t)i * w + j) * 3 + k] = (uint8_t)((c[k] << 3) | (c[k] >> 2));
        }
    }
    return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

bool gpu_test_write_argb_png(const std::string& path, const uint32_t* argb, int w, int h) {
    if (!argb || w <= 0 || h <= 0) return false;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        rgb[i * 3 + 0] = (uint8_t)(argb[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(argb[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)argb[i];
    }
    return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

std::string gpu_test_dump_dir() {
    const char* d = std::getenv("PSX_TEST_DUMP_DIR");
    return (d && *d) ? std::string(d) : std::string(".");
}
