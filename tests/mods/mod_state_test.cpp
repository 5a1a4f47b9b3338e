// The selection file: Python's tomllib reads what we write and agrees with our reader; the
// reader's refusals; the writer keeps the old file on every failure and under SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "mods/mod_packages.h"
#include "support/core_bus_bios.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

// Reads in binary so that bytes compare exactly. A path that cannot be opened gives an empty
// string instead of an error, so a caller cannot tell an absent file from an empty one.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a package whose one feature carries the legacy flag. Tests put it straight into the
// package map, so no manifest or folder on disk stands behind it.
ModPackage legacy_package(const std::string& id, const std::string& version)
{
    ModPackage p;
    p.id = id;
    p.version = version;
    ModFeature f;
    f.id = "legacy";
    f.legacy = true;
    p.features.push_back(f);
    return p;
}

// Feature a is on by default and b keeps the default of ModFeature. The difference lets the round
// trip show that a feature without an explicit choice is written with its package default.
ModPackage feature_package(const std::string& id, const std::string& version)
{
    ModPackage p;
    p.id = id;
    p.version = version;
    ModFeature a;
    a.id = "a";
    a.default_enabled = true;
    ModFeature b;
    b.id = "b";
    p.features = {a, b};
    return p;
}

// Gives each string a form without spaces or line breaks, so one dump line holds a fixed number of
// words. The leading x keeps an empty string visible: "" becomes "x" and "a.b" becomes "x612e62".
std::string hex(const std::string& s)
{
    static const char k[] = "0123456789abcdef";
    std::string out = "x";
    // The bytes must be unsigned: with a signed char, a byte such as 0xC3 would be negative and c
    // >> 4 would index before the table. Here it gives "c3".
    for (unsigned char c : s) {
        out += k[c >> 4];
        out += k[c & 15];
    }
    return out;
}

// The same line form the Python reader prints: strings hex-encoded, maps in key order.
std::string dump(const std::map<std::string, ModSelection>& selections)
{
    // The order is part of the comparison: all packages with their values come first, then all
    // features. std::map sorts its string keys by byte value, which is why the Python side sorts
    // by the encoded bytes and not by its own string order.
    std::string out;
    for (const auto& [id, s] : selections) {
        out += "package " + hex(id) + " " + hex(s.version) + " " + (s.enabled ? "true" : "false") + "\n";
        for (const auto& [k, v] : s.values) out += "pvalue " + hex(id) + " " + hex(k) + " " + hex(v) + "\n";
    }
    for (const auto& [id, s] : selections)
        for (const auto& [fid, f] : s.features) {
            // explicit_choice has no place in this line, so a difference there does not show up in
            // the text comparison and needs a check of its own.
            out += "feature " + hex(id) + " " + hex(fid) + " " + (f.enabled ? "true" : "false") + "\n";
            for (const auto& [k, v] : f.values) out += "fvalue " + hex(id) + " " + hex(fid) + " " + hex(k) + " " + hex(v) + "\n";
            for (const auto& [k, v] : f.resources) out += "fres " + hex(id) + " " + hex(fid) + " " + hex(k) + " " + hex(v) + "\n";
        }
    return out;
}

// Prints the document in the form dump() gives. A package known only from a feature gets an entry
// through setdefault, with an empty version and enabled false, as our reader does. text() tests
// for bool before calling str(), because str(True) would print "True" and not "true". A parse
// error or a wrong format_version ends the script with a nonzero status.
const char* kPythonReader = R"PY(
import sys, tomllib
with open(sys.argv[1], 'rb') as f:
    doc = tomllib.load(f)
assert doc['format_version'] == 2
h = lambda s: 'x' + s.encode('utf-8').hex()
b = lambda v: 'true' if v else 'false'
text = lambda v: b(v) if isinstance(v, bool) else str(v)
pk = {p['id']: p for p in doc.get('package', [])}
for f in doc.get('feature', []):
    pk.setdefault(f['package_id'], {'id': f['package_id']})
