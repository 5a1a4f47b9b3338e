// One disc in every accepted image format: cue sheets (one and two files, lower-case keywords,
// backslashes, differently-cased names), raw .bin/.img/.car, cooked .iso and chdman CHDs. Every
// sector must read the same, and identity must agree.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>

#include "cdrom/chd/chd.h"
#include "cdrom/chd/chd_internal.h"
#include "cdrom/disc_identity.h"
#include "cdrom/iso_api.h"
#include "cdrom/iso_reader.h"
#include "support/disc_builder.h"

using namespace disc_test;

namespace {

// 401 = 4 * 100 + 1, while chdman pads a track to a multiple of four frames. The CHD therefore
// stores 404 frames for this track, and a reader that failed to skip the three extra ones would
// shift everything in track 2.
constexpr uint32_t kDataSectors = 401;  // padded to 4n+1 sectors, so the CHD pads the track
constexpr uint32_t kPregap = 150;
constexpr uint32_t kAudioFrames = 301;
// 401 + 150 + 301 = 852. This is both the sector count of the whole disc and the first address
// past its end.
constexpr uint32_t kLeadout = kDataSectors + kPregap + kAudioFrames;

// The reference bytes and the images made from them. The paths in the maps lie under dir, so it
// has to live as long as they are used. The map keys serve as trace labels, and some tests also
// pick images by them.
struct Disc {
    std::unique_ptr<TempDir> dir;
    std::vector<uint8_t> iso;   // user data truth
    std::vector<uint8_t> bin;   // raw truth: data track then audio track with its pregap
    std::map<std::string, fs::path> full;       // images of the whole disc
    std::map<std::string, fs::path> data_only;  // images of the data track alone
    std::map<std::string, fs::path> bare;       // the whole disc's bytes without a cue sheet
    std::string error;
};

// Shared by the whole suite, because running the disc tools again for each test would be slow.
// Tests must leave its contents as they are.
Disc* g_disc = nullptr;

// Makes everything from one file tree: tree to ISO, ISO to raw images, raw images to CHDs. On
// failure the comma expressions store the reason in d.error and return false, and the later steps
// do not run.
bool build(Disc& d) {
    d.dir = std::make_unique<TempDir>();
    const fs::path& t = d.dir->path();
    FileList files = {
        {"SYSTEM.CNF", {}},
        {"SLES_123.45", pattern_bytes(150000, 1)},
        {"DATA/MOVIE.STR", pattern_bytes(200000, 2)},
        {"DATA/README.TXT", pattern_bytes(100, 3)},
        {"SOUND/TRACK.VAG", pattern_bytes(40000, 4)},
    };
    std::string cnf = "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    // Fills the slot left empty in the list above. The BOOT line names SLES_123.45, the serial
    // that the identity tests expect as SLES-12345.
    files[0].second.assign(cnf.begin(), cnf.end());
    if (!write_tree(t / "root", files)) return d.error = "tree", false;
    if (!make_iso(t / "root", t / "game.iso", "PSX TEST DISC")) return d.error = "genisoimage", false;
    d.iso = read_bytes(t / "game.iso");
    // Pads with zero sectors but never cuts: an ISO already larger than 401 sectors is caught by
    // the size check below. The padded bytes are written back so that the images made from
    // game.iso match d.iso.
    if (d.iso.size() < kDataSectors * 2048) d.iso.resize(kDataSectors * 2048, 0);
    write_bytes(t / "game.iso", d.iso);
    if (d.iso.size() != kDataSectors * 2048) return d.error = "iso size " + std::to_string(d.iso.size()), false;

    std::string audio = "--audio " + std::to_string(kAudioFrames) + ":" + std::to_string(kPregap) + ":7";
    fs::create_directories(t / "one");
    fs::create_directories(t / "two");
    if (!make_raw_disc(t / "game.iso", t / "one", "Game", audio)) return d.error = "psx_mkdisc one", false;
    if (!make_raw_disc(t / "game.iso", t / "two", "Game", audio + " --split")) return d.error = "psx_mkdisc two", false;
    d.bin = read_bytes(t / "one" / "Game.bin");
    // 852 * 2352 = 2003904 bytes. The pregap is stored in the file, so a .bin without it would be
    // 150 sectors short.
    if (d.bin.size() != static_cast<size_t>(kLeadout) * 2352) return d.error = "bin size", false;
    d.full["cue-one-file"] = t / "one" / "Game.cue";
    d.full["cue-two-files"] = t / "two" / "Game.cue";

    // Lower-case keywords, a backslash, and names whose case differs from the disk.
    fs::create_directories(t / "lower" / "Tracks");
    // The names on disk differ in case from those in the sheet below for both tracks, and the
    // second differs in its extension too, so an exact lookup would fail on a case-sensitive file
    // system.
    fs::copy_file(t / "two" / "Game (Track 1).bin", t / "lower" / "Tracks" / "game (track 1).bin");
    fs::copy_file(t / "two" / "Game (Track 2).bin", t / "lower" / "Tracks" / "Game (Track 2).Bin");
    write_text(t / "lower" / "game.cue",
               "file \"Tracks\\GAME (TRACK 1).BIN\" binary\r\n  track 01 mode2/2352\r\n    index 01 00:00:00\r\n"
               "file \"Tracks\\game (track 2).bin\" binary\r\n  track 02 audio\r\n    index 00 00:00:00\r\n"
               "    index 01 00:02:00\r\n");
    d.full["cue-lower-backslash"] = t / "lower" / "game.cue";

    // The data track alone as .bin, .img and .car, and the cooked .iso.
    for (const char* ext : {"bin", "img", "car"}) {
        fs::create_directories(t / ext);
        fs::path p = t / ext / (std::string("data.") + ext);
        // Track 1 of the split pair holds the data track and nothing else, so it can stand as an
        // image of its own.
        fs::copy_file(t / "two" / "Game (Track 1).bin", p);
        d.data_only[std::string("raw .") + ext] = p;
    }
    d.data_only["cooked .iso"] = t / "game.iso";
    // A directory of its own, since Game.bin has a cue sheet next to it in "one". Here no sheet is
    // nearby that could be used in place of the image.
    fs::create_directories(t / "bare");
    for (const char* ext : {"bin", "img"}) {
        fs::path p = t / "bare" / (std::string("whole.") + ext);
        fs::copy_file(t / "one" / "Game.bin", p);
        d.bare[std::string("bare .") + ext] = p;
    }

    // Covers the CD codecs, a mix of them, no compression and the general codecs. The "chd "
    // prefix of the labels matters: the CRC test selects by it, and the ECC test looks up "chd
    // cdzl".
    for (const char* codec : {"cdzl", "cdlz", "cdfl", "cdlz,cdzl,cdfl", "none", "zlib", "lzma", "flac", "huff"}) {
        fs::path chd = t / (std::string("game_") + codec + ".chd");
        if (!make_chd(t / "one" / "Game.cue", chd, codec)) return d.error = std::string("chdman ") + codec, false;
        d.full[std::string("chd ") + codec] = chd;
    }
    // A CHD made from the cooked image holds a MODE1 track of 2048-byte frames.
    if (!make_chd(t / "game.iso", t / "iso_cdzl.chd", "cdzl")) return d.error = "chdman iso", false;
    d.data_only["chd from .iso"] = t / "iso_cdzl.chd";
    return true;
}

class DiscFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_disc = new Disc;
        // A failed build is only printed here; the error text left in g_disc then makes SetUp fail
        // for each test.
        if (!build(*g_disc)) std::fprintf(stderr, "disc build failed: %s\n", g_disc->error.c_str());
    }
    static void TearDownTestSuite() {
        delete g_disc;
        g_disc = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-built
    // disc.
    void SetUp() override { ASSERT_TRUE(g_disc->error.empty()) << g_disc->error; }
};

