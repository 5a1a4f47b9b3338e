// The launcher's callbacks into start-up: the BIOS check of a picked file and the disc check. A
// pick that is a FIFO is judged without being opened (the window would wait on it).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/startup/bios_resolve.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"
#include "support/disc_builder.h"

namespace {

using namespace PSXVarnokV4;

TEST(LauncherCallbacks, BiosVerifyMessages)
{
    // The unit-test program links no compiled BIOS image: the registry is empty (setup host).
    ASSERT_EQ(psx_bios_registry_count, 0u);
    disc_test::TempDir dir;
    ASSERT_TRUE(disc_test::write_bytes(dir / "big.bin", std::vector<uint8_t>(1048576, 0)));
    ASSERT_TRUE(disc_test::write_bytes(dir / "zeros.bin", std::vector<uint8_t>(524288, 0)));
    const std::string fifo = (dir / "fifo.bin").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string fifo_said = fifo + " is a FIFO, not a regular file.";
    const struct {
        const char* name;
        std::string path;
        bool openbios;
        int usable, validated;
        const char* message;
    } cases[] = {
        {"no file, OpenBIOS allowed", "", true, 1, 0,
         "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001). Play uses build-release/ after "
         "rebuild."},
        {"no file, OpenBIOS refused", "", false, 0, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
        {"missing", (dir / "none.bin").string(), true, 0, 0, "BIOS file not found."},
        {"wrong size", (dir / "big.bin").string(), true, 0, 0,
         "BIOS must be exactly 512 KiB (got 1048576). Use SCPH1001.BIN."},
        // CRC-32 of 512 KiB of zeros (zlib.crc32): usable on a setup host, but not the validated dump.
        {"other dump", (dir / "zeros.bin").string(), true, 1, 0,
         "CRC32 75660AAC (validated dump is SCPH1001 CRC32 37157331)."},
        {"a FIFO", fifo, true, 0, 0, fifo_said.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_openbios_allowed = c.openbios;
        VarnokLauncherCBiosVerify r;
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_EQ(ae_bios_verify(c.path.c_str(), &r), 1);
        EXPECT_EQ(r.usable, c.usable);
        EXPECT_EQ(r.validated, c.validated);
        EXPECT_EQ(r.needs_regen, 0);
        EXPECT_STREQ(r.message, c.message);
    }
    s_openbios_allowed = true;
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
}

TEST(LauncherCallbacks, DiscVerifyVerdicts)
{
    disc_test::TempDir dir;
    const std::string cnf = "BOOT = cdrom:\\SLUS_123.45;1\r\n";
    ASSERT_TRUE(disc_test::write_tree(dir / "root", {{"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())},
                                                      {"SLUS_123.45", std::vector<uint8_t>(4096, 1)}}));
    ASSERT_TRUE(disc_test::make_iso(dir / "root", dir / "game.iso", "GAME"));
    ASSERT_TRUE(disc_test::write_bytes(dir / "plain.bin", std::vector<uint8_t>(2352 * 40, 0)));
    const std::string iso = (dir / "game.iso").string();

    VarnokLauncherCDiscVerify r;
    EXPECT_EQ(ae_disc_verify(nullptr, &r), 0);
    EXPECT_EQ(ae_disc_verify(iso.c_str(), nullptr), 0);

    g_lnch_has_crc = false;
    g_lnch_expected_serial.clear();
    ASSERT_EQ(ae_disc_verify(iso.c_str(), &r), 1);
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(r.mount_ok, 1);
    EXPECT_EQ(r.iso_header_ok, 1);
    const std::string serial = r.serial;
    EXPECT_FALSE(serial.empty());

    g_lnch_expected_serial = serial;
    ASSERT_EQ(ae_disc_verify(iso.c_str(), &r), 1);
    EXPECT_EQ(r.verdict, 1);
    // Right serial, wrong whole-image CRC-32: accepted with a warning.
    g_lnch_has_crc = true;
    g_lnch_expected_crc = 0x12345678u;
    ASSERT_EQ(ae_disc_verify(iso.c_str(), &r), 1);
    EXPECT_EQ(r.verdict, 2);
    g_lnch_has_crc = false;
    // Another game's serial, or no ISO9660 volume at all: rejected.
    g_lnch_expected_serial = "SLES-99999";
    ASSERT_EQ(ae_disc_verify(iso.c_str(), &r), 1);
    EXPECT_EQ(r.verdict, 3);
    g_lnch_expected_serial.clear();
    ASSERT_EQ(ae_disc_verify((dir / "plain.bin").string().c_str(), &r), 1);
    EXPECT_EQ(r.verdict, 3);
    EXPECT_EQ(r.iso_header_ok, 0);
    // A FIFO, or a cue sheet naming one: rejected, and nothing waits on it.
    ASSERT_EQ(mkfifo((dir / "fifo.bin").c_str(), 0644), 0);
    std::ofstream(dir / "fifo.cue") << "FILE \"fifo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    for (const char* name : {"fifo.bin", "fifo.cue"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ae_disc_verify((dir / name).string().c_str(), &r), 1);
        EXPECT_EQ(r.verdict, 3);
        EXPECT_EQ(r.mount_ok, 0);
    }
}

TEST(LauncherCallbacks, MemcardInspect)
{
    disc_test::TempDir dir;
    std::vector<uint8_t> card(131072, 0);
    card[0] = 'M';
    card[1] = 'C';
    card[128 * 1] = 0x51;  // directory frame 1: first block of a save
    card[128 * 3] = 0x52;  // frame 3: a middle block
    card[128 * 4] = 0xA0;  // frame 4: free
    ASSERT_TRUE(disc_test::write_bytes(dir / "card.mcd", card));
    VarnokLauncherCMemcard r;
    std::memset(&r, 0x5A, sizeof r);
    ASSERT_EQ(ae_memcard_inspect((dir / "card.mcd").string().c_str(), &r), 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.used_blocks, 2);
    const uint8_t used[15] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(r.used, used, 15), 0);
    // A missing file is no card: still a summary, unformatted and empty.
    ASSERT_EQ(ae_memcard_inspect((dir / "none.mcd").string().c_str(), &r), 1);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.used_blocks, 0);
    EXPECT_EQ(ae_memcard_inspect("", &r), 0);
    EXPECT_EQ(ae_memcard_inspect("x", nullptr), 0);
}

}  // namespace
