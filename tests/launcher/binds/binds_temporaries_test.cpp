// The bindings files' temporaries: a path too long for a fixed name buffer writes its own file
// and nothing else, whatever stands at the temporary's name is never written through, and the
// start-up clean-up removes what killed saves left behind while a writer that still runs keeps
// its temporary.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "launcher/binds/binds.h"
#include "launcher/model/launcher_model.h"
#include "../model/model_fixture.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string get(const fs::path& p) { return test_files::read_whole_file(p); }

// A folder below root whose path is at least `length` characters long, made of 100-character names.
fs::path deep_folder(const fs::path& root, size_t length)
{
    fs::path p = root;
    while (p.string().size() < length) p /= std::string(100, 'd');
    fs::create_directories(p);
    return p;
}

// The names in the folder that start with `head`.
std::set<std::string> names_starting(const fs::path& dir, const std::string& head)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().compare(0, head.size(), head) == 0) out.insert(e.path().filename().string());
    return out;
}

TEST(BindsTemporaries, LongPathWritesOnlyItsOwnFile)
{
    WorkDir w("binds_long_path");
    // The folder ends where a 1,100-byte buffer would cut "<path>.tmp<pid>": inside "keybinds.ini",
    // leaving "keybi", which here is an unrelated file.
    fs::path dir = deep_folder(w.path(), 900);
    const size_t room = 1099 - (dir.string().size() + 1);
    ASSERT_LT(room, 200u);
    dir /= std::string(room - 6, 'e');
    fs::create_directories(dir);
    const fs::path target = dir / "keybinds.ini", other = dir / "keybi";
    ASSERT_EQ(target.string().substr(0, 1099), other.string());
    put(other, "someone else's file");
    put(target, "old");
    ASSERT_EQ(launcher_write_file_atomic(target.c_str(), "new", 3), 1);
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(get(other), "someone else's file");
    EXPECT_EQ(names_starting(dir, "keybinds.ini"), (std::set<std::string>{"keybinds.ini"}));

    // The gamepad store cannot keep a path as long as that whole: it reads and writes nothing
    // rather than a cut name.
    fs::path pad_dir = deep_folder(w.path() / "p", 1100);
    const std::string pad = (pad_dir / "input.ini").string();
    const fs::path cut = pad.substr(0, 1023);
    fs::create_directories(cut.parent_path());
    put(cut, "unrelated");
    EXPECT_EQ(vui_pad_binds_store(&kPsxPadSpec, pad.c_str()), nullptr);
    vui_psx_pad_binds_set(pad.c_str(), "03000000de280000ff11000001000000", 0, 1, 0, 0);
    EXPECT_EQ(get(cut), "unrelated");
    EXPECT_FALSE(fs::exists(pad));

    // At the edge of the store's 1,024-byte path: 1,023 characters are kept whole, 1,024 refused.
    for (const size_t length : {size_t{1023}, size_t{1024}}) {
        fs::path edge = deep_folder(w.path() / ("edge" + std::to_string(length)), length - 200);
        edge /= std::string(length - edge.string().size() - 1 - 10, 'f');
        fs::create_directories(edge);
        const fs::path ini = edge / "input.ini";
        ASSERT_EQ(ini.string().size(), length);
        vui_psx_pad_binds_set(ini.c_str(), "03000000de280000ff11000001000000", 0, 1, 0, 0);
        EXPECT_EQ(fs::exists(ini), length == 1023) << length;
        EXPECT_FALSE(fs::exists(edge / "input.in")) << length << ": a cut name is never written";
    }
}

// A link at "<file>.tmp<pid>" (planted, or a crash's left-over under a reused pid) is removed,
// not followed: its target is left alone and the file stays a file of its own. A folder there
// makes the save fail, keeping the old file.
TEST(BindsTemporaries, WhateverStandsAtTheTemporaryNameIsNotWrittenThrough)
{
    WorkDir w("binds_tmp_name");
    const fs::path kb = w / "keybinds.ini", tmp = w / ("keybinds.ini.tmp" + std::to_string(getpid()));
    const fs::path victim = w / "victim.txt", missing = w / "nowhere.txt";
    struct Case {
        const char* what;
        void (*plant)(const fs::path& tmp, const fs::path& victim, const fs::path& missing);
        int result;
        const char* text;  // keybinds.ini afterwards
    };
    const Case cases[] = {
        {"a link to another file", [](const fs::path& t, const fs::path& v, const fs::path&) { fs::create_symlink(v, t); },
         1, "new"},
        {"a link to a missing file", [](const fs::path& t, const fs::path&, const fs::path& m) { fs::create_symlink(m, t); },
         1, "new"},
        {"a crash's left-over file", [](const fs::path& t, const fs::path&, const fs::path&) { put(t, "partial"); }, 1,
         "new"},
        {"a folder", [](const fs::path& t, const fs::path&, const fs::path&) { fs::create_directory(t); }, 0, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(kb, "old");
        put(victim, "someone else's file");
        c.plant(tmp, victim, missing);
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_write_file_atomic(kb.c_str(), "new", 3), c.result);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.result == 1) << err;
        EXPECT_FALSE(fs::is_symlink(kb));
        EXPECT_EQ(get(kb), c.text);
        EXPECT_EQ(get(victim), "someone else's file");
        EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
        EXPECT_EQ(fs::exists(fs::symlink_status(tmp)), c.result == 0);
        fs::remove(tmp);
        fs::remove(missing);
    }
}

