// The manifest reader on one fixture table: each accepted form with the fields it must yield,
// each refusal with its exact message after the "<path>: " prefix.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "mods/mod_packages.h"
#include "support/core_bus_bios.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

// SHA-256 of "hello" and of the empty input (published test values).
const std::string kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
// Serves two ends: it is the true hash of empty.bin, so that row can only fail on emptiness, and a
// well-formed but wrong hash for hello.bin, so that row reaches the checksum test.
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The text in top has to come before [[target]], because in TOML a key belongs to the table header
// above it. The result ends inside the target table, so whatever a row appends must open a table
// of its own. Versions 1 to 6 are accepted. Rows for newer elements use the version just below the
// one that introduced them, such as head(2) for constraints, which need 3, and head(4) for
// resources, which need 5.
std::string head(int format_version = 6, const std::string& top = "", const std::string& target = "game_id = \"game\"\n")
{
    return "format_version = " + std::to_string(format_version) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" + top + "\n[[target]]\n" + target;
}

// Leaves the feature table open, so extra may add keys such as channel. A package without any
// feature table gets one feature with the id "legacy"; rows of that kind pass "legacy" as the
// option's feature and an empty feature line to patch().
std::string feature(const std::string& id = "f", const std::string& extra = "")
{
    return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " name\"\n" + extra;
}

// Selectable values start at min and advance by step: 0..10 with step 4 allows 0, 4 and 8, so a
// default of 8 is accepted and 6 is refused. The range also decides whether an encoding fits. For
// u8, 0..255 fits, but an addend of 1 brings the top to 256; -1..10 does not fit until an addend
// of 1 moves it to 0..11. The label ends in " label" because the ordered_integer message quotes
// labels, not ids.
std::string int_option(const std::string& id, int64_t min, int64_t max, int64_t step, int64_t def,
                       const std::string& feat = "f")
{
    return "\n[[option]]\nfeature = \"" + feat + "\"\nid = \"" + id + "\"\nlabel = \"" + id + " label\"\ntype = \"integer\"\nmin = " +
           std::to_string(min) + "\nmax = " + std::to_string(max) + "\nstep = " + std::to_string(step) +
           "\ndefault = " + std::to_string(def) + "\n";
}

// The default is the quoted text "false". Boolean options are read as strings: one row shows that
// a bare true in the manifest yields "false" instead of an error.
std::string bool_option(const std::string& id, const std::string& feat = "f")
{
    return "\n[[option]]\nfeature = \"" + feat + "\"\nid = \"" + id + "\"\nlabel = \"" + id + " label\"\ntype = \"boolean\"\ndefault = \"false\"\n";
}

// Both feat and location are whole lines of TOML, so a row can leave out the feature or choose
// between address and offset. The limits are tested on both sides. In disc_user, 2040 + 8 bytes
// ends exactly at 2048, and a ninth byte crosses into the next sector; for raw sectors the sum is
// 2344 + 8 = 2352. In main_exe, 0xFFFFFFFC + 4 reaches the end of the 32-bit space and a fifth
// byte passes it.
std::string patch(const std::string& target, const std::string& location, const std::string& expected,
                  const std::string& rest, const std::string& feat = "feature = \"f\"\n")
{
    return "\n[[patch]]\n" + feat + "target = \"" + target + "\"\n" + location + "\nexpected = \"" + expected + "\"\n" + rest;
}

// Read as little-endian words these are 0x3C080000 and 0x35080000; the pair is linked because ORI
// reads and writes the register that LUI loads. A typed field replaces only the two 16-bit
// immediates, bytes 0-1 and 4-5. A literal of two bytes at offset 2 covers bytes 2-3 and may stand
// beside it, while one at offset 1 covers bytes 1-2 and collides on byte 1.
const std::string kLui = "0000083C00000835";  // lui t0,0 ; ori t0,t0,0
// Any well-formed hash would do for the disc, as the fixture folder holds no disc image. Keep this
// below kHelloSha: strings at namespace scope are initialised from top to bottom within a file,
// and this one is built from the other.
const std::string kDiscTarget = "game_id = \"game\"\ndisc_sha256 = \"" + kHelloSha + "\"\n";

