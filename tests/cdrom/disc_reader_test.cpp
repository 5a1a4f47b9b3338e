// The disc image reader on raw, cooked and cue-sheet images built by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/cd_sector.h"
#include "cdrom/iso_api.h"
#include "cdrom/iso_reader.h"
#include "support/disc_builder.h"

using namespace disc_test;

namespace {

// The tests write images and cue sheets into a temporary folder, open them with PS1::ISOReader or
// the iso_ functions, and compare counts, track starts, segments and bytes with values worked out
// from the layout. Files have to be complete before Open, since sizes and sync bytes decide how an
// image is read. Raw images carry a pattern derived from the LBA, so a read through a cue sheet
// can be checked across file borders without keeping the source bytes. Failure tests also look at
// the state a reader is left in.
void sized_file(const fs::path& p, uintmax_t size) {
    write_text(p, "");
    fs::resize_file(p, size);
}

// Raw sectors whose bytes name their LBA, so misplaced reads show.
std::vector<uint8_t> raw_sectors(uint32_t count, uint32_t first_lba, bool sync) {
    std::vector<uint8_t> v(static_cast<size_t>(count) * 2352);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* s = &v[static_cast<size_t>(i) * 2352];
        // Byte b of a sector is (LBA * 7 + b) modulo 256: byte 100 of LBA 1000 is 7100 modulo 256,
        // or 188. As 7 is odd, two sectors share a pattern only when their LBAs differ by a
        // multiple of 256.
        for (int b = 0; b < 2352; ++b) s[b] = static_cast<uint8_t>((first_lba + i) * 7 + b);
        // The sync pattern replaces the first 12 bytes, so pattern checks have to look further in,
        // such as at byte 100.
        if (sync) std::memcpy(s, cd_sector::kSync, 12);
    }
    return v;
}

TEST(DiscReader, RawOrCookedBySizeAndSync) {
    struct Case {
        const char* what;
        size_t size;
        bool sync;
        bool raw;
        uint32_t sectors;
    };
    // 301056 is the smallest size that divides evenly both ways, 128 * 2352 and 147 * 2048, so
    // there the sync pattern decides. The size 10340 fits neither, is read as 2048-byte sectors,
    // and its last 100 bytes are not counted.
    const Case cases[] = {
        {"multiple of 2352 only", 2352 * 5, false, true, 5},
        {"multiple of 2048 only", 2048 * 5, false, false, 5},
        {"trailing partial sector", 2048 * 5 + 100, false, false, 5},
        {"both, with sync", 301056, true, true, 128},
        {"both, without sync", 301056, false, false, 147},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::vector<uint8_t> bytes = pattern_bytes(c.size, 3);
        if (c.sync) std::memcpy(bytes.data(), cd_sector::kSync, 12);
        write_bytes(t / "x.img", bytes);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "x.img").string()));
        EXPECT_EQ(r.GetSectorCount(), c.sectors);
        uint8_t user[2048], raw[2352];
        ASSERT_TRUE(r.ReadSector(2, user));
        // User data of a raw sector starts after 12 sync, 4 header and 8 subheader bytes. Sector 2
        // is thus expected at 4728 in a raw image and at 4096 in a cooked one.
        size_t off = c.raw ? 2 * 2352 + 24 : 2 * 2048;
        EXPECT_EQ(std::memcmp(user, &bytes[off], 2048), 0);
        EXPECT_EQ(r.ReadRawSector(2, raw), c.raw);
        if (c.raw) {
            EXPECT_EQ(std::memcmp(raw, &bytes[2 * 2352], 2352), 0);
        }
        // Sectors count from 0, so the count itself is the first LBA out of range.
        EXPECT_FALSE(r.ReadSector(c.sectors, user));
        // The reader stays usable after a failed read.
        EXPECT_TRUE(r.ReadSector(0, user));
        void* h = iso_open((t / "x.img").string().c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(iso_read_raw_sector(h, 2, raw, 2352), c.raw ? 1 : 0);
        // A buffer one byte too small for a raw sector is refused rather than filled in part. By
        // contrast, a length of 0 for a user data read still returns 1.
        EXPECT_EQ(iso_read_raw_sector(h, 2, raw, 2351), 0);
        EXPECT_EQ(iso_read_sector(h, 2, user, 0), 1);
        EXPECT_EQ(iso_read_sector(h, -1, user, 2048), 0);
        iso_close(h);
    }
}