TEST(BindsTemporaries, StartUpRemovesOnlyDeadWritersTemporaries)
{
    WorkDir w("binds_stale");
    // Two processes that have ended, and one that runs until the test ends it.
    pid_t ended[2];
    for (pid_t& e : ended) {
        e = fork();
        ASSERT_GE(e, 0);
        if (e == 0) _exit(0);
        ASSERT_EQ(waitpid(e, nullptr, 0), e);
    }
    const pid_t dead = ended[0];
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        char c;
        close(hold[1]);
        (void)!read(hold[0], &c, 1);
        _exit(0);
    }
    close(hold[0]);
    const std::string d = std::to_string(dead), l = std::to_string(live), me = std::to_string(getpid());

    const fs::path cfg = w / "config.ini", kb = w / "keybinds.ini";
    put(kb, "[player1]\nup = Up\n");
    for (const std::string& name :
         {"keybinds.ini.tmp" + d, "input.ini.tmp" + d, "config.ini.tmp" + d, "keybinds.ini.tmp" + l,
          "config.ini.tmp" + me, std::string("keybinds.ini.tmp"), "keybinds.ini.tmp0" + d, "keybinds.ini.tmp" + d + "x",
          "other.ini.tmp" + d})
        put(w / name, "partial");
    const std::string d2 = std::to_string(ended[1]);
    fs::create_directory(w / ("config.ini.tmp" + d2));  // not files
    fs::create_symlink(kb, w / ("input.ini.tmp" + d2));

    std::unique_ptr<LauncherModel> m = new_model();
    VarnokLauncherCDescriptor desc = psx_descriptor();
    desc.config_ini_path = cfg.c_str();
    desc.keybinds_path = kb.c_str();
    VarnokLauncherCSettings s = blank_settings();
    launcher_model_init(m.get(), &s, &desc, nullptr);
    launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());

    EXPECT_FALSE(fs::exists(w / ("keybinds.ini.tmp" + d)));
    EXPECT_FALSE(fs::exists(w / ("input.ini.tmp" + d)));
    EXPECT_FALSE(fs::exists(w / ("config.ini.tmp" + d)));
    for (const std::string& kept :
         {"keybinds.ini.tmp" + l, "config.ini.tmp" + me, std::string("keybinds.ini.tmp"), "keybinds.ini.tmp0" + d,
          "keybinds.ini.tmp" + d + "x", "other.ini.tmp" + d})
        EXPECT_EQ(get(w / kept), "partial") << kept;
    EXPECT_TRUE(fs::is_directory(w / ("config.ini.tmp" + d2)));
    EXPECT_TRUE(fs::is_symlink(w / ("input.ini.tmp" + d2)));
    EXPECT_TRUE(fs::is_regular_file(kb));

    // Once the writer has ended its temporary goes at the next start.
    close(hold[1]);
    ASSERT_EQ(waitpid(live, nullptr, 0), live);
    EXPECT_EQ(launcher_remove_stale_temporaries(kb.c_str()), 1);
    EXPECT_FALSE(fs::exists(w / ("keybinds.ini.tmp" + l)));
}

// The edges of "a writer that still runs": a live writer of another user, whose pid the
// clean-up may not signal (kill answers EPERM), keeps its temporary; a writer that has ended loses
// its. As root the clean-up runs in a child that became an ordinary user, so that this test's own
// process is another user's; otherwise pid 1 is.
TEST(BindsTemporaries, AnotherUsersLiveWriterKeepsItsTemporary)
{
    WorkDir w("binds_other_user");
    const bool root = geteuid() == 0;
    const pid_t other = root ? getpid() : 1;
    if (!root && !(kill(1, 0) != 0 && errno == EPERM)) GTEST_SKIP() << "pid 1 is this user's: no other user's process";
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const fs::path kb = w / "keybinds.ini";
    put(kb, "[player1]\nup = Up\n");
    const fs::path live_tmp = w / ("keybinds.ini.tmp" + std::to_string(other));
    const fs::path dead_tmp = w / ("keybinds.ini.tmp" + std::to_string(dead));
    put(live_tmp, "partial");
    put(dead_tmp, "partial");
    if (root) fs::permissions(w.path(), fs::perms::all);  // the ordinary user removes the dead one's file
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        if (kill(other, 0) == 0 || errno != EPERM) _exit(3);  // the edge this case is about
        _exit(launcher_remove_stale_temporaries(kb.c_str()) == 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(get(live_tmp), "partial");
    EXPECT_FALSE(fs::exists(dead_tmp));
    EXPECT_EQ(get(kb), "[player1]\nup = Up\n");
}

}  // namespace
