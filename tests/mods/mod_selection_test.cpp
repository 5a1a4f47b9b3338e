// Selection operations on a small package graph: requirement cascades both ways, constraint
// refusals that leave the selection as it was, legacy switches, resource paths, version removal.
#include <gtest/gtest.h>

#include <fstream>

#include "mods/mod_packages.h"
#include "support/core_bus_bios.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

// The unnamed namespace gives this helper internal linkage, so another test file can define the
// same name without a clash at link time.
void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Unlike a full manifest this stops before any table, so callers can put [[dependency]] or
// [[target]] behind it. Package keys must come first, as TOML would assign later ones to the last
// opened table.
std::string head(const std::string& id, const std::string& version)
{
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n";
}

// `on` sets the state that holds while the user has made no choice for the feature.
std::string feature(const std::string& id, bool on = false)
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " feature\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
}

// Values run from 0 to 9. The label is the id plus " label", and it is the label that shows up in
// constraint errors, as in "lo label must be less than or equal to hi label".
std::string int_option(const std::string& feat, const std::string& id, int def)
{
    return "[[option]]\nfeature = \"" + feat + "\"\nid = \"" + id + "\"\nlabel = \"" + id + " label\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = " +
           std::to_string(def) + "\n";
}

// Without `option` the needed feature just has to be on. With it, that option must also hold
// `value`, which is written as a string even for an integer option.
std::string needs(const std::string& feat, const std::string& needed, const std::string& option = "", const std::string& value = "")
{
    std::string s = "[[constraint]]\nfeature = \"" + feat + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" + needed + "\"\n";
    if (!option.empty()) s += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
    return s;
}

// Nondecreasing allows equal values: `a` must be less than or equal to `b`.
std::string ordered(const std::string& feat, const std::string& a, const std::string& b)
{
    return "[[constraint]]\nfeature = \"" + feat + "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"" + a + "\", \"" + b + "\"]\n";
}

const char* kTarget = "[[target]]\ngame_id = \"game\"\n";

// Every test gets its own folder and manager, so selections and removed versions do not carry
// over. Four packages are set up: graph for the constraints, old without features, and lib and app
// for versions and dependencies.
class ModSelectionOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = core_bus_test::make_temp_dir("select");
        // a needs b with b.o = 3 and b needs a; e needs f needs g; i needs j with jo = 2 although
        // j keeps jo <= jmax (default 1); h keeps lo <= hi.
        write_file(root / "installed" / "graph" / "1.0.0" / "manifest.toml",
                   head("graph", "1.0.0") + kTarget + feature("a") + feature("b") + feature("e") + feature("f") + feature("g") +
                       feature("h") + feature("i") + feature("j") + "[[resource]]\nfeature = \"a\"\nid = \"file\"\nlabel = \"File\"\n" +
                       "[[resource]]\nfeature = \"a\"\nid = \"dir\"\nlabel = \"Folder\"\nformat = \"directory\"\n" + int_option("b", "o", 0) +
                       int_option("h", "lo", 2) + int_option("h", "hi", 5) + int_option("j", "jo", 0) + int_option("j", "jmax", 1) +
                       needs("a", "b", "o", "3") + needs("b", "a") + needs("e", "f") + needs("f", "g") + needs("i", "j", "jo", "2") +
                       ordered("h", "lo", "hi") + ordered("j", "jo", "jmax"));
        // These options name no feature and the package declares none. That makes it a legacy
        // package with a single switch, read back under the feature name "legacy".
        const std::string legacy_opts = "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 1\nmax = 4\ndefault = 1\n";
        write_file(root / "installed" / "old" / "1.0.0" / "manifest.toml", head("old", "1.0.0") + kTarget + legacy_opts);
        write_file(root / "installed" / "old" / "1.1.0" / "manifest.toml", head("old", "1.1.0") + kTarget + legacy_opts);
        // The older lib has core on by default and the newer one has it off. Since the newest
        // version is selected, lib starts out inactive.
        write_file(root / "bundled" / "lib" / "1.0.0" / "manifest.toml", head("lib", "1.0.0") + kTarget + feature("core", true));
        write_file(root / "installed" / "lib" / "1.5.0" / "manifest.toml", head("lib", "1.5.0") + kTarget + feature("core"));
        // main is on by default, so app is active and its dependency counts before a test has
        // chosen anything. Both lib versions meet ^1.0.0.
        write_file(root / "installed" / "app" / "1.0.0" / "manifest.toml",
                   head("app", "1.0.0") + "[[dependency]]\nid = \"lib\"\nversion = \"^1.0.0\"\n" + kTarget + feature("main", true));
        std::string error;
        m.set_root(root);
        ASSERT_TRUE(m.scan(&error)) << error;
        // An unreadable manifest would just be skipped with a warning, so a typo above is caught
        // here and not as an unknown package later. warnings[0] is evaluated on failure alone,
        // when there is at least one.
        ASSERT_TRUE(m.warnings.empty()) << m.warnings[0];
    }
    void TearDown() override { fs::remove_all(root); }

    bool on(const std::string& f) const { return m.feature_enabled("graph", f); }

    fs::path root;
    // Built with an empty path because the folder does not exist until SetUp, which then hands it
    // over through set_root.
    ModPackageManager m{fs::path()};
};