TEST(DiscReader, CueSegmentsAndTracks) {
    TempDir t;
    write_bytes(t / "a.bin", raw_sectors(1000, 0, true));
    write_bytes(t / "b.bin", raw_sectors(500, 1000, false));
    write_bytes(t / "c.bin", raw_sectors(300, 1500, false));
    // The files are laid end to end: a.bin covers LBAs 0 to 999, b.bin 1000 to 1499 and c.bin 1500
    // to 1799. Cue times count from the start of their own file, at 75 frames a second, so track
    // 2's INDEX 01 of 00:02:00 is 1000 + 150 = 1150.
    write_text(t / "disc.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n"
               "FILE \"c.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:10\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "disc.cue").string()));
    EXPECT_EQ(r.GetSectorCount(), 1800u);
    EXPECT_EQ(r.GetBinPath(), (t / "a.bin").string());
    ASSERT_EQ(r.TrackCount(), 3);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(2), 1000u);
    EXPECT_EQ(r.TrackStartLBA(2), 1150u);
    EXPECT_EQ(r.TrackStartLBA(3), 1510u);
    // Track 3 has no INDEX 00, so its pregap position equals its start, 1500 + 10.
    EXPECT_EQ(r.TrackPregapLBA(3), 1510u);
    EXPECT_TRUE(r.TrackIsAudio(3));
    // An unknown track number gives 0 or false and no error. As 0 is also the true start of track
    // 1, callers need TrackCount to tell the two apart.
    EXPECT_EQ(r.TrackStartLBA(7), 0u);
    EXPECT_EQ(r.TrackPregapLBA(7), 0u);
    EXPECT_FALSE(r.TrackIsAudio(7));
    const PS1::BinSegment* seg = r.SegmentForLBA(1499);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->start_lba, 1000);
    EXPECT_EQ(seg->sector_count, 500u);
    EXPECT_EQ(r.SegmentForLBA(1800), nullptr);
    // These are the first and last sectors of each file, where an error of one in the segment
    // borders would show.
    for (uint32_t lba : {0u, 999u, 1000u, 1499u, 1500u, 1799u}) {
        uint8_t raw[2352];
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
        EXPECT_EQ(raw[100], static_cast<uint8_t>(lba * 7 + 100)) << lba;
    }
}

