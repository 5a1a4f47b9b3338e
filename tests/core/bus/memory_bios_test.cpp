// memory_init's BIOS checks end the process with status 1 and their own message.
#include <gtest/gtest.h>

#include "core/bus/memory.h"
#include "support/core_bus_bios.h"

namespace {

TEST(MemoryBiosDeathTest, RejectsMissingAndWrongSizedFiles)
{
    // Threadsafe style starts the test program again for each death check instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Kept for the process (and for each re-run child, which ends with exit()).
    static const core_bus_test::ProcessTempDir temp("membios");
    const auto& dir = temp.path();
    const std::string missing = (dir / "absent.bin").string();
    // The expected text is a regular expression, so literal dots and brackets are escaped.
    EXPECT_EXIT(memory_init(missing.c_str()), ::testing::ExitedWithCode(1), "FATAL: cannot open BIOS file: .*absent\\.bin");
    // One byte short is enough to be refused: 524288 - 1 = 524287.
    const std::string short_path = core_bus_test::write_counting_bios(dir, PSX_BIOS_BYTES - 1, "short.bin");
    EXPECT_EXIT(memory_init(short_path.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file .*short\\.bin is 524287 bytes \\(expected 524288\\)");
    // A file that is too long is refused as well, not cut to size.
    const std::string long_path = core_bus_test::write_counting_bios(dir, PSX_BIOS_BYTES + 4, "long.bin");
    EXPECT_EXIT(memory_init(long_path.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file .*long\\.bin is 524292 bytes \\(expected 524288\\)");
}

TEST(MemoryBios, AcceptsExactSize)
{
    auto dir = core_bus_test::make_temp_dir("membios_ok");
    memory_init(core_bus_test::write_counting_bios(dir, PSX_BIOS_BYTES).c_str());
    // This is the last word of the ROM. Its offset 0x7FFFC divided by 4 is 0x1FFFF, its own index,
    // so the file was loaded to the end.
    EXPECT_EQ(psx_read_word(0xBFC7FFFCu), 0x1FFFFu);
    std::filesystem::remove_all(dir);
}

} // namespace
