// tools/biosrom: parts land at their fixed ROM offsets; oversized parts and embedded files that
// are not PS-X EXEs fail the build and leave no image behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "guest/bios/openbios_layout.h"
#include "support/disc_builder.h"

namespace {

namespace fs = std::filesystem;

// Runs the ROM image builder as a separate process on small made-up files and inspects the image
// it writes. Each part is filled with a byte value of its own, so single bytes at a window's edges
// show which part landed there and where the zero padding starts. The fixture writes the inputs,
// run_tool turns their names into a command line, and the tests judge the exit status and out.bin.
std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// kernel and embed are file names inside dir; an empty embed leaves the option out. The tool's
// error text is discarded, so only the exit status reports a refusal.
bool run_tool(const disc_test::TempDir& dir, const std::string& kernel, const std::string& embed) {
    std::string cmd = std::string(BIOSROM_TOOL) + " --reset " + disc_test::shell_quote((dir / "r.bin").string()) +
                      " --shell " + disc_test::shell_quote((dir / "s.bin").string()) + " --kernel " +
                      disc_test::shell_quote((dir / kernel).string());
    if (!embed.empty()) cmd += " --embed " + disc_test::shell_quote((dir / embed).string());
    cmd += " -o " + disc_test::shell_quote((dir / "out.bin").string()) + " 2>/dev/null";
    return disc_test::run_command(cmd); // true on exit status 0
}

class BiosRom : public ::testing::Test {
protected:
    disc_test::TempDir dir;
    void SetUp() override {
        ASSERT_TRUE(disc_test::write_bytes(dir / "r.bin", filled(0x100, 0x11)));
        // Shell and kernel fill their windows to the last byte; kbig.bin is one byte over the
        // limit.
        ASSERT_TRUE(disc_test::write_bytes(dir / "s.bin", filled(OB_SHELL_MAX, 0x22)));
        ASSERT_TRUE(disc_test::write_bytes(dir / "k.bin", filled(OB_KERNEL_MAX, 0x33)));
        ASSERT_TRUE(disc_test::write_bytes(dir / "kbig.bin", filled(OB_KERNEL_MAX + 1, 0x33)));
        std::vector<uint8_t> exe(0x1000, 0x44);
        std::memcpy(exe.data(), "PS-X EXE", 8);
        // Little-endian 0x800, which with the 0x800-byte header makes up the 0x1000-byte file.
        const uint8_t image_size[4] = {0x00, 0x08, 0, 0};  // the 0x800 bytes after the header
        std::memcpy(exe.data() + 0x1C, image_size, 4);
        ASSERT_TRUE(disc_test::write_bytes(dir / "p.exe", exe));
        ASSERT_TRUE(disc_test::write_bytes(dir / "bad.exe", filled(0x1000, 0x55)));
    }
};

TEST_F(BiosRom, PartsLandAtTheirOffsets) {
    ASSERT_TRUE(run_tool(dir, "k.bin", "p.exe"));
    const auto rom = disc_test::read_bytes(dir / "out.bin");
    ASSERT_EQ(rom.size(), 0x80000u);
    // The offsets are literal while the parts are sized from the layout constants, so changing a
    // constant alone fails here.
    EXPECT_EQ(rom[0], 0x11);
    EXPECT_EQ(rom[0xFF], 0x11);
    EXPECT_EQ(rom[0x100], 0x00);
    EXPECT_EQ(rom[0xA4FF], 0x00);
    EXPECT_EQ(rom[0xA500], 0x22);
    EXPECT_EQ(rom[0xA500 + 0x13D43], 0x22);
    // The shell ends at 0xA500 + 0x13D43 = 0x1E243, so zeros run from 0x1E244 up to this byte.
    EXPECT_EQ(rom[0x1E4D3], 0x00);
    EXPECT_EQ(rom[0x1E4D4], 0x33);
    EXPECT_EQ(rom[0x1E4D4 + 0x469F], 0x33);
    EXPECT_EQ(rom[0x1E4D4 + 0x46A0], 0x00);
    // "OBEX", the byte size 0x1000, two zero words, then the file.
    const uint8_t head[16] = {'O', 'B', 'E', 'X', 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&rom[0x24000], head, 16), 0);
    EXPECT_EQ(std::memcmp(&rom[0x24010], "PS-X EXE", 8), 0);
    EXPECT_EQ(rom[0x24010 + 0xFFF], 0x44);
    EXPECT_EQ(rom[0x24010 + 0x1000], 0x00);
}

TEST_F(BiosRom, RefusesOversizedPartsAndForeignFiles) {
    // No run in this test should succeed, so each check for out.bin also covers the runs before
    // it.
    EXPECT_FALSE(run_tool(dir, "kbig.bin", ""));
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
    // The kernel fits this time, which leaves the missing "PS-X EXE" signature as the reason to
    // refuse.
    EXPECT_FALSE(run_tool(dir, "k.bin", "bad.exe"));
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
    EXPECT_FALSE(run_tool(dir, "missing.bin", ""));
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

} // namespace