// A track file that the cue sheet gives 2352-byte sectors is raw also when it was cut short:
// its last, partial sector is left out and the segment says how many bytes that sector lacks.
// Without such a mode, and for a file that reads whole as 2048-byte sectors and has no sync
// pattern, the size rule holds as for any image.
TEST(DiscReader, CutShortTrackFilesOfRawModes) {
    struct Case {
        const char* what;
        const char* mode;  // of the file's one track; two words for two tracks
        size_t size;
        bool sync;
        bool raw;
        uint32_t sectors;
        // Bytes the partial last sector lacks to reach 2352; 0 for whole files and for images read
        // as 2048-byte sectors.
        uint32_t missing;
    };
    // 20 * 2352 - 608 is 46432 bytes: 19 whole raw sectors take 44688, and the remaining 1744 are
    // 608 short of another. Read as 2048-byte sectors the same file has 22.
    const size_t cut = 20 * 2352 - 608;
    const Case cases[] = {
        {"MODE2/2352 608 bytes short", "MODE2/2352", cut, true, true, 19, 608},
        {"MODE1/2352 608 bytes short", "MODE1/2352", cut, true, true, 19, 608},
        {"audio 2252 bytes short", "AUDIO", 19 * 2352 + 100, false, true, 19, 2252},
        {"lower-case mode word", "mode2/2352", cut, true, true, 19, 608},
        {"whole raw file", "MODE2/2352", 20 * 2352, true, true, 20, 0},
        {"2048-byte mode", "MODE1/2048", cut, false, false, cut / 2048, 0},
        {"2336-byte mode", "MODE2/2336", cut, true, false, cut / 2048, 0},
        {"modes of both sizes", "MODE2/2352 MODE1/2048", cut, true, false, cut / 2048, 0},
        {"whole as 2048-byte sectors, no sync", "MODE2/2352", 2048 * 10, false, false, 10, 0},
        {"whole as 2048-byte sectors, with sync", "MODE2/2352", 2048 * 10, true, true, 8, 2352 - (2048 * 10 - 8 * 2352)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        // 21 sectors are 49392 bytes, more than any size in the table, so the resize below always
        // cuts and never pads with zeros.
        std::vector<uint8_t> bytes = raw_sectors(21, 0, c.sync);
        bytes.resize(c.size);
        write_bytes(t / "cut.bin", bytes);
        std::string cue = "FILE \"cut.bin\" BINARY\n";
        std::string modes = c.mode;
        // Each word of the mode string becomes a track of the same file, with INDEX 01 at frame 0
        // for the first and frame 1 for the second, so two tracks do not share a start.
        for (int n = 1; !modes.empty(); ++n) {
            const size_t blank = modes.find(' ');
            cue += " TRACK 0" + std::to_string(n) + " " + modes.substr(0, blank) + "\n  INDEX 01 00:00:0" +
                   std::to_string(n - 1) + "\n";
            modes = blank == std::string::npos ? "" : modes.substr(blank + 1);
        }
        write_text(t / "disc.cue", cue);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "disc.cue").string()));
        EXPECT_EQ(r.GetSectorCount(), c.sectors);
        // Segments follow files, not tracks: the row with two modes still has a single segment,
        // and so a single sector size for both tracks.
        ASSERT_EQ(r.GetSegments().size(), 1u);
        EXPECT_EQ(r.GetSegments()[0].raw, c.raw);
        EXPECT_EQ(r.GetSegments()[0].missing_bytes, c.missing);
        uint8_t user[2048], raw[2352];
        const uint32_t last = c.sectors - 1;
        ASSERT_TRUE(r.ReadSector(last, user));
        const size_t off = c.raw ? last * 2352 + 24 : last * 2048;
        EXPECT_EQ(std::memcmp(user, &bytes[off], 2048), 0);
        EXPECT_EQ(r.ReadRawSector(last, raw), c.raw);
        // The cut sector lies directly after the last whole one and must fail to read rather than
        // return a part.
        EXPECT_FALSE(r.ReadSector(c.sectors, user));
    }
}

