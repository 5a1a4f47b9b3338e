// Finding a BIOS file under an accepted spelling of its model name; the sidecar files start-up
// writes.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/startup/bios_resolve.h"
#include "support/replaced_file_cases.h"
#include "tests/config/user_test_util.h"

namespace fs = std::filesystem;
using PSXVarnokV4::bios_model_token;
using PSXVarnokV4::bios_name_matches;
using PSXVarnokV4::resolve_bios_rom;
using user_test::TempDir;
using user_test::write_file;

// The token is the upper-cased last path component, without its last extension and without
// anything up to its last dash. So "a-b-scph7502.bin" gives SCPH7502 and "SCPH-1001.BIN" gives
// only 1001. Just one extension goes, which leaves ".TAR" in the "tar.gz" row, and a dot in a
// folder name has no effect. Nothing after the dash gives an empty token.
TEST(BiosResolve, ModelTokens) {
    struct Row {
        const char* name;
        const char* token;
    };
    const Row rows[] = {
        {"SCPH1001.BIN", "SCPH1001"},  {"psx-scph1001.rom", "SCPH1001"},
        {"openbios.bin", "OPENBIOS"},  {"SCPH-1001.BIN", "1001"},
        {"a-b-scph7502.bin", "SCPH7502"}, {"bios/Scph5501", "SCPH5501"},
        {"dir.v2/scph1001.tar.gz", "SCPH1001.TAR"}, {"name-.bin", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(bios_model_token(r.name), r.token);
    }
}

// A match needs a .bin or .rom extension, in either case, and a model token equal to the given
// one. An empty token matches nothing, not even "name-.bin", whose own token is empty too;
// otherwise a wanted name without a model would accept unrelated files.
TEST(BiosResolve, NameMatches) {
    struct Row {
        const char* name;
        const char* token;
        bool match;
    };
    const Row rows[] = {
        {"scph1001.bin", "SCPH1001", true},  {"SCPH1001.ROM", "SCPH1001", true},
        {"x-scph1001.Bin", "SCPH1001", true}, {"scph1001.img", "SCPH1001", false},
        {"scph1001", "SCPH1001", false},     {"scph1002.bin", "SCPH1001", false},
        {"scph1001.bin", "", false},         {"name-.bin", "", false},
        {"SCPH-1001.BIN", "1001", true},     {"SCPH-1001.BIN", "SCPH1001", false},
    };
    for (const Row& r : rows) {
        // Both values go in the trace because some names appear in more than one row, with
        // different tokens.
        SCOPED_TRACE(std::string(r.name) + " / " + r.token);
        EXPECT_EQ(bios_name_matches(r.name, r.token), r.match);
    }
}

TEST(BiosResolve, ExistingFileAndEmptyPathComeBackUnchanged) {
    TempDir dir("biosres");
    write_file(dir / "weird.name", "x");
    // A file that exists is taken as it stands: ".name" is no accepted extension, yet the path
    // comes back.
    EXPECT_EQ(resolve_bios_rom(dir / "weird.name"), dir / "weird.name");
    EXPECT_EQ(resolve_bios_rom(fs::path()), fs::path());
    // Here the parent folder is absent as well, so the scan has to cope with a folder it cannot
    // list and still hand back the path it was given.
    EXPECT_EQ(resolve_bios_rom(dir / "missing" / "SCPH1001.BIN"), dir / "missing" / "SCPH1001.BIN");
}

// These rows need a case-sensitive file system. On one that ignores case, the wanted path would
// already exist and come back in its own spelling instead of the file's.
TEST(BiosResolve, FindsAcceptedSpellingsBesideAndInBiosFolder) {
    struct Row {
        const char* what;
        const char* file;  // created relative to the temp root
        const char* wanted;
        const char* hit;   // expected result relative to the root, "" = unchanged
    };
    const Row rows[] = {
        {"lower case in bios folder", "bios/scph1001.bin", "bios/SCPH1001.BIN", "bios/scph1001.bin"},
        {".rom in bios folder", "bios/scph1001.rom", "bios/SCPH1001.BIN", "bios/scph1001.rom"},
        {".img never matches", "bios/scph1001.img", "bios/SCPH1001.BIN", ""},
        {"bios folder beside a missing file", "bios/psx-scph1001.bin", "SCPH1001.BIN", "bios/psx-scph1001.bin"},
        {"same folder first", "Scph1001.Bin", "SCPH1001.BIN", "Scph1001.Bin"},
        {"dashed model only for its own token", "bios/SCPH-1001.BIN", "bios/SCPH1001.BIN", ""},
        {"dashed model found by a 1001 token", "bios/SCPH-1001.BIN", "bios/x-1001.bin", "bios/SCPH-1001.BIN"},
        {"folders never count", "bios/scph1001.bin/keep", "bios/SCPH1001.BIN", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Made anew for each row, so that a file written for one row cannot be the hit of the
        // next.
        TempDir dir("biosres");
        // For "bios/scph1001.bin/keep" this makes scph1001.bin a folder with an acceptable name,
        // which the scan must pass over.
        write_file(dir / r.file, "rom");
        const fs::path wanted = dir / r.wanted;
        // No hit means the wanted path itself, not an empty path.
        const fs::path expected = *r.hit ? dir / r.hit : wanted;
        EXPECT_EQ(resolve_bios_rom(wanted), expected);
    }
}

TEST(BiosResolve, FollowsLinksToFiles) {
    TempDir dir("biosres");
    write_file(dir / "store" / "real.dat", "rom");
    fs::create_directories(dir / "bios");
    fs::create_symlink(dir / "store" / "real.dat", dir / "bios" / "scph1001.bin");
    // Its name is acceptable too, and the order of a directory listing is unspecified, so the scan
    // must skip it wherever it turns up.
    fs::create_symlink(dir / "store" / "gone.dat", dir / "bios" / "scph1001.rom");  // dangling
    const fs::path got = resolve_bios_rom(dir / "bios" / "SCPH1001.BIN");
    // The result is the link's own path, not that of its target in "store".
    EXPECT_EQ(got, dir / "bios" / "scph1001.bin");
}

TEST(BiosResolve, DirectoryAtThePathIsScannedLikeAMissingFile) {
    TempDir dir("biosres");
    // The path exists but is no file, so existence alone must not end the search.
    fs::create_directories(dir / "SCPH1001.BIN");
    write_file(dir / "bios" / "scph1001.bin", "rom");
    EXPECT_EQ(resolve_bios_rom(dir / "SCPH1001.BIN"), dir / "bios" / "scph1001.bin");
}

// Start-up's writer of bios.cfg and disc.cfg replaces the file whole (a name that is a whole path
// stands for itself beside the executable's folder).
TEST(BiosResolve, SidecarFileIsReplacedWhole) {
    TempDir dir("sidecar");
    replaced_file_cases::run(dir.path(), "disc.cfg", [](const fs::path& file, const std::string& line) {
        PSXVarnokV4::write_cached_path(nullptr, file.string(), line);
    });
    // Depends on the run above, which leaves this file behind with its last written line.
    EXPECT_EQ(PSXVarnokV4::read_cached_path(nullptr, (dir / "no file yet" / "disc.cfg").string()), "/games/new.cue");
}

// The reader of bios.cfg and disc.cfg takes the first line, without its line end, of a file that
// holds at most one path of 4096 bytes and its CR LF; a longer file is said and not used.
TEST(BiosResolve, SidecarFileHoldsOneLongestPathAtMost) {
    TempDir dir("sidecar_bound");
    // One slash and 4095 letters make 4096 bytes. With CR LF the file has 4098 and is still read;
    // the last case adds one byte and is refused whole, although its first line would fit.
    const std::string path = "/" + std::string(4095, 'p');
    const std::string file = (dir / "disc.cfg").string();
    const struct {
        std::string text, read;
        bool said;
    } cases[] = {
        {path + "\r\n", path, false},
        {path + "\n", path, false},
        {"/a.cue\r\n/b.cue\n", "/a.cue", false},
        {path + "\r\nx", "", true},
    };
    for (const auto& c : cases) {
        // The size identifies the case without printing a text of some 4 KB.
        SCOPED_TRACE(c.text.size());
        write_file(dir / "disc.cfg", c.text);
        // Each capture is fetched within the same pass, since GoogleTest allows only one stderr
        // capture at a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(PSXVarnokV4::read_cached_path(nullptr, file), c.read);
        const std::string err = testing::internal::GetCapturedStderr();
        // The whole output is compared, so an accepted file must also be read without any message.
        EXPECT_EQ(err, c.said ? "psxvarnok: " + file + " is larger than 4098 bytes, more than such a file holds; not used\n"
                              : std::string());
    }
    // No file yet: nothing read and nothing said.
    fs::remove(dir / "disc.cfg");
    testing::internal::CaptureStderr();
    EXPECT_EQ(PSXVarnokV4::read_cached_path(nullptr, file), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
