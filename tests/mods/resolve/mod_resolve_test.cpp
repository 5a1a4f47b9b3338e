// Resolution of small package trees into plans: the active set, the per-package checks, the
// dependency order, contributions in "order", and the exact texts of every refusal.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cdrom/checksum.h"
#include "mods/plugins/mod_plugins.h"
#include "mods/resolve/mod_resolution.h"
#include "support/test_files.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

// Creates missing parent directories first, so a tree may list its files in any sequence. Binary
// mode keeps "\n" and payload bytes unchanged on each platform, which the payload hashes rely on.
// An existing file is replaced, as the overlay test does with p.bin.
void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Gives 64 lowercase hex digits, the form the manifests use for hashes.
std::string sha_hex(const std::string& bytes)
{
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    char out[65];
    // Each snprintf writes two digits and a terminator, and the next one overwrites that
    // terminator. The last starts at index 62 and ends at 64, so 65 bytes is the exact size
    // needed.
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

// Stands in as the disc hash passed to resolve; no image is read for it. It is lowercase, so the
// table's target with 64 'D' differs from it in letter case alone.
const std::string kDisc(64, 'd');

// The manifest's top-level keys (top before the first table) and one target.
std::string head(const std::string& id, const std::string& version = "1.0.0", const std::string& target = "game_id = \"game\"",
                 const std::string& top = "")
{
    // The top keys must come before [[target]], since in TOML a key after a table header belongs
    // to that table. For the same reason the target text comes last and may hold several lines,
    // such as game_id followed by disc_sha256.
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" + top +
           "[[target]]\n" + target + "\n";
}

// Each call opens a new [[feature]] table, so it can be appended anywhere after head() without
// disturbing the tables before it.
std::string feature(const std::string& id, bool on)
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
}

// The default "*" accepts whichever version is installed; a range such as "^2.0.0" is given where
// the refusal of a version is under test.
std::string dep(const std::string& id, const std::string& version = "*")
{
    return "[[dependency]]\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
}

std::string patch(const std::string& feat, uint32_t address, const std::string& expected, const std::string& replace,
                  const std::string& extra = "")
{
    // The address is written in decimal, so a patch at 0x100 reads 256 both here and in the
    // summaries. The extra text goes last but still inside this [[patch]] table, so an order or
    // when_integer key in it applies to this patch alone.
    return "[[patch]]\nfeature = \"" + feat + "\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n" + extra;
}

std::string plugin(const std::string& feat, const std::string& id)
{
    return "[[plugin]]\nfeature = \"" + feat + "\"\nid = \"" + id + "\"\n";
}

// One line per contribution, in plan order.
std::vector<std::string> summary(const ModResolution& plan)
{
    // Kinds come out in a fixed sequence: packages, writes, overlays, derived discs, plugins,
    // resources. An expected list has to be grouped the same way, and within a group it checks the
    // plan's own order.
    std::vector<std::string> out;
    for (const ModPackage* p : plan.packages) out.push_back("pkg " + p->id);
    for (const auto& w : plan.writes) {
        // Target, decimal address, guard>new bytes, then the owner: a patch of feature f in
        // package p at 0x104 from 00 to 0a becomes "main_exe 260 00>0a p/f".
        std::string line = std::string(mod_target_name(w.target)) + " " + std::to_string(w.address) + " " +
                           hex_bytes(w.guard) + ">" + hex_bytes(w.bytes);
        // Each field adds " +offset=bytes" before the owner, so a write that unexpectedly carries
        // fields no longer equals its expected line.
        for (const auto& f : w.fields) line += " +" + std::to_string(f.offset) + "=" + hex_bytes(f.bytes);
        out.push_back(line + " " + w.package_id + "/" + w.feature_id);
    }
    for (const auto& o : plan.overlays)
        out.push_back("overlay " + std::to_string(o.offset) + " " + hex_bytes(o.payload) + " " + o.package_id + "/" + o.feature_id);
    for (const auto& d : plan.derived_discs) out.push_back("derived " + d.package_id);
    for (const auto& g : plan.plugins) out.push_back("plugin " + g.id + " " + g.package_id + "/" + g.feature_id);
    for (const auto& r : plan.resources)
        out.push_back("resource " + r.package_id + "/" + r.feature_id + "/" + r.resource_id + "=" + r.path.string());
    return out;
}

