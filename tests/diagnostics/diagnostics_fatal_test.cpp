// Fatal halt: one message line, a readable run report, exit status 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diagnostics/debug_server.h"
#include "diagnostics/fatal.h"
#include "support/core_bus_bios.h"

namespace {

std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Checks the report with Python's own JSON parser.
int check_report(const std::filesystem::path& report, const char* python_asserts)
{
    std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); " + std::string(python_asserts) +
                      "' '" + report.string() + "'";
    return std::system(cmd.c_str());
}

class FatalHaltDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The child must share this test's temporary folder, so fork without re-running.
        GTEST_FLAG_SET(death_test_style, "fast");
        old_cwd_ = std::filesystem::current_path();
        dir_ = core_bus_test::make_temp_dir("fatal");
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path old_cwd_, dir_;
};

TEST_F(FatalHaltDeathTest, PrintsOnceWritesReportAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            psx_fatal_halt("bad \"thing\" at C:\\x\n");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(slurp(dir_ / "stderr.txt"), "psxvarnok: ERROR: bad \"thing\" at C:\\x\n");
    ASSERT_TRUE(std::filesystem::exists(dir_ / "psx_last_run_report.json"));
    EXPECT_EQ(check_report(dir_ / "psx_last_run_report.json",
                           "assert d[\"reason\"] == \"bad \\\"thing\\\" at C:\\\\x\", d; "
                           "assert isinstance(d[\"cycle\"], int); assert d[\"pc\"] is None"),
              0);
}

TEST_F(FatalHaltDeathTest, ReportCarriesTheRegisteredPc)
{
    static CPUState cpu{};
    cpu.pc = 0x80012340u;
    cpu.gpr[31] = 0x80010008u;
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            debug_server_set_cpu(&cpu);
            psx_fatal_halt("stop");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(slurp(dir_ / "stderr.txt"), "psxvarnok: ERROR: stop\n");
    EXPECT_EQ(check_report(dir_ / "psx_last_run_report.json",
                           "assert d[\"reason\"] == \"stop\"; assert d[\"pc\"] == \"0x80012340\"; "
                           "assert d[\"ra\"] == \"0x80010008\""),
              0);
}

TEST(CrashTraceDump, WritesJsonWithoutExiting)
{
    auto old = std::filesystem::current_path();
    auto dir = core_bus_test::make_temp_dir("crashdump");
    std::filesystem::current_path(dir);
    psx_crash_trace_dump("tab\there\x01", nullptr);
    std::filesystem::current_path(old);
    EXPECT_EQ(check_report(dir / "psx_last_run_report.json", "assert d[\"reason\"] == \"tab\\there\\x01\", d"), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
