// Draws the launcher's country-flag sheet: for every pair of letters whose two regional indicators
// the colour emoji font draws as one picture, that picture in the pair's cell of a 26 x 26 grid.
// Usage: make_flags FONT OUT.png CELL_HEIGHT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/emoji/emoji.h"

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

// Walks all 676 letter pairs, asks the font back end how many glyphs each becomes, and copies the
// single-glyph ones into a grid that starts fully transparent. Pairs that are skipped therefore
// stay empty, which is how the sheet's loader recognises a missing flag. The font path has to be
// set before the first glyph query, because that query opens the font. Bad arguments exit with 2,
// font and output failures with 1.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FONT OUT.png CELL_HEIGHT\n", argv[0]);
        return 2;
    }
    const int ch = std::atoi(argv[3]);
    if (ch < 1 || ch > 256) {
        std::fprintf(stderr, "make_flags: cell height %s out of 1..256\n", argv[3]);
        return 2;
    }
    varnok_emoji_set_font_path(argv[1]);
    // Doubles as the test that the font opens: the count is 0 when it does not, or when it has no
    // glyph for this face.
    if (!varnok_emoji_freetype_glyph_count("\xF0\x9F\x98\x80", 4)) {
        std::fprintf(stderr, "make_flags: cannot open the colour emoji font %s\n", argv[1]);
        return 1;
    }
    int cw = 0, drawn = 0;
    std::vector<unsigned char> sheet;
    for (int a = 0; a < 26; ++a)
        for (int b = 0; b < 26; ++b) {
            const char seq[8] = {'\xF0', '\x9F', '\x87', (char)(0xA6 + a), '\xF0', '\x9F', '\x87', (char)(0xA6 + b)};
            if (varnok_emoji_freetype_glyph_count(seq, 8) != 1) continue;  // no flag: two letters
            varnok_emoji_image img{};
            if (!varnok_emoji_render_freetype(seq, 8, ch, &img)) continue;
            // The first picture drawn fixes the cell width for the whole sheet.
            if (cw == 0) {
                cw = img.width;
                sheet.assign((size_t)cw * 26 * ch * 26 * 4, 0);
            }
            // A wider picture loses its right edge rather than spilling into the next cell; a
            // narrower one leaves transparent columns.
            const int w = img.width < cw ? img.width : cw;
            for (int y = 0; y < ch; ++y)
                std::memcpy(&sheet[(((size_t)a * ch + y) * cw * 26 + (size_t)b * cw) * 4], img.pixels + (size_t)y * img.width * 4,
                            (size_t)w * 4);
            varnok_emoji_free(&img);
            ++drawn;
        }
    if (drawn == 0) {
        std::fprintf(stderr, "make_flags: the font %s draws no flag\n", argv[1]);
        return 1;
    }
    if (!stbi_write_png(argv[2], cw * 26, ch * 26, 4, sheet.data(), cw * 26 * 4)) {
        std::fprintf(stderr, "make_flags: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("make_flags: %d flags in %dx%d cells -> %s\n", drawn, cw, ch, argv[2]);
    return 0;
}
