// Package versions: MAJOR.MINOR.PATCH with an optional "-prerelease", their order and the
// requirement texts of dependencies (">=", "<=", ">", "<", "^", "*", exact).
#include <charconv>

#include "mods/mod_packages.h"

namespace PSXVarnokV4 {

namespace {

// Reads one or more digits at pos into out; false when there are none or the number overflows.
bool read_number(const std::string& core, size_t& pos, int64_t& out)
{
    const size_t start = pos;
    while (pos < core.size() && core[pos] >= '0' && core[pos] <= '9') ++pos;
    if (pos == start) return false;
    // Digits beyond int64_t, such as 9223372036854775808, make from_chars report a range error, so
    // the number is refused and not wrapped.
    auto [end, ec] = std::from_chars(core.data() + start, core.data() + pos, out);
    return ec == std::errc() && end == core.data() + pos;
}

// Compares instead of subtracting, since a difference of two int64_t values can overflow.
int sign_of(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compare_bytes(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

ParsedVersion parse_semver(const std::string& text)
{
    ParsedVersion v;
    // The first dash splits the text, so "1.2.3-beta-1" has the prerelease "beta-1". An early
    // return below leaves valid unset, as for "1.2", which has no patch number.
    const size_t dash = text.find('-');
    const std::string core = dash == std::string::npos ? text : text.substr(0, dash);
    if (dash != std::string::npos) v.prerelease = text.substr(dash + 1);
    size_t pos = 0;
    if (!read_number(core, pos, v.major) || pos >= core.size() || core[pos] != '.') return v;
    ++pos;
    if (!read_number(core, pos, v.minor) || pos >= core.size() || core[pos] != '.') return v;
    ++pos;
    if (!read_number(core, pos, v.patch)) return v;
    if (pos < core.size() && core[pos] == '.') ++pos;
    v.valid = pos == core.size();
    return v;
}

int compare_semver(const std::string& a, const std::string& b)
{
    const ParsedVersion va = parse_semver(a), vb = parse_semver(b);
    // One unreadable version is enough to order both as plain bytes.
    if (!va.valid || !vb.valid) return compare_bytes(a, b);
    if (int c = sign_of(va.major, vb.major)) return c;
    if (int c = sign_of(va.minor, vb.minor)) return c;
    if (int c = sign_of(va.patch, vb.patch)) return c;
    // With equal numbers a release ranks above its prereleases: 1.0.0 is newer than 1.0.0-rc1. Two
    // prereleases order as bytes, so rc10 comes before rc2.
    if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
    return compare_bytes(va.prerelease, vb.prerelease);
}

bool version_satisfies(const std::string& version, const std::string& requirement)
{
    if (requirement.empty()) return true;
    // The two-character operators must be tested before ">" and "<"; otherwise ">=1.0.0" would be
    // compared with "=1.0.0".
    if (requirement.rfind(">=", 0) == 0) return compare_semver(version, requirement.substr(2)) >= 0;
    if (requirement.rfind("<=", 0) == 0) return compare_semver(version, requirement.substr(2)) <= 0;
    if (requirement == "*") return true;
    if (requirement[0] == '>') return compare_semver(version, requirement.substr(1)) > 0;
    if (requirement[0] == '<') return compare_semver(version, requirement.substr(1)) < 0;
    // "^1.2.0" accepts 1.9.3 and refuses 1.1.9 and 2.0.0. An unreadable version on either side
    // refuses.
    if (requirement[0] == '^') {
        const std::string base = requirement.substr(1);
        const ParsedVersion v = parse_semver(version), b = parse_semver(base);
        return v.valid && b.valid && v.major == b.major && compare_semver(version, base) >= 0;
    }
    // A requirement without an operator is matched as text, not by version order.
    return version == requirement;
}

}  // namespace PSXVarnokV4
