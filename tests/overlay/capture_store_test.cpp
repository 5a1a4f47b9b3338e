// The capture store's file format and history, the preserve path before a DMA, automatic
// capture's gates and back-off on a simulated clock, and the data-shard file checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/fntrace.h"
#include "core/bus/memory.h"
#include "host/frontend/frontend.h"
#include "mods/fnv1a.h"
#include "overlay/overlay.h"
#include "support/core_bus_bios.h"
#include "support/own_process.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count_files(const fs::path& dir)
{
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; ++it) n += it->is_regular_file();
    return n;
}

void mark(uint32_t* bitmap, uint32_t phys) { bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31u); }

void clear_marks()
{
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
}

// Capture becomes active at the first completed CD-ROM DMA after the game has started.
void activate_capture(const fs::path& store)
{
    ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
    overlay_capture_set_enabled(1);
    static CPUState ctx;
    fntrace_mark_game_started(&ctx);
    const uint8_t b[4] = {1, 2, 3, 4};
    overlay_capture_on_dma(0x1F0000u, 4, b);
}

class CaptureStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = core_bus_test::make_temp_dir("capture_store");
        std::memset(memory_get_ram_ptr(), 0, 0x200000);
        clear_marks();
    }
    void TearDown() override
    {
        overlay_capture_wait_pending();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(CaptureStore, CaptureFileBytesAndContentAddressedHistory)
{
    const fs::path store = dir_ / "overlay_captures.json";
    activate_capture(store);
    uint8_t* ram = memory_get_ram_ptr();
    const uint8_t code[8] = {0x08, 0x00, 0xE0, 0x03, 0, 0, 0, 0}; // jr ra; nop
    std::memcpy(ram + 0x100000, code, 8);
    mark(g_dirty_ram_exec_pc_bitmap, 0x100000);
    mark(g_dirty_ram_exec_pc_bitmap, 0x100004);
    mark(g_dirty_ram_dispatch_pc_bitmap, 0x100000);
    mark(g_dirty_ram_exec_pc_bitmap, 0x1FF000); // the last page: no guard word after it
    const uint64_t sig = overlay_capture_write_json();
    ASSERT_NE(sig, 0u);

    // Base64 by hand: 08 00 E0 -> "CADg", 03 00 00 -> "AwAA", zero triples -> "AAAA"; 4100 bytes
    // end in two bytes ("AAA="), 4096 in one ("AA==").
    std::string b64a = "CADgAwAA", b64b;
    for (int i = 0; i < 1364; ++i) b64a += "AAAA";
    b64a += "AAA=";
    for (int i = 0; i < 1365; ++i) b64b += "AAAA";
    b64b += "AA==";
    const std::string want =
        "[\n"
        "  {\n    \"schema\": \"psxvarnok overlay capture v2\",\n    \"load_addr\": \"0x80100000\",\n"
        "    \"size\": 4100,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" + b64a + "\",\n"
        "    \"executed_pcs\": [\"0x80100000\", \"0x80100004\"],\n    \"dispatch_entry_pcs\": [\"0x80100000\"],\n"
        "    \"function_entry_pcs\": [],\n    \"seeds\": [\"0x80100000\"]\n  },\n"
        "  {\n    \"schema\": \"psxvarnok overlay capture v2\",\n    \"load_addr\": \"0x801FF000\",\n"
        "    \"size\": 4096,\n    \"guard_bytes\": 0,\n    \"bytes_b64\": \"" + b64b + "\",\n"
        "    \"executed_pcs\": [\"0x801FF000\"],\n    \"dispatch_entry_pcs\": [],\n"
        "    \"function_entry_pcs\": [],\n    \"seeds\": []\n  }\n"
        "]\n";
    EXPECT_EQ(slurp(store), want);
    EXPECT_EQ(sig, psx_fnv1a64(want.data(), want.size()));
    char name[32];
    std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(sig));
    EXPECT_EQ(slurp(dir_ / "overlay_captures.json.d" / name), want);

    // The same capture again adds nothing to the history; a changed one adds a file.
    EXPECT_EQ(overlay_capture_write_json(), sig);
    EXPECT_EQ(count_files(dir_ / "overlay_captures.json.d"), 1u);
    ram[0x100008] = 0x55;
    EXPECT_NE(overlay_capture_write_json(), sig);
    EXPECT_EQ(count_files(dir_ / "overlay_captures.json.d"), 2u);
}