for pid in sorted(pk, key=lambda s: s.encode()):
    p = pk[pid]
    print('package', h(pid), h(p.get('version', '')), b(p.get('enabled', False)))
    for k in sorted(p.get('values', {}), key=lambda s: s.encode()):
        print('pvalue', h(pid), h(k), h(text(p['values'][k])))
feats = sorted(doc.get('feature', []), key=lambda f: (f['package_id'].encode(), f['id'].encode()))
for f in feats:
    print('feature', h(f['package_id']), h(f['id']), b(f['enabled']))
    for k in sorted(f.get('values', {}), key=lambda s: s.encode()):
        print('fvalue', h(f['package_id']), h(f['id']), h(k), h(text(f['values'][k])))
    for k in sorted(f.get('resources', {}), key=lambda s: s.encode()):
        print('fres', h(f['package_id']), h(f['id']), h(k), h(f['resources'][k]))
)PY";

TEST(ModState, TomllibReadsWhatWeWriteAndAgreesWithOurReader)
{
    const fs::path dir = core_bus_test::make_temp_dir("state");
    ModPackageManager m(dir / "mods");
    // The map goes from id to version to package. Filling it by hand tells save_state which
    // packages count as installed, and that decides how switches are written.
    m.packages["leg"]["1.0.0"] = legacy_package("leg", "1.0.0");
    m.packages["feat"]["2.0.0"] = feature_package("feat", "2.0.0");
    // References into a std::map stay valid when other keys are inserted, so leg can still be used
    // after feat and ghost are added, and for the comparison after reading back.
    ModSelection& leg = m.selections["leg"];
    leg.enabled = true;
    // Each value here breaks a writer that escapes too little: quote, backslash, line feed,
    // carriage return, tab and a control byte. As keys, "x.y" would turn into nested tables if
    // written bare, and the empty key is valid TOML only in quotes.
    leg.values = {{"o", "3"}, {"x.y", "q\"uote \\ back\nline\rcr\ttab \x01 end"}, {"", "empty key"}};
    ModSelection& feat = m.selections["feat"];
    feat.version = "2.0.0";
    feat.features["a"].values["n"] = "5";                       // no explicit choice: written as a's default (on)
    // The third brace holds the option values and the fourth the resources. The path mixes a space
    // with a two-byte UTF-8 character, which must come back as the same bytes.
    feat.features["b"] = {true, true, {}, {{"r", "/tmp/some path/\xC3\xBC.bin"}}};
    feat.features["c.d"] = {false, false, {{"k", "v"}}, {}};    // feature not in the package: stored flag
    ModSelection& ghost = m.selections["ghost"];                 // not installed: its switch is not written
    ghost.enabled = true;
    ghost.version = "9.9.9";
    ghost.values["z"] = "1";

    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml.tmp"));
    std::ofstream(dir / "reader.py") << kPythonReader;
    const std::string out = (dir / "py.txt").string();
    // The single quotes keep the shell from splitting the paths. Status 0 means that tomllib
    // parsed the file and the format assertion held; on failure the state file is printed for
    // diagnosis.
    ASSERT_EQ(std::system(("python3 '" + (dir / "reader.py").string() + "' '" + (dir / "mods" / "state.toml").string() + "' > '" + out + "'").c_str()), 0)
        << slurp(dir / "mods" / "state.toml");

    // A second manager with no packages and no selections in memory, so what it holds after
    // loading comes from the file alone.
    ModPackageManager back(dir / "mods");
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(slurp(out), dump(back.selections)) << slurp(dir / "mods" / "state.toml");

    // What the file must say, by the writing rules.
    EXPECT_TRUE(back.selections["leg"].enabled);
    EXPECT_EQ(back.selections["leg"].values, leg.values);
    // The switch was on in memory, but with no installed package it was left out, as were the
    // values. The pinned version is still written, so it survives the round trip.
    EXPECT_FALSE(back.selections["ghost"].enabled);
    EXPECT_TRUE(back.selections["ghost"].values.empty());
    EXPECT_EQ(back.selections["ghost"].version, "9.9.9");
    const auto& fa = back.selections["feat"].features["a"];
    // The default that was written for a reads back as an explicit choice: a feature entry in the
    // file counts as one, whatever led to it being written.
    EXPECT_TRUE(fa.enabled);
    EXPECT_TRUE(fa.explicit_choice);
    EXPECT_EQ(fa.values.at("n"), "5");
    EXPECT_EQ(back.selections["feat"].features["b"].resources.at("r"), "/tmp/some path/\xC3\xBC.bin");
    EXPECT_FALSE(back.selections["feat"].features["c.d"].enabled);
    EXPECT_EQ(back.selections["feat"].features["c.d"].values.at("k"), "v");
    fs::remove_all(dir);
}

