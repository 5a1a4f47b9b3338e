// Every track type chdman writes from a cue sheet or an ISO: the reader must find the 2048
// user-data bytes at the right place in the frame, and refuse raw reads of cooked frames.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/cd_sector.h"
#include "cdrom/chd/chd.h"
#include "cdrom/iso_reader.h"
#include "support/disc_builder.h"

using namespace disc_test;

namespace {

// chdman 0.251 writes maps it cannot read back itself for images of very few hunks (5 fail, 8 work).
constexpr uint32_t kSectors = 101;

// Mode 1 raw sector: sync, header, user data, EDC over bytes 0-2063, 8 zero bytes, ECC.
void build_mode1(uint8_t* s, uint32_t lba, const uint8_t* user) {
    std::memcpy(s, cd_sector::kSync, 12);
    cd_sector::lba_to_bcd_msf(lba, s + 12);
    s[15] = 1;
    std::memcpy(s + 16, user, 2048);
    uint32_t e = cd_sector::edc(s, 2064);
    for (int i = 0; i < 4; ++i) s[2064 + i] = static_cast<uint8_t>(e >> (8 * i));
    std::memset(s + 2068, 0, 8);
    cd_sector::generate_ecc(s);
}

struct ModeCase {
    const char* cue_type;   // as written in the cue sheet
    const char* chd_type;   // what chdman records
    uint32_t sector_bytes;  // bytes per sector in the track file
    uint32_t user_offset;   // where the user data sit in a track-file sector
    bool raw_readable;
};

std::string meta_type(chd_file* chd) {
    char buf[256] = {};
    uint32_t len = 0;
    if (chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 0, buf, 255, &len, nullptr, nullptr) != CHDERR_NONE) return {};
    const char* t = std::strstr(buf, "TYPE:");
    if (!t) return {};
    t += 5;
    return std::string(t, std::strcspn(t, " "));
}

TEST(ChdTrackModes, UserDataOffsetOfEveryTrackTypeMatchesChdman) {
    const ModeCase cases[] = {
        {"MODE1/2048", "MODE1", 2048, 0, false},
        {"MODE1/2352", "MODE1_RAW", 2352, 16, true},
        {"MODE2/2048", "MODE2_FORM1", 2048, 0, false},
        {"MODE2/2324", "MODE2_FORM2", 2324, 0, false},
        {"MODE2/2336", "MODE2", 2336, 8, false},
        {"MODE2/2352", "MODE2_RAW", 2352, 24, true},
    };
    std::vector<uint8_t> user = pattern_bytes(kSectors * 2048, 11);
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.cue_type);
        TempDir t;
        std::vector<uint8_t> file(static_cast<size_t>(kSectors) * c.sector_bytes, 0);
        for (uint32_t i = 0; i < kSectors; ++i) {
            uint8_t raw[2352] = {};
            const uint8_t* u = &user[i * 2048];
            if (std::strncmp(c.cue_type, "MODE1", 5) == 0)
                build_mode1(raw, i, u);
            else
                cd_sector::build_mode2_form1(raw, i, u, 0x08);
            uint8_t* dst = &file[static_cast<size_t>(i) * c.sector_bytes];
            if (c.sector_bytes == 2352)
                std::memcpy(dst, raw, 2352);
            else if (c.sector_bytes == 2336)
                std::memcpy(dst, raw + 16, 2336);
            else
                std::memcpy(dst, u, 2048);  // 2048 and 2324: the user data first
        }
        ASSERT_TRUE(write_bytes(t / "track.bin", file));
        ASSERT_TRUE(write_text(t / "track.cue", std::string("FILE \"track.bin\" BINARY\n  TRACK 01 ") + c.cue_type +
                                                    "\n    INDEX 01 00:00:00\n"));
        ASSERT_TRUE(make_chd(t / "track.cue", t / "track.chd", "cdzl"));

        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open((t / "track.chd").string().c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE)
            << chd_last_error_detail();
        EXPECT_EQ(meta_type(chd), c.chd_type);
        chd_close(chd);

        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "track.chd").string()));
        ASSERT_EQ(r.GetSectorCount(), kSectors);
        uint8_t got[2048], raw[2352];
        for (uint32_t i = 0; i < kSectors; ++i) {
            ASSERT_TRUE(r.ReadSector(i, got));
            const uint8_t* want = &file[static_cast<size_t>(i) * c.sector_bytes + c.user_offset];
            ASSERT_EQ(std::memcmp(got, want, 2048), 0) << "lba " << i;
        }
        EXPECT_EQ(r.ReadRawSector(3, raw), c.raw_readable);
        if (c.raw_readable) {
            EXPECT_EQ(std::memcmp(raw, &file[3 * 2352], 2352), 0);
        }
    }
}

TEST(ChdTrackModes, IsoBecomesMode1WithUserDataAtFrameStart) {
    TempDir t;
    ASSERT_TRUE(write_tree(t / "root", {{"A.BIN", pattern_bytes(9000, 5)}}));
    ASSERT_TRUE(make_iso(t / "root", t / "x.iso", "MODES"));
    std::vector<uint8_t> iso = read_bytes(t / "x.iso");
    ASSERT_TRUE(make_chd(t / "x.iso", t / "x.chd", "cdlz"));
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open((t / "x.chd").string().c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    EXPECT_EQ(meta_type(chd), "MODE1");
    chd_close(chd);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "x.chd").string()));
    ASSERT_EQ(r.GetSectorCount(), iso.size() / 2048);
    uint8_t got[2048];
    for (uint32_t i = 0; i < r.GetSectorCount(); ++i) {
        ASSERT_TRUE(r.ReadSector(i, got));
        ASSERT_EQ(std::memcmp(got, &iso[i * 2048], 2048), 0) << i;
    }
    PS1::ISOFileEntry e;
    EXPECT_TRUE(r.FindFile("a.bin", e));
    EXPECT_EQ(e.size, 9000u);
}

}  // namespace
