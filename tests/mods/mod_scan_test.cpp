// The package scan of a mods root: bundled then installed, mismatch warnings, listing failures,
// the legacy migration (which deletes only byte-identical copies), developer stripping, read_file.
#include <gtest/gtest.h>

#include <fstream>

#include "mods/mod_packages.h"
#include "support/core_bus_bios.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

// ofstream does not create folders, so the parents come first. Binary mode keeps newlines
// untranslated, which the byte comparisons of the migration test rely on. The stream is a
// temporary, so the file is flushed and closed before the function returns and a scan sees it
// whole.
void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// `extra` lands behind the [[target]] table. A bare key at its start would belong to that table,
// so extra text has to open with a table header of its own.
std::string manifest(const std::string& id, const std::string& version, const std::string& extra = "")
{
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"game\"\n" + extra;
}

// The folder names come from `id` and `version`, the content from `text`, so a test can make the
// two disagree. An empty `text` means a manifest that agrees with its folder.
void add(const fs::path& tree, const std::string& id, const std::string& version, const std::string& text = "")
{
    write_file(tree / id / version / "manifest.toml", text.empty() ? manifest(id, version) : text);
}

// Each package id is one case: pa is in both trees with the same version, pb with different ones,
// pc is installed alone, and pd, PE, pf and pg must not reach the catalogue.
TEST(ModScan, BundledThenInstalledWithWarnings)
{
    const fs::path root = core_bus_test::make_temp_dir("scan");
    add(root / "bundled", "pa", "1.0.0");
    add(root / "installed", "pa", "1.0.0");
    add(root / "bundled", "pb", "1.0.0");
    add(root / "installed", "pb", "2.0.0");
    add(root / "installed", "pc", "1.0.0");
    // "1.0.0." parses to the same numbers as "1.0.0", yet the folder check compares the text, so
    // this package is refused.
    add(root / "installed", "pd", "1.0.0", manifest("pd", "1.0.0."));   // same rank, other text
    add(root / "installed", "PE", "1.0.0", manifest("pe", "1.0.0"));    // id differs in case
    add(root / "installed", "pf", "1.0.0", "format_version = 1\n");     // unreadable
    fs::create_directories(root / "installed" / "pg" / "1.0.0");        // no manifest: no warning
    write_file(root / "installed" / "pg" / "notes.txt", "a plain file");
    ModPackageManager m(root);
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // pa, pb and pc. The count is of ids, so the two versions of pb make one entry.
    EXPECT_EQ(m.packages.size(), 3u);
    const ModPackage& pa = m.packages.at("pa").at("1.0.0");
    // The installed copy takes the place of the bundled one under the same id and version, and
    // has_bundled_copy is what still tells that the game ships it.
    EXPECT_EQ(pa.origin, ModPackageOrigin::installed);
    EXPECT_TRUE(pa.has_bundled_copy);
    EXPECT_EQ(pa.directory, root / "installed" / "pa" / "1.0.0");
    EXPECT_EQ(m.packages.at("pb").size(), 2u);
    EXPECT_EQ(m.packages.at("pb").at("1.0.0").origin, ModPackageOrigin::bundled);
    // The flag goes by id, not by version: 2.0.0 exists in the installed tree alone, but pb 1.0.0
    // is bundled.
    EXPECT_TRUE(m.packages.at("pb").at("2.0.0").has_bundled_copy);
    EXPECT_FALSE(m.packages.at("pc").at("1.0.0").has_bundled_copy);

    // Directory iteration has no fixed order, so a sorted copy is compared. The paths share their
    // prefix up to the id folder, and upper case sorts before lower case in ASCII: PE, pd, pf.
    std::vector<std::string> w = m.warnings;
    std::sort(w.begin(), w.end());
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], (root / "installed" / "PE" / "1.0.0" / "manifest.toml").string() + ": package path does not match manifest id/version");
    EXPECT_EQ(w[1], (root / "installed" / "pd" / "1.0.0" / "manifest.toml").string() + ": package path does not match manifest id/version");
    // rfind with position 0 is a prefix test. The parser's own reason follows the path and is left
    // open here.
    EXPECT_EQ(w[2].rfind((root / "installed" / "pf" / "1.0.0" / "manifest.toml").string() + ": ", 0), 0u) << w[2];
    // The second search starts one character past the first hit, so npos means the path was not
    // put in front of a message that already had it.
    EXPECT_EQ(w[2].find("manifest.toml: ", w[2].find("manifest.toml: ") + 1), std::string::npos) << "path once";

    // A rescan rebuilds the catalogue and the warnings; the selections stay.
    m.selections["kept"].enabled = true;
    ASSERT_TRUE(m.scan(&error));
    // Three again, not six: warnings do not pile up over scans.
    EXPECT_EQ(m.warnings.size(), 3u);
    EXPECT_EQ(m.selections.count("kept"), 1u);
    fs::remove_all(root);
}

