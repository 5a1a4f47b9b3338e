// Digests, IPS/IPS32/BPS patches and the blank card image against an independent Python writer
// of the published formats (tests/launcher/media/media_ref.py: hashlib, zlib, own encoders).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/sio/memcard.h"
#include "launcher/media/media.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The unsigned bytes compare directly with patch output and the reference files. An empty file
// gives an empty vector.
std::vector<uint8_t> bytes_of(const fs::path& p)
{
    const std::string s = test_files::read_whole_file(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Writes two lowercase digits a byte, high half first, so 0xAF becomes "af". Letter case matters
// because the result is compared as text with digests.txt.
std::string hex(const uint8_t* d, size_t n)
{
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += k[d[i] >> 4], s += k[d[i] & 15];
    return s;
}

// The reference script runs once for the whole suite, and the tests share its output folder. A
// test that adds a file there needs a name the script does not use.
class MediaRef : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = test_files::fresh_temp_dir("launcher_media_", "ref");
        // PSX_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile
        // time. The single quotes keep paths with spaces in one argument.
        const std::string cmd = "python3 '" PSX_SOURCE_DIR "/tests/launcher/media/media_ref.py' '" + dir_.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static fs::path dir_;
};
fs::path MediaRef::dir_;

TEST_F(MediaRef, DigestsMatchHashlibAndZlib)
{
    std::ifstream list(dir_ / "digests.txt");
    std::string name, crc, sha256, sha1;
    int n = 0;
    // Each row is four words: blob name, CRC-32, SHA-256 and SHA-1. A missing or short row ends
    // the loop quietly, which the row count after it catches.
    while (list >> name >> crc >> sha256 >> sha1) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data = bytes_of(dir_ / ("blob_" + name + ".bin"));
        char c[16];
        // The padding keeps leading zeros, so 0x1a2b is compared as "00001a2b".
        std::snprintf(c, sizeof c, "%08x", varnokui_crc32_compute(data.data(), data.size()));
        EXPECT_EQ(c, crc);
        uint8_t d256[32], d1[20];
        varnokui_sha256_compute(data.data(), data.size(), d256);
        EXPECT_EQ(hex(d256, 32), sha256);
        varnokui_sha1_compute(data.data(), data.size(), d1);
        // 20 digest bytes give 40 digits, plus the closing zero.
        char text[41];
        varnokui_sha1_hex(d1, text);
        EXPECT_EQ(std::string(text), sha1);
        ++n;
    }
    EXPECT_EQ(n, 9);
}

