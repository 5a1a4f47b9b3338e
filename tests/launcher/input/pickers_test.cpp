// The launcher's pickers over a stand-in dialog program on PATH: the argument vectors, the answer
// cut to the buffer, the pattern check with its warning box, cancellation and no dialog at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/input/input.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A zenity stand-in: logs each argument on its own line (a "--" line ends a call), answers the
// first line of the answer file, or cancels (status 1) when there is none.
struct FakeDialogs {
    fs::path dir = test_files::fresh_temp_dir("launcher_pickers_", "bin");
    fs::path log = dir / "log.txt", answer = dir / "answer.txt";
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    FakeDialogs()
    {
        const fs::path z = dir / "zenity";
        test_files_write(z, "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$PICK_LOG\"; done\n"
                            "printf -- '--\\n' >> \"$PICK_LOG\"\n"
                            "if [ \"$1\" = --warning ]; then exit 0; fi\n"
                            "if [ -f \"$PICK_ANSWER\" ]; then read -r line < \"$PICK_ANSWER\"; printf '%s\\n' \"$line\"; exit 0; fi\n"
                            "exit 1\n");
        chmod(z.c_str(), 0755);
        setenv("PATH", dir.c_str(), 1);
        setenv("PICK_LOG", log.c_str(), 1);
        setenv("PICK_ANSWER", answer.c_str(), 1);
    }
    ~FakeDialogs()
    {
        setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    static void test_files_write(const fs::path& p, const std::string& text)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    void answer_with(const std::string& path) { test_files_write(answer, path + "\n"); }
    void cancel_next() { fs::remove(answer); }
    std::string take_log()
    {
        const std::string t = test_files::read_whole_file(log);
        fs::remove(log);
        return t;
    }
};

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
    FakeDialogs fake;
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
    fake.cancel_next();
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

TEST(LauncherPickers, NoDialogProgram)
{
    const fs::path empty = test_files::fresh_temp_dir("launcher_pickers_", "empty");
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.c_str(), 1);
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_STREQ(kLauncherNoNativePicker, "no native picker");
    const char* cue[] = {"*.cue"};
    char buf[64] = "stale";
    EXPECT_EQ(launcher_try_pick_file("Disc", cue, 1, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    setenv("PATH", old.c_str(), 1);
    fs::remove_all(empty);
}

}  // namespace