// Valid below kLeadout, as the .bin covers both tracks and the pregap.
const uint8_t* raw_truth(uint32_t lba) { return &g_disc->bin[static_cast<size_t>(lba) * 2352]; }
// Valid below kDataSectors only: the ISO ends where the audio track's pregap begins.
const uint8_t* user_truth(uint32_t lba) { return &g_disc->iso[static_cast<size_t>(lba) * 2048]; }

TEST_F(DiscFormats, WholeDiscImagesReadEverySectorIdentically) {
    for (const auto& [label, path] : g_disc->full) {
        SCOPED_TRACE(label);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path.string()));
        EXPECT_EQ(r.GetSectorCount(), kLeadout);
        ASSERT_EQ(r.TrackCount(), 2);
        EXPECT_FALSE(r.TrackIsAudio(1));
        EXPECT_TRUE(r.TrackIsAudio(2));
        EXPECT_EQ(r.TrackStartLBA(1), 0u);
        EXPECT_EQ(r.TrackPregapLBA(1), 0u);
        // The start is INDEX 01 at 401 + 150 = 551, while the pregap address is 401, directly
        // after the data track.
        EXPECT_EQ(r.TrackStartLBA(2), kDataSectors + kPregap);
        EXPECT_EQ(r.TrackPregapLBA(2), kDataSectors);
        // The reader's volume ID has the spaces taken out, unlike the one identify_disc returns,
        // which stays "PSX TEST DISC".
        EXPECT_EQ(r.GetVolumeID(), "PSXTESTDISC");

        uint8_t raw[2352], user[2048];
        // Mismatches are counted rather than asserted, so a failure tells how many sectors differ
        // instead of stopping at the first. A failed read still ends the test at once.
        size_t raw_mismatch = 0, user_mismatch = 0;
        for (uint32_t lba = 0; lba < kLeadout; ++lba) {
            ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
            if (std::memcmp(raw, raw_truth(lba), 2352) != 0) ++raw_mismatch;
            ASSERT_TRUE(r.ReadSector(lba, user)) << lba;
            // Past the data track there is no ISO to compare with. ReadSector then gives the 2048
            // bytes from offset 24 of the raw sector, the same place as in a Mode 2 sector (12
            // sync, 4 header, 8 subheader), for pregap and audio alike.
            const uint8_t* want = lba < kDataSectors ? user_truth(lba) : raw_truth(lba) + 24;
            if (std::memcmp(user, want, 2048) != 0) ++user_mismatch;
        }
        EXPECT_EQ(raw_mismatch, 0u);
        EXPECT_EQ(user_mismatch, 0u);
        // 851 is the last readable address; the lead-out itself must be refused, not filled with
        // silence.
        EXPECT_FALSE(r.ReadRawSector(kLeadout, raw));
        EXPECT_FALSE(r.ReadSector(kLeadout, user));
    }
}

