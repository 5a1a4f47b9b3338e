// Small conversions shared by the configuration readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace PSXVarnokV4 {

// Pad-mode codes.
constexpr int32_t kPadModeAnalog = 1;
constexpr int32_t kPadModeDigital = 2;

// Hexadecimal guest address / word / checksum, "0x" optional. Throws
// std::runtime_error "config field '<context>': expected hex string, got '<text>' (<reason>)".
uint32_t parse_hex(const std::string& text, const std::string& context);

// "digital" -> 2, "analog" -> 1 (any case), else fallback; "hybrid" throws.
int32_t pad_mode_from_string(const std::string& text, int32_t fallback);
// Same, but "hybrid" gives analog.
int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback);
// "digital" for 2, "analog" otherwise.
const char* pad_mode_to_string(int32_t code);

// "W:H" with 1..99 each, between 4:3 and 32:9 inclusive. Outputs untouched on false.
bool parse_aspect_ratio(const std::string& text, int& width, int& height);

// Drops a trailing ".bin"/".exe" (any case).
std::string derive_out_stem(const std::string& name);

// Nearest of at most 8 directories from the file's parent holding .gitignore, .git or
// CMakeLists.txt; the file's own directory when none does.
std::filesystem::path find_project_root(const std::filesystem::path& file);

}  // namespace PSXVarnokV4
