#include "config/toml_input.h"

#include <sstream>
#include <stdexcept>
#include "platform/file_open.h"

namespace PSXVarnokV4 {

size_t utf8_error_offset(std::string_view bytes) {
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte may take (which rules out
        // overlong forms, surrogates and values above U+10FFFF).
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        if (n - i < len) return i;
        const unsigned char c1 = static_cast<unsigned char>(bytes[i + 1]);
        if (c1 < lo || c1 > hi) return i;
        for (size_t k = 2; k < len; ++k) {
            const unsigned char ck = static_cast<unsigned char>(bytes[i + k]);
            if (ck < 0x80 || ck > 0xBF) return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

void check_toml_utf8(std::string_view bytes) {
    const size_t bad = utf8_error_offset(bytes);
    if (bad != std::string_view::npos)
        throw toml::syntax_error("invalid UTF-8 at byte " + std::to_string(bad), toml::source_location());
}

toml::value parse_toml_text(const std::string& bytes, const std::string& name) {
    check_toml_utf8(bytes);
    std::istringstream in(bytes);
    return toml::parse(in, name);
}

std::string read_toml_bytes(const std::string& path) {
    std::string bytes;
    const char* kind = nullptr;
    const PsxReadStatus st = psx_read_file_bounded(path.c_str(), kTomlFileLimit, bytes, &kind);
    // A folder, a missing file or a failed read is the library's own "file open error"; a file of
    // a kind no read finishes and one too large for any configuration file are said as they are.
    if (st == PSX_READ_NOT_REGULAR || st == PSX_READ_TOO_LARGE)
        throw std::runtime_error(psx_read_refusal_text(path.c_str(), st, kind, kTomlFileLimit));
    if (st != PSX_READ_OK) throw std::runtime_error("toml::parse: file open error -> " + path);
    return bytes;
}

toml::value parse_toml_file(const std::string& path) { return parse_toml_text(read_toml_bytes(path), path); }

}  // namespace PSXVarnokV4