// The file name and its hash are separate arguments so that a row can pair hello.bin with the
// wrong hash or step outside the package with "../". Rows that should get as far as the payload
// need kDiscTarget in the header, since overlays are refused when a target has no disc_sha256.
std::string overlay(const std::string& file, const std::string& sha, const std::string& rest = "")
{
    return "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"" + file + "\"\nsha256 = \"" + sha +
           "\"\n" + rest;
}

// Rows fill the members by position, so a new member belongs at the end and needs a default;
// otherwise the rows that stop after message no longer mean the same.
struct Case {
    const char* what;
    std::string text;
    std::string message;  // empty: accepted
    // Runs only after the manifest was accepted. A row without it checks acceptance and the
    // package directory, nothing more.
    std::function<void(const ModPackage&)> check = nullptr;
};

// Each row is a complete manifest, so rows don't depend on one another and may be added anywhere.
// Rows with two faults pin the order of the checks. Format 7 with a bad channel must report the
// channel, and a derived disc in a feature package must report the ownership rule although its
// hash and size keys are absent too. Moving a check in the reader can therefore fail a row while
// every rule still holds.
std::vector<Case> cases()
{
    // The plain feature "f" that the builders name by default. Putting it into a row twice is how
    // the duplicate id case is made.
    const std::string f = feature();
    std::vector<Case> c = {
        // ---- header ----
        {"minimal legacy package", head(1), "", [](const ModPackage& p) {
             // A failed ASSERT returns from this lambda only. That protects the indexing below it,
             // and the table goes on with the next row.
             ASSERT_EQ(p.features.size(), 1u);
             // Nothing in the manifest declares this feature: the reader makes it up, with a fixed
             // id and the package's own name.
             EXPECT_TRUE(p.features[0].legacy);
             EXPECT_EQ(p.features[0].id, "legacy");
             EXPECT_EQ(p.features[0].name, "Pkg");
             // These three keys are absent from the text, so the values are the reader's defaults.
             EXPECT_EQ(p.resolver, "declarative");
             EXPECT_EQ(p.save_compatibility, "shared");
             EXPECT_EQ(p.channel, ModChannel::stable);
         }},
        {"format 7", head(7), "unsupported format_version"},
        {"format 0", head(0), "unsupported format_version"},
        {"bad channel before the format check", head(7, "channel = \"Stable\"\n"), "channel must be stable, experimental or developer"},
        {"id of 96", "format_version = 1\nid = \"" + std::string(96, 'a') + "\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n", ""},
        {"id of 97", "format_version = 1\nid = \"" + std::string(97, 'a') + "\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n", "invalid package id"},
        {"id with upper case", "format_version = 1\nid = \"Pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n", "invalid package id"},
        {"id with leading dot", "format_version = 1\nid = \".pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n", "invalid package id"},
        {"id with trailing dot", "format_version = 1\nid = \"pkg.\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n", "invalid package id"},
        {"empty id", "format_version = 1\nid = \"\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n", "invalid package id"},
        {"version 1.0", "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n", "invalid semantic version"},
        {"empty name", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"\"\n[[target]]\ngame_id = \"g\"\n", "package name is empty"},
        {"resolver builtin:", head(1, "resolver = \"builtin:\"\n"), ""},
        {"resolver other", head(1, "resolver = \"custom\"\n"), "resolver must be declarative or builtin:<id>"},
        {"save compatibility", head(1, "save_compatibility = \"none\"\n"), "save_compatibility must be shared or isolated"},
        {"source URL upper-case scheme", head(1, "source_url = \"HTTPS://example.org\"\n"), "source URL must use http or https"},
        {"source URL gets a name", head(1, "source_url = \"https://example.org\"\n"), "",
         [](const ModPackage& p) { EXPECT_EQ(p.source_name, "Project page"); }},
        {"duplicate author link", head(1) + "\n[[author_link]]\nname = \"a\"\nurl = \"http://a\"\n[[author_link]]\nname = \"a\"\nurl = \"http://b\"\n",
         "empty or duplicate author link name"},
        {"author link scheme", head(1) + "\n[[author_link]]\nname = \"a\"\nurl = \"ftp://a\"\n", "author link URL must use http or https"},
        {"no target", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n", "package has no [[target]] entries"},
        {"empty game id", head(1, "", "game_id = \"\"\n"), "target game_id is empty"},
        {"dependency id", head(1) + "\n[[dependency]]\nid = \"Other\"\n", "invalid dependency id"},
        {"dependency default requirement", head(1) + "\n[[dependency]]\nid = \"other\"\n", "",
         [](const ModPackage& p) { ASSERT_EQ(p.dependencies.size(), 1u); EXPECT_EQ(p.dependencies[0].version, "*"); }},
        {"conflict id", head(1, "conflicts = [\"ok\", \"Not Ok\"]\n"), "invalid conflict id"},
        // ---- features ----
        {"feature channel in version 5", head(5) + feature("f", "channel = \"stable\"\n"), "per-feature channel requires format_version 6"},
        {"feature channel in version 6", head(6, "channel = \"experimental\"\n") + feature("f", "channel = \"developer\"\n") + feature("g"), "",
         [](const ModPackage& p) {
             // Feature "f" states its own channel, which wins over the package's; "g" states none
             // and inherits "experimental" from the top of the manifest.
             EXPECT_EQ(p.features[0].channel, ModChannel::developer);
             EXPECT_EQ(p.features[1].channel, ModChannel::experimental);
             // The manifest gives no group, so this is the default.
             EXPECT_EQ(p.features[1].group, "General");
         }},
        {"duplicate feature", head() + f + f, "invalid or duplicate feature id"},
        {"feature without name", head() + "\n[[feature]]\nid = \"f\"\nname = \"\"\n", "feature name is empty"},
        {"empty feature array", head(6, "feature = []\n"), "package has no [[feature]] entries"},
        // ---- options ----
        {"option of unknown feature", head() + f + int_option("o", 0, 1, 1, 0, "g"), "option references unknown feature"},
        {"same option id in two features", head() + f + feature("g") + int_option("o", 0, 1, 1, 0) + int_option("o", 0, 1, 1, 0, "g"), ""},
        {"same option id twice", head() + f + int_option("o", 0, 1, 1, 0) + int_option("o", 0, 1, 1, 0), "invalid or duplicate option id"},
        {"integer step 4 default 8", head() + f + int_option("o", 0, 10, 4, 8), "",
         [](const ModPackage& p) { EXPECT_EQ(p.options[0].default_value, "8"); }},
        {"integer step 4 default 6", head() + f + int_option("o", 0, 10, 4, 6), "invalid integer bounds/default"},
        {"choice default undeclared", head() + f + "\n[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"z\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n",
         "choice default is not declared"},
        {"boolean with a bare true default reads false", head() + f + "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = true\n", "",
         [](const ModPackage& p) { EXPECT_EQ(p.options[0].default_value, "false"); }},
        {"boolean default text", head() + f + "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = \"yes\"\n", "boolean default must be true or false"},
        {"unknown option type", head() + f + "\n[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"float\"\n", "unknown option type"},
        {"disabled_by itself", head() + f + "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndisabled_by = \"b\"\n", "option disabled_by references itself"},
        {"disabled_by an integer", head() + f + int_option("n", 0, 1, 1, 0) + "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndisabled_by = \"n\"\n",
         "option disabled_by must name a boolean option in the same feature"},
        // ---- resources ----
        {"resource in version 4", head(4) + f + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n", "resources require format_version 5"},
        {"resource folder format", head(5) + f + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n", ""},
        {"resource other format", head(5) + f + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"dir\"\n", "resource format must be file or directory"},
        {"resource without label", head(5) + f + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n", "resource label is empty"},
        // ---- constraints ----
        {"constraint in version 2", head(2) + f + "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n", "constraints require format_version 3"},
        {"ordered defaults 5 then 3", head() + f + int_option("a", 0, 9, 1, 5) + int_option("b", 0, 9, 1, 3) +
             "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"a\", \"b\"]\n",
         "constraint defaults are invalid: a label must be less than or equal to b label"},
        {"ordered duplicate option", head() + f + int_option("a", 0, 9, 1, 5) +
             "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nonincreasing\"\noptions = [\"a\", \"a\"]\n",
         "ordered_integer contains a duplicate option"},
        {"requires_feature in version 3", head(3) + f + feature("g") + "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n",
         "requires_feature constraints require format_version 4"},
        {"requires_feature option without value", head() + f + feature("g") + "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"o\"\n",
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"requires_feature invalid value", head() + f + feature("g") + int_option("o", 0, 4, 2, 0, "g") +
             "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"o\"\nrequires_value = \"3\"\n",
         "requires_feature references invalid option value"},
        {"unknown constraint kind", head() + f + "\n[[constraint]]\nfeature = \"f\"\nkind = \"sometimes\"\n", "unknown constraint kind"},
        // ---- patches ----
        {"disc_user patch ending at the sector end", head() + f + patch("disc_user", "offset = 2040", "0011223344556677", "replace = \"0000000000000000\"\n"), ""},
        {"disc_user patch crossing the sector end", head() + f + patch("disc_user", "offset = 2040", "001122334455667788", "replace = \"000000000000000000\"\n"),
         "disc patch may not cross a sector boundary"},
        {"disc patch (raw) ending at the sector end", head() + f + patch("disc", "offset = 2344", "0011223344556677", "replace = \"0000000000000000\"\n"), "",
         [](const ModPackage& p) { EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw); }},
        {"disc_raw patch crossing the sector end", head() + f + patch("disc_raw", "offset = 2344", "001122334455667788", "replace = \"000000000000000000\"\n"),
         "disc patch may not cross a sector boundary"},
        {"main_exe patch at the top", head() + f + patch("main_exe", "address = 0xFFFFFFFC", "00 11 22 33", "replace = \"00_00_00_00\"\n"), ""},
        {"main_exe patch past the top", head() + f + patch("main_exe", "address = 0xFFFFFFFC", "0011223344", "replace = \"0000000000\"\n"),
         "main_exe patch exceeds 32-bit guest address space"},
        {"upper-case target", head() + f + patch("MAIN_EXE", "address = 0", "00", "replace = \"01\"\n"), "patch target must be main_exe, disc_raw, or disc_user"},
        {"negative address", head() + f + patch("main_exe", "address = -4", "00", "replace = \"01\"\n"), "patch address is negative"},
        {"odd hex guard", head() + f + patch("main_exe", "address = 0", "001", "replace = \"01\"\n"), "patch expected must be non-empty hex"},
        {"replace and fields", head() + f + int_option("o", 0, 1, 1, 0) + patch("main_exe", "address = 0", "00", "replace = \"01\"\nfields = [{ offset = 0, replace = \"01\" }]\n"),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"no replacement", head() + f + patch("main_exe", "address = 0", "00", ""), "patch requires exactly one of replace, replace_from, or fields"},
        {"replace of another length", head() + f + patch("main_exe", "address = 0", "0000", "replace = \"01\"\n"), "patch expected/replace must be equal-length non-empty hex"},
        {"replace_from in version 1", head(1) + int_option("o", 0, 255, 1, 0, "legacy") +
             patch("main_exe", "address = 0", "00", "replace_from = { option = \"o\", encoding = \"u8\" }\n", ""),
         "replace_from requires format_version 2"},
        {"replace_from u8 over 0..255", head() + f + int_option("o", 0, 255, 1, 0) + patch("main_exe", "address = 0", "00", "replace_from = { option = \"o\", encoding = \"u8\" }\n"), ""},
        {"replace_from u8 over 0..255 plus 1", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0", "00", "replace_from = { option = \"o\", encoding = \"u8\", addend = 1 }\n"),
         "replace_from option range/addend does not fit encoding"},
        {"replace_from u8 over -1..10", head() + f + int_option("o", -1, 10, 1, 0) + patch("main_exe", "address = 0", "00", "replace_from = { option = \"o\", encoding = \"u8\" }\n"),
         "replace_from option range/addend does not fit encoding"},
        {"replace_from u8 over -1..10 plus 1", head() + f + int_option("o", -1, 10, 1, 0) +
             patch("main_exe", "address = 0", "00", "replace_from = { option = \"o\", encoding = \"u8\", addend = 1 }\n"), ""},
        {"replace_from unknown key", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0", "00", "replace_from = { option = \"o\", encoding = \"u8\", bogus = 1 }\n"),
         "replace_from has unknown field: bogus"},
        {"replace_from u32le beyond the guard", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0", "000000", "replace_from = { option = \"o\", encoding = \"u32le\" }\n"),
         "replace_from value exceeds expected byte range"},
        {"typed MIPS in version 2", head(2) + int_option("o", 0, 255, 1, 0, "legacy") +
             patch("main_exe", "address = 0", kLui, "replace_from = { option = \"o\", encoding = \"mips_lui_ori_u32\" }\n", ""),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"typed MIPS on a linked pair", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0x80010000", kLui, "replace_from = { option = \"o\", encoding = \"mips_lui_ori_u32\" }\n"), ""},
        {"typed MIPS with LUI into r0", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0x80010000", "0000003C00000034", "replace_from = { option = \"o\", encoding = \"mips_lui_ori_u32\" }\n"),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"typed MIPS unaligned", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0x80010002", kLui, "replace_from = { option = \"o\", encoding = \"mips_lui_ori_u32\" }\n"),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"sparse fields in version 3", head(3) + f + int_option("o", 0, 255, 1, 0) + patch("main_exe", "address = 0", "00", "fields = [{ offset = 0, replace = \"01\" }]\n"),
         "sparse patch fields require format_version 4"},
        {"typed MIPS field beside a literal at offset 2", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0x80010000", kLui, "fields = [{ offset = 0, option = \"o\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"FFFF\" }]\n"), "",
         [](const ModPackage& p) { ASSERT_EQ(p.patches[0].fields.size(), 2u); EXPECT_EQ(p.patches[0].fields[1].replace, (ModBytes{0xFF, 0xFF})); }},
        {"typed MIPS field under a literal at offset 1", head() + f + int_option("o", 0, 255, 1, 0) +
             patch("main_exe", "address = 0x80010000", kLui, "fields = [{ offset = 0, option = \"o\", encoding = \"mips_lui_ori_u32\" }, { offset = 1, replace = \"FFFF\" }]\n"),
         "sparse patch fields overlap"},
        {"sparse field with both forms", head() + f + int_option("o", 0, 255, 1, 0) + patch("main_exe", "address = 0", "00", "fields = [{ replace = \"01\", option = \"o\" }]\n"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"sparse field past the guard", head() + f + patch("main_exe", "address = 0", "0000", "fields = [{ offset = 1, replace = \"0101\" }]\n"),
         "sparse patch field exceeds expected guard"},
        {"empty fields", head() + f + patch("main_exe", "address = 0", "00", "fields = []\n"), "sparse patch fields must not be empty"},
        {"when_integer eq between steps", head() + f + int_option("o", 0, 10, 2, 0) +
             patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen_integer = { option = \"o\", op = \"eq\", value = 3 }\n"),
         "when_integer equality value is not selectable"},
        {"when_integer lt between steps", head() + f + int_option("o", 0, 10, 2, 0) +
             patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen_integer = { option = \"o\", op = \"lt\", value = 3 }\n"), "",
         [](const ModPackage& p) { EXPECT_TRUE(p.patches[0].has_when_integer); EXPECT_EQ(p.patches[0].when_integer_op, ModIntegerPredicateOp::lt); }},
        {"when_integer out of bounds", head() + f + int_option("o", 0, 10, 2, 0) +
             patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen_integer = { option = \"o\", op = \"gt\", value = 11 }\n"),
         "when_integer value is outside option bounds"},
        {"patch orders", head() + f + patch("main_exe", "address = 0", "00", "replace = \"01\"\n") + patch("main_exe", "address = 4", "00", "replace = \"01\"\n") +
             patch("main_exe", "address = 8", "00", "replace = \"01\"\norder = 0\n"), "",
         [](const ModPackage& p) {
             // Three patches must exist before they are indexed below.
             ASSERT_EQ(p.patches.size(), 3u);
             // Without an order key a patch takes its position in the manifest, here 0 and then 1.
             EXPECT_EQ(p.patches[0].order, 0);
             EXPECT_EQ(p.patches[1].order, 1);
             // An explicit order is kept as written. The third patch would get 2 by position but
             // says 0, so it shares its order with the first; order values need not be unique.
             EXPECT_EQ(p.patches[2].order, 0);
         }},
        // ---- conditions ----
        {"when_option alone", head() + f + bool_option("b") + patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen_option = \"b\"\n"),
         "patch condition requires both when_option and when_value"},
        {"when_option and an agreeing when", head() + f + bool_option("b") + bool_option("c") +
             patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen_option = \"c\"\nwhen_value = \"true\"\nwhen = { c = \"true\", b = \"false\" }\n"), "",
         [](const ModPackage& p) {
             // The when_option pair and the when table are merged into one set. Option "c" is
             // given in both with the same value and appears once; had the values differed, the
             // manifest would be refused, as the next row shows.
             EXPECT_EQ(p.patches[0].conditions, (ModConditions{{"b", "false"}, {"c", "true"}}));
             // The single pair is rewritten from the merged conditions: the manifest wrote "c" and
             // "true", yet "b" and "false" come back. Code that looks only at this pair sees one
             // condition out of two.
             EXPECT_EQ(p.patches[0].when_option, "b");
             EXPECT_EQ(p.patches[0].when_value, "false");
         }},
        {"when_option and a disagreeing when", head() + f + bool_option("b") +
             patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen_option = \"b\"\nwhen_value = \"true\"\nwhen = { b = \"false\" }\n"),
         "patch has conflicting conditions for b"},
        {"condition value not boolean", head() + f + bool_option("b") + patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen = { b = \"yes\" }\n"),
         "patch condition has invalid option value"},
        {"condition on another feature's option", head() + f + feature("g") + bool_option("b", "g") + patch("main_exe", "address = 0", "00", "replace = \"01\"\nwhen = { b = \"true\" }\n"),
         "patch references unknown option"},
        // ---- overlays, plugins, derived discs ----
        {"overlay", head(6, "", kDiscTarget) + f + overlay("hello.bin", kHelloSha), "",
         [](const ModPackage& p) {
             ASSERT_EQ(p.overlays.size(), 1u);
             // The manifest states no size; 5 is the length of "hello" as found on disk, so the
             // payload has been looked at by the time read_manifest returns.
             EXPECT_EQ(p.overlays[0].size, 5u);
             // The manifest holds only the bare file name; the package stores it joined to its
             // directory, so it can be opened from any working directory.
             EXPECT_EQ(p.overlays[0].file, p.directory / "hello.bin");
         }},
        {"overlay in a legacy package", head(6, "", kDiscTarget) + overlay("hello.bin", kHelloSha), "disc overlays require explicit [[feature]] ownership"},
        {"overlay with an empty payload", head(6, "", kDiscTarget) + f + overlay("empty.bin", kEmptySha), "overlay payload is empty"},
        {"overlay with a wrong hash", head(6, "", kDiscTarget) + f + overlay("hello.bin", kEmptySha), "overlay payload checksum failed"},
        {"overlay with an upper-case hash", head(6, "", kDiscTarget) + f + overlay("hello.bin", "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824"),
         "overlay hashes must be lowercase SHA-256"},
        {"overlay outside the package", head(6, "", kDiscTarget) + f + overlay("../hello.bin", kHelloSha), "overlay file path is unsafe"},
        {"overlay without a disc hash on the target", head() + f + overlay("hello.bin", kHelloSha), "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"overlay when_feature in version 3", head(3, "", kDiscTarget) + f + overlay("hello.bin", kHelloSha, "when_feature = { package = \"p\", feature = \"g\", enabled = true }\n"),
         "overlay when_feature requires format_version 4"},
        {"overlay when_feature bad id", head(6, "", kDiscTarget) + f + overlay("hello.bin", kHelloSha, "when_feature = { package = \"P\", feature = \"g\", enabled = true }\n"),
         "overlay when_feature references an invalid id"},
        {"plugin in version 4", head(4) + f + "\n[[plugin]]\nfeature = \"f\"\nid = \"x\"\n", "plugins require format_version 5"},
        {"plugin in a legacy package", head(5) + "\n[[plugin]]\nfeature = \"f\"\nid = \"x\"\n", "plugins require explicit [[feature]] ownership"},
        {"plugin id", head(5) + f + "\n[[plugin]]\nfeature = \"f\"\nid = \"X\"\n", "invalid plugin id"},
        {"derived disc", head(1) + "\n[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + kHelloSha + "\"\noutput_size = 10\noutput_sha256 = \"" + kHelloSha + "\"\n", "",
         [](const ModPackage& p) { ASSERT_EQ(p.derived_discs.size(), 1u); EXPECT_EQ(p.derived_discs[0].kind, "vcdiff"); }},
        {"derived disc missing", head(1) + "\n[[derived_disc]]\npatch = \"gone.vcdiff\"\npatch_sha256 = \"" + kHelloSha + "\"\noutput_size = 10\noutput_sha256 = \"" + kHelloSha + "\"\n",
         "derived_disc patch asset is missing: gone.vcdiff"},
        {"derived disc size", head(1) + "\n[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + kHelloSha + "\"\noutput_size = 0\noutput_sha256 = \"" + kHelloSha + "\"\n",
         "derived_disc output_size must be positive"},
        {"derived disc in a feature package", head() + f + "\n[[derived_disc]]\npatch = \"d.vcdiff\"\n",
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
    };
    return c;
}

// Writes each row into a folder of its own, reads it back and compares the outcome. The folder's
// number is the row's index in cases(), and c.what in the failure text names the row.
TEST(ModManifest, FixtureTable)
{
    const fs::path dir = core_bus_test::make_temp_dir("manifest");
    size_t i = 0;
    // The vector returned by cases() is a temporary, but the range-for keeps it alive until the
    // loop ends, so c stays valid.
    for (const Case& c : cases()) {
        const fs::path pkg = dir / std::to_string(i++);
        fs::create_directories(pkg);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before read_manifest opens it. A named stream would have to be closed first.
        std::ofstream(pkg / "manifest.toml") << c.text;
        // There must be no newline here: kHelloSha covers exactly these five bytes.
        std::ofstream(pkg / "hello.bin") << "hello";
        // Opening the stream is enough to create a file of zero length.
        std::ofstream(pkg / "empty.bin");
        // The derived disc row is accepted although its patch_sha256 is the hash of "hello" and
        // not of this text. Reading a manifest therefore requires the patch file to exist but does
        // not compare its hash.
        std::ofstream(pkg / "d.vcdiff") << "VCD";
        // A new package and error string for every row, so that nothing left by one read can
        // satisfy the checks of the next.
        ModPackage p;
        std::string error;
        const bool ok = ModPackageManager::read_manifest(pkg / "manifest.toml", p, &error);
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            // After a refusal the contents of p are not specified here, so they are examined only
            // on success.
            if (ok) {
                EXPECT_EQ(p.directory, pkg) << c.what;
                if (c.check) c.check(p);
            }
        } else {
            EXPECT_FALSE(ok) << c.what;
            // Compares the whole text, so a changed word or a second message appended to the first
            // also fails. The prefix is built from the same path expression that was passed to
            // read_manifest, which keeps separators identical on every platform.
            EXPECT_EQ(error, (pkg / "manifest.toml").string() + ": " + c.message) << c.what;
        }
    }
    fs::remove_all(dir);
}

// Covers errors whose wording is not the reader's own to fix. Only the path prefix and the
// presence of some text after it are checked, so a different wording from the TOML library does
// not break the test.
TEST(ModManifest, LibraryErrorsCarryThePathPrefix)
{
    const fs::path dir = core_bus_test::make_temp_dir("manifest_lib");
    // The first text does not parse, the second has no id, and the third gives a string where an
    // integer is expected.
    const std::string texts[] = {"format_version = 1\nid = \n", "format_version = 1\nversion = \"1.0.0\"\nname = \"P\"\n",
                                 "format_version = \"1\"\n"};
    for (const std::string& text : texts) {
        // All the texts share one file name, so the old content has to be cut off before the next
        // is written.
        std::ofstream(dir / "manifest.toml", std::ios::trunc) << text;
        ModPackage p;
        std::string error;
        EXPECT_FALSE(ModPackageManager::read_manifest(dir / "manifest.toml", p, &error));
        // rfind with a start position of 0 can match only at the beginning, which makes this a
        // starts-with test.
        EXPECT_EQ(error.rfind((dir / "manifest.toml").string() + ": ", 0), 0u) << error;
        // The 2 stands for the colon and space, so at least one character of message must follow
        // them.
        EXPECT_GT(error.size(), (dir / "manifest.toml").string().size() + 2);
    }
    std::string error;
    ModPackage p;
    // A file that cannot be opened is reported in the same form as one that cannot be parsed.
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "absent.toml", p, &error));
    EXPECT_EQ(error.rfind((dir / "absent.toml").string() + ": ", 0), 0u);
    // A downloaded manifest of ill-formed UTF-8 is refused before the TOML library reads it
    // (the library reads past its buffer on some such sequences).
    std::ofstream(dir / "manifest.toml", std::ios::trunc | std::ios::binary) << "\xE0\x80\x80\xF8\xFF\xFE\xC0\xAF";
    // In UTF-8, 0xE0 must be followed by a byte from 0xA0 to 0xBF. The 0x80 here makes the very
    // first sequence ill-formed, and the offset reported is where that sequence starts, 0, not the
    // position of the byte that broke it.
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "manifest.toml", p, &error));
    EXPECT_EQ(error, (dir / "manifest.toml").string() + ": invalid UTF-8 at byte 0");
    fs::remove_all(dir);
}

