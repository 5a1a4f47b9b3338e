// The launcher's emoji sprite cache: every sequence met in displayed text gets one entry, rendered at
// the UI font's pixel size and drawn as the private-use character U+E000 + index through a custom glyph
// of the font atlas. Text converts between stored form (real sequences) and display form.
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "launcher/emoji/emoji.h"

// Swaps emoji sequences in text for single private-use characters and back, and paints their
// images into the font atlas. An entry's index in this vector fixes its character, so entries are
// only appended, until a reset drops them all. emoji_atlas_prepare sets the pixel size and
// reserves glyph rectangles, and emoji_atlas_finish then copies the pixels in, so they run in that
// order around the atlas build. emoji_display adds entries as it meets new sequences and raises
// the dirty flag, since those have no glyph yet; emoji_restore only reads the vector.
std::vector<EmojiSprite> g_emoji_sprites;
// Holds indices, not pointers, because growth of the vector moves the sprites. The transparent
// comparison lets find take a string_view without building a string.
std::unordered_map<std::string, int, EmojiKeyHash, std::equal_to<>> g_emoji_lookup = [] {
    std::unordered_map<std::string, int, EmojiKeyHash, std::equal_to<>> m;
    m.max_load_factor(1.0f);
    return m;
}();
// 0 until emoji_atlas_prepare has run; while it is 0, emoji_display leaves sequences as they are.
int32_t g_emoji_px = 0;
// The pixel bytes held by rendered sprites. render_into adds to it; a size change and a reset set
// it back to 0.
int64_t g_emoji_sprite_bytes = 0;
// Set when a sprite has been rendered that the current atlas does not hold; cleared by
// emoji_atlas_finish and by a reset.
bool g_emoji_atlas_dirty = false;