TEST(ModState, ReaderRules)
{
    const fs::path dir = core_bus_test::make_temp_dir("state_read");
    ModPackageManager m(dir);
    std::string error;
    // An absent file is a success with empty selections, not an error.
    ASSERT_TRUE(m.load_state(&error));  // no file: no selections
    EXPECT_TRUE(m.selections.empty());

    // 90 letters plus the 6 characters "0-._z9" make 96, the longest id accepted, and cover the
    // digits and punctuation an id may hold. The 97-letter case in the table lies one past the
    // limit.
    const std::string id96 = std::string(90, 'a') + "0-._z9";
    // An empty message means the text must load, and then check, if set, looks at the result. Any
    // other message means the load must fail.
    const struct {
        const char* what;
        std::string text;
        std::string message;  // after "<path>: "; "*" = the library's own text
        std::function<void(const std::map<std::string, ModSelection>&)> check = nullptr;
    } cases[] = {
        {"format 3", "format_version = 3\n", "unsupported state format_version"},
        {"no format", "[[package]]\nid = \"a\"\n", "*"},
        {"version 1 ignores features", "format_version = 1\n[[package]]\nid = \"a\"\nenabled = true\n[[feature]]\npackage_id = \"b\"\nid = \"f\"\nenabled = true\n", "",
         [](const auto& s) { ASSERT_EQ(s.size(), 1u); EXPECT_TRUE(s.at("a").enabled); }},
        {"enabled as text", "format_version = 2\n[[package]]\nid = \"a\"\nenabled = \"yes\"\n", "", [](const auto& s) { EXPECT_FALSE(s.at("a").enabled); }},
        {"feature without enabled", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", "*"},
        {"id of 97", "format_version = 2\n[[package]]\nid = \"" + std::string(97, 'a') + "\"\n", "invalid state package id"},
        {"id upper case", "format_version = 2\n[[package]]\nid = \"aB\"\n", "invalid state package id"},
        {"id leading dot", "format_version = 2\n[[package]]\nid = \".a\"\n", "invalid state package id"},
        {"id trailing dot", "format_version = 2\n[[package]]\nid = \"a.\"\n", "invalid state package id"},
        {"id of 96", "format_version = 2\n[[package]]\nid = \"" + id96 + "\"\n", "", [id96](const auto& s) { EXPECT_EQ(s.count(id96), 1u); }},
        {"scalar values", "format_version = 2\n[[package]]\nid = \"a\"\nvalues = { n = 3, b = true, s = \"x\" }\n", "",
         [](const auto& s) { EXPECT_EQ(s.at("a").values, (std::map<std::string, std::string>{{"b", "true"}, {"n", "3"}, {"s", "x"}})); }},
        {"array value", "format_version = 2\n[[package]]\nid = \"a\"\nvalues = { n = [1] }\n", "state option values must be scalar"},
        {"feature array value", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues = { n = [1] }\n", "state feature option values must be scalar"},
        {"feature identity", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"F\"\nenabled = true\n", "invalid state feature identity"},
        {"resource id", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { \"R\" = \"/x\" }\n", "invalid state feature resource id"},
        {"resource path kind", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { r = 1 }\n", "state feature resource paths must be strings"},
        {"feature creates its package entry", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = false\n", "",
         [](const auto& s) {
             // The feature alone brings the entry for package a into being, switched off and
             // unpinned. Its own enabled = false still counts as an explicit choice, so a reader
             // must not treat "off" as "not chosen".
             const ModSelection& a = s.at("a");
             EXPECT_FALSE(a.enabled);
             EXPECT_TRUE(a.version.empty());
             EXPECT_TRUE(a.features.at("f").explicit_choice);
         }},
        {"syntax error", "format_version = 2\n[[package]\n", "*"},
        // Refused before the TOML library reads it (it over-reads some ill-formed sequences).
        {"ill-formed UTF-8", "format_version = 2\n# \xE0\x80\x80\xF8\xFF\xFE\xC0\xAF", "invalid UTF-8 at byte 21"},
    };
    const fs::path state = dir / "state.toml";
    for (const auto& c : cases) {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before load_state opens it.
        std::ofstream(state, std::ios::trunc) << c.text;
        error.clear();
        const bool ok = m.load_state(&error);
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            // The check runs only after a successful load, because the lambdas use at(), which
            // throws if the entry is not there.
            if (ok && c.check) c.check(m.selections);
        } else if (c.message == "*") {
            EXPECT_FALSE(ok) << c.what;
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // rest is the library's wording, which is not pinned here.
            EXPECT_EQ(error.rfind(state.string() + ": ", 0), 0u) << c.what << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.what;
            // The byte offset in the UTF-8 message counts from zero: the first line takes 19 bytes
            // and "# " two more, so the first bad byte stands at 21.
            EXPECT_EQ(error, state.string() + ": " + c.message) << c.what;
        }
    }
    fs::remove_all(dir);
}

TEST(ModState, FindSelectedTakesTheNewestUnlessPinned)
{
    // Text order would pick wrongly in both packages: "1.10.0" sorts before "1.2.0", and
    // "1.0.0-beta" sorts after "1.0.0". The last map key is therefore not the newest version;
    // numbers compare as numbers and a prerelease ranks below its release.
    ModCatalogue cat;
    cat["p"]["1.2.0"] = legacy_package("p", "1.2.0");
    cat["p"]["1.10.0"] = legacy_package("p", "1.10.0");
    cat["q"]["1.0.0-beta"] = legacy_package("q", "1.0.0-beta");
    cat["q"]["1.0.0"] = legacy_package("q", "1.0.0");
    ModSelection none, pin;
    pin.version = "1.2.0";
    EXPECT_EQ(find_selected(cat, "p", none)->version, "1.10.0");
    EXPECT_EQ(find_selected(cat, "q", none)->version, "1.0.0");
    EXPECT_EQ(find_selected(cat, "p", pin)->version, "1.2.0");
    pin.version = "3.0.0";
    // A pin to a version that is not in the catalogue gives null and does not fall back to the
    // newest one. An unknown id gives null too.
    EXPECT_EQ(find_selected(cat, "p", pin), nullptr);
    EXPECT_EQ(find_selected(cat, "r", none), nullptr);
}

TEST(ModState, FailedWritesKeepTheOldFile)
{
    const fs::path dir = core_bus_test::make_temp_dir("state_fail");
    ModPackageManager m(dir);
    m.selections["a"].version = "1.0.0";
    std::string error;
    ASSERT_TRUE(m.save_state(&error));
    const std::string old = slurp(dir / "state.toml");
    // Changes the selections after the old text was taken, so a write that went through by mistake
    // would show as a difference.
    m.selections["b"].version = "2.0.0";

    const fs::path tmp = dir / ("state.toml.tmp." + std::to_string(getpid()));
    // The name must match the one save_state builds from the process id. A directory there makes
    // creating the file fail, whereas links and FIFOs at that name are replaced.
    fs::create_directory(tmp);  // the temporary file cannot be created
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error, "cannot write " + tmp.string());
    EXPECT_EQ(slurp(dir / "state.toml"), old);
    // Clears the name again, so that the next save gets past creating the temporary and fails at
    // the rename.
    fs::remove(tmp);

    // The rename cannot replace what is there: it is reported and what is there stays.
    fs::remove(dir / "state.toml");
    // A file cannot be renamed over a directory, and the folder inside makes this one non-empty,
    // so it cannot be removed as an empty directory either.
    fs::create_directories(dir / "state.toml" / "keep");
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_TRUE(fs::is_directory(dir / "state.toml" / "keep"));

    std::ofstream(dir / "file") << "x";
    // The parent of the mods folder is a regular file, so creating the directory fails before any
    // state file is touched.
    ModPackageManager under_file(dir / "file" / "mods");
    EXPECT_FALSE(under_file.save_state(&error));
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
    fs::remove_all(dir);
}

// Whatever stands at the temporary's name ("state.toml.tmp.<pid>") or at state.toml is never
// written through: the user's file a link or hard link there reaches keeps its bytes and inode,
// a FIFO is not opened, and state.toml ends as a file of its own holding the selections.
TEST(ModState, PlantedNamesAreNeverWrittenThrough)
{
    const fs::path root = core_bus_test::make_temp_dir("state_planted");
    const std::string tmp_name = "state.toml.tmp." + std::to_string(getpid());
    // plant is a plain function pointer, so its lambdas cannot capture; all they need comes in as
    // at and victim. at_target picks state.toml, otherwise the temporary's name is used.
    struct Case {
        const char* what;
        void (*plant)(const fs::path& at, const fs::path& victim);
        bool at_target;
    };
    const Case cases[] = {
        {"a link at the temporary", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }, false},
        {"a hard link at the temporary", [](const fs::path& at, const fs::path& v) { fs::create_hard_link(v, at); }, false},
        {"a FIFO at the temporary", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }, false},
        {"a link at state.toml", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }, true},
        {"a hard link at state.toml", [](const fs::path& at, const fs::path& v) { fs::create_hard_link(v, at); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index of the case names its folder, so nothing planted for one case is left in the
        // way of the next.
        const fs::path dir = root / std::to_string(&c - cases);
        fs::create_directories(dir);
        // The victim sits in the same folder as the link, which also keeps both on one file
        // system, as hard links require.
        const fs::path victim = dir / "settings.toml";
        std::ofstream(victim) << "the user's settings\n";
        struct stat before{};
        ASSERT_EQ(stat(victim.c_str(), &before), 0);
        c.plant(dir / (c.at_target ? std::string("state.toml") : tmp_name), victim);
        ModPackageManager m(dir);
        m.selections["a"].version = "1.0.0";
        std::string error;
        // For the FIFO, returning at all is part of the result: opening one for writing normally
        // blocks until a reader appears.
        EXPECT_TRUE(m.save_state(&error)) << error;
        EXPECT_EQ(slurp(victim), "the user's settings\n");
        struct stat after{};
        ASSERT_EQ(stat(victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        // symlink_status does not follow links, so a link to a regular file fails here. It also
        // lets the last check notice a dangling link at the temporary's name, which a plain
        // exists() would report as absent.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "state.toml")));
        EXPECT_NE(slurp(dir / "state.toml").find("1.0.0"), std::string::npos);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / tmp_name)));
    }
    fs::remove_all(root);
}

