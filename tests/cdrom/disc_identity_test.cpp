// Disc identity: TOC fingerprint, ISO9660 probes, boot serial, region, CRC and netplay rules.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "cdrom/disc_identity.h"
#include "support/disc_builder.h"

using namespace disc_test;
using PSXVarnokV4::DiscIdentity;
using PSXVarnokV4::identify_disc;
using PSXVarnokV4::NetplayDiscExpect;

namespace {

// The expected fingerprints are hashed by the external sha256sum program rather than by the code
// under test, so an error in the library's hashing can't hide in both sides of a comparison. The
// program prints 64 hex digits followed by the file name, and substr keeps the digits. Empty
// output gives an empty string, which makes the comparison fail instead of throwing.
std::string sha256sum_text(const std::string& text) {
    TempDir t;
    write_text(t / "toc.txt", text);
    return command_output("sha256sum " + shell_quote((t / "toc.txt").string())).substr(0, 64);
}

// Writes a minimal ISO9660 primary volume descriptor: type 1, the CD001 mark, version 1 and the
// volume name. The caller must leave 2048 bytes after offset, since nothing here checks the size
// of the image.
void put_pvd(std::vector<uint8_t>& img, size_t offset, const std::string& volume) {
    uint8_t* p = &img[offset];
    std::memset(p, 0, 2048);
    p[0] = 1;
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
    // The identifier field is 32 bytes, padded with blanks. A longer volume string would run into
    // the fields behind it.
    std::memset(p + 40, ' ', 32);
    std::memcpy(p + 40, volume.data(), volume.size());
}

// A cooked image: its descriptor at sector 16, text at byte 40000.
fs::path cooked(TempDir& t, const std::string& name, uint32_t sectors, const std::string& text,
                const std::string& volume = "VOL") {
    // Byte 40000 lies in sector 19 (19 * 2048 = 38912), behind the descriptor, which ends at
    // 34816. An image therefore needs at least 20 sectors, and the text must end before the image
    // does, because the copy below isn't bounded.
    std::vector<uint8_t> img(static_cast<size_t>(sectors) * 2048, 0);
    put_pvd(img, 32768, volume);
    std::memcpy(&img[40000], text.data(), text.size());
    write_bytes(t / name, img);
    return t / name;
}

TEST(DiscIdentity, CookedImageOfOneThousandSectors) {
    TempDir t;
    fs::path p = cooked(t, "disc.iso", 1000, "BOOT = cdrom:\\SLUS_012.34;1\n");
    DiscIdentity id = identify_disc(p, "", 0, false, false, nullptr);
    EXPECT_TRUE(id.readable);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_TRUE(id.iso_found);
    EXPECT_EQ(id.tracks, 1u);
    EXPECT_EQ(id.leadout, 1000u);
    // The digest covers this exact text, down to the final newline, so a change in field order,
    // names or line ends changes the fingerprint.
    EXPECT_EQ(id.toc_fingerprint, sha256sum_text("psxvarnok-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n"));
    // The boot name SLUS_012.34 is normalised: the underscore becomes a hyphen and the dot is
    // dropped.
    EXPECT_EQ(id.serial, "SLUS-01234");
    EXPECT_EQ(id.region, "NTSC-U");
    // The empty second argument means no serial is expected. Both flags then stay false although a
    // serial was found on the disc.
    EXPECT_FALSE(id.serial_expected);
    EXPECT_FALSE(id.serial_match);
    // Without netplay requirements (the null last argument), a disc that opens counts as fit for
    // netplay.
    EXPECT_TRUE(id.netplay_ok);
    EXPECT_TRUE(id.error.empty()) << id.error;
    EXPECT_FALSE(id.crc_computed);
    EXPECT_EQ(id.image_crc, 0u);
}

TEST(DiscIdentity, TrackNumbersThatSkipOne) {
    TempDir t;
    std::vector<uint8_t> data(2352 * 30, 0);
    // Sector 16 of a raw image starts at 16 * 2352 = 37632. The 24 bytes added skip the sync
    // pattern, header and subheader of a Mode 2 sector, which puts the descriptor at 37656.
    put_pvd(data, 16 * 2352 + 24, "NUMBERS");
    write_bytes(t / "a.bin", data);
    write_bytes(t / "b.bin", std::vector<uint8_t>(2352 * 20, 0));
    write_text(t / "d.cue",
               "FILE \"a.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:05\n");
    DiscIdentity id = identify_disc(t / "d.cue", "", 0, false, false, nullptr);
    EXPECT_TRUE(id.uses_cue);
    EXPECT_EQ(id.tracks, 2u);
    // The lead-out is the sum of both files: 30 + 20 sectors.
    EXPECT_EQ(id.leadout, 50u);
    // The sheet numbers its tracks 02 and 03, but the entries run from 1 to the track count. Audio
    // track 03, with its pregap and start, therefore has no line in the text, and both entries
    // show zeros.
    EXPECT_EQ(id.toc_fingerprint,
              sha256sum_text("psxvarnok-toc-v1\ntracks=2\nleadout=50\nt=1,a=0,start=0,pregap=0\nt=2,a=0,start=0,pregap=0\n"));
    EXPECT_TRUE(id.iso_found);
    EXPECT_EQ(id.volume_id, "NUMBERS");
}

TEST(DiscIdentity, DescriptorProbesDependOnTheFileSize) {
    struct Case {
        size_t size;
        size_t pvd_at;  // 0: none
        bool found;
    };
    // A probe needs the whole 2048-byte descriptor inside the file. The raw position needs 37656 +
    // 2048 = 39704 bytes, so 39703 fails there, yet the same size still succeeds with a descriptor
    // at 32768. The cooked position needs 32768 + 2048 = 34816 bytes.
    const Case cases[] = {
        {39704, 37656, true}, {39703, 37656, false}, {39703, 32768, true},
        {34816, 32768, true}, {34815, 32768 - 1, false}, {40000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.pvd_at));
        TempDir t;
        std::vector<uint8_t> img(c.size, 0);
        if (c.pvd_at) {
            // put_pvd writes a full 2048 bytes, which may not fit an image that is one byte short.
            // The descriptor is built in a buffer of sufficient size and then cut to the image's
            // length.
            std::vector<uint8_t> big(c.pvd_at + 2048, 0);
            put_pvd(big, c.pvd_at, "PROBE");
            std::memcpy(img.data(), big.data(), std::min(img.size(), big.size()));
        }
        write_bytes(t / "p.img", img);
        DiscIdentity id = identify_disc(t / "p.img", "", 0, false, false, nullptr);
        // A missing file system is not a read failure: the image stays readable, and the problem
        // shows in iso_found and error.
        EXPECT_TRUE(id.readable);
        EXPECT_EQ(id.iso_found, c.found);
        if (!c.found) {
            EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
        }
    }
}

