// Mod package records: enumeration texts, id and hash rules, hex bytes, option lookups and the
// TOML read helpers shared by the manifest and selection readers.
#include <cctype>
#include <charconv>
#include <cstring>

#include "cdrom/checksum.h"
#include "mods/mod_packages_internal.h"

namespace PSXVarnokV4 {

// Turns manifest and selection text into typed values and back, and applies the small format
// checks. The parsers write their output only on success, so a caller's value survives a refused
// text. Integer options go through parse_canonical_int64 before their range is tested, and the two
// lookups return pointers into the package they are given. The TOML readers share toml_has as the
// guard before as_table, so a missing key or a value that is no table gives the fallback. No state
// is kept between calls.
const char* mod_channel_name(ModChannel channel)
{
    switch (channel) {
    case ModChannel::experimental: return "experimental";
    case ModChannel::developer: return "developer";
    // Covers stable and also a number outside the enumeration, so the result is never null.
    default: return "stable";
    }
}

bool mod_channel_from_name(const std::string& text, ModChannel& out)
{
    if (text == "stable") out = ModChannel::stable;
    else if (text == "experimental") out = ModChannel::experimental;
    else if (text == "developer") out = ModChannel::developer;
    else return false;
    return true;
}

bool parse_value_encoding(const std::string& text, ModValueEncoding& out)
{
    static const struct { const char* text; ModValueEncoding value; } kTable[] = {
        {"u8", ModValueEncoding::u8},
        {"u16le", ModValueEncoding::u16le},
        {"u32le", ModValueEncoding::u32le},
        {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
    };
    // The comparison is exact and case-sensitive, so "U8" is refused. A new encoding needs a row
    // in this table before a text can select it.
    for (const auto& row : kTable)
        if (text == row.text) { out = row.value; return true; }
    return false;
}

bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out)
{
    static const struct { const char* text; ModIntegerPredicateOp value; } kTable[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
        {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
    };
    for (const auto& row : kTable)
        if (text == row.text) { out = row.value; return true; }
    return false;
}

bool valid_mod_id(const std::string& text)
{
    // The empty test comes first because front() and back() are undefined on an empty string. Dots
    // inside are accepted, even doubled: "a..b" passes, ".a" and "a." do not.
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (unsigned char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

bool is_lowercase_sha256(const std::string& text)
{
    // Uppercase digits are refused below, so an accepted text can be compared directly with a
    // result of sha256_lower_hex.
    if (text.size() != 64) return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool parse_canonical_int64(const std::string& text, int64_t& out)
{
    if (text.empty()) return false;
    // Index of the first digit: 1 after a minus sign, else 0. For a lone "-" it equals the size,
    // which the next test refuses.
    size_t digits = text[0] == '-' ? 1 : 0;
    if (digits == text.size()) return false;
    // Plain "0" passes, since digits is 0 and nothing follows. "-05" fails because its size 3
    // exceeds 2.
    if (text[digits] == '0' && (text.size() > digits + 1 || digits == 1)) return false;  // 007, -0
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports overflow through ec and stops at the first non-digit: "12x" yields 12 but
    // leaves end one short. A leading '+' or space is an error as well.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

bool parse_hex_bytes(const std::string& text, ModBytes& bytes)
{
    std::string digits;
    // Separators are dropped wherever they stand: "80_0A 1f" leaves 800A1f and gives the bytes 80,
    // 0a, 1f. Empty text succeeds with no bytes. The unsigned char keeps isspace defined for bytes
    // above 127.
    for (unsigned char c : text)
        if (c != '_' && !std::isspace(c)) digits.push_back(static_cast<char>(c));
    if (digits.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    ModBytes out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    bytes = std::move(out);
    return true;
}

bool package_is_legacy(const ModPackage& package)
{
    return package.features.size() == 1 && package.features[0].legacy;
}

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id)
{
    // The first match wins. The pointer refers into package.features, so it dies when that vector
    // is changed or the package is destroyed.
    for (const ModFeature& f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id)
{
    // Both ids must match, so two features can each own an option with the same id.
    for (const ModOption& o : package.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

bool valid_option_value(const ModOption& option, const std::string& text)
{
    switch (option.type) {
    case ModOptionType::boolean: return text == "true" || text == "false";
    case ModOptionType::choice:
        for (const ModChoice& c : option.choices)
            if (c.value == text) return true;
        return false;
    case ModOptionType::integer: {
        int64_t v = 0;
        // A step of zero must be refused before the modulo below. Both ends of the range are
        // allowed, and steps count from min, not from zero: with min -5, max 10 and step 5, "0"
        // passes (5 % 5 = 0) and "3" fails (8 % 5 = 3).
        if (option.step <= 0 || !parse_canonical_int64(text, v) || v < option.min || v > option.max) return false;
        // v - min cannot overflow as unsigned: min <= v.
        return (static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min)) % static_cast<uint64_t>(option.step) == 0;
    }
    }
    // Reached only for a type outside the enumeration, as each case above returns.
    return false;
}

std::string sha256_lower_hex(const void* data, size_t length)
{
    uint8_t digest[32];
    psx_sha256_compute(data, length, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (int i = 0; i < 32; ++i) {
        // The high half goes first: byte 0xa3 becomes "a3".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

bool toml_has(const ModToml& table, const std::string& key)
{
    // as_table throws on another kind of value, so the kind test has to come first.
    return table.is_table() && table.as_table().count(key) != 0;
}

std::string toml_lenient_string(const ModToml& table, const std::string& key, const std::string& fallback)
{
    if (!toml_has(table, key)) return fallback;
    const ModToml& v = table.as_table().at(key);
    return v.is_string() ? v.as_string().str : fallback;
}

int64_t toml_lenient_int(const ModToml& table, const std::string& key, int64_t fallback)
{
    if (!toml_has(table, key)) return fallback;
    const ModToml& v = table.as_table().at(key);
    // A TOML float such as 3.0 is not of the integer kind and gives the fallback.
    return v.is_integer() ? v.as_integer() : fallback;
}

bool toml_lenient_bool(const ModToml& table, const std::string& key, bool fallback)
{
    if (!toml_has(table, key)) return fallback;
    const ModToml& v = table.as_table().at(key);
    return v.is_boolean() ? v.as_boolean() : fallback;
}

std::string toml_optional_string(const ModToml& table, const std::string& key, const std::string& fallback)
{
    if (!toml_has(table, key)) return fallback;
    // The key is known to be present here, so an exception means a value of the wrong kind, not a
    // missing key.
    return toml::find<std::string>(table, key);
}

}  // namespace PSXVarnokV4
