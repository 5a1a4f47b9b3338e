// Cue sheet grammar and file lookup.
#include <gtest/gtest.h>

#include "cdrom/cue_sheet.h"
#include "support/disc_builder.h"

using namespace disc_test;
using PSXVarnokV4::CueSheet;
using PSXVarnokV4::parse_cue_sheet;

namespace {

// Writes the sheet into the test's own directory before parsing, so FILE names are looked up
// beside whatever files the test created there. A second call with the same name in the same
// directory replaces the first sheet.
CueSheet parse_text(TempDir& t, const std::string& text, const std::string& name = "disc.cue") {
    write_text(t / name, text);
    return parse_cue_sheet(t / name);
}

TEST(CueSheet, TwoFilesWithPregapInTheSecond) {
    TempDir t;
    write_text(t / "a.bin", "x");
    write_text(t / "b.bin", "y");
    CueSheet s = parse_text(t,
                            "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                            "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
    EXPECT_TRUE(s.opened);
    ASSERT_EQ(s.files.size(), 2u);
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_TRUE(s.usable());
    EXPECT_EQ(s.tracks[0].number, 1);
    EXPECT_FALSE(s.tracks[0].audio);
    EXPECT_FALSE(s.tracks[0].has_index0);
    EXPECT_EQ(s.tracks[1].number, 2);
    EXPECT_TRUE(s.tracks[1].audio);
    // Files are indexed from 0 while track numbers are those of the sheet, so track 2 sits at
    // tracks[1] and points at files[1].
    EXPECT_EQ(s.tracks[1].file_index, 1u);
    EXPECT_EQ(s.tracks[1].index0, 0);
    // 00:02:00 is 2 * 75 = 150 frames. Positions count from the start of the track's own file, not
    // from the end of the file before it.
    EXPECT_EQ(s.tracks[1].index1, 150);
    EXPECT_TRUE(s.tracks[1].has_index0);
    EXPECT_EQ(s.data_file_index(), 0u);
    EXPECT_EQ(s.files[1].resolved, t / "b.bin");
}

TEST(CueSheet, LowerCaseKeywordsBackslashesAndCaseOfNames) {
    TempDir t;
    fs::create_directories(t / "Sub");
    write_text(t / "Sub" / "Track One.BIN", "x");
    CueSheet s = parse_text(t, "  file \"Sub\\track one.bin\" binary\r\n\ttrack 1 mode2/2352\r\n index 01 01:02:03\r\n");
    ASSERT_EQ(s.files.size(), 1u);
    // The name is kept exactly as the sheet writes it; only the resolved path takes the separators
    // and letter case found on disk.
    EXPECT_EQ(s.files[0].name, "Sub\\track one.bin");
    EXPECT_TRUE(s.files[0].is_binary);
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[0].resolved, t / "Sub" / "Track One.BIN");
    ASSERT_EQ(s.tracks.size(), 1u);
    // One minute is 60 * 75 = 4500 frames, so 01:02:03 gives 4500 + 150 + 3 = 4653.
    EXPECT_EQ(s.tracks[0].index1, 1 * 4500 + 2 * 75 + 3);
}

TEST(CueSheet, UnquotedNamesAndMissingTypes) {
    TempDir t;
    write_text(t / "plain.bin", "x");
    CueSheet s = parse_text(t, "FILE plain.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE other.bin\n");
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].name, "plain.bin");
    EXPECT_TRUE(s.files[0].is_binary);
    EXPECT_FALSE(s.files[1].is_binary);
    // other.bin has neither a type word nor a file on disk. It still gets an entry, and a sheet
    // holding such an entry is not usable.
    EXPECT_FALSE(s.files[1].exists);
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_FALSE(s.usable());
}

