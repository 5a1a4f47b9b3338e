// The emoji library: the scan against a case table whose byte offsets Python's UTF-8 encoder gives,
// the flag sheet (loading, letter pairs, recognition, the box filter against a Python reference of
// its formula) and the colour font back end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/emoji/emoji.h"
#include "support/test_files.h"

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

namespace fs = std::filesystem;

namespace {

// Checks emoji scanning, flag pictures cut from a sheet, and drawing with a colour font, using
// Python scripts as an independent source of expected results. Test sheets are painted in memory,
// saved as PNG and loaded through the library, whose output is then compared with the painted
// pixels or with a file the script wrote. The library keeps the loaded sheet and the font path
// between calls, so a test installs what it needs before rendering. Rendered images are owned by
// the caller and freed before the record is used again.
const char* const kFont = PSX_BINARY_DIR "/launcher_assets/assets/fonts/NotoColorEmoji.ttf";
const char* const kScript = PSX_SOURCE_DIR "/tests/launcher/emoji/";

// Returns what the command prints on standard output, and an empty string if it cannot be started.
// The exit status is not passed on, so callers notice a failed script by its missing output: too
// few cases in the scan test, a wrong file size in the filter test.
std::string run(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Turns pairs of hex digits into bytes, so "e29da4" becomes three bytes. A lone last digit is
// ignored, and a pair that does not start with a hex digit makes stoi throw.
std::string unhex(const std::string& h)
{
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return s;
}

// A 26 by 26 grid of flag cells in RGBA, four bytes per pixel, row after row. It starts as zeros,
// so a cell that is not painted is fully transparent and counts as no flag. In a sheet 260 wide,
// at(193, 84) is byte (84 * 260 + 193) * 4 = 88132.
struct Sheet {
    int w, h;
    std::vector<unsigned char> px;
    Sheet(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4, 0) {}
    unsigned char* at(int x, int y) { return &px[((size_t)y * w + x) * 4]; }
    // The row is the first letter and the column the second, both counted from A = 0, so "IT" is
    // row 8, column 19. The noise depends on the seed alone, and its unsigned arithmetic wraps by
    // definition, so a run can be repeated exactly.
    void fill_cell(int row, int col, int cw, int ch, unsigned seed)
    {
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                unsigned char* p = at(col * cw + x, row * ch + y);
                seed = seed * 1103515245u + 12345u;
                p[0] = (unsigned char)(seed >> 8);
                p[1] = (unsigned char)(seed >> 16);
                p[2] = (unsigned char)(seed >> 24);
                p[3] = (x + y) % 5 == 0 ? 0 : (unsigned char)(seed >> 3);  // some fully clear pixels
            }
    }
    bool save(const fs::path& p) const { return stbi_write_png(p.c_str(), w, h, 4, px.data(), w * 4) != 0; }
};

}  // namespace

TEST(EmojiScan, CaseTableMatchesTheRulesWithPythonsByteOffsets)
{
    std::istringstream lines(run("python3 " + std::string(kScript) + "scan_cases.py"));
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string hex;
        f >> hex;
        const std::string text = unhex(hex);
        // The script's spans and the scanned ones are both joined as "start:length " with a
        // trailing blank, so one string comparison covers order, count and offsets.
        std::string want, got, span;
        while (f >> span) want += span + " ";
        size_t at = 0, s = 0, n = 0;
        while (varnok_emoji_scan(text.data(), text.size(), at, &s, &n)) {
            got += std::to_string(s) + ":" + std::to_string(n) + " ";
            // The next scan starts at s + n; an empty match could return the same place again and
            // keep the loop from ending.
            ASSERT_GT(n, 0u);
            at = s + n;
        }
        EXPECT_EQ(got, want) << "text " << hex;
        ++cases;
    }
    // With no script output the loop above would run zero times and pass, so a minimum number of
    // cases is required.
    EXPECT_GE(cases, 25);
    size_t s = 7, n = 7;
    EXPECT_EQ(varnok_emoji_scan(nullptr, 3, 0, &s, &n), 0);
    EXPECT_EQ(varnok_emoji_scan("\xE2\x9D\xA4\xEF\xB8\x8F", 6, 0, nullptr, &n), 0);
    EXPECT_EQ(varnok_emoji_scan("\xE2\x9D\xA4\xEF\xB8\x8F", 6, 7, &s, &n), 0);  // start past the end
}

