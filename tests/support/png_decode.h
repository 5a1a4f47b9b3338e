// PNG files read back through the independent Python decoder
// (tests/host/frontend/frontend_png_decode.py): width, height and the RGB bytes, 0 x 0 when the
// file cannot be decoded. The decoder writes the pixels beside the file as "<png>.rgb".
#ifndef PSX_TESTS_SUPPORT_PNG_DECODE_H
#define PSX_TESTS_SUPPORT_PNG_DECODE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_files {

struct DecodedPng {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

// keep_raw: leave the decoder's "<png>.rgb" for people to look at.
inline DecodedPng decode_png_independently(const std::string& png, bool keep_raw)
{
    DecodedPng img;
    const std::string raw = png + ".rgb";
    const std::string cmd = "python3 \"" PSX_SOURCE_DIR "/tests/host/frontend/frontend_png_decode.py\" \"" + png +
                            "\" \"" + raw + "\"";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return img;
    if (std::fscanf(p, "%d %d", &img.w, &img.h) != 2) img.w = img.h = 0;
    pclose(p);
    std::ifstream f(raw, std::ios::binary);
    img.rgb.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (!keep_raw) std::filesystem::remove(raw);
    return img;
}

}  // namespace test_files

#endif
