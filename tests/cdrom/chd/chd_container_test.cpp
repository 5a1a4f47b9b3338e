// The CHD container on images written by the tests: every codec path (including cdzs, which
// this machine's chdman cannot write), stored and self-referenced hunks, track metadata and
// the refusal of damaged, crafted and unsupported files.
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <functional>

#include "cdrom/cd_sector.h"
#include "cdrom/chd/chd.h"
#include "cdrom/chd/chd_internal.h"
#include "cdrom/iso_reader.h"
#include "support/disc_builder.h"
#include "support/disc_chd_writer.h"

using namespace disc_test;

namespace {

// Builds CHD version 5 images in memory and checks what the container code, and the disc reader on
// top of it, make of them. Helpers compress sample hunks, wrap them in the CD payload layout and
// fill a ChdPlan for build_chd; the tests open the result with chd_open_memory or, from a
// temporary file, with PS1::ISOReader. Disc frames are built from their own position, so data
// fetched from the wrong place shows up. The refusal tests patch a good image and name the
// expected error, and the last test cuts files made by make_chd.
constexpr uint32_t kFrames = 8;
// A frame is 2352 sector bytes plus 96 sub-channel bytes, so a hunk is 8 * 2448 = 19,584 bytes.
constexpr uint32_t kHunk = kFrames * 2448;

// The negative window size makes zlib write a bare deflate stream, without header or checksum. The
// output buffer is sized from deflateBound, so a single Z_FINISH call can complete the stream.
std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&zs, in.size()) + 16);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Writes an LZMA1 stream without a header, so a decoder cannot learn the parameters from the data:
// lc 3, lp 0 and pb 2 have to agree with what the reader assumes. The result is empty if the
// encoder cannot be set up.
std::vector<uint8_t> lzma_raw(const std::vector<uint8_t>& in) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 8);
    opt.dict_size = 1u << 16;
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) return {};
    std::vector<uint8_t> out(in.size() * 2 + 1024);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    // The loop ends on LZMA_STREAM_END or on an error, since both differ from LZMA_OK. The resize
    // below then drops the part of the buffer that was not filled.
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(out.size() - s.avail_out);
    lzma_end(&s);
    return out;
}

// ZSTD_compressBound gives the worst-case size, so compression cannot run out of room; the buffer
// is then shrunk to the real length.
std::vector<uint8_t> zstd(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(ZSTD_compressBound(in.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), ZSTD_maxCLevel()));
    return out;
}

// Eight frames: Mode 2 Form 1 data sectors with a marker, then sub-channel bytes.
std::vector<uint8_t> frames(uint32_t first_lba) {
    std::vector<uint8_t> hunk(kHunk);
    for (uint32_t f = 0; f < kFrames; ++f) {
        // The LBA is passed to the pattern and to the sector builder, which ties the contents to
        // the sector's position.
        std::vector<uint8_t> user = pattern_bytes(2048, first_lba + f);
        cd_sector::build_mode2_form1(&hunk[f * 2448], first_lba + f, user.data(), 0x08);
        for (int i = 0; i < 96; ++i) hunk[f * 2448 + 2352 + i] = static_cast<uint8_t>(f * 3 + i);
    }
    return hunk;
}

