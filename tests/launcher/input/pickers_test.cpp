// The launcher's pickers over stand-in dialog programs on PATH: the argument vectors, the answer
// cut to the buffer, the pattern check with its warning box, cancellation, and each way of having
// no dialog (none there, one that cannot start, fails or is killed, no display, the tests' switch).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/input/input.h"
#include "platform/dialogs.h"
#include "../stand_in_dialogs.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using launcher_test::StandInDialogs;

namespace {

// The names of the programs a stand-in log shows started, in order.
std::string programs_started(const std::string& log)
{
    std::string names;
    bool first = true;
    for (size_t at = 0; at < log.size();) {
        const size_t nl = log.find('\n', at);
        const std::string line = log.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (first) names += (names.empty() ? "" : " ") + line;
        first = line == "--";
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return names;
}

TEST(LauncherPickers, PatternCheck)
{
    const char* cue[] = {"*.cue"};
    const char* any[] = {"*.*"};
    const char* star[] = {"*"};
    const char* bin[] = {"", "*.bin"};
    const char* dot[] = {"*."};
    const struct { const char* path; const char* const* pats; int count; int ok; } cases[] = {
        {"/games/GAME.CUE", cue, 1, 1},      {"/games/game.cue.bak", cue, 1, 0}, {"README", any, 1, 1},
        {"README", cue, 1, 0},               {"README", star, 1, 1},             {"/a.cue/README", cue, 1, 0},
        {"/g/disc.bint", bin, 2, 0},          {"/g/disc.BIN", bin, 2, 1},         {"C:\\g\\disc.bin", bin, 2, 1},
        {"/g\\x.cue/disc.bin", cue, 1, 0},    {"/g/file.", dot, 1, 0},            {"/g/disc.bin", bin, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_file_matches_patterns(c.path, c.pats, c.count), c.ok) << c.path;
}

TEST(LauncherPickers, ChosenRejectedAndCancelled)
{
    StandInDialogs fake("pickers");
    fake.install("zenity", StandInDialogs::kAnswers);
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    const char* cue[] = {"*.cue", "*.iso"};
    char buf[256] = "stale";
    // A null buffer opens nothing.
    EXPECT_EQ(launcher_try_pick_file("Disc", cue, 2, "Discs", nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_file("Disc", cue, 2, "Discs", buf, 0), -1);
    EXPECT_EQ(launcher_pick_file("Disc", cue, 2, "Discs", nullptr, 10), 0);
    EXPECT_EQ(fake.take_log(), "");

    fake.answer_with("/games/My Game/GAME.CUE");
    EXPECT_EQ(launcher_try_pick_file("Choose a disc", cue, 2, "Discs", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/games/My Game/GAME.CUE");
    const std::string call = fake.take_log();
    EXPECT_NE(call.find("--file-selection\n--title\nChoose a disc\n--file-filter\nDiscs | *.cue *.iso\n"),
              std::string::npos)
        << call;

    // A file of another type: the warning box with the picker's title, an empty buffer.
    fake.answer_with("/games/game.cue.bak");
    std::strcpy(buf, "stale");
    EXPECT_EQ(launcher_try_pick_file("", cue, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    const std::string warned = fake.take_log();
    EXPECT_NE(warned.find("--warning\n--no-markup\n--title\nSelect file\n--text\nThat file type is not allowed for "
                          "this picker.\nPlease choose a file matching the filter (for PlayStation discs, select the "
                          ".cue sheet).\n--\n"),
              std::string::npos)
        << warned;

    // A long answer is cut to the buffer; cancelling empties it.
    fake.answer_with("/games/GAME.CUE");
    char small[8] = {};
    EXPECT_EQ(launcher_pick_file(nullptr, cue, 1, nullptr, small, sizeof small), 1);
    EXPECT_STREQ(small, "/games/");
    fake.no_answer();
    std::strcpy(buf, "stale");
    EXPECT_EQ(launcher_try_pick_file("Disc", cue, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    fake.take_log();

    // Folder, save and game-file dialogs with their default titles.
    fake.answer_with("/home/u/cards");
    EXPECT_EQ(launcher_pick_folder(nullptr, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/home/u/cards");
    EXPECT_NE(fake.take_log().find("--file-selection\n--directory\n--title\nSelect folder\n"), std::string::npos);
    EXPECT_EQ(launcher_pick_save_file(nullptr, cue, 1, "Cards", buf, sizeof buf), 1);
    EXPECT_NE(fake.take_log().find("--save\n--title\nSave file\n--file-filter\nCards | *.cue\n"), std::string::npos);
    EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 1);
    EXPECT_NE(fake.take_log().find("--title\nSelect game file\n"), std::string::npos);
    EXPECT_EQ(launcher_pick_folder(nullptr, nullptr, 4), 0);
    EXPECT_EQ(launcher_pick_save_file(nullptr, cue, 1, nullptr, buf, 0), 0);
}

// Every picker tells a cancel apart from having no dialog: none on PATH, one that cannot start, fails
// or is killed (kdialog is tried after zenity then), no display, or the tests' switch; nothing else
// counts as a pick, and no program starts where none could open a window.
TEST(LauncherPickers, NoDialogProgramIsNotACancel)
{
    const char* cue[] = {"*.cue"};
    using S = StandInDialogs;
    const int kNone = LAUNCHER_PICK_NO_PROGRAM, kFailed = LAUNCHER_PICK_FAILED, kCancel = LAUNCHER_PICK_CANCELLED,
              kChosen = LAUNCHER_PICK_CHOSEN;
    enum Env { kDisplay, kNoDisplay, kSwitch };
    const struct Case {
        const char* name;
        int zenity, kdialog;  // -1: not there
        Env env;
        int want;
        const char* ran;  // the programs started, in order
    } cases[] = {
        {"neither there", -1, -1, kDisplay, kNone, ""},
        {"zenity cancels", S::kCancels, S::kAnswers, kDisplay, kCancel, "zenity"},
        {"zenity fails", S::kFails, -1, kDisplay, kFailed, "zenity"},
        {"zenity is killed", S::kIsKilled, -1, kDisplay, kFailed, "zenity"},
        {"zenity cannot start", S::kCannotStart, -1, kDisplay, kFailed, ""},
        {"zenity fails, kdialog answers", S::kFails, S::kAnswers, kDisplay, kChosen, "zenity kdialog"},
        {"only kdialog, which cancels", -1, S::kCancels, kDisplay, kCancel, "kdialog"},
        {"zenity fails, kdialog fails", S::kFails, S::kFails, kDisplay, kFailed, "zenity kdialog"},
        {"no display", S::kAnswers, S::kAnswers, kNoDisplay, kFailed, ""},
        {"the tests' switch", S::kAnswers, S::kAnswers, kSwitch, kNone, ""},
    };
    for (const Case& c : cases) {
        StandInDialogs fake("modes");
        if (c.zenity >= 0) fake.install("zenity", (StandInDialogs::Does)c.zenity);
        if (c.kdialog >= 0) fake.install("kdialog", (StandInDialogs::Does)c.kdialog);
        if (c.env == kNoDisplay) unsetenv("DISPLAY");
        if (c.env == kSwitch) setenv("PSX_TEST_NO_DIALOGS", "1", 1);
        fake.answer_with("/games/GAME.CUE");
        char buf[64];
        for (int kind = 0; kind < 3; ++kind) {
            std::strcpy(buf, "stale");
            const int r = kind == 0   ? launcher_try_pick_file("Disc", cue, 1, "Discs", buf, sizeof buf)
                          : kind == 1 ? launcher_try_pick_folder("Folder", buf, sizeof buf)
                                      : launcher_try_pick_save_file("Card", cue, 1, "Cards", buf, sizeof buf);
            EXPECT_EQ(r, c.want) << c.name << ", picker " << kind;
            EXPECT_STREQ(buf, c.want == kChosen ? "/games/GAME.CUE" : "") << c.name << ", picker " << kind;
            EXPECT_EQ(programs_started(fake.take_log()), c.ran) << c.name << ", picker " << kind;
        }
        // The 0/1 forms count only a pick.
        EXPECT_EQ(launcher_pick_file("Disc", cue, 1, "Discs", buf, sizeof buf), c.want == kChosen ? 1 : 0) << c.name;
        EXPECT_EQ(launcher_pick_folder("Folder", buf, sizeof buf), c.want == kChosen ? 1 : 0) << c.name;
        EXPECT_EQ(launcher_pick_save_file("Card", cue, 1, "Cards", buf, sizeof buf), c.want == kChosen ? 1 : 0) << c.name;
        fake.take_log();
        EXPECT_EQ(launcher_native_file_picker_available(), c.env != kSwitch && (c.zenity >= 0 || c.kdialog >= 0) ? 1 : 0)
            << c.name;
        EXPECT_EQ(psx_platform_message_box(1, "Note", "Text"), c.want == kChosen || c.want == kCancel ? 1 : 0) << c.name;
        unsetenv("PSX_TEST_NO_DIALOGS");
    }
    EXPECT_STREQ(launcher_picker_unavailable_text(kNone), "No file picker program (zenity or kdialog) was found.");
    EXPECT_STREQ(launcher_picker_unavailable_text(kFailed),
                 "The file picker program (zenity or kdialog) could not be started or failed.");
    EXPECT_EQ(launcher_picker_unavailable_text(kCancel), nullptr);
    EXPECT_EQ(launcher_picker_unavailable_text(kChosen), nullptr);
}

}  // namespace
