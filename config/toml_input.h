// The one way the configuration readers hand a file to the TOML library. The library does not
// check that its input is UTF-8 and reads past its buffer on some ill-formed sequences, so the
// bytes are checked first (TOML text must be UTF-8).
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include <toml.hpp>

namespace PSXVarnokV4 {

// Offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are ill-formed), or std::string_view::npos.
size_t utf8_error_offset(std::string_view bytes);

// Throws toml::syntax_error "invalid UTF-8 at byte N" when the bytes are not well-formed UTF-8.
void check_toml_utf8(std::string_view bytes);

// The most a configuration file read as TOML may hold: 16 MiB, far more than any of them needs.
constexpr std::size_t kTomlFileLimit = 16u << 20;

// The bytes of a file. One that cannot be opened or read throws std::runtime_error
// "toml::parse: file open error -> PATH", the library's own wording; a FIFO, a socket or a
// character device ("PATH is a FIFO, not a regular file") and a file larger than kTomlFileLimit
// throw std::runtime_error with that line (nothing past the limit is held).
std::string read_toml_bytes(const std::string& path);

// Parses TOML text named `name` in the library's messages into a value of the library's
// table and array kinds given. Ill-formed UTF-8 throws toml::syntax_error "invalid UTF-8 at
// byte N", as any other syntax error of the text would.
template <typename Comment, template <typename...> class Table, template <typename...> class Array>
toml::basic_value<Comment, Table, Array> parse_toml_text_as(const std::string& bytes, const std::string& name) {
    check_toml_utf8(bytes);
    std::istringstream in(bytes);
    return toml::parse<Comment, Table, Array>(in, name);
}

// Reads and parses a file into a value of the kinds given (errors as read_toml_bytes and
// parse_toml_text_as give them).
template <typename Comment, template <typename...> class Table, template <typename...> class Array>
toml::basic_value<Comment, Table, Array> parse_toml_file_as(const std::string& path) {
    return parse_toml_text_as<Comment, Table, Array>(read_toml_bytes(path), path);
}

// parse_toml_text_as with the library's default kinds.
toml::value parse_toml_text(const std::string& bytes, const std::string& name);

// Reads and parses a file. One that cannot be opened or read throws std::runtime_error
// "toml::parse: file open error -> PATH", the library's own wording.
toml::value parse_toml_file(const std::string& path);

}  // namespace PSXVarnokV4