// Pins the small helpers that the reader and the package code build on, directly and without a
// manifest.
TEST(ModManifest, SmallRules)
{
    ModBytes a, b;
    ASSERT_TRUE(parse_hex_bytes("deadBEEF", a));
    // Space, underscore and tab may separate digits, and the case of letters does not matter, so
    // both spellings give the same four bytes.
    ASSERT_TRUE(parse_hex_bytes("DE AD_be\tef", b));
    EXPECT_EQ(a, (ModBytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(a, b);
    // Three digits leave half a byte over, and "z" is no hex digit; both make the parse fail.
    EXPECT_FALSE(parse_hex_bytes("abc", a));
    EXPECT_FALSE(parse_hex_bytes("zz", a));
    // Empty text parses successfully to zero bytes and clears what a held before. A caller that
    // needs at least one byte has to test for that itself.
    ASSERT_TRUE(parse_hex_bytes("", a));
    EXPECT_TRUE(a.empty());

    ModChannel ch = ModChannel::experimental;
    // Names match by exact case, and a failed lookup leaves the output as it was, so a caller can
    // set its default beforehand.
    EXPECT_FALSE(mod_channel_from_name("Developer", ch));
    EXPECT_EQ(ch, ModChannel::experimental);
    EXPECT_TRUE(mod_channel_from_name("developer", ch));
    // A value outside the enumeration still gets a printable name, so the result can be used as a
    // string without a null check.
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");

    ModOption o;
    o.type = ModOptionType::integer;
    o.min = 0;
    o.max = 10;
    // With 0..10 and step 3 the selectable values are 0, 3, 6 and 9. That is why "10" is refused
    // below although it lies within the bounds.
    o.step = 3;
    // Besides range and step, the text must be the plain decimal form: no plus sign, leading zero,
    // surrounding space or minus zero. Each value thus has a single spelling, and option values
    // can be compared as strings.
    const struct {
        const char* text;
        bool ok;
    } values[] = {{"9", true}, {"10", false}, {"0", true}, {"+3", false}, {"03", false}, {" 3", false}, {"3 ", false}, {"-0", false}, {"", false}};
    for (const auto& v : values) EXPECT_EQ(valid_option_value(o, v.text), v.ok) << v.text;
    // With a step of 0 no value is valid, not even the minimum.
    o.step = 0;
    EXPECT_FALSE(valid_option_value(o, "0"));

    // Going up is allowed as long as the path stays within the root: "a/../b" goes down one level,
    // back up, and ends at "b".
    EXPECT_TRUE(safe_archive_name("a/../b"));
    // "a/../../x" reaches depth 1, then 0, then climbs above the root. A leading slash of either
    // kind or a drive prefix makes the name independent of the target folder. The names ".", ""
    // and "a/.." resolve to the root itself and leave no file to write.
    for (const char* bad : {"../x", "/x", "\\x", "C:x", "a/../../x", ".", "", "a/.."}) EXPECT_FALSE(safe_archive_name(bad)) << bad;
    // The longest accepted name is 512 characters; one more is refused.
    EXPECT_TRUE(safe_archive_name(std::string(512, 'a')));
    EXPECT_FALSE(safe_archive_name(std::string(513, 'a')));
}

}  // namespace
