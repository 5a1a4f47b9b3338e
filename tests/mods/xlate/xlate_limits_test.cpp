// The limits of the run-time hook, each from both sides: the 512 bytes of a translated result,
// the 512 bytes a source scan reads, the lowest stack that gets a scratch copy, the end of RAM's
// mirror at bit 23 and the 516 bytes above a recent scratch copy.
#include <gtest/gtest.h>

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

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class XlateLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const core_bus_test::ProcessTempDir bios("xlate_limits");
        memory_init(core_bus_test::write_counting_bios(bios.path(), PSX_BIOS_BYTES).c_str());
    }
    void SetUp() override
    {
        base_ = test_files::fresh_temp_dir("xlate_limits_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::memset(g_psx_ram, 0, 0x200000);
    }
    void TearDown() override
    {
        fs::remove_all(base_);
        text_xlate_init(base_.string().c_str(), "en");  // no tables for whoever runs next
    }
    // One table of (source bytes as hex, English text) entries, loaded.
    void load(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        fs::create_directories(base_ / "translations");
        std::ofstream f(base_ / "translations" / "t.toml", std::ios::binary);
        for (const auto& [src, en] : entries) f << "[[entry]]\nsrc_hex = \"" << src << "\"\nen = \"" << en << "\"\n";
        f << "[[entry]]\nsrc_hex = \"5A5A5A\"\nen = \"z\"\n";
        f.close();
        text_xlate_init(base_.string().c_str(), "en");
        // The hook remembers its last 32 scratch addresses for the process: 32 copies at
        // 0x80100000, away from every text here, leave none that an earlier test made.
        put(0x80180000, std::string("ZZZ\0", 4));
        for (int i = 0; i < 32; ++i) ASSERT_EQ(dispatch(0x80100900, 0x80180000), 0x80100000u);
        std::memset(g_psx_ram, 0, 0x200000);
    }
    static void put(uint32_t addr, const std::string& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) g_psx_ram[(addr + i) & 0x1FFFFF] = static_cast<uint8_t>(bytes[i]);
    }
    // Dispatches one call whose a0 points at `text` and answers where a0 points afterwards.
    static uint32_t dispatch(uint32_t sp, uint32_t text)
    {
        CPUState c{};
        c.gpr[29] = sp;
        c.gpr[4] = text;
        text_xlate_on_dispatch(&c, 0x80020000);
        return c.gpr[4];
    }

    fs::path base_;
};

// A result of 512 bytes is written with its terminator; one of 514 is refused whole, neither
// written nor cut to fit.
TEST_F(XlateLimits, ATranslationLongerThan512BytesIsRefusedNotCut)
{
    load({{"414243", repeat("A", 256)}, {"414244", repeat("A", 257)}});
    const uint32_t sp = 0x801FFF04, s = 0x801FF600;
    put(0x80010000, std::string("ABC\0", 4));
    put(0x80011000, std::string("ABD\0", 4));
    EXPECT_EQ(dispatch(sp, 0x80010000), s);
    EXPECT_EQ(std::memcmp(g_psx_ram + (s & 0x1FFFFF), repeat("\x82\x60", 256).data(), 512), 0);
    EXPECT_EQ(g_psx_ram[(s + 512) & 0x1FFFFF], 0);
    std::memset(g_psx_ram + (s & 0x1FFFFF), 0x33, 600);
    const uint64_t hits = xlate::g_hits.load();
    EXPECT_EQ(dispatch(sp, 0x80011000), 0x80011000u);
    EXPECT_EQ(xlate::g_hits.load(), hits);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_psx_ram + (s & 0x1FFFFF)), 600), std::string(600, '\x33'))
        << "nothing written at the scratch address";
}

// The scan reads 512 bytes: a text whose zero byte is the 512th is seen, one whose zero byte
// is the 513th is not.
TEST_F(XlateLimits, TheSourceScanEndsAfter512Bytes)
{
    load({{repeat("41", 511), "Short"}, {repeat("41", 512), "Long"}});
    put(0x80010000, repeat("A", 511) + std::string(1, '\0'));
    put(0x80020000, repeat("A", 512) + std::string(1, '\0'));
    EXPECT_EQ(dispatch(0x801FFF04, 0x80010000), 0x801FF600u);
    EXPECT_EQ(dispatch(0x801FFF04, 0x80020000), 0x80020000u);
}

// A stack pointer of 0x80001000 gets its scratch copy 0x900 below it; 8 bytes lower gets none.
TEST_F(XlateLimits, TheLowestStackThatGetsACopy)
{
    load({{"414243", "abc"}});
    put(0x80010000, std::string("ABC\0", 4));
    EXPECT_EQ(dispatch(0x80001000, 0x80010000), 0x80000700u);
    EXPECT_EQ(dispatch(0x80000FF8, 0x80010000), 0x80010000u);
}

// A copy whose end (result and two bytes) reaches bit 23 is not made: at a scratch address of
// 0x807FFE00, 508 bytes are the most (0x807FFE00 + 510 = 0x807FFFFE).
TEST_F(XlateLimits, ACopyEndsBeforeBit23)
{
    load({{"414243", repeat("A", 254)}, {"414244", repeat("A", 255)}});
    const uint32_t sp = 0x80800700, s = 0x807FFE00;
    put(0x80010000, std::string("ABC\0", 4));
    put(0x80011000, std::string("ABD\0", 4));
    EXPECT_EQ(dispatch(sp, 0x80010000), s);
    EXPECT_EQ(dispatch(sp, 0x80011000), 0x80011000u);
}

// A text running into the address with bit 23 set ends there (as if a zero byte stood there):
// the byte RAM's mirror would show next is not part of it.
TEST_F(XlateLimits, ATextEndsAtBit23)
{
    load({{"41424344", "abcd"}});
    put(0x807FFFFC, "ABCD");
    g_psx_ram[0] = 'E';
    EXPECT_EQ(dispatch(0x801FFF04, 0x807FFFFC), 0x801FF600u);
}

// The 516 bytes above a recent scratch copy are its own: a text that starts at the 516th is
// translated again, one that starts at the 515th is not.
TEST_F(XlateLimits, TheSpanOfARecentCopy)
{
    load({{"414243", "abc"}});
    put(0x80010000, std::string("ABC\0", 4));
    const uint32_t sp = 0x801FFF04, s = 0x801FF600;
    ASSERT_EQ(dispatch(sp, 0x80010000), s);
    put(s + 515, std::string("ABC\0", 4));
    EXPECT_EQ(dispatch(sp, s + 515), s + 515);
    put(s + 516, std::string("ABC\0", 4));
    EXPECT_EQ(dispatch(sp, s + 516), s);
}

}  // namespace
