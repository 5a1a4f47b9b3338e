/*
 * Runs the built confighash program through the shell and compares its output with that of the
 * Python script for the same game file. A second test checks its exit status and error text on bad
 * input.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config/game_test_util.h"

namespace fs = std::filesystem;
using game_test::TempProject;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const fs::path kTool = fs::path(PSX_BINARY_DIR) / "tools/confighash/confighash";
const fs::path kScript = fs::path(PSX_SOURCE_DIR) / "tools/codegen_hash.py";

}  // namespace

TEST(ConfighashTool, PrintsTheReferenceHash) {
    TempProject dir;
    const fs::path game =
        dir.write("config/game_ita.toml", read_file(fs::path(PSX_SOURCE_DIR) / "tests/fixtures/config/game/game_full.toml"));
    const std::string out = (dir.root() / "tool.txt").string();
    const std::string ref = (dir.root() / "ref.txt").string();
    // Asserted, because two failed runs would leave two empty files that compare equal.
    ASSERT_EQ(std::system(("'" + kTool.string() + "' '" + game.string() + "' > '" + out + "'").c_str()), 0);
    ASSERT_EQ(std::system(("python3 '" + kScript.string() + "' '" + game.string() + "' > '" + ref + "'").c_str()), 0);
    EXPECT_EQ(read_file(out), read_file(ref));
    EXPECT_EQ(read_file(out).size(), 9u);  // eight digits and a newline
}

TEST(ConfighashTool, FailsOnBadInput) {
    TempProject dir;
    const std::string err = (dir.root() / "err.txt").string();
    const fs::path missing = dir.root() / "missing.toml";
    // Errors go to a file and normal output is dropped, so the text compared below is the error
    // stream alone.
    const int rc = std::system(("'" + kTool.string() + "' '" + missing.string() + "' 2> '" + err + "' > /dev/null").c_str());
    EXPECT_NE(rc, 0);
    EXPECT_EQ(read_file(err), "confighash: game config not found: " + missing.string() + "\n");
    // Called with no file argument, the program must fail too.
    EXPECT_NE(std::system(("'" + kTool.string() + "' > /dev/null 2>&1").c_str()), 0);
}
