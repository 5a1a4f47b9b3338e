/*
 * Turns configuration text into numbers, pad codes, name stems and directories, with no shared
 * data between the functions. The hex reader and the strict pad-mode reader throw on text they
 * refuse. The ratio reader answers false instead, and the directory search falls back to its
 * starting point.
 */
#include "config/config_values.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include "platform/path_text.h"

namespace PSXVarnokV4 {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A fixed character set keeps the result independent of the active C locale, which isspace would
// consult.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string lowered(const std::string& text) {
    std::string out = text;
    // tolower is undefined for negative values, so a char above 0x7F has to pass through unsigned
    // char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Signed decimal that must consume the whole text.
bool parse_whole_int(const std::string& text, int& out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but never clears it; a stale ERANGE would reject a good
    // number.
    errno = 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    long v = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    // Where long has 64 bits, strtol can return a value that int cannot hold.
    if (v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

uint32_t parse_hex(const std::string& text, const std::string& context) {
    // Same acceptance as a base-16 strtoul on a 32-bit unsigned long: stored files rely on it.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && is_space(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it. "0x1F" gives 0x1F, while "0xg" reads
    // the lone 0 and stops at the x.
    if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < n && hex_digit(text[i + 2]) >= 0) {
        i += 2;
    }
    uint64_t value = 0;
    bool any = false;
    bool overflow = false;
    for (; i < n; ++i) {
        int d = hex_digit(text[i]);
        if (d < 0) break;
        any = true;
        // After overflow the value is frozen and the loop merely runs to the end of the digits.
        // Leading zeros do not count: "000000001" is 1, but "123456789" needs 33 bits or more and
        // is refused.
        if (!overflow) {
            value = (value << 4) | static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFull) overflow = true;
        }
    }
    if (!any) {
        throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})",
                                             context, text, "no conversion"));
    }
    if (overflow) {
        throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})",
                                             context, text, "out of range"));
    }
    uint32_t v = static_cast<uint32_t>(value);
    // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF. The range test above applies to
    // the magnitude.
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

int32_t pad_mode_from_string(const std::string& text, int32_t fallback) {
    const std::string t = lowered(text);
    if (t == "digital") return kPadModeDigital;
    if (t == "analog") return kPadModeAnalog;
    if (t == "hybrid") {
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
            "not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
    return fallback;
}

int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback) {
    const std::string t = lowered(text);
    if (t == "digital") return kPadModeDigital;
    if (t == "analog" || t == "hybrid") return kPadModeAnalog;
    return fallback;
}

const char* pad_mode_to_string(int32_t code) {
    return code == kPadModeDigital ? "digital" : "analog";
}

bool parse_aspect_ratio(const std::string& text, int& width, int& height) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    int w = 0;
    int h = 0;
    if (!parse_whole_int(text.substr(0, colon), w)) return false;
    if (!parse_whole_int(text.substr(colon + 1), h)) return false;
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    // Cross-multiplied to stay in integers: 4:3 gives 12 < 12 and passes, 9:16 gives 27 < 64 and
    // fails.
    if (3 * w < 4 * h) return false;   // narrower than 4:3
    if (9 * w > 32 * h) return false;  // wider than 32:9
    width = w;
    height = h;
    return true;
}

std::string derive_out_stem(const std::string& name) {
    // A name that is just ".bin" yields an empty stem.
    if (name.size() >= 4) {
        const std::string tail = lowered(name.substr(name.size() - 4));
        if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
    }
    return name;
}

std::filesystem::path find_project_root(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    if (ec) abs = file;
    const fs::path start = abs.parent_path();
    fs::path dir = start;
    static const char* const kMarkers[] = {".gitignore", ".git", "CMakeLists.txt"};
    for (int step = 0; step < 8; ++step) {
        for (const char* marker : kMarkers) {
            std::error_code sec;
            // symlink_status does not follow links, so a marker that is a dangling link still
            // counts.
            fs::file_status st = fs::symlink_status(dir / psx_path(marker), sec);
            if (!sec && fs::exists(st)) return dir;
        }
        fs::path parent = dir.parent_path();
        // The parent of a filesystem root is the root itself, which ends the climb early.
        if (parent == dir) break;
        dir = parent;
    }
    return start;
}

}  // namespace PSXVarnokV4
