// Rendering one emoji sequence: a flag the sheet holds comes from the sheet; everything else from the
// colour emoji font through FreeType (FT_LOAD_COLOR on the font's colour bitmaps). A sequence becomes
// glyphs by the font's character map and its ligature substitutions (the ones its glyph-composition
// feature lists), the glyphs are laid out on one line and the line is box-scaled to the asked height.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/emoji/emoji.h"

namespace {

// Text is decoded to code points, mapped to glyph ids, joined by the font's ligatures, loaded as
// bitmaps, composed on a canvas and box-scaled. One FreeType library and face, kept in g, serve
// all of this; the first shaping or rendering call opens them, and the outcome, good or bad,
// stands until the font path changes. The general entry point tries the flag sheet first and
// consults the font only after a one-time trial render. Because glyph loads reuse the face's
// single glyph slot, calls into the font must not overlap.
const char kSystemFont[] = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

struct Backend {
    std::string path;
    bool probed = false, ok = false;  // the probe of the current path has run / succeeded
    bool tried = false;               // the face was opened (or failed to) for the current path
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<unsigned char> gsub;
    std::vector<uint16_t> lookups;  // ligature lookups of the composition feature, in lookup order
    ~Backend() { close(); }
    // The face goes before the library that owns it. The tried flag is left alone, so a failed
    // open is not repeated on each call.
    void close()
    {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
        face = nullptr;
        lib = nullptr;
        gsub.clear();
        lookups.clear();
    }
} g;

// ---- big-endian reads inside the GSUB table, every offset checked ----
struct Table {
    const unsigned char* p;
    size_t n;
    // Compares by subtraction so that a huge offset cannot wrap: with n = 10, has(8, 2) holds and
    // has(9, 2) does not.
    bool has(size_t at, size_t len) const { return at <= n && len <= n - at; }
    // Out-of-range reads give 0, which the callers see as a zero count or an unknown format, so a
    // truncated table yields no match instead of a stray read.
    uint16_t u16(size_t at) const { return has(at, 2) ? (uint16_t)(p[at] << 8 | p[at + 1]) : 0; }
    uint32_t u32(size_t at) const { return has(at, 4) ? (uint32_t)u16(at) << 16 | u16(at + 2) : 0; }
};

// The coverage index of a glyph, -1 when the table does not cover it.
int coverage(const Table& t, size_t at, uint16_t glyph)
{
    const uint16_t format = t.u16(at), count = t.u16(at + 2);
    if (format == 1) {
        // Format 1 is a sorted glyph list, and a glyph's position in it is its index. The bounds
        // are signed so that an empty list gives hi = -1 and skips the loop.
        int lo = 0, hi = (int)count - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const uint16_t v = t.u16(at + 4 + (size_t)mid * 2);
            if (v == glyph) return mid;
            if (v < glyph) lo = mid + 1;
            else hi = mid - 1;
        }
    } else if (format == 2) {
        for (size_t i = 0; i < count; ++i) {
            const size_t r = at + 4 + i * 6;
            const uint16_t start = t.u16(r), end = t.u16(r + 2);
            // Format 2 stores ranges with the index of their first glyph: in a range 100-105
            // starting at index 7, glyph 102 has index 9.
            if (glyph >= start && glyph <= end) return t.u16(r + 4) + (glyph - start);
        }
    }
    return -1;
}

// One ligature subtable at one position: the ligature glyph and how many glyphs it takes, or 0.
size_t ligature_at(const Table& t, size_t sub, const std::vector<uint16_t>& glyphs, size_t pos, uint16_t* lig)
{
    if (t.u16(sub) != 1) return 0;
    const int ci = coverage(t, sub + t.u16(sub + 2), glyphs[pos]);
    // The coverage index picks the ligature set, so it must lie below the number of sets.
    if (ci < 0 || ci >= t.u16(sub + 4)) return 0;
    const size_t set = sub + t.u16(sub + 6 + (size_t)ci * 2);
    const uint16_t count = t.u16(set);
    // The first ligature that matches wins, so the font's order decides, normally longest first.
    for (size_t k = 0; k < count; ++k) {
        const size_t l = set + t.u16(set + 2 + k * 2);
        const uint16_t comps = t.u16(l + 2);
        // comps includes the glyph at pos. Zero would consume nothing, and a count running past
        // the end cannot match.
        if (comps == 0 || pos + comps > glyphs.size()) continue;
        bool match = true;
        // The first component is not stored, since coverage has already matched it; the list at l
        // + 4 begins with the second.
        for (size_t c = 1; c < comps && match; ++c) match = t.u16(l + 4 + (c - 1) * 2) == glyphs[pos + c];
        if (match) {
            *lig = t.u16(l);
            return comps;
        }
    }
    return 0;
}

