// The debug server against requests that once froze the game, replaced a user's file, wrote
// invalid JSON or held other clients up, with the demo running: a Python client (standard
// library JSON parser) sends them over TCP while the boot goes on, and after each one checks that
// the game's frame counter still advances and the server still answers. Three rounds: the faults,
// the size cap (lowered here so that the demo's own traces pass it), and a seeded fuzz of random
// members over every real command name. Apart from them, a child process of this test serves the
// demo while a client trickles a request line, and a stop signal must still end it at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/sched/scheduler.h"
#include "core/timing/cycles.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/fatal.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"
#include "platform/net/socket.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "state/state.h"
#include "support/open_bios_boot.h"
#include "support/test_files.h"
#include "serving_child.h"

namespace {

namespace fs = std::filesystem;

// The demo writes its save on the card before this frame; the rounds start after it.
constexpr uint64_t kStartFrame = 160;
constexpr uint32_t kDemoBios = 0x0B105EEDu, kDemoEntry = 0x80010000u;

fs::path s_dir;
unsigned s_port = 0;
bool s_history_at_init = false, s_evcb_at_init = false, s_focus_at_init = false;

struct Round {
    Round(const char* n, std::string a) : name(n), args(std::move(a)) {}
    const char* name;
    std::string args;  // more client arguments
    int rc = -1;
    std::string out;
};
std::vector<Round> s_rounds;
size_t s_round = 0;
bool s_round_running = false;
std::atomic<bool> s_client_done{false};
std::thread s_client;
std::atomic<uint64_t> s_last_vblank_ms{0};
std::atomic<bool> s_finished{false};
size_t s_cap = 0;

uint64_t now_ms()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void start_client(Round& r)
{
    s_client_done = false;
    s_client = std::thread([&r] {
        const std::string port = std::to_string(s_port), dir = s_dir.string();
        std::vector<const char*> argv = {PYTHON3_BIN, FAULTS_CLIENT_PY, port.c_str(), dir.c_str(), r.name, r.args.c_str(),
                                         nullptr};
        std::vector<char> out(1 << 16);
        r.rc = psx_platform_run(argv.data(), nullptr, 400.0, out.data(), out.size());
        r.out = out.data();
        s_client_done = true;
    });
}

// Sizes the cap below what the demo's traces hold by now, so that the listings must stop at it.
std::string truncate_args()
{
    const SioTraceRecord* ring = nullptr;
    uint32_t h = 0;
    const uint32_t trace = sio_get_trace(&ring, &h);
    const SioIrqRecord* irq = nullptr;
    const uint32_t irqs = sio_get_irq_ring(&irq, &h);
    // Each listed byte-trace entry takes well over 100 bytes; a cap of 20 bytes per entry cannot
    // hold them, nor one whole card as hex (262,144 bytes). (The demo raises few SIO interrupts:
    // their listings may fit whole.)
    s_cap = 4096 + static_cast<size_t>(trace) * 20;
    if (s_cap > 200000) s_cap = 200000;
    dbgsrv::set_reply_limit(s_cap);
    return std::to_string(s_cap) + " " + std::to_string(trace) + " " + std::to_string(irqs);
}

void on_vblank(uint64_t)
{
    debug_server_record_frame();
    s_last_vblank_ms = now_ms();
    if (s_frame_count < kStartFrame || s_finished) return;
    if (s_round_running) {
        if (!s_client_done) return;
        s_client.join();
        s_round_running = false;
        dbgsrv::set_reply_limit(0);
        ++s_round;
    }
    if (s_round == s_rounds.size()) {
        s_finished = true;
        psx_request_return_to_lobby();
        return;
    }
    Round& r = s_rounds[s_round];
    if (std::string(r.name) == "truncate") r.args = truncate_args();
    s_round_running = true;
    start_client(r);
}

class FAULTS_FIXTURE : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test_files::fresh_temp_dir("psx_dbgflt_", "server");
        fs::current_path(s_dir);
        fs::create_directories(s_dir / "cards");
        static const std::string card = (s_dir / "cards" / "card1.mcd").string();
        MemcardSlotPaths paths{card.c_str(), 1, nullptr, 0};
        memcard_init_slots((s_dir / "cards").c_str(), &paths);
        memcard_flush_all();
        savestate_set_disc_scope(0);
        savestate_configure((s_dir / "states").string().c_str(), kDemoBios, kDemoEntry, "openbios", 0);
        fs::create_directories(savestate_dir());
        std::ofstream(fs::path(savestate_dir()) / "state_0B105EED_slot01.pst") << "a state";
        std::ofstream(fs::path(savestate_dir()) / "state_0B105EED_slot01.png") << "its thumbnail";
        for (const char* f : {"settings.toml", "keybinds.ini", "input.ini", "config.ini", "demo.toml", "bios.cfg",
                              "disc.cfg", "rom.cfg", "loose.mcr", "old.pst"})
            std::ofstream(s_dir / f) << "user text of " << f << "\n";
        fs::create_directories(s_dir / "sub");
        fs::create_directories(s_dir / "a_folder.csv");
        std::error_code ec;
        fs::create_symlink(s_dir / "cards" / "card1.mcd", s_dir / "card_link.png", ec);
        // The disc boots from a copy here, so that a command that wrongly wrote through the links
        // could not damage the build's image.
        fs::create_directories(s_dir / "disc");
        static const std::string cue = (s_dir / "disc" / fs::path(DEMO_DISC_CUE).filename()).string();
        fs::copy_file(DEMO_DISC_CUE, cue);
        fs::copy_file(fs::path(DEMO_DISC_CUE).replace_extension(".bin"), fs::path(cue).replace_extension(".bin"));
        fs::create_symlink(cue, s_dir / "disc_link.png", ec);
        fs::create_symlink(fs::path(cue).replace_extension(".bin"), s_dir / "disc_bin_link.png", ec);
        // The running game's other files, as start-up names them: the BIOS image, the game's
        // program file and a second disc of its set (a cue sheet and its track), and the program
        // itself (reached through a link, since the path rule refuses an absolute path).
        fs::create_directories(s_dir / "bios");
        fs::create_directories(s_dir / "game");
        for (const char* f : {"bios/SCPH1001.BIN", "game/DEMO.EXE", "disc/b.bin"})
            std::ofstream(s_dir / f) << "user bytes of " << f << "\n";
        std::ofstream(s_dir / "disc" / "b.cue") << "FILE \"b.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        fs::create_symlink(fs::read_symlink("/proc/self/exe"), s_dir / "program_link.png", ec);
        static const char* const kDiscSet[] = {cue.c_str(), "disc/b.cue"};
        debug_server_set_game_files("bios/SCPH1001.BIN", "game/DEMO.EXE", kDiscSet, 2);
        {
            std::ofstream names(s_dir / "commands.txt");
            for (const dbgsrv::Command* c = dbgsrv::kCommands; c->name; ++c) names << c->name << "\n";
        }
        {
            // The user's files as the client names them, relative to the working folder.
            std::ofstream users(s_dir / "user_files.txt");
            for (const char* f : {"cards/card1.mcd", "./cards/card1.mcd", "cards//card1.mcd", "card_link.png",
                                  "disc_link.png", "disc_bin_link.png", "settings.toml", "keybinds.ini", "input.ini",
                                  "config.ini", "demo.toml", "bios.cfg", "disc.cfg", "rom.cfg", "loose.mcr", "old.pst"})
                users << f << "\n";
            for (const char* f : {"state_0B105EED_slot01.pst", "state_0B105EED_slot01.png"})
                users << fs::relative(fs::path(savestate_dir()) / f, s_dir).string() << "\n";
            users << fs::relative(cue, s_dir).string() << "\n"
                  << fs::relative(fs::path(cue).replace_extension(".bin"), s_dir).string() << "\n";
            // The running game's files start-up names, refused as the others are.
            std::ofstream games(s_dir / "game_files.txt");
            for (const char* f : {"bios/SCPH1001.BIN", "game/DEMO.EXE", "disc/b.cue", "disc/b.bin", "program_link.png"})
                games << f << "\n";
        }
        // FAULT_ROUNDS: "faults truncate", or "fuzz SEED COUNT" (the fuzz also reads the server's
        // sources for the member names each command reads).
        const std::string rounds = FAULT_ROUNDS;
        if (rounds.rfind("fuzz", 0) == 0)
            s_rounds = {{"fuzz", rounds.substr(5) + " " + SERVER_SOURCES}};
        else
            s_rounds = {{"faults", ""}, {"truncate", ""}};
        for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
            debug_server_init(static_cast<int>(20000 + (getpid() * 13 + attempt * 139) % 30000));
        s_port = debug_server_bound_port();
        s_history_at_init = dbgsrv::frame_history() != nullptr;
        s_evcb_at_init = dbgsrv::s_evcb_ring != nullptr;
        s_focus_at_init = dbgsrv::s_call_focus != nullptr && dbgsrv::s_wtrace_boot != nullptr &&
                          dbgsrv::s_wtrace_all != nullptr && dbgsrv::s_wtrace_trans != nullptr;
        // A request that freezes the emulation thread stops the VBLANKs: fail at once with the
        // client's words instead of waiting for the test's time-out.
        s_last_vblank_ms = now_ms();
        std::thread([] {
            while (!s_finished) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                if (!s_finished && now_ms() - s_last_vblank_ms > 60000) {
                    std::fprintf(stderr, "the game stopped: no VBLANK for 60 s in round %zu\n", s_round);
                    if (s_round < s_rounds.size() && s_client_done) std::fprintf(stderr, "%s", s_rounds[s_round].out.c_str());
                    std::fflush(nullptr);
                    _exit(3);
                }
            }
        }).detach();
        static CPUState ctx;
        BootHarnessOptions o = open_bios_boot_options(cue.c_str());
        o.cycle_limit = 4'000'000'000'000ull;  // the rounds end the run
        o.on_vblank = on_vblank;
        debug_server_set_cpu(&ctx);
        result = boot_harness_run(&ctx, o);
        s_finished = true;
    }
    static void TearDownTestSuite()
    {
        if (s_client.joinable()) s_client.join();
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(s_dir);
    }
    static BootHarnessResult result;
};
BootHarnessResult FAULTS_FIXTURE::result;

