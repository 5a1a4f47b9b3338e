// Freeze watchdog: wedge classification and the dump policy over hand-made sample rings, and a
// child whose main thread first presents too few frames, then none, so the heartbeat thread
// writes a slow-frames dump and then a hard-freeze dump with the main thread's stack.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "diagnostics/diag_internal.h"
#include "diagnostics/fatal.h"
#include "diagnostics/freeze_watchdog.h"
#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "gpu/gpu.h"
#include "support/core_bus_bios.h"
#include "support/sched_machine.h"

namespace fs = std::filesystem;

namespace {

// 20 samples: the oldest and the newest differ by the given frames and re-entry blocks.
void fill_ring(uint64_t frames, uint64_t reentries, bool spin)
{
    diag::s_ring_count = 20;
    diag::s_ring_head = 20;
    for (int i = 0; i < 20; ++i) {
        diag::HeartbeatSample& s = diag::s_ring[i];
        s = {};
        s.frame = 1000 + frames * static_cast<uint64_t>(i) / 19;
        s.reentry_blocks = reentries * static_cast<uint64_t>(i) / 19;
        s.func = spin ? 0x80010000u : 0x80010000u + static_cast<uint32_t>(i);
        s.dirty_insns = spin ? 7 : static_cast<uint64_t>(i);
    }
}

TEST(FreezeClassify, Table)
{
    struct Case {
        uint64_t frames, reentries;
        bool spin;
        unsigned kind;
    } cases[] = {
        {0, 0, false, FREEZE_HARD},
        {5, 0, false, FREEZE_SLOW_FRAMES},
        {100, 2000099, false, FREEZE_NONE},  // 20,000 per frame is not a storm
        {100, 2000100, false, FREEZE_REENTRY_STORM},
        {100, 0, true, FREEZE_SPIN},
        {60, 0, false, FREEZE_NONE},
    };
    for (const Case& c : cases) {
        fill_ring(c.frames, c.reentries, c.spin);
        EXPECT_EQ(freeze_heartbeat_classify(), c.kind) << c.frames << " " << c.reentries;
    }
    diag::s_ring_count = 19;
    EXPECT_EQ(freeze_heartbeat_classify(), 0u);
    diag::s_ring_count = diag::s_ring_head = 0;
}

TEST(FreezeDumpPolicy, EpisodesClassesAndFailures)
{
    FreezeDumpPolicy p{};
    // A slow episode dumps once; turning into a hard freeze dumps once more.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.dumps_written, 2u);
    // 20 healthy samples end the episode; the classes stay spent and later events are counted.
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, FREEZE_NONE, 0);
    EXPECT_EQ(p.in_episode, 0u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
    // A fatal stop freezes the policy.
    FreezeDumpPolicy before = p;
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SPIN, 1), 0);
    EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0);

    // Three failed dumps of one class disable it; each failure retries at once.
    FreezeDumpPolicy q{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_SPIN, 0), 1);
        freeze_dump_policy_record_result(&q, 0);
    }
    EXPECT_EQ(q.dumps_failed, 3u);
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_SPIN, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_HARD, 0), 1);  // the other class is untouched
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, FREEZE_HARD, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&q, 9, 0), 0);
}

TEST(FreezeDump, PathFormat)
{
    char buf[128];
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    EXPECT_EQ(freeze_dump_format_path(buf, 20, "psx-runtime", 1700000000, 3), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 1, 0), 0);
}