TEST_F(CaptureStore, DmaOverExecutedCodePreservesItAndClearsOnlyThosePages)
{
    const fs::path store = dir_ / "overlay_captures.json";
    activate_capture(store);
    mark(g_dirty_ram_exec_pc_bitmap, 0x120010);
    mark(g_dirty_ram_exec_pc_bitmap, 0x150000);
    // Into pages without executed words: nothing is preserved or cleared.
    overlay_capture_before_dma(0x80130000u, 0x2000);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(store));
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x120010 >> 7], 0u);
    // Over the overlay at 0x120000: it is preserved, its marks go, the other page keeps its own.
    ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1); // restarts the preserve writer
    overlay_capture_before_dma(0x80120800u, 0x800);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x120010 >> 7], 0u);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x150000 >> 7], 0u);
    overlay_capture_wait_pending();
    const std::string text = slurp(store);
    EXPECT_NE(text.find("\"load_addr\": \"0x80120000\""), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("\"executed_pcs\": [\"0x80120010\"]"), std::string::npos);
    EXPECT_EQ(text.find("0x80150000"), std::string::npos) << "widening covers one page on each side only";
}

// While the game runs the preserve writer retries an outgoing overlay it cannot write until it
// can: the capture file's folder is missing for 2.5 s (five failed writes take 1.6 s), then
// appears, and the overlay is still written; nothing is given up until shutdown.
TEST_F(CaptureStore, PreservedOverlayIsRetriedUntilItCanBeWritten)
{
    const fs::path later = dir_ / "later";
    const fs::path store = later / "overlay_captures.json";
    activate_capture(store);
    mark(g_dirty_ram_exec_pc_bitmap, 0x120010);
    testing::internal::CaptureStderr();
    overlay_capture_before_dma(0x80120800u, 0x800);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x120010 >> 7], 0u) << "queued";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    fs::create_directories(later);
    overlay_capture_wait_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("dropped"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not be retained"), std::string::npos) << err;
    const std::string text = slurp(store);
    EXPECT_NE(text.find("\"executed_pcs\": [\"0x80120010\"]"), std::string::npos) << text.substr(0, 300);

    // At shutdown a snapshot that still cannot be written has a few more tries, then is given up
    // with its line: the drain ends.
    const fs::path never = dir_ / "never" / "overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(never.c_str()), 1);
    mark(g_dirty_ram_exec_pc_bitmap, 0x130010);
    testing::internal::CaptureStderr();
    overlay_capture_before_dma(0x80130800u, 0x800);
    overlay_capture_wait_pending();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxvarnok: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
    EXPECT_FALSE(fs::exists(never));
}

TEST_F(CaptureStore, DurableHistoryWritesOneAddendumLinePerDistinctCapture)
{
    const fs::path store = dir_ / "overlay_captures.json";
    activate_capture(store);
    overlay_capture_configure_history(1, nullptr, "SLUS 99/001");
    mark(g_dirty_ram_exec_pc_bitmap, 0x100000);
    const uint64_t sig = overlay_capture_write_json();
    ASSERT_NE(sig, 0u);
    EXPECT_EQ(overlay_capture_write_json(), sig);
    const std::string add = slurp(dir_ / "overlay_captures.addendum.jsonl");
    ASSERT_EQ(std::count(add.begin(), add.end(), '\n'), 1) << add;
    EXPECT_EQ(add.rfind("{\"schema\":\"psxvarnok overlay capture addendum v1\",\"game\":\"SLUS_99_001\",", 0), 0u)
        << add.substr(0, 200);
    char fnv[40];
    std::snprintf(fnv, sizeof fnv, "\"fnv64\":\"%016llX\"", static_cast<unsigned long long>(sig));
    EXPECT_NE(add.find(fnv), std::string::npos);
    EXPECT_NE(add.find("\"captures\":[{\"schema\":\"psxvarnok overlay capture v2\",\"load_addr\":\"0x80100000\""),
              std::string::npos);
    overlay_capture_configure_history(0, nullptr, nullptr);
}

