// PNG dumps of VRAM and scanned-out frames, so a failing pixel test can be looked at.
#pragma once

#include <cstdint>
#include <string>

// Writes the w x h rectangle at (x, y) of a 1024 x 512 VRAM image (5-bit channels expanded).
bool gpu_test_write_vram_png(const std::string& path, const uint16_t* vram, int x, int y, int w,
                             int h);
// Writes w x h ARGB words (0xAARRGGBB) as an opaque RGB PNG.
bool gpu_test_write_argb_png(const std::string& path, const uint32_t* argb, int w, int h);
// Directory for dumps: $PSX_TEST_DUMP_DIR, else the working directory.
std::string gpu_test_dump_dir();
