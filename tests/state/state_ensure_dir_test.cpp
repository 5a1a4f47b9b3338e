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

    // A path of 511 characters is made whole; one character more makes nothing at all, never the
    // folder its first 511 characters would name.
    std::string edge = root.string() + "/";
    while (edge.size() < 505) edge += "d/";
    edge += std::string(511 - edge.size(), 'e');
    ASSERT_EQ(edge.size(), 511u);
    ensure_dir(edge.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(edge)) << edge;
    const std::string longer = edge.substr(0, edge.size() - 1) + "fg";
    ASSERT_EQ(longer.size(), 512u);
    ensure_dir(longer.c_str());
    EXPECT_FALSE(std::filesystem::exists(longer));
    EXPECT_FALSE(std::filesystem::exists(longer.substr(0, 511)));
    std::filesystem::remove_all(root);
}

} // namespace