void apply_ligatures(std::vector<uint16_t>& glyphs)
{
    const Table t{g.gsub.data(), g.gsub.size()};
    const size_t list = t.u16(8);
    // Each lookup works on the previous one's output, so a glyph made by one ligature can be part
    // of a later one.
    for (uint16_t li : g.lookups) {
        const size_t lk = list + t.u16(list + 2 + (size_t)li * 2);
        const uint16_t type = t.u16(lk), subs = t.u16(lk + 4);
        std::vector<uint16_t> out;
        for (size_t pos = 0; pos < glyphs.size();) {
            size_t took = 0;
            uint16_t lig = 0;
            for (size_t s = 0; s < subs && !took; ++s) {
                size_t sub = lk + t.u16(lk + 6 + s * 2);
                if (type == 7) {  // extension: the real subtable lies at a 32-bit offset
                    if (t.u16(sub + 2) != 4) continue;
                    // The offset counts from the extension subtable itself, not from the lookup.
                    sub += t.u32(sub + 4);
                }
                took = ligature_at(t, sub, glyphs, pos, &lig);
            }
            // With a ligature A B -> X, the glyphs A B C become X C: pos jumps past both parts,
            // and unmatched glyphs are copied one by one.
            if (took) {
                out.push_back(lig);
                pos += took;
            } else {
                out.push_back(glyphs[pos++]);
            }
        }
        glyphs.swap(out);
    }
}

// The ligature lookups that the font's glyph-composition feature ("ccmp") lists.
void read_lookups()
{
    FT_ULong len = 0;
    // With no buffer the call only reports the table's length. Ten bytes are the header, whose
    // last two fields are the feature and lookup list offsets read below.
    if (FT_Load_Sfnt_Table(g.face, TTAG_GSUB, 0, nullptr, &len) || len < 10) return;
    g.gsub.resize(len);
    if (FT_Load_Sfnt_Table(g.face, TTAG_GSUB, 0, g.gsub.data(), &len)) {
        g.gsub.clear();
        return;
    }
    const Table t{g.gsub.data(), g.gsub.size()};
    const size_t features = t.u16(6), list = t.u16(8);
    const uint16_t nfeat = t.u16(features), nlook = t.u16(list);
    // Several feature records may name the same lookup; marking them first removes duplicates and
    // lets the second loop collect them in ascending order.
    std::vector<bool> used(nlook, false);
    for (size_t i = 0; i < nfeat; ++i) {
        const size_t rec = features + 2 + i * 6;
        // The explicit bounds check matters here because memcmp reads the raw pointer, past the
        // checked accessors.
        if (!t.has(rec, 6) || std::memcmp(t.p + rec, "ccmp", 4) != 0) continue;
        const size_t f = features + t.u16(rec + 4);
        const uint16_t n = t.u16(f + 2);
        for (size_t k = 0; k < n; ++k) {
            const uint16_t li = t.u16(f + 4 + k * 2);
            if (li < nlook) used[li] = true;
        }
    }
    for (uint16_t li = 0; li < nlook; ++li) {
        if (!used[li]) continue;
        const size_t lk = list + t.u16(list + 2 + (size_t)li * 2);
        const uint16_t type = t.u16(lk);
        // An extension lookup has type 7 and names the real type inside its subtable, so the first
        // subtable is checked for 4.
        if (type == 4 || (type == 7 && t.u16(lk + 6) && t.u16(lk + t.u16(lk + 6) + 2) == 4)) g.lookups.push_back(li);
    }
}

bool open_face()
{
    // One attempt per path: a face that failed to open stays failed until
    // varnok_emoji_set_font_path clears the flag.
    if (g.tried) return g.face != nullptr;
    g.tried = true;
    const std::string path = g.path.empty() ? std::string(kSystemFont) : g.path;
    if (FT_Init_FreeType(&g.lib)) {
        g.lib = nullptr;
        return false;
    }
    // A font without colour is refused just like one that cannot be opened.
    if (FT_New_Face(g.lib, path.c_str(), 0, &g.face) || !FT_HAS_COLOR(g.face)) {
        g.close();
        return false;
    }
    FT_Select_Charmap(g.face, FT_ENCODING_UNICODE);
    // Colour bitmap fonts carry fixed strikes: take the largest, the picture is scaled down afterwards.
    if (FT_HAS_FIXED_SIZES(g.face) && g.face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < g.face->num_fixed_sizes; ++i)
            if (g.face->available_sizes[i].height > g.face->available_sizes[best].height) best = i;
        if (FT_Select_Size(g.face, best)) {
            g.close();
            return false;
        }
    } else if (FT_Set_Pixel_Sizes(g.face, 0, 128)) {
        // Reached when a font without fixed strikes refuses the 128-pixel working size.
        g.close();
        return false;
    }
    read_lookups();
    return true;
}