// Switching on pulls in what a feature needs; switching off takes down what needs it. The a and b
// pair forms a loop, so both directions must stop at features already handled.
TEST_F(ModSelectionOps, EnablingFollowsRequirementsThroughCycles)
{
    std::string error;
    ASSERT_TRUE(m.set_feature_enabled("graph", "a", true, &error)) << error;
    EXPECT_TRUE(on("a"));
    EXPECT_TRUE(on("b"));
    // b was switched on by the cascade, but it is recorded like a choice of the user's own.
    EXPECT_TRUE(m.selections["graph"].features["b"].explicit_choice);
    // The requirement wrote 3 over the default of 0.
    EXPECT_EQ(m.feature_option_value("graph", "b", "o"), "3");

    // b's option moving away from 3 breaks a's requirement: a goes off, and b, which needs a, follows.
    ASSERT_TRUE(m.set_feature_option("graph", "b", "o", "4", &error)) << error;
    EXPECT_FALSE(on("a"));
    EXPECT_FALSE(on("b"));
    // The cascade switches features off but leaves the value that caused it.
    EXPECT_EQ(m.feature_option_value("graph", "b", "o"), "4");

    ASSERT_TRUE(m.set_feature_enabled("graph", "e", true, &error)) << error;
    EXPECT_TRUE(on("e") && on("f") && on("g"));
    // Two steps back along the chain: f loses g, then e loses f.
    ASSERT_TRUE(m.set_feature_enabled("graph", "g", false, &error)) << error;
    EXPECT_FALSE(on("g"));
    EXPECT_FALSE(on("f"));
    EXPECT_FALSE(on("e"));
    // Off through the cascade is still recorded as a choice, so the default does not take over
    // again.
    EXPECT_TRUE(m.selections["graph"].features["e"].explicit_choice);
}