// One test, so that the boot runs once: the buffers made at the start, then every round.
TEST_F(FAULTS_FIXTURE, EveryRoundKeepsTheGameRunning)
{
    ASSERT_NE(s_port, 0u) << "no port could be bound";
    EXPECT_TRUE(s_history_at_init);
    EXPECT_TRUE(s_evcb_at_init);
    EXPECT_TRUE(s_focus_at_init);
    ASSERT_TRUE(result.activated);
    ASSERT_EQ(s_round, s_rounds.size()) << "frames " << result.frames;
    for (const Round& r : s_rounds) {
        EXPECT_EQ(r.rc, 0) << r.name << ":\n" << r.out;
        std::printf("%s", r.out.c_str());
    }
}

// ---- a stop signal while a client trickles its request line --------------------------------

bool fuzz_binary() { return std::string(FAULT_ROUNDS).rfind("fuzz", 0) == 0; }

TEST(DebugServerStopChild, ServesUntilStopped)
{
    const char* dir = std::getenv("PSX_DBG_STOP_DIR");
    if (!dir) GTEST_SKIP() << "run by DebugServerStop";
    fs::current_path(dir);
    psx_crash_trace_install_handlers();  // the console stop signals among them
    // A line deadline far beyond the parent's wait: only the stop's own wake can end the read.
    dbgsrv::set_line_deadline(600000);
    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 13 + attempt * 139) % 30000));
    {
        std::ofstream f("port.tmp");
        f << debug_server_bound_port() << "\n";
    }
    fs::rename("port.tmp", "port");
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 40'000'000'000ull;
    // As the front end does at each presented frame: the stop request ends the run.
    o.on_vblank = [](uint64_t) {
        if (psx_platform_stop_requested()) psx_request_return_to_lobby();
    };
    debug_server_set_cpu(&ctx);
    boot_harness_run(&ctx, o);
    if (!psx_platform_stop_requested()) std::_Exit(3);  // the run ended without the stop
    debug_server_shutdown();
    std::fflush(nullptr);
    std::exit(0);
}