// cdzl/cdlz/cdzs payload: ECC bitmap, base length, base stream, sub-channel stream. Sectors
// whose bit is set lose their sync and ECC, as chdman stores them.
std::vector<uint8_t> cd_payload(const std::vector<uint8_t>& hunk, uint8_t ecc_bits,
                                const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>& base_codec,
                                const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>& sub_codec) {
    // Sector bytes and sub-channel bytes are gathered separately because each run is compressed on
    // its own: 8 * 2352 = 18,816 bytes and 8 * 96 = 768 bytes.
    std::vector<uint8_t> base, sub;
    for (uint32_t f = 0; f < kFrames; ++f) {
        std::vector<uint8_t> sector(hunk.begin() + f * 2448, hunk.begin() + f * 2448 + 2352);
        if (ecc_bits & (1u << f)) {
            // Clears the 12 sync bytes and the last 0x930 - 0x81C = 276 bytes, the ECC. The reader
            // has to regenerate both, because the tests compare its output with the untouched
            // hunk.
            std::memset(sector.data(), 0, 12);
            std::memset(sector.data() + 0x81C, 0, 0x930 - 0x81C);
        }
        base.insert(base.end(), sector.begin(), sector.end());
        sub.insert(sub.end(), hunk.begin() + f * 2448 + 2352, hunk.begin() + (f + 1) * 2448);
    }
    std::vector<uint8_t> b = base_codec(base), s = sub_codec(sub);
    // One bitmap byte covers the eight frames. The base length is a 16-bit big-endian value, so
    // the compressed base may not exceed 65,535 bytes. The sub-channel stream has no length of its
    // own and runs to the end of the payload.
    std::vector<uint8_t> out = {ecc_bits, static_cast<uint8_t>(b.size() >> 8), static_cast<uint8_t>(b.size())};
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

ChdHunkPlan coded(uint8_t slot, const std::vector<uint8_t>& hunk, const std::vector<uint8_t>& payload) {
    ChdHunkPlan h;
    h.type = slot;
    h.payload = payload;
    // The CRC covers the decoded hunk, not the payload, so it checks the reader's result after
    // decompression and sector rebuilding.
    h.crc = crc16_ccitt_false(hunk.data(), hunk.size());
    return h;
}

// The usual check string gives 0x29B1 for this CRC. Both implementations are held to that value,
// because the writer's CRCs would still satisfy the reader if the two were wrong in the same way.
TEST(ChdContainer, Crc16IsCcittFalse) {
    const char* check = "123456789";
    EXPECT_EQ(chd_impl::crc16(reinterpret_cast<const uint8_t*>(check), 9), 0x29B1);
    EXPECT_EQ(crc16_ccitt_false(reinterpret_cast<const uint8_t*>(check), 9), 0x29B1);
    // Lengths on either side of 8 and 16 exercise the tail of a routine that may work in blocks,
    // and 19,584 is one full hunk.
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 19584u}) {
        std::vector<uint8_t> d = pattern_bytes(n, static_cast<uint32_t>(n));
        EXPECT_EQ(chd_impl::crc16(d.data(), n), crc16_ccitt_false(d.data(), n)) << n;
    }
}

TEST(ChdContainer, EveryCodecPathDecodesItsHunk) {
    const uint32_t cdzs = CHD_CODEC_CD_ZSTD, cdzl = CHD_CODEC_CD_ZLIB, cdlz = CHD_CODEC_CD_LZMA;
    std::vector<uint8_t> h0 = frames(0), h1 = frames(8), h2 = frames(16), h3 = frames(24), h4 = frames(32), h5 = frames(40);
    ChdPlan plan;
    // The order here defines the slots: the first argument of coded below is an index into this
    // list.
    plan.compressors[0] = cdzs;
    plan.compressors[1] = cdzl;
    plan.compressors[2] = cdlz;
    plan.compressors[3] = CHD_CODEC_ZSTD;
    // 0x5A and 0xA5 have four bits set each, in opposite positions, so half the frames of those
    // hunks are rebuilt. The last entry, of type 5, carries no payload and refers back to hunk 2.
    plan.hunks = {
        coded(0, h0, cd_payload(h0, 0xFF, zstd, zstd)),           // every frame rebuilt
        coded(0, h1, cd_payload(h1, 0x00, zstd, zstd)),           // nothing rebuilt
        coded(1, h2, cd_payload(h2, 0x5A, deflate_raw, deflate_raw)),
        coded(2, h3, cd_payload(h3, 0xA5, lzma_raw, deflate_raw)),
        coded(3, h4, zstd(h4)),
        stored_hunk(h5),
        ChdHunkPlan{5, {}, 0, 2},
    };
    plan.metadata = {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE2_RAW", 7 * kFrames)}};
    std::vector<uint8_t> file = build_chd(plan);
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open_memory(file.data(), file.size(), &chd), CHDERR_NONE) << chd_last_error_detail();
    const chd_header* h = chd_get_header(chd);
    EXPECT_EQ(h->version, 5u);
    EXPECT_EQ(h->hunkbytes, kHunk);
    EXPECT_EQ(h->totalhunks, 7u);
    // The seventh entry is h2 again, because hunk 6 is the reference to hunk 2.
    const std::vector<uint8_t>* want[] = {&h0, &h1, &h2, &h3, &h4, &h5, &h2};
    std::vector<uint8_t> out(kHunk);
    for (uint32_t i = 0; i < 7; ++i) {
        ASSERT_EQ(chd_read(chd, i, out.data()), CHDERR_NONE) << i << ": " << chd_last_error_detail();
        EXPECT_EQ(out, *want[i]) << "hunk " << i;
    }
    // The count is 8 for hunk 0, none for hunk 1, 4 each for hunks 2 and 3, and 4 more for the
    // repeat, 20 in total.
    EXPECT_EQ(chd_impl::ecc_restored_frames(chd), 8u + 4 + 4 + 4);  // hunk 6 decodes hunk 2 again
    EXPECT_EQ(chd_read(chd, 7, out.data()), CHDERR_HUNK_OUT_OF_RANGE);
    chd_close(chd);

    // The same file through the disc image reader.
    TempDir t;
    write_bytes(t / "z.chd", file);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "z.chd").string()));
    EXPECT_EQ(r.GetSectorCount(), 56u);
    uint8_t raw[2352], user[2048];
    for (uint32_t lba = 0; lba < 56; ++lba) {
        // Eight sectors share a hunk: LBA 50 is frame 2 of hunk 6 and so must equal frame 2 of h2.
        const std::vector<uint8_t>& hk = *want[lba / 8];
        ASSERT_TRUE(r.ReadRawSector(lba, raw));
        EXPECT_EQ(std::memcmp(raw, &hk[(lba % 8) * 2448], 2352), 0) << lba;
        ASSERT_TRUE(r.ReadSector(lba, user));
        // User data starts at byte 24 of a Mode 2 Form 1 sector, after 12 sync, 4 header and 8
        // subheader bytes.
        EXPECT_EQ(std::memcmp(user, &hk[(lba % 8) * 2448 + 24], 2048), 0) << lba;
    }
}

