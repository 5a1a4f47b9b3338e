/* The runtime menu painted into a 32-bit ARGB buffer: a dimmed frame, a tinted panel with a frame,
 * title, list and footer in a built-in 5x7 upper-case font, scaled by whole multiples of 224 lines. */
#include <stdio.h>
#include <string.h>

#include "launcher/runtime_menu/runtime_ui.h"

/* Rows top to bottom, bit 4 the leftmost column. Index = character - 32 (space .. '_'). */
#define FALLBACK {0x0E, 0x11, 0x01, 0x01, 0x02, 0x04, 0x04}
/* Paints the menu straight over a finished game frame, without any graphics library. The renderer
   first darkens each pixel and blends the panel area in one pass, then lays rectangles and text on
   top in painter's order. Shapes and glyph dots all go through one clipped rectangle fill, so
   positions may run off the buffer. Layout is written in font units times a whole scale, and text
   placement relies on the width function and the text drawer skipping the same bytes. Scrolling
   keeps no state: the visible rows are worked out from the current index on each call. */
static const uint8_t kFont[64][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, /* space */
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}, /* ! */
    FALLBACK,                                   /* " */
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}, /* # */
    FALLBACK,                                   /* $ */
    {0x19, 0x1A, 0x02, 0x04, 0x08, 0x0B, 0x13}, /* % */
    FALLBACK,                                   /* & */
    {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}, /* ' */
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, /* ( */
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, /* ) */
    FALLBACK,                                   /* * */
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}, /* + */
    {0x00, 0x00, 0x00, 0x00, 0x06, 0x04, 0x08}, /* , */
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}, /* - */
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, /* . */
    {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}, /* / */
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, /* 0 */
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, /* 1 */
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, /* 2 */
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}, /* 3 */
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, /* 4 */
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, /* 5 */
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, /* 6 */
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, /* 7 */
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, /* 8 */
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, /* 9 */
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, /* : */
    FALLBACK,                                   /* ; */
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, /* < */
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}, /* = */
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, /* > */
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}, /* ? */
    FALLBACK,                                   /* @ */
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, /* A */
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, /* B */
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, /* C */
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, /* D */
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, /* E */
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, /* F */
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, /* G */
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, /* H */
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, /* I */
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, /* J */
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, /* K */
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, /* L */
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, /* M */
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, /* N */
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, /* O */
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, /* P */
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, /* Q */
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, /* R */
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, /* S */
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, /* T */
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, /* U */
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, /* V */
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, /* W */
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, /* X */
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, /* Y */
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, /* Z */
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}, /* [ */
    FALLBACK,                                   /* backslash */
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}, /* ] */
    FALLBACK,                                   /* ^ */
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}, /* _ */
};
/* Used for characters outside the table, and equal to the entries inside the table that have no
   shape of their own. */
static const uint8_t kFallback[7] = FALLBACK;
#undef FALLBACK

/* A view of the caller's buffer; it owns nothing. Rows are addressed by pitch, which may be larger
   than width, and the padding beyond width is never written. */
typedef struct Canvas {
    uint32_t* pixels;
    int width, height;
    size_t pitch; /* in pixels */
} Canvas;

/* Fills a half-open rectangle, so x1 and y1 are not painted and neighbouring rectangles meet
   without overlap. Clipping comes first: from -3 to 2 paints columns 0 and 1, and a rectangle that
   is reversed or fully outside paints nothing. The colour's top byte is ignored and alpha is set
   to opaque. */
static void fill_rect(const Canvas* c, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > c->width) x1 = c->width;
    if (y1 > c->height) y1 = c->height;
    const uint32_t v = 0xFF000000u | (rgb & 0xFFFFFFu);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = c->pixels + (size_t)y * c->pitch;
        for (int x = x0; x < x1; ++x) row[x] = v;
    }
}

/* Draws left to right in cells of 6 x scale, where 5 columns are glyph and 1 is gap. right_limit
   is exclusive and cuts between whole glyphs: at scale 1 from x = 10 with a limit of 26, glyphs at
   10 and 16 are drawn, and the third, which would end at 27, stops the text. */