// ---- automatic capture ----

uint64_t s_now = 10'000'000;
uint64_t fake_ms() { return s_now; }
int s_requests = 0, s_busy = 0, s_accept = 1;
int fake_request()
{
    ++s_requests;
    return s_accept;
}
int fake_busy() { return s_busy; }
const CodeProvider kFake = {"fake", nullptr, fake_request, fake_busy, nullptr};

// Ticks until the writer thread is done and its result joined.
void tick_until_joined()
{
    int state = 1;
    for (int i = 0; i < 2000 && state == 1; ++i) {
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        if (state == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    overlay_autocapture_tick_provider(&kFake);
}

// Automatic capture keeps its counts, samples and back-off for the life of the process: the case
// runs in a fresh process.
TEST_F(CaptureStore, AutomaticCaptureGatesThresholdsAndFutilityBackOff)
{
    test_files::run_in_fresh_process([&] {
        overlay_set_clock_for_test(fake_ms);
        overlay_autocapture_set_enabled(1);
        s_frame_count = 1000;
        int active = 1;
        overlay_autocapture_get_gates(&active, nullptr, nullptr, nullptr, nullptr, nullptr);
        overlay_autocapture_tick_provider(&kFake);
        if (!active) {
            EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled") << "capture is not active yet";
        }
        activate_capture(dir_ / "overlay_captures.json");

        auto tick = [](uint64_t frames, uint64_t ms) {
            s_frame_count += frames;
            s_now += ms;
            overlay_autocapture_tick_provider(&kFake);
        };
        tick(200, 3000); // a sample
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        tick(119, 1999);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
        g_dirty_window_dispatches += 127;
        g_dirty_ram_insns_run += 99999;
        tick(1, 0); // 120 frames since the sample
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        int state = -1;
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(state, 0) << "127 dispatches and 99999 instructions start no capture";

        // A busy provider holds the sample back; 2000 ms pass the interval with few frames.
        s_busy = 1;
        g_dirty_window_dispatches += 128;
        tick(1, 2000);
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(state, 0);
        s_busy = 0;
        g_dirty_window_dispatches += 128;
        tick(1, 2000);
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(state, 0) << "128 dispatches start a capture";
        tick_until_joined();
        EXPECT_EQ(s_requests, 1);
        uint32_t accepted = 0, backoff = 0, futile = 0;
        overlay_autocapture_get_status(nullptr, &accepted, nullptr);
        EXPECT_EQ(accepted, 1u);

        // The same capture with no new candidate: futile, the back-off doubles up to 128 and the
        // provider is not asked; each capture waits 300 x back-off frames or 5000 x back-off ms.
        uint32_t want_backoff = 1;
        for (int round = 0; round < 9; ++round) {
            g_dirty_window_dispatches += 128;
            tick(1, 5000ull * want_backoff - 1);
            overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(state, 0) << "round " << round << ": one frame before the spacing has passed";
            g_dirty_window_dispatches += 128;
            tick(1, 2000);
            overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(state, 0) << "round " << round;
            tick_until_joined();
            if (want_backoff <= 64) want_backoff *= 2;
            overlay_autocapture_get_futility(&backoff, &futile);
            EXPECT_EQ(backoff, want_backoff);
            EXPECT_EQ(futile, uint32_t(round + 1));
        }
        EXPECT_EQ(s_requests, 1);
        overlay_autocapture_set_enabled(0);
        overlay_set_clock_for_test(nullptr);
    });
}

// The writer threads carry their names (cut to the kernel's 15 characters) while they run.
std::set<std::string> thread_names()
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "comm");
        std::string n;
        if (std::getline(in, n)) names.insert(n);
    }
    return names;
}