// The dump carries the presenter's slow-present guard as it stands: its count and whether it
// turned vsync off.
TEST(FreezeDump, CarriesTheSlowPresentGuard)
{
    const fs::path old = fs::current_path();
    const fs::path dir = core_bus_test::make_temp_dir("freeze_present");
    fs::current_path(dir);
    const int32_t slow = g_present_slow_count;
    const bool off = g_present_vsync_disabled;
    const uint32_t kind = diag::s_last_wedge_kind;
    struct Case {
        int32_t slow;
        bool off;
    } cases[] = {{2, false}, {3, true}};
    for (const Case& c : cases) {
        g_present_slow_count = c.slow;
        g_present_vsync_disabled = c.off;
        diag::s_last_wedge_kind = 4;
        EXPECT_EQ(freeze_dump_write(1700000000u + static_cast<uint64_t>(c.slow), 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0),
                  1);
        const std::string name = "psx_freeze_dump_" + std::string(diag::s_backend) + "_" +
                                 std::to_string(1700000000 + c.slow) + "_";
        fs::path file;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(name, 0) == 0) file = e.path();
        ASSERT_FALSE(file.empty()) << name;
        const std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                "k = (d[\"present_slow_count\"], d[\"present_vsync_disabled\"]); assert k == (" +
                                std::to_string(c.slow) + ", " + (c.off ? "1" : "0") +
                                "), k' '" + file.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << c.slow;
    }
    g_present_slow_count = slow;
    g_present_vsync_disabled = off;
    diag::s_last_wedge_kind = kind;
    fs::current_path(old);
    fs::remove_all(dir);
}

std::atomic<int> s_spin_sink{0};

__attribute__((noinline)) void spin_main_thread(double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) s_spin_sink.fetch_add(1, std::memory_order_relaxed);
}

// "automatic_freeze_dumps" of the last heartbeat file, 0 while there is none.
int dumps_written()
{
    std::ifstream in("psx_freeze_heartbeat.json");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("  \"automatic_freeze_dumps\":", 0) == 0) return std::atoi(line.c_str() + 27);
    return 0;
}

std::string test_read(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WatchdogChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        old_ = fs::current_path();
        dir_ = core_bus_test::make_temp_dir("watchdog");
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    int check(const std::string& py)
    {
        std::ofstream(dir_ / "check.py") << "import json, glob, os, subprocess, shutil, sys\n" << py << "\n";
        return std::system(("cd '" + dir_.string() + "' && python3 check.py '" +
                            fs::read_symlink("/proc/self/exe").string() + "'").c_str());
    }
    fs::path old_, dir_;
};

