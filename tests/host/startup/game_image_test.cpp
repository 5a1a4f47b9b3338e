// The game image's bounds for the dirty-RAM dispatcher and its text read from a local EXE or
// from the boot program of a disc.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/exec/code_guard.h"
#include "host/startup/game_image.h"
#include "support/disc_builder.h"

namespace {

using PSXVarnokV4::GameImageBounds;

struct BoundsCase {
    const char* name;
    uint32_t load, size;
    bool has_override;
    uint32_t override_floor;
    const char* env;  // PSX_OVERLAY_REGION_FLOOR, or null
    uint32_t floor, lo;
};

TEST(GameImage, BoundsFromLoadAddressTextSizeOverrideAndEnvironment)
{
    const BoundsCase cases[] = {
        // Text at 0x10000 leaves the low bound at its initial value (not above 0x10000).
        {"text at the window start", 0x80010000u, 0x80000u, false, 0, nullptr, 0x90000u, 0x10000u},
        {"text above the window start", 0x80020000u, 0x3000u, false, 0, nullptr, 0x23000u, 0x20000u},
        {"game override", 0x80010000u, 0x3000u, true, 0x800A0000u, nullptr, 0xA0000u, 0x10000u},
        {"override below 0x10000 ignored", 0x80010000u, 0x3000u, true, 0xF000u, nullptr, 0x13000u, 0x10000u},
        {"environment beats the game", 0x80010000u, 0x3000u, true, 0xA0000u, "0x800C0000", 0xC0000u, 0x10000u},
        {"environment below 0x10000 ignored", 0x80010000u, 0x3000u, false, 0, "4096", 0x13000u, 0x10000u},
        {"no text keeps the initial floor", 0, 0, false, 0, nullptr, 0x98000u, 0x10000u},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_overlay_region_floor = 0x98000u;
        g_text_image_lo = 0x10000u;
        if (c.env)
            setenv("PSX_OVERLAY_REGION_FLOOR", c.env, 1);
        else
            unsetenv("PSX_OVERLAY_REGION_FLOOR");
        GameImageBounds b;
        b.load_address = c.load;
        b.text_size = c.size;
        b.has_floor_override = c.has_override;
        b.floor_override = c.override_floor;
        PSXVarnokV4::game_image_set_bounds(b);
        EXPECT_EQ(g_overlay_region_floor, c.floor);
        EXPECT_EQ(g_text_image_lo, c.lo);
    }
    unsetenv("PSX_OVERLAY_REGION_FLOOR");
    g_overlay_region_floor = 0x98000u;
    g_text_image_lo = 0x10000u;
}

TEST(GameImage, TextOfTheDiscBootProgram)
{
    disc_test::TempDir dir;
    std::vector<uint8_t> exe(2048, 0xEE);
    const std::vector<uint8_t> body = disc_test::pattern_bytes(4096, 7);
    exe.insert(exe.end(), body.begin(), body.end());
    const std::vector<uint8_t> other(2048 + 16, 0x11);
    const std::string cnf = "BOOT = cdrom:\\\\MAIN.EXE;1\r\nTCB = 4\r\n";
    ASSERT_TRUE(disc_test::write_tree(dir / "root", {{"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())},
                                                      {"MAIN.EXE", exe},
                                                      {"OTHER.EXE", other}}));
    ASSERT_TRUE(disc_test::make_iso(dir / "root", dir / "d.iso", "T"));
    std::vector<uint8_t> text;
    std::string name;
    // The program path's file name when the disc has it; else SYSTEM.CNF's boot name.
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_disc(dir / "d.iso", "/somewhere/OTHER.EXE", text, name));
    EXPECT_EQ(name, "OTHER.EXE");
    EXPECT_EQ(text, std::vector<uint8_t>(16, 0x11));
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_disc(dir / "d.iso", "C:\\games\\NOTHERE.EXE", text, name));
    EXPECT_EQ(name, "MAIN.EXE");
    EXPECT_EQ(text, body);
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_disc(dir / "d.iso", "", text, name));
    EXPECT_EQ(name, "MAIN.EXE");
    // A local EXE gives the same bytes after its header; a header-only file gives nothing.
    ASSERT_TRUE(disc_test::write_bytes(dir / "local.exe", exe));
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_exe(dir / "local.exe", text));
    EXPECT_EQ(text, body);
    ASSERT_TRUE(disc_test::write_bytes(dir / "short.exe", std::vector<uint8_t>(2048, 1)));
    EXPECT_FALSE(PSXVarnokV4::game_image_text_from_exe(dir / "short.exe", text));
}

}  // namespace