TEST_F(DiscFormats, DataTrackImagesReadTheIsoUserData) {
    for (const auto& [label, path] : g_disc->data_only) {
        SCOPED_TRACE(label);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path.string()));
        EXPECT_EQ(r.GetSectorCount(), kDataSectors);
        EXPECT_EQ(r.TrackCount(), 1);
        EXPECT_EQ(r.GetVolumeID(), "PSXTESTDISC");
        uint8_t user[2048], raw[2352];
        size_t mismatch = 0;
        for (uint32_t lba = 0; lba < kDataSectors; ++lba) {
            ASSERT_TRUE(r.ReadSector(lba, user)) << lba;
            if (std::memcmp(user, user_truth(lba), 2048) != 0) ++mismatch;
        }
        EXPECT_EQ(mismatch, 0u);
        // These two hold only the 2048 user bytes of a sector, so a raw read has to fail rather
        // than invent the rest.
        bool cooked = label == "cooked .iso" || label == "chd from .iso";
        EXPECT_EQ(r.ReadRawSector(16, raw), !cooked);
        if (!cooked) {
            // The data track starts at address 0 of the full .bin, so the same address serves both
            // images.
            EXPECT_EQ(std::memcmp(raw, raw_truth(16), 2352), 0);
        }
    }
}

TEST_F(DiscFormats, BareWholeDiscImagesAreOneDataTrackOfEverySector) {
    for (const auto& [label, path] : g_disc->bare) {
        SCOPED_TRACE(label);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path.string()));
        EXPECT_EQ(r.GetSectorCount(), kLeadout);
        // Without a sheet nothing marks where the audio begins, so the pregap and audio sectors
        // count as part of the one data track.
        EXPECT_EQ(r.TrackCount(), 1);
        uint8_t raw[2352];
        size_t mismatch = 0;
        for (uint32_t lba = 0; lba < kLeadout; ++lba) {
            ASSERT_TRUE(r.ReadRawSector(lba, raw));
            if (std::memcmp(raw, raw_truth(lba), 2352) != 0) ++mismatch;
        }
        EXPECT_EQ(mismatch, 0u);
        PSXVarnokV4::DiscIdentity id = PSXVarnokV4::identify_disc(path, "", 0, false, false, nullptr);
        EXPECT_FALSE(id.cue_substituted);
        EXPECT_EQ(id.tracks, 1u);
        EXPECT_EQ(id.leadout, kLeadout);
        // The serial is still found, because the file system at the start of the image is the same
        // as on the full disc.
        EXPECT_EQ(id.serial, "SLES-12345");
        EXPECT_EQ(id.region, "PAL");
    }
}

