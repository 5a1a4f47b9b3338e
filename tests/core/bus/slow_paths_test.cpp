// The slow-path word: each switch, armed the way the system arms it, takes the plain store, load
// and charging tests off their inline paths, and disarming it brings them back. After every step
// the word must equal what the switches themselves say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/timing/cycles.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory.h"
#include "core/exec/parity.h"
#include "core/bus/slow_paths.h"
#include "core/cpu/interp_slice.h"
#include "devices/dma/dma.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "overlay/overlay.h"
#include "support/core_bus_bios.h"
#include "support/core_time_fake_devices.h"

namespace {

constexpr uint32_t kAddr = 0x80100000u; // RAM above the kernel area, on no guarded page

// Which of the plain tests say "not plain".
constexpr unsigned kStore = 1, kLoad = 2, kByteLoad = 4, kCharge = 8;

unsigned not_plain()
{
    unsigned m = 0;
    if (!psx_ram_store_plain_ok(kAddr)) m |= kStore;
    if (!psx_ram_load_plain_ok(kAddr, 0x1FFFFCu)) m |= kLoad;
    if (!psx_ram_byte_load_plain_ok(kAddr)) m |= kByteLoad;
    if (!psx_cyc_plain()) m |= kCharge;
    // Generated code's one-mask forms say the same with load timing on, and no with it off.
    const bool timed = g_psx_load_delay > 0;
    EXPECT_EQ(psx_ram_load_inline_ok(kAddr, 0x1FFFFCu) != 0, timed && !(m & kLoad));
    EXPECT_EQ(psx_ram_byte_load_inline_ok(kAddr) != 0, timed && !(m & kByteLoad));
    return m;
}

// The word as the switches' own values make it.
uint32_t from_switches()
{
    uint32_t w = 0;
    if (g_overlay_flush_pending_cycles) w |= PSX_SLOW_OVERLAY_FLUSH;
    if (g_ls_mode) w |= PSX_SLOW_LS_MODE;
    if (g_ds_recording) w |= PSX_SLOW_DS_RECORDING;
    if (g_debug_server_active) w |= PSX_SLOW_DEBUG_SERVER;
    if (g_parity_trace_armed) w |= PSX_SLOW_PARITY_TRACE;
    if (g_card_data_writes_armed) w |= PSX_SLOW_CARD_WRITES;
    if (g_debug_ram_read_watch_armed) w |= PSX_SLOW_READ_WATCH;
    if (g_dma_exec_depth) w |= PSX_SLOW_DMA_EXEC;
    if (g_psx_poll_proof) w |= PSX_SLOW_POLL_PROOF;
    if (g_event_step_conservative) w |= PSX_SLOW_CONSERVATIVE;
    if (psx_in_device_service) w |= PSX_SLOW_DEVICE_SERVICE;
    if (g_ls_replay_active) w |= PSX_SLOW_LS_REPLAY;
    if (g_psx_cyc_local_acc) w |= PSX_SLOW_LOCAL_ACC;
    if (g_psx_load_delay <= 0) w |= PSX_SLOW_NO_LOAD_DELAY;
    if (g_psx_precise_slice) w |= PSX_SLOW_PRECISE_SLICE;
    return w;
}

CPUState s_cpu;
uint32_t s_acc;
void no_flush() {}

class SlowPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Also made by the re-run children of the environment tests, which end with exit().
        static const core_bus_test::ProcessTempDir dir("slowpaths");
        bios_ = core_bus_test::write_counting_bios(dir.path(), PSX_BIOS_BYTES);
    }
    void SetUp() override
    {
        memory_init(bios_.c_str());
        std::memset(&s_cpu, 0, sizeof s_cpu);
        s_cpu.load_delay_reg = 0x20;
        s_cpu.gpr[29] = 0x801FFF00u;
        s_cpu.gpr[31] = 0x80010010u;
    }
    // The first slow RAM load reads PSX_POLL_PROOF (unset here: no poll-proof cycles).
    static void settle_poll_proof()
    {
        unsetenv("PSX_POLL_PROOF");
        psx_cyc_lwc2_read(&s_cpu, kAddr);
    }
    core_time_test::FakeDeviceScope devices_;
    static std::string bios_;
};
std::string SlowPaths::bios_;

