// Fatal halt, the run report and the crash handlers, each in a child process that runs in its own
// temporary folder; reports are checked with Python's json module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "core/bus/memory.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/server/debug_server.h"
#include "diagnostics/fatal.h"
#include "host/frontend/internal.h"
#include "overlay/overlay.h"
#include "platform/signals.h"
#include "support/core_bus_bios.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as written, so callers can compare whole files. A file that can't be
// opened gives an empty string, not an error, so a missing file shows up as a failed comparison in
// the caller.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs Python asserts over the JSON file (as d); 0 when they hold.
int check_json(const fs::path& file, const std::string& asserts)
{
    // The script goes beside the JSON file, so it disappears with the test's folder, and each call
    // overwrites the previous one.
    const fs::path script = file.parent_path() / "check.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(script) << "import json, sys, glob, os\nd = json.load(open(sys.argv[1]))\n" << asserts << "\n";
    const std::string cmd = "python3 '" + script.string() + "' '" + file.string() + "'";
    // A failed assert, a missing file or malformed JSON all make Python exit non-zero, so the
    // result differs from 0 in each case. The text after the comma in an assert appears in
    // Python's traceback.
    return std::system(cmd.c_str());
}

// Finds a freeze dump by its name prefix, since the rest of the name isn't fixed here. An empty
// path means there is none, and callers test for that both ways. With several dumps, the last one
// the directory iteration yields is returned.
fs::path only_dump(const fs::path& dir)
{
    fs::path found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) found = e.path();
    return found;
}

// Makes a fresh folder the working directory before a child is forked. The child inherits it, so
// relative names such as "stderr.txt" used in the child land where the parent then looks under
// dir_.
class ChildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The child must share this test's temporary folder, so fork without re-running.
        GTEST_FLAG_SET(death_test_style, "fast");
        // Must be read before the directory changes below, because TearDown goes back to it.
        old_cwd_ = fs::current_path();
        dir_ = core_bus_test::make_temp_dir("fatal");
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // Step out of the folder before deleting it, otherwise the process would be left in a
        // directory that no longer exists and the next test's current_path() would fail.
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    // The name is the same for every run, so a test that starts several children removes the
    // report in between. Otherwise a stale one could satisfy the next check.
    fs::path report() const { return dir_ / "psx_last_run_report.json"; }
    fs::path old_cwd_, dir_;
};

TEST_F(ChildTest, FatalHaltPrintsOnceWritesReportAndDumpAndExitsWithOne)
{
    // Only the child runs this block; the parent sees its exit status and the files it leaves. The
    // child's stderr goes to a file, so the pattern is left empty and the text is compared
    // afterwards.
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            psx_crash_trace_install_handlers();
            psx_fatal_halt("bad \"thing\" at C:\\x\n");
        },
        ::testing::ExitedWithCode(1), "");
    // Comparing the whole file shows that the message came out once and that its own newline was
    // not doubled.
    EXPECT_EQ(slurp(dir_ / "stderr.txt"), "psxvarnok: ERROR: bad \"thing\" at C:\\x\n");
    // The backslash is escaped once for C++ and once for Python, so four here stand for the single
    // one in the message. The expected reason has no trailing newline. Python keeps the order of
    // JSON keys, which is what lets the last assert check the final key.
    EXPECT_EQ(check_json(report(),
                         "assert d['reason'] == 'bad \"thing\" at C:\\\\x', d['reason']\n"
                         "assert d['exit_origin'] == 'unknown'\n"
                         "import re\n"
                         "assert re.fullmatch(r'[a-z]+-[0-9]+-g[0-9a-f]+ [(][A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9:]{8}[)]', d['build']), d['build']\n"
                         "import datetime\n"
                         "t = datetime.datetime.strptime(d['timestamp'], '%Y-%m-%dT%H:%M:%SZ').replace(tzinfo=datetime.timezone.utc)\n"
                         "assert abs((datetime.datetime.now(datetime.timezone.utc) - t).total_seconds()) < 300, t\n"
                         "assert d['cpu'] is None and 'seh' not in d\n"
                         "assert d['ram_peeks']['jal_target']['len'] == 0\n"
                         "assert isinstance(d['native_stack'], dict)\n"
                         "assert d['unknown_dispatch_tail']['count'] == d['unknown_dispatch_tail']['total']\n"
                         "assert list(d)[-1] == 'dirty_block_tail'"),
              0);
    const fs::path dump = only_dump(dir_);
    ASSERT_FALSE(dump.empty());
    // No CPU was registered, and the two files show it differently: the report has a null cpu,
    // while the dump still has a cpu object with pc 0 and all 32 registers.
    EXPECT_EQ(check_json(dump, "assert d['wedge_kind'] == 4 and d['wedge_kind_name'] == 'fatal'\n"
                               "assert d['main_stack'] == [] and d['main_stack_samples'] == []\n"
                               "assert d['cpu']['pc'] == '0x00000000' and len(d['cpu']['gpr']) == 32"),
              0);
}

