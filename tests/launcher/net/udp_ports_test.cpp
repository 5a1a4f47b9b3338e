// Free UDP port search against ports a Python process holds, and the endpoint texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/net/udp_ports.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// A second process holds the port, and the two sides talk through files: the helper creates
// "ready" with the port numbers in it, and the test creates "stop" when it is done.
TEST(LauncherUdpPorts, SearchSkipsAPortHeldElsewhere)
{
    const fs::path dir = test_files::fresh_temp_dir("launcher_udp_", "hold");
    const fs::path ready = dir / "ready", stop = dir / "stop";
    const std::string cmd = "python3 '" PSX_SOURCE_DIR "/tests/launcher/net/udp_hold.py' '" + ready.string() + "' '" +
                            stop.string() + "' &";
    // The trailing "&" makes the shell return at once, so 0 does not prove that Python started.
    // The wait for the ready file, at most 500 times 20 ms or about 10 seconds, does that.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(ready));
    unsigned held = 0, held7778 = 0;
    // The second number serves as a flag: nonzero means that port 7778 is held too. A failed read
    // leaves held at 0, which the next check stops.
    std::ifstream(ready) >> held >> held7778;
    ASSERT_GT(held, 0u);

    EXPECT_EQ(launcher_udp_port_available(held), 0);
    const int next = launcher_udp_find_free_port(held, 8);
    EXPECT_NE(next, static_cast<int>(held));
    // A count of 8 covers held to held + 7. Finding nothing is also allowed, since other programs
    // may occupy the neighbouring ports.
    EXPECT_TRUE(next == -1 || (next > static_cast<int>(held) && next < static_cast<int>(held) + 8));
    if (next > 0) {
        EXPECT_EQ(launcher_udp_port_available(static_cast<unsigned>(next)), 1);
    }
    // A count of one on the held port finds nothing.
    EXPECT_EQ(launcher_udp_find_free_port(held, 1), -1);

    char bind[32];
    // The checks run only on success, because every port from 7778 to 7809 may be busy on the
    // machine running the test.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) == 0) {
        const unsigned port = launcher_endpoint_port(bind);
        EXPECT_EQ(std::string(bind).rfind("0.0.0.0:", 0), 0u) << bind;
        EXPECT_GE(port, 7778u);
        EXPECT_LE(port, 7809u);
        if (held7778) {
            EXPECT_NE(port, 7778u);
        }
        char small[15];
        EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    }
    std::ofstream(stop).put('x');
    // Gives the helper a moment to see the stop file before its directory is removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fs::remove_all(dir);
}

TEST(LauncherUdpPorts, RangeLimits)
{
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    // Only 65534 and 65535 are tried: any answer lies there.
    const int p = launcher_udp_find_free_port(65534, 10);
    EXPECT_TRUE(p == -1 || p == 65534 || p == 65535) << p;
}

TEST(LauncherUdpPorts, EndpointTexts)
{
    // A port that is missing, zero or above 65535 falls back to 7777. The text after the last
    // colon counts, so "a:b:65535" gives 65535.
    const struct {
        const char* text;
        unsigned port;
    } ports[] = {{"host:70000", 7777}, {"host:", 7777}, {"[::1]:9000", 9000}, {"", 7777},
                 {"host", 7777},       {"h:1", 1},      {"h:0", 7777},        {"a:b:65535", 65535}};
    for (const auto& c : ports) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << c.text;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777u);

    const struct {
        const char* before;
        unsigned port;
        size_t size;
        int result;
        const char* after;
    } sets[] = {
        {":1234", 5000, 64, 0, "0.0.0.0:5000"},
        {"example.org", 7000, 64, 0, "example.org:7000"},
        {"[::1]:9000", 9001, 64, 0, "[::1]:9001"},
        {"example.org:1", 7000, 10, -1, "example.o"},  // cut: reported
        {"keep", 0, 64, -1, "keep"},                  // bad port: unchanged
        {"keep", 70000, 64, -1, "keep"},
        {"keep", 80, 3, -1, "keep"},                  // size below 4: unchanged
    };
    for (const auto& c : sets) {
        char buf[64] = {};
        std::snprintf(buf, sizeof buf, "%s", c.before);
        // c.size is the size claimed to the function; the real buffer always has 64 bytes. With
        // 10, "example.org:7000" is cut to nine characters and a terminator, and the result is -1.
        EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result) << c.before;
        EXPECT_STREQ(buf, c.after) << c.before;
    }
    // The host part keeps at most 63 characters.
    char longbuf[128];
    std::snprintf(longbuf, sizeof longbuf, "%s:1", std::string(80, 'h').c_str());
    EXPECT_EQ(launcher_endpoint_set_port(longbuf, sizeof longbuf, 42), 0);
    // Of the 80 letters 63 remain, so the new text is 66 characters long with ":42", and the
    // shortening of the host is not reported as an error.
    EXPECT_EQ(std::string(longbuf), std::string(63, 'h') + ":42");
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 80), -1);
}

}  // namespace