// The plain codecs compress the whole hunk as one stream, with no ECC bitmap and no separate
// sub-channel part.
TEST(ChdContainer, PlainZlibAndLzmaHunks) {
    std::vector<uint8_t> a = pattern_bytes(4096, 1), b = pattern_bytes(4096, 2);
    ChdPlan plan;
    plan.compressors[0] = CHD_CODEC_ZLIB;
    plan.compressors[1] = CHD_CODEC_LZMA;
    // The container accepts this hunk size, but 4096 is not a multiple of 2448, so the disc reader
    // has to refuse the same file at the end.
    plan.hunk_bytes = 4096;
    plan.unit_bytes = 512;
    plan.hunks = {coded(0, a, deflate_raw(a)), coded(1, b, lzma_raw(b))};
    std::vector<uint8_t> file = build_chd(plan);
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open_memory(file.data(), file.size(), &chd), CHDERR_NONE) << chd_last_error_detail();
    std::vector<uint8_t> out(4096);
    ASSERT_EQ(chd_read(chd, 0, out.data()), CHDERR_NONE);
    EXPECT_EQ(out, a);
    ASSERT_EQ(chd_read(chd, 1, out.data()), CHDERR_NONE);
    EXPECT_EQ(out, b);
    chd_close(chd);
    // A disc image needs whole 2448-byte frames per hunk.
    TempDir t;
    write_bytes(t / "p.chd", file);
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open((t / "p.chd").string()));
}