// Later files start where a cut file's whole sectors end.
TEST(DiscReader, TracksAfterACutFile) {
    TempDir t;
    std::vector<uint8_t> a = raw_sectors(30, 0, true);
    a.resize(a.size() - 608);
    write_bytes(t / "a.bin", a);
    // The pattern starts at 29 because a.bin, 608 bytes short of 30 sectors, contributes 29 whole
    // ones. That places track 2 at 29 + 2 = 31 and gives 29 + 10 = 39 sectors in total.
    write_bytes(t / "b.bin", raw_sectors(10, 29, false));
    write_text(t / "disc.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:02\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "disc.cue").string()));
    EXPECT_EQ(r.GetSectorCount(), 39u);
    EXPECT_EQ(r.TrackStartLBA(2), 31u);
    ASSERT_EQ(r.GetSegments().size(), 2u);
    EXPECT_EQ(r.GetSegments()[0].missing_bytes, 608u);
    EXPECT_EQ(r.GetSegments()[1].missing_bytes, 0u);
    // The last sector of a.bin, then the first and last of b.bin.
    for (uint32_t lba : {28u, 29u, 38u}) {
        uint8_t raw[2352];
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
        EXPECT_EQ(raw[100], static_cast<uint8_t>(lba * 7 + 100)) << lba;
    }
}

TEST(DiscReader, OpenFailuresLeaveTheReaderClosed) {
    struct Case {
        const char* what;
        const char* cue;
    };
    const Case cases[] = {
        {"second FILE missing", "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"gone.bin\" BINARY\n"},
        {"WAVE file", "FILE \"a.bin\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"no FILE", "REM empty\n"},
        {"empty track file", "FILE \"empty.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"a directory as track file", "FILE \"dir\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
    };
    TempDir t;
    write_bytes(t / "a.bin", raw_sectors(20, 0, true));
    write_text(t / "empty.bin", "");
    fs::create_directories(t / "dir");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(t / "bad.cue", c.cue);
        PS1::ISOReader r;
        // A good image is opened first, so the checks below prove that a failed Open also drops
        // the earlier image instead of leaving its tracks and sectors in place.
        ASSERT_TRUE(r.Open((t / "a.bin").string()));
        EXPECT_FALSE(r.Open((t / "bad.cue").string()));
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.GetSectorCount(), 0u);
        EXPECT_EQ(r.TrackCount(), 0);
        EXPECT_EQ(r.GetBinPath(), "");
        uint8_t buf[2352];
        EXPECT_FALSE(r.ReadSector(0, buf));
        bool valid = false;
        EXPECT_FALSE(r.ReadSubChannelQ(0, buf, &valid));
        EXPECT_EQ(iso_open((t / "bad.cue").string().c_str()), nullptr);
    }
    PS1::ISOReader r;
    // The same refusals hold without a cue sheet, when the directory, missing file or empty file
    // is passed directly.
    EXPECT_FALSE(r.Open((t / "dir").string()));
    EXPECT_FALSE(r.Open((t / "missing.bin").string()));
    EXPECT_FALSE(r.Open((t / "empty.bin").string()));
    // More files than a CD has tracks.
    std::string many;
    // A CD has at most 99 tracks. The file a.bin exists, so a missing reference is not what makes
    // this sheet fail.
    for (int i = 0; i < 100; ++i) many += "FILE \"a.bin\" BINARY\n";
    write_text(t / "many.cue", many);
    EXPECT_FALSE(r.Open((t / "many.cue").string()));
}

TEST(DiscReader, SingleImagesHaveOneDataTrack) {
    TempDir t;
    write_bytes(t / "x.iso", pattern_bytes(2048 * 20, 1));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "x.iso").string()));
    ASSERT_EQ(r.TrackCount(), 1);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    // Close clears the track table too: the count falls from 1 to 0.
    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.TrackCount(), 0);
}

TEST(DiscReader, NullHandlesOfTheCApi) {
    uint8_t buf[2352];
    int out = 7;
    EXPECT_EQ(iso_open(nullptr), nullptr);
    iso_close(nullptr);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &out), 0);
    EXPECT_EQ(iso_sector_count(nullptr), 0);
    // A null handle reports one track, unlike a closed ISOReader, which reports 0.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    // The failed Q read left the caller's variable alone.
    EXPECT_EQ(out, 7);
}

