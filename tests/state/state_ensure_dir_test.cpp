#include <gtest/gtest.h>

#include <string>

#include "state/state.h"
#include "support/core_bus_bios.h"

namespace {

TEST(EnsureDir, CreatesEveryLevelWithEitherSeparator)
{
    auto root = core_bus_test::make_temp_dir("ensuredir");
    const std::string mixed = root.string() + "/a\\b/c//";
    ensure_dir(mixed.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "c"));
    ensure_dir(mixed.c_str()); // existing levels are fine
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "c"));
    ensure_dir(nullptr);
    ensure_dir("");

    // Paths are cut at 511 characters.
    std::string longp = root.string() + "/";
    while (longp.size() < 505) longp += "d/";
    const size_t cut = longp.size();
    longp += "0123456789/tail";
    ensure_dir(longp.c_str());
    std::string expect = longp.substr(0, 511);
    while (!expect.empty() && expect.back() == '/') expect.pop_back();
    EXPECT_TRUE(std::filesystem::is_directory(expect)) << expect;
    EXPECT_FALSE(std::filesystem::exists(longp.substr(0, cut) + "0123456789"));
    std::filesystem::remove_all(root);
}

} // namespace
