// The country-flag sheet: one PNG of 26 x 26 cells indexed by the two letters of a region code (row =
// first letter, column = second); a cell with no visible pixel means the pair has no flag. Cells are
// scaled to the asked height with a box filter.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/emoji/emoji.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Loading decodes the whole PNG into one RGBA buffer kept in file-level state and works out once,
// cell by cell, whether anything in it shows; later lookups read just that table. A render turns
// two letters into a cell's address inside the sheet and hands the box filter that address with
// the sheet's row stride, so no cell is copied out first. Until a load has succeeded, lookups and
// renders return 0. A load that fails leaves the previous sheet in place.
unsigned char* g_sheet = nullptr;
int g_sheet_w = 0, g_cell_w = 0, g_cell_h = 0;
unsigned char g_present[26 * 26];

// Folds ASCII lower case to upper and gives 0..25; on any other byte *index stays as it was.
bool letter(char in, int* index)
{
    unsigned char c = (unsigned char)in;
    if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return false;
    *index = c - 'A';
    return true;
}

struct SheetFree {
    ~SheetFree() { stbi_image_free(g_sheet); }
} s_free_at_exit;

}  // namespace

void varnok_emoji_box_scale(const unsigned char* src, int src_w, int src_h, int stride_px, int dst_w, int dst_h,
                            unsigned char* dst)
{
    // Source pixels per output pixel. Shrinking 136 rows to 20 gives 6.8, so output row 0 averages
    // source rows 0-5 and row 1 averages rows 6-12.
    const float sx = (float)src_w / (float)dst_w, sy = (float)src_h / (float)dst_h;
    for (int y = 0; y < dst_h; ++y) {
        unsigned char* row = dst + (size_t)y * dst_w * 4;
        const int y0 = (int)((float)y * sy);
        int y1 = (int)((float)(y + 1) * sy);
        // When enlarging, both edges can truncate to the same source row; taking at least one row
        // repeats it instead of averaging nothing.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > src_h) y1 = src_h;
        // The row is still written, since dst may be fresh malloc memory.
        if (y1 <= y0) {
            std::memset(row, 0, (size_t)dst_w * 4);
            continue;
        }
        for (int x = 0; x < dst_w; ++x) {
            const int x0 = (int)((float)x * sx);
            int x1 = (int)((float)(x + 1) * sx);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > src_w) x1 = src_w;
            double as = 0, rs = 0, gs = 0, bs = 0;
            int n = 0;
            for (int yy = y0; yy < y1; ++yy) {
                const unsigned char* s = src + ((size_t)yy * stride_px + x0) * 4;
                for (int xx = x0; xx < x1; ++xx, s += 4) {
                    // Weighting by alpha keeps the colour of invisible pixels out of the mean:
                    // opaque red beside transparent black gives full red at alpha 128, not dark
                    // red.
                    const double a = s[3] / 255.0;
                    as += a;
                    rs += s[0] * a;
                    gs += s[1] * a;
                    bs += s[2] * a;
                    ++n;
                }
            }
            unsigned char* o = row + (size_t)x * 4;
            // A box with no visible pixel has no weight to divide by.
            if (n == 0 || as <= 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            auto clamp = [](double v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : (int)v); };
            o[0] = clamp(rs / as + 0.5);
            o[1] = clamp(gs / as + 0.5);
            o[2] = clamp(bs / as + 0.5);
            o[3] = clamp(as / n * 255.0 + 0.5);
        }
    }
}

extern "C" {

int varnok_emoji_flags_load(const char* path)
{
    if (!path || !path[0]) return 0;
    std::FILE* f = std::fopen(path, "rbe");
    if (!f) return 0;
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; an image without alpha comes back opaque,
    // so each of its cells counts as present.
    unsigned char* px = stbi_load_from_file(f, &w, &h, &channels, 4);  // 16-bit samples keep their high byte
    std::fclose(f);
    if (!px) return 0;
    // Cell addresses are whole multiples of the cell size, so both sides must divide by 26
    // exactly.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    // The old sheet goes only after the new one has passed its checks.
    stbi_image_free(g_sheet);
    g_sheet = px;
    g_sheet_w = w;
    g_cell_w = w / 26;
    g_cell_h = h / 26;
    std::memset(g_present, 0, sizeof g_present);
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            bool seen = false;
            for (int y = 0; y < g_cell_h && !seen; ++y) {
                // Cell (r, c) starts r cell heights down and c cell widths in; one nonzero alpha
                // byte is enough to mark it.
                const unsigned char* s = g_sheet + (((size_t)r * g_cell_h + y) * g_sheet_w + (size_t)c * g_cell_w) * 4;
                for (int x = 0; x < g_cell_w; ++x)
                    if (s[(size_t)x * 4 + 3]) {
                        seen = true;
                        break;
                    }
            }
            g_present[r * 26 + c] = seen ? 1 : 0;
        }
    return 1;
}

int varnok_emoji_flags_available(void) { return g_sheet ? 1 : 0; }

int varnok_emoji_flags_has(char first, char second)
{
    int a = 0, b = 0;
    if (!g_sheet || !letter(first, &a) || !letter(second, &b)) return 0;
    return g_present[a * 26 + b];
}

int varnok_emoji_flags_code(const char* text, size_t length, char* out_first, char* out_second)
{
    if (!text || length != 8) return 0;
    const unsigned char* t = (const unsigned char*)text;
    // Regional indicators U+1F1E6-U+1F1FF are F0 9F 87 followed by A6..BF, so only the fourth byte
    // of each varies.
    for (int i = 0; i < 8; i += 4)
        if (t[i] != 0xF0 || t[i + 1] != 0x9F || t[i + 2] != 0x87 || t[i + 3] < 0xA6 || t[i + 3] > 0xBF) return 0;
    // 0xA6 - 0x65 is 0x41, 'A', and 0xBF - 0x65 is 0x5A, 'Z'. Either output may be null.
    if (out_first) *out_first = (char)(t[3] - 0x65);
    if (out_second) *out_second = (char)(t[7] - 0x65);
    return 1;
}

int varnok_emoji_flags_render(char first, char second, int pixel_height, varnok_emoji_image* out)
{
    if (!out) return 0;
    *out = varnok_emoji_image{};
    int a = 0, b = 0;
    if (!g_sheet || !letter(first, &a) || !letter(second, &b) || pixel_height <= 0 || !g_present[a * 26 + b]) return 0;
    const int H = pixel_height;
    // Keeps the cell's proportions, rounded to nearest: a 136 x 128 cell at height 20 gives 21.25,
    // so 21.
    const int W = (int)((float)H * (float)g_cell_w / (float)g_cell_h + 0.5f);
    if (W <= 0) return 0;
    unsigned char* px = (unsigned char*)std::malloc((size_t)W * H * 4);
    if (!px) return 0;
    const unsigned char* cell = g_sheet + ((size_t)a * g_cell_h * g_sheet_w + (size_t)b * g_cell_w) * 4;
    // The stride is the sheet's width, not the cell's, so each step down lands in the same cell.
    varnok_emoji_box_scale(cell, g_cell_w, g_cell_h, g_sheet_w, W, H, px);
    out->width = W;
    out->height = H;
    out->pixels = px;
    return 1;
}

}  // extern "C"
