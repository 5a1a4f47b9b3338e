// Savestates and rewind on the running demo: a slot saved mid-run and loaded into a fresh boot
// restores the same machine (equal digests) and the next 300 frames and the TTY are those of the
// uninterrupted run; bad states are refused with their reasons while the game goes on; a save
// killed mid-write leaves the old slot; rewind keeps its ring and loading the 10th of 40
// snapshots drops the 30 newer ones. Each case that runs the demo again runs it in a process of
// its own, so every case finds the machine as the reference run left it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/bus/memory.h"
#include "platform/file_sync.h"
#include "state/state.h"
#include "state_demo_run.h"
#include "support/own_process.h"
#include "support/test_files.h"

namespace {

constexpr uint64_t kSaveFrame = 100, kFollow = 300;

struct Notes {
    bool saved = false, loaded = false, load_failed = false;
    size_t index = 0;  // VBLANKs recorded when it happened
    MachineDigest digest{};
    std::string last_error;
};
Notes s_notes;
DemoStateRun* s_current = nullptr;

std::vector<std::pair<PsxFileStep, std::string>> s_steps;
void note_step(PsxFileStep step, const char* path) { s_steps.emplace_back(step, path ? path : ""); }

std::vector<uint8_t> read_file(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void write_file(const std::string& p, const std::vector<uint8_t>& b)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
std::string slot_path(int slot)
{
    char b[600];
    return savestate_slot_path(slot, b, sizeof b) ? b : "";
}

std::string thumb_path(const std::string& pst) { return pst.substr(0, pst.size() - 4) + ".thumb"; }

void configure(const std::string& dir)
{
    savestate_set_disc_scope(0);
    savestate_configure(dir.c_str(), kDemoBios, kDemoEntry, "openbios", 0);
}

// Run A: uninterrupted, with a save at frame 100; ends 300 frames after it.
// Its slot 0 is kept in memory: every test starts from a folder of its own holding a copy, so
// nothing another test wrote or left behind (a staged file of a killed save) is seen.
struct Reference {
    DemoStateRun run;
    size_t save_index = 0;
    MachineDigest at_save{};
    std::vector<uint8_t> slot, thumb;
};
const Reference& reference()
{
    static Reference ref = [] {
        configure(test_tmp_dir("demo_reference"));
        Reference r;
        s_notes = Notes{};
        s_current = &r.run;
        run_demo_with(r.run, [&](uint64_t f) {
            if (f == kSaveFrame) {
                EXPECT_EQ(savestate_request_save(0), 1);
            }
            return !(s_notes.saved && r.run.vram_crc.size() >= s_notes.index + kFollow);
        });
        r.save_index = s_notes.index;
        r.at_save = s_notes.digest;
        r.slot = read_file(slot_path(0));
        r.thumb = read_file(thumb_path(slot_path(0)));
        s_current = nullptr;
        return r;
    }();
    return ref;
}

// The reference run, with the slot layer pointed at a fresh folder of the calling test that
// holds the reference's slot 0 and its thumbnail.
const Reference& reference_in_own_folder()
{
    const Reference& r = reference();
    // Removed when the test process ends (not by the forked writers of the kill test).
    struct Folders {
        pid_t owner = getpid();
        std::vector<std::filesystem::path> made;
        ~Folders()
        {
            std::error_code ec;
            if (getpid() == owner)
                for (const auto& d : made) std::filesystem::remove_all(d, ec);
        }
    };
    static Folders folders;
    folders.made.push_back(
        test_files::fresh_temp_dir("psx_state_demo_", testing::UnitTest::GetInstance()->current_test_info()->name()));
    configure(folders.made.back().string());
    write_file(slot_path(0), r.slot);
    write_file(thumb_path(slot_path(0)), r.thumb);
    return r;
}

}  // namespace

// The front end's hooks, as the slot layer calls them at the safe point.
extern "C" void psx_frontend_on_savestate_notify(int is_load, int, int ok)
{
    if (!is_load && ok && !s_notes.saved) {
        s_notes.saved = true;
        s_notes.digest = machine_digest(g_demo_cpu, savestate_last_save_pc());
        s_notes.index = s_current ? s_current->vram_crc.size() : 0;
    }
    if (is_load && !ok) {
        s_notes.load_failed = true;
        s_notes.last_error = boot_state_last_error();
    }
}
extern "C" void psx_frontend_on_savestate_loaded(void)
{
    s_notes.loaded = true;
    s_notes.digest = machine_digest(g_demo_cpu, g_demo_cpu.pc);
    s_notes.index = s_current ? s_current->vram_crc.size() : 0;
}

TEST(StateDemo, ASlotLoadedIntoAFreshBootContinuesTheSameRun)
{
    const Reference& a = reference_in_own_folder();
    test_files::run_in_own_process([&] {
        ASSERT_TRUE(a.run.activated);
        ASSERT_GT(a.save_index, 0u) << "the save never happened";
        ASSERT_GT(savestate_last_save_pc(), 0u);
        ASSERT_EQ(a.run.vram_crc.size(), a.save_index + kFollow);
        EXPECT_TRUE(savestate_slot_exists(0));

        DemoStateRun b;
        s_notes = Notes{};
        s_current = &b;
        run_demo_with(b, [&](uint64_t f) {
            if (f == 20) {
                EXPECT_EQ(savestate_request_load(0), 1);
            }
            return !(s_notes.loaded && b.vram_crc.size() >= s_notes.index + kFollow);
        });
        s_current = nullptr;
        ASSERT_TRUE(s_notes.loaded) << s_notes.last_error;
        EXPECT_EQ(describe(s_notes.digest), describe(a.at_save))
            << "digest after the load differs from the one at the save";
        ASSERT_EQ(b.vram_crc.size(), s_notes.index + kFollow);
        size_t first_bad = kFollow;
        for (size_t k = 0; k < kFollow && first_bad == kFollow; ++k)
            if (a.run.vram_crc[a.save_index + k] != b.vram_crc[s_notes.index + k]) first_bad = k;
        EXPECT_EQ(first_bad, kFollow) << "frame after the load whose VRAM differs";
        EXPECT_EQ(b.tty, a.run.tty);
    });
}

// An independent reader (Python's struct and zlib) parses the slot file and its thumbnail.
TEST(StateDemo, TheSlotAndThumbnailParseWithAnIndependentReader)
{
    reference_in_own_folder();
    const std::string pst = slot_path(0);
    ASSERT_FALSE(pst.empty());
    const std::string thumb = thumb_path(pst);
    ASSERT_TRUE(std::filesystem::exists(thumb));
    EXPECT_EQ(std::filesystem::file_size(thumb), 49164u);
    char cmd[2048];
    std::snprintf(cmd, sizeof cmd, "python3 '%s' '%s' '%s' %u %u", PST_READER, pst.c_str(), thumb.c_str(), kDemoBios,
                  kDemoEntry);
    EXPECT_EQ(std::system(cmd), 0) << cmd;
}

// Corrupt, truncated and foreign states are refused with their reasons and leave the machine as
// it was; requested during play, the game goes on exactly as the uninterrupted run.
TEST(StateDemo, BadStatesAreRefusedWithReasonsAndTheGameGoesOn)
{
    const Reference& a = reference_in_own_folder();
    test_files::run_in_own_process([&] {
        const std::vector<uint8_t> good = read_file(slot_path(0));
        ASSERT_GT(good.size(), 1000u);
        auto patched = [&](size_t at, uint32_t v) {
            auto b = good;
            std::memcpy(&b[at], &v, 4);
            return b;
        };
        // The RAM section follows the CPU section (16 + 524 raw bytes after the 36-byte header).
        const size_t ram_payload = 36 + 16 + 524 + 16;
        auto corrupt = good;
        for (size_t k = 0; k < 64; ++k) corrupt[ram_payload + 100 + k] ^= 0x5A;
        auto no_dirty = good;  // the dirty bitmap is the last section: 16 + 64 bytes
        no_dirty.resize(good.size() - 80);
        const uint32_t count15 = 15;
        std::memcpy(&no_dirty[28], &count15, 4);

        struct Case {
            const char* what;
            std::vector<uint8_t> data;
            uint32_t bios, entry;
            const char* reason;
        };
        const std::vector<Case> cases = {
            {"35 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 35), kDemoBios, kDemoEntry,
             "missing_or_truncated"},
            {"truncated half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), kDemoBios,
             kDemoEntry, "beyond_data"},
            {"corrupt RAM stream", corrupt, kDemoBios, kDemoEntry, "section=2(ram) inflate_failed"},
            {"another BIOS", good, kDemoBios + 1, kDemoEntry, "bios=0B105EED(want 0B105EEE)"},
            {"another game", good, kDemoBios, 0x80020000u, "entry=80010000(want 80020000)"},
            {"a newer version", patched(4, 8), kDemoBios, kDemoEntry, "version=8(want 7..7)"},
            {"an older version", patched(4, 6), kDemoBios, kDemoEntry, "version=6(want 7..7)"},
            {"another build and BIOS", patched(16, 0x12345678u), kDemoBios + 1, kDemoEntry,
             "bios=0B105EED(want 0B105EEE),codegen_hash=12345678(want E4839529)"},
            {"no dirty bitmap", no_dirty, kDemoBios, kDemoEntry, "section=14(dirty) missing"},
        };
        const MachineDigest before = machine_digest(g_demo_cpu, 0);
        const CPUState cpu_before = g_demo_cpu;
        for (const Case& c : cases) {
            EXPECT_EQ(boot_state_load_buffer(c.data.data(), c.data.size(), c.bios, c.entry, &g_demo_cpu), 0) << c.what;
            EXPECT_NE(std::string(boot_state_last_error()).find(c.reason), std::string::npos)
                << c.what << ": " << boot_state_last_error();
            EXPECT_EQ(describe(machine_digest(g_demo_cpu, 0)), describe(before)) << c.what << " changed the machine";
            EXPECT_EQ(std::memcmp(&g_demo_cpu, &cpu_before, 524), 0) << c.what << " changed the CPU context";
        }
        char reason[256];
        EXPECT_EQ(boot_state_check_buffer(good.data(), 67108865, kDemoBios, kDemoEntry, reason, sizeof reason), 0);
        EXPECT_STREQ(reason, "too_large");

        // During play: loads of three bad slots fail; the frames go on as in the uninterrupted run.
        write_file(slot_path(1), corrupt);
        write_file(slot_path(2), std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 3));
        write_file(slot_path(3), patched(4, 8));
        DemoStateRun c;
        s_notes = Notes{};
        s_current = &c;
        int failures = 0;
        run_demo_with(c, [&](uint64_t f) {
            if (s_notes.load_failed) {
                ++failures;
                s_notes.load_failed = false;
            }
            if (f == 30 || f == 40 || f == 50) {
                EXPECT_EQ(savestate_request_load(static_cast<int32_t>(1 + (f - 30) / 10)), 1);
            }
            return f < kSaveFrame - 2;
        });
        EXPECT_EQ(failures, 3);
        EXPECT_FALSE(s_notes.loaded);
        ASSERT_LE(c.vram_crc.size(), a.run.vram_crc.size());
        for (size_t k = 0; k < c.vram_crc.size(); ++k) ASSERT_EQ(c.vram_crc[k], a.run.vram_crc[k]) << "frame " << k;
    });
}