void varnok_runtime_ui_draw_text(uint32_t* pixels, int width, int height, int pitch_bytes, int x, int y, int scale,
                                 uint32_t rgb, const char* text, int right_limit)
{
    /* Also rejects a negative pitch, so bottom-up buffers are not supported. The pitch should be a
       multiple of 4, because it is divided into whole pixels. */
    if (!pixels || !text || width <= 0 || height <= 0 || pitch_bytes < 4 * width || scale < 1) return;
    const Canvas c = {pixels, width, height, (size_t)pitch_bytes / 4};
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        unsigned ch = *p;
        /* Bytes of multi-byte UTF-8 characters are dropped without moving x; ascii_count leaves
           out the same bytes, which keeps right-aligned text flush. */
        if (ch >= 128) continue;
        if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
        /* Lower case was folded above, so what falls outside is control characters and codes past
           '_', such as '{' with 123 - 32 = 91. */
        const uint8_t* glyph = ch < 32 || ch - 32 > 63 ? kFallback : kFont[ch - 32];
        /* Tested before anything of the glyph is painted, so no partial glyph appears at the
           limit. */
        if (x + 5 * scale > right_limit) break;
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
                if (glyph[r] & (0x10 >> col))
                    fill_rect(&c, x + col * scale, y + r * scale, x + (col + 1) * scale, y + (r + 1) * scale, rgb);
        x += 6 * scale;
    }
}

/* Counts the glyph cells a text will take. Null counts as empty, and the filter has to stay the
   same as the one in the text drawer. */
static int ascii_count(const char* text)
{
    int n = 0;
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; ++p)
        if (*p < 128) ++n;
    return n;
}

/* Pixel width of a text in the font (the last glyph has no trailing gap). */
static int text_width(const char* text, int s)
{
    const int n = ascii_count(text);
    /* Four characters at scale 2 give 4 x 12 - 2 = 46 pixels. An empty text gives 0 instead of a
       negative width. */
    return n > 0 ? n * 6 * s - s : 0;
}

/* Only the id is folded to lower case, so prefixes must be written in lower case. An id shorter
   than the prefix fails at its terminating zero and is not read past it. */
static int starts_ci(const char* id, const char* prefix)
{
    for (; *prefix; ++id, ++prefix) {
        char a = *id;
        if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
        if (a != *prefix) return 0;
    }
    return 1;
}

/* Copies six 0xRRGGBB colours, in the order of the PAL_ indices, into an array the caller
   provides. Matching is by prefix, so any id beginning with "ps" in either case shares one table.
   A null or unmatched id gets the default set. */
void varnok_runtime_ui_palette(const char* id, uint32_t out[6])
{
    static const uint32_t kOther[6] = {0xEBEDF6, 0x8690A8, 0x9A5CFF, 0x131A28, 0x2B3550, 0x242F46};
    static const uint32_t kPs[6] = {0xE8EBF5, 0x7D89A2, 0x2D7CFF, 0x121725, 0x283147, 0x202C45};
    static const uint32_t kGba[6] = {0xEBEAF4, 0x8582A4, 0x766CF0, 0x17152A, 0x342F52, 0x292545};
    static const uint32_t kGbc[6] = {0xEEEAF0, 0x97899E, 0x9A5CFF, 0x1A121D, 0x3B2943, 0x2D1F34};
    static const uint32_t kGb[6] = {0xE9ECDF, 0x8A9279, 0x9A5CFF, 0x141A0F, 0x2D381F, 0x232C18};
    static const uint32_t kGe[6] = {0xE9ECF5, 0x7E8AA3, 0x16A1E6, 0x111725, 0x25344B, 0x1F2C43};
    static const uint32_t kNds[6] = {0xEBEFF4, 0x8E97A2, 0x5392EC, 0x13151A, 0x343B44, 0x212A30};
    static const uint32_t kN64[6] = {0xECEDF0, 0x898E97, 0x3473DF, 0x181A1D, 0x34363B, 0x2C2E34};
    static const uint32_t kNes[6] = {0xEBEBED, 0x898E95, 0xE43127, 0x181B1E, 0x33373C, 0x2C2F36};
    const uint32_t* p = kOther;
    if (id) {
        /* Order matters: "gba" and "gbc" have to be tried before "gb", which would match both of
           them. */
        if (starts_ci(id, "ps")) p = kPs;
        else if (starts_ci(id, "gba")) p = kGba;
        else if (starts_ci(id, "gbc")) p = kGbc;
        else if (starts_ci(id, "gb")) p = kGb;
        else if (starts_ci(id, "ge")) p = kGe;
        else if (starts_ci(id, "nds")) p = kNds;
        else if (starts_ci(id, "n64")) p = kN64;
        else if (starts_ci(id, "nes")) p = kNes;
    }
    memcpy(out, p, 6 * sizeof *out);
}

