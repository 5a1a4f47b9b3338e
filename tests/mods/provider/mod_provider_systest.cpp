// The launcher mod provider through a plain-C harness: listing, installs of Python zipfile
// archives (an archive with a "../" entry refused), version selection, package and feature
// switches, option records, commits and the diagnostics of a failed PLAY.
#include <cstdlib>

#include "mods/runtime/runtime_fixture.h"
#include "tests/mods/provider/provider_harness.h"

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

// Splits each argument at the first '=' only, since manifest text is full of further ones. Entry
// names go into the archive as given, which is how "../escape.txt" gets in.
const char* kZip = R"PY(
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out, 'w') as z:
    for pair in sys.argv[2:]:
        name, text = pair.split('=', 1)
        z.writestr(name, text)
)PY";

// Builds a manifest that declares no features of its own. The provider lists such a package with a
// single feature called "legacy".
std::string legacy(const std::string& id, const std::string& version, const std::string& body = "")
{
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"game\"\n" + body;
}

// Gives each case three installed packages, a disc image and an initialised runtime. Edits go
// through the provider table p_, and results are read back as the harness's text lines.
class ModProvider : public RuntimeTest {
protected:
    // The packages and the disc image are written before init(), so that the runtime finds them
    // when it starts.
    void SetUp() override
    {
        RuntimeTest::SetUp();
        p_ = mod_runtime_launcher_provider();
        write_file(dir_ / "mkzip.py", kZip);
        // A feature package with two features, an option pair and a folder resource; a legacy
        // package in two versions; a second feature package patching the same byte as the first.
        install("alpha", head("alpha") +
                             "[[feature]]\nid = \"f\"\nname = \"Eff\"\ndefault_enabled = false\n"
                             "[[feature]]\nid = \"g\"\nname = \"Gee\"\ndefault_enabled = false\n"
                             "[[option]]\nfeature = \"f\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\ndefault = false\n"
                             "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 1\nmax = 9\n"
                             "default = 3\ndisabled_by = \"off\"\n"
                             "[[resource]]\nfeature = \"g\"\nid = \"art\"\nlabel = \"Art\"\nformat = \"folder\"\n" +
                             exe_patch(0x80010100u, "00", "01"));
        // 1.10.0 is the newer version by number but would sort below 1.9.0 as plain text, so the
        // pair shows which comparison is used.
        for (const char* v : {"1.9.0", "1.10.0"}) {
            const fs::path where = root_ / "installed" / "beta" / v;
            write_file(where / "manifest.toml", legacy("beta", v));
        }
        // On by default, unlike alpha's features. Switching on alpha/f is therefore enough for a
        // collision at 0x80010100, where one wants 01 and the other 02.
        install("delta", head("delta") + "[[feature]]\nid = \"g\"\nname = \"g\"\ndefault_enabled = true\n" +
                             "[[patch]]\nfeature = \"g\"\ntarget = \"main_exe\"\naddress = " + std::to_string(0x80010100u) +
                             "\nexpected = \"00\"\nreplace = \"02\"\n");
        iso_ = make_iso(dir_);
        ASSERT_TRUE(init());
    }
    std::string packages()
    {
        char out[4096];
        harness_list_packages(p_, out, sizeof out);
        return out;
    }
    std::string features()
    {
        char out[4096];
        harness_list_features(p_, out, sizeof out);
        return out;
    }
    // Packs entries of the form "name=text" and returns the archive's path. Each entry is put in
    // single quotes for the shell, so manifests keep their double quotes and line breaks, but an
    // entry must not contain a single quote itself.
    fs::path zip(const std::string& name, const std::vector<std::string>& entries)
    {
        std::string cmd = "python3 '" + (dir_ / "mkzip.py").string() + "' '" + (dir_ / name).string() + "'";
        for (const std::string& e : entries) cmd += " '" + e + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir_ / name;
    }
    // Borrowed from the runtime; nothing here frees it.
    const VarnokLauncherCModProvider* p_ = nullptr;
    fs::path iso_;
};