TEST(ChdContainer, Metadata) {
    std::vector<uint8_t> h0 = frames(0), h1 = frames(8);
    ChdPlan plan;
    plan.hunks = {stored_hunk(h0), stored_hunk(h1)};
    // An entry that is not a track comes first, so a lookup by tag has to skip it and count its
    // index among matching entries.
    plan.metadata = {{CHD_MAKE_TAG('G', 'D', 'D', 'D'), "geometry"},
                     {CDROM_TRACK_METADATA_TAG, "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:5"},
                     {CDROM_TRACK_METADATA_TAG, "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:3"}};
    std::vector<uint8_t> file = build_chd(plan);
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open_memory(file.data(), file.size(), &chd), CHDERR_NONE) << chd_last_error_detail();
    char buf[64] = {};
    uint32_t len = 0, tag = 0;
    uint8_t flags = 0;
    // Index 1 is the second entry with this tag. The 10-byte buffer gets a cut copy without a
    // terminator, while len still reports the whole entry including its terminating zero.
    ASSERT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, 1, buf, 10, &len, &tag, &flags), CHDERR_NONE);
    EXPECT_EQ(std::string(buf, 10), "TRACK:2 TY");
    EXPECT_EQ(len, std::strlen("TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:3") + 1);
    EXPECT_EQ(tag, CDROM_TRACK_METADATA_TAG);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, 2, buf, 64, &len, nullptr, nullptr), CHDERR_METADATA_NOT_FOUND);
    EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 0, buf, 64, &len, nullptr, nullptr), CHDERR_METADATA_NOT_FOUND);
    // With the wildcard tag the index counts entries of any kind, so 0 is the geometry entry.
    ASSERT_EQ(chd_get_metadata(chd, CHD_METADATA_ANY_TAG, 0, buf, 64, &len, &tag, nullptr), CHDERR_NONE);
    EXPECT_EQ(std::string(buf), "geometry");
    chd_close(chd);

    // The old track entries give tracks without pregaps; the audio frames come back swapped.
    TempDir t;
    write_bytes(t / "m.chd", file);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "m.chd").string()));
    ASSERT_EQ(r.TrackCount(), 2);
    // Track 1 has 5 frames that occupy 8 in the file. The padding takes no disc addresses, so
    // track 2 starts at LBA 5 although its data begins at frame 8.
    EXPECT_EQ(r.TrackStartLBA(2), 5u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_EQ(r.GetSectorCount(), 8u);
    uint8_t raw[2352];
    ASSERT_TRUE(r.ReadRawSector(4, raw));
    EXPECT_EQ(std::memcmp(raw, &h0[4 * 2448], 2352), 0);
    // Track 2 starts at frame 8 (a 4-frame boundary), stored big-endian: read back swapped.
    ASSERT_TRUE(r.ReadRawSector(5, raw));
    for (int i = 0; i < 2352; i += 2) {
        ASSERT_EQ(raw[i], h1[i + 1]) << i;
        ASSERT_EQ(raw[i + 1], h1[i]) << i;
    }
}

// Frames that carry their own number, for checking which frame a sector comes from.
std::vector<ChdHunkPlan> numbered_hunks(uint32_t frames_total) {
    // Rounds up to whole hunks: 1268 frames give 159 hunks holding 1272 numbered frames. The
    // number is stored low byte first, so frame 1004 (0x03EC) puts 0xEC at byte 100 and 0x03 at
    // byte 101.
    std::vector<ChdHunkPlan> hunks;
    for (uint32_t first = 0; first < frames_total; first += kFrames) {
        std::vector<uint8_t> hunk(kHunk, 0);
        for (uint32_t f = 0; f < kFrames; ++f) {
            hunk[f * 2448 + 100] = static_cast<uint8_t>(first + f);
            hunk[f * 2448 + 101] = static_cast<uint8_t>((first + f) >> 8);
        }
        hunks.push_back(stored_hunk(hunk));
    }
    return hunks;
}

// The failure value cannot be mistaken for a frame number, which has 16 bits. A result of 0 is
// ambiguous: it stands for frame 0 and also for a zero-filled pregap sector.
uint32_t frame_of(PS1::ISOReader& r, uint32_t lba) {
    uint8_t raw[2352];
    if (!r.ReadRawSector(lba, raw)) return 0xFFFFFFFF;
    return raw[100] | (raw[101] << 8);
}

TEST(ChdContainer, TrackLayoutPregapsAndFrameAlignment) {
    ChdPlan plan;
    // Track 1's 1001 frames are padded to 1004, track 2's 160 reach 1164 and track 3's 100 reach
    // 1264, which leaves four frames spare.
    plan.hunks = numbered_hunks(1004 + 160 + 4 + 100);
    {
        // Stored pregap (V...): inside the track's frames.
        plan.metadata = {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE2_RAW", 1001)},
                         {CDROM_TRACK_METADATA2_TAG, cht2(2, "MODE2_RAW", 160, 150, "VMODE2_RAW")},
                         {CDROM_TRACK_METADATA2_TAG, cht2(3, "MODE2_RAW", 100, 75, "MODE2_RAW")}};
        TempDir t;
        write_bytes(t / "l.chd", build_chd(plan));
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "l.chd").string()));
        ASSERT_EQ(r.TrackCount(), 3);
        EXPECT_EQ(r.TrackPregapLBA(2), 1001u);
        EXPECT_EQ(r.TrackStartLBA(2), 1151u);
        EXPECT_EQ(frame_of(r, 1000), 1000u);
        EXPECT_EQ(frame_of(r, 1001), 1004u);  // the second track's frames start on a 4-frame boundary
        // The stored pregap does take up file frames: 1004 + 150 = 1154.
        EXPECT_EQ(frame_of(r, 1151), 1154u);
        // Unstored pregap: zeros that take no frames.
        EXPECT_EQ(r.TrackPregapLBA(3), 1161u);
        EXPECT_EQ(r.TrackStartLBA(3), 1236u);
        EXPECT_EQ(frame_of(r, 1161), 0u);
        EXPECT_EQ(frame_of(r, 1235), 0u);
        // The 75 generated sectors move the LBA but not the file position, so LBA 1161 + 75 = 1236
        // reads frame 1164, the first after track 2.
        EXPECT_EQ(frame_of(r, 1236), 1164u);
        // The total is 1001 + 160 + 75 + 100 = 1336, which makes LBA 1336 the first one past the
        // end.
        EXPECT_EQ(r.GetSectorCount(), 1336u);
        EXPECT_EQ(frame_of(r, 1336), 0xFFFFFFFFu);
    }
}

