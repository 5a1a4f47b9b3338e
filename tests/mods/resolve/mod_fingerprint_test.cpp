// The plan fingerprint against an independent rendering: a Python script writes package trees
// and computes, with hashlib, the SHA-256 of the canonical text it builds from its own fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "mods/resolve/mod_resolution.h"
#include "support/test_files.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

TEST(ModFingerprint, MatchesTheScriptsCanonicalText)
{
    const fs::path dir = test_files::fresh_temp_dir("fingerprint_", "cases");
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};
    const std::string cmd =
        "python3 '" + std::string(PSX_SOURCE_DIR) + "/tests/mods/resolve/plan_fingerprint.py' '" + dir.string() + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> expected;
    char name[64], value[80];
    while (std::fscanf(p, "%63s %79s", name, value) == 2) expected[name] = value;
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(expected.size(), 6u);

    std::map<std::string, std::string> got;
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        ModPackageManager m;
        m.set_root(dir / name);
        std::string error;
        ASSERT_TRUE(m.scan(&error)) << error;
        for (const std::string& w : m.warnings) ADD_FAILURE() << w;
        ASSERT_TRUE(m.load_state(&error)) << error;
        const ModResolution plan = m.resolve("game", "", std::string(64, 'd'));
        if (want == "refused") {
            EXPECT_FALSE(plan.ok);
            EXPECT_EQ(plan.errors, std::vector<std::string>{"fx/main: resource path contains a line break: art"});
            continue;
        }
        ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
        EXPECT_EQ(plan.fingerprint, want);
        got[name] = plan.fingerprint;
    }
    // An option of a disabled feature and a resource path count; where a patch file lies does not.
    EXPECT_NE(got["disabled_option"], got["full"]);
    EXPECT_NE(got["other_art"], got["full"]);
    EXPECT_EQ(got["moved_patch"], got["full"]);
}

}  // namespace
