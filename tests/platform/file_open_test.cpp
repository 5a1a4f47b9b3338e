// Files opened so that none can hold the program: a FIFO (with or without a peer), a socket and a
// character device are refused in every mode without waiting, whether named directly or through a
// link; regular files open as fopen opens them; the whole-file reader stops one byte past its
// limit whatever the file's entry claims.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_open.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

const char* const kModes[] = {"rb", "wb", "ab", "r+b", "w+b", "wbx"};

#ifndef _WIN32
// A test that waits on an open is ended by the alarm rather than by the suite's time limit.
struct Alarm {
    Alarm() { alarm(20); }
    ~Alarm() { alarm(0); }
};

void make_socket(const fs::path& p)
{
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);
}

TEST(FileOpen, EndlessKindsAreRefusedInEveryModeWithoutWaiting)
{
    const Alarm alarm_guard;
    const fs::path dir = test_files::fresh_temp_dir("file_open_", "kinds");
    ASSERT_EQ(mkfifo((dir / "lonely").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "read").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "written").c_str(), 0644), 0);
    make_socket(dir / "socket");
    fs::create_symlink(dir / "lonely", dir / "to_fifo");
    fs::create_symlink(dir / "socket", dir / "to_socket");
    fs::create_symlink("/dev/zero", dir / "to_zero");
    // Peers: a reader on one FIFO, a writer on another (opened now, so that neither waits).
    const int reader = ::open((dir / "read").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int keep = ::open((dir / "written").c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open((dir / "written").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {
        {"lonely", "a FIFO"},   {"read", "a FIFO"},      {"written", "a FIFO"},
        {"socket", "a socket"}, {"to_fifo", "a FIFO"},   {"to_socket", "a socket"},
        {"to_zero", "a character device"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(psx_endless_file_kind((dir / c.name).c_str()), c.kind) << c.name;
        for (const char* mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            const char* kind = "unset";
            errno = 0;
            std::FILE* f = psx_fopen_regular((dir / c.name).c_str(), mode, &kind);
            EXPECT_EQ(f, nullptr);
            if (f) std::fclose(f);
            // "wbx" on a name that exists fails before the kind is known.
            if (std::string(mode) == "wbx") continue;
            EXPECT_STREQ(kind, c.kind);
            EXPECT_EQ(errno, ENXIO);
        }
        std::string bytes = "old";
        const char* kind = nullptr;
        EXPECT_EQ(psx_read_file_bounded((dir / c.name).c_str(), 1024, bytes, &kind), PSX_READ_NOT_REGULAR) << c.name;
        EXPECT_STREQ(kind, c.kind);
        EXPECT_EQ(bytes, "");
    }
    // Nothing was written into the FIFO that has a reader (no byte waits in it).
    char b;
    EXPECT_LE(read(reader, &b, 1), 0);
    close(reader);
    close(writer);
    close(keep);
    EXPECT_EQ(psx_read_refusal_text("/x/f", PSX_READ_NOT_REGULAR, "a FIFO", 0), "/x/f is a FIFO, not a regular file");
}

TEST(FileOpen, ReaderStopsAtItsLimitWhateverTheEntryClaims)
{
    // /proc files claim a size of 0 and hold more: the read itself stops one byte past the limit.
    std::string bytes;
    EXPECT_EQ(fs::file_size("/proc/self/maps"), 0u);
    EXPECT_EQ(psx_read_file_bounded("/proc/self/maps", 16, bytes), PSX_READ_TOO_LARGE);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(psx_read_file_bounded("/proc/self/maps", 1u << 20, bytes), PSX_READ_OK);
    EXPECT_GT(bytes.size(), 16u);
}
#endif

TEST(FileOpen, RegularFilesOpenAsFopenOpensThem)
{
    const fs::path dir = test_files::fresh_temp_dir("file_open_", "regular");
    const fs::path f = dir / "f.txt";
    put(f, "abc");
    const std::string p = f.string();
    std::FILE* a = psx_fopen_regular(p.c_str(), "ab");
    ASSERT_NE(a, nullptr);
    std::fputs("de", a);
    std::fclose(a);
    EXPECT_EQ(slurp(f), "abcde");
    std::FILE* r = psx_fopen_regular(p.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, r), 5u);
    std::fclose(r);
    std::FILE* w = psx_fopen_regular(p.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fputs("z", w);
    std::fclose(w);
    EXPECT_EQ(slurp(f), "z");
    errno = 0;
    EXPECT_EQ(psx_fopen_regular(p.c_str(), "wbx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    const char* kind = "unset";
    errno = 0;
    EXPECT_EQ(psx_fopen_regular(dir.string().c_str(), "rb", &kind), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(kind, nullptr);
    errno = 0;
    EXPECT_EQ(psx_fopen_regular((dir / "none").string().c_str(), "rb", &kind), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(kind, nullptr);
    EXPECT_EQ(psx_endless_file_kind(p.c_str()), nullptr);
    EXPECT_EQ(psx_endless_file_kind(dir.string().c_str()), nullptr);
}

TEST(FileOpen, ReaderTakesAFileOfItsLimitAndRefusesOneByteMore)
{
    const fs::path dir = test_files::fresh_temp_dir("file_open_", "bounded");
    const std::string data(70000, 'x');  // more than one of the reader's blocks
    put(dir / "at", data);
    put(dir / "over", data + "y");
    std::string bytes;
    EXPECT_EQ(psx_read_file_bounded((dir / "at").string().c_str(), data.size(), bytes), PSX_READ_OK);
    EXPECT_EQ(bytes, data);
    std::vector<unsigned char> v{1, 2};
    EXPECT_EQ(psx_read_file_bounded((dir / "over").string().c_str(), data.size(), v), PSX_READ_TOO_LARGE);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(psx_read_file_bounded((dir / "over").string().c_str(), data.size() + 1, v), PSX_READ_OK);
    EXPECT_EQ(v.size(), data.size() + 1);
    EXPECT_EQ(psx_read_file_bounded((dir / "none").string().c_str(), 10, bytes), PSX_READ_CANNOT_OPEN);
    EXPECT_EQ(psx_read_file_bounded(dir.string().c_str(), 10, bytes), PSX_READ_CANNOT_OPEN);
    EXPECT_EQ(psx_read_refusal_text("/x/f", PSX_READ_TOO_LARGE, nullptr, 16),
              "/x/f is larger than 16 bytes, more than such a file holds");
}

#ifdef _WIN32
TEST(FileOpen, TheNulDeviceIsRefused)
{
    for (const char* mode : kModes) {
        if (std::string(mode) == "wbx") continue;
        SCOPED_TRACE(mode);
        const char* kind = nullptr;
        EXPECT_EQ(psx_fopen_regular("NUL", mode, &kind), nullptr);
        EXPECT_STREQ(kind, "a character device");
    }
    EXPECT_STREQ(psx_endless_file_kind("NUL"), "a character device");
}
#endif

}  // namespace