// A package tree as text, plus an optional step that changes the user's selections. The step is
// left out when the manifests' defaults are enough.
struct Tree {
    std::vector<std::pair<std::string, std::string>> files;  // path below the root, text
    // Called by run() after the scan and before resolve. When left empty it converts to false and
    // is skipped.
    std::function<void(ModPackageManager&, const fs::path& root)> prepare = {};
};

// One row of the table test. Lines and errors exclude each other: a row with errors expects a
// refused plan, whose summary is not compared.
struct Case {
    const char* name;
    Tree tree;
    std::vector<std::string> lines;   // expected summary of an ok plan
    // Compared as a whole vector, so the sequence, the number and the exact wording of the errors
    // all count.
    std::vector<std::string> errors;  // expected errors (plan not ok when any)
};

// Gives each test its own manager and a temporary directory named after the test, removed again
// afterwards.
class ModResolve : public ::testing::Test {
protected:
    void SetUp() override { root_ = test_files::fresh_temp_dir("resolve_", ::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override { fs::remove_all(root_); }

    // Writes the tree below where, points the shared manager at it, scans, applies prepare and
    // resolves. It returns a value, so it uses EXPECT_TRUE: the ASSERT macros compile only in
    // functions returning void.
    ModResolution run(const Tree& tree, const fs::path& where)
    {
        for (const auto& [path, text] : tree.files) write_file(where / path, text);
        m_.set_root(where);
        std::string error;
        EXPECT_TRUE(m_.scan(&error)) << error;
        // A scan warning counts as a failure, so a mistake in a test manifest shows up here and
        // not as a puzzling plan further on.
        for (const std::string& w : m_.warnings) ADD_FAILURE() << w;
        if (tree.prepare) tree.prepare(m_, where);
        // The identity is fixed: a target must name "game" or "*" to match, and one that gives a
        // disc hash must give kDisc.
        return m_.resolve("game", "exe0", kDisc);
    }

    fs::path root_;
    ModPackageManager m_;
};

// The same text as feature("f", true): one feature that is on by default, so a package using it
// becomes active without a stored selection.
const std::string kOn = "[[feature]]\nid = \"f\"\nname = \"f\"\ndefault_enabled = true\n";
// The directory is fixed to version 1.0.0. A package with another version has to spell out its
// path, as lib 1.2.0 does below.
std::string I(const std::string& id) { return "installed/" + id + "/1.0.0/manifest.toml"; }

TEST_F(ModResolve, TableOfTrees)
{
    // Guard for the collision case. base writes 11 to 0x1000 through 0x1003, and mod writes 11 to
    // 0x1002 and 22 to 0x1003. At 0x1002 both agree, so the error names 0x1003-0x1004 alone, the
    // end being exclusive.
    const std::string bytes4 = "00000000";
    // In the first patch case the orders are 5, 1, 1 and none, and the result is 260, 264, 268,
    // 256: the patch without an order lands after the 1s and before the 5. In the predicate case
    // the option is 7, so eq 7 and le 7 hold while gt 7 fails, leaving addresses 16 and 24.
    const std::vector<Case> cases = {
        {"no packages", {}, {}, {}},
        {"patches in order, equal orders keep manifest order, a literal equal to its guard still writes",
         {{{I("p"), head("p") + kOn + patch("f", 0x100, "00", "05", "order = 5\n") + patch("f", 0x104, "00", "0a", "order = 1\n") +
                        patch("f", 0x108, "00", "0b", "order = 1\n") + patch("f", 0x10c, "77", "77")}}},
         {"pkg p", "main_exe 260 00>0a p/f", "main_exe 264 00>0b p/f", "main_exe 268 77>77 p/f", "main_exe 256 00>05 p/f"},
         {}},
        {"dependency chain listed out of order: a, b, c; a negative order stays inside its package",
         {{{I("c"), head("c") + dep("b") + kOn + patch("f", 0x300, "00", "03")},
           {I("a"), head("a") + kOn + patch("f", 0x100, "00", "01")},
           {I("b"), head("b") + dep("a") + kOn + patch("f", 0x200, "00", "02", "order = -1\n")}}},
         {"pkg a", "pkg b", "pkg c", "main_exe 256 00>01 a/f", "main_exe 512 00>02 b/f", "main_exe 768 00>03 c/f"},
         {}},
        {"cycle: reported at the first id, no contributions",
         {{{I("a"), head("a") + dep("b") + kOn + patch("f", 0x100, "00", "01")},
           {I("b"), head("b") + dep("a") + kOn + patch("f", 0x200, "00", "02")}}},
         {},
         {"dependency cycle includes a"}},
        {"unsatisfied and missing dependencies, conflicts",
         {{{"installed/lib/1.2.0/manifest.toml", head("lib", "1.2.0") + kOn},
           {I("app"), head("app", "1.0.0", "game_id = \"game\"", "conflicts = [\"lib\", \"nobody\"]\n") + dep("lib", "^2.0.0") +
                          dep("ghost") + kOn}}},
         {},
         {"app requires lib ^2.0.0", "app requires enabled package ghost", "app conflicts with lib"}},
        {"a disabled package is not checked; a stored selection of an unknown id is ignored",
         {{{I("off"), head("off", "1.0.0", "game_id = \"other\"") + dep("ghost") + feature("f", false)}},
          [](ModPackageManager& m, const fs::path&) { m.selections["nobody"].enabled = true; }},
         {},
         {}},
        {"a pinned version that is not installed",
         {{{I("p"), head("p") + kOn}}, [](ModPackageManager& m, const fs::path&) { m.selections["p"].version = "9.9.9"; }},
         {},
         {"selected package/version is not installed: p"}},
        {"targets: '*' matches, a disc hash differing in letter case does not",
         {{{I("any"), head("any", "1.0.0", "game_id = \"*\"") + kOn + plugin("f", "psx.bezel")},
           {I("upper"), head("upper", "1.0.0", "game_id = \"game\"\ndisc_sha256 = \"" + std::string(64, 'D') + "\"") + kOn}}},
         {},
         {"package does not target this game/image: upper"}},
        {"a '*' target with empty hashes matches every game",
         {{{I("any"), head("any", "1.0.0", "game_id = \"*\"") + kOn + plugin("f", "psx.bezel")}}},
         {"pkg any", "plugin psx.bezel any/f"},
         {}},
        {"an unknown plugin and an unavailable built-in resolver",
         {{{I("p"), head("p") + kOn + plugin("f", "no.such-plugin")},
           {I("q"), head("q", "1.0.0", "game_id = \"game\"", "resolver = \"builtin:nothing\"\n") + kOn}}},
         {},
         {"q: built-in resolver is unavailable: nothing"}},
        {"an unknown plugin",
         {{{I("p"), head("p") + kOn + plugin("f", "no.such-plugin") + plugin("f", "psx.pgxp")}}},
         {},
         {"p/f: trusted plugin is unavailable: no.such-plugin"}},
        {"resources: a required one of an enabled feature unchosen, of a disabled one silent, a chosen one kept",
         {{{I("p"), head("p") + kOn + feature("g", false) +
                        "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"A\"\nrequired = true\n"
                        "[[resource]]\nfeature = \"g\"\nid = \"other\"\nlabel = \"O\"\nrequired = true\n"}}},
         {},
         {"p/f: required resource not selected: art"}},
        {"a chosen resource path",
         {{{I("p"), head("p") + kOn + "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"A\"\nrequired = true\n"}},
          [](ModPackageManager& m, const fs::path&) { m.selections["p"].features["f"].resources["art"] = "/pics/a.png"; }},
         {"pkg p", "resource p/f/art=/pics/a.png"},
         {}},
        {"a resource path with a line break is refused",
         {{{I("p"), head("p") + kOn + "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"A\"\n"}},
          [](ModPackageManager& m, const fs::path&) { m.selections["p"].features["f"].resources["art"] = "/a\nb"; }},
         {},
         {"p/f: resource path contains a line break: art"}},
        {"two packages writing different bytes over one guard: the dependency wins",
         {{{I("base"), head("base") + kOn + patch("f", 0x1000, bytes4, "11111111")},
           {I("mod"), head("mod") + dep("base") + kOn + patch("f", 0x1002, "0000", "1122")}}},
         {},
         {"mod/f collides at main_exe:0x1003-0x1004 with base/f"}},
        {"a stored option value the option refuses",
         {{{I("p"), head("p") + kOn +
                        "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"}},
          [](ModPackageManager& m, const fs::path&) { m.selections["p"].features["f"].values["n"] = "12"; }},
         {},
         {"p/f: invalid value for n"}},
        {"integer predicates on an option select patches",
         {{{I("p"), head("p") + kOn +
                        "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 7\n" +
                        patch("f", 0x10, "00", "01", "when_integer = { option = \"n\", op = \"eq\", value = 7 }\n") +
                        patch("f", 0x14, "00", "02", "when_integer = { option = \"n\", op = \"gt\", value = 7 }\n") +
                        patch("f", 0x18, "00", "03", "when_integer = { option = \"n\", op = \"le\", value = 7 }\n")}}},
         {"pkg p", "main_exe 16 00>01 p/f", "main_exe 24 00>03 p/f"},
         {}},
        {"two legacy derived-disc providers",
         {{{I("da"), head("da") + "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + std::string(64, 'a') +
                         "\"\noutput_size = 10\noutput_sha256 = \"" + std::string(64, 'b') + "\"\n"},
           {"installed/da/1.0.0/d.vcdiff", "VCD"},
           {I("db"), head("db") + "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + std::string(64, 'a') +
                         "\"\noutput_size = 10\noutput_sha256 = \"" + std::string(64, 'b') + "\"\n"},
           {"installed/db/1.0.0/d.vcdiff", "VCD"}},
          [](ModPackageManager& m, const fs::path&) { m.selections["da"].enabled = m.selections["db"].enabled = true; }},
         {},
         {"more than one derived-disc provider is active: da, db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index names its directory, so packages of one row are not found by the next.
        // The subtraction works because c is a reference into cases; with a copy the pointers
        // would be unrelated.
        const fs::path where = root_ / std::to_string(&c - cases.data());
        const ModResolution plan = run(c.tree, where);
        EXPECT_EQ(plan.errors, c.errors);
        EXPECT_EQ(plan.ok, c.errors.empty());
        if (plan.ok) {
            EXPECT_EQ(summary(plan), c.lines);
            // 64 hex digits, the length of a SHA-256; the value itself is pinned in the empty-plan
            // test.
            EXPECT_EQ(plan.fingerprint.size(), 64u);
        } else {
            // A refused plan must carry neither a fingerprint nor partial contributions, even if
            // some packages in the tree were fine by themselves.
            EXPECT_TRUE(plan.fingerprint.empty());
            EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.plugins.empty() && plan.resources.empty());
        }
    }
}

TEST_F(ModResolve, EmptyPlanFingerprintIsTheDiscLineAlone)
{
    const ModResolution plan = run({}, root_);
    ASSERT_TRUE(plan.ok);
    // sha256 of "source_disc=" + 64 'd' + "\n" (hashlib).
    EXPECT_EQ(plan.fingerprint, "777613cd12b872b1f64b805a86ce7fba3e2ad06052cf8acd4a762b054b391d69");
}

TEST_F(ModResolve, OverlayPayloadAndWhenFeature)
{
    const std::string payload = "ABCD";
    // Stops before the offset, so each use below can add its own offset and condition while still
    // inside the [[overlay]] table.
    const std::string overlay_base = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\nfile = \"p.bin\"\nsha256 = \"" +
                                     sha_hex(payload) + "\"\n";
    // Package "gone" is not installed, and that counts as not enabled: the overlay at 16 asks for
    // enabled = false and stays, the one at 32 asks for true and is dropped. The one at 64 has no
    // condition.
    Tree tree{{{I("p"), head("p", "1.0.0", "game_id = \"game\"\ndisc_sha256 = \"" + kDisc + "\"") + kOn + overlay_base + "offset = 16\nwhen_feature = { package = \"gone\", feature = \"x\", enabled = false }\n" +
                             overlay_base + "offset = 32\nwhen_feature = { package = \"gone\", feature = \"x\", enabled = true }\n" +
                             overlay_base + "offset = 64\n"},
               {"installed/p/1.0.0/p.bin", payload}}};
    ModResolution plan = run(tree, root_);
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    EXPECT_EQ(summary(plan), (std::vector<std::string>{"pkg p", "overlay 16 41424344 p/f", "overlay 64 41424344 p/f"}));

    // Same length, other bytes: the payload changed after installation.
    write_file(root_ / "installed/p/1.0.0/p.bin", "ABCE");
    // Resolves again without a scan, so the change can be noticed only if resolve itself reads the
    // payload. The length is still four bytes, so a size check would not be enough.
    plan = m_.resolve("game", "exe0", kDisc);
    EXPECT_FALSE(plan.ok);
    // Two equal errors, one each for the overlays at 16 and 64. The one at 32 is inactive, and its
    // payload is not reported.
    EXPECT_EQ(plan.errors, (std::vector<std::string>(2, "p/f: overlay payload changed after installation")));
}

TEST_F(ModResolve, BuiltinResolverOutcomes)
{
    // The registry is shared by the whole process, so it is emptied before the names are
    // registered and again at the end; leftovers could make a registration fail as a duplicate.
    mod_clear_builtin_resolvers_for_tests();
    // Returns false without adding an error, so the resolution has to supply the general text
    // "built-in resolver failed".
    ASSERT_TRUE(mod_register_builtin_resolver("quiet-fail", [](const ModPackage&, const ModSelection&,
                                                               const ModBuiltinResolverContext&,
                                                               std::vector<ModResolution::Write>&, std::vector<std::string>&) {
        return false;
    }));
    // Adds its own reason before failing; the expected list holds that reason alone, without the
    // general text.
    ASSERT_TRUE(mod_register_builtin_resolver("loud-fail", [](const ModPackage& p, const ModSelection&,
                                                              const ModBuiltinResolverContext&,
                                                              std::vector<ModResolution::Write>&, std::vector<std::string>& errors) {
        errors.push_back(p.id + ": my own reason");
        return false;
    }));
    // Reports success but emits a write with a two-byte guard and one new byte. The lengths must
    // agree, so the resolution refuses it after the resolver has returned.
    ASSERT_TRUE(mod_register_builtin_resolver("short-write", [](const ModPackage& p, const ModSelection&,
                                                                const ModBuiltinResolverContext& ctx,
                                                                std::vector<ModResolution::Write>& writes,
                                                                std::vector<std::string>&) {
        ModResolution::Write w;
        w.address = 0x10;
        w.guard = {1, 2};
        w.bytes = {3};
        w.package_id = p.id;
        // Carries an observation out through the error text: "p/saw-p" in the expected message
        // shows that the context's packages include the package being resolved.
        w.feature_id = ctx.packages.count("p") ? "saw-p" : "no-p";
        writes.push_back(w);
        return true;
    }));
    // Refused registrations: a name already taken, a name with a capital letter, and a null
    // function. The lambdas are valid callbacks, so in the first two the name is the cause.
    EXPECT_FALSE(mod_register_builtin_resolver("quiet-fail", [](auto&&...) { return true; }));
    EXPECT_FALSE(mod_register_builtin_resolver("Bad", [](auto&&...) { return true; }));
    EXPECT_FALSE(mod_register_builtin_resolver("empty", nullptr));

    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"quiet-fail", {"p: built-in resolver failed"}},
        {"loud-fail", {"p: my own reason"}},
        {"short-write", {"p/saw-p: resolver emitted invalid write"}},
    };
    for (const auto& [name, errors] : cases) {
        SCOPED_TRACE(name);
        const fs::path where = root_ / name;
        const ModResolution plan =
            run({{{I("p"), head("p", "1.0.0", "game_id = \"game\"", "resolver = \"builtin:" + name + "\"\n") + kOn}}}, where);
        EXPECT_EQ(plan.errors, errors);
        EXPECT_FALSE(plan.ok);
    }
    mod_clear_builtin_resolvers_for_tests();
}

// zeta needs alpha, and mid needs both, so alpha, zeta, mid is the one possible order. Sorting by
// id would give alpha, mid, zeta, and sorting by address would put mid's write at 32 before zeta's
// at 48, so neither could pass by chance.
TEST_F(ModResolve, ListingOrderDoesNotChangeThePlan)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {I("zeta"), head("zeta") + dep("alpha") + kOn + patch("f", 0x30, "00", "03")},
        {I("alpha"), head("alpha") + kOn + patch("f", 0x10, "00", "01")},
        {I("mid"), head("mid") + dep("zeta") + dep("alpha") + kOn + patch("f", 0x20, "00", "02")},
    };
    // The same files created in reverse, in case the order in which directories appear on disk
    // leaks into the plan.
    Tree forward{files}, backward{{files.rbegin(), files.rend()}};
    // The plan's packages refer into the catalogue, so each summary is taken before the next scan.
    const ModResolution a = run(forward, root_ / "fwd");
    const std::vector<std::string> sa = summary(a);
    const ModResolution b = run(backward, root_ / "bwd");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(sa, summary(b));
    EXPECT_EQ(sa, (std::vector<std::string>{"pkg alpha", "pkg zeta", "pkg mid", "main_exe 16 00>01 alpha/f",
                                            "main_exe 48 00>03 zeta/f", "main_exe 32 00>02 mid/f"}));
    // The two trees also lie under different roots, so equality shows that the install path does
    // not enter the fingerprint either.
    EXPECT_EQ(a.fingerprint, b.fingerprint);
}