TEST_F(DiscFormats, SubChannelQIsTheSameEverywhereAndAsDerived) {
    struct Row {
        uint32_t lba;
        // Control and address, track, index, time within the track, a zero, absolute time, two
        // check bytes; times are BCD. Address 400 is 5 * 75 + 25, so 00:05:25 in the track, and
        // with the 150-frame lead the absolute time is 550 = 00:07:25. Address 600 is 600 - 551 =
        // 49 frames into track 2, and 750 gives 00:10:00.
        uint8_t q[12];
    };
    // Check bytes: CRC-16/XMODEM of bytes 0-9, inverted, low byte first (python binascii.crc_hqx).
    const Row rows[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}},
        {400, {0x41, 0x01, 0x01, 0x00, 0x05, 0x25, 0x00, 0x07, 0x25, 0x00, 0x31, 0x5A}},
        {450, {0x41, 0x01, 0x01, 0x00, 0x06, 0x00, 0x00, 0x08, 0x00, 0x00, 0x10, 0x6A}},  // pregap: track 1 keeps counting
        {600, {0x01, 0x02, 0x01, 0x00, 0x00, 0x49, 0x00, 0x10, 0x00, 0x00, 0x79, 0xEB}},
    };
    for (const auto& [label, path] : g_disc->full) {
        SCOPED_TRACE(label);
        void* h = iso_open(path.string().c_str());
        ASSERT_NE(h, nullptr);
        for (const Row& row : rows) {
            uint8_t q[12] = {};
            // Starts at a value the call should not return, so leaving it unwritten fails the
            // check below.
            int valid = -1;
            ASSERT_EQ(iso_read_subq(h, static_cast<int>(row.lba), q, 12, &valid), 1);
            EXPECT_EQ(valid, 1);
            EXPECT_EQ(std::memcmp(q, row.q, 12), 0) << "lba " << row.lba;
        }
        EXPECT_EQ(iso_track_count(h), 2);
        EXPECT_EQ(iso_track_start_lba(h, 2), static_cast<int>(kDataSectors + kPregap));
        EXPECT_EQ(iso_track_pregap_lba(h, 2), static_cast<int>(kDataSectors));
        EXPECT_EQ(iso_track_is_audio(h, 2), 1);
        EXPECT_EQ(iso_sector_count(h), static_cast<int>(kLeadout));
        iso_close(h);
    }
}

// Gets the digest from the system's sha256sum, so the expected fingerprint does not depend on the
// project's own SHA-256. The tool prints 64 hex digits before the file name; if it fails, the
// result is shorter and the size check in the caller notices.
std::string sha256sum_of_text(const std::string& text) {
    TempDir t;
    write_text(t / "toc.txt", text);
    std::string out = command_output("sha256sum " + shell_quote((t / "toc.txt").string()));
    return out.substr(0, 64);
}

