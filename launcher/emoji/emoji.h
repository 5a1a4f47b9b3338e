/* Colour emoji for the launcher: emoji sequences in UTF-8 text, one rendered to RGBA (flags from the flag sheet,
 * the rest from the colour font through FreeType), and the sprite cache that draws them as private-use glyphs.
 * May call FreeType, stb_image, Dear ImGui (the atlas and text-field parts only) and the C library. */
#ifndef PSX_LAUNCHER_EMOJI_EMOJI_H
#define PSX_LAUNCHER_EMOJI_EMOJI_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

extern "C" {

/* One rendered emoji: width x height RGBA pixels (straight alpha, rows top first, no padding),
 * allocated by the library and released only by varnok_emoji_free. */
typedef struct varnok_emoji_image {
    int32_t width;
    int32_t height;
    unsigned char* pixels;
} varnok_emoji_image;

/* 1 and the first emoji sequence at or after start (byte offset and length); 0 when there is none. */
int varnok_emoji_scan(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length);
/* "freetype" when the colour font opened and renders, else "none" (the probe runs once). */
const char* varnok_emoji_backend_name(void);
int varnok_emoji_backend_available(void);
/* One sequence at a pixel height: a flag-sheet cell for a flag the sheet holds, else the colour font. */
int varnok_emoji_render(const char* text, size_t length, int pixel_size, varnok_emoji_image* out);
void varnok_emoji_free(varnok_emoji_image* image);
/* The colour font back end itself (FT_LOAD_COLOR over the font's colour bitmaps, with the font's
 * ligatures for sequences); "freetype" or "none". */
int varnok_emoji_render_freetype(const char* text, size_t length, int pixel_size, varnok_emoji_image* out);
const char* varnok_emoji_freetype_name(void);
/* How many glyphs the colour font draws a sequence with (1 when it has one picture for all of it). */
int varnok_emoji_freetype_glyph_count(const char* text, size_t length);
/* The colour font file the back end opens (before its first use; a new path starts the probe again).
 * Without one, the system's Noto Color Emoji file. */
void varnok_emoji_set_font_path(const char* path);
const char* varnok_emoji_font_path(void);

/* The country-flag sheet: a PNG of 26 x 26 cells, row = first letter, column = second letter. */
int varnok_emoji_flags_load(const char* path);
int varnok_emoji_flags_available(void);
int varnok_emoji_flags_has(char first, char second);
/* 1 and the letters "A"-"Z" when the text is exactly two regional indicators (8 bytes). */
int varnok_emoji_flags_code(const char* text, size_t length, char* out_first, char* out_second);
int varnok_emoji_flags_render(char first, char second, int pixel_height, varnok_emoji_image* out);

}  // extern "C"

/* Box filter from a src_w x src_h region of straight-alpha RGBA (rows stride_px pixels apart) to
 * dst_w x dst_h: colour is the alpha-weighted mean of the box, alpha its plain mean. */
void varnok_emoji_box_scale(const unsigned char* src, int src_w, int src_h, int stride_px, int dst_w, int dst_h,
                            unsigned char* dst);

/* ---- the launcher's sprite cache ---- */
/* Cache entry i draws as code point U+E000 + i (three UTF-8 bytes EE 80..8F xx), U+E000-U+E3FF for
 * the 1024 entries: the Basic Multilingual Plane's private use area, which no launcher font maps. */
constexpr uint32_t kEmojiCodeBase = 0xE000;
constexpr int kEmojiCacheMax = 1024;
constexpr int64_t kEmojiByteLimit = 8388607;  // 8 MiB - 1: no new entry once the pixels exceed it

struct EmojiSprite {
    std::string key;  // the sequence's UTF-8 bytes
    int32_t codepoint = 0;
    int32_t width = 0, height = 0;
    std::vector<unsigned char> pixels;  // width * height * 4, RGBA straight alpha
    bool rendered = false;
    int32_t atlas_glyph = -1;  // custom-rectangle id in the font atlas, -1 until placed
};
struct EmojiKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int, EmojiKeyHash, std::equal_to<>> g_emoji_lookup;
extern int32_t g_emoji_px;  // rendering size; 0 until the first atlas build (no substitution)
extern int64_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;

/* Stored text to display form: each cached emoji becomes its private-use character. out always ends
 * with a NUL within capacity bytes and is never cut inside a UTF-8 character. */
void emoji_display(const char* text, char* out, size_t capacity);
/* Display form back to stored form; out holds 1024 bytes (at most 1023 plus NUL). */
void emoji_restore(const char* text, char* out);
/* A text-field callback (needs ImGuiInputTextFlags_CallbackEdit) that keeps the field in display form. */
struct ImGuiInputTextCallbackData;
int emoji_input_callback(ImGuiInputTextCallbackData* data);
/* Empties the cache (tests; the launcher keeps it for the life of the process). */
void emoji_cache_reset(void);

/* ---- the font atlas (called by the launcher's font rebuild) ---- */
struct ImFontAtlas;
struct ImFont;
/* Before the atlas is built: re-renders the sprites when the pixel size changed and reserves a
 * glyph rectangle in ui_font for every rendered sprite (font_px is the font's pixel size). */
void emoji_atlas_prepare(ImFontAtlas* atlas, ImFont* ui_font, float font_px);
/* After the build: copies the sprites into their rectangles and marks their glyphs coloured; the
 * first call of the process logs the back end and where flags come from. */
void emoji_atlas_finish(ImFontAtlas* atlas, ImFont* ui_font);

#endif