// Sets *len to at least 1, so the caller's loop always advances; a bad or cut-off sequence takes
// one byte and gives U+FFFD. F0 9F 98 80 decodes as 0x1F << 12 | 0x18 << 6 = U+1F600.
uint32_t decode(const unsigned char* p, size_t left, size_t* len)
{
    const unsigned char b = p[0];
    auto cont = [&](size_t i) { return i < left && p[i] >= 0x80 && p[i] <= 0xBF; };
    if (b < 0x80) return *len = 1, b;
    if (b >= 0xC0 && b <= 0xDF && cont(1)) return *len = 2, (uint32_t)(b & 0x1F) << 6 | (p[1] & 0x3F);
    if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2))
        return *len = 3, (uint32_t)(b & 0x0F) << 12 | (uint32_t)(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (b >= 0xF0 && b <= 0xF7 && cont(1) && cont(2) && cont(3))
        return *len = 4, (uint32_t)(b & 0x07) << 18 | (uint32_t)(p[1] & 0x3F) << 12 | (uint32_t)(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    return *len = 1, 0xFFFD;
}

// The glyphs of a sequence: characters the font has no glyph for (the variation selector) drop out,
// then the ligatures join what they can.
std::vector<uint16_t> shape(const char* text, size_t length)
{
    std::vector<uint16_t> glyphs;
    const unsigned char* t = (const unsigned char*)text;
    for (size_t i = 0; i < length;) {
        size_t n = 1;
        const uint32_t cp = decode(t + i, length - i, &n);
        i += n;
        const FT_UInt gi = FT_Get_Char_Index(g.face, cp);
        // Index 0 is the missing glyph, and ligature tables hold 16-bit ids, so larger ones are
        // left out too.
        if (gi && gi <= 0xFFFF) glyphs.push_back((uint16_t)gi);
    }
    if (!glyphs.empty()) apply_ligatures(glyphs);
    return glyphs;
}

void probe()
{
    if (g.probed) return;
    g.probed = true;
    varnok_emoji_image img{};
    // Rendering a real picture shows more than opening the file does: the glyph must be mapped,
    // load and have visible size. This call opens the face itself and does not come back to
    // probe().
    g.ok = varnok_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) == 1;
    varnok_emoji_free(&img);
}

}  // namespace