TEST(DiscIdentity, VolumeIdentifierKeepsInnerBlanksAndNuls) {
    TempDir t;
    std::vector<uint8_t> img(40 * 2048, 0);
    // The explicit length of 10 keeps the embedded NUL, where a plain C string would stop after
    // "AB C". Trimming removes the trailing blanks and the tab, leaving six characters with the
    // inner blank and NUL intact.
    put_pvd(img, 32768, std::string("AB C\0D \t  ", 10));
    write_bytes(t / "v.iso", img);
    DiscIdentity id = identify_disc(t / "v.iso", "", 0, false, false, nullptr);
    EXPECT_EQ(id.volume_id, std::string("AB C\0D", 6));
}

TEST(DiscIdentity, BootSerialScanAndRegions) {
    struct Case {
        const char* text;
        const char* expected_serial;
        const char* serial;
        const char* region;
        bool match;
    };
    // The rows cover both slash styles, doubled separators, directories, letter case and a missing
    // version suffix. A candidate that doesn't fit, such as BADNAME, is passed over and the scan
    // goes on. An unknown prefix like ABCD still gives a serial, but an empty region. With no boot
    // serial, the region follows the expected one even if it isn't found in the image. When the
    // two disagree, as in the last row, the region follows the disc.
    const Case cases[] = {
        {"BOOT = cdrom:\\SLES_123.45;1\r\n", "sles-12345", "SLES-12345", "PAL", true},
        {"BOOT=CDROM:/SLPS_012.34;1", "", "SLPS-01234", "NTSC-J", false},
        {"boot = cdrom:\\\\DIR\\SUB/SCUS_944.55;1", "SCUS-94455", "SCUS-94455", "NTSC-U", true},
        {"cdrom:SCED_000.01", "", "SCED-00001", "PAL", false},
        {"cdrom:\\BADNAME;1 and later cdrom:\\SLED_000.11;1", "", "SLED-00011", "PAL", false},
        {"cdrom:\\ABCD_123.45;1", "", "ABCD-12345", "", false},
        {"cdrom:\\ESPM_700.01", "espm-70001", "ESPM-70001", "NTSC-J", true},
        // The scan wants four letters, so this boot name yields nothing; the region and the match
        // come from the expected serial and its LLLL_DDD.DD form in the bytes.
        {"cdrom:\\LSP9_900.01", "LSP9-90001", "", "NTSC-U", true},
        {"no boot line, only SLES_555.55 in a file table", "SLES-55555", "", "PAL", true},
        {"no boot line at all", "SCES-99999", "", "PAL", false},
        {"no boot line, the serial itself: SCPS-10001", "scps-10001", "", "NTSC-J", true},
        {"cdrom:\\SLUS_123.45;1", "SLES-12345", "SLUS-12345", "NTSC-U", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir t;
        fs::path p = cooked(t, "s.iso", 60, c.text);
        DiscIdentity id = identify_disc(p, c.expected_serial, 0, false, false, nullptr);
        EXPECT_EQ(id.serial, c.serial);
        EXPECT_EQ(id.region, c.region);
        EXPECT_EQ(id.serial_expected, c.expected_serial[0] != 0);
        EXPECT_EQ(id.serial_match, c.match);
    }
}

TEST(DiscIdentity, WholeImageCrc) {
    TempDir t;
    // 700 sectors of 2048 bytes make 1433600 bytes.
    fs::path p = cooked(t, "c.iso", 700, "cdrom:\\SLES_000.01");  // 1.4 MiB: more than one piece
    std::vector<uint8_t> bytes = read_bytes(p);
    uint32_t want = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    DiscIdentity id = identify_disc(p, "", want, true, true, nullptr);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_TRUE(id.crc_expected);
    EXPECT_EQ(id.image_crc, want);
    EXPECT_TRUE(id.crc_match);
    // Flipping one bit of the expected value must be enough to lose the match.
    DiscIdentity wrong = identify_disc(p, "", want ^ 1, true, true, nullptr);
    EXPECT_FALSE(wrong.crc_match);
    // The fourth argument says whether a CRC is expected, the fifth whether to compute it. Here
    // the values are equal, but without an expectation no match is reported.
    DiscIdentity unchecked = identify_disc(p, "", want, false, true, nullptr);
    EXPECT_TRUE(unchecked.crc_computed);
    EXPECT_FALSE(unchecked.crc_match);
    // The opposite case: a CRC is expected but not computed, so the value stays 0 and there is no
    // match.
    DiscIdentity skipped = identify_disc(p, "", want, true, false, nullptr);
    EXPECT_FALSE(skipped.crc_computed);
    EXPECT_EQ(skipped.image_crc, 0u);
    EXPECT_FALSE(skipped.crc_match);
    EXPECT_TRUE(skipped.crc_expected);
}

TEST(DiscIdentity, NetplayRules) {
    // This description satisfies the strictest row below. Each case changes its own copy, so a
    // failure comes from that change alone.
    DiscIdentity base;
    base.toc_mounted = true;
    base.uses_cue = true;
    base.tracks = 3;
    base.leadout = 5000;
    base.toc_fingerprint = std::string(64, 'a');
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(DiscIdentity&, NetplayDiscExpect&);
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"everything matches",
         [](DiscIdentity&, NetplayDiscExpect& e) {
             e.require_cue = true;
             e.tracks = 3;
             e.check_leadout = true;
             e.leadout = 5000;
             e.fingerprint = std::string(64, 'a');
         },
         true, ""},
        {"any disc", [](DiscIdentity&, NetplayDiscExpect&) {}, true, ""},
        {"TOC not mounted", [](DiscIdentity& i, NetplayDiscExpect&) { i.toc_mounted = false; }, false,
         "Disc TOC could not be opened for netplay."},
        {"bare bin", [](DiscIdentity& i, NetplayDiscExpect& e) { i.uses_cue = false; e.require_cue = true; }, false,
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"fallback", [](DiscIdentity& i, NetplayDiscExpect& e) { i.binary_fallback = true; e.require_cue = true; }, false,
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"bare bin without the cue rule", [](DiscIdentity& i, NetplayDiscExpect&) { i.uses_cue = false; }, true, ""},
        {"track count", [](DiscIdentity&, NetplayDiscExpect& e) { e.tracks = 2; }, false,
         "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {"lead-out", [](DiscIdentity&, NetplayDiscExpect& e) { e.check_leadout = true; e.leadout = 4999; }, false,
         "Disc lead-out LBA 5000 != required 4999."},
        {"lead-out not checked", [](DiscIdentity&, NetplayDiscExpect& e) { e.leadout = 4999; }, true, ""},
        {"fingerprint", [](DiscIdentity&, NetplayDiscExpect& e) { e.fingerprint = std::string(64, 'b'); }, false,
         "Disc TOC fingerprint does not match this build's required dump."},
        {"first failing rule wins",
         [](DiscIdentity& i, NetplayDiscExpect& e) {
             // Both the cue rule and the track count (3 against 9) are broken here. The message
             // shows that the cue rule is tested first.
             i.uses_cue = false;
             e.require_cue = true;
             e.tracks = 9;
         },
         false, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscIdentity id = base;
        // Stale values go in so that the call has to set both fields, including clearing the
        // message when the disc passes.
        id.netplay_ok = false;
        id.netplay_message = "stale";
        NetplayDiscExpect e;
        c.change(id, e);
        PSXVarnokV4::apply_netplay_disc_expect(id, e);
        EXPECT_EQ(id.netplay_ok, c.ok);
        EXPECT_EQ(id.netplay_message, c.message);
    }
}