TEST_F(ModSelectionOps, ConstraintRefusalsKeepThePreviousSelection)
{
    std::string error;
    const auto before = m.selections;
    // Enabling i would set jo to 2, but jmax is 1 and 2 <= 1 fails. The error names j, whose
    // constraint broke, not i, which was asked for.
    EXPECT_FALSE(m.set_feature_enabled("graph", "i", true, &error));
    EXPECT_EQ(error, "graph/j: jo label must be less than or equal to jmax label");
    EXPECT_FALSE(on("i"));
    EXPECT_FALSE(on("j"));
    // Neither the two switches nor jo = 2 may be left behind: a refused change is dropped as a
    // whole, including the steps that had worked.
    EXPECT_TRUE(m.selections["graph"].features.empty());

    // A disabled feature's constraint does not bind; once h is on, it does.
    ASSERT_TRUE(m.set_feature_option("graph", "h", "lo", "9", &error)) << error;
    // Back to 2 before h goes on, because 9 is above hi = 5 and the ordering counts from then on.
    ASSERT_TRUE(m.set_feature_option("graph", "h", "lo", "2", &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled("graph", "h", true, &error)) << error;
    EXPECT_FALSE(m.set_feature_option("graph", "h", "lo", "9", &error));
    EXPECT_EQ(error, "graph/h: lo label must be less than or equal to hi label");
    EXPECT_EQ(m.feature_option_value("graph", "h", "lo"), "2");

    // 10 breaks the range 0 to 9 and the ordering as well; the error shows that the range is
    // checked first.
    EXPECT_FALSE(m.set_feature_option("graph", "h", "lo", "10", &error));
    EXPECT_EQ(error, "invalid feature option value");
    EXPECT_FALSE(m.set_feature_option("graph", "h", "nope", "1", &error));
    EXPECT_EQ(error, "unknown feature option");
    EXPECT_FALSE(m.set_feature_enabled("graph", "zz", true, &error));
    EXPECT_EQ(error, "unknown package feature");
    EXPECT_FALSE(m.set_enabled("graph", true, &error));
    EXPECT_EQ(error, "feature-style packages must be enabled per feature");
}

// A legacy package is switched and set as a whole through set_enabled and set_option, while the
// feature calls can read it but not switch it.
TEST_F(ModSelectionOps, LegacySwitchesOptionsAndPins)
{
    std::string error;
    // "legacy" is no declared feature, so it is refused here although feature_enabled accepts the
    // name below.
    EXPECT_FALSE(m.set_feature_enabled("old", "legacy", true, &error));
    EXPECT_EQ(error, "unknown package feature");
    EXPECT_FALSE(m.set_enabled("nothing", true, &error));
    EXPECT_EQ(error, "package is not installed");
    ASSERT_TRUE(m.set_enabled("old", true, &error));
    EXPECT_TRUE(m.feature_enabled("old", "legacy"));
    ASSERT_TRUE(m.set_option("old", "speed", "3", &error));
    // Legacy values sit directly in the selection, not under a feature entry; feature_option_value
    // finds them there all the same.
    EXPECT_EQ(m.selections["old"].values["speed"], "3");
    EXPECT_EQ(m.feature_option_value("old", "legacy", "speed"), "3");
    EXPECT_FALSE(m.set_option("old", "speed", "5", &error));
    EXPECT_EQ(error, "invalid option value");
    EXPECT_FALSE(m.set_option("old", "gone", "1", &error));
    EXPECT_EQ(error, "unknown package option");
    // graph does have an option "o", under b, but set_option has no way to say which feature is
    // meant.
    EXPECT_FALSE(m.set_option("graph", "o", "1", &error));
    EXPECT_EQ(error, "feature-style package options must name a feature");

    // No version has been chosen yet, so the newest installed one is used.
    EXPECT_EQ(m.selected_package("old")->version, "1.1.0");
    ASSERT_TRUE(m.select_version("old", "1.0.0", &error));
    EXPECT_EQ(m.selected_package("old")->version, "1.0.0");
    EXPECT_FALSE(m.select_version("old", "2.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // An empty version is refused as well, so this call cannot be used to drop a pin.
    EXPECT_FALSE(m.select_version("old", "", &error));
}

// The path is checked against the resource's format when it is chosen, and a refused path returns
// an error for the kind that was expected.
TEST_F(ModSelectionOps, ResourcePaths)
{
    std::string error;
    write_file(root / "res.bin", "x");
    // `root` exists but is a folder, so existing is not enough for a file resource.
    EXPECT_FALSE(m.set_feature_resource_path("graph", "a", "file", root, &error));
    EXPECT_EQ(error, "selected resource path is not a file");
    EXPECT_FALSE(m.set_feature_resource_path("graph", "a", "dir", root / "res.bin", &error));
    EXPECT_EQ(error, "selected resource path is not a directory");
    // A missing path gets the same message as one of the wrong kind.
    EXPECT_FALSE(m.set_feature_resource_path("graph", "a", "dir", root / "missing", &error));
    EXPECT_EQ(error, "selected resource path is not a directory");
    EXPECT_FALSE(m.set_feature_resource_path("graph", "a", "file", "", &error));
    EXPECT_EQ(error, "resource path is empty");
    // The id "file" is declared for a alone; resources are looked up within the named feature.
    EXPECT_FALSE(m.set_feature_resource_path("graph", "b", "file", root / "res.bin", &error));
    EXPECT_EQ(error, "unknown feature resource");
    ASSERT_TRUE(m.set_feature_resource_path("graph", "a", "file", root / "res.bin", &error));
    EXPECT_EQ(m.feature_resource_path("graph", "a", "file"), root / "res.bin");
    EXPECT_FALSE(on("a"));  // choosing a file does not switch the feature
}

// Several reasons can forbid a removal at once, and one is reported. The steps below lift them one
// by one to bring out the next.
TEST_F(ModSelectionOps, RemovingVersions)
{
    std::string error;
    // Refused although lib 1.5.0 would meet ^1.0.0 too. This version is also bundled, so the
    // dependency is reported ahead of that.
    EXPECT_FALSE(m.remove_version("lib", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by app");  // app is on by default and needs ^1.0.0
    ASSERT_TRUE(m.set_feature_enabled("app", "main", false, &error));
    EXPECT_FALSE(m.remove_version("lib", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
    // The newest lib (1.5.0) is selected but its only feature is off by default: not active.
    ASSERT_TRUE(m.set_feature_enabled("lib", "core", true, &error));
    // app is off by now, so the refusal comes from lib's own enabled feature.
    EXPECT_FALSE(m.remove_version("lib", "1.5.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    ASSERT_TRUE(m.set_feature_enabled("lib", "core", false, &error));
    ASSERT_TRUE(m.remove_version("lib", "1.5.0", &error)) << error;
    EXPECT_FALSE(fs::exists(root / "installed" / "lib" / "1.5.0"));
    // The catalogue is updated without a rescan. The entry for lib stays because the bundled 1.0.0
    // is still there.
    EXPECT_EQ(m.packages.at("lib").count("1.5.0"), 0u);
    EXPECT_FALSE(m.remove_version("lib", "1.5.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    ASSERT_TRUE(m.remove_version("app", "1.0.0", &error)) << error;
    // That was the last version of app, so the id itself leaves the catalogue.
    EXPECT_EQ(m.packages.count("app"), 0u);
    EXPECT_EQ(m.selections.count("app"), 1u);  // selections are left as they are
}

// Calls the constraint functions on hand-built structs, without a manifest or a scan, to reach
// states such as a requirement for a feature the package does not have.
TEST(ModSelection, InvalidRequirementIsReported)
{
    ModPackage p;
    p.id = "x";
    ModFeature a;
    a.id = "a";
    // The vector takes a copy, so the id has to be set before this line.
    p.features = {a};
    ModConstraint c;
    c.feature = "a";
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = "missing";
    p.constraints = {c};
    ModSelection s;
    std::set<std::string> applying;
    std::string error;
    EXPECT_FALSE(apply_feature_requirements(p, s, "a", applying, &error));
    EXPECT_EQ(error, "a: has an invalid feature requirement");
    // The failed call leaves no entry behind in the set it was given, so the caller can use it
    // again.
    EXPECT_TRUE(applying.empty());

    std::string reason;
    s.features["a"] = {true, true, {}, {}};
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, c, &reason));
    EXPECT_EQ(reason, "requires missing to be enabled");
    s.features["a"].enabled = false;  // its own feature off: holds although the required one is missing
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, c, &reason));

    ModConstraint ord;
    ord.feature = "a";
    // kind is left at its default, and the check below treats the constraint as a nondecreasing
    // ordering. The package declares no options, so the message falls back on the ids.
    ord.options = {"p", "q", "r"};
    const std::map<std::string, std::string> vals = {{"p", "1"}, {"q", "3"}, {"r", "2"}};
    // Neighbours are compared in turn: 1 <= 3 holds, 3 <= 2 does not, so the reason names q and r.
    EXPECT_FALSE(constraint_satisfied(p, ord, [&](const std::string& k) { return vals.at(k); }, &reason));
    EXPECT_EQ(reason, "q must be less than or equal to r");
    // Three equal values would pass the ordering, so it is the plus sign that makes them no
    // integers.
    EXPECT_FALSE(constraint_satisfied(p, ord, [](const std::string&) { return std::string("+1"); }, &reason));
    EXPECT_EQ(reason, "constraint references a non-integer value");
}

}  // namespace
