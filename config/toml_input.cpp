#include "config/toml_input.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include "platform/path_text.h"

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
    std::error_code ec;
    // A folder opens as a stream whose reads fail; refuse it as a file that cannot be opened.
    std::ifstream in;
    if (!std::filesystem::is_directory(psx_path(path), ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error("toml::parse: file open error -> " + path);
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) throw std::runtime_error("toml::parse: file open error -> " + path);
    return bytes;
}

toml::value parse_toml_file(const std::string& path) { return parse_toml_text(read_toml_bytes(path), path); }

}  // namespace PSXVarnokV4
