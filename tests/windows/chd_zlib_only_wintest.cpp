// The CHD reader of the Windows build, which has zlib but no LZMA, Zstandard or FLAC: CD and
// plain zlib hunks read whole through the disc image reader, and a file naming any of the other
// codecs is refused at open with a message that names the codec.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/chd/chd.h"
#include "cdrom/iso_reader.h"
#include "support/disc_builder.h"
#include "support/disc_chd_writer.h"

using namespace disc_test;

namespace {

// One byte of ECC bitmap holds a bit for each frame of a hunk, which fits this count of eight.
constexpr uint32_t kFrames = 8;
// A frame is 2352 sector bytes followed by 96 sub-channel bytes, 2448 in all, so a hunk is 8 *
// 2448 = 19584 bytes.
constexpr uint32_t kHunk = kFrames * 2448;

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in)
{
    z_stream zs{};
    // Negative window bits give a bare deflate stream, with no zlib header or checksum around it.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the init, since it depends on the stream's settings; a buffer
    // this large lets the single Z_FINISH call below complete.
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(in.size())) + 16);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Eight Mode 2 Form 1 frames with their sub-channel bytes.
std::vector<uint8_t> frames(uint32_t first_lba)
{
    std::vector<uint8_t> hunk(kHunk);
    for (uint32_t f = 0; f < kFrames; ++f) {
        std::vector<uint8_t> user = pattern_bytes(2048, first_lba + f);
        cd_sector::build_mode2_form1(&hunk[f * 2448], first_lba + f, user.data(), 0x08);
        // The sub-channel bytes differ from frame to frame; the largest is 7 * 5 + 95 = 130, so
        // none wraps.
        for (int i = 0; i < 96; ++i) hunk[f * 2448 + 2352 + i] = static_cast<uint8_t>(f * 5 + i);
    }
    return hunk;
}

// cdzl payload: ECC bitmap, base length, deflated sectors (those whose bit is set without their
// sync and ECC, as the format stores them), deflated sub-channel bytes.
std::vector<uint8_t> cdzl_payload(const std::vector<uint8_t>& hunk, uint8_t ecc_bits)
{
    std::vector<uint8_t> base, sub;
    for (uint32_t f = 0; f < kFrames; ++f) {
        std::vector<uint8_t> sector(hunk.begin() + f * 2448, hunk.begin() + f * 2448 + 2352);
        // Bit f stands for frame f: 0x3C strips frames 2 to 5 and leaves 0, 1, 6 and 7 whole.
        if (ecc_bits & (1u << f)) {
            std::memset(sector.data(), 0, 12);
            // From 0x81C (2076) to the sector's end at 0x930 (2352) lie the 276 bytes of P and Q
            // parity.
            std::memset(sector.data() + 0x81C, 0, 0x930 - 0x81C);
        }
        base.insert(base.end(), sector.begin(), sector.end());
        sub.insert(sub.end(), hunk.begin() + f * 2448 + 2352, hunk.begin() + (f + 1) * 2448);
    }
    const std::vector<uint8_t> b = deflate_raw(base), s = deflate_raw(sub);
    // The length is two bytes, high byte first, so 0x1234 is stored as 12 34. The sectors come to
    // 18816 bytes before deflating, which keeps it in range. The sub-channel stream gets no
    // length: it runs to the payload's end.
    std::vector<uint8_t> out = {ecc_bits, static_cast<uint8_t>(b.size() >> 8), static_cast<uint8_t>(b.size())};
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// The slot is an index into the plan's compressors. The CRC covers the whole hunk as it should
// read back, sync and ECC included, not the stored payload.
ChdHunkPlan coded(uint8_t slot, const std::vector<uint8_t>& hunk, const std::vector<uint8_t>& payload)
{
    ChdHunkPlan h;
    h.type = slot;
    h.payload = payload;
    h.crc = crc16_ccitt_false(hunk.data(), hunk.size());
    return h;
}

TEST(WinChd, ZlibHunksReadThroughTheDiscImageReader)
{
    const std::vector<uint8_t> h0 = frames(0), h1 = frames(8), h2 = frames(16);
    ChdPlan plan;
    plan.compressors[0] = CHD_CODEC_CD_ZLIB;
    plan.compressors[1] = CHD_CODEC_ZLIB;
    // The first hunk has all its frames stripped, the second mixes stripped and whole ones, and
    // the third goes through the plain zlib slot.
    plan.hunks = {coded(0, h0, cdzl_payload(h0, 0xFF)), coded(0, h1, cdzl_payload(h1, 0x3C)),
                  coded(1, h2, deflate_raw(h2))};
    plan.metadata = {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE2_RAW", 3 * kFrames)}};
    TempDir t;
    ASSERT_TRUE(write_bytes(t / "zlib.chd", build_chd(plan)));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "zlib.chd").string())) << chd_last_error_detail();
    EXPECT_EQ(r.GetSectorCount(), 3 * kFrames);
    const std::vector<uint8_t>* want[] = {&h0, &h1, &h2};
    uint8_t raw[2352], user[2048];
    for (uint32_t lba = 0; lba < 3 * kFrames; ++lba) {
        // LBA 13, for example, is frame 5 of the second hunk, at byte 5 * 2448 = 12240.
        const std::vector<uint8_t>& hk = *want[lba / kFrames];
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
        // Comparing all 2352 bytes also proves that the sync and ECC left out of the payload were
        // put back.
        EXPECT_EQ(std::memcmp(raw, &hk[(lba % kFrames) * 2448], 2352), 0) << lba;
        ASSERT_TRUE(r.ReadSector(lba, user)) << lba;
        // The user data starts after 12 sync, 4 header and 8 subheader bytes.
        EXPECT_EQ(std::memcmp(user, &hk[(lba % kFrames) * 2448 + 24], 2048), 0) << lba;
    }
}

