// Child programs run to a time limit: the limit ends the child's whole process group, also what a
// wrapper started without exec and a group that ignores SIGTERM, and the call returns without
// waiting for what holds the output pipe; a child that ends by itself keeps its status and output.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The process runs (it exists and is no zombie waiting for its parent).
bool running(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return false;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool ends_within(int pid, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (!running(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ProcessTimeLimit, EndsTheWholeGroup)
{
    // name, the shell script (its $1 names the file where a wrapped program notes its process id,
    // and, once left to run 20 s, that it finished), the time limit (0: none, as for a dialog),
    // the status the call returns, the output it collects
    struct Case {
        const char* name;
        const char* script;
        double limit;
        int status;
        const char* out;
    };
    const Case cases[] = {
        // The wrapper ends on SIGTERM; its program keeps the pipe open unless it gets the signal too.
        {"a wrapper running its program without exec",
         "sh -c 'echo $$ > \"$1\"; sleep 20 && echo done >> \"$1\"' - \"$1\"; true", 1.0, 128 + SIGTERM, ""},
        // Nothing in the group ends on SIGTERM: the group is killed.
        {"a group deaf to SIGTERM",
         "trap '' TERM; sh -c 'echo $$ > \"$1\"; sleep 20 && echo done >> \"$1\"' - \"$1\"; true", 1.0,
         128 + SIGKILL, ""},
        // Without the pipe to wait for, the child's own end is bounded the same way.
        {"a child that closes its output and ignores SIGTERM", "exec >&-; trap '' TERM; sleep 20", 1.0, 128 + SIGKILL,
         ""},
        // What ends by itself keeps its answer and status.
        {"a child that answers within the limit", "sleep 0.3; echo answer", 30.0, 0, "answer\n"},
        {"a child without a limit", "sleep 0.3; echo answer", 0.0, 0, "answer\n"},
        {"a child that closes its output and ends later", "exec >&-; sleep 0.3; exit 3", 30.0, 3, ""},
        // A dialog program that answers and ends while a program it started keeps the pipe: its
        // answer is taken and that program ended, with no limit and no stop.
        {"a dialog that answers and ends, leaving a program on its output",
         "sh -c 'echo $$ > \"$1\"; sleep 20 && echo done >> \"$1\"' - \"$1\" & echo answer", 0.0, 0, "answer\n"},
    };
    const fs::path dir = test_files::fresh_temp_dir("process_", "group");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = (dir / (std::string(c.name) + ".pid")).string();
        const char* argv[] = {"sh", "-c", c.script, "-", note.c_str(), nullptr};
        char out[64];
        EXPECT_EQ(psx_platform_run(argv, nullptr, c.limit, out, sizeof out), c.status);
        EXPECT_STREQ(out, c.out);
        if (!std::strstr(c.script, "$1")) continue;
        std::ifstream f(note);
        int pid = 0;
        std::string done;
        ASSERT_TRUE(f >> pid) << "the wrapped program did not start";
        EXPECT_FALSE(f >> done) << "the call waited for the wrapped program to finish";
        EXPECT_TRUE(ends_within(pid, 30)) << "the wrapped program was left running";
    }
}

}  // namespace