TEST(DiscReader, SubChannelQ) {
    TempDir t;
    write_bytes(t / "a.bin", raw_sectors(10, 0, true));
    write_bytes(t / "b.bin", raw_sectors(10, 10, false));
    // Tracks numbered 2 and 3 only: LBAs before track 2 count as track 1, which does not exist.
    write_text(t / "odd.cue",
               "FILE \"a.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:05\n"
               "FILE \"b.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n");
    write_bytes(t / "one.iso", pattern_bytes(2048 * 20, 1));
    struct Row {
        const char* image;
        uint32_t lba;
        // Bytes 0 to 9 as expected from the reader: control and address, track, index, three bytes
        // of time within the track, three of absolute time, and a zero. Times are in BCD.
        uint8_t q[10];
    };
    // Absolute time is the LBA plus 150 frames. For LBA 13499 the track time is 02:59:74 and the
    // absolute time 13649 frames, or 03:01:74. In odd.cue, LBA 12 is 2 frames into track 3, which
    // starts at 10. LBAs past the 20 sectors of one.iso still succeed, so Q comes from the track
    // table and not from image data.
    const Row rows[] = {
        {"one.iso", 0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
        {"one.iso", 4500, {0x41, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00}},
        {"one.iso", 4499 + 75 * 60 * 2, {0x41, 0x01, 0x01, 0x02, 0x59, 0x74, 0x03, 0x01, 0x74, 0x00}},
        {"odd.cue", 2, {0x41, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x02, 0x02, 0x00}},  // no track 1: rel = lba
        {"odd.cue", 7, {0x41, 0x02, 0x01, 0x00, 0x00, 0x02, 0x00, 0x02, 0x07, 0x00}},
        {"odd.cue", 12, {0x01, 0x03, 0x01, 0x00, 0x00, 0x02, 0x00, 0x02, 0x12, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.image) + " " + std::to_string(row.lba));
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / row.image).string()));
        uint8_t q[12];
        bool valid = false;
        ASSERT_TRUE(r.ReadSubChannelQ(row.lba, q, &valid));
        EXPECT_TRUE(valid);
        EXPECT_EQ(std::memcmp(q, row.q, 10), 0);
        // Check word: CRC-16 (0x1021, initial 0, MSB first) of bytes 0-9, inverted, low byte first.
        uint16_t crc = 0;
        for (int i = 0; i < 10; ++i) {
            for (int b = 7; b >= 0; --b) {
                // The outgoing top bit is combined with the next message bit, so no extra zero
                // bits need to be fed in after the last byte.
                bool top = ((crc >> 15) & 1) != (((q[i] >> b) & 1) != 0);
                crc = static_cast<uint16_t>(crc << 1);
                if (top) crc ^= 0x1021;
            }
        }
        crc = static_cast<uint16_t>(~crc);
        EXPECT_EQ(q[10], crc & 0xFF);
        EXPECT_EQ(q[11], crc >> 8);
        EXPECT_FALSE(r.ReadSubChannelQ(row.lba, nullptr, &valid));
        EXPECT_FALSE(r.ReadSubChannelQ(row.lba, q, nullptr));
    }
    // LBA 0 of a one-track data disc, check bytes from python's binascii.crc_hqx.
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "one.iso").string()));
    uint8_t q[12];
    bool valid = false;
    ASSERT_TRUE(r.ReadSubChannelQ(0, q, &valid));
    // Fixed values guard against the loop above and the reader sharing the same mistake.
    EXPECT_EQ(q[10], 0x30);
    EXPECT_EQ(q[11], 0x20);
    void* h = iso_open((t / "one.iso").string().c_str());
    int out = -1;
    // The Q buffer must hold all 12 bytes and the validity pointer must be given; either fault
    // returns 0.
    EXPECT_EQ(iso_read_subq(h, 0, q, 11, &out), 0);
    EXPECT_EQ(iso_read_subq(h, 0, q, 12, nullptr), 0);
    EXPECT_EQ(iso_read_subq(h, 0, q, 12, &out), 1);
    EXPECT_EQ(out, 1);
    iso_close(h);
}

TEST(DiscReader, LargeSparseImages) {
    TempDir t;
    // 80 minutes of raw sectors: counted, not read.
    sized_file(t / "big.bin", uintmax_t(360000) * 2352);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "big.bin").string()));
    // 360000 is 80 * 60 * 75. The size, 846720000 bytes, is no multiple of 2048, so the image
    // counts as raw although the extended file holds zeros and no sync pattern.
    EXPECT_EQ(r.GetSectorCount(), 360000u);
    uint8_t raw[2352];
    EXPECT_TRUE(r.ReadRawSector(359999, raw));
    EXPECT_FALSE(r.ReadRawSector(360000, raw));
}

}  // namespace