TEST_F(WatchdogChild, SlowFramesThenHardFreezeWriteTwoDumps)
{
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            freeze_heartbeat_start("a-backend-name-of-forty-characters-xxxxx");
            // Two frames a second until the slow-frames dump is out, then no frames at all until
            // the hard-freeze dump is out (phases follow the heartbeat file, not the clock).
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (dumps_written() < 1 && std::chrono::steady_clock::now() < give_up) {
                ++s_frame_count;
                spin_main_thread(0.5);
            }
            while (dumps_written() < 2 && std::chrono::steady_clock::now() < give_up) spin_main_thread(0.2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(check(R"PY(
exe = sys.argv[1]
hb = json.load(open('psx_freeze_heartbeat.json'))
assert hb['backend'] == 'a-backend-name-of-forty-charact', hb['backend']
assert hb['automatic_freeze_dumps'] == 2 and hb['automatic_freeze_dump_limit'] == 2, hb
assert hb['fatal'] is None and len(hb['ring']) >= 20 and hb['cpu']['pc'] == '0x00000000'
dumps = sorted(glob.glob('psx_freeze_dump_a-backend-name-of-forty-charact_*.json'), key=lambda p: int(p.rsplit('_', 1)[1][:-5]))
assert len(dumps) == 2, dumps
slow, hard = (json.load(open(p)) for p in dumps)
assert slow['wedge_kind_name'] == 'slow_frames' and slow['main_stack'] == [], slow['wedge_kind_name']
assert len(slow['main_stack_samples']) == 8
assert hard['wedge_kind_name'] == 'hard_freeze' and hard['main_stack_samples'] == []
assert hard['frame_count'] == hb['frame_count'] > 0 and len(hard['heartbeat_ring']) >= 20
frames = hard['main_stack']
assert frames and frames[0]['depth'] == 0
mine = [f for f in frames if f.get('module') == exe]
assert mine, frames
if shutil.which('addr2line'):
    names = subprocess.run(['addr2line', '-f', '-i', '-C', '-e', exe] + [f['rva'] for f in mine], capture_output=True, text=True).stdout
    assert 'spin_main_thread' in names, names
)PY"),
              0);
}

// A link or hard link planted at the heartbeat's temporary name is removed, not written
// through: the file it reaches keeps its bytes and the heartbeat lands in a file of its own.
TEST_F(WatchdogChild, LinkAtTheTemporaryNameIsNotWrittenThrough)
{
    std::ofstream("settings.toml") << "the user's settings\n";
    std::ofstream("keybinds.ini") << "the user's keys\n";
    fs::create_symlink(dir_ / "settings.toml", "psx_freeze_heartbeat.json.tmp");
    EXPECT_EXIT(
        {
            freeze_heartbeat_start(nullptr);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!fs::is_regular_file(fs::symlink_status("psx_freeze_heartbeat.json")) &&
                   std::chrono::steady_clock::now() < give_up)
                spin_main_thread(0.1);
            // Once more with a hard link planted: the next beat replaces it as well.
            fs::remove("psx_freeze_heartbeat.json");
            fs::create_hard_link("keybinds.ini", "psx_freeze_heartbeat.json.tmp");
            while (!fs::is_regular_file(fs::symlink_status("psx_freeze_heartbeat.json")) &&
                   std::chrono::steady_clock::now() < give_up)
                spin_main_thread(0.1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(test_read("settings.toml"), "the user's settings\n");
    EXPECT_EQ(test_read("keybinds.ini"), "the user's keys\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("psx_freeze_heartbeat.json")));
    EXPECT_EQ(test_read("psx_freeze_heartbeat.json").rfind("{", 0), 0u);
}

TEST_F(WatchdogChild, PausedWatchdogClassifiesNothing)
{
    EXPECT_EXIT(
        {
            freeze_heartbeat_set_paused(1);
            freeze_heartbeat_start(nullptr);
            spin_main_thread(2.3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(check(R"PY(
hb = json.load(open('psx_freeze_heartbeat.json'))
assert hb['backend'] == 'psx-runtime' and hb['ring'] == [] and hb['automatic_freeze_dumps'] == 0
assert not glob.glob('psx_freeze_dump_*')
)PY"),
              0);
}

// A guest that turns interrupts off and spins on one branch: VBLANKs are still presented, but
// the current function, the last store and the interpreted instruction count stand still.
TEST_F(WatchdogChild, GuestSpinningWithoutInterruptsIsASpinFreeze)
{
#if defined(__SANITIZE_ADDRESS__)
    // A spin only reads as one while at least 10 frames pass in the 1.9 s window; the interpreted
    // spin under the sanitizers on a busy machine can fall below that and is rightly called slow.
    GTEST_SKIP() << "frame rate of the sanitizer build too low for the spin window";
#endif
    EXPECT_EXIT(
        {
            static CPUState ctx{};
            sched_test::reset(&ctx);
            sched_test::poke(0x80010000u, {0x40806000u /* mtc0 zero, SR */, 0x1000FFFFu /* b . */, 0u});
            ctx.pc = 0x80010000u;
            gpu_set_vblank_callback(sdl_vblank_present);
            freeze_heartbeat_start("guest-spin");
            std::thread([] {
                for (int i = 0; i < 300 && dumps_written() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::_Exit(dumps_written() >= 1 ? 0 : 5);
            }).detach();
            sched_test::run(&ctx, ~0ull);
            std::_Exit(6);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(check(R"PY(
hb = json.load(open('psx_freeze_heartbeat.json'))
# Frames go on while the guest spins (how many depends on the build's speed).
assert hb['frame_count'] > 0, hb['frame_count']
dumps = glob.glob('psx_freeze_dump_guest-spin_*.json')
assert len(dumps) == 1, dumps
d = json.load(open(dumps[0]))
assert d['wedge_kind'] == 5 and d['wedge_kind_name'] == 'spin_freeze', d['wedge_kind_name']
assert d['main_stack'] == [] and len(d['main_stack_samples']) == 8 and all(d['main_stack_samples'])
r = d['heartbeat_ring']
assert r[-1]['frame'] > r[0]['frame'] and r[-1]['cur_fn'] == r[0]['cur_fn'] and r[-1]['store_pc'] == r[0]['store_pc']
)PY"),
              0);
}

}  // namespace
