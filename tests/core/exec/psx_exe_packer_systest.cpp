// The packer's PS-X EXEs read back by the EXE reader. objcopy's raw image of the same ELF and
// the symbol map (from nm) are the independent views the header and image are checked against.
#include "core/exec/psx_exe.h"
#include "support/toolchain_guest_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace PSXVarnok;

namespace {

// A failed open is reported but doesn't stop the test. The result is then empty, which
// check_packed tests for before using it.
std::vector<uint8_t> slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This reader is deliberately strict: a line must be an eight-digit hex address, a name and
// nothing more. If a name occurs twice, the later address replaces the earlier one.
std::map<std::string, uint32_t> read_map(const char* path) {
    std::map<std::string, uint32_t> syms;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, name, extra;
        ls >> addr >> name;
        EXPECT_EQ(addr.size(), 8u) << "map line: " << line;
        EXPECT_FALSE(ls >> extra) << "map line: " << line;
        syms[name] = uint32_t(std::stoul(addr, nullptr, 16));
    }
    return syms;
}

// Each byte is widened to uint32_t before the shift, because a byte of 0x80 or more shifted by 24
// as a signed int would overflow.
uint32_t le32(const std::vector<uint8_t>& v, size_t off) {
    return uint32_t(v[off]) | uint32_t(v[off + 1]) << 8 | uint32_t(v[off + 2]) << 16 | uint32_t(v[off + 3]) << 24;
}

// The first three fields are paths to outputs of one build. load is the address the header must
// carry, and text_limit is the highest allowed value of __text_end.
struct Case {
    const char* exe;
    const char* map;
    const char* raw;
    uint32_t load;
    uint32_t text_limit;
};

// The ASSERT macros return from this function only, so it has to return void, and a fatal failure
// here leaves the calling test running.
void check_packed(const Case& c) {
    // The text is filled beforehand so that the empty string expected below proves the parser
    // cleared it.
    std::string err = "stale";
    auto exe = PS1ExeParser::parse_file(c.exe, err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(err, "");
    auto syms = read_map(c.map);
    std::vector<uint8_t> raw = slurp(c.raw);
    ASSERT_FALSE(raw.empty());
    const PS1ExeHeader& h = exe->header;

    EXPECT_EQ(0, std::memcmp(h.bytes.data(), "PS-X EXE", 8));
    EXPECT_EQ(h.load_address(), c.load);
    EXPECT_EQ(syms.at("__text_start"), c.load);
    EXPECT_EQ(h.entry_pc(), syms.at("_start"));
    EXPECT_EQ(h.entry_pc(), c.load); // crt0 leads the text
    EXPECT_EQ(h.initial_gp(), syms.at("_gp"));
    EXPECT_EQ(h.word(0x30), 0x801FFF00u); // stack top
    EXPECT_EQ(h.word(0x34), 0u);
    EXPECT_LE(syms.at("__text_end"), c.text_limit);
    EXPECT_LT(syms.at("main"), syms.at("__text_end"));

    // Image: objcopy's bytes, zero-padded to a multiple of 2048.
    EXPECT_EQ(h.image_size() % 2048, 0u);
    // This must be fatal: with a shorter image the subtraction below would wrap and std::equal
    // would read past the image's end.
    ASSERT_GE(exe->image.size(), raw.size());
    // Less than one block of padding is allowed. A raw image of 5000 bytes, for example, must
    // become 6144, with 1144 zero bytes added.
    EXPECT_LT(exe->image.size() - raw.size(), 2048u);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), exe->image.begin()));
    for (size_t i = raw.size(); i < exe->image.size(); ++i) ASSERT_EQ(exe->image[i], 0) << "padding byte " << i;

    // Initialised data as the guest source gives it.
    uint32_t ro = syms.at("psx_exe_rodata_words") - c.load;
    // The image's first byte belongs at the load address, so a symbol's address minus c.load is
    // its offset in the image.
    uint32_t rw = syms.at("psx_exe_data_words") - c.load;
    EXPECT_EQ(le32(exe->image, ro), 0x11223344u);
    // Offset 12 is the last of four words, as 8 is the last of three below, so both ends of each
    // array are checked.
    EXPECT_EQ(le32(exe->image, ro + 12), 0xDDEEFF00u);
    EXPECT_EQ(le32(exe->image, rw), 0xCAFEF00Du);
    EXPECT_EQ(le32(exe->image, rw + 8), 0x12345678u);

    // BSS: from the end of the file bytes to the end of .bss, holding the 40000-byte array.
    uint32_t bss = h.bss_start(), bss_end = h.bss_start() + h.bss_size();
    // BSS starts where the raw bytes end, not where the padding ends, so the two overlap. The
    // reader accepts this because the padding is zero.
    EXPECT_EQ(bss, c.load + raw.size());
    // Not an equality, because alignment may leave a gap between the last file byte and the
    // linker's .bss.
    EXPECT_LE(bss, syms.at("__bss_start"));
    EXPECT_EQ(bss_end, syms.at("__bss_end"));
    EXPECT_LE(bss, syms.at("psx_exe_bss_bytes"));
    EXPECT_LE(syms.at("psx_exe_bss_bytes") + 40000, bss_end);
    EXPECT_GT(bss_end, c.load + h.image_size()); // reaches past the padded image
}