TEST_F(ChildTest, NullMessageReportsFatalAndRegisteredCpu)
{
    static CPUState cpu{};
    cpu.pc = 0x80012340u;
    cpu.gpr[31] = 0x80010008u;
    cpu.cop0[12] = 0x401u;
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            debug_server_set_cpu(&cpu);
            psx_fatal_halt(nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // The placeholder has no newline of its own, yet the line still ends with one, unlike the
    // earlier case where the message brought it.
    EXPECT_EQ(slurp(dir_ / "stderr.txt"), "psxvarnok: ERROR: (fatal)\n");
    EXPECT_EQ(check_json(report(), "assert d['reason'] == '(fatal)'\n"
                                   "c = d['cpu']\n"
                                   "assert c['pc'] == '0x80012340' and c['gpr'][31] == '0x80010008'\n"
                                   "assert c['iec'] == 1 and c['im2'] == 1"),
              0);
}

// A compile job whose command can never run: the report says the job is degraded and why.
TEST_F(ChildTest, DegradedCompileJobReasonReachesTheReport)
{
    // The single quote is opened and not closed, and the double quote inside it is plain text.
    // Both have to survive unchanged into the JSON reason, which repeats the command.
    EXPECT_EXIT(
        {
            std::freopen("stdout.txt", "w", stdout);
            std::freopen("stderr.txt", "w", stderr);
            autocompile_configure("python3 'compile \"job", ".");
            psx_fatal_halt("halted");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(check_json(report(), "assert d['autocompile_degraded'] == 1\n"
                                   "assert d['autocompile_degraded_reason'] == "
                                   "'overlay autocompile command has an unfinished quote or escape: "
                                   "python3 \\'compile \"job', d['autocompile_degraded_reason']\n"
                                   "assert d['overlay_loader']['active'] == 0 and d['overlay_loader']['loads'] == 0"),
              0);
}

TEST_F(ChildTest, SegvWritesReportWithModuleOffsetAndDies)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer owns SIGSEGV";
#endif
    // The volatile write keeps the compiler from dropping the store. The child must still die from
    // SIGSEGV itself, so the handler may write its report but not turn the crash into an ordinary
    // exit.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            *static_cast<volatile int*>(nullptr) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The child is a plain fork, so the parent's own executable path is also the module the
    // child's report must name.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Code 0x0B is 11, the number of SIGSEGV. The offset has to equal rip minus the module base
    // and lie inside the file, so that it can be looked up in the executable wherever it was
    // loaded.
    EXPECT_EQ(check_json(report(), std::string("assert d['reason'] == 'seh'\n"
                                               "s = d['seh']\n"
                                               "assert s['code'] == '0x0000000B' and s['access'] == 'write'\n"
                                               "assert s['fault_addr'] == '0x0'\n"
                                               "assert s['module'] == '") + self + "', s['module']\n"
                                               "off = int(s['module_offset'], 16)\n"
                                               "assert 0 < off < os.path.getsize(s['module'])\n"
                                               "assert int(s['rip'], 16) - int(s['module_base'], 16) == off\n"
                                               "assert any(e['module'] for e in s['stack_scan'])\n"
                                               "assert d['native_stack']['total_frames'] > 0"),
              0);
    const fs::path dump = only_dump(dir_);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(check_json(dump, "assert d['wedge_kind_name'] == 'fatal'"), 0);
}

TEST_F(ChildTest, AbortWritesItsReportUnlessAFatalHaltCameFirst)
{
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // SIGABRT is signal 6, hence the name in the reason.
    EXPECT_EQ(check_json(report(), "assert d['reason'] == 'signal_6', d['reason']"), 0);
    // Without this, the check after the second child could pass or fail on the first child's
    // report.
    fs::remove(report());
    // An exit handler that aborts during the fatal halt's exit keeps the fatal report.
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            psx_crash_trace_install_handlers();
            std::atexit([] { std::abort(); });
            psx_fatal_halt("card state lost");
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // The abort handler runs after the halt has written its report; had it written again, the
    // reason would be signal_6.
    EXPECT_EQ(check_json(report(), "assert d['reason'] == 'card state lost', d['reason']"), 0);
}

TEST_F(ChildTest, StopSignalsRequestAStopAndALaterOneForcesTheEnd)
{
    // One signal, and a second right after it (timeout(1) signals the program and then its
    // group): one request; the run keeps going until its safe point and exits normally with 0.
    for (const bool twice : {false, true}) {
        // The request must keep the first signal: SIGHUP when two are raised, SIGINT when one is.
        // The pause gives a wrongly forced end time to happen before the marker file is written.
        // Status 3 sets a wrong request apart from an early end.
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                std::raise(twice ? SIGHUP : SIGINT);
                if (twice) std::raise(SIGINT);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (psx_platform_stop_requested() != (twice ? SIGHUP : SIGINT)) std::_Exit(3);
                std::fclose(std::fopen("safe_point", "w"));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_TRUE(fs::exists(dir_ / "safe_point")) << "the run did not reach its safe point";
        fs::remove(dir_ / "safe_point");
        // The origin reads signal_sigint in both passes, although the first signal of the second
        // pass is SIGHUP.
        EXPECT_EQ(check_json(report(), "assert d['reason'] == 'atexit' and d['exit_origin'] == 'signal_sigint', d"), 0);
        // A requested stop is not a failure, so it leaves a report but no freeze dump.
        EXPECT_TRUE(only_dump(dir_).empty());
        fs::remove(report());
    }
    // A signal past the repeat window does not wait for the safe point, which never comes here:
    // the forced-stop routines run (newest first), the report is written, the exit handlers do not run.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::atexit([] { std::fopen("exit_handler_ran", "w"); });
            psx_platform_at_forced_stop([] {
                std::error_code ec;
                // For a missing file file_size returns the largest unsigned value, which is above
                // 0, so the error code has to be tested as well. A missing report thus gives
                // "first".
                const bool written = fs::file_size("psx_last_run_report.json", ec) > 0 && !ec;
                // Append mode makes a second run visible: the file would then hold "firstfirst"
                // and the comparison below would fail.
                if (std::FILE* f = std::fopen("forced", "a")) std::fputs(written ? "after" : "first", f), std::fclose(f);
            });
            std::raise(SIGHUP);
            std::this_thread::sleep_for(std::chrono::milliseconds(PSX_STOP_REPEAT_MS + 300));
            std::raise(SIGTERM);
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(check_json(report(), "assert d['reason'] == 'atexit' and d['exit_origin'] == 'signal_sigterm', d"), 0);
    // Shows that the routine ran exactly once and before the report was written.
    EXPECT_EQ(slurp(dir_ / "forced"), "first");
    EXPECT_FALSE(fs::exists(dir_ / "exit_handler_ran"));
}

TEST_F(ChildTest, AStopRequestEndsTheFatalHaltsWaitForTheDebugServer)
{
    // With the debug server up a fatal halt waits for post-mortem queries; one stop signal ends
    // that wait with the halt's status, its report kept.
    EXPECT_EXIT(
        {
            std::freopen("stderr.txt", "w", stderr);
            psx_crash_trace_install_handlers();
            for (int attempt = 0; attempt < 20; ++attempt) {
                // The process id spreads parallel test runs over ports 20000 to 49999, and each
                // retry moves on by 151 in case a port is taken. Process 1000 starts at 20000 +
                // 19000 = 39000 and then tries 39151.
                debug_server_init(static_cast<int>(20000 + (getpid() * 19 + attempt * 151) % 30000));
                int running = 0;
                debug_server_get_status(&running, nullptr, nullptr);
                if (running) break;
            }
            std::thread([] {
                // The halt occupies the main thread, so the signal has to come from another one,
                // late enough for the wait to have begun.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::raise(SIGTERM);
                std::this_thread::sleep_for(std::chrono::seconds(30));
                // Bounds the test: if the signal does not end the wait, the child leaves with
                // status 7 after 30 seconds instead of hanging.
                std::_Exit(7);  // still waiting
            }).detach();
            psx_fatal_halt("gpu state lost");
        },
        ::testing::ExitedWithCode(1), "");
    // Shows that the halt really entered its wait. If no port could be opened, the child could
    // also exit with 1 and the test would prove nothing.
    EXPECT_NE(slurp(dir_ / "stderr.txt").find("TCP debug server stays live"), std::string::npos) << slurp(dir_ / "stderr.txt");
    EXPECT_EQ(check_json(report(), "assert d['reason'] == 'gpu state lost', d['reason']"), 0);
}

TEST_F(ChildTest, SigtermDuringSettingsRewritesLeavesACompleteFile)
{
    using PSXVarnokV4::UserSettings;
    // The two settings differ in renderer and width, so their files differ and a mixture of both
    // would match neither.
    UserSettings a{}, b{};
    a.has_renderer = b.has_renderer = true;
    a.renderer = 0;
    b.renderer = 2;
    a.has_window_width = b.has_window_width = true;
    b.window_width = 1920;
    const fs::path path = dir_ / "settings.toml";
    // These reference files come from the same writer, undisturbed, and give the exact bytes a
    // complete rewrite must produce.
    ASSERT_TRUE(PSXVarnokV4::save_user_settings(dir_ / "a.toml", a));
    ASSERT_TRUE(PSXVarnokV4::save_user_settings(dir_ / "b.toml", b));
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::thread([] {
                // The delay lets the loop get through rewrites first, and the signal then lands at
                // an arbitrary point of one of them.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                std::raise(SIGTERM);
            }).detach();
            // The writer loop stands for the run: it stops only between whole rewrites.
            for (unsigned i = 0; !psx_platform_stop_requested(); ++i)
                if (!PSXVarnokV4::save_user_settings("settings.toml", i % 2 ? b : a)) std::_Exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = slurp(path);
    // Either content is right, since timing decides which rewrite was the last.
    EXPECT_TRUE(text == slurp(dir_ / "a.toml") || text == slurp(dir_ / "b.toml"));
    // A leftover .tmp name would mean that a rewrite was cut off halfway.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // The comparison above only shows agreement with the writer's own output; a separate parser
    // shows that the output is valid TOML.
    EXPECT_EQ(std::system(("python3 -c 'import tomllib,sys; tomllib.load(open(sys.argv[1],\"rb\"))' '" + path.string() + "'").c_str()), 0);
    EXPECT_EQ(check_json(report(), "assert d['exit_origin'] == 'signal_sigterm' and d['reason'] == 'atexit'"), 0);
}

// Calls the dump directly in the test process, without a child, so the test itself has to put back
// the working directory, the RAM pointer and the registered CPU. It uses only EXPECT checks, which
// do not return early and skip those restores.
TEST(CrashTraceDump, ReasonEscapingAndGuestPeeks)
{
    const fs::path old = fs::current_path();
    const fs::path dir = core_bus_test::make_temp_dir("crashdump");
    fs::current_path(dir);
    // A null, an empty and an all-control-character reason become "(unknown)". In the last case
    // the tab and the newline are dropped while the quotes and the backslash stay.
    struct Case {
        const char* reason;
        const char* expect;
    } cases[] = {{nullptr, "(unknown)"}, {"", "(unknown)"}, {"\x01\x02\n", "(unknown)"},
                 {"tab\there \"q\" \\b\n", "tabhere \"q\" \\b"}};
    for (const Case& c : cases) {
        psx_crash_trace_dump(c.reason, nullptr);
        // The conditional doubles the backslash because the expected text is pasted into a Python
        // string literal; the other texts need no escaping.
        EXPECT_EQ(check_json(dir / "psx_last_run_report.json",
                             std::string("assert d['reason'] == ") + "'" +
                                 std::string(c.expect == std::string("tabhere \"q\" \\b") ? "tabhere \"q\" \\\\b" : c.expect) +
                                 "', d['reason']"),
                  0)
            << (c.reason ? c.reason : "null");
    }
    // RAM peeks: a JAL 8 bytes below ra points the jal_target peek at its target; a peek 16
    // bytes before the end of RAM is clipped to 16 bytes.
    std::vector<uint8_t> ram(0x200000, 0);
    uint8_t* old_ram = g_psx_ram;
    g_psx_ram = ram.data();
    static CPUState cpu{};
    // A JAL returns past its delay slot, to its own address plus 8. With ra at 0x80010108 the
    // instruction is at 0x80010100, which is offset 0x10100 in RAM.
    cpu.gpr[31] = 0x80010108u;
    cpu.gpr[16] = 0x80200000u;  // s0 start = end of RAM - 16
    // Opcode 3 fills the top six bits, and the target is stored as a word index: 0x20040 >> 2 =
    // 0x8010, giving 0x0C008010. The top four address bits are not encoded and come from the
    // region the jump is in.
    const uint32_t jal = (3u << 26) | ((0x80020040u & 0x0FFFFFFFu) >> 2);
    std::memcpy(&ram[0x10100], &jal, 4);
    // A marker at the jump target, so the peek is checked by content as well as by address.
    ram[0x20040] = 0xAB;
    debug_server_set_cpu(&cpu);
    psx_crash_trace_dump("peeks", nullptr);
    // Unregister the CPU and restore the RAM pointer before the vector goes out of scope, or the
    // global would point to freed memory.
    debug_server_set_cpu(nullptr);
    g_psx_ram = old_ram;
    // The ra peek starts 0x20 below the register and has its full 64 bytes. The s0 peek starts
    // 0x10 below 0x80200000, so only 16 bytes remain before the end of the 2 MB.
    EXPECT_EQ(check_json(dir / "psx_last_run_report.json",
                         "p = d['ram_peeks']\n"
                         "assert p['jal_target']['addr'] == '0x80020040' and p['jal_target']['hex'].startswith('ab')\n"
                         "assert p['ra']['addr'] == '0x800100E8' and p['ra']['len'] == 64\n"
                         "assert p['s0']['addr'] == '0x801FFFF0' and p['s0']['len'] == 16\n"
                         "assert p['overlay_80165000']['len'] == 64"),
              0);
    fs::current_path(old);
    fs::remove_all(dir);
}

// The front end's stack samples travel in the report as the "stack_profile" object, between the
// re-entry statistics and the cross-boundary probe.
TEST(CrashTraceDump, CarriesTheStackProfile)
{
    const fs::path old = fs::current_path();
    const fs::path dir = core_bus_test::make_temp_dir("crashdump_sp");
    fs::current_path(dir);
    // The counter is a global shared with other code in this process, so its value is put back
    // after the sample.
    const uint64_t frame = s_frame_count;
    s_frame_count = 384;  // a sampled frame: every 128th
    // The two addresses are 5 * 1024 bytes apart, which the report gives as 5 kb.
    stack_profile_note(0x10000000u + 5 * 1024u, 0x10000000u);
    // Restored before the dump, so the 384 in the report has to come from the stored sample and
    // not from the counter at dump time.
    s_frame_count = frame;
    psx_crash_trace_dump("profile", nullptr);
    // Other tests in the process may have added samples, so the count is only a minimum and the
    // newest sample is the one compared. The index checks rely on Python keeping the JSON key
    // order.
    EXPECT_EQ(check_json(dir / "psx_last_run_report.json",
                         "p = d['stack_profile']\n"
                         "assert p['now'] == {'f': 384, 'kb': 5}, p\n"
                         "assert p['stride'] == 128 and p['count'] >= 1 and p['samples'][-1] == {'f': 384, 'kb': 5}, p\n"
                         "k = list(d)\n"
                         "assert k.index('recent_fn') < k.index('stack_profile') < k.index('native_stack'), k"),
              0);
    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
