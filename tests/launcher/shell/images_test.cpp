// Picture decoding and colour keys: a TGA written byte by byte here decodes to the expected RGBA,
// and the key clears the pixels within the tolerance of the top-left pixel's colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/shell/shell.h"
#include "support/test_files.h"

namespace {

// An uncompressed true-colour TGA, rows top first (descriptor bit 5), pixels given as RGB(A).
std::string tga(int w, int h, int bits, const std::vector<unsigned char>& rgba)
{
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = (char)w;
    f[14] = (char)h;
    f[16] = (char)bits;
    f[17] = (char)(0x20 | (bits == 32 ? 8 : 0));
    for (int i = 0; i < w * h; ++i) {
        f += (char)rgba[i * 4 + 2];
        f += (char)rgba[i * 4 + 1];
        f += (char)rgba[i * 4 + 0];
        if (bits == 32) f += (char)rgba[i * 4 + 3];
    }
    return f;
}

TEST(LauncherImages, DecodeAndColourKey)
{
    const std::filesystem::path dir = test_files::fresh_temp_dir("launcher_images", "tga");
    // Key magenta at the top left; a near-magenta, an exact magenta and a grey pixel.
    const std::vector<unsigned char> px = {255, 0, 255, 255, 240, 10, 250, 255, 255, 0, 255, 255, 90, 96, 110, 128};
    const std::string p24 = (dir / "pad24.tga").string(), p32 = (dir / "pad32.tga").string();
    for (auto [path, bits] : {std::pair{p24, 24}, std::pair{p32, 32}}) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string bytes = tga(2, 2, bits, px);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    int w = 0, h = 0;
    unsigned char* a = launcher_image_load_rgba(p32.c_str(), &w, &h);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(w * 10 + h, 22);
    EXPECT_EQ(std::vector<unsigned char>(a, a + 16), px);  // 32 bits keep their own alpha
    launcher_image_free(a);
    struct Case {
        int tolerance;
        unsigned char alpha[4];
    } cases[] = {{0, {0, 255, 0, 255}}, {24, {0, 0, 0, 255}}, {-5, {0, 255, 0, 255}}, {200, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        unsigned char* b = launcher_image_load_rgba(p24.c_str(), &w, &h);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b[15], 255);  // 24 bits decode opaque
        launcher_image_colorkey(b, w, h, c.tolerance);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i * 4 + 3], c.alpha[i]) << c.tolerance << " pixel " << i;
        launcher_image_free(b);
    }
    EXPECT_EQ(launcher_image_load_rgba((dir / "none.tga").string().c_str(), &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
