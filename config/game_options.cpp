/*
 * Reads option declarations from TOML, and separately runs a fixed-size store that carries option
 * values between runs. Configuring the store fills parallel arrays indexed by option slot and
 * loads the value file once. After that, guest stores to a known address can be answered with the
 * loaded value, and saving reads the current values back from guest memory. The store lives in
 * unsynchronized globals, and configuring must come first: with no slots, saving does nothing and
 * stores pass through.
 */
#include "config/game_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/config_values.h"
#include "config/settings_writer.h"
#include "config/toml_input.h"
#include "core/bus/memory.h"
#include "platform/file_open.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

GameOptions load_game_options(const fs::path& path) {
    GameOptions list;
    std::error_code ec;
    // The error_code form of status does not throw; a path that cannot be examined counts as
    // missing and gives the empty list.
    if (path.empty() || !fs::exists(fs::status(path, ec))) return list;

    const toml::value root = parse_toml_file(psx_path_text(path));
    if (!root.contains("option")) return list;
    for (const toml::value& elem : toml::find<toml::array>(root, "option")) {
        elem.as_table();  // a non-table element is the reader's type error
        GameOption opt;
        // The name is read first because the later messages quote it.
        opt.name = toml::find<std::string>(elem, "name");
        opt.addr = parse_hex(toml::find<std::string>(elem, "addr"),
                             fmt::format("game_options [[option]] '{}' addr", opt.name));
        opt.size = toml::find<int32_t>(elem, "size");
        if (opt.size != 1 && opt.size != 2)
            throw std::runtime_error(
                fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", opt.name, opt.size));
        if (elem.contains("init_store_pc"))
            opt.init_store_pc = parse_hex(toml::find<std::string>(elem, "init_store_pc"),
                                          fmt::format("game_options '{}' init_store_pc", opt.name));
        // A range exists only through 'max'. With max = 3 alone the range is 0 to 3; 'min' without
        // 'max' is ignored and has_range stays false.
        if (elem.contains("max")) {
            opt.max = toml::find<int64_t>(elem, "max");
            if (elem.contains("min")) opt.min = toml::find<int64_t>(elem, "min");
            if (opt.max < opt.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})",
                                                     opt.name, opt.max, opt.min));
            opt.has_range = true;
        }
        list.push_back(std::move(opt));
    }
    return list;
}

}  // namespace PSXVarnokV4

