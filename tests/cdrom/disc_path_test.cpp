// Which file is mounted for a chosen path: substitution by the owning cue sheet and the
// fallbacks of an unusable one, with their messages.
#include <gtest/gtest.h>

#include "cdrom/disc_path.h"
#include "support/disc_builder.h"

using namespace disc_test;
using PSXVarnokV4::DiscPathResolution;
using PSXVarnokV4::resolve_disc_path;

namespace {

// Each test fills a temporary folder with small files, passes one path to resolve_disc_path and
// compares the returned paths, flags and message with expected ones. The file contents hardly
// matter, because the outcome turns on which names exist and on what the cue sheet lists. The two
// table tests build a new folder per row, so files of one row cannot influence the next. This
// sheet serves many of those rows: data.bin as track 1, audio.bin as track 2, with the rows
// varying which of them exist.
const char* kTwoTrackCue =
    "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
    "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";

TEST(DiscPath, ChdAndEmptyPathsAreTakenAsTheyAre) {
    TempDir t;
    write_text(t / "game.chd", "x");
    // The cue names the chosen file as a BINARY track, which for a .bin or .img would lead to
    // substitution. The flags expected below show that a CHD keeps its own path even so.
    write_text(t / "game.cue", "FILE \"game.chd\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(t / "game.chd");
    EXPECT_EQ(r.mount_path, t / "game.chd");
    EXPECT_EQ(r.data_path, t / "game.chd");
    EXPECT_FALSE(r.uses_cue || r.cue_substituted || r.binary_fallback);
    EXPECT_TRUE(r.message.empty());
    // An empty choice stays empty; it is not made absolute against the current folder as
    // "solo.iso" is in the last test.
    DiscPathResolution e = resolve_disc_path("");
    EXPECT_TRUE(e.mount_path.empty());
}

TEST(DiscPath, UsableCueMountsItselfWithItsDataFile) {
    TempDir t;
    write_text(t / "data.bin", "x");
    write_text(t / "audio.bin", "y");
    // The audio file is listed first on purpose of the check: data_path comes out as data.bin
    // because of its track mode, not because of its place in the sheet.
    write_text(t / "game.cue",
               "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
               "FILE \"data.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(t / "game.cue");
    EXPECT_TRUE(r.uses_cue);
    EXPECT_FALSE(r.binary_fallback || r.cue_substituted);
    EXPECT_EQ(r.mount_path, t / "game.cue");
    EXPECT_EQ(r.data_path, t / "data.bin");
    EXPECT_TRUE(r.message.empty());
}

// The rows walk down the order of fallbacks: the data track's file, then a listed BINARY file that
// exists, then a file with the cue's own stem. When none is found the cue path stays mounted and
// the message gives the reason.
TEST(DiscPath, UnusableCueFallbacks) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, content ("/" makes a directory)
        const char* cue;
        const char* mounted;  // file name mounted, or nullptr when the cue stays
        const char* message;
    };
    const std::string head = "The cue sheet \"game.cue\"";
    // Only the extension may differ in case: "game.BIN" is accepted for game.cue, while "Game.bin"
    // is not, because its stem differs. In the WAVE row song.wav does exist, so the refusal comes
    // from the file type and not from a missing file.
    const Case cases[] = {
        {"second file missing: the data file", {{"data.bin", "x"}}, kTwoTrackCue, "data.bin",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"data.bin\". CD audio "
         "tracks described by the cue will not be available."},
        {"data file missing: the first BINARY file that exists", {{"audio.bin", "x"}}, kTwoTrackCue, "audio.bin",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"audio.bin\". CD "
         "audio tracks described by the cue will not be available."},
        {"nothing listed exists: the cue's stem with .img", {{"game.img", "x"}, {"game.car", "x"}}, kTwoTrackCue, "game.img",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.img\". CD audio "
         "tracks described by the cue will not be available."},
        {"a directory with the stem is skipped", {{"game.bin", "/"}, {"game.iso", "x"}}, kTwoTrackCue, "game.iso",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.iso\". CD audio "
         "tracks described by the cue will not be available."},
        {"same stem, extension in another case", {{"game.BIN", "x"}}, kTwoTrackCue, "game.BIN",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.BIN\". CD audio "
         "tracks described by the cue will not be available."},
        {"nothing at all", {{"Game.bin", "x"}}, kTwoTrackCue, nullptr,
         "The cue sheet \"game.cue\" references files that are not next to it: \"data.bin\", \"audio.bin\"."},
        {"a WAVE file", {{"song.wav", "x"}},
         "FILE \"song.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", nullptr,
         "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry "
         "and cannot be mounted."},
        {"no FILE", {}, "REM nothing here\n", nullptr, "The cue sheet \"game.cue\" names no FILE."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        for (const auto& [name, content] : c.files) {
            if (content == "/")
                fs::create_directories(t / name);
            else
                write_text(t / name, content);
        }
        write_text(t / "game.cue", c.cue);
        DiscPathResolution r = resolve_disc_path(t / "game.cue");
        // This flag is false even in the rows where mount_path remains the cue, so a caller cannot
        // infer a usable sheet from the path alone.
        EXPECT_FALSE(r.uses_cue);
        EXPECT_FALSE(r.cue_substituted);
        EXPECT_EQ(r.binary_fallback, c.mounted != nullptr);
        // Without a fallback both paths stay on the cue itself rather than becoming empty.
        fs::path want = c.mounted ? t / c.mounted : t / "game.cue";
        EXPECT_EQ(r.mount_path, want);
        EXPECT_EQ(r.data_path, c.mounted ? want : t / "game.cue");
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(DiscPath, UnreadableCue) {
    TempDir t;
    // A directory named game.cue gives a path that exists but has no text to read, which separates
    // this message from the "names no FILE" one.
    fs::create_directories(t / "game.cue");
    DiscPathResolution r = resolve_disc_path(t / "game.cue");
    EXPECT_EQ(r.mount_path, t / "game.cue");
    EXPECT_EQ(r.message, "The cue sheet \"game.cue\" could not be read.");
}

TEST(DiscPath, ChosenTrackFileIsReplacedByItsCue) {
    struct Case {
        const char* what;
        const char* chosen;
        const char* cue_name;
        const char* cue;
        bool substituted;
        const char* message;
    };
    // The message depends on the track count: two tracks produce the sentence with "2 tracks", one
    // track gives a silent substitution. "DISC.IMG" in a sheet matches disc.img on disk, so names
    // are compared without regard to case. The cue's own name need not match the chosen file, as
    // "Other Name.CUE" shows.
    const Case cases[] = {
        {"sibling cue of two tracks", "data.bin", "data.cue", kTwoTrackCue, true,
         "Mounting \"data.cue\" instead of \"data.bin\" so the disc's 2 tracks (including CD audio) are available."},
        {"a cue of another name lists it", "audio.bin", "Other Name.CUE", kTwoTrackCue, true,
         "Mounting \"Other Name.CUE\" instead of \"audio.bin\" so the disc's 2 tracks (including CD audio) are available."},
        {"a single-track owner says nothing", "data.bin", "one.cue",
         "FILE \"data.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", true, ""},
        {"an .img listed by a cue", "disc.img", "x.cue", "FILE \"DISC.IMG\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
         true, ""},
        {"an unusable cue does not own it", "data.bin", "bad.cue",
         "FILE \"data.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"gone.bin\" BINARY\n", false, ""},
        {"a cue that lists other files", "data.bin", "other.cue",
         "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        // All three track files exist in each row, so the result depends on the sheet alone.
        // "gone.bin" is never created, which is what makes bad.cue unusable although it lists the
        // chosen data.bin.
        for (const char* n : {"data.bin", "audio.bin", "disc.img"}) write_text(t / n, "x");
        write_text(t / c.cue_name, c.cue);
        DiscPathResolution r = resolve_disc_path(t / c.chosen);
        EXPECT_EQ(r.requested, t / c.chosen);
        EXPECT_EQ(r.cue_substituted, c.substituted);
        EXPECT_EQ(r.uses_cue, c.substituted);
        EXPECT_FALSE(r.binary_fallback);
        EXPECT_EQ(r.mount_path, c.substituted ? t / c.cue_name : t / c.chosen);
        EXPECT_EQ(r.message, c.message);
        if (c.substituted) {
            // The data track's file, whichever track file was chosen.
            std::string first = std::string(c.cue).find("DISC.IMG") != std::string::npos ? "disc.img" : "data.bin";
            EXPECT_EQ(r.data_path.filename(), first);
        }
    }
}

TEST(DiscPath, RelativeChoicesBecomeAbsolute) {
    TempDir t;
    write_text(t / "solo.iso", "x");
    fs::path old = fs::current_path();
    // The current folder belongs to the whole process, so it is put back straight after the call,
    // before the checks and before the temporary folder goes out of scope.
    fs::current_path(t.path());
    DiscPathResolution r = resolve_disc_path("solo.iso");
    fs::current_path(old);
    EXPECT_TRUE(r.requested.is_absolute());
    // The comparison is with r.requested and not with t / "solo.iso", because the system may spell
    // the current folder differently, for example when it was reached through a symbolic link.
    EXPECT_EQ(r.mount_path, r.requested);
    EXPECT_FALSE(r.uses_cue);
}

}  // namespace
