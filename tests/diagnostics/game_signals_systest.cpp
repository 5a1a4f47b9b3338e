// The program stopped by a console signal while the guest runs: it leaves at its next safe point
// and exits with 0; the run report names the signal as the exit origin and "atexit" as the
// reason, and the heartbeat file is complete with no temporary left beside it. A fault signal
// sent by another process (kill -SEGV) is no fault of the program: the run ends as that signal's
// default ends it, and the report names the signal, with no fault record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/core_bus_bios.h"

namespace fs = std::filesystem;

namespace {

struct Stopped {
    int status;
    bool running;
};

// Starts the game headless in dir, waits until its heartbeat file shows presented frames, sends
// sig, and waits for the end (killing it after 30 s).
Stopped run_and_signal(const fs::path& dir, int sig)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(90);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1), dup2(out, 2);
        execl(PSX_GAME_BIN, PSX_GAME_BIN, "--headless", "--game", PSX_DEMO_TOML, "--disc", PSX_DEMO_CUE,
              static_cast<char*>(nullptr));
        _exit(91);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream hb(dir / "psx_freeze_heartbeat.json");
        std::string line;
        while (std::getline(hb, line))
            if (line.rfind("  \"frame_count\":", 0) == 0 && std::atoll(line.c_str() + 16) > 30) running = true;
    }
    kill(pid, running ? sig : SIGKILL);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() >= until) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {status, running};
}

int run_python(const fs::path& dir, const std::string& script)
{
    std::ofstream(dir / "check.py") << script;
    return std::system(("cd '" + dir.string() + "' && python3 check.py").c_str());
}

int check(const fs::path& dir, const std::string& origin)
{
    return run_python(dir, "import json, os\n"
                           "d = json.load(open('psx_last_run_report.json'))\n"
                           "assert d['reason'] == 'atexit' and d['exit_origin'] == '" +
                               origin +
                               "', (d['reason'], d['exit_origin'])\n"
                               "assert d['frame'] > 30 and d['cpu'] is not None and 'seh' not in d\n"
                               "h = json.load(open('psx_freeze_heartbeat.json'))\n"
                               "assert h['backend'] == 'psx-runtime' and h['fatal'] is None and h['ring']\n"
                               "assert not [f for f in os.listdir('.') if f.endswith('.tmp')], os.listdir('.')\n");
}

TEST(GameSignals, InterruptAndTerminationEndTheRunWithZero)
{
    for (const auto& [sig, origin] : {std::pair{SIGINT, "signal_sigint"}, std::pair{SIGTERM, "signal_sigterm"}}) {
        const fs::path dir = core_bus_test::make_temp_dir("game_signals");
        const Stopped s = run_and_signal(dir, sig);
        ASSERT_TRUE(s.running) << "the game never presented frames";
        EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << origin << " status " << s.status;
        EXPECT_EQ(check(dir, origin), 0) << origin;
        fs::remove_all(dir);
    }
}

TEST(GameSignals, FaultSignalsSentByAnotherProcessEndTheRunAsTheirDefault)
{
    for (const int sig : {SIGSEGV, SIGFPE}) {
        SCOPED_TRACE(sig);
        const fs::path dir = core_bus_test::make_temp_dir("game_fault_signals");
        const Stopped s = run_and_signal(dir, sig);
        ASSERT_TRUE(s.running) << "the game never presented frames";
        EXPECT_TRUE(WIFSIGNALED(s.status) && WTERMSIG(s.status) == sig) << "status " << s.status;
        EXPECT_EQ(run_python(dir, "import json\n"
                                  "d = json.load(open('psx_last_run_report.json'))\n"
                                  "assert d['reason'] == 'signal_" +
                                      std::to_string(sig) +
                                      "', d['reason']\n"
                                      "assert 'seh' not in d and d['frame'] > 30\n"),
                  0);
        fs::remove_all(dir);
    }
}

// The run report of an earlier run is gone from the moment this run installs its handlers: a run
// killed outright (which writes no report) leaves an empty file, never the earlier run's words.
TEST(GameSignals, AnEarlierRunsReportIsEmptiedAtStartUp)
{
    const fs::path dir = core_bus_test::make_temp_dir("game_report_emptied");
    std::ofstream(dir / "psx_last_run_report.json") << "{\"reason\": \"an earlier run\"}\n";
    const Stopped s = run_and_signal(dir, SIGKILL);
    ASSERT_TRUE(s.running) << "the game never presented frames";
    EXPECT_TRUE(WIFSIGNALED(s.status) && WTERMSIG(s.status) == SIGKILL) << "status " << s.status;
    std::error_code ec;
    EXPECT_EQ(fs::file_size(dir / "psx_last_run_report.json", ec), 0u);
    EXPECT_FALSE(ec) << ec.message();
    fs::remove_all(dir);
}

}  // namespace