TEST(ChdContainer, TrackMetadataThatIsRefused) {
    struct Case {
        const char* what;
        std::vector<ChdMetaPlan> meta;
    };
    // The image holds 16 frames, so 17 is the smallest count that is too large. 2,000,000,000
    // frames of 2448 bytes do not fit in 32 bits, so a size check done in 32-bit arithmetic could
    // wrap and accept them.
    const Case cases[] = {
        {"no track metadata", {}},
        {"first track numbered 2", {{CDROM_TRACK_METADATA2_TAG, cht2(2, "MODE1_RAW", 8)}}},
        {"unknown type", {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE3", 8)}}},
        {"lower-case type", {{CDROM_TRACK_METADATA2_TAG, cht2(1, "mode1_raw", 8)}}},
        {"zero frames", {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE1_RAW", 0)}}},
        {"more frames than stored", {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE1_RAW", 17)}}},
        {"huge frame count", {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE1_RAW", 2000000000)}}},
        {"huge unstored pregap", {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE1_RAW", 8, 2147483000, "MODE1")}}},
        {"malformed", {{CDROM_TRACK_METADATA2_TAG, "TRACK:1 TYPE:MODE1_RAW FRAMES:8"}}},
        {"malformed old form", {{CDROM_TRACK_METADATA_TAG, "TRACK:1 TYPE:MODE1_RAW"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChdPlan plan;
        plan.hunks = numbered_hunks(16);
        plan.metadata = c.meta;
        TempDir t;
        write_bytes(t / "bad.chd", build_chd(plan));
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open((t / "bad.chd").string()));
        // A refused file must also leave the reader closed, not half set up.
        EXPECT_FALSE(r.IsOpen());
    }
}

TEST(ChdContainer, DamagedAndUnsupportedFilesAreRefused) {
    std::vector<uint8_t> h0 = frames(0), h1 = frames(8);
    ChdPlan good;
    good.compressors[0] = CHD_CODEC_CD_ZLIB;
    good.hunks = {coded(0, h0, cd_payload(h0, 0x0F, deflate_raw, deflate_raw)), stored_hunk(h1)};
    good.metadata = {{CDROM_TRACK_METADATA2_TAG, cht2(1, "MODE2_RAW", 16)}};
    ChdLayout lay;
    // build_chd reports where the map, the metadata and the first payload landed. The damage
    // functions below use those offsets and capture lay by reference, so it has to outlive the
    // table.
    const std::vector<uint8_t> base = build_chd(good, &lay);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        chd_error err;
        const char* detail;
    };
    // Overwrites n bytes with v in big-endian order, as CHD stores its numbers: be(f, 12, 4, 4)
    // puts 00 00 00 04 into the version field.
    auto be = [](std::vector<uint8_t>& f, size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    };
    // Fixed offsets refer to the version 5 header: 12 version, 16 the codec slots, 32 logical
    // size, 40 map offset, 48 metadata offset, 56 hunk size, 60 unit size, and 110 inside the
    // parent SHA-1. Within the map, the length is at 0, the first payload offset at 4 and the CRC
    // at 10.
    const Case cases[] = {
        {"not a CHD", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, CHDERR_INVALID_FILE, "signature"},
        {"version 4", [&](std::vector<uint8_t>& f) { be(f, 12, 4, 4); }, CHDERR_UNSUPPORTED_VERSION, "version 4"},
        {"version 6", [&](std::vector<uint8_t>& f) { be(f, 12, 6, 4); }, CHDERR_UNSUPPORTED_VERSION, "only version 5"},
        {"parent", [](std::vector<uint8_t>& f) { f[110] = 1; }, CHDERR_REQUIRES_PARENT, "parent"},
        {"hunk size 0", [&](std::vector<uint8_t>& f) { be(f, 56, 0, 4); }, CHDERR_INVALID_FILE, "hunk size"},
        {"hunk size 1 GiB", [&](std::vector<uint8_t>& f) { be(f, 56, 1u << 30, 4); }, CHDERR_INVALID_FILE, "hunk size"},
        {"unit size 0", [&](std::vector<uint8_t>& f) { be(f, 60, 0, 4); }, CHDERR_INVALID_FILE, "unit size"},
        {"a petabyte of hunks", [&](std::vector<uint8_t>& f) { be(f, 32, 1ull << 50, 8); }, CHDERR_INVALID_FILE, "hunk count"},
        {"no data", [&](std::vector<uint8_t>& f) { be(f, 32, 0, 8); }, CHDERR_INVALID_FILE, "no data"},
        {"map never written", [&](std::vector<uint8_t>& f) { be(f, 40, 0, 8); }, CHDERR_INVALID_FILE, "incomplete"},
        {"map beyond the end", [&](std::vector<uint8_t>& f) { be(f, 40, f.size() + 10, 8); }, CHDERR_INVALID_FILE, "beyond"},
        {"codec avhu", [&](std::vector<uint8_t>& f) { be(f, 16, 0x61766875, 4); }, CHDERR_NOT_SUPPORTED, "'avhu'"},
        {"codec slots with a gap", [&](std::vector<uint8_t>& f) { be(f, 24, CHD_CODEC_ZLIB, 4); }, CHDERR_INVALID_FILE, "gap"},
        {"map CRC", [&](std::vector<uint8_t>& f) { f[lay.map_offset + 10] ^= 1; }, CHDERR_INVALID_FILE, "CRC-16"},
        {"map length beyond the file", [&](std::vector<uint8_t>& f) { be(f, lay.map_offset, 0xFFFFFFF0u, 4); },
         CHDERR_INVALID_FILE, "truncated"},
        {"map shorter than the hunks need", [&](std::vector<uint8_t>& f) {
             // The map now claims 9 bytes and the file ends right after its 16-byte header and
             // those 9. The map is therefore complete by its own length but too short to describe
             // the hunks.
             be(f, lay.map_offset, 9, 4);
             f.resize(lay.map_offset + 16 + 9);
         }, CHDERR_INVALID_FILE, ""},
        {"payload beyond the end", [&](std::vector<uint8_t>& f) { be(f, lay.map_offset + 4, f.size(), 6); },
         CHDERR_INVALID_FILE, ""},
        {"metadata beyond the end", [&](std::vector<uint8_t>& f) { be(f, 48, f.size() - 4, 8); }, CHDERR_INVALID_FILE,
         "metadata"},
        {"metadata loop", [&](std::vector<uint8_t>& f) { be(f, lay.meta_offset + 8, lay.meta_offset, 8); }, CHDERR_INVALID_FILE,
         "too long"},
        {"metadata length beyond the end", [&](std::vector<uint8_t>& f) { be(f, lay.meta_offset + 5, 0xFFFFFF, 3); },
         CHDERR_INVALID_FILE, "truncated"},
        {"truncated header", [](std::vector<uint8_t>& f) { f.resize(60); }, CHDERR_INVALID_FILE, ""},
        {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }, CHDERR_INVALID_FILE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so one patch cannot hide the effect of the next.
        std::vector<uint8_t> f = base;
        c.damage(f);
        // The non-null start value shows that a failed open stores null itself; the pointer is
        // never followed.
        chd_file* chd = reinterpret_cast<chd_file*>(1);
        EXPECT_EQ(chd_open_memory(f.data(), f.size(), &chd), c.err);
        EXPECT_EQ(chd, nullptr);
        EXPECT_NE(std::string(chd_last_error_detail()).find(c.detail), std::string::npos) << chd_last_error_detail();
    }

    {
        // A forward self reference could loop; it is refused.
        ChdPlan s = good;
        // The base plan has hunks 0 and 1, so this one is number 2 and points ahead to number 3.
        s.hunks.push_back(ChdHunkPlan{5, {}, 0, 3});
        s.hunks.push_back(stored_hunk(h1));
        std::vector<uint8_t> f = build_chd(s);
        chd_file* chd = nullptr;
        EXPECT_EQ(chd_open_memory(f.data(), f.size(), &chd), CHDERR_INVALID_FILE);
    }
    {
        // Damaged hunk bytes: the file opens, the hunk read fails, the reader stays usable.
        std::vector<uint8_t> f = base;
        // Byte 10 lies beyond the 3-byte prefix, inside the compressed base stream. The map is
        // untouched, so the damage shows only when the hunk is read.
        f[lay.first_payload + 10] ^= 0xFF;
        f[lay.first_payload + 11] ^= 0xFF;
        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open_memory(f.data(), f.size(), &chd), CHDERR_NONE);
        std::vector<uint8_t> out(kHunk);
        EXPECT_EQ(chd_read(chd, 0, out.data()), CHDERR_DECOMPRESSION_ERROR);
        EXPECT_EQ(chd_read(chd, 1, out.data()), CHDERR_NONE);
        EXPECT_EQ(out, h1);
        chd_close(chd);
        TempDir t;
        write_bytes(t / "d.chd", f);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "d.chd").string()));
        uint8_t raw[2352];
        EXPECT_FALSE(r.ReadRawSector(0, raw));
        EXPECT_TRUE(r.ReadRawSector(8, raw));
        // Sectors 0 and 1 share the damaged hunk 0. This read follows a good one from hunk 1, so
        // it must fail again and not return bytes left over from either earlier read.
        EXPECT_FALSE(r.ReadRawSector(1, raw));
    }
    {
        // A hunk whose stored CRC does not match its data.
        ChdPlan s = good;
        // Hunk 1 is stored uncompressed, so no decoder can object to it and the CRC comparison has
        // to catch the mismatch.
        s.hunks[1].crc ^= 0x0101;
        std::vector<uint8_t> f = build_chd(s);
        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open_memory(f.data(), f.size(), &chd), CHDERR_NONE);
        std::vector<uint8_t> out(kHunk);
        EXPECT_EQ(chd_read(chd, 1, out.data()), CHDERR_DECOMPRESSION_ERROR);
        EXPECT_NE(std::string(chd_last_error_detail()).find("CRC-16"), std::string::npos);
        chd_close(chd);
    }
    chd_file* chd = nullptr;
    EXPECT_EQ(chd_open("/nonexistent/x.chd", CHD_OPEN_READ, nullptr, &chd), CHDERR_FILE_NOT_FOUND);
    // The path is as missing as before, but now the mode is refused: the parameter error shows
    // that the mode is checked before the file is looked for.
    EXPECT_EQ(chd_open("/nonexistent/x.chd", 2, nullptr, &chd), CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(chd_read(nullptr, 0, nullptr), CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(chd_get_header(nullptr), nullptr);
    // Closing null must do nothing.
    chd_close(nullptr);
    EXPECT_STREQ(chd_error_string(CHDERR_METADATA_NOT_FOUND), "can't find metadata");
}

TEST(ChdContainer, TruncatedChdmanFilesNeverCrash) {
    TempDir t;
    write_bytes(t / "d.bin", pattern_bytes(2352 * 200, 3));
    write_text(t / "d.cue", "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    for (const char* codec : {"cdzl", "cdfl", "cdlz"}) {
        SCOPED_TRACE(codec);
        ASSERT_TRUE(make_chd(t / "d.cue", t / "d.chd", codec));
        std::vector<uint8_t> full = read_bytes(t / "d.chd");
        size_t refused = 0;
        // Steps of 331 bytes put the cuts at varied places in the file without trying each length.
        for (size_t len = 0; len < full.size(); len += 331) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
            chd_file* chd = nullptr;
            if (chd_open_memory(cut.data(), cut.size(), &chd) != CHDERR_NONE) {
                ++refused;
                continue;
            }
            std::vector<uint8_t> out(chd_get_header(chd)->hunkbytes);
            // The results are ignored on purpose: a hunk of a cut file may fail to decode, but
            // reading it must not crash.
            for (uint32_t i = 0; i < chd_get_header(chd)->totalhunks; ++i) chd_read(chd, i, out.data());
            chd_close(chd);
        }
        // The map sits at the end, so every cut file is refused at open.
        EXPECT_EQ(refused, (full.size() + 330) / 331);
    }
}

}  // namespace