extern "C" {

void varnok_emoji_set_font_path(const char* path)
{
    const std::string p = path ? path : "";
    // Setting the same path again keeps the open face and the probe's result.
    if (p == g.path && g.tried) return;
    g.close();
    g.path = p;
    g.tried = g.probed = g.ok = false;
}

// The pointer goes stale when the path is next changed.
const char* varnok_emoji_font_path(void) { return g.path.empty() ? kSystemFont : g.path.c_str(); }

const char* varnok_emoji_freetype_name(void) { return varnok_emoji_backend_available() ? "freetype" : "none"; }

const char* varnok_emoji_backend_name(void) { return varnok_emoji_backend_available() ? "freetype" : "none"; }

int varnok_emoji_backend_available(void)
{
    probe();
    return g.ok ? 1 : 0;
}

// Clearing the struct afterwards makes a second call on it harmless, as does passing one that a
// failed render left empty.
void varnok_emoji_free(varnok_emoji_image* image)
{
    if (!image) return;
    std::free(image->pixels);
    *image = varnok_emoji_image{};
}

int varnok_emoji_render(const char* text, size_t length, int pixel_size, varnok_emoji_image* out)
{
    if (!text || length == 0 || pixel_size <= 0 || !out) return 0;
    *out = varnok_emoji_image{};
    char a = 0, b = 0;
    // A flag from the sheet needs no colour font, so this path comes before the probe.
    if (varnok_emoji_flags_code(text, length, &a, &b) && varnok_emoji_flags_has(a, b))
        return varnok_emoji_flags_render(a, b, pixel_size, out);
    probe();
    if (!g.ok) return 0;
    return varnok_emoji_render_freetype(text, length, pixel_size, out);
}

int varnok_emoji_freetype_glyph_count(const char* text, size_t length)
{
    if (!text || length == 0 || !open_face()) return 0;
    return (int)shape(text, length).size();
}

int varnok_emoji_render_freetype(const char* text, size_t length, int pixel_size, varnok_emoji_image* out)
{
    if (pixel_size <= 0 || length == 0 || !text || !out) return 0;
    *out = varnok_emoji_image{};
    if (!open_face()) return 0;
    const std::vector<uint16_t> glyphs = shape(text, length);
    if (glyphs.empty()) return 0;
    const FT_Size_Metrics& m = g.face->size->metrics;
    // Metrics are in 1/64 pixel and the descender is negative: 6400 and -1600 give an ascent of
    // 100 and a line of 125 pixels.
    const int ascent = (int)(m.ascender >> 6), line = (int)((m.ascender - m.descender) >> 6);
    if (line <= 0) return 0;
    // The line in straight-alpha RGBA: each glyph's bitmap at its pen position.
    int pen = 0, width = 0;
    std::vector<unsigned char> canvas;
    struct Bitmap {
        int x, y, w, h;
        std::vector<unsigned char> rgba;
    };
    std::vector<Bitmap> parts;
    for (uint16_t gi : glyphs) {
        if (FT_Load_Glyph(g.face, gi, FT_LOAD_COLOR)) return 0;
        const FT_GlyphSlot s = g.face->glyph;
        // Colour strikes arrive as bitmaps; an outline glyph is rasterised to grey coverage here.
        if (s->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(s, FT_RENDER_MODE_NORMAL)) return 0;
        const FT_Bitmap& bm = s->bitmap;
        // bitmap_top counts upwards from the baseline, while y counts down from the top of the
        // line: ascent 100 and top 95 put the bitmap at row 5. The pixels are copied because the
        // next load overwrites the slot.
        Bitmap part{pen + s->bitmap_left, ascent - s->bitmap_top, (int)bm.width, (int)bm.rows, {}};
        if (bm.pixel_mode != FT_PIXEL_MODE_BGRA && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return 0;
        part.rgba.resize((size_t)part.w * part.h * 4);
        for (int y = 0; y < part.h; ++y) {
            const unsigned char* src = bm.buffer + (ptrdiff_t)y * bm.pitch;
            unsigned char* dst = part.rgba.data() + (size_t)y * part.w * 4;
            for (int x = 0; x < part.w; ++x, dst += 4) {
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    // Grey coverage carries no colour, so the glyph becomes white with the
                    // coverage as alpha.
                    dst[0] = dst[1] = dst[2] = 255;
                    dst[3] = src[x];
                    continue;
                }
                // Premultiplied BGRA to straight RGBA.
                const unsigned char* q = src + (size_t)x * 4;
                const unsigned a = q[3];
                // Divides the alpha back out: a stored 64 at alpha 128 becomes 64 * 255 / 128 =
                // 127. Alpha 0 skips the division, and the cap covers a channel larger than its
                // alpha.
                auto un = [a](unsigned c) { return (unsigned char)(a == 0 || a == 255 ? c : (c * 255 / a > 255 ? 255 : c * 255 / a)); };
                dst[0] = un(q[2]);
                dst[1] = un(q[1]);
                dst[2] = un(q[0]);
                dst[3] = (unsigned char)a;
            }
        }
        pen += (int)(s->advance.x >> 6);
        if (part.x + part.w > width) width = part.x + part.w;
        parts.push_back(std::move(part));
    }
    // The line spans the farther of the rightmost pixel and the final pen position, so trailing
    // space after the last glyph is kept.
    if (pen > width) width = pen;
    if (width <= 0) return 0;
    canvas.assign((size_t)width * line * 4, 0);
    for (const Bitmap& b : parts)
        for (int y = 0; y < b.h; ++y) {
            const int cy = b.y + y;
            // A bitmap may reach above or below the line, or left of its start, so pixels outside
            // the canvas are dropped.
            if (cy < 0 || cy >= line) continue;
            for (int x = 0; x < b.w; ++x) {
                const int cx = b.x + x;
                if (cx < 0 || cx >= width) continue;
                const unsigned char* s = b.rgba.data() + ((size_t)y * b.w + x) * 4;
                unsigned char* d = canvas.data() + ((size_t)cy * width + cx) * 4;
                // Nothing is blended: the pixel with the higher alpha stays, and on a tie the
                // later glyph's.
                if (s[3] >= d[3]) std::memcpy(d, s, 4);  // glyphs of one line hardly overlap
            }
        }
    const int H = pixel_size;
    // The line height maps to the asked height and the width follows: 136 x 125 at height 20 gives
    // 21.76, rounded to 22.
    const int W = (int)((double)width * H / line + 0.5);
    // Checked before allocating; a long run of unjoined glyphs can fail here on width even at a
    // modest height.
    if (W < 1 || W > 1024 || H > 1024) return 0;
    unsigned char* px = (unsigned char*)std::malloc((size_t)W * H * 4);
    if (!px) return 0;
    varnok_emoji_box_scale(canvas.data(), width, line, width, W, H, px);
    out->width = W;
    out->height = H;
    out->pixels = px;
    return 1;
}

}  // extern "C"
