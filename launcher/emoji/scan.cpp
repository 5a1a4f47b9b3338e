// Finding emoji sequences in UTF-8 text by fixed code-point classes: keycaps, regional-indicator
// pairs, emoji with presentation (optional U+FE0F, skin tone, tag run ending in CANCEL TAG), text-default
// symbols that need U+FE0F, and ZERO WIDTH JOINER chains of these.
#include "launcher/emoji/emoji.h"

namespace {

// Walks text one character at a time and reports the first emoji sequence it meets as a byte
// offset and byte length. The exported function asks scan_element at each character: 0 means no
// element starts there and the walk moves on, any other value is the element's length, which is
// then extended over joiners. Every test works on decoded code points, so utf8_decode decides both
// what is seen and how far to step. Nothing is kept between calls.
struct Decoded {
    uint32_t cp;
    size_t len;
};

bool cont(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// One character; invalid bytes come back as U+FFFD of length 1, so a scan never stalls.
Decoded utf8_decode(const unsigned char* p, size_t left)
{
    // Length 0 marks the end of the input; callers test len before they use cp.
    if (left == 0) return {0, 0};
    const unsigned char b = p[0];
    if (b < 0x80) return {b, 1};
    // Example: C2 A9 gives 2 << 6 | 0x29 = U+00A9. The left test comes before p[1] is read, so a
    // cut character at the end is not read past.
    if (b >= 0xC0 && b <= 0xDF && left >= 2 && cont(p[1])) return {(uint32_t)(b & 0x1F) << 6 | (p[1] & 0x3F), 2};
    if (b >= 0xE0 && b <= 0xEF && left >= 3 && cont(p[1]) && cont(p[2]))
        return {(uint32_t)(b & 0x0F) << 12 | (uint32_t)(p[1] & 0x3F) << 6 | (p[2] & 0x3F), 3};
    // Example: F0 9F 98 80 gives 0x1F << 12 | 0x18 << 6 = U+1F600.
    if (b >= 0xF0 && b <= 0xF7 && left >= 4 && cont(p[1]) && cont(p[2]) && cont(p[3]))
        return {(uint32_t)(b & 0x07) << 18 | (uint32_t)(p[1] & 0x3F) << 12 | (uint32_t)(p[2] & 0x3F) << 6 | (p[3] & 0x3F), 4};
    // Stray continuation bytes, cut sequences and bytes from F8 up end here. A final E2 80
    // therefore reads as two U+FFFD, one for each byte.
    return {0xFFFD, 1};
}

// Both ends are inclusive.
struct Range {
    uint32_t lo, hi;
};

// The block 1F300-1F64F also holds the skin tones 1F3FB-1F3FF, so a tone standing alone is an
// element too.
const Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Symbols drawn as text unless U+FE0F follows (four of them also have presentation, which wins).
const Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2693},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A1},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CE},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26EA},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// A linear search, so the ranges need neither be sorted nor kept apart.
template <size_t N>
bool in(const Range (&set)[N], uint32_t c)
{
    for (const Range& r : set)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

bool is_regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_keycap_base(uint32_t c) { return c == '#' || c == '*' || (c >= '0' && c <= '9'); }
bool is_skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
// CANCEL TAG, U+E007F, is left out because it closes a run and is tested separately.
bool is_tag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

// The byte length of one emoji element at p, 0 when none starts there.
size_t scan_element(const unsigned char* p, size_t left)
{
    const Decoded first = utf8_decode(p, left);
    if (first.len == 0) return 0;
    // n counts the bytes accepted so far. next() only looks at the character after them; a branch
    // takes it by adding its len.
    size_t n = first.len;
    auto next = [&]() { return utf8_decode(p + n, left - n); };
    const uint32_t base = first.cp;
    if (is_regional(base)) {
        const Decoded d = next();
        // A pair is 8 bytes. A lone indicator still counts as an element of 4, so three in a row
        // scan as one pair and one single.
        if (d.len && is_regional(d.cp)) n += d.len;
        return n;
    }
    if (is_keycap_base(base)) {
        Decoded d = next();
        // U+FE0F is optional here: "1" FE0F 20E3 is 1 + 3 + 3 = 7 bytes. Without U+20E3 the result
        // is 0, which keeps plain digits, # and * as text.
        if (d.len && d.cp == 0xFE0F) {
            n += d.len;
            d = next();
        }
        if (!d.len || d.cp != 0x20E3) return 0;
        return n + d.len;
    }
    // Must stay after the keycap test, as the keycap bases are themselves below 0xA9.
    if (base < 0xA9) return 0;  // below every listed symbol: plain text, the common case
    if (in(kPresentation, base)) {
        Decoded d = next();
        if (d.len && d.cp == 0xFE0F) {
            n += d.len;
            d = next();
        }
        if (!d.len) return n;
        // A tone modifies only a base that is not a tone, so two tones in a row stay two elements.
        if (is_skin_tone(d.cp) && !is_skin_tone(base)) {
            n += d.len;
            d = next();
            if (!d.len) return n;
        }
        if (is_tag(d.cp)) {
            // m runs ahead over the tags while n stays put. n moves only when CANCEL TAG closes
            // the run; otherwise the element ends before the first tag. A flag of 4 bytes with
            // five tags and the cancel gives 4 + 20 + 4 = 28.
            size_t m = n;
            while (d.len && is_tag(d.cp)) {
                m += d.len;
                d = utf8_decode(p + m, left - m);
            }
            if (d.len && d.cp == 0xE007F) n = m + d.len;
        }
        return n;
    }
    if (in(kTextDefault, base)) {
        Decoded d = next();
        // Without U+FE0F the symbol is ordinary text: U+2764 alone gives 0, with U+FE0F it gives
        // 6.
        if (!d.len || d.cp != 0xFE0F) return 0;
        n += d.len;
        d = next();
        if (d.len && is_skin_tone(d.cp)) n += d.len;
        return n;
    }
    return 0;
}

}  // namespace

extern "C" int varnok_emoji_scan(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length)
{
    // When the result is 0 the two outputs are left unwritten.
    if (!text || !out_start || !out_length) return 0;
    const unsigned char* t = (const unsigned char*)text;
    size_t at = start;
    while (at < length) {
        size_t n = scan_element(t + at, length - at);
        if (n == 0) {
            // Steps over the whole character, so its continuation bytes are not tried as starts.
            const size_t step = utf8_decode(t + at, length - at).len;
            at += step ? step : 1;
            continue;
        }
        // ZERO WIDTH JOINER (E2 80 8D) followed by another element continues the sequence.
        for (;;) {
            // n never exceeds length - at, so length - j cannot wrap below zero.
            const size_t j = at + n;
            if (length - j < 3 || t[j] != 0xE2 || t[j + 1] != 0x80 || t[j + 2] != 0x8D) break;
            const size_t more = scan_element(t + j + 3, length - j - 3);
            // A joiner with no element after it stays outside the sequence. With one it adds 3
            // bytes: U+1F469, joiner, U+1F4BB is 4 + 3 + 4 = 11.
            if (more == 0) break;
            n += 3 + more;
        }
        *out_start = at;
        *out_length = n;
        return 1;
    }
    return 0;
}