TEST(DiscIdentity, NetplayOnRealImages) {
    TempDir t;
    write_tree(t / "root", {{"SYSTEM.CNF", {}}});
    ASSERT_TRUE(make_iso(t / "root", t / "d.iso", "NET"));
    fs::create_directories(t / "disc");
    ASSERT_TRUE(make_raw_disc(t / "d.iso", t / "disc", "Net", "--split --audio 100"));
    fs::create_directories(t / "bare");
    // The first track is copied without its cue sheet, so the two directories offer identical data
    // bytes and differ in what lies beside them.
    fs::copy_file(t / "disc" / "Net (Track 1).bin", t / "bare" / "Net (Track 1).bin");

    NetplayDiscExpect e;
    e.require_cue = true;
    e.tracks = 2;
    // The path names a .bin, but the sheet beside it is used instead. That is how both tracks are
    // counted and the cue rule is met.
    DiscIdentity beside = identify_disc(t / "disc" / "Net (Track 1).bin", "", 0, false, false, &e);
    EXPECT_TRUE(beside.cue_substituted);
    EXPECT_TRUE(beside.netplay_ok) << beside.netplay_message;
    EXPECT_EQ(beside.tracks, 2u);
    DiscIdentity bare = identify_disc(t / "bare" / "Net (Track 1).bin", "", 0, false, false, &e);
    EXPECT_FALSE(bare.netplay_ok);
    EXPECT_EQ(bare.netplay_message,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    // Only the requirements given are checked.
    NetplayDiscExpect loose;
    // The lead-out is compared with the value just reported for the same file, so this passes once
    // the cue and track rules are left out.
    loose.check_leadout = true;
    loose.leadout = bare.leadout;
    EXPECT_TRUE(identify_disc(t / "bare" / "Net (Track 1).bin", "", 0, false, false, &loose).netplay_ok);
}

TEST(DiscIdentity, ImagesThatCannotBeOpened) {
    TempDir t;
    DiscIdentity missing = identify_disc(t / "gone.bin", "SLES-00001", 0, false, true, nullptr);
    EXPECT_FALSE(missing.readable);
    EXPECT_FALSE(missing.toc_mounted);
    EXPECT_FALSE(missing.netplay_ok);
    EXPECT_EQ(missing.tracks, 0u);
    EXPECT_EQ(missing.toc_fingerprint, "");
    EXPECT_EQ(missing.error, "Could not open the disc image or its CUE-referenced BIN file.");

    // The sheet itself exists, but the file it names does not. The error therefore lists the
    // missing file instead of giving the general message used for gone.bin.
    write_text(t / "lost.cue", "FILE \"lost.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    DiscIdentity cue = identify_disc(t / "lost.cue", "", 0, false, false, nullptr);
    EXPECT_FALSE(cue.readable);
    EXPECT_FALSE(cue.netplay_ok);
    EXPECT_EQ(cue.error, "The cue sheet \"lost.cue\" references files that are not next to it: \"lost.bin\".");
    NetplayDiscExpect e;
    // Even an expectation with no requirements set fails here, because the TOC must be mounted
    // before other rules count.
    DiscIdentity with_expect = identify_disc(t / "lost.cue", "", 0, false, false, &e);
    EXPECT_FALSE(with_expect.netplay_ok);
    EXPECT_EQ(with_expect.netplay_message, "Disc TOC could not be opened for netplay.");

    write_bytes(t / "junk.chd", pattern_bytes(5000, 1));
    DiscIdentity chd = identify_disc(t / "junk.chd", "SCUS-00001", 0, false, false, &e);
    EXPECT_FALSE(chd.readable);
    EXPECT_EQ(chd.error, "Could not open or decode the CHD disc image.");
    EXPECT_TRUE(chd.netplay_ok);  // the CHD route does not judge netplay
}

TEST(DiscIdentity, ChdWithoutFileSystem) {
    TempDir t;
    // 120 raw sectors of pattern data give a valid track layout with no descriptor in it.
    write_bytes(t / "raw.bin", pattern_bytes(2352 * 120, 4));
    write_text(t / "raw.cue", "FILE \"raw.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(make_chd(t / "raw.cue", t / "raw.chd", "cdzl"));
    DiscIdentity id = identify_disc(t / "raw.chd", "slus-00002", 0, false, false, nullptr);
    EXPECT_TRUE(id.readable);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_EQ(id.leadout, 120u);
    EXPECT_FALSE(id.iso_found);
    // With no file system to scan, the region comes from the expected serial, whose lower-case
    // prefix is accepted.
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_EQ(id.error, "No ISO9660 CD001 header was found in the CHD data track.");
}

}  // namespace