TEST(DebugServerStop, SigtermWhileAClientTricklesEndsTheRunWithStatus0)
{
    if (fuzz_binary()) GTEST_SKIP() << "run by the faults binary";
    const fs::path dir = test_files::fresh_temp_dir("psx_dbgstop_", "stop");
    std::string port;
    const pid_t pid = dbg_test::spawn_serving_child("DebugServerStopChild.ServesUntilStopped", "PSX_DBG_STOP_DIR", dir, port);
    ASSERT_NE(pid, 0);
    ASSERT_FALSE(port.empty());
    ASSERT_NE(port, "0");
    // The client: a request line, one byte every 50 ms, never ended; the server's stop closes it.
    const PsxSocket c = psx_net_connect_loopback(static_cast<unsigned>(std::stoul(port)));
    ASSERT_NE(c, PSX_SOCKET_INVALID);
    std::atomic<bool> stop_trickle{false}, closed{false};
    std::thread trickle([&] {
        const char line[] = "{\"cmd\":\"frame\",\"id\":1,\"pad\":\"";
        for (size_t i = 0; !stop_trickle; ++i) {
            const char b = i < sizeof line - 1 ? line[i] : 'x';
            if (psx_net_send(c, &b, 1) != 1) {
                closed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // well into the line
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // One stop request only: a second signal would force the end with status 0 on its own.
    int status = 0;
    pid_t done = 0;
    for (int k = 0; k < 600 && done == 0; ++k) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // No reply came to the unfinished line.
    psx_net_set_recv_timeout(c, 10000);
    char b[64];
    const long got = psx_net_recv(c, b, sizeof b);
    stop_trickle = true;
    trickle.join();
    psx_net_close(c);
    ASSERT_EQ(done, pid) << "the run was still going 30 s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LE(got, 0) << "a reply to an unfinished line";
    fs::remove_all(dir);
}

}  // namespace