namespace {

constexpr int kCapacity = 32;
constexpr int kFormatVersion = 1;

// Number of live slots; entries of the arrays below are meaningful only under this index.
int32_t g_count = 0;
char g_path[1024];
uint32_t g_addr[kCapacity];
uint8_t g_size[kCapacity];
char g_name[kCapacity][32];
int32_t g_vmin[kCapacity];
int32_t g_vmax[kCapacity];
uint32_t g_loaded[kCapacity];
// Tells a loaded 0 from a slot for which the file had no acceptable value.
bool g_loaded_valid[kCapacity];
// True only after at least one value was accepted, not merely when the file could be opened.
bool g_have_file = false;
bool g_dbg_fopen = false;
int32_t g_dbg_matched = 0;
int32_t g_dbg_rejected = 0;
bool g_dbg_ver_bad = false;

// Needs cap of at least 1. Longer text is cut and still terminated, so an option name keeps its
// first 31 bytes, which is also the form saved and matched.
void copy_cut(char* dst, size_t cap, const char* src) {
    size_t n = std::strlen(src);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Decimal, 0x hexadecimal or leading-zero octal, saturated to the signed 32-bit range.
int32_t parse_value(const char* text) {
    // Base 0 picks the radix from the prefix: "0x10" is 16, "010" is 8. Text without a number
    // gives 0.
    const long long v = std::strtoll(text, nullptr, 0);
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Assembles the bytes little-endian and unsigned: 0x34 followed by 0x12 gives 0x1234 for a
// two-byte option.
uint32_t current_value(int i) {
    uint32_t v = 0;
    for (int b = 0; b < g_size[i]; ++b)
        v |= (psx_read_byte(g_addr[i] + static_cast<uint32_t>(b)) & 0xFFu) << (8 * b);
    return v;
}

void read_value_file() {
    std::FILE* f = psx_fopen_input(g_path);  // a FIFO or a device is said, not waited on
    if (!f) return;
    g_dbg_fopen = true;
    int accepted = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        // Nothing is trimmed from the name, so "speed =1" looks for a name ending in a space.
        // Lines without '=' are skipped.
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const int32_t value = parse_value(eq + 1);
        if (std::strcmp(line, "format_version") == 0) {
            // Leaving here keeps g_have_file false, so values taken from lines above this one are
            // never handed out.
            if (value >= 2) {
                g_dbg_ver_bad = true;
                std::fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < g_count; ++i) {
            if (std::strcmp(line, g_name[i]) != 0) continue;
            // Both bounds are inclusive. A rejected line does not erase a value that an earlier
            // line for the same name supplied.
            if (value < g_vmin[i] || value > g_vmax[i]) {
                ++g_dbg_rejected;
            } else {
                g_loaded[i] = static_cast<uint32_t>(value);
                g_loaded_valid[i] = true;
                ++accepted;
            }
            // The first slot with this name takes the line, whether the value was accepted or
            // rejected.
            break;
        }
    }
    std::fclose(f);
    g_dbg_matched = accepted;
    g_have_file = accepted > 0;
}

// Appends to a bounded buffer like snprintf, but keeps counting past its end.
struct JsonOut {
    char* buf;
    size_t cap;
    size_t len = 0;

    template <typename... Args>
    void put(const char* format, Args... args) {
        // With the buffer full, snprintf gets a null pointer and size 0, which is allowed and
        // still returns the length needed. With cap 10 and len 8, putting "abcdef" writes one
        // character and the terminator, and len becomes 14.
        char* at = len < cap ? buf + len : nullptr;
        const size_t room = len < cap ? cap - len : 0;
        const int n = std::snprintf(at, room, format, args...);
        if (n > 0) len += static_cast<size_t>(n);
    }
    // A JSON string body: the report stays valid JSON whatever a name or path holds.
    void put_escaped(const char* text, bool slashes) {
        for (const char* p = text; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            // Path separators become forward slashes on request; otherwise a backslash is escaped
            // like a quote.
            if (c == '\\' && slashes) put("/");
            else if (c == '\\' || c == '"') put("\\%c", c);
            else if (c < 0x20) put("\\u%04x", c);
            else put("%c", c);
        }
    }
};

}  // namespace

extern "C" int game_options_configure(const char* path, const uint32_t* addrs,
                                      const int32_t* sizes, const char* const* names,
                                      const int32_t* minima, const int32_t* maxima,
                                      int32_t count) {
    // Cleared before the checks, so a refused call leaves the store empty instead of keeping the
    // previous options.
    g_count = 0;
    if (!path || count <= 0) return 0;
    // A cut path would name some other file: leave the store off instead.
    if (std::strlen(path) >= sizeof g_path) return 0;
    const int n = count < kCapacity ? count : kCapacity;
    copy_cut(g_path, sizeof g_path, path);
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs ? addrs[i] : 0;
        // Any size other than 2, or a null array, means one byte.
        g_size[i] = (sizes && sizes[i] == 2) ? 2 : 1;
        copy_cut(g_name[i], sizeof g_name[i], (names && names[i]) ? names[i] : "f");
        g_vmin[i] = minima ? minima[i] : INT32_MIN;
        g_vmax[i] = maxima ? maxima[i] : INT32_MAX;
        g_loaded[i] = 0;
        g_loaded_valid[i] = false;
    }
    // The count, path, names and ranges must be in place before the file is read, since the reader
    // matches against them. The counters are reset first because the reader only updates them.
    g_count = n;
    g_have_file = false;
    g_dbg_fopen = false;
    g_dbg_matched = 0;
    g_dbg_rejected = 0;
    g_dbg_ver_bad = false;
    read_value_file();
    return n;
}

extern "C" void game_options_save_now(void) {
    if (g_count <= 0) return;
    uint32_t values[kCapacity];
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
        // Every value is sampled before deciding whether to write; a single nonzero one is enough.
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    if (!any && !g_have_file) return;  // no file of zeros where none was loaded

    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += fmt::format("format_version={}\n", kFormatVersion);
    // All slots are written, including those the file did not supply, in the name=value form that
    // the reader accepts.
    for (int i = 0; i < g_count; ++i) text += fmt::format("{}={}\n", g_name[i], values[i]);
    PSXVarnokV4::replace_file_contents(psx_path(g_path), text);
}

extern "C" uint32_t psx_game_option_store(uint32_t address, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        // Compares the low 29 bits only, so the KUSEG, KSEG0 and KSEG1 views of one location
        // match: 0x00012340, 0x80012340 and 0xA0012340 are equal.
        if (((g_addr[i] ^ address) & 0x1FFFFFFFu) != 0) continue;
        // The first slot at this address decides, even if it has no loaded value. Nothing is used
        // up, so later stores there get the same answer until the store is configured again.
        return g_loaded_valid[i] ? g_loaded[i] : value;
    }
    return value;
}

extern "C" int game_options_debug_json(char* out, size_t size) {
    // A null buffer is treated as size 0, so a call can simply measure the report.
    JsonOut j{out, out ? size : 0};
    if (j.cap > 0) out[0] = '\0';
    j.put("{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
          "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"",
          g_count, g_have_file ? 1 : 0, g_dbg_fopen ? 1 : 0, g_dbg_matched, g_dbg_rejected,
          g_dbg_ver_bad ? 1 : 0, kFormatVersion);
    j.put_escaped(g_path, true);
    j.put("\",\"fields\":[");
    for (int i = 0; i < g_count; ++i) {
        j.put("%s{\"name\":\"", i ? "," : "");
        j.put_escaped(g_name[i], false);
        // "cur" is read from guest memory during the call, while "loaded" is what the file gave.
        j.put("\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,"
              "\"cur\":%u}",
              g_addr[i], static_cast<int>(g_size[i]), g_vmin[i], g_vmax[i], g_loaded[i],
              g_loaded_valid[i] ? 1 : 0, current_value(i));
    }
    j.put("]}");
    // The terminator is not counted: a result equal to or above size means the text was cut, and a
    // full copy needs one byte more than the result.
    return static_cast<int>(j.len);
}
