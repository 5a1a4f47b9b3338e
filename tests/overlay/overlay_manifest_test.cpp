// Shard file names, the ".ranges" manifest grammar and the toolchain backend choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"
#include "support/core_bus_bios.h"

namespace {

// One file name and what the parser must make of it. The region and crc are compared only when ok
// is 1, so the zeros in rejected rows are just filler.
struct NameCase {
    const char* name;
    int ok;
    uint32_t region, crc;
};

// The table pins an exact shape: eight hex digits, an underscore, eight hex digits, optionally an
// underscore and eight more, then a lower-case ".so". Hex digits may be in either case. The third
// field must be well formed but is not handed back: "00041000_5e5e5e5e_0000000A.so" yields only
// 0x00041000 and 0x5E5E5E5E.
TEST(ShardName, AcceptsOnlyTheTwoFormsWithHexFields)
{
    // "0004100_05E5E5E5E.so" is as long as a valid name but splits its digits seven and nine, so a
    // check of the length alone would let it through.
    const NameCase cases[] = {
        {"00041000_5E5E5E5E.so", 1, 0x00041000u, 0x5E5E5E5Eu},
        {"00041000_5e5e5e5e_0000000A.so", 1, 0x00041000u, 0x5E5E5E5Eu},
        {"00041000_5E5E5E5E.SO", 0, 0, 0},
        {"00041000_5E5E5E5E.dll", 0, 0, 0},
        {"0004100_05E5E5E5E.so", 0, 0, 0},
        {"00041000_5E5E5E5G.so", 0, 0, 0},
        {"00041000_5E5E5E5E_000000A.so", 0, 0, 0},
        {"00041000_5E5E5E5E-0000000A.so", 0, 0, 0},
        {"00041000_5E5E5E5E_0000000Z.so", 0, 0, 0},
        {"00041000_5E5E5E5E.so.so", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const NameCase& c : cases) {
        uint32_t r = 0, k = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &r, &k), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r, c.region) << c.name;
            EXPECT_EQ(k, c.crc) << c.name;
        }
    }
}

struct ManifestCase {
    const char* what;
    std::string text;
    int count; // -1 = rejected
    // Expected 0 without a header, 1 for hosted, 2 for orphan, and -1 for an unknown header or a
    // repeated one. Not compared in rejected rows.
    int provenance;
};

// The parentheses in size_t(n) choose the count-and-character constructor. '#' plus 127 of these
// makes the longest accepted line, 128 bytes without its newline.
std::string line(char c, int n) { return std::string(size_t(n), c); }

// Numbers in the text are hexadecimal, and a range's end is exclusive: 80100000 with length 8
// holds an entry at 80100004 but not one at 80100008. Overlap is expected to reject the file only
// in the last function, while a function with no ranges rejects it even when another follows.
TEST(ShardManifest, GrammarTable)
{
    const std::string hosted = "# psxvarnok overlay provenance hosted-v1\n";
    const ManifestCase cases[] = {
        {"one function, one range of 8", "F 80100000 1\nR 80100000 8\n", 1, 0},
        {"hosted header", hosted + "P 1\nF 80100000 1\nR 80100000 8\n", 1, 1},
        {"orphan header with CR", "# psxvarnok overlay provenance orphan-v1\r\nF 80100000 1\nR 80100000 8\n", 1, 2},
        {"odd header", "# psxvarnok overlay provenance hosted-v2x\nF 80100000 1\nR 80100000 8\n", 1, -1},
        {"two headers", hosted + hosted + "F 80100000 1\nR 80100000 8\n", 1, -1},
        {"range of 2", "F 80100000 1\nR 80100000 2\n", -1, 0},
        {"range of 0x200001", "F 80100000 1\nR 80100000 200001\n", -1, 0},
        {"zero length", "F 80100000 1\nR 80100000 0\n", -1, 0},
        {"second P line", "P 1\nP 2\nF 80100000 1\nR 80100000 8\n", -1, 0},
        {"17 hex digits in P", "P 12345678123456789\nF 80100000 1\nR 80100000 8\n", -1, 0},
        {"line of 129 bytes", "#" + line('x', 128) + "\nF 80100000 1\nR 80100000 8\n", -1, 0},
        {"line of 128 bytes", "#" + line('x', 127) + "\nF 80100000 1\nR 80100000 8\n", 1, 0},
        {"byte above 0x7F", "# \xC3\xA9\nF 80100000 1\nR 80100000 8\n", -1, 0},
        {"comment and other words", "# note\nX 1 2\nFF 80100000 1\nF 80100000 1\nR 80100000 8\n", 1, 0},
        {"F followed by a digit is ignored", "F80100004 1\nF 80100000 1\nR 80100000 8\n", 1, 0},
        {"R before any F is ignored", "R 80100000 8\nF 80100000 1\nR 80100000 8\n", 1, 0},
        {"trailing garbage", "F 80100000 1 x\nR 80100000 8\n", -1, 0},
        {"missing number", "F 80100000\nR 80100000 8\n", -1, 0},
        {"KSEG0 and KSEG1 forms of one entry", "F 80100000 1\nR 80100000 8\nF A0100000 1\nR 80100000 8\n", -1, 0},
        {"entry at the range's last word", "F 80100004 1\nR 80100000 8\n", 1, 0},
        {"last entry outside its ranges", "F 80100008 1\nR 80100000 8\n", -1, 0},
        {"overlap in the last function", "F 80100000 1\nR 80100000 8\nR 80100004 8\n", -1, 0},
        {"overlap before the last function", "F 80100000 1\nR 80100000 8\nR 80100004 8\nF 80100100 1\nR 80100100 4\n",
         2, 0},
        {"unaligned range in the last function", "F 80100000 1\nR 80100002 8\n", -1, 0},
        {"a seventeenth range", [] {
             std::string t = "F 80100000 1\n";
             // The sum is decimal, but its digits are read as hex: i = 1 prints 80100010 and i =
             // 16 prints 80100160. The ranges are therefore aligned and 0x10 apart, which leaves
             // their number as the reason for rejection.
             for (int i = 0; i < 17; ++i) t += "R " + std::to_string(80100000 + i * 10) + " 4\n";
             return t;
         }(), -1, 0},
        {"no F record", "P 1\n", -1, 0},
        {"function without ranges", "F 80100100 1\nF 80100000 1\nR 80100000 8\n", -1, 0},
    };
    const auto dir = core_bus_test::make_temp_dir("manifest");
    for (const ManifestCase& c : cases) {
        const auto path = (dir / "m.ranges").string();
        // Binary mode keeps the CR and the bytes above 0x7F exactly as given. The temporary stream
        // closes at the end of the statement, so the text is on disk before the parser opens the
        // same path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        int count = 0, present = 0, prov = 0;
        uint64_t pair = 0;
        overlay::ManifestFunction* f = overlay::parse_manifest(path.c_str(), &count, &pair, &present, &prov);
        if (c.count < 0) {
            EXPECT_EQ(f, nullptr) << c.what;
        } else {
            ASSERT_NE(f, nullptr) << c.what;
            EXPECT_EQ(count, c.count) << c.what;
            EXPECT_EQ(prov, c.provenance) << c.what;
        }
        // The caller owns the returned array and releases it with free, which also accepts the
        // null of a rejected manifest.
        std::free(f);
    }
    std::filesystem::remove_all(dir);
}

