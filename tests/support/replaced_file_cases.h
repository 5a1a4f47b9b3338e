// One table of cases for a writer that replaces a small text file by a line: the line and a line
// feed reach the file; a write cut short (the file-size limit at 0, standing in for a full disk
// or a kill) leaves the old text whole; a second hard-linked name keeps the old text, since the
// file is replaced, not written through; a link at the name is written through to its target; a
// folder at the name stays; a temporary that a killed write left behind more than an hour ago
// goes, a fresh one (another program's live write) stays; nothing is said on standard error.
// The writer is called as writer(file, line).
#ifndef PSX_TESTS_SUPPORT_REPLACED_FILE_CASES_H
#define PSX_TESTS_SUPPORT_REPLACED_FILE_CASES_H

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "support/test_files.h"

namespace replaced_file_cases {

using Writer = std::function<void(const std::filesystem::path& file, const std::string& line)>;

inline void put(const std::filesystem::path& p, const std::string& s)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

inline std::set<std::string> names_in(const std::filesystem::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Runs the writer in a child whose files cannot grow past zero bytes (SIGXFSZ ignored, so a
// write fails with EFBIG instead of ending the child).
inline void write_with_no_room(const Writer& writer, const std::filesystem::path& file, const std::string& line)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        writer(file, line);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

inline void run(const std::filesystem::path& root, const std::string& name, const Writer& writer)
{
    namespace fs = std::filesystem;
    const std::string old_text = "/games/old disc.cue\n", line = "/games/new.cue";
    const std::string stale = "." + name + ".tmp-0123abcd", live = "." + name + ".tmp-89abcdef";
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> setup;
        bool no_room;
        std::string want;                    // the text at the name afterwards ("" for a folder there)
        std::set<std::string> names;         // the folder's entries afterwards
        std::function<void(const fs::path& dir)> also;
    };
    const Case cases[] = {
        {"no file yet", [](const fs::path&) {}, false, line + "\n", {name}, nullptr},
        {"a longer old text", [&](const fs::path& d) { put(d / name, old_text + "/games/second line.cue\n"); }, false,
         line + "\n", {name}, nullptr},
        {"a write cut short", [&](const fs::path& d) { put(d / name, old_text); }, true, old_text, {name}, nullptr},
        {"a second hard-linked name", [&](const fs::path& d) {
             put(d / name, old_text);
             fs::create_hard_link(d / name, d / "other-name");
         },
         false, line + "\n", {name, "other-name"},
         [&](const fs::path& d) { EXPECT_EQ(test_files::read_whole_file(d / "other-name"), old_text); }},
        {"a link at the name", [&](const fs::path& d) {
             fs::create_directory(d / "real");
             put(d / "real" / "target", old_text);
             fs::create_symlink("real/target", d / name);
         },
         false, line + "\n", {name, "real"},
         [&](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / name));
             EXPECT_EQ(names_in(d / "real"), std::set<std::string>{"target"});
         }},
        {"a folder at the name", [&](const fs::path& d) { fs::create_directory(d / name); }, false, "", {name},
         [&](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / name)); }},
        {"temporaries of killed and running writes", [&](const fs::path& d) {
             put(d / name, old_text);
             put(d / stale, "partial");
             put(d / live, "partial");
             fs::last_write_time(d / stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
         },
         false, line + "\n", {name, live}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / c.what;
        fs::create_directories(dir);
        c.setup(dir);
        testing::internal::CaptureStderr();
        if (c.no_room) {
            write_with_no_room(writer, dir / name, line);
        } else {
            writer(dir / name, line);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (!fs::is_directory(dir / name)) {
            EXPECT_EQ(test_files::read_whole_file(dir / name), c.want);
        }
        EXPECT_EQ(names_in(dir), c.names);
        if (c.also) c.also(dir);
    }
}

}  // namespace replaced_file_cases

#endif