/* Column positions in the palette tables above; reordering either side alone would swap colours
   across the whole menu. */
enum { PAL_TEXT = 0, PAL_DIM, PAL_ACCENT, PAL_PANEL, PAL_RULE, PAL_HIGHLIGHT };

/* Short forms suited to the small font. Actions are answered before the value lookup, and a failed
   lookup or a choice without a text gives "?". */
static void value_text(const VarnokRuntimeUi* ui, const VarnokRuntimeUiItem* item, char* buf, size_t len)
{
    int value = 0;
    if (item->type == VARNOK_RUNTIME_UI_ACTION) {
        snprintf(buf, len, ">");
        return;
    }
    if (!varnok_runtime_ui_current_value(ui, item, &value)) {
        snprintf(buf, len, "?");
        return;
    }
    switch (item->type) {
    case VARNOK_RUNTIME_UI_TOGGLE: snprintf(buf, len, "%s", value ? "On" : "Off"); break;
    case VARNOK_RUNTIME_UI_RANGE: snprintf(buf, len, "%d", value); break;
    case VARNOK_RUNTIME_UI_CHOICE:
        if (!varnok_runtime_ui_choice_text(item, value, buf, len)) snprintf(buf, len, "?");
        break;
    default: snprintf(buf, len, "?"); break;
    }
}

/* floor(c x 125 / 255) per channel, alpha 0xFF: x / 255 = (x + 1 + (x >> 8)) >> 8 for x below 65535,
 * with red and blue side by side in 16-bit lanes. */
static inline uint32_t dim_pixel(uint32_t v)
{
    /* Each lane holds at most 255 x 125 = 31875, which fits in 16 bits, so blue never carries into
       red. */
    uint32_t rb = (v & 0x00FF00FFu) * 125u;
    uint32_t g = ((v >> 8) & 0xFFu) * 125u;
    /* The inner mask removes red's low byte, which the shift would otherwise drop into the blue
       lane. For a channel of 200: 25000 + 1 + 97 = 25098, shifted by 8 gives 98, the floor of
       25000 / 255. */
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = (g + 1u + (g >> 8)) >> 8;
    return 0xFF000000u | rb | (g << 8);
}

