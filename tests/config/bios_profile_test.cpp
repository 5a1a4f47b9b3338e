// BIOS profile reader: the full fixture, defaults, and every refusal with its text.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/bios_profile.h"
#include "tests/config/user_test_util.h"

namespace fs = std::filesystem;
using PSXVarnokV4::BiosConfig;
using PSXVarnokV4::load_bios_config;
using testing::StartsWith;
using user_test::TempDir;
using user_test::write_file;

namespace {

// A project folder of the test's own: ".git" marks its root.
struct Project {
    // A member is built before the constructor body runs, so the folder's path is known by the
    // time the body needs it to create ".git" below it.
    TempDir dir{"biosprof"};
    // An empty folder is marker enough. FullFixtureLoadsEveryBlock puts its profile one level
    // down, in profiles/, and still expects project_root to be this folder.
    Project() { fs::create_directories(dir / ".git"); }
    fs::path root() const { return dir.path(); }
    // Hands back the full path of the file just written, so a call can sit directly inside
    // load_bios_config(...) or error_of(...). Callers pass names such as "profiles/scph1001.toml"
    // without creating the folder first and rely on write_file for that.
    fs::path put(const std::string& rel, const std::string& text) const {
        write_file(dir / rel, text);
        return dir / rel;
    }
};

// Holds the required keys and nothing else, so that DefaultsOfAMinimalProfile sees a default for
// each key left out. Addresses are quoted hex text without a prefix: "80000" reads as 0x80000.
const char kMinimal[] =
    "[program]\nname = \"OpenBIOS\"\nrom = \"bios/openbios.bin\"\nload_address = \"BFC00000\"\n"
    "text_size = \"80000\"\n[recompiler]\nseeds = \"seeds.txt\"\n";

// Turns a refusal into a string that can be compared. A load that succeeds yields the marker "(no
// error)", so a refusal that stops happening shows up as a plain mismatch. Exceptions not derived
// from std::exception pass through and fail the test.
std::string error_of(const fs::path& p) {
    try {
        load_bios_config(p);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// Copies the fixture into a fresh project before loading it, because the expected paths hang off
// the project root and not off the source tree. The blocks are checked in turn: program,
// recompiler, vectors, aliases, copies, slots and exports.
TEST(BiosProfile, FullFixtureLoadsEveryBlock) {
    Project proj;
    const std::string src = user_test::read_file(fs::path(PSX_SOURCE_DIR) /
                                                 "tests/fixtures/config/user/bios_profile_full.toml");
    // Stops here when the fixture can't be read; going on would load an empty profile and report a
    // missing block instead of the real cause.
    ASSERT_FALSE(src.empty());
    const fs::path profile = proj.put("profiles/scph1001.toml", src);
    // Must be written before the load, because the name is resolved against what is on disk.
    // Without such a file the path comes back unchanged, as DefaultsOfAMinimalProfile shows.
    proj.put("bios/scph1001.bin", "rom");  // the accepted spelling the profile's name resolves to

    const BiosConfig c = load_bios_config(profile);
    EXPECT_EQ(c.config_path, profile);
    EXPECT_EQ(c.project_root, proj.root());
    EXPECT_EQ(c.name, "SCPH1001");
    EXPECT_EQ(c.id, "scph1001");
    // Resolved from the project root, not from the profile's own folder, which would have given
    // profiles/bios/scph1001.bin.
    EXPECT_EQ(c.rom_path, proj.root() / "bios" / "scph1001.bin");
    EXPECT_EQ(c.load_address, 0xBFC00000u);
    EXPECT_EQ(c.entry_pc, 0xBFC00000u);
    EXPECT_EQ(c.text_size, 0x80000u);
    EXPECT_EQ(c.image_sha256, "1faaa18fa820a0225e488d9f086296b8e6c46df739666093987ff7d8fd352c09");
    EXPECT_FALSE(c.image_redistributable);
    EXPECT_EQ(c.seeds_path, proj.root() / "bios/scph1001.seeds");
    EXPECT_EQ(c.out_dir, proj.root() / "generated/bios/scph1001");
    EXPECT_FALSE(c.strict);
    // Differs from "scph1001", the stem the ROM's file name would give, so a reader that ignored
    // the profile's own value would be caught here.
    EXPECT_EQ(c.out_stem, "bios_scph1001");

    // An assertion rather than an expectation: the lines below index the vector, and indexing past
    // its end is undefined behaviour.
    ASSERT_EQ(c.bios_vectors.size(), 3u);
    EXPECT_EQ(c.bios_vectors[0].ram_addr, 0xA0u);
    EXPECT_EQ(c.bios_vectors[0].index_reg, 9);
    EXPECT_EQ(c.bios_vectors[0].table_rom_addr, 0xBFC10000u);
    // With 4-byte entries, 192 of them span 0x300 bytes, which is just the distance from this
    // table at 0xBFC10000 to the next one at 0xBFC10300.
    EXPECT_EQ(c.bios_vectors[0].table_count, 192);
    EXPECT_EQ(c.bios_vectors[0].table_ram_addr, 0x200u);
    EXPECT_EQ(c.bios_vectors[1].ram_addr, 0xB0u);
    EXPECT_EQ(c.bios_vectors[1].table_rom_addr, 0xBFC10300u);
    EXPECT_EQ(c.bios_vectors[1].table_count, 94);
    // Zero between two neighbours with non-zero values, so a value carried over from the entry
    // before would show.
    EXPECT_EQ(c.bios_vectors[1].table_ram_addr, 0u);
    EXPECT_EQ(c.bios_vectors[2].table_ram_addr, 0x674u);

    ASSERT_EQ(c.bios_aliases.size(), 2u);
    EXPECT_EQ(c.bios_aliases[0].ram_addr, 0x80000080u);
    EXPECT_EQ(c.bios_aliases[0].target_key, 0xBFC00180u);
    EXPECT_EQ(c.bios_aliases[1].ram_addr, 0x500u);
    // This alias and the "kernel" copy below describe the same pair: RAM 0x500 and ROM 0xBFC1E4D4.
    // A change to one in the fixture calls for a look at the other.
    EXPECT_EQ(c.bios_aliases[1].target_key, 0xBFC1E4D4u);

    ASSERT_EQ(c.address_copies.size(), 2u);
    EXPECT_EQ(c.address_copies[0].name, "kernel");
    EXPECT_EQ(c.address_copies[0].rom_lo, 0xBFC1E4D4u);
    EXPECT_EQ(c.address_copies[0].rom_hi, 0xBFC22B73u);
    EXPECT_EQ(c.address_copies[0].ram_lo, 0x500u);
    // The same RAM location as ram_lo, seen through KSEG0: 0x500 + 0x80000000 = 0x80000500. The
    // two are stored separately and neither is normalised to the other.
    EXPECT_EQ(c.address_copies[0].runtime_base, 0x80000500u);
    EXPECT_TRUE(c.address_copies[0].dispatch_ram);
    EXPECT_TRUE(c.address_copies[0].kernel_bless);
    EXPECT_EQ(c.address_copies[1].name, "shell");
    // The flag is the stored form of dispatch_key, which accepts just "ram" and "rom"; false
    // therefore means "rom".
    EXPECT_FALSE(c.address_copies[1].dispatch_ram);
    EXPECT_FALSE(c.address_copies[1].kernel_bless);

    // Slots keep the file's order and the spelling of their addresses: a bare physical one and a
    // KSEG0 one stand side by side unchanged.
    EXPECT_EQ(c.install_slots, (std::vector<uint32_t>{0x874u, 0x80000900u}));
    EXPECT_EQ(c.shell_entry_phys, 0x30000u);
    EXPECT_EQ(c.deliver_event_ret, 0xBFC0D850u);
}

// Loads a profile with the required keys alone. Where FullFixtureLoadsEveryBlock expects false for
// strict, this one expects true, so between them both values are covered.
TEST(BiosProfile, DefaultsOfAMinimalProfile) {
    Project proj;
    const BiosConfig c = load_bios_config(proj.put("bios.toml", kMinimal));
    EXPECT_EQ(c.name, "OpenBIOS");
    EXPECT_EQ(c.id, "");
    // Compared with the loaded field and not a literal, since the rule is that a missing entry_pc
    // follows load_address, whatever that is.
    EXPECT_EQ(c.entry_pc, c.load_address);
    EXPECT_EQ(c.image_sha256, "");
    EXPECT_FALSE(c.image_redistributable);
    EXPECT_EQ(c.rom_path, proj.root() / "bios/openbios.bin");  // nothing better found: unchanged
    EXPECT_EQ(c.out_dir, proj.root() / "generated");
    EXPECT_TRUE(c.strict);
    // Taken from the ROM's file name, "bios/openbios.bin", with folder and ".bin" cut off; the
    // program's name, "OpenBIOS", plays no part.
    EXPECT_EQ(c.out_stem, "openbios");
    EXPECT_TRUE(c.bios_vectors.empty());
    EXPECT_TRUE(c.bios_aliases.empty());
    EXPECT_TRUE(c.address_copies.empty());
    EXPECT_TRUE(c.install_slots.empty());
    // Zero is what both exports hold when there is no [recompiler.runtime_exports] table, so zero
    // can't be told apart from "not given".
    EXPECT_EQ(c.shell_entry_phys, 0u);
    EXPECT_EQ(c.deliver_event_ret, 0u);
}

// Each row is a whole profile that must load. No ROM or seeds file is created for any of them, so
// the loader must not insist that these exist.
TEST(BiosProfile, ProgramTableVariants) {
    // One profile and what it must give; `what` serves the failure trace alone.
    struct Row {
        const char* what;
        const char* text;
        const char* name;
        const char* stem;
        const char* rom;  // relative to the root, or absolute
    };
    // In the first row [program] comes after [game] and still wins, so the choice doesn't depend
    // on the order in the file. The stems show which endings are cut: ".BIN", ".EXE" and ".bin"
    // go, while "a.rom" stays whole.
    const Row rows[] = {
        {"[program] beats [game]",
         "[game]\nname = \"G\"\nexe = \"g.exe\"\nload_address = \"1\"\ntext_size = \"2\"\n"
         "[program]\nname = \"P\"\nrom = \"bios/SCPH1001.BIN\"\nload_address = \"1\"\ntext_size = \"2\"\n"
         "[recompiler]\nseeds = \"s\"\n",
         "P", "SCPH1001", "bios/SCPH1001.BIN"},
        {"[game] alone, exe", "[game]\nname = \"G\"\nexe = \"out/Main.EXE\"\nload_address = \"1\"\ntext_size = \"2\"\n"
         "[recompiler]\nseeds = \"s\"\n",
         "G", "Main", "out/Main.EXE"},
        {"rom beats exe", "[program]\nname = \"P\"\nrom = \"a.rom\"\nexe = \"b.exe\"\nload_address = \"1\"\n"
         "text_size = \"2\"\n[recompiler]\nseeds = \"s\"\n",
         "P", "a.rom", "a.rom"},
        {"absolute rom kept", "[program]\nname = \"P\"\nrom = \"/nowhere/x.bin\"\nload_address = \"1\"\n"
         "text_size = \"2\"\n[recompiler]\nseeds = \"/abs/seeds\"\n",
         "P", "x", "/nowhere/x.bin"},
        {"mask absent or exact passes", "[program]\nname = \"P\"\nrom = \"r.bin\"\nload_address = \"1\"\n"
         "text_size = \"2\"\n[recompiler]\nseeds = \"s\"\n[recompiler.address_model]\nnormalize_mask = \"1fffffff\"\n",
         "P", "r", "r.bin"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new folder per row, so no file left by an earlier row can affect how the ROM's name is
        // resolved.
        Project proj;
        const BiosConfig c = load_bios_config(proj.put("p.toml", r.text));
        EXPECT_EQ(c.name, r.name);
        EXPECT_EQ(c.out_stem, r.stem);
        const fs::path rom(r.rom);
        // A relative ROM is joined to the root, while "/nowhere/x.bin" must come back as written.
        EXPECT_EQ(c.rom_path, rom.is_absolute() ? rom : proj.root() / rom);
        // The same numbers hold for each row, and in the first row both tables carry them; there
        // name, stem and ROM tell which table was read.
        EXPECT_EQ(c.load_address, 1u);
        EXPECT_EQ(c.entry_pc, 1u);
        EXPECT_EQ(c.text_size, 2u);
    }
}

// Loads by bare file name from inside the project. The working folder belongs to the whole
// process, so it must be put back before the test ends.
TEST(BiosProfile, RelativePathIsMadeAbsolute) {
    Project proj;
    proj.put("p.toml", kMinimal);
    const fs::path old = fs::current_path();
    fs::current_path(proj.root());
    BiosConfig c;
    // The macro records an exception and lets the test go on, so the working folder is restored
    // even when the load fails. The result is declared outside because the statement runs in a
    // scope of its own.
    EXPECT_NO_THROW(c = load_bios_config("p.toml"));
    fs::current_path(old);
    EXPECT_EQ(c.config_path, proj.root() / "p.toml");
    EXPECT_EQ(c.project_root, proj.root());
}

// Compares whole messages, since users read these texts. The two strings below form a valid
// profile together, so a refusal can come from nothing but the piece a row adds, replaces or
// leaves out.
TEST(BiosProfile, RefusalsWithOurTexts) {
    const std::string program =
        "[program]\nname = \"P\"\nrom = \"r.bin\"\nload_address = \"1\"\ntext_size = \"2\"\n";
    const std::string rec = "[recompiler]\nseeds = \"s\"\n";
    struct Row {
        std::string text;
        std::string message;  // "{}" stands for the profile's absolute path
    };
    // Two rows pin finer rules. "0x0FFFFFFF" gets the mask message and not a hex error, so the
    // "0x" prefix is readable, and "RAM" is refused because dispatch_key is matched with regard to
    // case.
    const Row rows[] = {
        {program + rec + "[runtime]\noverlay_cache = true\n",
         "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. "
         "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
         "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
         "deliver_event_ret enables the kernel-call HLE tier.)"},
        {rec, "{}: missing [program] (or [game]) block"},
        {"[program]\nname = \"P\"\nload_address = \"1\"\ntext_size = \"2\"\n" + rec,
         "{}: [program] missing 'rom' or 'exe' field"},
        {program, "{}: missing [recompiler] block"},
        {program + "[recompiler]\nout_dir = \"x\"\n", "{}: [recompiler] missing 'seeds' field"},
        {program + rec + "[recompiler.address_model]\nnormalize_mask = \"0x0FFFFFFF\"\n",
         "{}: address_model.normalize_mask must be 0x1FFFFFFF"},
        {program + rec +
             "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0\"\nrom_hi = \"1\"\n"
             "ram_lo = \"2\"\nruntime_base = \"3\"\ndispatch_key = \"RAM\"\n",
         "{}: address_model.copy 'kernel': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        Project proj;
        const fs::path p = proj.put("p.toml", r.text);
        std::string want = r.message;
        // Replaces the first "{}" by the path. A message without the placeholder would make find
        // return npos and replace throw std::out_of_range, so a new row needs one.
        want.replace(want.find("{}"), 2, p.string());
        EXPECT_EQ(error_of(p), want);
    }
}

// The first path is never created; the second file leaves its table header unclosed. Only the
// start of the syntax message is compared, because the rest is the TOML library's own wording.
TEST(BiosProfile, MissingFileAndSyntaxError) {
    Project proj;
    const fs::path missing = proj.root() / "none.toml";
    EXPECT_EQ(error_of(missing), "config file not found: " + missing.string());
    const fs::path bad = proj.put("bad.toml", "[program\nname = 1\n");
    EXPECT_THAT(error_of(bad), StartsWith("TOML syntax error in " + bad.string() + ": "));
}

// A bad hex value must be reported under the name of its field, so each row spoils one field and
// names the context it expects. The order inside a row matters too: the loader has to reach the
// bad field before anything else can fail.
TEST(BiosProfile, HexFieldsNameTheirContext) {
    const std::string head = "[program]\nname = \"P\"\nrom = \"r.bin\"\n";
    const std::string rec = "[recompiler]\nseeds = \"s\"\n";
    const std::string ok_prog = head + "load_address = \"1\"\ntext_size = \"2\"\n";
    struct Row {
        std::string text;
        const char* context;
    };
    // "100000000" is 2^32, one more than 32 bits can hold, so it fails by range and not by its
    // characters. The copy rows stop right after the bad key: with rom_lo = "q" and no rom_hi, the
    // expected error is still rom_lo's. Reading or requiring the fields in another order would
    // break these rows.
    const Row rows[] = {
        {head + "load_address = \"zz\"\ntext_size = \"2\"\n" + rec, "program.load_address"},
        {head + "load_address = \"1\"\nentry_pc = \"g\"\ntext_size = \"2\"\n" + rec, "program.entry_pc"},
        {head + "load_address = \"1\"\ntext_size = \"100000000\"\n" + rec, "program.text_size"},
        {ok_prog + rec + "[[recompiler.bios_vectors]]\nram_addr = \"q\"\nindex_reg = 1\ntable_rom_addr = \"1\"\ntable_count = 1\n",
         "bios_vectors.ram_addr"},
        {ok_prog + rec + "[[recompiler.bios_vectors]]\nram_addr = \"1\"\nindex_reg = 1\ntable_rom_addr = \"q\"\ntable_count = 1\n",
         "bios_vectors.table_rom_addr"},
        {ok_prog + rec + "[[recompiler.bios_vectors]]\nram_addr = \"1\"\nindex_reg = 1\ntable_rom_addr = \"1\"\ntable_count = 1\ntable_ram_addr = \"q\"\n",
         "bios_vectors.table_ram_addr"},
        {ok_prog + rec + "[[recompiler.bios_aliases]]\nram_addr = \"q\"\ntarget_key = \"1\"\n", "bios_aliases.ram_addr"},
        {ok_prog + rec + "[[recompiler.bios_aliases]]\nram_addr = \"1\"\ntarget_key = \"q\"\n", "bios_aliases.target_key"},
        {ok_prog + rec + "[recompiler.address_model]\nnormalize_mask = \"q\"\n", "address_model.normalize_mask"},
        {ok_prog + rec + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"q\"\n", "address_model.copy.rom_lo"},
        {ok_prog + rec + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"q\"\n", "address_model.copy.rom_hi"},
        {ok_prog + rec + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"1\"\nram_lo = \"q\"\n",
         "address_model.copy.ram_lo"},
        {ok_prog + rec + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"1\"\nram_lo = \"1\"\nruntime_base = \"q\"\n",
         "address_model.copy.runtime_base"},
        {ok_prog + rec + "[[recompiler.install_slots]]\nram_addr = \"q\"\n", "install_slots.ram_addr"},
        {ok_prog + rec + "[recompiler.runtime_exports]\nshell_entry_phys = \"q\"\n", "runtime_exports.shell_entry_phys"},
        {ok_prog + rec + "[recompiler.runtime_exports]\ndeliver_event_ret = \"q\"\n", "runtime_exports.deliver_event_ret"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.context);
        Project proj;
        // Compared up to the opening quote of the value, since the value and the reason after it
        // differ from row to row.
        EXPECT_THAT(error_of(proj.put("p.toml", r.text)),
                    StartsWith(std::string("config field '") + r.context + "': expected hex string, got '"));
    }
}

// Covers missing keys and wrong types that the TOML library itself reports. Its wording isn't
// pinned; it is enough that the load doesn't succeed.
TEST(BiosProfile, TomlReaderErrorsPropagate) {
    const std::string head = "[program]\nname = \"P\"\nrom = \"r.bin\"\nload_address = \"1\"\ntext_size = \"2\"\n";
    const std::string rec = "[recompiler]\nseeds = \"s\"\n";
    // The wrong types include a number for a string, a number for a table, a string for a bool,
    // the integer 1 for a bool, and a number where an array of tables belongs.
    const std::string texts[] = {
        "[program]\nrom = \"r.bin\"\nload_address = \"1\"\ntext_size = \"2\"\n" + rec,  // no name
        "[program]\nname = \"P\"\nrom = \"r.bin\"\ntext_size = \"2\"\n" + rec,          // no load_address
        "[program]\nname = \"P\"\nrom = 5\nload_address = \"1\"\ntext_size = \"2\"\n" + rec,
        "program = 3\n" + rec,
        head + "image = 1\n" + rec,
        head + "[program.image]\nredistributable = \"yes\"\n" + rec,
        head + "[recompiler]\nseeds = \"s\"\nstrict = 1\n",
        head + rec + "[[recompiler.bios_vectors]]\nram_addr = \"1\"\ntable_rom_addr = \"1\"\ntable_count = 1\n",
        head + rec + "[recompiler.address_model]\ncopy = 1\n",
        head + rec + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"1\"\nram_lo = \"1\"\n"
                     "runtime_base = \"1\"\n",  // no dispatch_key
    };
    for (const std::string& t : texts) {
        // The rows have no label, so the profile's text itself goes into the failure trace.
        SCOPED_TRACE(t);
        Project proj;
        EXPECT_NE(error_of(proj.put("p.toml", t)), "(no error)");
    }
}
