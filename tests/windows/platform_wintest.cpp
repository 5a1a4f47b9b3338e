// The Win32 platform layer under wine: child command lines, job objects, shard libraries, the
// fault handler and the console stop events. The program starts itself as the child in each case
// (a first argument "--child-..." picks what the child does).
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "platform/crash_signals.h"
#include "platform/file_lock.h"
#include "platform/job.h"
#include "platform/modules.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/signals.h"

#ifndef PSX_TEST_SHARD_DLL
#error "PSX_TEST_SHARD_DLL must name the test library"
#endif

namespace {

std::string read_all(int fd)
{
    std::string out;
    char buf[4096];
    for (long n; (n = psx_job_read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
}

// Runs this program as a job with the given arguments; its output and status.
int run_self(const std::vector<std::string>& args, std::string* out)
{
    std::vector<const char*> argv{psx_platform_executable_path()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int fd = -1;
    const long pid = psx_job_start(argv.data(), nullptr, nullptr, &fd);
    if (pid < 0) return -1000;
    const std::string text = read_all(fd);
    psx_job_close_fd(fd);
    if (out) *out = text;
    return psx_job_wait(pid);
}

std::filesystem::path temp_dir(const char* tag)
{
    auto d = std::filesystem::temp_directory_path() / (std::string("psx_win_") + tag + "_" +
                                                       std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

TEST(WinProcess, ArgumentsArriveWhole)
{
    // Blanks, quotes, backslashes before quotes and at the end, an empty argument, and text
    // outside the ANSI code page (UTF-8 through the wide-character calls).
    const std::vector<std::string> args = {"--child-echo", "plain", "two words", "say \"hi\"", "C:\\dir with space\\",
                                           "back\\\\slash\\\"quote", "", "tab\there", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"};
    std::string out;
    ASSERT_EQ(run_self(args, &out), 0);
    std::string want;
    for (size_t i = 1; i < args.size(); ++i) want += "[" + args[i] + "]\n";
    EXPECT_EQ(out, want);
}

TEST(WinProcess, ClosingTheJobKillsTheTree)
{
    const auto dir = temp_dir("job");
    const std::string pid_file = (dir / "grandchild.pid").string();
    const char* argv[] = {psx_platform_executable_path(), "--child-tree", pid_file.c_str(), nullptr};
    int fd = -1;
    const long pid = psx_job_start(argv, nullptr, nullptr, &fd);
    ASSERT_GT(pid, 0);
    long grandchild = 0;
    for (int i = 0; i < 400 && !grandchild; ++i) {
        Sleep(25);
        std::ifstream f(pid_file);
        f >> grandchild;
    }
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(psx_process_alive(pid), 1);
    EXPECT_EQ(psx_process_alive(grandchild), 1);
    psx_job_kill(pid);
    EXPECT_EQ(psx_job_wait(pid), 137);
    psx_job_close_fd(fd);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = psx_process_alive(grandchild) == 0;
        if (!gone) Sleep(25);
    }
    EXPECT_TRUE(gone) << "the grandchild outlived its job";
    std::filesystem::remove_all(dir);
}

TEST(WinModules, LibraryLoadsAndRunsAndAWriterKeepsItOut)
{
    EXPECT_STREQ(PSX_MODULE_SUFFIX, ".dll");
    EXPECT_STREQ(PSX_MODULE_ARCH, "win-x64");
    const auto dir = temp_dir("mod");
    const auto dll = dir / ("12345678_9ABCDEF0" PSX_MODULE_SUFFIX);
    std::filesystem::copy_file(PSX_TEST_SHARD_DLL, dll);
    char why[256];
    PsxModule* m = psx_module_open(dll.string().c_str(), why, sizeof why);
    ASSERT_NE(m, nullptr) << why;
    auto answer = reinterpret_cast<int (*)(int)>(psx_module_symbol(m, "psx_test_shard_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(4), 13);
    EXPECT_EQ(psx_module_symbol(m, "no_such_export"), nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < psx_module_export_count(m); ++i) names.push_back(psx_module_export_name(m, i));
    EXPECT_EQ(names, (std::vector<std::string>{"psx_test_shard_answer", "psx_test_shard_name"}));
    // While it is loaded nobody may open it for writing or rename it.
    HANDLE w = CreateFileW(dll.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    psx_module_close(m);

    // Another holder with the file open for writing: refused with a message.
    const auto other = dir / ("12345678_0FEDCBA9" PSX_MODULE_SUFFIX);
    std::filesystem::copy_file(PSX_TEST_SHARD_DLL, other);
    HANDLE h = CreateFileW(other.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(psx_module_open(other.string().c_str(), why, sizeof why), nullptr);
    EXPECT_STREQ(why, "is held open for writing by another process");
    CloseHandle(h);
    m = psx_module_open(other.string().c_str(), why, sizeof why);
    EXPECT_NE(m, nullptr) << why;
    psx_module_close(m);
    std::filesystem::remove_all(dir);
}

TEST(WinCrash, AccessViolationReportsTheModuleOffset)
{
    std::string out;
    const int rc = run_self({"--child-crash"}, &out);
    EXPECT_NE(rc, 0);
    uintptr_t off = 0, fault = 0;
    int access = -9;
    char module[512] = {};
    ASSERT_EQ(std::sscanf(out.c_str(), "fault module=%511s offset=%llx addr=%llx access=%d", module,
                          reinterpret_cast<unsigned long long*>(&off), reinterpret_cast<unsigned long long*>(&fault),
                          &access),
              4)
        << out;
    EXPECT_NE(std::strstr(module, "win_platform_wintest.exe"), nullptr) << module;
    EXPECT_GT(off, 0u);
    EXPECT_EQ(fault, 0x10u);
    EXPECT_EQ(access, 1) << "a write";
}

// The console's own events need a console; a job's child has none, so this raises the C runtime's
// signal, which takes the same road (win_demo_headless sends the console event: wine turns the
// SIGINT it gets into Ctrl+C).
TEST(WinSignals, StopRequestsAreRecordedAndALaterOneEndsWithStatusZero)
{
    std::string out;
    EXPECT_EQ(run_self({"--child-stop"}, &out), 0);
    EXPECT_EQ(out, "stop 15 hook 15/1\nstill running\nhook 2/2\n");
}

// Spins until told to stop; its own function, so that a sample's pc can be placed in it.
std::atomic<int> s_spin_stop{0};
__attribute__((noinline)) void spin_until_stopped()
{
    while (!s_spin_stop.load(std::memory_order_relaxed)) asm volatile("" ::: "memory");
}
__attribute__((noinline)) void spin_caller()
{
    spin_until_stopped();
    asm volatile("" ::: "memory");  // keeps the call a call, with a return address into this function
}

// Samples of this thread from another one (SuspendThread, GetThreadContext, StackWalk64): the
// pc lies in the spinning function and the walk goes on into this program's frames.
TEST(WinSampler, SamplesOfTheRecordedThreadShowWhereItRuns)
{
    ASSERT_EQ(psx_platform_thread_sampler_init(), 0);
    EXPECT_EQ(psx_platform_on_sampled_thread(), 1);
    uintptr_t frames[32], sp = 0;
    EXPECT_EQ(psx_platform_thread_sample(frames, 32, &sp, 100), -1) << "the recorded thread cannot sample itself";
    const uintptr_t spin = reinterpret_cast<uintptr_t>(&spin_until_stopped);
    const uintptr_t caller = reinterpret_cast<uintptr_t>(&spin_caller);
    int in_spin = 0, walked_into_caller = 0, in_module = 0, taken = 0;
    s_spin_stop = 0;
    std::thread sampler([&] {
        EXPECT_EQ(psx_platform_on_sampled_thread(), 0);
        for (int i = 0; i < 40; ++i) {
            Sleep(2);
            uintptr_t f[32], fsp = 0;
            const int n = psx_platform_thread_sample(f, 32, &fsp, 100);
            if (n <= 0) continue;
            ++taken;
            if (f[0] >= spin && f[0] < spin + 64) ++in_spin;
            for (int k = 1; k < n; ++k)
                if (f[k] > caller && f[k] < caller + 64) ++walked_into_caller;
            const char* path = "";
            uintptr_t base = 0;
            if (psx_platform_module_of(f[0], &path, &base) && std::strstr(path, "win_platform_wintest.exe")) ++in_module;
            EXPECT_NE(fsp, 0u);
        }
        s_spin_stop = 1;
    });
    spin_caller();
    sampler.join();
    EXPECT_EQ(taken, 40);
    EXPECT_GE(in_spin, 30) << "of " << taken;
    EXPECT_GE(walked_into_caller, 30) << "of " << taken;
    EXPECT_GE(in_module, 30) << "of " << taken;
}

// A path outside the ANSI code page given on the command line: the program's narrow argv holds
// it as UTF-8 (the programs' manifest makes UTF-8 their code page) and the C runtime's fopen
// creates the file under that very name.
TEST(WinPaths, UnicodeArgumentReachesNarrowFileCallsIntact)
{
    const auto dir = temp_dir("utf8") / L"d\u00e9j\u00e0 \u65e5\u672c";
    std::filesystem::create_directories(dir);
    const auto file = dir / L"\u00e9t\u00e9_\u041a\u0438\u0435\u0432.txt";
    const std::u8string u8 = file.u8string();
    const std::string utf8(u8.begin(), u8.end());
    std::string out;
    ASSERT_EQ(run_self({"--child-narrow", utf8}, &out), 0) << out;
    EXPECT_EQ(out, "acp 65001\narg [" + utf8 + "]\nwritten\n");
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "from the child");
    in.close();
    std::filesystem::remove_all(dir.parent_path());
}

// UTF-8 text of a path beyond the ANSI code page becomes the wide path it names and back, so that
// a file made through the filesystem calls is found again by its name as listed; text that is not
// UTF-8 gives a path rather than an exception.
TEST(WinPaths, PathTextIsUtf8BothWays)
{
    const std::string name = "d\xc3\xa9j\xc3\xa0_\xe6\x97\xa5";  // "déjà_日" in UTF-8
    EXPECT_EQ(psx_path(name).native(), std::wstring(L"d\u00e9j\u00e0_\u65e5"));
    EXPECT_NE(std::filesystem::path(name).native(), psx_path(name).native()) << "the library now widens UTF-8";
    EXPECT_EQ(psx_path_text(psx_path(name)), name);
    EXPECT_EQ(psx_path_text(psx_path("")), "");

    const auto dir = temp_dir("pathtext");
    std::filesystem::create_directories(dir);
    const std::string folder = psx_path_text(dir) + "\\" + name;
    std::filesystem::create_directories(psx_path(folder + "\\cards"));
    std::ofstream(psx_path(folder + "\\cards\\card1.mcd")) << "x";
    std::vector<std::string> seen;
    for (const auto& e : std::filesystem::directory_iterator(psx_path(folder))) seen.push_back(psx_path_text(e.path()));
    EXPECT_EQ(seen, std::vector<std::string>{folder + "\\cards"});
    std::FILE* f = std::fopen((folder + "\\cards\\card1.mcd").c_str(), "rb");
    EXPECT_NE(f, nullptr) << "the C runtime's narrow calls name the same file";
    if (f) std::fclose(f);

    const std::string latin1 = "caf\xe9";  // a legacy code page's bytes, not UTF-8
    EXPECT_NO_THROW(EXPECT_FALSE(psx_path(latin1).empty()));
    std::filesystem::remove_all(dir);
}

// A lock file has one holder at a time, in this program or another; the holder's release
// deletes the file, and the next one takes the lock on a new file.
TEST(WinFileLock, OneHolderAtATime)
{
    const auto dir = temp_dir("lock");
    const std::string path = psx_path_text(dir / "card1.mcd.lock");
    PsxFileLock a, b;
    ASSERT_EQ(psx_file_lock_take(&a, path.c_str()), PSX_FILE_LOCK_TAKEN);
    EXPECT_TRUE(std::filesystem::is_regular_file(psx_path(path)));
    std::string out;
    EXPECT_EQ(run_self({"--child-lock", path}, &out), 0) << out;
    EXPECT_EQ(out, "result " + std::to_string(PSX_FILE_LOCK_HELD) + "\n");
    EXPECT_EQ(psx_file_lock_take(&b, path.c_str()), PSX_FILE_LOCK_HELD);
    psx_file_lock_release(&a);
    EXPECT_FALSE(std::filesystem::exists(psx_path(path)));
    EXPECT_EQ(run_self({"--child-lock", path}, &out), 0) << out;
    EXPECT_EQ(out, "result " + std::to_string(PSX_FILE_LOCK_TAKEN) + "\n");
    EXPECT_FALSE(std::filesystem::exists(psx_path(path))) << "the child gave its lock up";
    ASSERT_EQ(psx_file_lock_take(&b, path.c_str()), PSX_FILE_LOCK_TAKEN);
    psx_file_lock_release(&b);
    PsxFileLock none;
    EXPECT_EQ(psx_file_lock_take(&none, psx_path_text(dir / "missing" / "x.lock").c_str()), PSX_FILE_LOCK_UNAVAILABLE);
    std::filesystem::remove_all(dir);
}

TEST(WinArchiveNames, NamesWithAnotherMeaningOnWindowsAreRefused)
{
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"manifest.toml", true},       {"data/level 1.bin", true},  {"console/readme.txt", true},
        {"docs/COM10.txt", true},      {"file:stream", false},      {"dir/name.txt:ads", false},
        {"CON", false},                {"nul.txt", false},          {"sub/Aux.bin", false},
        {"LPT1", false},               {"com9.dat", false},         {"CONIN$", false},
        {"trailing.", false},          {"trailing ", false},        {"dir./file.bin", false},
        {"con.d/readme.txt", false},   {"NUL .txt", false},
        {"C:/abs.bin", false},         {"../up.bin", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PSXVarnokV4::safe_archive_name(c.name), c.ok) << c.name;
}

// ---- the child's side ----
void on_fault(const PsxFaultInfo* f)
{
    const char* path = "";
    uintptr_t base = 0;
    psx_platform_module_of(f->pc, &path, &base);
    char line[768];
    const int n = std::snprintf(line, sizeof line, "fault module=%s offset=%llx addr=%llx access=%d\n", path,
                                static_cast<unsigned long long>(f->pc - base),
                                static_cast<unsigned long long>(f->fault_addr), f->access);
    psx_platform_file_write(1, line, size_t(n));
    psx_platform_exit_now(3);
}

int s_hook_sig = 0, s_hook_count = 0;
void on_stop(int sig, int count)
{
    if (count >= 2) {
        std::printf("hook %d/%d\n", sig, count);
        std::fflush(stdout);
        return;
    }
    s_hook_sig = sig;
    s_hook_count = count;
}

int child(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string mode = argv[1];
    if (mode == "--child-echo") {
        // The wide command line, split by the C runtime's own rules.
        int n = 0;
        wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
        for (int i = 2; i < n; ++i) {
            char buf[1024];
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, buf, sizeof buf, nullptr, nullptr);
            std::printf("[%s]\n", buf);
        }
        return 0;
    }
    if (mode == "--child-tree" && argc > 2) {
        // Starts a grandchild that sleeps, writes its id, then waits to be killed.
        const char* gargv[] = {psx_platform_executable_path(), "--child-sleep", nullptr};
        int fd = -1;
        const long g = psx_job_start(gargv, nullptr, nullptr, &fd);
        std::ofstream(argv[2]) << g;
        Sleep(60000);
        return 0;
    }
    if (mode == "--child-narrow" && argc > 2) {
        std::printf("acp %u\narg [%s]\n", GetACP(), argv[2]);
        if (FILE* f = std::fopen(argv[2], "wb")) {
            std::fputs("from the child", f);
            if (std::fclose(f) == 0) std::printf("written\n");
        }
        return 0;
    }
    if (mode == "--child-lock" && argc > 2) {
        PsxFileLock l;
        std::printf("result %d\n", static_cast<int>(psx_file_lock_take(&l, argv[2])));
        psx_file_lock_release(&l);
        return 0;
    }
    if (mode == "--child-sleep") {
        Sleep(60000);
        return 0;
    }
    if (mode == "--child-crash") {
        psx_platform_install_fault_handlers(on_fault, nullptr);
        volatile uintptr_t where = 0x10;  // not a constant: the compiler keeps the store
        *reinterpret_cast<volatile int*>(where) = 1;
        return 0;
    }
    if (mode == "--child-stop") {
        psx_platform_install_stop_signals();
        psx_platform_set_stop_hook(on_stop);
        std::raise(SIGTERM);
        std::printf("stop %d hook %d/%d\n", psx_platform_stop_requested(), s_hook_sig, s_hook_count);
        std::fflush(stdout);
        std::raise(SIGINT);  // at once: the same request
        std::printf("still running\n");
        std::fflush(stdout);
        Sleep(PSX_STOP_REPEAT_MS + 200);
        std::raise(SIGINT);  // later: the end, with status 0
        std::printf("not ended\n");
        return 1;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--child-", 8) == 0) return child(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
