// Text from the host (names, chat lines, error keys) made safe to show: invalid UTF-8 becomes U+FFFD and no
// copy ends inside a character; and chat input trimmed for sending.
#include <cstring>

#include "launcher/netplay/netplay.h"

namespace {

bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at p (n bytes left), or 0 when the bytes there are not one.
size_t char_length(const unsigned char* p, size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !cont(p[1]) || !cont(p[2])) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] > 0x8F) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

extern "C" {

size_t np_clean_utf8(const char* text, char* out, size_t capacity)
{
    if (!out || capacity == 0) return 0;
    size_t w = 0;
    if (text) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        size_t n = std::strlen(text);
        static const char kReplacement[] = "\xEF\xBF\xBD";
        while (n > 0) {
            const size_t len = char_length(p, n);
            const char* piece = len ? reinterpret_cast<const char*>(p) : kReplacement;
            const size_t piece_len = len ? len : 3;
            if (w + piece_len > capacity - 1) break;
            std::memcpy(out + w, piece, piece_len);
            w += piece_len;
            const size_t step = len ? len : 1;
            p += step;
            n -= step;
        }
    }
    out[w] = 0;
    return w;
}

int np_chat_trim(const char* input, char* out, size_t capacity)
{
    if (!out || capacity == 0) return 0;
    out[0] = 0;
    if (!input) return 0;
    while (*input == ' ') ++input;
    size_t n = std::strlen(input);
    while (n > 0 && input[n - 1] == ' ') --n;
    if (n == 0) return 0;
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(out, input, n);
    out[n] = 0;
    return 1;
}

}  // extern "C"
