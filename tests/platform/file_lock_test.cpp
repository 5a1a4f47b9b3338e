// Lock files: one holder at a time across programs, the file gone once the holder gives it up,
// a file left by a holder that died taken over, no lock passed on to a child program, and the
// places where no lock can be had.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_lock.h"
#include "support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What psx_file_lock_take answers in a child process (a second program, as far as locks go).
PsxFileLockResult take_in_child(const std::string& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        PsxFileLock l;
        _exit(static_cast<int>(psx_file_lock_take(&l, path.c_str())));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<PsxFileLockResult>(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
}

TEST(FileLock, OneHolderAtATime)
{
    const auto dir = test_files::fresh_temp_dir("file_lock_", "one");
    const std::string path = (dir / "card1.mcd.lock").string();
    PsxFileLock a, b;
    ASSERT_EQ(psx_file_lock_take(&a, path.c_str()), PSX_FILE_LOCK_TAKEN);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(take_in_child(path), PSX_FILE_LOCK_HELD);
    EXPECT_EQ(psx_file_lock_take(&b, path.c_str()), PSX_FILE_LOCK_HELD) << "a second holder in the same program";
    EXPECT_EQ(b.handle, -1);

    psx_file_lock_release(&a);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(a.handle, -1);
    psx_file_lock_release(&a);  // nothing held: nothing happens
    EXPECT_EQ(take_in_child(path), PSX_FILE_LOCK_TAKEN);
    ASSERT_EQ(psx_file_lock_take(&b, path.c_str()), PSX_FILE_LOCK_TAKEN);
    psx_file_lock_release(&b);
    fs::remove_all(dir);
}

// A holder that was killed leaves its file behind, unlocked: the next one takes it over.
TEST(FileLock, FileOfAHolderThatDiedIsTakenOver)
{
    const auto dir = test_files::fresh_temp_dir("file_lock_", "died");
    const std::string path = (dir / "card1.mcd.lock").string();
    const pid_t pid = fork();
    if (pid == 0) {
        PsxFileLock l;
        psx_file_lock_take(&l, path.c_str());
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(path));
    PsxFileLock l;
    ASSERT_EQ(psx_file_lock_take(&l, path.c_str()), PSX_FILE_LOCK_TAKEN);
    psx_file_lock_release(&l);
    EXPECT_FALSE(fs::exists(path));
    fs::remove_all(dir);
}

// A program started while the lock is held (a compile job, a dialog) does not hold it too: once
// the holder dies, the lock is free although the child still runs.
TEST(FileLock, ChildProgramsDoNotInheritIt)
{
    const auto dir = test_files::fresh_temp_dir("file_lock_", "child");
    const std::string path = (dir / "card1.mcd.lock").string();
    const pid_t holder = fork();
    if (holder == 0) {
        PsxFileLock l;
        if (psx_file_lock_take(&l, path.c_str()) != PSX_FILE_LOCK_TAKEN) _exit(2);
        pid_t child = 0;
        const char* argv[] = {"sleep", "60", nullptr};
        if (posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) _exit(3);
        // The child's pid for the test to end it; then this holder dies without giving the lock up.
        FILE* f = fopen((path + ".child").c_str(), "w");
        fprintf(f, "%d\n", static_cast<int>(child));
        fclose(f);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "holder exit " << WEXITSTATUS(status);
    const int child = std::stoi(test_files::read_whole_file(path + ".child"));
    ASSERT_GT(child, 0);
    EXPECT_EQ(kill(child, 0), 0) << "the child still runs";
    PsxFileLock l;
    EXPECT_EQ(psx_file_lock_take(&l, path.c_str()), PSX_FILE_LOCK_TAKEN);
    psx_file_lock_release(&l);
    kill(child, SIGKILL);
    fs::remove_all(dir);
}

TEST(FileLock, PlacesWithoutALock)
{
    const auto dir = test_files::fresh_temp_dir("file_lock_", "none");
    fs::create_directory(dir / "folder.lock");
    const std::string cases[] = {
        "",
        (dir / "missing" / "card1.mcd.lock").string(),
        (dir / "folder.lock").string(),
        std::string(5000, 'x'),
    };
    for (const std::string& p : cases) {
        PsxFileLock l;
        EXPECT_EQ(psx_file_lock_take(&l, p.c_str()), PSX_FILE_LOCK_UNAVAILABLE) << p.substr(0, 80);
        EXPECT_EQ(l.handle, -1);
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.lock"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::remove_all(dir);
}

}  // namespace
