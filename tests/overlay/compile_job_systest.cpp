// The compile job against real child processes on a simulated clock: the back-off timeline,
// result lines, a published shard whose manifest is refused, a refused capture file, and the
// job's process tree killed at shutdown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "overlay/overlay.h"
#include "platform/job.h"
#include "support/core_bus_bios.h"
#include "support/own_process.h"

namespace {

namespace fs = std::filesystem;

// The simulated clock in milliseconds, shared by the cases here. It moves only where a case adds
// to it, so a back-off can be tested to the exact millisecond without waiting.
uint64_t s_now = 1'000'000;
uint64_t fake_ms() { return s_now; }

// A fresh snapshot of the job's state on each call. Take it after finish_run, because the counts
// change in the poll that ends the run.
std::string status()
{
    char buf[8192];
    autocompile_status_json(buf, sizeof buf);
    return buf;
}

// Polls until the run is over (the poll that finishes it rescans and counts the result).
bool finish_run()
{
    // The deadline uses the real clock: the simulated one stands still while the child process
    // works, so a limit measured on it would never be reached.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (autocompile_busy() && std::chrono::steady_clock::now() < end) {
        autocompile_poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // False means that the 60 seconds ran out with the job still busy. Callers assert on this,
    // since the status of an unfinished run proves nothing.
    return !autocompile_busy();
}

// Reads the number behind the first "name": in the JSON. A missing field gives ~0u, so it cannot
// pass for a count of 0.
unsigned field(const std::string& json, const char* name)
{
    const size_t k = json.find(std::string("\"") + name + "\":");
    // The 3 covers the two quotes and the colon: for "retry_ms":1000 the number starts 8 + 3 = 11
    // characters after the match.
    return k == std::string::npos ? ~0u : unsigned(std::strtoul(json.c_str() + k + std::strlen(name) + 3, nullptr, 10));
}

// Single quotes keep a path with blanks together as one argument of the command. The path itself
// must not contain a single quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs the real script on one capture file. The compiler is given by its bare name, which lets the
// shutdown case put its own gcc in front through PATH.
std::string script_command(const fs::path& captures, const fs::path& out)
{
    const fs::path tc = TOOLCHAIN_DIR;
    return "python3 " + q(tc / "compile_overlays.py") + " --captures " + q(captures) + " --game-toml " +
           q(DEMO_GAME_TOML) + " --recompiler " + q(tc / "psx_recomp") + " --runtime-include " + q(tc / "include") +
           " --out-dir " + q(out) + " --compiler gcc";
}

// Each case has its own folder, but the job's failure count and back-off belong to the process and
// carry over. Cases therefore compare against a count read beforehand, test for zero or non-zero,
// or use a fresh process.
class CompileJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 400 s is more than the longest back-off, 300 s, so the first request of a case is
        // accepted whatever ran before it.
        s_now += 400'000; // past any back-off an earlier case left
        overlay_set_clock_for_test(fake_ms);
        dir_ = core_bus_test::make_temp_dir("compile_job");
    }
    void TearDown() override
    {
        // The job is stopped first: a run still going could otherwise write into the folder while
        // it is being removed.
        autocompile_shutdown();
        overlay_set_clock_for_test(nullptr);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// The degraded notice, once given, stays for the life of the process: the case counts its
// failures in a fresh process.
TEST_F(CompileJob, FailuresBackOffOneTwoFourSecondsUpToFiveMinutesAndSuccessClearsIt)
{
    test_files::run_in_fresh_process([&] {
        // The command exits with status 1 and prints nothing, so each run fails without a result
        // line.
        autocompile_configure("false", dir_.c_str());
        // The delay doubles with each failure until 256 s; the next step would be 512 s and is
        // held at 300 s. Entry n - 1 belongs to failure n.
        const uint64_t want_s[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
        for (int n = 1; n <= 11; ++n) {
            ASSERT_EQ(autocompile_request(), 1) << "run " << n;
            EXPECT_EQ(autocompile_request(), 0) << "a request while a run is active starts nothing";
            ASSERT_TRUE(finish_run());
            const std::string s = status();
            EXPECT_EQ(field(s, "consecutive_fails"), unsigned(n));
            EXPECT_EQ(field(s, "retry_ms"), unsigned(want_s[n - 1] * 1000)) << "after failure " << n;
            EXPECT_EQ(autocompile_degraded_reason() != nullptr, n >= 3);
            // One millisecond short of the delay the request must be refused. The last millisecond
            // is added below, and the request at the top of the next round proves that the limit
            // itself is enough. After failure 3, for example, 3999 ms is refused and 4000 ms
            // accepted.
            s_now += want_s[n - 1] * 1000 - 1;
            EXPECT_EQ(autocompile_request(), 0) << "inside the back-off after failure " << n;
            s_now += 1;
        }
        // A result line without its newline is found by the tail search, but the unfinished line
        // still counts as a parse failure.
        autocompile_configure("printf 'noise\\nPSX_SHARD_RESULT ok=0 failed=0 skipped=0'", dir_.c_str());
        // Accepted because the loop left the clock exactly at the end of the back-off after
        // failure 11.
        ASSERT_EQ(autocompile_request(), 1);
        ASSERT_TRUE(finish_run());
        EXPECT_EQ(field(status(), "shard_result_seen"), 1u);
        // Eleven failures from the loop and this one.
        EXPECT_EQ(field(status(), "consecutive_fails"), 12u);
        s_now += 300'000;
        // The same line with its newline is a success even with ok=0: a run that had nothing to
        // compile is not a failure.
        autocompile_configure("printf 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0\\n'", dir_.c_str());
        ASSERT_EQ(autocompile_request(), 1);
        ASSERT_TRUE(finish_run());
        const std::string s = status();
        EXPECT_EQ(field(s, "consecutive_fails"), 0u) << s;
        EXPECT_EQ(field(s, "retry_ms"), 0u);
        // The clock has not moved since the successful run ended, so any remaining delay would
        // refuse this request.
        EXPECT_EQ(autocompile_request(), 1) << "no back-off after a success";
        finish_run();
    });
}

// Each text is the whole output of one run. Besides the items' format it covers a non-zero failed
// count, a missing skipped item, and a published line with an empty path, which does not spoil a
// good result.
TEST_F(CompileJob, ResultLinesTakeOnlyNumericExtraItems)
{
    struct Case {
        // Holds a backslash and an n, not a newline; printf in the command turns them into one.
        const char* text;
        bool success;
    } cases[] = {
        {"PSX_SHARD_RESULT ok=2 failed=0 skipped=1 windows=3\\n", true},
        {"PSX_SHARD_RESULT ok=2 failed=0 skipped=1 windows=x\\n", false},
        {"PSX_SHARD_RESULT ok=2 failed=1 skipped=0\\n", false},
        {"PSX_SHARD_RESULT ok=2 failed=0\\n", false},
        {"PSX_SHARD_RESULT ok=0 failed=0 skipped=0\\nPSX_SHARD_PUBLISHED \\n", true},
    };
    for (const Case& c : cases) {
        s_now += 400'000; // past any back-off
        autocompile_configure((std::string("printf '") + c.text + "'").c_str(), dir_.c_str());
        ASSERT_EQ(autocompile_request(), 1) << c.text;
        ASSERT_TRUE(finish_run());
        // A success sets the count to 0 and a failure leaves it above 0, so the check does not
        // depend on what earlier cases left.
        EXPECT_EQ(field(status(), "consecutive_fails") == 0, c.success) << c.text << "\n" << status();
    }
}

TEST_F(CompileJob, PublishedShardWithARangeOutsideMemoryIsRefusedAndTheRunGoesOn)
{
    const fs::path cache = dir_ / "cache";
    overlay_loader_init(cache.c_str(), "demo", 0);
    const fs::path folder = cache / "demo" / "gcc" / "linux-x64" / "cg10_e4839529_gc00000000_f0";
    fs::create_directories(folder);
    std::ifstream st(fs::path(DEMO_SHARD_DIR) / "stem.txt");
    std::string stem;
    st >> stem;
    // A genuine library, so that the refusal can only come from the manifest written next to it
    // under the same stem.
    fs::copy_file(fs::path(DEMO_SHARD_DIR) / "gcc" / (stem + ".so"), folder / (stem + ".so"));
    // The R range starts 16 bytes below the end of the 2 MB RAM at 0x80200000 and is longer than
    // that.
    std::ofstream(folder / (stem + ".ranges")) << "P 0000000000000001\nF 80100000 12345678\nR 801FFFF0 100\n";
    const std::string lib = (folder / (stem + ".so")).string();
    // The result line alone would count as a success (ok=1 failed=0); the failure expected below
    // has to come from binding the published library.
    autocompile_configure(("printf 'PSX_SHARD_PUBLISHED " + lib + "\\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'").c_str(),
                          dir_.c_str());
    const unsigned fails_before = field(status(), "consecutive_fails");  // the job's count over the process
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(finish_run());
    const std::string s = status();
    EXPECT_EQ(field(s, "consecutive_fails"), fails_before + 1) << "a shard that could not be bound fails the run\n"
                                                               << s;
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("manifest"), std::string::npos) << overlay_loader_last_msg();
}

TEST_F(CompileJob, CorruptedCaptureFileIsRefusedWithItsMessage)
{
    // In order: JSON that breaks off; a range that leaves RAM (0x801FFFFC + 8 = 0x80200004); and a
    // size of 12 whose base64 text decodes to only 8 bytes.
    const char* bad[] = {"[ {\"schema\": \"psxvarnok overlay capture v2\", \"load_addr\": ",
                         "[{\"schema\": \"psxvarnok overlay capture v2\", \"load_addr\": \"0x801FFFFC\", \"size\": 8, "
                         "\"bytes_b64\": \"CADgAwAAAAA=\", \"seeds\": [\"0x801FFFFC\"]}]",
                         "[{\"schema\": \"psxvarnok overlay capture v2\", \"load_addr\": \"0x80100000\", \"size\": 12, "
                         "\"bytes_b64\": \"CADgAwAAAAA=\", \"seeds\": [\"0x80100000\"]}]"};
    for (const char* text : bad) {
        s_now += 400'000;
        const fs::path cap = dir_ / "bad.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the job starts.
        std::ofstream(cap) << text;
        autocompile_configure(script_command(cap, dir_ / "cache").c_str(), dir_.c_str());
        ASSERT_EQ(autocompile_request(), 1);
        ASSERT_TRUE(finish_run());
        const std::string s = status();
        EXPECT_NE(s.find("refused capture file"), std::string::npos) << s;
        EXPECT_NE(field(s, "consecutive_fails"), 0u) << s;
        EXPECT_FALSE(fs::exists(dir_ / "cache" / "SLUS-99001"));
    }
}

TEST_F(CompileJob, TheJobInheritsNoDescriptorBesidesItsOutput)
{
    const int fd = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    // Descriptors 0 to 2 are standard streams that the job may have anyway, so only a higher
    // number shows inheritance. It stays open here until the run is over.
    ASSERT_GE(fd, 3);
    // The result line is printed in both outcomes, so the run succeeds either way and the word
    // before it carries the answer.
    const std::string cmd = "sh -c 'test -e /proc/self/fd/" + std::to_string(fd) +
                            " && echo LEAKED || echo CLEAN; echo PSX_SHARD_RESULT ok=0 failed=0 skipped=0'";
    autocompile_configure(cmd.c_str(), dir_.c_str());
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(finish_run());
    ::close(fd);
    const std::string s = status();
    EXPECT_NE(s.find("CLEAN"), std::string::npos) << s;
    EXPECT_EQ(field(s, "consecutive_fails"), 0u) << s;
}

TEST_F(CompileJob, ShutdownKillsTheCompilerTheJobStartedAndLeavesNoZombie)
{
    const fs::path bin = dir_ / "bin", pids = dir_ / "pids";
    fs::create_directories(bin);
    std::ofstream(bin / "gcc") << "#!/bin/sh\necho $$ $PPID > '" << pids.string() << ".tmp'\nmv '" << pids.string()
                               << ".tmp' '" << pids.string() << "'\nexec sleep 60\n";
    fs::permissions(bin / "gcc", fs::perms::owner_all);
    const fs::path cap = dir_ / "cap.json";
    std::ofstream(cap) << "[{\"schema\": \"psxvarnok overlay capture v2\", \"load_addr\": \"0x80100000\", \"size\": 8, "
                          "\"guard_bytes\": 0, \"bytes_b64\": \"CADgAwAAAAA=\", \"executed_pcs\": [\"0x80100000\"], "
                          "\"dispatch_entry_pcs\": [\"0x80100000\"], \"function_entry_pcs\": [], "
                          "\"seeds\": [\"0x80100000\"]}]";
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1); // no job thread runs yet
    autocompile_configure(script_command(cap, dir_ / "cache").c_str(), dir_.c_str());
    ASSERT_EQ(autocompile_request(), 1);
    long compiler = 0, job = 0;
    for (int i = 0; i < 3000 && !compiler; ++i) {
        std::ifstream in(pids);
        // Until the file exists the read fails and the number goes back to 0, which keeps the loop
        // trying for at least 15 s.
        if (!(in >> compiler >> job)) compiler = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(compiler, 0) << status();
    // Without this, a compiler that had already ended by itself would pass the check after the
    // shutdown.
    ASSERT_TRUE(psx_process_alive(compiler));
    autocompile_shutdown();
    EXPECT_FALSE(autocompile_busy());
    // The compiler is a child of the script, not of this test, so its end may show a little later;
    // the loop allows at least 2 s.
    for (int i = 0; i < 400 && psx_process_alive(compiler); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(psx_process_alive(compiler)) << "the compiler outlived the shutdown";
    // A zombie keeps its entry in /proc, so a missing entry shows that the job was reaped and not
    // merely killed.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(job))) << "the job's leader was left unreaped";
}

// The command with every option the host's own command carries, run through the real script
// with a recompiler that records what it is given: the game TOML reaches the shard command (it
// holds the widescreen site tables), the environment the job sets reaches the script's children,
// and the failed translation ends the run with the script's result line.
TEST_F(CompileJob, TheRecompilerGetsTheGameTomlAndTheJobsEnvironment)
{
    const fs::path tc = TOOLCHAIN_DIR, bin = dir_ / "bin", record = dir_ / "record.txt";
    fs::create_directories(bin);
    // Writes one line per argument, then the job's variables sorted, so that the lines can be
    // compared by position. Exit status 1 makes the translation fail.
    std::ofstream(bin / "recomp") << "#!/bin/sh\nfor a in \"$@\"; do echo \"arg $a\"; done > '" << record.string()
                                  << ".tmp'\nenv | grep '^PSX_OVERLAY_' | sort >> '" << record.string() << ".tmp'\nmv '"
                                  << record.string() << ".tmp' '" << record.string() << "'\nexit 1\n";
    fs::permissions(bin / "recomp", fs::perms::owner_all);
    const fs::path cap = dir_ / "cap.json", cache = dir_ / "cache";
    std::ofstream(cap) << "[{\"schema\": \"psxvarnok overlay capture v2\", \"load_addr\": \"0x80100000\", \"size\": 8, "
                          "\"guard_bytes\": 0, \"bytes_b64\": \"CADgAwAAAAA=\", \"executed_pcs\": [\"0x80100000\"], "
                          "\"dispatch_entry_pcs\": [\"0x80100000\"], \"function_entry_pcs\": [], "
                          "\"seeds\": [\"0x80100000\"]}]";
    const std::string cmd = "python3 " + q(tc / "compile_overlays.py") + " --captures " + q(cap) + " --game-toml " +
                            q(DEMO_GAME_TOML) + " --recompiler " + q(bin / "recomp") + " --runtime-include " +
                            q(tc / "include") + " --project-root " + q(tc) + " --out-dir " + q(cache) +
                            " --cps --compiler tcc --tcc tcc";
    // These two paths are the ones expected back in the cache and captures variables below.
    autocompile_set_cache_paths(cache.c_str(), cap.c_str());
    autocompile_configure(cmd.c_str(), dir_.c_str());
    const unsigned fails_before = field(status(), "consecutive_fails");  // the job's count over the process
    ASSERT_EQ(autocompile_request(), 1);
    ASSERT_TRUE(finish_run());
    const std::string s = status();
    EXPECT_NE(s.find("PSX_SHARD_RESULT ok=0 failed=1 skipped=0"), std::string::npos) << s;
    EXPECT_EQ(field(s, "consecutive_fails"), fails_before + 1) << s;

    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Nine argument lines and four variables. The assertion also guards the indexing that follows.
    ASSERT_EQ(lines.size(), 13u) << status();
    EXPECT_EQ(lines[0], "arg shard");
    EXPECT_EQ(lines[1], "arg --exe");
    // Dropping 4 characters removes "arg ". The file is named after the load address without its
    // top bit: 0x80100000 becomes 00100000.
    EXPECT_EQ(fs::path(lines[2].substr(4)).filename(), "00100000.exe");
    EXPECT_EQ(lines[3], "arg --seeds");
    EXPECT_EQ(fs::path(lines[4].substr(4)).filename(), "00100000.seeds");
    EXPECT_EQ(lines[5], "arg --out-dir");
    EXPECT_EQ(lines[7], "arg --game-toml");
    EXPECT_EQ(lines[8], std::string("arg ") + DEMO_GAME_TOML);
    EXPECT_EQ(lines[9], "PSX_OVERLAY_CACHE_DIR=" + cache.string());
    EXPECT_EQ(lines[10], "PSX_OVERLAY_CAPTURES=" + cap.string());
    EXPECT_EQ(lines[11], "PSX_OVERLAY_FLAVOR=0");
    EXPECT_EQ(lines[12], "PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
}

}  // namespace

// Read by the leak sanitizer at run time, which finds it by its C name; it therefore stands
// outside the unnamed namespace. Leaks with psx_module_open in their call stack are not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:psx_module_open\n"; }