// One long session: each block builds on the switches and selections left by the blocks before it,
// so their order matters.
TEST_F(ModProvider, ListInstallSelectEnableCommit)
{
    EXPECT_EQ(p_, mod_runtime_launcher_provider());
    // The provider leaves these two table entries null, so a caller has to test them before use.
    EXPECT_EQ(p_->archive_extension, nullptr);
    EXPECT_EQ(p_->rejected_count, nullptr);
    // The star marks the selected version, which is the highest one until something else is
    // chosen. A package with an enabled feature is not removable.
    EXPECT_EQ(packages(), "alpha 1.0.0 enabled=0 removable=1 options=2 versions=1.0.0*\n"
                          "beta 1.10.0 enabled=0 removable=1 options=0 versions=1.10.0*,1.9.0\n"
                          "delta 1.0.0 enabled=1 removable=0 options=0 versions=1.0.0*\n");

    // Install: an archive of ours, then one whose entry climbs out of the package.
    EXPECT_EQ(p_->install(p_->user, zip("gamma.zip", {"manifest.toml=" + legacy("gamma", "2.0.0")}).c_str()), 1);
    EXPECT_STREQ(p_->error(p_->user), "");
    // The manifest entry is well formed, so it is the second entry alone that gets the archive
    // refused.
    EXPECT_EQ(p_->install(p_->user, zip("evil.zip", {"manifest.toml=" + legacy("evil", "1.0.0"), "../escape.txt=x"}).c_str()), 0);
    EXPECT_NE(std::string(p_->error(p_->user)).find("unsafe ZIP path: ../escape.txt"), std::string::npos) << p_->error(p_->user);
    // Neither the folder of installed packages nor the root above it may have received the
    // climbing entry.
    EXPECT_FALSE(fs::exists(root_ / "installed" / "escape.txt"));
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
    EXPECT_EQ(p_->install(p_->user, nullptr), 0);

    // Selection and switches.
    EXPECT_EQ(p_->select(p_->user, "beta", "1.9.0"), 1);
    EXPECT_EQ(p_->enable(p_->user, "beta", 1), 1);
    // alpha declares its own features, so the switch for the whole package is refused; beta, which
    // declares none, accepted it just above.
    EXPECT_EQ(p_->enable(p_->user, "alpha", 1), 0);
    EXPECT_STREQ(p_->error(p_->user), "feature-style packages must be enabled per feature");
    EXPECT_EQ(p_->feature_enable(p_->user, "delta", "g", 0), 1);
    EXPECT_EQ(p_->feature_enable(p_->user, "alpha", "f", 1), 1);
    EXPECT_EQ(p_->feature_enable(p_->user, "gamma", "legacy", 1), 1) << "the legacy feature switches the package";
    EXPECT_EQ(packages(), "alpha 1.0.0 enabled=1 removable=0 options=2 versions=1.0.0*\n"
                          "beta 1.9.0 enabled=1 removable=0 options=0 versions=1.10.0,1.9.0*\n"
                          "delta 1.0.0 enabled=0 removable=1 options=0 versions=1.0.0*\n"
                          "gamma 2.0.0 enabled=1 removable=0 options=0 versions=2.0.0*\n");
    EXPECT_EQ(features(), "alpha/f enabled=1 options=2 diag=-\nalpha/g enabled=0 options=0 diag=-\n"
                          "beta/legacy enabled=1 options=0 diag=-\ndelta/g enabled=0 options=0 diag=-\n"
                          "gamma/legacy enabled=1 options=0 diag=-\n");

    // Option records and the disabled_by rule on feature-level values.
    VarnokLauncherCModOption opt;
    // Indexes follow the manifest: "off" is 0 and "n" is 1. No value is stored yet, so the default
    // 3 is reported.
    ASSERT_EQ(p_->feature_option_get(p_->user, "alpha", "f", 1, &opt), 1);
    EXPECT_STREQ(opt.id, "n");
    EXPECT_STREQ(opt.value, "3");
    EXPECT_EQ(opt.type, 2);
    EXPECT_EQ(opt.minimum, 1);
    EXPECT_EQ(opt.maximum, 9);
    EXPECT_EQ(opt.disabled, 0);
    // Turning "off" on disables "n", yet "n" still accepts and reports a new value; disabled is
    // only a flag in the record.
    EXPECT_EQ(p_->feature_set_option(p_->user, "alpha", "f", "off", "true"), 1);
    EXPECT_EQ(p_->feature_set_option(p_->user, "alpha", "f", "n", "5"), 1);
    ASSERT_EQ(p_->feature_option_get(p_->user, "alpha", "f", 1, &opt), 1);
    EXPECT_STREQ(opt.value, "5");
    EXPECT_EQ(opt.disabled, 1);
    // Two options exist, so index 2 is one past the end and gives 0.
    EXPECT_EQ(p_->feature_option_get(p_->user, "alpha", "f", 2, &opt), 0);

    // Resources: unselected, then a file where a folder is wanted is refused by the manager.
    VarnokLauncherCModResource res;
    ASSERT_EQ(p_->feature_resource_get(p_->user, "alpha", "g", 0, &res), 1);
    EXPECT_STREQ(res.status, "Not selected");
    EXPECT_STREQ(res.format, "folder");
    // dir_ is a directory, as the "folder" format asks, so the path is accepted and the status
    // changes.
    EXPECT_EQ(p_->feature_resource_set_path(p_->user, "alpha", "g", "art", dir_.c_str()), 1);
    ASSERT_EQ(p_->feature_resource_get(p_->user, "alpha", "g", 0, &res), 1);
    EXPECT_STREQ(res.status, "Selected");
    EXPECT_EQ(res.present, 1);

    // PLAY: the commit writes the selection file.
    EXPECT_FALSE(fs::exists(root_ / "state.toml")) << "edits alone write nothing";
    EXPECT_EQ(p_->commit(p_->user, iso_.c_str()), 1);
    EXPECT_STREQ(p_->error(p_->user), "");
    EXPECT_TRUE(fs::exists(root_ / "state.toml"));
    // The one write is alpha/f's: delta/g was switched off above, and the beta and gamma manifests
    // contain no patches.
    EXPECT_EQ(state().active.writes.size(), 1u);
    // A netplay commit works without a disc path and leaves the active plan with no writes.
    EXPECT_EQ(p_->commit_netplay(p_->user, nullptr), 1);
    EXPECT_TRUE(state().active.writes.empty());
}