TEST_F(MediaRef, IpsPatchesApplyLikeTheReference)
{
    const std::vector<uint8_t> src = bytes_of(dir_ / "ips_src.bin");
    for (const char* name : {"basic", "noeof", "ips32", "empty"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> patch = bytes_of(dir_ / (std::string("ips_") + name + ".ips"));
        const std::vector<uint8_t> want = bytes_of(dir_ / (std::string("ips_") + name + ".out"));
        const bool empty = std::strcmp(name, "empty") == 0;
        uint8_t* out = nullptr;
        size_t len = 0;
        // The "empty" case passes a null source of size 0, so its output comes from the patch
        // alone. A failed apply stops the test here, before out is read. On success the caller
        // owns the buffer and releases it with free.
        ASSERT_EQ(rom_patch_apply(empty ? nullptr : src.data(), empty ? 0 : src.size(), patch.data(), patch.size(),
                                  &out, &len),
                  1);
        EXPECT_EQ(std::vector<uint8_t>(out, out + len), want);
        std::free(out);
    }
}

TEST_F(MediaRef, BpsPatchAppliesAndChecksumsGuardIt)
{
    const std::vector<uint8_t> src = bytes_of(dir_ / "bps_src.bin");
    const std::vector<uint8_t> tgt = bytes_of(dir_ / "bps_tgt.bin");
    std::vector<uint8_t> patch = bytes_of(dir_ / "bps.bps");
    EXPECT_EQ(ips_detect_format(patch.data(), patch.size()), 3);
    uint8_t* out = nullptr;
    size_t len = 0;
    ASSERT_EQ(rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &len), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + len), tgt);
    std::free(out);

    // Refusals leave the out arguments alone.
    uint8_t* const sentinel = reinterpret_cast<uint8_t*>(&len);
    struct Case {
        const char* name;
        std::vector<uint8_t> source, patch;
    };
    std::vector<uint8_t> flipped = patch;
    // Byte 10 lies behind the four-byte "BPS1" mark, so the header still reads as BPS.
    flipped[10] ^= 0x01;
    std::vector<uint8_t> other_src = src;
    other_src[3] ^= 0xFF;
    // The smallest BPS patch is 19 bytes: 4 for the mark, three one-byte numbers and 12 for the
    // checksums. The 18-byte case falls one short of that.
    const Case cases[] = {
        {"flipped byte: patch checksum", src, flipped},
        {"wrong source: source checksum", other_src, patch},
        {"truncated", src, std::vector<uint8_t>(patch.begin(), patch.end() - 5)},
        {"too short", src, std::vector<uint8_t>(patch.begin(), patch.begin() + 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are set again for each case, so a write by one refusal cannot hide behind
        // another. The sentinel is only compared, never read through or freed.
        out = sentinel;
        len = 77;
        EXPECT_EQ(bps_apply(c.source.data(), c.source.size(), c.patch.data(), c.patch.size(), &out, &len), 0);
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(len, 77u);
    }
}

TEST_F(MediaRef, OversizedPatchesAreRefusedByTheCap)
{
    const std::vector<uint8_t> bsrc = bytes_of(dir_ / "bps_src.bin");
    const std::vector<uint8_t> ips_src = bytes_of(dir_ / "ips_src.bin");
    // The pairs hold pointers so that the source vectors are not copied into the list.
    for (const auto& [name, source] :
         {std::pair<const char*, const std::vector<uint8_t>*>{"bps_huge.bps", &bsrc}, {"ips32_huge.ips", &ips_src}}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> patch = bytes_of(dir_ / name);
        uint8_t* out = nullptr;
        size_t len = 0;
        char message[160] = "unset";
        EXPECT_EQ(rom_patch_apply_explained(source->data(), source->size(), patch.data(), patch.size(), &out, &len,
                                            message, sizeof message),
                  0);
        EXPECT_EQ(out, nullptr);
        EXPECT_STREQ(message, "The patch would grow the ROM past the largest supported size.");
    }
}

TEST(LauncherMedia, PatchHeadersAndTruncation)
{
    // Formats are 0 for unknown, 1 for IPS, 2 for IPS32 and 3 for BPS. The length is passed
    // separately, so "PATC" and "BPS" test marks that stop one byte early.
    struct {
        const char* bytes;
        size_t n;
        int format;
    } detect[] = {{"BPS1", 4, 3}, {"PATCH", 5, 1}, {"PATC", 4, 0}, {"IPS32", 5, 2}, {"BPS", 3, 0}, {"XXXXXX", 6, 0}};
    for (const auto& d : detect)
        EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(d.bytes), d.n), d.format) << d.bytes;

    const uint8_t src[4] = {1, 2, 3, 4};
    // A record whose data runs past the end of the patch; a run record cut short; a bad header.
    const std::vector<std::vector<uint8_t>> bad = {
        {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 5, 9, 9},
        {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 0, 0},
        {'P', 'A', 'T', 'C', 'X', 0, 0, 1, 0, 1, 9, 'E', 'O', 'F'},
        {'P', 'A', 'T', 'C', 'H'},
    };
    // The first row asks for 5 bytes at offset 1 but holds 2. In the second, length 0 marks a run,
    // which needs a two-byte count and a value. The third is well formed apart from its header,
    // and the last has neither record nor end mark.
    for (const auto& p : bad) {
        uint8_t* out = nullptr;
        size_t len = 0;
        EXPECT_EQ(rom_patch_apply(src, 4, p.data(), p.size(), &out, &len), 0);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(LauncherMedia, BpsNumbers)
{
    // 0x80 ends a one-byte 0; 0x00 0x80 is 128 (continuation adds the next power of 128).
    const uint8_t a[] = {0x80, 0x00, 0x80, 0x7F, 0x00};
    // The cursor carries over between reads: it goes from 0 to 1, then to 3. The third read starts
    // at 0x7F, where neither remaining byte has the high bit that ends a number.
    size_t cur = 0;
    uint64_t v = 99;
    ASSERT_TRUE(bps_read_number(a, &cur, sizeof a, &v));
    EXPECT_EQ(v, 0u);
    ASSERT_TRUE(bps_read_number(a, &cur, sizeof a, &v));
    EXPECT_EQ(v, 128u);
    EXPECT_FALSE(bps_read_number(a, &cur, sizeof a, &v));  // runs past the limit
    // Nine continuation bytes then 0x80 fits; any other tenth byte does not.
    std::vector<uint8_t> ten(9, 0x00);
    ten.push_back(0x80);
    cur = 0;
    EXPECT_TRUE(bps_read_number(ten.data(), &cur, ten.size(), &v));
    // The tenth byte counts in units of 2^63, and the nine continuations have already added 2^7 up
    // to 2^63. One more unit passes 2^64, so the number no longer fits in v.
    ten[9] = 0x81;
    cur = 0;
    EXPECT_FALSE(bps_read_number(ten.data(), &cur, ten.size(), &v));
}

TEST_F(MediaRef, FormattedCardEqualsTheLayoutAndReadsEmpty)
{
    const fs::path card = dir_ / "ours.mcd";
    // Formatting over an existing file replaces it whole.
    { std::ofstream(card, std::ios::binary) << std::string(200000, 'x'); }
    // The old file is longer than a 131072-byte card image, so a leftover tail would show up in
    // the comparison.
    ASSERT_EQ(varnokui_memcard_format_file(card.string().c_str()), 0);
    EXPECT_EQ(bytes_of(card), bytes_of(dir_ / "card.mcd"));
    MemcardSummary s{};
    ASSERT_EQ(memcard_summary_path(card.string().c_str(), &s), 0);
    // The summary starts zeroed, so a valid flag of 1 must come from the call.
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 0);

    EXPECT_EQ(varnokui_memcard_format_file(""), -1);
    EXPECT_EQ(varnokui_memcard_format_file(nullptr), -1);
    // A missing parent folder is an error and is not created on the way.
    EXPECT_EQ(varnokui_memcard_format_file((dir_ / "no_such_dir" / "c.mcd").string().c_str()), -1);
    EXPECT_FALSE(fs::exists(dir_ / "no_such_dir"));
}

}  // namespace