TEST_F(SlowPaths, EachSwitchLeavesThePlainPathsWhileArmed)
{
    settle_poll_proof();
    struct Case {
        const char* name;
        void (*arm)();
        void (*disarm)();
        unsigned armed; // the tests that say "not plain" while armed
    };
    static const Case cases[] = {
        {"native overlay flush", [] { overlay_set_flush_pending(no_flush); }, [] { overlay_set_flush_pending(nullptr); },
         kStore},
        {"lockstep shadow recording", [] { ASSERT_EQ(ls_shadow_record_begin(), 1); },
         [] { ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1); }, kStore | kLoad | kByteLoad},
        {"lockstep shadow replay", [] { ASSERT_EQ(ls_shadow_replay_begin(), 1); },
         [] { ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         kStore | kLoad | kByteLoad | kCharge},
        {"lockstep block check, cleared by its reset",
         [] {
             ls_set_window(0, 0xFFFFFFFFu);
             ls_at_leader(0x80020000u, &s_cpu);
         },
         [] { ls_reset_for_tests(); }, kStore | kLoad | kByteLoad},
        {"data-shard recording",
         [] {
             ds_set_enabled(1);
             ASSERT_EQ(psx_datashard_enter(&s_cpu, 0x80012340u), 0);
         },
         [] {
             psx_datashard_ret(&s_cpu);
             ds_set_enabled(0);
         },
         kStore | kLoad | kByteLoad},
        {"debug server", [] { debug_server_set_active(1); }, [] { debug_server_set_active(0); }, kStore},
        {"parity trace", [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }, kStore},
        {"card data writes, disarmed by the matching store", [] { card_data_writes_arm(0x5A, 1, 2, 0); },
         [] {
             const uint64_t seen = card_data_writes_total();
             psx_write_byte(kAddr, 0x5Au);
             ASSERT_EQ(card_data_writes_total(), seen + 1);
         },
         kStore},
        {"card data writes, reset", [] { card_data_writes_arm(0x5A, 1, 2, 0); }, [] { card_data_writes_reset(); },
         kStore},
        {"RAM read watch", [] { debug_server_arm_ram_read_watch(0x1000, 0x2000, 0); },
         [] { debug_server_arm_ram_read_watch(0, 0, 0); }, kByteLoad},
        {"conservative stepping", [] { psx_cyc_set_conservative(1); }, [] { psx_cyc_set_conservative(0); }, kCharge},
        {"precise slice (block heads only)", [] { psx_precise_slice_set(1); }, [] { psx_precise_slice_set(0); }, 0},
        {"local accumulator, dropped by the savestate resync", [] { psx_cyc_set_local_acc(&s_acc); },
         [] { psx_cycles_resync_after_restore(nullptr); }, kCharge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(not_plain(), 0u) << "plain before arming";
        c.arm();
        EXPECT_EQ(g_psx_slow_paths, from_switches());
        EXPECT_EQ(not_plain(), c.armed);
        c.disarm();
        EXPECT_EQ(g_psx_slow_paths, from_switches());
        EXPECT_EQ(not_plain(), 0u) << "plain again after disarming";
    }
}

// The one-mask load tests against the plain ones at the edges of RAM, its mirrors and the
// regions beside it, and with load timing off or not yet read.
TEST_F(SlowPaths, InlineLoadTestsMatchThePlainOnes)
{
    settle_poll_proof();
    const int32_t was = g_psx_load_delay;
    psx_load_delay_set(1);
    EXPECT_EQ(g_psx_slow_paths, from_switches());
    struct Case {
        uint32_t address;
        bool word, half, byte;
    };
    static const Case cases[] = {
        {0x80000000u, true, true, true},     {0x801FFFFCu, true, true, true},
        {0x801FFFFDu, false, true, true},    {0x801FFFFEu, false, true, true},
        {0x801FFFFFu, false, false, true},   {0x80200000u, true, true, true},   // first mirror
        {0x807FFFFCu, true, true, true},     {0x807FFFFFu, false, false, true},  // last mirror's end
        {0x80800000u, false, false, false},  {0x1F800000u, false, false, false}, // past the mirrors, scratchpad
        {0x1F801070u, false, false, false},  {0xBFC00000u, false, false, false}, // I/O, ROM
        {0xA0100000u, true, true, true},     {0x00010000u, true, true, true},
        {0xC0000000u, true, true, false},    {0xFFFE0130u, false, false, false}, // KSEG2: bytes refuse it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(psx_ram_load_inline_ok(c.address, 0x1FFFFCu) != 0, c.word);
        EXPECT_EQ(psx_ram_load_inline_ok(c.address, 0x1FFFFEu) != 0, c.half);
        EXPECT_EQ(psx_ram_byte_load_inline_ok(c.address) != 0, c.byte);
        EXPECT_EQ(psx_ram_load_plain_ok(c.address, 0x1FFFFCu) != 0, c.word);
        EXPECT_EQ(psx_ram_load_plain_ok(c.address, 0x1FFFFEu) != 0, c.half);
        EXPECT_EQ(psx_ram_byte_load_plain_ok(c.address) != 0, c.byte);
    }
    for (int32_t off : {0, -1}) {
        psx_load_delay_set(off);
        EXPECT_EQ(g_psx_slow_paths, from_switches());
        EXPECT_FALSE(psx_ram_load_inline_ok(kAddr, 0x1FFFFCu));
        EXPECT_FALSE(psx_ram_byte_load_inline_ok(kAddr));
        EXPECT_TRUE(psx_ram_load_plain_ok(kAddr, 0x1FFFFCu)) << "the helpers test the load timing apart";
    }
    psx_load_delay_set(was);
}

TEST_F(SlowPaths, DmaDepthNests)
{
    settle_poll_proof();
    dma_exec_enter();
    dma_exec_enter();
    EXPECT_EQ(not_plain(), kByteLoad);
    dma_exec_leave();
    EXPECT_EQ(not_plain(), kByteLoad) << "still inside the outer transfer";
    EXPECT_EQ(g_psx_slow_paths, from_switches());
    dma_exec_leave();
    EXPECT_EQ(not_plain(), 0u);
    dma_exec_enter();
    dma_init(); // reset drops the depth
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_psx_slow_paths, from_switches());
    EXPECT_EQ(not_plain(), 0u);
}