// delta/g is already on by default, so enabling alpha/f completes the clash. A failed commit must
// report it on both features and leave no selection file.
TEST_F(ModProvider, DiagnosticsAppearAfterAFailedPlay)
{
    // alpha/f and delta/g both write the same byte with different values.
    EXPECT_EQ(p_->feature_enable(p_->user, "alpha", "f", 1), 1);
    EXPECT_EQ(p_->diagnostic_count(p_->user, "alpha", "f"), 0) << "no commit attempted yet: nothing resolved";
    EXPECT_EQ(p_->commit(p_->user, iso_.c_str()), 0);
    // Copied into a string because it is compared again after further provider calls.
    const std::string message = p_->error(p_->user);
    EXPECT_NE(message.find("collides"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(root_ / "state.toml"));
    // One collision gives one diagnostic on each side, and each record names the other feature.
    ASSERT_EQ(p_->diagnostic_count(p_->user, "alpha", "f"), 1);
    ASSERT_EQ(p_->diagnostic_count(p_->user, "delta", "g"), 1);
    VarnokLauncherCModDiagnostic a, b;
    ASSERT_EQ(p_->diagnostic_get(p_->user, "alpha", "f", 0, &a), 1);
    ASSERT_EQ(p_->diagnostic_get(p_->user, "delta", "g", 0, &b), 1);
    EXPECT_EQ(a.severity, 2);
    EXPECT_EQ(std::string(a.message), message);
    EXPECT_EQ(std::string(a.other_package_id) + "/" + a.other_feature_id, "delta/g");
    EXPECT_EQ(std::string(b.other_package_id) + "/" + b.other_feature_id, "alpha/f");
    // The feature listing shows the same text as the error of the failed commit.
    EXPECT_NE(features().find("alpha/f enabled=1 options=2 diag=" + message), std::string::npos) << features();

    // A later edit re-resolves against the same disc: switching one side off clears both.
    EXPECT_EQ(p_->feature_enable(p_->user, "delta", "g", 0), 1);
    EXPECT_EQ(p_->diagnostic_count(p_->user, "alpha", "f"), 0);
    // With the clash gone, the same disc commits.
    EXPECT_EQ(p_->commit(p_->user, iso_.c_str()), 1);
}

}  // namespace