TEST(EmojiFlags, SheetLoadingPairsAndRecognition)
{
    const fs::path dir = test_files::fresh_temp_dir("emoji_flags", "load");
    Sheet ten(260, 260);
    ten.fill_cell(8, 19, 10, 10, 1);  // "IT"
    ten.fill_cell(0, 0, 10, 10, 2);   // "AA"
    ASSERT_TRUE(ten.save(dir / "ten.png"));
    Sheet odd(270, 260);
    // Row 3, column 3 is "DD", a cell the first sheet leaves clear. If the refused sheet were
    // installed after all, the later query for 'D', 'D' would answer 1.
    odd.fill_cell(3, 3, 10, 10, 3);
    ASSERT_TRUE(odd.save(dir / "odd.png"));
    std::FILE* junk = std::fopen((dir / "junk.png").c_str(), "wb");
    std::fputs("not a picture", junk);
    std::fclose(junk);

    EXPECT_EQ(varnok_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(varnok_emoji_flags_load(""), 0);
    EXPECT_EQ(varnok_emoji_flags_load((dir / "missing.png").c_str()), 0);
    ASSERT_EQ(varnok_emoji_flags_load((dir / "ten.png").c_str()), 1);
    EXPECT_EQ(varnok_emoji_flags_available(), 1);
    EXPECT_EQ(varnok_emoji_flags_has('I', 'T'), 1);
    EXPECT_EQ(varnok_emoji_flags_has('i', 't'), 1);
    EXPECT_EQ(varnok_emoji_flags_has('a', 'A'), 1);
    EXPECT_EQ(varnok_emoji_flags_has('T', 'I'), 0);  // inside the sheet but clear
    EXPECT_EQ(varnok_emoji_flags_has('1', 'T'), 0);
    EXPECT_EQ(varnok_emoji_flags_has('[', 'A'), 0);
    // A refused sheet (270 is not a multiple of 26) or a file that is no PNG keeps the installed one.
    EXPECT_EQ(varnok_emoji_flags_load((dir / "odd.png").c_str()), 0);
    EXPECT_EQ(varnok_emoji_flags_load((dir / "junk.png").c_str()), 0);
    EXPECT_EQ(varnok_emoji_flags_has('I', 'T'), 1);
    EXPECT_EQ(varnok_emoji_flags_has('D', 'D'), 0);
    varnok_emoji_image img{};
    ASSERT_EQ(varnok_emoji_flags_render('I', 'T', 20, &img), 1);
    EXPECT_EQ(img.width, 20);
    EXPECT_EQ(img.height, 20);
    // 10 -> 20: every source pixel covers a 2 x 2 block.
    const unsigned char* src = ten.at(19 * 10 + 3, 8 * 10 + 4);
    // Pixel (3, 4) of the cell lands on columns 6 and 7 of rows 8 and 9, which k walks through.
    // Its alpha comes from the noise and may be 0, and colour is compared just for a pixel that is
    // not clear.
    if (src[3]) {
        for (int k = 0; k < 4; ++k) {
            const unsigned char* o = img.pixels + ((size_t)(8 + k / 2) * 20 + 6 + k % 2) * 4;
            EXPECT_EQ(o[3], src[3]);
            EXPECT_EQ(o[0], src[0]);
        }
    }
    varnok_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(varnok_emoji_flags_render('T', 'I', 20, &img), 0);
    EXPECT_EQ(varnok_emoji_flags_render('I', 'T', 0, &img), 0);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(varnok_emoji_flags_render('I', 'T', 5, nullptr), 0);

    // A 16-bit PNG keeps each sample's high byte.
    run("python3 " + std::string(kScript) + "flags_ref.py png16 '" + (dir / "deep.png").string() + "'");
    ASSERT_EQ(varnok_emoji_flags_load((dir / "deep.png").c_str()), 1);
    ASSERT_EQ(varnok_emoji_flags_render('A', 'A', 1, &img), 1);  // 1 x 1 cell, pixel (0, 0)
    EXPECT_EQ(img.width, 1);
    EXPECT_EQ(img.pixels[0], 0);
    EXPECT_EQ(img.pixels[1], 0);
    EXPECT_EQ(img.pixels[2], 200);
    EXPECT_EQ(img.pixels[3], 255);
    varnok_emoji_free(&img);
    EXPECT_EQ(varnok_emoji_flags_has('A', 'M'), 1);  // column 12: x < 13
    EXPECT_EQ(varnok_emoji_flags_has('A', 'N'), 0);  // column 13: alpha 0
    EXPECT_EQ(varnok_emoji_flags_has('Y', 'B'), 1);

    // Regional indicator letters run from U+1F1E6 for A, whose last UTF-8 byte is A6. AE is 8
    // further on, giving I, and B9 is 19 further on, giving T. The checks below want exactly one
    // such pair: 7 bytes cut it short, a ninth byte spoils it, and A5 lies one before A.
    const char it[] = "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9";
    char a = 0, b = 0;
    EXPECT_EQ(varnok_emoji_flags_code(it, 8, &a, &b), 1);
    EXPECT_EQ(a, 'I');
    EXPECT_EQ(b, 'T');
    EXPECT_EQ(varnok_emoji_flags_code(it, 8, nullptr, nullptr), 1);
    EXPECT_EQ(varnok_emoji_flags_code(it, 7, &a, &b), 0);
    EXPECT_EQ(varnok_emoji_flags_code("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9x", 9, &a, &b), 0);
    EXPECT_EQ(varnok_emoji_flags_code("\xF0\x9F\x86\xAE\xF0\x9F\x87\xB9", 8, &a, &b), 0);
    EXPECT_EQ(varnok_emoji_flags_code("\xF0\x9F\x87\xA5\xF0\x9F\x87\xB9", 8, &a, &b), 0);  // U+1F1E5
    EXPECT_EQ(varnok_emoji_flags_code(nullptr, 8, &a, &b), 0);
    fs::remove_all(dir);
}

TEST(EmojiFlags, BoxFilterMatchesThePythonReference)
{
    const fs::path dir = test_files::fresh_temp_dir("emoji_flags", "scale");
    // Covers doubling, exact halving, ratios that do not divide evenly, and a cell wider than it
    // is high. The width follows the cell's proportions: 52 x 26 at height 16 gives 52 * 16 / 26 =
    // 32.
    struct Case {
        int cw, ch, height, want_w;
    } cases[] = {{26, 26, 52, 52}, {26, 26, 13, 13}, {26, 26, 7, 7}, {52, 26, 16, 32}, {26, 26, 40, 40}};
    for (const Case& c : cases) {
        Sheet sheet(c.cw * 26, c.ch * 26);
        sheet.fill_cell(8, 19, c.cw, c.ch, (unsigned)(c.cw * 131 + c.height));
        ASSERT_TRUE(sheet.save(dir / "sheet.png"));
        ASSERT_EQ(varnok_emoji_flags_load((dir / "sheet.png").c_str()), 1);
        varnok_emoji_image img{};
        ASSERT_EQ(varnok_emoji_flags_render('I', 'T', c.height, &img), 1);
        EXPECT_EQ(img.width, c.want_w);
        EXPECT_EQ(img.height, c.height);
        std::string cell;
        // The cell's rows are not adjacent in the sheet, so they are copied one at a time into the
        // packed form handed to the script.
        for (int y = 0; y < c.ch; ++y) cell.append((const char*)sheet.at(19 * c.cw, 8 * c.ch + y), (size_t)c.cw * 4);
        std::FILE* f = std::fopen((dir / "cell.rgba").c_str(), "wb");
        std::fwrite(cell.data(), 1, cell.size(), f);
        std::fclose(f);
        run("python3 " + std::string(kScript) + "flags_ref.py scale '" + (dir / "cell.rgba").string() + "' " +
            std::to_string(c.cw) + " " + std::to_string(c.ch) + " " + std::to_string(img.width) + " " +
            std::to_string(img.height) + " '" + (dir / "want.rgba").string() + "'");
        const std::string want = test_files::read_whole_file(dir / "want.rgba");
        // The size must match before the bytes are compared, since the loop below runs over the
        // reference and would find no difference in an empty one.
        ASSERT_EQ(want.size(), (size_t)img.width * img.height * 4) << c.cw << "x" << c.ch << " -> " << c.height;
        int diff = 0;
        // Plain char may be signed, so a byte of 200 could read as -56 and differ from the same
        // pixel; the cast prevents that. There is no tolerance: one differing byte fails the case.
        for (size_t i = 0; i < want.size(); ++i) diff += (unsigned char)want[i] != img.pixels[i];
        EXPECT_EQ(diff, 0) << c.cw << "x" << c.ch << " -> " << c.height;
        varnok_emoji_free(&img);
    }
    fs::remove_all(dir);
}

TEST(EmojiRender, ColourFontDrawsSequencesAndFlagsComeFromTheSheetFirst)
{
    varnok_emoji_set_font_path(kFont);
    ASSERT_EQ(varnok_emoji_backend_available(), 1);
    EXPECT_STREQ(varnok_emoji_backend_name(), "freetype");
    varnok_emoji_image img{};
    ASSERT_EQ(varnok_emoji_render("\xF0\x9F\x98\x80", 4, 32, &img), 1);  // U+1F600
    EXPECT_EQ(img.height, 32);
    EXPECT_GE(img.width, 30);
    EXPECT_LE(img.width, 40);
    int yellow = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const unsigned char* p = img.pixels + (size_t)i * 4;
        yellow += p[3] > 200 && p[0] > 200 && p[1] > 140 && p[2] < 100;
    }
    EXPECT_GT(yellow, 100);
    varnok_emoji_free(&img);
    // Sequences are one picture through the font's ligatures; U+FE0F, which it has no glyph for, drops out.
    EXPECT_EQ(varnok_emoji_freetype_glyph_count("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 18), 1);
    EXPECT_EQ(varnok_emoji_freetype_glyph_count("1\xEF\xB8\x8F\xE2\x83\xA3", 7), 1);
    EXPECT_EQ(varnok_emoji_freetype_glyph_count("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 8), 1);
    EXPECT_EQ(varnok_emoji_freetype_glyph_count("\xE2\x9D\xA4\xEF\xB8\x8F", 6), 1);
    EXPECT_EQ(varnok_emoji_freetype_glyph_count("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9", 8), 1);
    EXPECT_EQ(varnok_emoji_freetype_glyph_count("\xF0\x9F\x87\xA6\xF0\x9F\x87\xA6", 8), 2);  // "AA" is no flag
    // A pixel size of 0 leaves the record as it was.
    img.width = 7;
    EXPECT_EQ(varnok_emoji_render("\xF0\x9F\x98\x80", 4, 0, &img), 0);
    EXPECT_EQ(img.width, 7);
    img = varnok_emoji_image{};
    EXPECT_EQ(varnok_emoji_render("\xF0\x9F\x98\x80", 0, 16, &img), 0);
    EXPECT_EQ(varnok_emoji_render(nullptr, 4, 16, &img), 0);

    // A flag with a sheet cell comes from the sheet (a flat colour here), one without from the font.
    const fs::path dir = test_files::fresh_temp_dir("emoji_render", "sheet");
    Sheet sheet(26 * 4, 26 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            unsigned char* p = sheet.at(19 * 4 + x, 8 * 4 + y);
            p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
        }
    ASSERT_TRUE(sheet.save(dir / "sheet.png"));
    ASSERT_EQ(varnok_emoji_flags_load((dir / "sheet.png").c_str()), 1);
    // The sheet's cells are 4 x 4 here, so height 16 scales the picture up. A single opaque colour
    // stays the same under averaging, which allows exact values to be expected.
    ASSERT_EQ(varnok_emoji_render("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9", 8, 16, &img), 1);
    EXPECT_EQ(img.width, 16);
    EXPECT_EQ(img.pixels[0], 10);
    EXPECT_EQ(img.pixels[2], 30);
    varnok_emoji_free(&img);
    // "FR" is row 5, column 17, which this sheet leaves clear, so drawing falls through to the
    // font. No pixel may have the sheet's exact colour, and some must be the blue of the French
    // flag.
    ASSERT_EQ(varnok_emoji_render("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 8, 16, &img), 1);  // "FR": the font's flag
    int sheet_colour = 0, blue = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const unsigned char* p = img.pixels + (size_t)i * 4;
        sheet_colour += p[0] == 10 && p[1] == 20 && p[2] == 30;
        blue += p[3] > 200 && p[2] > 120 && p[0] < 80;
    }
    EXPECT_EQ(sheet_colour, 0);
    EXPECT_GT(blue, 10);
    varnok_emoji_free(&img);
    fs::remove_all(dir);

    // Without a colour font nothing but sheet flags renders, and the record comes back zeroed.
    varnok_emoji_set_font_path((dir / "none.ttf").c_str());
    EXPECT_EQ(varnok_emoji_backend_available(), 0);
    EXPECT_STREQ(varnok_emoji_backend_name(), "none");
    // A stale width makes the reset visible. Unlike the call with pixel size 0 above, which leaves
    // the record alone, this failure clears it.
    img.width = 9;
    EXPECT_EQ(varnok_emoji_render("\xF0\x9F\x98\x80", 4, 16, &img), 0);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.pixels, nullptr);
    // The path outlives this test, so the working font is put back; the check after it shows that
    // the back end recovers from a missing file.
    varnok_emoji_set_font_path(kFont);
    EXPECT_EQ(varnok_emoji_backend_available(), 1);
}
