// Version parsing, precedence and requirement texts.
#include <gtest/gtest.h>

#include "mods/mod_packages.h"

using namespace PSXVarnokV4;

namespace {

// The parser is looser than the SemVer standard in places: one trailing dot and leading zeros
// pass. Build metadata, a sign or a fourth field do not.
TEST(ModSemver, Grammar)
{
    const struct {
        const char* text;
        bool valid;
        int64_t major, minor, patch;
        // What follows the first hyphen, so "a-b" keeps its own hyphen. "1.0.0-" gives an empty
        // text, the same as a release.
        const char* prerelease;
    } cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"1.2.3.", true, 1, 2, 3, ""},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.0.0-rc.1", true, 1, 0, 0, "rc.1"},
        {"1.0.0-a-b", true, 1, 0, 0, "a-b"},
        {"1.0.0-", true, 1, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3..", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"a.b.c", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"+1.2.3", false, 0, 0, 0, ""},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const ParsedVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // The numbers in refused rows are fillers and are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    }
}

// Prereleases compare as text, so rc.10 is below rc.9 because '1' < '9'. When a side does not
// parse, the raw texts decide: "abc" is above "1.0.0", and "1.0" is below it as its prefix.
TEST(ModSemver, Precedence)
{
    // Numeric fields numerically; a release above its prereleases; prereleases byte by byte.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.10.0", "1.9.0", 1},   {"2.0.0", "10.0.0", -1},     {"1.0.0", "1.0.0-rc.1", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},                  {"1.0.0-rc.10", "1.0.0-rc.9", -1},
        {"1.0.0-beta", "1.0.0-alpha", 1},                      {"01.2.3", "1.2.3", 0},
        {"1.2.3.", "1.2.3", 0},   {"abc", "1.0.0", 1},          {"1.0", "1.0.0", -1},
        {"0.0.1", "0.0.0", 1},    {"1.0.0-", "1.0.0", 0},
    };
    for (const auto& c : cases) {
        const int r = compare_semver(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since its sign is what counts, not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign, or sorting by this order would be unreliable.
        const int back = compare_semver(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// A caret asks for the same major and no lower version, also for major 0: 0.9.0 meets ^0.2.0. "*"
// and an empty requirement accept even a text that is no version.
TEST(ModSemver, Requirements)
{
    const struct {
        const char* version;
        const char* requirement;
        bool ok;
    } cases[] = {
        {"2.0.0", "^1.2.0", false}, {"1.9.0", "^1.2.0", true},  {"1.1.9", "^1.2.0", false},
        {"0.9.0", "^0.2.0", true},  {"1.0.0", "^abc", false},   {"7.7.7", "*", true},
        {"whatever", "", true},     {"1.0.0", ">=1.0.0", true}, {"0.9.9", ">=1.0.0", false},
        {"1.0.0", "<=1.0.0", true}, {"1.0.1", "<=1.0.0", false}, {"1.0.0", ">1.0.0", false},
        {"1.0.1", ">1.0.0", true},  {"1.0.0-rc.1", "<1.0.0", true}, {"1.2.3", "1.2.3", true},
        {"01.2.3", "1.2.3", false}, // exact means byte for byte
        // ">=1.0.0 <2.0.0" is no combination: the rest "1.0.0 <2.0.0" is not a version, so raw texts decide.
        {"1.5.0", ">=1.0.0 <2.0.0", true}, {"1.0.0", ">=1.0.0 <2.0.0", false},
    };
    // In the last two rows "1.5.0" is above "1.0.0 <2.0.0" at its third character, while "1.0.0"
    // is a prefix of it and so below.
    for (const auto& c : cases) EXPECT_EQ(version_satisfies(c.version, c.requirement), c.ok) << c.version << " " << c.requirement;
}

}  // namespace