unsigned s_seen_in_service;
uint32_t s_seen_word, s_seen_switches;

TEST_F(SlowPaths, CatchUpIsNotPlainWhileItRuns)
{
    settle_poll_proof();
    static PsxCatchupDevices table = core_time_test::kFakeTable;
    table.sio_advance = [](uint32_t) {
        s_seen_in_service = not_plain();
        s_seen_word = g_psx_slow_paths;
        s_seen_switches = from_switches();
    };
    psx_cycles_set_test_devices(&table);
    s_seen_in_service = 0;
    psx_cycle_count = 40;
    psx_devices_service_to_now();
    EXPECT_EQ(s_seen_in_service, kCharge);
    EXPECT_EQ(s_seen_word, s_seen_switches);
    EXPECT_EQ(not_plain(), 0u);
    EXPECT_EQ(g_psx_slow_paths, from_switches());
}

// Both switches are read from the environment once per process: each case runs in a fresh child.
TEST_F(SlowPaths, EnvironmentSwitches)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
            psx_event_step_conservative_env_init();
            std::exit(!psx_cyc_plain() && g_psx_slow_paths == from_switches() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "conservative stepping from the environment";
    struct Case {
        const char* value; // PSX_POLL_PROOF, NULL = unset
        bool byte_plain;   // after the first slow load read it
    } cases[] = {{nullptr, true}, {"0", true}, {"4", false}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                if (c.value) setenv("PSX_POLL_PROOF", c.value, 1);
                else unsetenv("PSX_POLL_PROOF");
                // Not read yet: byte loads stay off their inline path until it is.
                const bool before = psx_ram_byte_load_plain_ok(kAddr);
                psx_cyc_lwc2_read(&s_cpu, kAddr);
                const bool ok = !before && psx_ram_byte_load_plain_ok(kAddr) == c.byte_plain &&
                                g_psx_slow_paths == from_switches();
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "PSX_POLL_PROOF " << (c.value ? c.value : "unset");
    }
}

} // namespace