TEST(ModState, KilledRewriteLeavesTheOldOrTheNewText)
{
    const fs::path dir = core_bus_test::make_temp_dir("state_kill");
    ModPackageManager m(dir);
    // Both tags give the same ids and versions of equal length, so the two texts differ only in
    // content. 300 entries make each rewrite long enough for a kill to land inside it.
    auto fill = [&](char tag) {
        m.selections.clear();
        for (int i = 0; i < 300; ++i) m.selections["pkg-" + std::to_string(i)].version = std::string(1, tag) + ".0.0-" + std::string(40, tag);
    };
    std::string error;
    fill('b');
    ASSERT_TRUE(m.save_state(&error));
    const std::string text_b = slurp(dir / "state.toml");
    fill('a');
    ASSERT_TRUE(m.save_state(&error));
    const std::string text_a = slurp(dir / "state.toml");
    ASSERT_NE(text_a, text_b);

    std::mt19937 rng(7);
    int saw_a = 0, saw_b = 0, interrupted = 0;
    for (int round = 0; round < 30; ++round) {
        // A staged file after the kill shows that the kill landed inside a rewrite (between the
        // temporary's creation and its rename), which is what this test is about.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the parent's checks. It
            // starts with the b text because the file first holds the a text, and then alternates.
            for (int i = 0;; ++i) {
                fill(i % 2 ? 'a' : 'b');
                m.save_state(nullptr);
            }
        }
        // Waits between 2000 and 21999 microseconds. The seed fixes the sequence of delays, but
        // where each kill lands still depends on scheduling.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read; otherwise it could still rename a new
        // text into place between the checks.
        waitpid(child, &status, 0);
        const std::string now = slurp(dir / "state.toml");
        ASSERT_TRUE(now == text_a || now == text_b) << "round " << round << ": torn state file of " << now.size() << " bytes";
        (now == text_a ? saw_a : saw_b)++;
        // The name carries the child's process id, not the parent's, because the child did the
        // saving.
        const fs::path staged = dir / ("state.toml.tmp." + std::to_string(child));
        if (fs::exists(staged)) ++interrupted;
        // Removing a path that does not exist is no error, so this also serves the rounds in which
        // no temporary was left.
        fs::remove(staged);
        ModPackageManager reader(dir);
        ASSERT_TRUE(reader.load_state(&error)) << error;
        EXPECT_EQ(reader.selections.size(), 300u);
    }
    // Kills landed between rewrites of both texts and inside a rewrite at least once.
    EXPECT_GT(saw_a, 0);
    EXPECT_GT(saw_b, 0);
    EXPECT_GT(interrupted, 0);
    fs::remove_all(dir);
}