TEST_F(CaptureStore, WriterThreadsAreNamedWhileTheyRun)
{
    const fs::path store = dir_ / "overlay_captures.json";
    activate_capture(store);
    ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
    mark(g_dirty_ram_exec_pc_bitmap, 0x120010);
    overlay_capture_before_dma(0x80120800u, 0x800);
    // The preserve writer lives until the store is drained, waiting for its next snapshot.
    bool preserve_seen = false;
    for (int i = 0; i < 2000 && !preserve_seen; ++i) {
        preserve_seen = thread_names().count("overlay-preserv") == 1;
        if (!preserve_seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(preserve_seen);
    overlay_capture_wait_pending();
    EXPECT_EQ(thread_names().count("overlay-preserv"), 0u);

    // The capture writer lives for one write: watch the task list while captures are written.
    std::atomic<bool> stop{false}, seen{false};
    std::thread watch([&] {
        while (!stop.load() && !seen.load())
            if (thread_names().count("overlay-capture")) seen.store(true);
    });
    overlay_set_clock_for_test(fake_ms);
    overlay_autocapture_set_enabled(1);
    for (int round = 0; round < 40 && !seen.load(); ++round) {
        for (uint32_t page = 0; page < 0x200000u; page += 0x1000u) mark(g_dirty_ram_exec_pc_bitmap, page + 0x10u);
        g_dirty_window_dispatches += 128;
        s_frame_count += 100000;
        s_now += 100'000'000;
        overlay_autocapture_tick_provider(&kFake);
        tick_until_joined();
    }
    stop.store(true);
    watch.join();
    overlay_autocapture_set_enabled(0);
    overlay_set_clock_for_test(nullptr);
    EXPECT_TRUE(seen.load());
}

// ---- data shards ----

std::vector<uint8_t> dss(uint32_t key, uint32_t nr, uint32_t nw, std::vector<uint32_t> reads, const std::string& rbytes)
{
    std::vector<uint8_t> f(124, 0);
    auto put = [&](size_t off, uint32_t v) { std::memcpy(f.data() + off, &v, 4); };
    put(0, 0x31534450u);
    put(4, key);
    put(16, nr);
    put(20, nw);
    put(24, uint32_t(rbytes.size()));
    put(28, 0);
    for (uint32_t w : reads) {
        const size_t at = f.size();
        f.resize(at + 4);
        std::memcpy(f.data() + at, &w, 4);
    }
    f.insert(f.end(), rbytes.begin(), rbytes.end());
    return f;
}

TEST_F(CaptureStore, DataShardFilesAreCheckedBeforeUse)
{
    ds_init(dir_.c_str(), "GAME");
    const fs::path folder = dir_ / "GAME" / "datashards";
    ASSERT_TRUE(fs::is_directory(folder));
    const uint32_t key = 0x80101234u;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"80101234_00000001.dss", dss(key, 1, 0, {0x100, 4}, "abcd")},              // good
        {"80101234_00000002.dss", dss(key, 0xFFFFFFFFu, 0, {0x100, 4}, "abcd")},     // count far too large
        {"80101234_00000003.dss", dss(key, 1, 0, {0x200300, 0x200}, std::string(0x200, 'x'))}, // past the flat space
        {"80101234_00000004.dss", dss(key, 2, 0, {0x100, 4}, "abcd")},               // counts disagree with size
        {"80101234_00000005.dss", dss(0x80109999u, 1, 0, {0x100, 4}, "abcd")},       // another routine
        {"80101234_00000006.dss", std::vector<uint8_t>(20, 0)},                       // shorter than the header
    };
    for (const Case& c : cases) {
        std::ofstream out(folder / c.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(ds_load_routine(key), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    for (int n = 2; n <= 6; ++n)
        EXPECT_NE(err.find("80101234_0000000" + std::to_string(n) + ".dss skipped"), std::string::npos) << err;
    EXPECT_EQ(err.find("_00000001.dss"), std::string::npos) << err;
    char stats[1024];
    ds_stats_json(stats, sizeof stats);
    EXPECT_NE(std::string(stats).find("\"shards\":1,"), std::string::npos) << stats;
    EXPECT_EQ(std::string(stats).rfind("\"enabled\":0,\"enters\":0,", 0), 0u) << stats;
}

}  // namespace
