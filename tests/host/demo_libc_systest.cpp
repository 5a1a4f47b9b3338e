// The guest runtime (crt0, TTY helpers, memory routines) run through psx_demo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The output is read and the folder removed before the first check, so a failing run leaves no
// files behind.
TEST(GuestRuntime, TtyHelpersMemoryRoutinesAndStartup) {
    fs::path dir = fs::temp_directory_path() / ("psx_demo_libc_systest_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    fs::path out = dir / "out.txt";
    std::string cmd = "cd '" + dir.string() + "' && '" + PSX_DEMO_BIN + "' '" + PSX_LIBC_EXE + "' >'" + out.string() +
                      "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    EXPECT_NE(rc, 0) << "main returned -5, so psx_demo reports failure";

    // The newline in front of the end marker belongs to the marker, not to the guest. Leaving it
    // out of tty lets the size check below count guest bytes alone.
    const std::string begin = "---- guest TTY ----\n", end = "\n---- end of TTY ----\n";
    size_t b = text.find(begin), e = text.find(end);
    ASSERT_NE(b, std::string::npos) << text;
    ASSERT_NE(e, std::string::npos) << text;
    std::string tty = text.substr(b + begin.size(), e - b - begin.size());

    const std::string lines =
        "1A2B3C4D\n"
        "ABC\n"
        "BC\n"
        "5\n"
        "12345678\n"
        "0000\n"
        "0 -7 2147483647 -2147483648\n"
        "0 4294967295\n"
        "memcpy ok\n"
        "memmove ok\n"
        "memset ok\n"
        "memcmp ok\n"
        "strlen ok\n"
        "data and bss ok\n"
        "sp and gp ok\n";
    // This stops the test on a mismatch, since the filler check below starts at lines.size().
    ASSERT_EQ(tty.substr(0, lines.size()), lines) << text;
    // The filler stops exactly at the 4096-byte buffer.
    EXPECT_EQ(tty.size(), 4096u);
    // The expected lines take 153 bytes, so 3943 of the 5000 filler characters fit and the other
    // 1057 are dropped. Anything but 'Z' after the lines is an error.
    EXPECT_EQ(tty.find_first_not_of('Z', lines.size()), std::string::npos);
    EXPECT_NE(text.find("\nexit value: -5\n"), std::string::npos) << text;
}