TEST_F(DiscFormats, IdentityAgreesAcrossFormats) {
    // The fingerprint is the SHA-256 of exactly this text, so a changed space, line order or line
    // end changes it. For the full disc track 2 reads a=1, start=551, pregap=401, and leadout is
    // 852.
    const std::string full_text = "psxvarnok-toc-v1\ntracks=2\nleadout=" + std::to_string(kLeadout) +
                                  "\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=" + std::to_string(kDataSectors + kPregap) +
                                  ",pregap=" + std::to_string(kDataSectors) + "\n";
    const std::string data_text =
        "psxvarnok-toc-v1\ntracks=1\nleadout=" + std::to_string(kDataSectors) + "\nt=1,a=0,start=0,pregap=0\n";
    const std::string full_fp = sha256sum_of_text(full_text);
    const std::string data_fp = sha256sum_of_text(data_text);
    ASSERT_EQ(full_fp.size(), 64u);

    auto check = [](const std::map<std::string, fs::path>& set, const std::string& fp, uint32_t tracks, uint32_t leadout) {
        for (const auto& [label, path] : set) {
            SCOPED_TRACE(label);
            // The expected serial is passed in lower case on purpose: it must match regardless of
            // case, while the reported serial stays in upper case.
            PSXVarnokV4::DiscIdentity id = PSXVarnokV4::identify_disc(path, "sles-12345", 0, false, false, nullptr);
            EXPECT_TRUE(id.readable);
            EXPECT_TRUE(id.iso_found);
            EXPECT_TRUE(id.toc_mounted);
            EXPECT_EQ(id.tracks, tracks);
            EXPECT_EQ(id.leadout, leadout);
            EXPECT_EQ(id.toc_fingerprint, fp);
            EXPECT_EQ(id.serial, "SLES-12345");
            EXPECT_EQ(id.region, "PAL");
            EXPECT_TRUE(id.serial_expected);
            EXPECT_TRUE(id.serial_match);
            EXPECT_EQ(id.volume_id, "PSX TEST DISC");
            EXPECT_TRUE(id.error.empty()) << id.error;
        }
    };
    // The bare images are left out: one track with a lead-out of 852 fits neither text, so their
    // fingerprint differs.
    check(g_disc->full, full_fp, 2, kLeadout);
    check(g_disc->data_only, data_fp, 1, kDataSectors);
}

TEST_F(DiscFormats, ChdWholeImageCrcEqualsTheCrcOfTheBin) {
    // The CRC of a CHD runs over its raw sectors, audio little-endian: exactly the .bin's bytes.
    uint32_t want = static_cast<uint32_t>(crc32(0, g_disc->bin.data(), static_cast<uInt>(g_disc->bin.size())));
    for (const auto& [label, path] : g_disc->full) {
        // Searching from position 0 only makes this a prefix test, so the cue sheet images are
        // skipped and the nine CHDs remain.
        if (label.rfind("chd", 0) != 0) continue;
        SCOPED_TRACE(label);
        // The CRC of the .bin goes in as the expected value, so crc_match reports the comparison
        // made inside identify_disc, while image_crc is checked here directly.
        PSXVarnokV4::DiscIdentity id = PSXVarnokV4::identify_disc(path, "", want, true, true, nullptr);
        EXPECT_TRUE(id.crc_computed);
        EXPECT_EQ(id.image_crc, want);
        EXPECT_TRUE(id.crc_match);
    }
}

TEST_F(DiscFormats, ChdmanStrippedOurEccAndTheReaderRestoredIt) {
    // chdman removes sync and ECC only from sectors whose ECC it can regenerate, so a non-zero
    // count shows both that our writer's ECC is right and that the reader rebuilt it.
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open(g_disc->full["chd cdzl"].string().c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    const chd_header* h = chd_get_header(chd);
    std::vector<uint8_t> hunk(h->hunkbytes);
    // The count is read only after every hunk has been decoded through this same handle. Each of
    // the 401 data sectors carries ECC, so at least that many frames must have been rebuilt.
    for (uint32_t i = 0; i < h->totalhunks; ++i) ASSERT_EQ(chd_read(chd, i, hunk.data()), CHDERR_NONE) << i;
    EXPECT_GE(chd_impl::ecc_restored_frames(chd), uint64_t(kDataSectors));
    chd_close(chd);
}

}  // namespace
