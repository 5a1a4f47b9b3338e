// Boot timing lines: which of the two switches decides, the line's form, "?" for a missing label.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <regex>
#include <string>

#include "launcher/launcher.h"

namespace {

// The child run (this program started again with BOOT_TIMING_CHILD set): three marks before any
// test runs, then the end.
const bool kChild = [] {
    if (!std::getenv("BOOT_TIMING_CHILD")) return false;
    launcher_boot_timing_mark("first");
    launcher_boot_timing_mark(nullptr);
    launcher_boot_timing_mark("");
    std::_Exit(0);
}();

std::string child_stderr(const std::string& env)
{
    const std::string cmd = "env -u PSX_LAUNCHER_BOOT_TIMING -u LQT_BOOT_TIMING BOOT_TIMING_CHILD=1 " + env +
                            " /proc/" + std::to_string(getpid()) + "/exe 2>&1 >/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(BootTiming, SwitchesAndLines)
{
    ASSERT_FALSE(kChild);
    const struct { const char* env; bool on; } cases[] = {
        {"", false},
        {"LQT_BOOT_TIMING=1", true},
        {"LQT_BOOT_TIMING=0", false},
        {"LQT_BOOT_TIMING=", false},
        {"PSX_LAUNCHER_BOOT_TIMING=0 LQT_BOOT_TIMING=1", false},  // the first switch is set: it decides
        {"PSX_LAUNCHER_BOOT_TIMING= LQT_BOOT_TIMING=1", true},    // empty: the second decides
        {"PSX_LAUNCHER_BOOT_TIMING=yes", true},
    };
    const std::regex line(R"(\[boot-timing\] \+ *[0-9]+\.[0-9] ms  total  *[0-9]+\.[0-9] ms  (first|\?)\n)");
    for (const auto& c : cases) {
        const std::string err = child_stderr(c.env);
        if (!c.on) {
            EXPECT_EQ(err, "") << c.env;
            continue;
        }
        std::smatch mt;
        std::string rest = err;
        int lines = 0;
        while (std::regex_search(rest, mt, line) && mt.position(0) == 0) {
            ++lines;
            rest = mt.suffix();
        }
        EXPECT_EQ(lines, 3) << c.env << ": " << err;
        EXPECT_EQ(rest, "") << c.env;
        EXPECT_EQ(err.rfind("[boot-timing] +    0.", 0), 0u) << err;  // the first mark is near 0
        EXPECT_NE(err.find("ms  first\n"), std::string::npos);
    }
}

}  // namespace