/* (pixel + 14 x panel) / 15 per channel: x / 15 = ((x + 1) x 4369) >> 16 for x up to 14 x 255 + 255. */
static inline uint32_t tint_pixel(uint32_t v, uint32_t pr, uint32_t pg, uint32_t pb)
{
    /* The panel colour dominates and the game shows through faintly. A dimmed 98 under a panel
       channel of 19 sums to 98 + 266 = 364, and (365 x 4369) >> 16 = 24. At the maximum the result
       is 255, so it cannot spill into the next channel. */
    const uint32_t r = ((((v >> 16) & 0xFFu) + 14u * pr + 1u) * 4369u) >> 16;
    const uint32_t g = ((((v >> 8) & 0xFFu) + 14u * pg + 1u) * 4369u) >> 16;
    const uint32_t b = (((v & 0xFFu) + 14u * pb + 1u) * 4369u) >> 16;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

/* Works in place on a frame that already holds the game picture. Since the old pixels are read and
   darkened, the caller has to supply a fresh picture for each call; painting twice over one buffer
   would darken it twice. */
void varnok_runtime_ui_render_argb8888(VarnokRuntimeUi* ui, uint32_t* pixels, int W, int H, int pitch_bytes)
{
    if (!ui || !ui->open || !pixels || W <= 0 || H <= 0 || pitch_bytes < 4 * W) return;
    const Canvas c = {pixels, W, H, (size_t)pitch_bytes / 4};
    uint32_t pal[6];
    varnok_runtime_ui_palette(ui->desc.system_id, pal);
    /* Whole multiples keep glyph dots square: 240 and 400 lines give 1, 480 gives 2, 1080 gives 4.
       Below 224 lines the scale stays at 1 and the layout is tighter. */
    const int s = H < 224 ? 1 : H / 224;

    /* 1-2. Dim everything and tint the panel toward its colour, in one pass. */
    int P = 244 * s < W - 12 * s ? 244 * s : W - 12 * s;
    const int X = (W - P) / 2;
    const uint32_t pr = (pal[PAL_PANEL] >> 16) & 0xFF, pg = (pal[PAL_PANEL] >> 8) & 0xFF, pb = pal[PAL_PANEL] & 0xFF;
    /* Without a panel both column bounds become 0, and the row test below also checks P, so such a
       buffer is only dimmed. */
    const int px0 = P > 0 ? (X < 0 ? 0 : X) : 0, px1 = P > 0 ? (X + P > W ? W : X + P) : 0;
    const int py0 = 6 * s, py1 = H - 6 * s;
    for (int y = 0; y < H; ++y) {
        uint32_t* row = pixels + (size_t)y * c.pitch;
        const int in_rows = P > 0 && y >= py0 && y < py1;
        /* Rows above and below the panel set both bounds to W, so the first loop covers the whole
           row and the other two do not run. */
        const int a = in_rows ? px0 : W, b = in_rows ? px1 : W;
        for (int x = 0; x < a; ++x) row[x] = dim_pixel(row[x]);
        /* Tinting uses the dimmed pixel, not the original, so bright game areas do not stand out
           under the text. */
        for (int x = a; x < b; ++x) row[x] = tint_pixel(dim_pixel(row[x]), pr, pg, pb);
        for (int x = b; x < W; ++x) row[x] = dim_pixel(row[x]);
    }
    if (P > 0) {
        /* 3. Its frame. */
        fill_rect(&c, X, 6 * s, X + P, 7 * s, pal[PAL_ACCENT]);
        fill_rect(&c, X, H - 7 * s, X + P, H - 6 * s, pal[PAL_ACCENT]);
        fill_rect(&c, X, 6 * s, X + s, H - 6 * s, pal[PAL_ACCENT]);
        fill_rect(&c, X + P - s, 6 * s, X + P, H - 6 * s, pal[PAL_ACCENT]);
    } else {
        /* Replaces a negative width, so the arithmetic below starts from an empty panel. The rule
           and highlight rectangles then end left of where they start, and fill_rect skips them. */
        P = 0;
    }
    /* 4. Title and subtitle. */
    const int T = X + 8 * s, R = X + P - 8 * s;
    const char* title = ui->desc.title ? ui->desc.title : "Settings";
    varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, T, 14 * s, s, pal[PAL_ACCENT], title, R);
    const char* sub = ui->desc.subtitle;
    int two = 0;
    if (sub && sub[0]) {
        /* True when title, subtitle and a gap do not fit on one line. A panel of 244 offers 228
           units: 37 characters need 226 and stay on one line, 38 need 232 and move the subtitle
           down. The header rule and the list then start 10 units lower. */
        two = P - 16 * s < 4 * s + 6 * s * (ascii_count(title) + ascii_count(sub));
        int sx = R - text_width(sub, s);
        /* A subtitle wider than the panel starts at the left margin and loses its end, instead of
           starting outside the panel. */
        if (sx < T) sx = T;
        varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, sx, two ? 24 * s : 14 * s, s, pal[PAL_DIM], sub, R);
    }
    /* 5. Header rule. */
    fill_rect(&c, T, (two ? 40 : 30) * s, R, (two ? 41 : 31) * s, pal[PAL_RULE]);
    /* 6. The list. */
    const int Y0 = (two ? 48 : 38) * s;
    /* Rows are 15 units apart, and the space kept at the bottom is for the footer. With 240 lines
       and a one-line header, (240 - 34 - 38) / 15 gives 11 rows. Very low buffers still get one
       row, so the current entry is shown. */
    int N = (H - 34 * s - Y0) / (15 * s);
    if (N < 1) N = 1;
    /* The range test is part of this flag because the section index is used below to fetch items;
       an invalid section falls back to the section list. */
    const int inside = ui->in_section && ui->current_section < ui->section_count;
    const size_t count = inside ? varnok_runtime_ui_section_item_count(ui, (size_t)ui->current_section) : ui->section_count;
    const uint64_t current = inside ? ui->current_item : ui->current_section;
    /* Scrolls just far enough to show the current entry. With 11 rows, index 14 gives first = 4,
       so entries 4 to 14 show and the current one is last. The comparison comes before the
       subtraction because the values are unsigned and would wrap. */
    const uint64_t first = current < (uint64_t)N ? 0 : current - (uint64_t)N + 1;
    for (int row = 0; row < N && first + (uint64_t)row < count; ++row) {
        const size_t index = (size_t)(first + (uint64_t)row);
        const int top = Y0 + row * 15 * s;
        const int is_current = index == current;
        /* The bar reaches from 3 units above the text to 12 below, exactly one row pitch, so bars
           of neighbouring rows would touch but not overlap. */
        if (is_current) fill_rect(&c, X + 4 * s, top - 3 * s, X + 4 * s + P - 8 * s, top + 12 * s, pal[PAL_HIGHLIGHT]);
        if (!inside) {
            /* The name stops 12 units before the right edge, which leaves room for the 5 unit
               arrow and a gap. */
            varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, T, top, s, is_current ? pal[PAL_TEXT] : pal[PAL_DIM],
                                        ui->sections[index], R - 12 * s);
            varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, R - 5 * s, top, s, is_current ? pal[PAL_ACCENT] : pal[PAL_DIM],
                                        ">", R);
            continue;
        }
        const VarnokRuntimeUiItem* item = varnok_runtime_ui_section_item(ui, (size_t)ui->current_section, index);
        /* The row keeps its place, so the entries after it do not move up. */
        if (!item) continue;
        char value[96];
        value_text(ui, item, value, sizeof value);
        /* A disabled item stays dim even when it is current; only the bar shows that it is
           selected. */
        const int lit = is_current && varnok_runtime_ui_item_enabled(ui, item);
        const int vx = R - text_width(value, s);
        varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, vx, top, s, lit ? pal[PAL_ACCENT] : pal[PAL_DIM], value, R);
        /* The value is measured first and the label is cut 8 units before it, so a long label
           gives way and the value stays readable. */
        varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, T, top, s, lit ? pal[PAL_TEXT] : pal[PAL_DIM],
                                    item->label ? item->label : "", vx - 8 * s);
    }
    /* 7. Footer. */
    fill_rect(&c, T, H - 38 * s, R, H - 37 * s, pal[PAL_RULE]);
    /* Asked for only inside a section; in the section list the footer always shows the key hints. */
    const VarnokRuntimeUiItem* cur = inside ? varnok_runtime_ui_current_item(ui) : NULL;
    const char* footer = cur && cur->help && cur->help[0] ? cur->help : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, T, H - 31 * s, s, pal[PAL_DIM], footer, R);
    /* 8. Status. */
    if (ui->status_frames > 0) {
        varnok_runtime_ui_draw_text(pixels, W, H, pitch_bytes, R - text_width(ui->status, s), H - 18 * s, s,
                                    pal[PAL_ACCENT], ui->status, R);
        --ui->status_frames;
    }
}
