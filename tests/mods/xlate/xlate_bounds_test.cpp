// Bounds of what a translation writes and reads: the dispatch hook's scratch copy at the top of
// RAM (a stack in a RAM mirror just above a 2 MiB boundary) and VRAM patch rectangles whose
// coordinates would overflow when added.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/bus/memory.h"
#include "mods/xlate/text_xlate.h"
#include "support/core_bus_bios.h"
#include "support/test_files.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

class XlateBounds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bios_dir_ = new fs::path(core_bus_test::make_temp_dir("xlate_bounds"));
        memory_init(core_bus_test::write_counting_bios(*bios_dir_, PSX_BIOS_BYTES).c_str());
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*bios_dir_);
        delete bios_dir_;
    }
    void SetUp() override
    {
        base_ = test_files::fresh_temp_dir("xlate_bounds_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::memset(g_psx_ram, 0, 0x200000);
        unsetenv("PSX_LANG");
    }
    void TearDown() override
    {
        fs::remove_all(base_);
        text_xlate_init(base_.string().c_str(), "en");  // no tables for whoever runs next
    }

    static fs::path* bios_dir_;
    fs::path base_;
};
fs::path* XlateBounds::bios_dir_ = nullptr;

TEST_F(XlateBounds, ScratchCopyStaysInsideRam)
{
    // sp 0x80400800 is RAM's second mirror just above 4 MiB: bits 23 and 24 are clear and sp is
    // high enough, but the scratch (sp - 0x900 = 0x803FFF00) has only 256 bytes to RAM's end.
    // A translation of n ASCII characters is 2n bytes of full-width text and one zero byte.
    struct Case {
        size_t chars;
        bool replaced;
    } cases[] = {{127, true}, {128, false}, {200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        fs::create_directories(base_ / "translations");
        std::ofstream(base_ / "translations" / "t.toml")
            << "[[entry]]\nsrc_hex = \"414243\"\nen = \"" << std::string(c.chars, 'A') << "\"\n";
        text_xlate_init(base_.string().c_str(), "en");
        std::memset(g_psx_ram, 0, 0x200000);
        std::memcpy(g_psx_ram + 0x10000, "ABC", 4);
        CPUState cpu{};
        cpu.gpr[29] = 0x80400800u;
        cpu.gpr[4] = 0x80010000u;
        text_xlate_on_dispatch(&cpu, 0x80020000);
        if (c.replaced) {
            EXPECT_EQ(cpu.gpr[4], 0x803FFF00u);
            EXPECT_EQ(g_psx_ram[0x1FFF00], 0x82);  // full-width 'A' is 82 60
            EXPECT_EQ(g_psx_ram[0x1FFF01], 0x60);
            EXPECT_EQ(g_psx_ram[0x1FFFFC], 0x82);
            EXPECT_EQ(g_psx_ram[0x1FFFFE], 0x00);  // the end mark, one byte short of the top
        } else {
            EXPECT_EQ(cpu.gpr[4], 0x80010000u);  // left alone
            for (uint32_t a = 0x1FFF00; a < 0x200000; ++a) ASSERT_EQ(g_psx_ram[a], 0) << std::hex << a;
        }
    }
}

TEST_F(XlateBounds, VramPatchRectanglesThatOverflowAreLeftOut)
{
    auto patch = [](const std::string& x, const std::string& y, const std::string& w, const std::string& h,
                    const std::string& pixels) {
        return "[[vram_patch]]\nx = " + x + "\ny = " + y + "\nw = " + w + "\nh = " + h + "\nsrc_hex = \"" + pixels +
               "\"\nen_hex = \"" + pixels + "\"\n";
    };
    struct Case {
        const char* name;
        std::string table;
        bool kept;
    } cases[] = {
        {"x at the largest integer", patch("9223372036854775807", "0", "2", "1", "00000000"), false},
        {"x and w whose sum wraps to 1028", patch("288230376151712764", "0", "8935141660703064072", "1", "0000"), false},
        {"y at the largest integer", patch("0", "9223372036854775807", "1", "2", "00000000"), false},
        {"y and h whose sum wraps", patch("0", "288230376151712764", "1", "8935141660703064072", "0000"), false},
        {"w at the largest integer", patch("4", "0", "9223372036854775807", "1", "0000"), false},
        {"right edge", patch("1022", "0", "2", "1", "00000000"), true},
        {"one past the right edge", patch("1023", "0", "2", "1", "00000000"), false},
        {"bottom edge", patch("0", "510", "1", "2", "00000000"), true},
        {"one past the bottom edge", patch("0", "511", "1", "2", "00000000"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XlateFileItems items;
        ASSERT_TRUE(xlate_read_file_text(c.table, "t.toml", "en", true, items));
        ASSERT_EQ(items.vram_patches.size(), c.kept ? 1u : 0u);
    }
}

}  // namespace