TEST(CueSheet, LinesThatAreIgnored) {
    struct Case {
        const char* what;
        const char* text;
        size_t files;
        // A track counts only once an INDEX 01 has been accepted for it, which is why several rows
        // below expect one file but no track.
        size_t tracks;
    };
    const Case cases[] = {
        {"INDEX before any TRACK", "FILE \"a.bin\" BINARY\nINDEX 01 00:00:00\n", 1, 0},
        {"INDEX before any FILE", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 0, 0},
        {"INDEX 00 after INDEX 01 and a second INDEX 01",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nINDEX 00 00:00:00\nINDEX 01 00:00:20\n", 1, 1},
        {"keywords inside other lines", "TITLE \"MY FILE\"\nREM FILE \"x.bin\" BINARY\nPERFORMER \"TRACK 01 AUDIO\"\n", 0, 0},
        {"REM INDEX does not index", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nREM INDEX 01 00:00:00\n", 1, 0},
        {"words that merely begin with a keyword", "FILES a.bin BINARY\nTRACKS 01 AUDIO\n", 0, 0},
        {"empty quoted name", "FILE \"\" BINARY\n", 0, 0},
        {"unterminated quote", "FILE \"a.bin BINARY\n", 0, 0},
        {"track numbers outside 1-99", "FILE a.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n", 1, 0},
        {"a FILE line ends the track in progress",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nFILE b.bin BINARY\nINDEX 01 00:00:00\n", 2, 0},
        {"negative positions", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 -1:00:00\n", 1, 0},
        {"PREGAP and POSTGAP add nothing",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        CueSheet s = parse_text(t, c.text);
        // An ignored line does not fail the sheet: it still counts as opened, and only the file
        // and track counts show what was dropped.
        EXPECT_TRUE(s.opened);
        EXPECT_EQ(s.files.size(), c.files);
        EXPECT_EQ(s.tracks.size(), c.tracks);
    }
    // The table compares counts only, so the sheet with repeated indexes is parsed again for its
    // values: the first INDEX 01 stays at frame 10, and the INDEX 00 that follows it is not
    // recorded.
    TempDir t;
    CueSheet s = parse_text(t, "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nINDEX 00 00:00:00\nINDEX 01 00:00:20\n");
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].index1, 10);
    EXPECT_FALSE(s.tracks[0].has_index0);
}

// A file is raw by its sheet when every TRACK line under its FILE line names a mode of 2352-byte
// sectors; TRACK lines after a FILE line that is ignored belong to no file.
TEST(CueSheet, FilesWhoseTracksAreOf2352ByteSectors) {
    TempDir t;
    CueSheet s = parse_text(t,
                            "FILE a.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                            "FILE \"\" BINARY\n TRACK 02 MODE1/2048\n"
                            "FILE b.bin BINARY\n TRACK 03 AUDIO\n TRACK 04 mode1/2352\n"
                            "FILE c.bin BINARY\n TRACK 05 AUDIO\n TRACK 06 MODE2/2336\n"
                            "FILE d.bin BINARY\n"
                            "FILE e.bin BINARY\n TRACK 07 MODE2/2352X\n");
    // Six FILE lines give five files, since the empty name makes no entry. Its TRACK 02 MODE1/2048
    // must not fall back to a.bin, which would then stop being raw.
    ASSERT_EQ(s.files.size(), 5u);
    // In order: a.bin has one 2352-byte mode; b.bin mixes AUDIO with a lower-case mode, and both
    // count; c.bin is spoiled by its single 2336 track; d.bin has no TRACK line to judge by;
    // e.bin's mode only begins like a known one. No INDEX is needed for this, as b.bin shows.
    const bool want[] = {true, true, false, false, false};
    for (size_t i = 0; i < s.files.size(); ++i) EXPECT_EQ(s.files[i].raw_tracks, want[i]) << s.files[i].name;
}

TEST(CueSheet, DataFileIsTheFirstDataTrack) {
    TempDir t;
    CueSheet s = parse_text(t,
                            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                            "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    // The choice follows the track type, not the file order: track 1 is audio, so the second file
    // is picked.
    EXPECT_EQ(s.data_file_index(), 1u);
    CueSheet audio_only = parse_text(t, "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "b.cue");
    // Without a data track the answer falls back to the first file.
    EXPECT_EQ(audio_only.data_file_index(), 0u);
}

TEST(CueSheet, UnreadableSheets) {
    TempDir t;
    CueSheet missing = parse_cue_sheet(t / "none.cue");
    EXPECT_FALSE(missing.opened);
    EXPECT_TRUE(missing.files.empty());
    EXPECT_FALSE(missing.usable());
    // A directory can exist under a sheet's name, so existence alone must not count as opened.
    fs::create_directories(t / "dir.cue");
    EXPECT_FALSE(parse_cue_sheet(t / "dir.cue").opened);
    // Far larger than any real sheet: not read at all rather than held in memory.
    std::string big(3u << 20, ' ');
    // The text starts with a valid FILE line, so it is the 3 MiB of padding that gets the sheet
    // refused, not its grammar.
    write_text(t / "big.cue", "FILE a.bin BINARY\n" + big);
    EXPECT_FALSE(parse_cue_sheet(t / "big.cue").opened);
}

TEST(CueSheet, ExtensionTest) {
    struct Case {
        const char* path;
        const char* ext;
        bool match;
    };
    // The whole last extension is compared, so .cue2 and .cu do not match .cue, and disc.tar.chd
    // ends in .chd. An empty extension matches only names without one, and .cue alone is such a
    // name because its leading dot belongs to the stem.
    const Case cases[] = {
        {"a/b/disc.CUE", ".cue", true}, {"disc.cue", ".CUE", true}, {"disc.cue2", ".cue", false},
        {"disc.cu", ".cue", false},     {"disc", "", true},         {"disc.bin", "", false},
        {"disc.tar.chd", ".chd", true}, {".cue", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PSXVarnokV4::path_has_extension_ci(c.path, c.ext), c.match) << c.path << " " << c.ext;
}

TEST(CueSheet, RelativeFileLookup) {
    TempDir t;
    fs::create_directories(t / "d");
    write_text(t / "d" / "Mixed.Bin", "x");
    using PSXVarnokV4::resolve_cue_relative_file;
    EXPECT_EQ(resolve_cue_relative_file(t.path(), "d\\mixed.bin"), t / "d" / "Mixed.Bin");
    EXPECT_EQ(resolve_cue_relative_file(t.path(), "d/MIXED.BIN"), t / "d" / "Mixed.Bin");
    // A failed lookup is not an error: the joined path comes back as written, even when the
    // directory itself is absent. Callers have to test for existence themselves.
    EXPECT_EQ(resolve_cue_relative_file(t.path(), "d/absent.bin"), t / "d" / "absent.bin");
    EXPECT_EQ(resolve_cue_relative_file(t.path(), "nodir/x.bin"), t / "nodir" / "x.bin");
    // Absolute names are used as they stand.
    EXPECT_EQ(resolve_cue_relative_file("/elsewhere", (t / "d" / "Mixed.Bin").string()), t / "d" / "Mixed.Bin");
    // A drive letter marks the name as absolute on any host, so the sheet's directory is not put
    // in front; only the backslashes are turned round.
    EXPECT_EQ(resolve_cue_relative_file(t.path(), "C:\\games\\x.bin"), fs::path("C:/games/x.bin"));
}

}  // namespace