// A save killed with SIGKILL while it writes leaves the old slot whole and loadable.
TEST(StateDemo, ASaveKilledMidWriteLeavesTheOldSlot)
{
    reference_in_own_folder();
    const std::string path = slot_path(0);
    const std::vector<uint8_t> old = read_file(path);
    ASSERT_GT(old.size(), 1000u);
    for (int round = 0; round < 6; ++round) {
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Keep rewriting the slot with a different machine (one RAM word changed).
            memory_get_ram_ptr()[0x1000] ^= 0xFF;
            for (;;) boot_state_save(&g_demo_cpu, kDemoBios, kDemoEntry, path.c_str());
        }
        usleep(static_cast<useconds_t>(3000 + round * 7000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::vector<uint8_t> now = read_file(path);
        char reason[256];
        ASSERT_EQ(boot_state_check_buffer(now.data(), now.size(), kDemoBios, kDemoEntry, reason, sizeof reason), 1)
            << "round " << round << ": " << reason;
        // Whole: either the old image or a complete new one that a load accepts.
        if (now != old) {
            CPUState scratch = g_demo_cpu;
            EXPECT_EQ(boot_state_load_buffer(now.data(), now.size(), kDemoBios, kDemoEntry, &scratch), 1) << round;
        }
    }
    std::ofstream(path + ".tmp") << "left by a killed save";
}

// A slot save writes the state and its thumbnail together: when the state cannot be written
// both old files stay as they were and nothing is left behind; when only the thumbnail cannot be
// written the new state is saved and the old thumbnail stays.
TEST(StateDemo, AFailedSlotSaveKeepsTheOldFiles)
{
    reference_in_own_folder();
    namespace fs = std::filesystem;
    const std::string pst = slot_path(0), thumb = thumb_path(pst);
    const std::vector<uint8_t> old_pst = read_file(pst), old_thumb = read_file(thumb);
    ASSERT_GT(old_pst.size(), 1000u);
    ASSERT_EQ(old_thumb.size(), 49164u);
    auto save_now = [] {
        EXPECT_EQ(savestate_request_save(0), 1);
        savestate_poll(&g_demo_cpu, savestate_pick_resume_pc(&g_demo_cpu, 0));
        EXPECT_EQ(savestate_pending(), 0);
        return savestate_take_save_failed() == 0;
    };
    memory_get_ram_ptr()[0x2000] ^= 0xFF;  // a machine that differs from the saved one

    fs::create_directory(pst + ".tmp");  // the state's temporary file cannot be made
    EXPECT_FALSE(save_now());
    fs::remove(pst + ".tmp");
    EXPECT_TRUE(read_file(pst) == old_pst);
    EXPECT_TRUE(read_file(thumb) == old_thumb);
    EXPECT_FALSE(fs::exists(thumb + ".tmp"));

    // A different picture for the thumbnail, which cannot be written this time.
    std::vector<uint8_t> marked = old_thumb;
    marked[100] ^= 0x55;
    write_file(thumb, marked);
    fs::create_directory(thumb + ".tmp");
    EXPECT_TRUE(save_now());
    fs::remove(thumb + ".tmp");
    const std::vector<uint8_t> now = read_file(pst);
    EXPECT_FALSE(now == old_pst);
    CPUState scratch = g_demo_cpu;
    EXPECT_EQ(boot_state_load_buffer(now.data(), now.size(), kDemoBios, kDemoEntry, &scratch), 1);
    EXPECT_TRUE(read_file(thumb) == marked);
    EXPECT_FALSE(fs::exists(pst + ".tmp"));

    // Both written: each staged and synced before the first rename, the state renamed into place
    // before its thumbnail.
    s_steps.clear();
    psx_file_set_step_observer(note_step);
    EXPECT_TRUE(save_now());
    psx_file_set_step_observer(nullptr);
    auto at = [&](PsxFileStep step, const std::string& p) {
        for (size_t i = 0; i < s_steps.size(); ++i)
            if (s_steps[i].first == step && s_steps[i].second == p) return static_cast<int>(i);
        return -1;
    };
    const int pw = at(PSX_FILE_STEP_WRITE, pst), ps = at(PSX_FILE_STEP_SYNC, pst), pr = at(PSX_FILE_STEP_RENAME, pst);
    const int tw = at(PSX_FILE_STEP_WRITE, thumb), ts = at(PSX_FILE_STEP_SYNC, thumb),
              tr = at(PSX_FILE_STEP_RENAME, thumb);
    EXPECT_TRUE(pw >= 0 && ps > pw && tw >= 0 && ts > tw) << "every staged file synced after its write";
    EXPECT_TRUE(pr > ps && pr > ts) << "the state renamed only after both syncs";
    EXPECT_GT(tr, pr) << "the thumbnail renamed after the state";
    EXPECT_EQ(read_file(thumb).size(), 49164u);
    EXPECT_FALSE(read_file(thumb) == marked);

    memory_get_ram_ptr()[0x2000] ^= 0xFF;
}

// The failure lines of loads and slot writes, as the user reads them on standard output.
TEST(StateDemo, LoadAndWriteFailuresPrintTheirLines)
{
    reference_in_own_folder();
    namespace fs = std::filesystem;
    const std::vector<uint8_t> good = read_file(slot_path(0));
    ASSERT_GT(good.size(), 1000u);
    char line[900];
    auto poll_output = [] {
        testing::internal::CaptureStdout();
        savestate_poll(&g_demo_cpu, 0);
        return testing::internal::GetCapturedStdout();
    };

    // A truncated slot file.
    write_file(slot_path(2), std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 3));
    ASSERT_EQ(savestate_request_load(2), 1);
    std::snprintf(line, sizeof line, "savestate: LOAD FAILED slot 2 %s\n", slot_path(2).c_str());
    EXPECT_EQ(poll_output(), line);
    EXPECT_EQ(savestate_take_load_failed(), 1);

    // A whole state whose pc cannot be resumed, from a slot and from a staged blob.
    CPUState zero_pc = g_demo_cpu;
    zero_pc.pc = 0;
    ASSERT_EQ(boot_state_save(&zero_pc, kDemoBios, kDemoEntry, slot_path(4).c_str()), 1);
    ASSERT_EQ(savestate_request_load(4), 1);
    EXPECT_EQ(poll_output(), "savestate: LOAD FAILED slot 4 — resume pc=0x00000000 (null/undispatchable)\n");
    EXPECT_EQ(savestate_take_load_failed(), 1);
    const std::vector<uint8_t> zero_blob = read_file(slot_path(4));
    ASSERT_EQ(savestate_request_load_blob_protocol(zero_blob.data(), zero_blob.size()), 1);
    EXPECT_EQ(poll_output(), "savestate: LOAD FAILED slot 0 — resume pc=0x00000000 (null/undispatchable) [blob]\n");
    ASSERT_EQ(savestate_request_load_blob_protocol(good.data(), 500), 1);
    EXPECT_EQ(poll_output(), "savestate: LOAD FAILED blob (500 bytes, entry=80010000)\n");
    EXPECT_EQ(savestate_take_load_failed(), 1);

    // Slot writes: the file cannot be made; the device fills up part-way. The old slot stays.
    const std::string pst = slot_path(5);
    write_file(pst, good);
    fs::create_directory(pst + ".tmp");
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_write_slot(5, zero_blob.data(), zero_blob.size()), 0);
    std::snprintf(line, sizeof line, "savestate: write_slot fopen('%s') failed: Is a directory\n", pst.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    fs::remove(pst + ".tmp");
    fs::create_symlink("/dev/full", pst + ".tmp");
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_write_slot(5, zero_blob.data(), zero_blob.size()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string head = "savestate: write_slot fwrite('" + pst + "') ";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    size_t put = 0, total = 0;
    char tail[64] = {};
    ASSERT_EQ(std::sscanf(out.c_str() + head.size(), "%zu/%zu failed: %63[^\n]", &put, &total, tail), 3) << out;
    EXPECT_LT(put, total);
    EXPECT_EQ(total, zero_blob.size());
    EXPECT_STREQ(tail, "No space left on device");
    EXPECT_FALSE(fs::exists(fs::symlink_status(pst + ".tmp")));
    EXPECT_TRUE(read_file(pst) == good);
    // And a write that works replaces the slot.
    EXPECT_EQ(savestate_write_slot(5, zero_blob.data(), zero_blob.size()), 1);
    EXPECT_TRUE(read_file(pst) == zero_blob);
    fs::remove(pst);
    fs::remove(slot_path(4));
}

// Rewind with one snapshot per frame at depth 50: loading the 10th of 40 keeps 10 records and
// frees the 30 newer snapshots, the next one is taken one frame later, and a full ring evicts
// its oldest snapshot and thumbnail.
TEST(StateDemo, RewindLoadsTheTenthOfFortyAndDropsTheNewer)
{
    reference_in_own_folder();
    test_files::run_in_own_process([&] {
        psx_rewind_set_enabled(1);
        psx_rewind_set_depth(50);
        psx_rewind_set_interval(1);
        psx_rewind_configure(kDemoBios, kDemoEntry);
        ASSERT_EQ(psx_rewind_enabled(), 1);
        ASSERT_EQ(psx_rewind_depth(), 50u);
        ASSERT_EQ(psx_rewind_interval(), 1u);
        enum { kFill, kLoading, kAfter, kEvict, kWrapLoad, kDone } phase = kFill;
        int32_t loaded_tick = -1;
        uint32_t count_after = 0, ring_after = 0;
        int32_t next_tick = -1, oldest_before_evict = -1;
        bool panel_ok = false, repeat_ok = true, evicted_in_order = false, wrapped_in_order = false;
        int32_t wrap_tick = -1;
        uint32_t wrap_count = 0, wrap_ring = 0;
        // Every record one frame after the one before it (interval 1), oldest first.
        auto in_order = [] {
            for (uint32_t i = 1; i < psx_rewind_count(); ++i)
                if (psx_rewind_tick_at(i) != psx_rewind_tick_at(i - 1) + 1) return false;
            return true;
        };
        s_notes = Notes{};
        DemoStateRun d;
        s_current = &d;
        run_demo_with(d, [&](uint64_t) {
            psx_rewind_note_frame();
            switch (phase) {
            case kFill:
                if (psx_rewind_count() == 40) {
                    EXPECT_EQ(psx_rewind_toggle(), 1);
                    EXPECT_EQ(psx_rewind_selected(), 39);
                    psx_rewind_present_tick(1000);
                    psx_rewind_present_tick(1200);
                    const uint32_t* px = nullptr;
                    int w = 0, h = 0;
                    panel_ok = psx_rewind_overlay_image(&px, &w, &h) == 1 && w == 640 && h == 176 &&
                               px[20 * 640 + 259] == 0xFFFFD24Du && px[0] == 0xE0101218u;
                    // Holding left: one step on the press, the next 280 ms later, then every 70 ms.
                    psx_rewind_nav_held(0, 0, 0, 0, 2900);
                    const int steps[][2] = {{3000, 38}, {3100, 38}, {3279, 38}, {3280, 37},
                                            {3300, 37}, {3350, 36}, {3420, 35}};
                    for (const auto& st : steps) {
                        psx_rewind_nav_held(1, 0, 0, 0, static_cast<uint32_t>(st[0]));
                        repeat_ok &= psx_rewind_selected() == st[1];
                    }
                    psx_rewind_nav_held(0, 0, 0, 0, 3430);
                    psx_rewind_move(9 - psx_rewind_selected());
                    loaded_tick = psx_rewind_tick_at(9);
                    psx_rewind_nav_held(0, 0, 1, 0, 3440);
                    EXPECT_EQ(psx_rewind_is_open(), 0);
                    phase = kLoading;
                }
                break;
            case kLoading:
                if (s_notes.loaded) {
                    count_after = psx_rewind_count();
                    ring_after = psx_rewind_ring_count();
                    phase = kAfter;
                }
                break;
            case kAfter:
                if (psx_rewind_count() == 11) {
                    next_tick = psx_rewind_tick_at(10);
                    phase = kEvict;
                }
                break;
            case kEvict:
                if (psx_rewind_count() == 50 && oldest_before_evict < 0) oldest_before_evict = psx_rewind_tick_at(0);
                if (oldest_before_evict >= 0 && psx_rewind_tick_at(0) != oldest_before_evict) {
                    evicted_in_order = psx_rewind_count() == 50 && psx_rewind_tick_at(0) == oldest_before_evict + 1 &&
                                       in_order();
                    // A load once the records have wrapped around their storage: the 21st.
                    EXPECT_EQ(psx_rewind_toggle(), 1);
                    psx_rewind_nav_held(0, 0, 0, 0, 5000);
                    psx_rewind_move(20 - psx_rewind_selected());
                    wrap_tick = psx_rewind_tick_at(20);
                    s_notes.loaded = false;
                    psx_rewind_nav_held(0, 0, 1, 0, 5010);
                    phase = kWrapLoad;
                }
                break;
            case kWrapLoad:
                if (s_notes.loaded) {
                    wrap_count = psx_rewind_count();
                    wrap_ring = psx_rewind_ring_count();
                    wrapped_in_order = psx_rewind_tick_at(20) == wrap_tick && in_order();
                    phase = kDone;
                }
                break;
            case kDone: break;
            }
            return phase != kDone;
        });
        EXPECT_TRUE(panel_ok) << "rewind panel not drawn at its layout";
        EXPECT_TRUE(repeat_ok) << "held-left auto-repeat";
        EXPECT_TRUE(s_notes.loaded);
        EXPECT_EQ(count_after, 10u);
        EXPECT_EQ(ring_after, 10u);
        EXPECT_EQ(next_tick, loaded_tick + 1);
        ASSERT_EQ(phase, kDone) << "the ring never evicted, or the load after it never happened";
        EXPECT_TRUE(evicted_in_order) << "the 51st snapshot must drop exactly the oldest record";
        EXPECT_EQ(wrap_count, 21u);
        EXPECT_TRUE(wrapped_in_order) << "a load after the wrap keeps the 21 oldest records in order";
        EXPECT_EQ(wrap_ring, 21u);
        psx_rewind_shutdown();
    });
}

// The rewind view's selection stops at both ends: stepped or held past the newest snapshot it
// stays there, and a load then takes the newest; past the oldest it stays on the oldest.
TEST(StateDemo, RewindSelectionStopsAtBothEnds)
{
    reference_in_own_folder();
    test_files::run_in_own_process([&] {
        psx_rewind_set_enabled(1);
        psx_rewind_set_depth(50);
        psx_rewind_set_interval(1);
        psx_rewind_configure(kDemoBios, kDemoEntry);
        ASSERT_EQ(psx_rewind_enabled(), 1);
        std::vector<int> seen;  // the selection after each step
        int32_t newest = -1;
        uint32_t count_after = 0;
        bool opened = false;
        s_notes = Notes{};
        DemoStateRun d;
        s_current = &d;
        run_demo_with(d, [&](uint64_t frame) {
            if (frame < 150) return true;  // snapshots of the running game, past its start
            psx_rewind_note_frame();
            if (!opened && psx_rewind_count() == 5) {
                opened = true;
                EXPECT_EQ(psx_rewind_toggle(), 1);
                newest = psx_rewind_tick_at(4);
                psx_rewind_nav_held(0, 0, 0, 0, 1000);
                seen.push_back(psx_rewind_selected());
                psx_rewind_nav_held(0, 1, 0, 0, 1010);  // a press of right on the newest
                seen.push_back(psx_rewind_selected());
                for (uint32_t t : {1290u, 1360u, 1430u}) {  // held: repeats at 280 ms, then every 70 ms
                    psx_rewind_nav_held(0, 1, 0, 0, t);
                    seen.push_back(psx_rewind_selected());
                }
                psx_rewind_nav_held(0, 0, 0, 0, 1440);
                psx_rewind_move(3);
                seen.push_back(psx_rewind_selected());
                psx_rewind_move(-10);
                seen.push_back(psx_rewind_selected());
                psx_rewind_nav_held(1, 0, 0, 0, 1450);  // left on the oldest, pressed and held
                seen.push_back(psx_rewind_selected());
                psx_rewind_nav_held(1, 0, 0, 0, 1730);
                seen.push_back(psx_rewind_selected());
                psx_rewind_nav_held(0, 0, 0, 0, 1740);
                psx_rewind_move(4);
                psx_rewind_nav_held(0, 1, 0, 0, 1750);
                psx_rewind_nav_held(0, 0, 0, 0, 1760);
                seen.push_back(psx_rewind_selected());
                psx_rewind_nav_held(0, 0, 1, 0, 1770);  // load the selection
                EXPECT_EQ(psx_rewind_is_open(), 0);
                return true;
            }
            if (opened && s_notes.loaded) {
                count_after = psx_rewind_count();
                return false;
            }
            return d.vram_crc.size() < 600;
        });
        s_current = nullptr;
        EXPECT_EQ(seen, (std::vector<int>{4, 4, 4, 4, 4, 4, 0, 0, 0, 4}));
        ASSERT_TRUE(s_notes.loaded) << "the load of the newest snapshot never happened";
        EXPECT_EQ(count_after, 5u) << "loading the newest keeps every record";
        EXPECT_EQ(psx_rewind_tick_at(4), newest);
        psx_rewind_shutdown();
    });
}