TEST(ShardManifest, RecordsTheFieldsAsWritten)
{
    const auto dir = core_bus_test::make_temp_dir("manifest");
    const auto path = (dir / "m.ranges").string();
    std::ofstream(path) << "P 0123456789ABCDEF\nF 00100010 DEADBEEF\nR 80100000 20\nR 80100040 C\n";
    // Starting at 7 shows that the parser itself stores 0 when there is no header.
    int count = 0, present = 0, prov = 7;
    uint64_t pair = 0;
    overlay::ManifestFunction* f = overlay::parse_manifest(path.c_str(), &count, &pair, &present, &prov);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(pair, 0x0123456789ABCDEFull);
    EXPECT_EQ(prov, 0);
    // The entry is written as 00100010 and comes back as 0x80100010, which lies inside the first
    // range, 0x80100000 up to 0x80100020.
    EXPECT_EQ(f[0].entry, 0x80100010u) << "entry forced into KSEG0";
    EXPECT_EQ(f[0].crc, 0xDEADBEEFu);
    EXPECT_EQ(f[0].nranges, 2);
    EXPECT_EQ(f[0].start[1], 0x80100040u);
    EXPECT_EQ(f[0].len[1], 0xCu);
    std::free(f);
    std::filesystem::remove_all(dir);
}

struct BackendCase {
    const char* configured;
    // Null and "" are separate cases, unset and set but empty. Both leave the configured choice in
    // force.
    const char* env; // nullptr = unset
    int gcc_ok;
    int effective;
    const char* message;
};

// An exact lower-case name in the environment beats the configured one, while "TCC" is ignored. An
// unknown or empty configured name counts as auto, which gives gcc (1) when gcc_ok is set and tcc
// (3) otherwise. An explicit gcc stays gcc even when gcc_ok is 0.
TEST(ShardBackend, ResolutionTable)
{
    const BackendCase cases[] = {
        {"gcc", nullptr, 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {"auto", nullptr, 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {"auto", nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"", nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"auto-no-gcc", nullptr, 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {"tcc", nullptr, 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"GCC", nullptr, 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {"gcc", "TCC", 1, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=1)"},
        {"gcc", "tcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"tcc", "auto", 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"gcc", "auto-no-gcc", 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {"tcc", "", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
    };
    for (const BackendCase& c : cases) {
        // The environment outlives each row, so every row must overwrite or clear what the one
        // before it set.
        if (c.env) ::setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else ::unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.configured, c.gcc_ok), c.effective) << c.configured << "/" << (c.env ? c.env : "-");
        // The message and the active backend are state left by the last resolve call, so they are
        // read before the next row resolves again.
        EXPECT_STREQ(overlay_backend_last_msg(), c.message);
        EXPECT_EQ(overlay_backend_active(), c.effective);
    }
    ::unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // A number outside the known backends is named "auto".
    EXPECT_STREQ(overlay_backend_name(9), "auto");
}

}  // namespace
