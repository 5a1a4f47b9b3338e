// PS-X EXE reader: accept/reject rules, address normalisation, the BSS rule, the analysis guard
// and the static-analysis bound. Fixtures are built here byte by byte.
#include "core/exec/psx_exe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace PSXVarnok;

namespace {

// Writes the lowest byte first, as the header format stores its words: 0x80010000 becomes 00 00 01
// 80. The vector must already reach off + 3.
void put32(std::vector<uint8_t>& v, size_t off, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[off + i] = uint8_t(x >> (8 * i));
}

// The defaults describe a valid file, so a case names only what it changes. Designated
// initialisers must follow the order of declaration, so moving a field here can break the rows
// below.
struct Fixture {
    uint32_t load = 0x80010000u;
    uint32_t entry = 0x80010000u;
    uint32_t size = 0x800;        // header's image size
    // With -1 the file is as long as the header says. Any other value makes the two disagree on
    // purpose, which the size cases need.
    long payload = -1;            // bytes after the header; -1 = size
    uint32_t bss_start = 0, bss_size = 0;
    const char* magic = "PS-X EXE";
    std::function<void(std::vector<uint8_t>&)> tweak{}; // last-minute edits of the whole file

    // Builds the header from the fields, marks the first image bytes and applies the tweak at the
    // end. It is const and returns a new vector, so a row can be built repeatedly.
    std::vector<uint8_t> build() const {
        // With size 4 and payload 3 this gives 2051 bytes, one short of the smallest file
        // accepted.
        size_t n = 2048 + size_t(payload < 0 ? size : uint32_t(payload));
        // The zero fill matters: header words that aren't set read as 0, and the image stays zero
        // after its first 16 bytes, which the BSS overlap cases rely on.
        std::vector<uint8_t> v(n, 0);
        // Exactly eight bytes are copied whatever they contain, so a magic with a NUL in the
        // middle reaches the parser whole. The literal must be at least eight bytes long.
        std::memcpy(v.data(), magic, 8);
        put32(v, 0x10, entry);
        put32(v, 0x18, load);
        put32(v, 0x1C, size);
        put32(v, 0x28, bss_start);
        put32(v, 0x2C, bss_size);
        // Recognisable code bytes at the start of the image.
        for (size_t i = 2048; i < n && i < 2048 + 16; ++i) v[i] = uint8_t(0xA0 + i);
        // Running last lets a tweak override any header word or image byte written above.
        if (tweak) tweak(v);
        return v;
    }
};

// error is the exact text expected. A row with ok true and a non-empty error is a file that is
// accepted with a warning.
struct Row {
    const char* name;
    Fixture f;
    bool ok;
    std::string error;
};

std::string hexs(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Besides the verdicts, the rows pin the order of the rules. The 2097156-byte image has a payload
// of only 4 bytes, yet the size complaint is expected and not the length mismatch. RAM and image
// ends are exclusive: 0x801FF000 + 0x1000 = 0x80200000 still fits, while an entry at 0x80010800 is
// already outside an image of 0x800 bytes at 0x80010000. In the BSS rows, image offset 0x3FF is
// the last byte before 0x80010400 and offset 0x7FF is the last byte of the image.
TEST(PsxExeParse, AcceptRejectTable) {
    // A std::string and not a literal, so that the rows can append it to their text with +.
    const std::string warn_tail = " This may indicate overlay-based loading.";
    std::vector<Row> rows = {
        {"smallest file: 2052 bytes, image 4", {.size = 4}, true, ""},
        {"too small: 2051 bytes", {.size = 4, .payload = 3}, false, "Buffer too small: 2051 bytes (minimum 2052 bytes)"},
        {"header only", {.size = 4, .payload = 0}, false, "Buffer too small: 2048 bytes (minimum 2052 bytes)"},
        {"wrong magic", {.magic = "PS-X EXR"}, false, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXR'"},
        {"magic cut by a NUL", {.magic = "ABC\0DEFG"}, false, "Invalid magic identifier. Expected 'PS-X EXE', got 'ABC'"},
        {"physical load and entry become KSEG0", {.load = 0x00010000, .entry = 0x00010000}, true, ""},
        {"load address 0 is not normalised", {.load = 0}, false,
         "Invalid load address 0x00000000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"load 0x200000 is beyond the normalised range", {.load = 0x00200000}, false,
         "Invalid load address 0x00200000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"load in KSEG1", {.load = 0xA0010000}, false,
         "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"image size 0", {.size = 0, .payload = 4}, false, "Invalid file size: 0 bytes"},
        {"image over 2 MiB", {.load = 0x80000000, .size = 0x200004, .payload = 4}, false,
         "Suspicious file size: 2097156 bytes (> 2MB). PS1 only has 2MB RAM"},
        {"image ends exactly at 0x80200000", {.load = 0x801FF000, .entry = 0x801FF000, .size = 0x1000}, true, ""},
        {"image one byte past RAM", {.load = 0x801FF000, .entry = 0x801FF000, .size = 0x1001}, false,
         "Load region overflows RAM: 0x801FF000-0x80200001 (beyond 0x80200000)"},
        {"KSEG0 address past RAM", {.load = 0x9F000000, .entry = 0x9F000000, .size = 4}, false,
         "Load region overflows RAM: 0x9F000000-0x9F000004 (beyond 0x80200000)"},
        {"entry in ROM", {.entry = 0xBFC00000}, false, "Invalid entry point 0xBFC00000. Must be in KSEG0"},
        {"entry 0 is not normalised", {.entry = 0}, false, "Invalid entry point 0x00000000. Must be in KSEG0"},
        {"entry at the last image word", {.entry = 0x800107FC}, true, ""},
        {"entry at the image end warns", {.entry = 0x80010800}, true,
         "Warning: Entry point 0x80010800 is outside loaded range [0x80010000, 0x80010800)." + warn_tail},
        {"entry below the image warns", {.entry = 0x8000FFFC}, true,
         "Warning: Entry point 0x8000FFFC is outside loaded range [0x80010000, 0x80010800)." + warn_tail},
        {"file longer than the header says", {.size = 8, .payload = 12}, false,
         "File size mismatch: header specifies 2056 bytes total (2048 + 8), got 2060"},
        {"file shorter than the header says", {.size = 0x800, .payload = 0x7FC}, false,
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4092"},
        {"BSS after the image", {.bss_start = 0x80010800, .bss_size = 0x1000}, true, ""},
        {"BSS inside the image over zero bytes", {.bss_start = 0x80010400, .bss_size = 0x1000}, true, ""},
        {"BSS inside the image, non-zero byte before it",
         {.bss_start = 0x80010400, .bss_size = 0x1000, .tweak = [](auto& v) { v[2048 + 0x3FF] = 1; }}, true, ""},
        {"BSS inside the image over a non-zero byte",
         {.bss_start = 0x80010400, .bss_size = 0x1000, .tweak = [](auto& v) { v[2048 + 0x7FF] = 1; }}, false,
         "BSS section [0x80010400, 0x80011400) overlaps non-zero code/data [0x80010000, 0x80010800)"},
        {"physical BSS start is normalised before the check",
         {.bss_start = 0x00010400, .bss_size = 0x10, .tweak = [](auto& v) { v[2048 + 0x400] = 1; }}, false,
         "BSS section [0x80010400, 0x80010410) overlaps non-zero code/data [0x80010000, 0x80010800)"},
        {"BSS before the code", {.bss_start = 0x80008000, .bss_size = 0x10}, false,
         "BSS section [0x80008000, 0x80008010) begins before code [0x80010000, 0x80010800)"},
        {"empty BSS before the code", {.bss_start = 0x80008000, .bss_size = 0}, true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> file = r.f.build();
        // The old text must vanish even when the file is accepted, so callers can tell a warning
        // from silence.
        std::string err = "stale text";
        auto exe = PS1ExeParser::parse_buffer(file, err);
        EXPECT_EQ(exe.has_value(), r.ok);
        EXPECT_EQ(err, r.error);
        if (exe) {
            // An accepted image holds just what follows the 2048-byte header, byte for byte.
            EXPECT_EQ(exe->image.size(), exe->header.image_size());
            EXPECT_EQ(0, std::memcmp(exe->image.data(), file.data() + 2048, exe->image.size()));
            // This also covers the row with a physical load address, which must come back with bit
            // 31 set.
            EXPECT_GE(exe->header.load_address(), 0x80000000u);
        }
    }
}

// Each row patches one header word and reads the same word back after parsing. Words whose change
// could fail another rule, such as load and entry, are handled separately at the end.
TEST(PsxExeParse, NormalisesEachAddressWordInRange) {
    struct W {
        size_t off;
        uint32_t in, out;
    };
    // 1..0x1FFFFF gain bit 31; 0, 0x200000 and KSEG0 values stay as they are. 0x1C (size) and
    // 0x2C (BSS size) are never touched.
    const W words[] = {
        {0x14, 0x00000001, 0x80000001}, {0x14, 0x001FFFFF, 0x801FFFFF}, {0x14, 0x00200000, 0x00200000},
        {0x14, 0x00000000, 0x00000000}, {0x28, 0x00011000, 0x80011000}, {0x30, 0x001FFF00, 0x801FFF00},
        {0x34, 0x00000100, 0x80000100}, {0x38, 0x00012345, 0x80012345}, {0x38, 0x80012345, 0x80012345},
        {0x2C, 0x00000100, 0x00000100}, {0x20, 0x00000100, 0x00000100}, {0x24, 0x00000100, 0x00000100},
    };
    for (const W& w : words) {
        SCOPED_TRACE(hexs(uint32_t(w.off)) + " = " + hexs(w.in));
        // The start is put at the image end because the row that sets a BSS size of 0x100 would
        // otherwise describe a section at address 0, before the code.
        Fixture f{.bss_start = 0x80010800}; // a BSS size alone must not trip the BSS rule
        // The lambda refers to w of this iteration, so f has to be built before the loop moves on.
        f.tweak = [&](std::vector<uint8_t>& v) { put32(v, w.off, w.in); };
        std::string err;
        auto exe = PS1ExeParser::parse_buffer(f.build(), err);
        ASSERT_TRUE(exe.has_value()) << err;
        EXPECT_EQ(exe->header.word(w.off), w.out);
    }
    // Load and entry depend on each other, so they are tested as a pair: 0x00010010 must become
    // 0x80010010 to fall inside the image that starts at 0x80010000.
    Fixture f{.load = 0x00010000, .entry = 0x00010010};
    std::string err;
    auto exe = PS1ExeParser::parse_buffer(f.build(), err);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->header.entry_pc(), 0x80010010u);
}

// The rows fix the rule for a usable guard: the marker matches, the length is a multiple of 4 from
// 4 to 4096, and the image is at least 4 bytes longer than the guard. So 4096 is accepted with an
// image of 4100 and refused with 4099, and 8 needs 12. Anything else yields 0, meaning no guard.
TEST(PsxExeParse, AnalysisGuardLength) {
    struct G {
        const char* magic;
        uint32_t len, image_size, want;
    };
    const G rows[] = {
        {"PSXVGRD1", 4, 0x800, 4},      {"PSXVGRD1", 4096, 0x800, 0}, {"PSXVGRD1", 4096, 4100, 4096},
        {"PSXVGRD1", 4096, 4099, 0},    {"PSXVGRD1", 8, 12, 8},          {"PSXVGRD1", 8, 11, 0},
        {"PSXVGRD1", 0, 0x800, 0},      {"PSXVGRD1", 4097, 0x2000, 0},  {"PSXVGRD1", 6, 0x800, 0},
        {"PSXVGRD1", 4100, 0x2000, 0}, {"PSXVGRD2", 4, 0x800, 0},       {"\0\0\0\0\0\0\0\0", 4, 0x800, 0},
    };
    for (const G& g : rows) {
        // The length is given explicitly because one magic consists of NULs and would otherwise
        // print as an empty string.
        SCOPED_TRACE(std::string(g.magic, 8) + " len " + std::to_string(g.len) + " size " + std::to_string(g.image_size));
        PS1ExeHeader h;
        // The marker is at 0x7E0 and its length word follows at 0x7E8, both inside the 2048 header
        // bytes.
        std::memcpy(h.bytes.data() + 0x7E0, g.magic, 8);
        h.set_word(0x7E8, g.len);
        EXPECT_EQ(decode_analysis_guard_bytes(h, g.image_size), g.want);
    }
    // The parser fills it from the header's image size.
    Fixture f{.size = 0x1000};
    // The header opens the file, so the header offsets used above are also file offsets here.
    f.tweak = [](std::vector<uint8_t>& v) {
        std::memcpy(v.data() + 0x7E0, "PSXVGRD1", 8);
        put32(v, 0x7E8, 0x100);
    };
    std::string err;
    auto exe = PS1ExeParser::parse_buffer(f.build(), err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(exe->analysis_guard_bytes, 0x100u);
}

// The image is made shorter and then longer than the header's 8 bytes, since validate must demand
// equality and not just enough data.
TEST(PsxExeParse, ExecutableValidateChecksImageLength) {
    std::string err;
    auto exe = PS1ExeParser::parse_buffer(Fixture{.size = 8}.build(), err);
    ASSERT_TRUE(exe) << err;
    EXPECT_TRUE(exe->validate(err));
    exe->image.resize(4);
    EXPECT_FALSE(exe->validate(err));
    EXPECT_EQ(err, "Code data size mismatch: header specifies 8 bytes, got 4");
    exe->image.resize(12);
    EXPECT_FALSE(exe->validate(err));
    EXPECT_EQ(err, "Code data size mismatch: header specifies 8 bytes, got 12");
}

// Calls the header check directly, with no parser around it that could have cleared the text
// instead.
TEST(PsxExeParse, ValidateHeaderClearsOldTextOnSuccess) {
    PS1ExeHeader h;
    Fixture f;
    std::vector<uint8_t> v = f.build();
    std::memcpy(h.bytes.data(), v.data(), 2048);
    std::string err = "left over";
    EXPECT_TRUE(PS1ExeParser::validate_header(h, err));
    EXPECT_EQ(err, "");
}

// Gives each test its own directory on disk. The name joins a random number and the test's name,
// so tests running at the same time don't share files.
class PsxExeFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("psx_exe_test_" + std::to_string(std::random_device{}()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left under the same name is removed first, so a file expected to be missing
        // really is.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The stream is closed when this function returns, so the bytes are on disk before the
    // returned path is handed to the parser.
    std::filesystem::path write(const char* name, const std::vector<uint8_t>& bytes) {
        auto p = dir_ / name;
        std::ofstream o(p, std::ios::binary);
        o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    std::filesystem::path dir_;
};

// Covers what differs from parsing a buffer, namely the open failure and the "File too small"
// wording, then confirms that the remaining rules and texts are the same. err is reused
// throughout, so each call must replace the previous text.
TEST_F(PsxExeFile, Rules) {
    std::string err;
    auto missing = dir_ / "missing.exe";
    EXPECT_FALSE(PS1ExeParser::parse_file(missing, err));
    EXPECT_EQ(err, "Failed to open file: " + missing.string());

    EXPECT_FALSE(PS1ExeParser::parse_file(write("small.exe", Fixture{.size = 4, .payload = 3}.build()), err));
    EXPECT_EQ(err, "File too small: 2051 bytes (minimum 2052 bytes)");

    EXPECT_FALSE(PS1ExeParser::parse_file(write("empty.exe", {}), err));
    EXPECT_EQ(err, "File too small: 0 bytes (minimum 2052 bytes)");

    std::vector<uint8_t> good = Fixture{.entry = 0x80010100, .size = 0x1000}.build();
    err = "stale";
    auto exe = PS1ExeParser::parse_file(write("good.exe", good), err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(exe->header.entry_pc(), 0x80010100u);
    // Compares length and content at once: the image is everything after the header, here 0x1000
    // bytes.
    EXPECT_EQ(exe->image, std::vector<uint8_t>(good.begin() + 2048, good.end()));

    // Same rules as for a buffer.
    EXPECT_FALSE(PS1ExeParser::parse_file(write("ksEG1.exe", Fixture{.load = 0xA0010000}.build()), err));
    EXPECT_EQ(err, "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)");
    auto warned = PS1ExeParser::parse_file(write("warn.exe", Fixture{.entry = 0x80020000}.build()), err);
    EXPECT_TRUE(warned);
    EXPECT_EQ(err, "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80010800). This may "
                   "indicate overlay-based loading.");
}

// The message must give the real length, 3147776 bytes, against the 6144 from the header, so the
// reader can't report a shortened size for an oversized file.
TEST_F(PsxExeFile, FileLargerThanAnyExecutableIsJudgedByItsHeader) {
    // 3 MiB after the header: no valid header can describe it.
    Fixture f{.size = 0x1000, .payload = 3 * 1024 * 1024};
    std::string err;
    EXPECT_FALSE(PS1ExeParser::parse_file(write("big.exe", f.build()), err));
    EXPECT_EQ(err, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got " +
                       std::to_string(2048 + 3 * 1024 * 1024));
    // Header faults still come first.
    Fixture g{.size = 0x1000, .payload = 3 * 1024 * 1024, .magic = "NOT EXE!"};
    EXPECT_FALSE(PS1ExeParser::parse_file(write("big2.exe", g.build()), err));
    EXPECT_EQ(err, "Invalid magic identifier. Expected 'PS-X EXE', got 'NOT EXE!'");
}

// t is the requested bound in bytes from the load address. size_after is the image size expected
// afterwards, which stays 0x2800 unless the bound cuts the image.
struct BoundRow {
    const char* name;
    uint32_t entry, t;
    bool ok;
    std::string error;
    uint32_t size_after;
};

// With load at 0x80010000, a bound of 0x1F0000 ends exactly at RAM's end and fails only for being
// larger than the image. Above the image size just one value is allowed, 0x2800 rounded up to 4
// KiB, or 0x3000, and it doesn't grow the image. Below it, the bound must be a whole number of
// pages and keep the entry: a cut to 0x2000 ends at 0x80012000, so an entry at 0x80011FFC is the
// last word that fits. An entry at 0x80012800 is refused even for 0x3000, because the image itself
// ends there.
TEST(PsxExeBound, StaticAnalysisBound) {
    // Image of 0x2800 bytes at 0x80010000 with an analysis guard that a cut drops.
    const BoundRow rows[] = {
        {"zero", 0x80010000, 0, false, "game.text_size must be nonzero", 0x2800},
        {"unaligned", 0x80010000, 6, false, "game.text_size 0x6 is not instruction-aligned", 0x2800},
        {"past RAM", 0x80010000, 0x1F0004, false, "game.text_size 0x1F0004 extends past PS1 RAM", 0x2800},
        {"ends exactly at RAM end, too large", 0x80010000, 0x1F0000, false,
         "game.text_size 0x1F0000 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded reservation", 0x2800},
        {"entry beyond the cut", 0x80012000, 0x1000, false, "game.text_size 0x1000 excludes entry_pc 0x80012000", 0x2800},
        {"entry below load", 0x8000F000, 0x2800, false, "game.text_size 0x2800 excludes entry_pc 0x8000F000", 0x2800},
        {"entry past the image for a larger bound", 0x80012800, 0x3000, false,
         "game.text_size 0x3000 excludes entry_pc 0x80012800", 0x2800},
        {"page-rounded size", 0x80010000, 0x3000, true, "", 0x2800},
        {"one page more", 0x80010000, 0x4000, false,
         "game.text_size 0x4000 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded reservation", 0x2800},
        {"between size and rounding", 0x80010000, 0x2C00, false,
         "game.text_size 0x2C00 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded reservation", 0x2800},
        {"exact size", 0x80010000, 0x2800, true, "", 0x2800},
        {"cut not page aligned", 0x80010000, 0x1800, false, "truncated game.text_size 0x1800 must be 4 KiB page-aligned",
         0x2800},
        {"cut to two pages", 0x80011FFC, 0x2000, true, "", 0x2000},
        {"cut to one page", 0x80010000, 0x1000, true, "", 0x1000},
    };
    for (const BoundRow& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f{.entry = r.entry, .size = 0x2800};
        f.tweak = [](std::vector<uint8_t>& v) {
            std::memcpy(v.data() + 0x7E0, "PSXVGRD1", 8);
            put32(v, 0x7E8, 0x40);
        };
        std::string err;
        auto exe = PS1ExeParser::parse_buffer(f.build(), err);
        ASSERT_TRUE(exe);
        ASSERT_EQ(exe->analysis_guard_bytes, 0x40u);
        // The bound works on the executable in place, so the bytes are copied first for the
        // comparison below.
        std::vector<uint8_t> before = exe->image;
        // Rows whose entry lies outside the image parse with a warning. Clearing it ensures that
        // the text compared next comes from the bound.
        err.clear();
        EXPECT_EQ(apply_static_analysis_bound(*exe, r.t, err), r.ok);
        EXPECT_EQ(err, r.error);
        // Header and image must change together, and a refused bound must leave both as they were.
        EXPECT_EQ(exe->header.image_size(), r.size_after);
        ASSERT_EQ(exe->image.size(), r.size_after);
        // A cut may only remove bytes from the end, so what remains has to equal the start of the
        // old image.
        EXPECT_EQ(0, std::memcmp(exe->image.data(), before.data(), r.size_after));
        // The guard survives while the size is unchanged, both on refusal and for the rounded
        // bound, and drops to 0 once the image is cut.
        EXPECT_EQ(exe->analysis_guard_bytes, r.size_after == 0x2800 ? 0x40u : 0u);
    }
}

// The requested 0x2000 bytes would still fit in the shortened payload of 0x2700, but the cut is
// refused because payload and header already disagree.
TEST(PsxExeBound, CutNeedsTheWholePayload) {
    std::string err;
    auto exe = PS1ExeParser::parse_buffer(Fixture{.size = 0x2800}.build(), err);
    ASSERT_TRUE(exe);
    exe->image.resize(0x2700);
    EXPECT_FALSE(apply_static_analysis_bound(*exe, 0x2000, err));
    EXPECT_EQ(err, "cannot apply analysis bound: EXE payload is 9984 bytes, header is 10240");
    // The refusal must come before any change, so the header keeps its old size.
    EXPECT_EQ(exe->header.image_size(), 0x2800u);
}

} // namespace