namespace {

bool s_logged = false;

bool cont(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The longest prefix of n bytes at p that fits in room and does not end inside a UTF-8 character.
size_t fit(const unsigned char* p, size_t n, size_t room)
{
    if (n <= room) return n;
    // p[room] is the first byte left out and is readable because n > room. Stepping back over
    // continuation bytes finds the lead of the character at the cut. Example: 61 F0 9F 98 80 with
    // room 3 goes back to index 1, needs 4 bytes there, and returns 1.
    size_t j = room;
    while (j > 0 && room - j < 3 && cont(p[j])) --j;
    const unsigned char b = p[j];
    const size_t need = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A lead whose character ends by room means the cut is already clean, so the full room is
    // used.
    return (b >= 0xC0 && j + need > room) ? j : room;
}

// The private-use character of cache entry i: U+E000 + i in three bytes.
void encode(uint32_t cp, char out[3])
{
    // Valid for U+0800 to U+FFFF only. Example: entry 5 is U+E005 and becomes EE 80 85.
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
}

bool render_into(EmojiSprite& s, int px)
{
    varnok_emoji_image img{};
    // On failure the sprite and the byte total stay as they were.
    if (!varnok_emoji_render(s.key.data(), s.key.size(), px, &img)) return false;
    s.width = img.width;
    s.height = img.height;
    // Four bytes a pixel, copied out before the image is freed: 32 x 32 takes 4096 bytes.
    s.pixels.assign(img.pixels, img.pixels + (size_t)img.width * img.height * 4);
    s.rendered = true;
    varnok_emoji_free(&img);
    g_emoji_sprite_bytes += (int64_t)s.pixels.size();
    return true;
}

// The code point a sequence draws as, creating (and rendering) its entry on first sight; 0 = none.
uint32_t lookup(std::string_view seq)
{
    auto it = g_emoji_lookup.find(seq);
    if (it != g_emoji_lookup.end()) {
        const EmojiSprite& s = g_emoji_sprites[(size_t)it->second];
        // A sequence that failed to render keeps its entry and answers 0, so it is not rendered
        // again each time it is displayed. A new pixel size gives it another try.
        return s.rendered ? (uint32_t)s.codepoint : 0;
    }
    // Only new sequences are refused when the cache is full; known ones were answered above. The
    // total is tested before rendering, so the last sprite may take it past the limit.
    if (g_emoji_sprites.size() >= (size_t)kEmojiCacheMax || g_emoji_sprite_bytes > kEmojiByteLimit) return 0;
    const int index = (int)g_emoji_sprites.size();
    g_emoji_sprites.emplace_back();
    EmojiSprite& s = g_emoji_sprites.back();
    s.key.assign(seq.data(), seq.size());
    s.codepoint = (int32_t)(kEmojiCodeBase + (uint32_t)index);
    s.atlas_glyph = -1;
    if (render_into(s, g_emoji_px)) g_emoji_atlas_dirty = true;
    g_emoji_lookup.emplace(s.key, index);
    return s.rendered ? (uint32_t)s.codepoint : 0;
}

}  // namespace

void emoji_cache_reset(void)
{
    // The vector and the map must be cleared together, as the map holds indices into the vector.
    // Text still in display form can no longer be restored afterwards, so convert it first.
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_sprite_bytes = 0;
    g_emoji_atlas_dirty = false;
}

void emoji_display(const char* text, char* out, size_t capacity)
{
    if (!out || capacity == 0) return;
    // This write comes before text is read, so out must not be the same buffer as text.
    out[0] = 0;
    if (!text || !text[0]) return;
    const size_t len = std::strlen(text);
    const unsigned char* t = (const unsigned char*)text;
    size_t p = 0, w = 0;
    // Copies what fits while keeping one byte for the terminator. False means the text was cut,
    // and the conversion ends there.
    auto copy = [&](size_t from, size_t n) {
        const size_t k = fit(t + from, n, capacity - 1 - w);
        std::memcpy(out + w, text + from, k);
        w += k;
        return k == n;
    };
    while (p < len && w + 1 < capacity) {
        size_t start = len, n = 0;
        // With no further emoji, start = len makes the next copy take the whole rest and end the
        // loop.
        if (!varnok_emoji_scan(text, len, p, &start, &n)) start = len, n = 0;
        if (!copy(p, start - p) || start >= len) break;
        p = start;
        const uint32_t cp = g_emoji_px > 0 ? lookup(std::string_view(text + start, n)) : 0;
        if (cp) {
            // Needs three bytes and the terminator. With capacity 8, w = 4 fits and w = 5 stops.
            if (w + 3 >= capacity) break;
            encode(cp, out + w);
            w += 3;
        } else if (!copy(start, n)) {
            break;
        }
        p = start + n;
    }
    out[w] = 0;
}

void emoji_restore(const char* text, char* out)
{
    if (!out) return;
    out[0] = 0;
    if (!text || !text[0]) return;
    const size_t len = std::strlen(text);
    const unsigned char* t = (const unsigned char*)text;
    size_t p = 0, w = 0;
    // There is no capacity argument: out must hold 1024 bytes, this limit and the terminator.
    const size_t kMax = 1023;
    while (p < len && w < kMax) {
        const unsigned char b = t[p];
        const size_t left = len - p;
        size_t n = 1;
        if (b >= 0xC0 && b <= 0xDF && left > 1) n = 2;
        else if (b >= 0xE0 && b <= 0xEF && left >= 3) n = 3;
        else if (b >= 0xF0 && b <= 0xF7 && left >= 4) n = 4;
        const char* piece = text + p;
        size_t piece_len = n;
        if (n == 3 && cont(t[p + 1]) && cont(t[p + 2])) {
            const uint32_t cp = (uint32_t)(b & 0x0F) << 12 | (uint32_t)(t[p + 1] & 0x3F) << 6 | (t[p + 2] & 0x3F);
            // Private-use characters beyond the last entry are not the cache's and pass through
            // unchanged.
            if (cp >= kEmojiCodeBase && cp < kEmojiCodeBase + g_emoji_sprites.size()) {
                const std::string& key = g_emoji_sprites[cp - kEmojiCodeBase].key;
                piece = key.data();
                piece_len = key.size();
            }
        }
        // Restoring can lengthen the text, as 3 bytes may become a long sequence. A piece that
        // does not fit ends the output before it, never inside it.
        if (piece_len > kMax - w) break;
        std::memcpy(out + w, piece, piece_len);
        w += piece_len;
        p += n;
    }
    out[w] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData* data)
{
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char stored[1024], shown[1024];
    // Restoring first turns characters already shown back into sequences, so they join with newly
    // typed parts before everything is converted again.
    emoji_restore(data->Buf, stored);
    emoji_display(stored, shown, sizeof shown);
    if (std::strcmp(shown, data->Buf) == 0) return 0;
    const int shown_len = (int)std::strlen(shown);
    // The terminator needs a byte too, so an equal length does not fit and the edit stays as
    // typed.
    if (shown_len >= data->BufSize) return 0;
    int cursor = data->CursorPos;
    if (cursor < 0) cursor = 0;
    if (cursor > data->BufTextLen) cursor = data->BufTextLen;
    if (cursor > 1023) cursor = 1023;
    // The new cursor is the length of the converted text before the old one. Example: "a" and a
    // 4-byte emoji with the cursor at 5 become "a" and 3 bytes, cursor 4.
    char head[1024], head_stored[1024], head_shown[1024];
    std::memcpy(head, data->Buf, (size_t)cursor);
    head[cursor] = 0;
    emoji_restore(head, head_stored);
    emoji_display(head_stored, head_shown, sizeof head_shown);
    int new_cursor = (int)std::strlen(head_shown);
    if (new_cursor > shown_len) new_cursor = shown_len;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    // Set last, because deleting and inserting move the cursor themselves.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}

void emoji_atlas_prepare(ImFontAtlas* atlas, ImFont* ui, float font_px)
{
    // Rounds to the nearest pixel: 17.6 gives 18.
    const int px = (int)(font_px + 0.5f);
    if (px != g_emoji_px) {
        g_emoji_px = px;
        // Must be zeroed before the loop, as render_into adds each new image to it.
        g_emoji_sprite_bytes = 0;
        for (EmojiSprite& s : g_emoji_sprites) {
            s.rendered = false;
            s.pixels.clear();
            s.pixels.shrink_to_fit();
            s.width = s.height = 0;
            // Entries past the limit stay unrendered but keep their key and character, so
            // emoji_restore still works for them.
            if (g_emoji_sprite_bytes > kEmojiByteLimit) continue;
            render_into(s, px);
        }
    }
    for (EmojiSprite& s : g_emoji_sprites) {
        // Rectangle numbers belong to one atlas, so old ones are dropped before new ones are asked
        // for.
        s.atlas_glyph = -1;
        if (!atlas || !ui || !s.rendered) continue;
        // The sprite is centred in the line: font size 18 and height 16 give an offset of 1. The
        // advance leaves one pixel after it.
        s.atlas_glyph = atlas->AddCustomRectFontGlyph(ui, (ImWchar)s.codepoint, s.width, s.height, (float)(s.width + 1),
                                                      ImVec2(0.0f, (font_px - (float)s.height) / 2.0f));
    }
}

void emoji_atlas_finish(ImFontAtlas* atlas, ImFont* ui)
{
    bool any = false;
    for (const EmojiSprite& s : g_emoji_sprites) any = any || (s.rendered && s.atlas_glyph >= 0);
    if (any && atlas) {
        unsigned char* px = nullptr;
        int aw = 0, ah = 0;
        atlas->GetTexDataAsRGBA32(&px, &aw, &ah);
        for (const EmojiSprite& s : g_emoji_sprites) {
            if (!px || !s.rendered || s.atlas_glyph < 0) continue;
            const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.atlas_glyph);
            // A rectangle that was not packed has no place in the texture to copy to.
            if (!r->IsPacked()) continue;
            const int h = s.height < (int)r->Height ? s.height : (int)r->Height;
            const int w = s.width < (int)r->Width ? s.width : (int)r->Width;
            // Rows are copied singly because the strides differ: aw * 4 bytes in the atlas, width
            // * 4 in the sprite. In an atlas 512 wide, row 3 of a rectangle at (10, 20) starts at
            // (23 * 512 + 10) * 4 = 47144.
            for (int y = 0; y < h && r->Y + y < ah; ++y)
                std::memcpy(px + ((size_t)(r->Y + y) * aw + r->X) * 4, s.pixels.data() + (size_t)y * s.width * 4, (size_t)w * 4);
            // A coloured glyph keeps its own colours instead of taking the text colour.
            if (ui)
                if (const ImFontGlyph* gl = ui->FindGlyphNoFallback((ImWchar)s.codepoint)) const_cast<ImFontGlyph*>(gl)->Colored = 1;
        }
    }
    g_emoji_atlas_dirty = false;
    if (!s_logged) {
        s_logged = true;
        const bool ok = varnok_emoji_backend_available();
        const char* flags = varnok_emoji_flags_available() ? "bundled sheet" : "provider";
        if (ok) std::fprintf(stderr, "[vui] color emoji backend: %s; flags: %s\n", varnok_emoji_backend_name(), flags);
        else
            std::fprintf(stderr, "[vui] color emoji backend: none (no colour emoji font at %s; emoji draw as text); flags: %s\n",
                         varnok_emoji_font_path(), flags);
    }
}