// Two instances launching at once both publish their selections: neither loses its write to the
// other's rename, and the file left is one of the two whole.
TEST(ModState, TwoWritersAtOnceBothSucceed)
{
    const fs::path dir = core_bus_test::make_temp_dir("state_two");
    // Returns a manager filled in memory, without loading anything. Both tags use the same 200
    // ids, so the entry count is the same whichever writer finishes last.
    auto text_of = [&](char tag) {
        ModPackageManager m(dir);
        for (int i = 0; i < 200; ++i) m.selections["pkg-" + std::to_string(i)].version = std::string(1, tag) + ".0.0";
        return m;
    };
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            const ModPackageManager m = text_of(c ? 'a' : 'b');
            int failures = 0;
            for (int i = 0; i < 400; ++i) failures += m.save_state(nullptr) ? 0 : 1;
            // _exit ends the child without running exit handlers or flushing buffers copied from
            // the parent, and keeps it out of the rest of the test. The status carries whether any
            // of its 400 saves failed.
            _exit(failures > 0 ? 1 : 0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is asked first; a child
        // killed by a signal counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failed save";
    }
    ModPackageManager reader(dir);
    std::string error;
    ASSERT_TRUE(reader.load_state(&error)) << error;
    EXPECT_EQ(reader.selections.size(), 200u);
    // Each process stages under its own id, and each rename takes its temporary away, so only the
    // published file may remain.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "state.toml") << "left behind: " << entry.path();
    fs::remove_all(dir);
}

}  // namespace