// The same obstacle, a plain file where a tree should be, weighs differently by place: a warning
// for the legacy tree, a failed scan for the bundled one. A missing tree is just empty.
TEST(ModScan, TreesThatCannotBeListed)
{
    const fs::path root = core_bus_test::make_temp_dir("scan_bad");
    ModPackageManager m(root);
    std::string error;
    ASSERT_TRUE(m.scan(&error));  // no trees at all
    EXPECT_TRUE(m.packages.empty());

    write_file(root / "packages", "not a folder");
    ASSERT_TRUE(m.scan(&error));
    ASSERT_EQ(m.warnings.size(), 1u);
    // The count is 0 because no version could be listed, but the warning is still given and the
    // scan goes on.
    EXPECT_EQ(m.warnings[0], (root / "packages").string() + ": could not migrate 0 package version(s) to " +
                                 (root / "installed").string() + "; the old catalog was left in place");
    EXPECT_TRUE(fs::is_regular_file(root / "packages"));

    write_file(root / "bundled", "not a folder");
    EXPECT_FALSE(m.scan(&error));
    EXPECT_EQ(error, "cannot scan packages: " + std::make_error_code(std::errc::not_a_directory).message());
    fs::remove_all(root);
}

// One scan migrates and then lists, so the catalogue checked below already shows the result of the
// moves.
TEST(ModScan, LegacyMigrationMovesAndDeletesOnlyIdenticalCopies)
{
    const fs::path root = core_bus_test::make_temp_dir("scan_legacy");
    // Identical to the bundled copy: deleted. Only in the legacy tree: moved. Different from the
    // installed copy: kept, with the warning.
    add(root / "bundled", "pa", "1.0.0");
    add(root / "packages", "pa", "1.0.0");
    add(root / "packages", "pm", "1.0.0");
    write_file(root / "packages" / "pm" / "1.0.0" / "payload.bin", "moved bytes");
    add(root / "installed", "pk", "1.0.0");
    add(root / "packages", "pk", "1.0.0");
    // The two pk manifests are equal. This additional file alone makes the folders differ, so the
    // comparison has to cover the whole version folder.
    write_file(root / "packages" / "pk" / "1.0.0" / "extra.txt", "only in the legacy copy");

    ModPackageManager m(root);
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // The id folder goes too once its last version has left it.
    EXPECT_FALSE(fs::exists(root / "packages" / "pa"));
    EXPECT_FALSE(fs::exists(root / "packages" / "pm"));
    EXPECT_TRUE(fs::exists(root / "installed" / "pm" / "1.0.0" / "payload.bin"));
    EXPECT_TRUE(fs::exists(root / "packages" / "pk" / "1.0.0" / "extra.txt"));
    ASSERT_EQ(m.warnings.size(), 1u);
    // pk is the one version counted; pa was deleted and pm moved, and neither counts as a failure.
    EXPECT_EQ(m.warnings[0], (root / "packages").string() + ": could not migrate 1 package version(s) to " +
                                 (root / "installed").string() + "; the old catalog was left in place");
    EXPECT_EQ(m.packages.at("pm").at("1.0.0").origin, ModPackageOrigin::installed);
    // The legacy pa was deleted, not moved, so no installed copy shadows the bundled one.
    EXPECT_EQ(m.packages.at("pa").at("1.0.0").origin, ModPackageOrigin::bundled);

    // Once the copies agree, the next scan removes the legacy tree whole.
    fs::remove(root / "packages" / "pk" / "1.0.0" / "extra.txt");
    ASSERT_TRUE(m.scan(&error));
    EXPECT_TRUE(m.warnings.empty());
    EXPECT_FALSE(fs::exists(root / "packages"));

    // A file the migration does not move stays, and so does the folder holding it.
    add(root / "packages", "pn", "1.0.0");
    // A loose file is not a package version, so it raises no warning, but it keeps the legacy
    // folder from being empty.
    write_file(root / "packages" / "README.txt", "not a package");
    ASSERT_TRUE(m.scan(&error));
    EXPECT_TRUE(m.warnings.empty());
    EXPECT_TRUE(fs::exists(root / "installed" / "pn" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(fs::exists(root / "packages" / "README.txt"));
    fs::remove_all(root);
}

TEST(ModScan, DeveloperFeaturesAreStrippedWhenUnavailable)
{
    const fs::path root = core_bus_test::make_temp_dir("scan_dev");
    // Both options use the id "o", so they can be told apart by their feature alone. Stripping by
    // option id would lose the wrong one too.
    const std::string features =
        "\n[[feature]]\nid = \"keep\"\nname = \"K\"\n[[feature]]\nid = \"dev\"\nname = \"D\"\nchannel = \"developer\"\n"
        "[[option]]\nfeature = \"dev\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
        "[[option]]\nfeature = \"keep\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
        "[[patch]]\nfeature = \"dev\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n";
    add(root / "installed", "mixed", "1.0.0", manifest("mixed", "1.0.0", features));
    // With its single feature stripped nothing is left to offer, so the whole package drops out,
    // and without a warning.
    add(root / "installed", "alldev", "1.0.0",
        manifest("alldev", "1.0.0", "\n[[feature]]\nid = \"dev\"\nname = \"D\"\nchannel = \"developer\"\n"));
    ModPackageManager m(root);
    std::string error;
    ASSERT_TRUE(m.scan(&error));
    EXPECT_EQ(m.packages.size(), 2u);  // offered by default
    // The packages already listed were read with the flag on; the scan that follows applies the
    // new value.
    m.developer_features_available = false;
    ASSERT_TRUE(m.scan(&error));
    ASSERT_EQ(m.packages.size(), 1u);
    const ModPackage& p = m.packages.at("mixed").at("1.0.0");
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "keep");
    ASSERT_EQ(p.options.size(), 1u);
    EXPECT_EQ(p.options[0].feature, "keep");
    EXPECT_TRUE(p.patches.empty());
    EXPECT_TRUE(m.warnings.empty());
    fs::remove_all(root);
}

// The limit is 268435456 bytes, 256 * 1024 * 1024, and is inclusive: that size is read, one byte
// more is refused.
TEST(ModScan, ReadFileLimit)
{
    const fs::path dir = core_bus_test::make_temp_dir("readfile");
    std::vector<uint8_t> bytes;
    std::string error;
    {
        // Creates an empty file, since resize_file needs an existing one. The temporary stream is
        // closed before the resize.
        std::ofstream(dir / "big.bin");
    }
    fs::resize_file(dir / "big.bin", 268435456);  // sparse
    ASSERT_TRUE(read_file(dir / "big.bin", bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), 268435456u);
    // clear() keeps the capacity; shrink_to_fit asks for the 256 MiB to be given back before the
    // next read.
    bytes.clear();
    bytes.shrink_to_fit();
    fs::resize_file(dir / "big.bin", 268435457);
    EXPECT_FALSE(read_file(dir / "big.bin", bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_FALSE(read_file(dir / "absent.bin", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir / "absent.bin").string());
    fs::remove_all(dir);
}

}  // namespace
