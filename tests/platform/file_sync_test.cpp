// Durable replacement: the bytes are written to the temporary file, synced, and only then renamed
// over the old file, whose folder is synced last; a failed step leaves the old file and no
// temporary behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_sync.h"
#include "support/test_files.h"

namespace {

std::vector<std::pair<PsxFileStep, std::string>> s_steps;
void note(PsxFileStep step, const char* path) { s_steps.emplace_back(step, path ? path : ""); }

TEST(FileSync, ReplacementWritesSyncsThenRenamesThenSyncsTheFolder)
{
    const auto dir = test_files::fresh_temp_dir("file_sync_", "order");
    const std::string path = (dir / "card1.mcd").string();
    s_steps.clear();
    psx_file_set_step_observer(note);
    ASSERT_TRUE(psx_file_replace_atomic(path.c_str(), "abc", 3));
    psx_file_set_step_observer(nullptr);
    const std::vector<std::pair<PsxFileStep, std::string>> want = {
        {PSX_FILE_STEP_WRITE, path}, {PSX_FILE_STEP_SYNC, path}, {PSX_FILE_STEP_RENAME, path},
        {PSX_FILE_STEP_DIR_SYNC, path}};
    EXPECT_EQ(s_steps, want);
    EXPECT_EQ(test_files::read_whole_file(path), "abc");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The temporary cannot be made: nothing is renamed, the old file stays.
    std::filesystem::create_directory(path + ".tmp");
    s_steps.clear();
    psx_file_set_step_observer(note);
    EXPECT_FALSE(psx_file_replace_atomic(path.c_str(), "xyz", 3));
    psx_file_set_step_observer(nullptr);
    EXPECT_TRUE(s_steps.empty());
    EXPECT_EQ(test_files::read_whole_file(path), "abc");
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// Links, FIFOs and file-size limits as POSIX has them.
namespace fs = std::filesystem;

struct Identity {
    dev_t dev;
    ino_t ino;
};
Identity identity(const fs::path& p)
{
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_dev, st.st_ino};
}

// Whatever stands at the temporary's name or at the target: the bytes land in a regular file of
// their own at the target, nothing is written through a link to the user's file (its bytes and
// inode stay), a FIFO is never opened (the write does not wait for a reader), and a folder fails
// the write with the target as it was.
TEST(FileSync, PlantedNamesAreNeverWrittenThrough)
{
    const auto root = test_files::fresh_temp_dir("file_sync_", "planted");
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir, const fs::path& file, const fs::path& victim)> plant;
        bool ok;
        std::string text;  // the target's bytes afterwards
    };
    const auto tmp_of = [](const fs::path& f) { return fs::path(f.string() + ".tmp"); };
    const Case cases[] = {
        {"a link to the user's file at the temporary",
         [&](const fs::path&, const fs::path& f, const fs::path& v) { fs::create_symlink(v, tmp_of(f)); }, true, "new"},
        {"a link to a missing file at the temporary",
         [&](const fs::path& d, const fs::path& f, const fs::path&) { fs::create_symlink(d / "nowhere", tmp_of(f)); },
         true, "new"},
        {"a hard link to the user's file at the temporary",
         [&](const fs::path&, const fs::path& f, const fs::path& v) { fs::create_hard_link(v, tmp_of(f)); }, true,
         "new"},
        {"a FIFO at the temporary",
         [&](const fs::path&, const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(tmp_of(f).c_str(), 0644), 0); },
         true, "new"},
        {"a killed write's left-over at the temporary",
         [&](const fs::path&, const fs::path& f, const fs::path&) { std::ofstream(tmp_of(f)) << "partial data"; }, true,
         "new"},
        {"a folder at the temporary",
         [&](const fs::path&, const fs::path& f, const fs::path&) { fs::create_directory(tmp_of(f)); }, false, "old"},
        {"a link to the user's file at the target",
         [&](const fs::path&, const fs::path& f, const fs::path& v) {
             fs::remove(f);
             fs::create_symlink(v, f);
         },
         true, "new"},
        {"a hard link to the user's file at the target",
         [&](const fs::path&, const fs::path& f, const fs::path& v) {
             fs::remove(f);
             fs::create_hard_link(v, f);
         },
         true, "new"},
        {"a FIFO at the target",
         [&](const fs::path&, const fs::path& f, const fs::path&) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
         },
         true, "new"},
        {"a folder at the target",
         [&](const fs::path&, const fs::path& f, const fs::path&) {
             fs::remove(f);
             fs::create_directory(f);
         },
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / std::to_string(&c - cases);
        fs::create_directories(dir);
        const fs::path file = dir / "card1.mcd", victim = dir / "settings.toml";
        std::ofstream(file) << "old";
        std::ofstream(victim) << "the user's settings";
        const Identity before = identity(victim);
        c.plant(dir, file, victim);
        errno = 0;
        EXPECT_EQ(psx_file_replace_atomic(file.c_str(), "new", 3), c.ok);
        if (!c.ok) {
            EXPECT_NE(errno, 0);
        }
        EXPECT_EQ(test_files::read_whole_file(victim), "the user's settings");
        const Identity after = identity(victim);
        EXPECT_EQ(after.dev, before.dev);
        EXPECT_EQ(after.ino, before.ino);
        if (c.ok) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_NE(identity(file).ino, before.ino);
            EXPECT_EQ(test_files::read_whole_file(file), c.text);
            EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_of(file))));
        } else if (!c.text.empty()) {
            EXPECT_EQ(test_files::read_whole_file(file), c.text);
        } else {
            EXPECT_TRUE(fs::is_directory(file));
        }
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
    }

    // A full disk (a file-size limit that lets nothing grow, in a child): the write fails and
    // leaves the old file and no temporary.
    const fs::path dir = root / "full";
    fs::create_directories(dir);
    const fs::path file = dir / "card1.mcd";
    std::ofstream(file) << "old";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        _exit(psx_file_replace_atomic(file.c_str(), "new", 3) ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test_files::read_whole_file(file), "old");
    EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".tmp")));
    fs::remove_all(root);
}

#endif

}  // namespace
