// Raw sector encoding: EDC, the Reed-Solomon P/Q parity, the Mode 2 Form 1 layout, and the
// test disc writer's output.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/cd_sector.h"
#include "support/disc_builder.h"

using namespace disc_test;

namespace {

// Raw sectors from cd_sector are checked against slow, independent arithmetic: a bitwise EDC and a
// Reed-Solomon test built on bitwise field multiplication. Parity is not compared with stored
// bytes; each P column and Q diagonal, parity included, must form a valid codeword. The last test
// goes one level up and checks the cue sheet, file sizes and contents that make_raw_disc produces.
uint32_t edc_bitwise(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

// GF(2^8) with polynomial 0x11D, multiplied bit by bit.
uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        // Doubling a value with its top bit set overflows the byte, and the polynomial without its
        // bit 8 is folded back in: 0x80 becomes 0x1D.
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// A codeword of a code with roots 1 and alpha (= 2): both syndromes vanish.
bool rs_codeword(const std::vector<uint8_t>& v) {
    uint8_t s0 = 0, s1 = 0;
    // s0 is the plain sum and s1 evaluates the polynomial at 2 by Horner's rule. The order of
    // bytes therefore matters, with the parity bytes last.
    for (uint8_t x : v) {
        s0 ^= x;
        s1 = static_cast<uint8_t>(gf_mul(s1, 2) ^ x);
    }
    return s0 == 0 && s1 == 0;
}

TEST(CdSector, EdcMatchesTheBitwiseDefinition) {
    for (size_t n : {0u, 1u, 7u, 2056u, 2064u}) {
        // The four spare bytes make room for the EDC that is appended below.
        std::vector<uint8_t> d = pattern_bytes(n + 4, static_cast<uint32_t>(n));
        uint32_t e = cd_sector::edc(d.data(), n);
        EXPECT_EQ(e, edc_bitwise(d.data(), n)) << n;
        // Appending the EDC little-endian leaves a zero remainder.
        for (int i = 0; i < 4; ++i) d[n + i] = static_cast<uint8_t>(e >> (8 * i));
        EXPECT_EQ(edc_bitwise(d.data(), n + 4), 0u) << n;
    }
}

TEST(CdSector, Mode2Form1LayoutAndParity) {
    std::vector<uint8_t> user = pattern_bytes(2048, 77);
    uint8_t s[2352];
    cd_sector::build_mode2_form1(s, 4500 - 150 + 16, user.data(), 0x89);  // absolute 01:00:16
    EXPECT_EQ(std::memcmp(s, cd_sector::kSync, 12), 0);
    // The time fields are BCD, so frame 16 is stored as 0x16; the last byte is the mode.
    const uint8_t header[4] = {0x01, 0x00, 0x16, 0x02};
    EXPECT_EQ(std::memcmp(s + 12, header, 4), 0);
    const uint8_t sub[8] = {0, 0, 0x89, 0, 0, 0, 0x89, 0};
    EXPECT_EQ(std::memcmp(s + 16, sub, 8), 0);
    EXPECT_EQ(std::memcmp(s + 24, user.data(), 2048), 0);
    // The EDC spans the 8 subheader bytes and 2048 user bytes, and is stored right behind them at
    // 2072.
    uint32_t e = edc_bitwise(s + 16, 2056);
    EXPECT_EQ(s[2072] | (s[2073] << 8) | (s[2074] << 16) | (static_cast<uint32_t>(s[2075]) << 24), e);

    // Parity over bytes 12 on, with the Mode 2 header taken as zero.
    std::vector<uint8_t> area(s + 12, s + 2352);
    std::memset(area.data(), 0, 4);
    for (int r = 0; r < 86; ++r) {
        std::vector<uint8_t> col;
        // A column takes 24 data bytes and 2 parity bytes, 86 apart. The last one read is 85 + 86
        // * 25 = 2235, so P parity lies inside the 2236 bytes that Q covers.
        for (int c = 0; c < 26; ++c) col.push_back(area[r + 86 * c]);
        ASSERT_TRUE(rs_codeword(col)) << "P column " << r;
    }
    for (int r = 0; r < 52; ++r) {
        std::vector<uint8_t> diag;
        // Each step moves one row down and one 16-bit word across, wrapping at 2236. Diagonal 2
        // starts at 86, and its last step, 86 + 88 * 42 = 3782, lands on 1546.
        for (int c = 0; c < 43; ++c) diag.push_back(area[((r >> 1) * 86 + (r & 1) + 88 * c) % 2236]);
        diag.push_back(area[2236 + r]);
        diag.push_back(area[2236 + 52 + r]);
        ASSERT_TRUE(rs_codeword(diag)) << "Q diagonal " << r;
    }
}

TEST(DiscWriter, TracksAndCueSheet) {
    TempDir t;
    write_bytes(t / "d.iso", pattern_bytes(2048 * 30, 1));
    // The first audio track has 100 sectors after a pregap of 150, the second 75 and no pregap.
    // Track 2 thus starts at 30 + 150 = 180, or 00:02:30, and track 3 at 280, or 00:03:55.
    ASSERT_TRUE(make_raw_disc(t / "d.iso", t.path(), "One", "--audio 100:150:3 --audio 75"));
    EXPECT_EQ(read_text(t / "One.cue"),
              "FILE \"One.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 00 00:00:30\n    INDEX 01 00:02:30\n"
              "  TRACK 03 AUDIO\n    INDEX 01 00:03:55\n");
    EXPECT_EQ(fs::file_size(t / "One.bin"), uintmax_t(30 + 150 + 100 + 75) * 2352);
    std::vector<uint8_t> bin = read_bytes(t / "One.bin");
    std::vector<uint8_t> iso = read_bytes(t / "d.iso");
    for (int lba = 0; lba < 30; ++lba) ASSERT_EQ(std::memcmp(&bin[lba * 2352 + 24], &iso[lba * 2048], 2048), 0);
    // The pregap is silence; the audio is not.
    for (size_t i = 30 * 2352; i < 180 * 2352; ++i) ASSERT_EQ(bin[i], 0) << i;
    size_t nonzero = 0;
    for (size_t i = 180 * 2352; i < bin.size(); ++i) nonzero += bin[i] != 0;
    // Audio samples may be zero here and there, so more than half non-zero is enough.
    EXPECT_GT(nonzero, (bin.size() - 180 * 2352) / 2);

    ASSERT_TRUE(make_raw_disc(t / "d.iso", t.path(), "Two", "--split --audio 100:150:3"));
    // With split files the times restart in each file: the pregap opens the second one and INDEX
    // 01 is at 150, not 180.
    EXPECT_EQ(read_text(t / "Two.cue"),
              "FILE \"Two (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
              "FILE \"Two (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
    EXPECT_EQ(fs::file_size(t / "Two (Track 2).bin"), uintmax_t(250) * 2352);
    write_bytes(t / "odd.iso", pattern_bytes(2047, 1));
    // 2047 bytes do not make a whole 2048-byte sector, so the writer refuses the image.
    EXPECT_FALSE(make_raw_disc(t / "odd.iso", t.path(), "Bad", ""));
}

}  // namespace