// A package's dependencies are visited in ascending id order whatever order its manifest lists
// them in: a depending on z, then y gives y, z, a (and the writes in that order).
TEST_F(ModResolve, DependenciesAreVisitedInIdOrder)
{
    const ModResolution plan =
        run({{{I("a"), head("a") + dep("z") + dep("y") + kOn + patch("f", 0x10, "00", "01")},
              {I("z"), head("z") + kOn + patch("f", 0x30, "00", "03")},
              {I("y"), head("y") + kOn + patch("f", 0x20, "00", "02")}}},
            root_);
    // The message is built from the first error, and the test for an empty list keeps errors[0]
    // from being read when there is none.
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    EXPECT_EQ(summary(plan), (std::vector<std::string>{"pkg y", "pkg z", "pkg a", "main_exe 32 00>02 y/f",
                                                       "main_exe 48 00>03 z/f", "main_exe 16 00>01 a/f"}));
}

// After the second scan only fields the plan holds itself are read, such as ids and writes. The
// pointers in plan.packages are left alone, since a scan may invalidate them.
TEST_F(ModResolve, PlanFieldsOutliveARescan)
{
    Tree tree{{{I("p"), head("p") + kOn + patch("f", 0x40, "00", "01") + plugin("f", "psx.pgxp")}}};
    const ModResolution plan = run(tree, root_);
    ASSERT_TRUE(plan.ok);
    std::string error;
    ASSERT_TRUE(m_.scan(&error)) << error;
    // Fatal on purpose: with another size, the index on the next line could read outside the
    // vector.
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].package_id, "p");
    EXPECT_EQ(plan.plugins[0].id, "psx.pgxp");
}

}  // namespace