TEST(PsxExePacker, DefaultLoadAddressInTheTextWindow) {
    check_packed({PSX_PACKED_EXE, PSX_PACKED_MAP, PSX_PACKED_RAW, 0x80010000u, 0x80038000u});
}

// The same checks at another base show that header, symbols and image move together. The limit
// here is the end of the 2 MiB RAM.
TEST(PsxExePacker, ChosenLoadAddress) {
    check_packed({PSX_PACKED_HIGH_EXE, PSX_PACKED_HIGH_MAP, PSX_PACKED_HIGH_RAW, 0x80100000u, 0x80200000u});
}

TEST(PsxExePacker, MapHoldsLocalButNotAbsoluteSymbols) {
    auto syms = read_map(PSX_PACKED_MAP);
    EXPECT_TRUE(syms.count("psx_exe_static_word"));
    EXPECT_FALSE(syms.count("__psx_load_address"));
    EXPECT_FALSE(syms.count("__psx_text_limit"));
}

// Without the runtime the whole program fits in one 2048-byte block, and _start still has to land
// on the default load address.
TEST(PsxExePacker, ProgramWithoutRuntime) {
    std::string err;
    auto exe = PS1ExeParser::parse_file(PSX_PACKED_NOCRT_EXE, err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(err, "");
    auto syms = read_map(PSX_PACKED_NOCRT_MAP);
    EXPECT_EQ(exe->header.entry_pc(), syms.at("_start"));
    EXPECT_EQ(exe->header.entry_pc(), 0x80010000u);
    EXPECT_EQ(exe->header.image_size(), 2048u);
    EXPECT_EQ(exe->header.bss_size(), 0u);
    EXPECT_FALSE(syms.count("tty_putc")); // no runtime linked
    EXPECT_FALSE(syms.count("main"));
    // First instruction: lui t0, 0x8001 (0x3C088001), the %hi of the TTY buffer.
    EXPECT_EQ(exe->image[0] | exe->image[1] << 8 | exe->image[2] << 16 | uint32_t(exe->image[3]) << 24, 0x3C088001u);
}

TEST(PsxExePacker, SharedMapReaderAgrees) {
    auto strict = read_map(PSX_PACKED_MAP);
    auto shared = psx_test_read_guest_map(PSX_PACKED_MAP);
    EXPECT_EQ(shared, strict);
    EXPECT_EQ(psx_test_guest_symbol(shared, "main"), strict.at("main"));
    // Unlike read_map, the shared reader answers a missing file with an empty map and no test
    // failure.
    EXPECT_TRUE(psx_test_read_guest_map("/nonexistent/map.txt").empty());
}

// The file is read line by line here because the map from read_map is ordered by name and has lost
// the file's order.
TEST(PsxExePacker, MapIsSortedByAddress) {
    std::ifstream in(PSX_PACKED_MAP);
    std::string line;
    uint32_t prev = 0;
    int lines = 0;
    while (std::getline(in, line)) {
        uint32_t a = uint32_t(std::stoul(line.substr(0, 8), nullptr, 16));
        // Equal neighbours are allowed, since several symbols can share one address.
        EXPECT_GE(a, prev) << line;
        prev = a;
        ++lines;
    }
    // An empty map would pass the loop without a single comparison, so a minimum number of lines
    // is required.
    EXPECT_GT(lines, 10);
}

} // namespace