TEST(WinChd, CodecsOutsideThisBuildAreRefusedWithAMessage)
{
    const std::vector<uint8_t> h0 = frames(0);
    const struct {
        uint32_t tag;
        const char* name;
    } codecs[] = {{CHD_CODEC_CD_LZMA, "cdlz"}, {CHD_CODEC_CD_ZSTD, "cdzs"}, {CHD_CODEC_CD_FLAC, "cdfl"},
                  {CHD_CODEC_LZMA, "lzma"},    {CHD_CODEC_ZSTD, "zstd"},    {CHD_CODEC_FLAC, "flac"}};
    TempDir t;
    for (const auto& c : codecs) {
        // A zlib slot first, the other codec in the second: the file is refused whole.
        ChdPlan plan;
        plan.compressors[0] = CHD_CODEC_CD_ZLIB;
        plan.compressors[1] = c.tag;
        // The second hunk's payload is mere filler: the open has to fail before anything is
        // decoded.
        plan.hunks = {coded(0, h0, cdzl_payload(h0, 0)), coded(1, h0, std::vector<uint8_t>(64, 0x5A))};
        plan.metadata = {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE2_RAW", 2 * kFrames)}};
        const std::vector<uint8_t> file = build_chd(plan);
        const std::string want =
            std::string("CHD codec '") + c.name + "' is not available in this build (it reads zlib and huff hunks only)";
        chd_file* chd = nullptr;
        EXPECT_EQ(chd_open_memory(file.data(), file.size(), &chd), CHDERR_NOT_SUPPORTED) << c.name;
        // A refused open must leave the caller's handle null.
        EXPECT_EQ(chd, nullptr);
        EXPECT_EQ(std::string(chd_last_error_detail()), want);

        const auto path = t / (std::string(c.name) + ".chd");
        ASSERT_TRUE(write_bytes(path, file));
        PS1::ISOReader r;
        // The reader returns only false, so its reason is looked for on stderr, where the codec
        // message stands inside a longer line.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(r.Open(path.string())) << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("psxvarnok: CHD image "), std::string::npos) << log;
        EXPECT_NE(log.find(want), std::string::npos) << log;
    }
}

}  // namespace
