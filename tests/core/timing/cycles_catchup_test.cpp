// Device catch-up: event-sized steps in the fixed device order, the service horizon, re-entrancy,
// conservative stepping, the replay timeline, the cycles snapshot, and VBLANK timing with the
// real interrupt controller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "core/exec/lockstep.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "host/frontend/frontend.h"
#include "support/core_time_fake_devices.h"

using core_time_test::FakeDeviceScope;

namespace {

// Charges cycles to the counter and checks how the devices are brought up to it. Fake devices log
// each advance with its size and the counter at that moment, so the split of a catch-up can be
// read back from the log. Many cases first move psx_next_service_cycle far ahead, so that the
// charge only adds to the counter and the explicit service call does the stepping. The later cases
// remove the fakes and run the real interrupt controller and timers, checking that VBLANK and a
// root counter interrupt land on their exact cycles.
TEST(CyclesCatchup, AdvancesAllDevicesInTheFixedOrder) {
    FakeDeviceScope s;
    psx_next_service_cycle = 1000; // keep the charge itself from servicing
    psx_advance_cycles(5);
    psx_devices_service_to_now();
    const std::vector<std::string> order = {"sio", "cdrom", "dma", "timers", "vblank", "spu"};
    // The loop below indexes the log by the expected order, so a wrong length has to end the test
    // here.
    ASSERT_EQ(s.devices.log.size(), order.size());
    for (size_t i = 0; i < order.size(); i++) {
        EXPECT_EQ(s.devices.log[i].device, order[i]);
        EXPECT_EQ(s.devices.log[i].counter, 5u) << "the counter moves before the devices";
    }
    EXPECT_EQ(s.devices.log[0].n, 5u);
    EXPECT_EQ(s.devices.vblank_services, 2u) << "once per loop pass, including the final one";
}

// A catch-up of 10 cycles with an event at 3 is cut into 3 - 1 = 2, then 1, then the remaining 10
// - 3 = 7.
TEST(CyclesCatchup, StepsToTheCycleBeforeAnEventThenOntoIt) {
    FakeDeviceScope s;
    s.devices.cdrom.event_in = 3;
    psx_next_service_cycle = 1000;
    psx_advance_cycles(10);
    psx_devices_service_to_now();
    EXPECT_EQ(s.steps_of("timers"), (std::vector<uint32_t>{2, 1, 7}));
    EXPECT_EQ(s.devices.cdrom.events, 1u);
    // The event step ends exactly on cycle 3.
    std::vector<uint64_t> at;
    for (const auto& r : s.devices.log)
        if (r.device == "cdrom") at.push_back(r.counter);
    EXPECT_EQ(at, (std::vector<uint64_t>{2, 3, 10}));
    EXPECT_EQ(psx_cycle_count, 10u);
}

// A step is bounded by the nearest event of whichever device and is given to all of them, so the
// sio log also shows the cuts made for dma and vblank.
TEST(CyclesCatchup, StepsFromEventToEventAcrossDevices) {
    FakeDeviceScope s;
    s.devices.sio.event_in = 4;
    s.devices.dma.event_in = 9;
    s.devices.vblank.event_in = 6;
    psx_next_service_cycle = 1000;
    psx_advance_cycles(12);
    psx_devices_service_to_now();
    // Events at 4, 6 and 9: steps 3+1, 1+1, 2+1, then the rest (3).
    EXPECT_EQ(s.steps_of("sio"), (std::vector<uint32_t>{3, 1, 1, 1, 2, 1, 3}));
    EXPECT_EQ(s.devices.sio.events + s.devices.dma.events + s.devices.vblank.events, 3u);
}

TEST(CyclesCatchup, DueEventIsSteppedOneCycle) {
    FakeDeviceScope s;
    s.devices.timers.event_in = 0;
    // With no further event in reach, the remaining 3 cycles go in one step.
    s.devices.timers.reload = 0xFFFFFFFFu;
    psx_next_service_cycle = 1000;
    psx_advance_cycles(4);
    psx_devices_service_to_now();
    EXPECT_EQ(s.steps_of("timers"), (std::vector<uint32_t>{1, 3}));
}

// Nothing is owed at counter 0, so each call only recomputes the horizon: the counter plus the
// distance to the next event, held between 1 and 0x4000.
TEST(CyclesCatchup, HorizonIsTheNextEventCappedAt0x4000) {
    FakeDeviceScope s;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, 0x4000u);
    s.devices.spu.event_in = 100;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, 100u);
    s.devices.spu.event_in = 0;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, 1u) << "a due event still puts the horizon one cycle ahead";
}

TEST(CyclesCatchup, ChargeReachingTheHorizonCatchesUp) {
    FakeDeviceScope s;
    psx_devices_service_to_now();
    // One cycle short of the horizon at 0x4000: the charge is counted but no device moves until
    // the next one arrives.
    psx_advance_cycles(0x3FFF);
    EXPECT_TRUE(s.devices.log.empty());
    psx_advance_cycles(1);
    EXPECT_EQ(s.steps_of("dma"), (std::vector<uint32_t>{0x4000}));
    EXPECT_EQ(psx_next_service_cycle, 0x8000u);
    EXPECT_EQ(g_psx_cycle_fast_limit, 0u);
}

TEST(CyclesCatchup, ChargeFromDeviceCodeDoesNotNest) {
    FakeDeviceScope s;
    // The fake timer charges 5 cycles while it is being advanced, so the counter ends at 10 + 5
    // while the devices have seen only 10.
    s.devices.timers.charge_on_advance = 5;
    psx_next_service_cycle = 1000;
    psx_advance_cycles(10);
    psx_devices_service_to_now();
    // Each advance's charge lands on the counter but starts no second catch-up.
    EXPECT_EQ(s.steps_of("timers"), (std::vector<uint32_t>{10}));
    EXPECT_EQ(psx_cycle_count, 15u);
    s.devices.log.clear();
    s.devices.timers.charge_on_advance = 0;
    psx_devices_service_to_now(); // the next catch-up takes the device-charged cycles
    EXPECT_EQ(s.steps_of("timers"), (std::vector<uint32_t>{5}));
}

TEST(CyclesCatchup, CountsServiceCallsOnlyWhileDiagnosing) {
    FakeDeviceScope s;
    // The call counter is not cleared between tests, so only the difference is checked.
    const uint64_t before = g_plp_svc_calls;
    psx_devices_service_to_now();
    EXPECT_EQ(g_plp_svc_calls, before);
    g_plp_cycle_diag = 1;
    psx_devices_service_to_now();
    psx_devices_service_to_now();
    g_plp_cycle_diag = 0;
    EXPECT_EQ(g_plp_svc_calls, before + 2);
}

TEST(CyclesCatchup, MmioSyncFlushesAndCatchesUp) {
    FakeDeviceScope s;
    psx_devices_service_to_now();
    uint32_t acc = 0;
    psx_cyc_charge(9); // batched
    // Arming the accumulator after the first charge leaves cycles in two places, 9 in the batch
    // and 4 in acc; the sync has to collect both.
    psx_cyc_set_local_acc(&acc);
    psx_cyc_charge(4); // accumulator
    EXPECT_TRUE(s.devices.log.empty());
    psx_devices_mmio_sync();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 13u);
    EXPECT_EQ(s.steps_of("sio"), (std::vector<uint32_t>{13}));
    // The pointer refers to a local of this test and must be dropped before it returns.
    psx_cyc_set_local_acc(nullptr);
    // Already synced: only the horizon is recomputed.
    s.devices.log.clear();
    // With the counter at 13, an event 7 cycles away puts the horizon at 20.
    s.devices.cdrom.event_in = 7;
    psx_devices_mmio_sync();
    EXPECT_TRUE(s.devices.log.empty());
    EXPECT_EQ(psx_next_service_cycle, 20u);
}

TEST(CyclesCatchup, ConservativeModeStepsSingleCycles) {
    FakeDeviceScope s;
    psx_cyc_set_conservative(1);
    psx_advance_cycles(5);
    psx_cyc_set_conservative(0);
    EXPECT_EQ(s.steps_of("timers"), (std::vector<uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(psx_cycle_count, 5u);
    // This path does not recompute the horizon; a fresh one would lie beyond the counter.
    EXPECT_EQ(psx_next_service_cycle, 0u);
}

TEST(CyclesCatchup, ConservativeChargeFromDeviceCodeDoesNotReenterTheDevices) {
    FakeDeviceScope s;
    // Each of the 3 single-cycle steps adds one more cycle from the timer, giving 6 on the counter
    // but still only 3 device steps.
    s.devices.timers.charge_on_advance = 1;
    psx_cyc_set_conservative(1);
    psx_advance_cycles(3);
    psx_cyc_set_conservative(0);
    EXPECT_EQ(s.steps_of("timers"), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(psx_cycle_count, 6u) << "the device's own charges only add to the counter";
    EXPECT_EQ(psx_in_device_service, 0);
}

TEST(CyclesCatchupEnv, ConservativeModeNeedsALeadingOne) {
    // The switch is read once per process: each value runs in a freshly started child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the first character decides, so 10 switches the mode on while 2 and the empty string do
    // not.
    struct Case {
        const char* value;
        int on;
    } cases[] = {{"1", 1}, {"10", 1}, {"0", 0}, {"2", 0}, {"", 0}, {"yes", 0}};
    for (const Case& c : cases) {
        // The child reports by exit code, 0 when the flag matches. Setting the variable inside the
        // statement keeps it out of the parent's environment.
        EXPECT_EXIT(
            {
                setenv("PSX_EVENT_STEP_CONSERVATIVE", c.value, 1);
                psx_event_step_conservative_env_init();
                std::exit(g_event_step_conservative == c.on ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "value '" << c.value << "'";
    }
}

TEST(CyclesCatchup, ReplayTimeline) {
    FakeDeviceScope s;
    psx_next_service_cycle = 1u << 20;
    psx_advance_cycles(100);
    EXPECT_EQ(psx_cycle_replay_begin(5000), 0) << "no lockstep replay running";
    ls_set_replay_active(1);
    psx_advance_cycles(50);
    EXPECT_EQ(psx_cycle_count, 100u) << "replayed cycles without a timeline are dropped";
    EXPECT_EQ(psx_cycle_replay_begin(5000), 1);
    EXPECT_EQ(psx_cycle_replay_begin(6000), 0) << "one timeline at a time";
    psx_advance_cycles(50);
    psx_cyc_charge(3);
    // The timeline starts at 5000 and takes both kinds of charge, 50 + 3. The refused start at
    // 6000 did not replace it, and the real counter stays at 100.
    EXPECT_EQ(psx_cycle_replay_end(), 5053u);
    EXPECT_EQ(psx_cycle_count, 100u);
    ls_set_replay_active(0);
    EXPECT_TRUE(s.devices.log.empty()) << "replays never step devices";
}

TEST(CyclesCatchup, CycleSnapshotIsEightBytesAfterAFlush) {
    FakeDeviceScope s;
    psx_next_service_cycle = ~0ull; // never reached: nothing to catch up across 2^56 cycles
    psx_cycle_count = 0x0102030405060708ull - 3;
    psx_cyc_charge(3); // batched; the writer flushes it first
    // One byte longer than a snapshot, so the oversized read below still gets a buffer of the
    // length it is told.
    uint8_t buf[9] = {};
    psx_cycles_snapshot_write(buf);
    // Least significant byte first, whatever the host's byte order.
    const uint8_t expect[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(buf, expect, 8), 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    psx_cycle_count = 0;
    // A wrong length or a null buffer is refused before the counter changes, so it is still 0
    // afterwards.
    EXPECT_EQ(psx_cycles_snapshot_read(buf, 7), 0);
    EXPECT_EQ(psx_cycles_snapshot_read(buf, 9), 0);
    EXPECT_EQ(psx_cycles_snapshot_read(nullptr, 8), 0);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_cycles_snapshot_read(buf, 8), 1);
    EXPECT_EQ(psx_cycle_count, 0x0102030405060708ull);
}

TEST(CyclesCatchup, ResyncAfterRestoreResetsTimingState) {
    FakeDeviceScope s;
    psx_cycle_count = 123456;
    uint32_t acc = 9;
    psx_cyc_set_local_acc(&acc);
    g_psx_cyc_batch = 4;
    g_psx_cyc_bb_defer = 2;
    psx_next_service_cycle = 999999;
    CPUState ctx;
    // A recognisable fill shows which fields the resync writes and which it leaves.
    std::memset(&ctx, 0x5A, sizeof ctx);
    psx_cycles_resync_after_restore(&ctx);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    // The ready cycles equal the restored counter. The 9 cycles in acc and the 4 in the batch are
    // discarded, not charged, or this would be 123469.
    EXPECT_EQ(ctx.gte_ready_cycle, 123456u);
    EXPECT_EQ(ctx.muldiv_ready_cycle, 123456u);
    for (uint8_t b : ctx.read_absorb) EXPECT_EQ(b, 0);
    EXPECT_EQ(ctx.read_absorb_which, 0);
    // 0x20 is one past register 31, so it names no register.
    EXPECT_EQ(ctx.read_fudge, 0x20);
    EXPECT_EQ(ctx.load_delay_reg, 0x20);
    EXPECT_EQ(ctx.load_delay_absorb, 0u);
    EXPECT_EQ(ctx.gpr[5], 0x5A5A5A5Au) << "registers are not touched";
    // The devices count as synced at the restored counter: nothing to catch up.
    psx_devices_service_to_now();
    EXPECT_TRUE(s.devices.log.empty());
}

TEST(CyclesCatchup, NextEventQueriesHonourTheMask) {
    FakeDeviceScope s;
    s.devices.vblank.event_in = 50;
    s.devices.timers.event_in = 40; // line 4
    s.devices.spu.event_in = 30;    // line 9, observable query only
    s.devices.dma.event_in = 0;     // line 3, due now
    const uint32_t saved = i_mask;
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 50u) << "VBLANK counts even when masked";
    i_mask = 1u << 4;
    EXPECT_EQ(cycles_to_next_event(), 40u);
    // The observable query takes the nearest of VBLANK at 50, timers at 40 and the SPU at 30.
    i_mask = (1u << 4) | (1u << 9);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 30u);
    // The DMA event is due now: the plain query reports 0, while the idle query raises it to 1.
    i_mask = 1u | (1u << 3);
    EXPECT_EQ(cycles_to_next_event(), 0u);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u) << "at least 1";
    i_mask = saved;
}

// ---- VBLANK timing with the real controller and devices ----

std::vector<uint64_t> g_vblank_at;
// The pump runs as a VBLANK is raised, so the counter read here is the cycle it fell on.
void record_pump() { g_vblank_at.push_back(psx_get_cycle_count()); }

struct VblankTiming : ::testing::TestWithParam<uint32_t> {
    void SetUp() override {
        // A null device set takes the fakes out, so the real devices are stepped.
        psx_cycles_set_test_devices(nullptr);
        psx_cycles_reset_for_boot();
        dma_init();
        timers_init();
        interrupts_init();
        vblank_cycles = GetParam();
        g_vblank_at.clear();
        psx_set_midframe_audio_pump(record_pump);
    }
    // The pump and the frame length are global, so both are put back for the tests that follow.
    void TearDown() override {
        psx_set_midframe_audio_pump(nullptr);
        vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
    }
};

TEST_P(VblankTiming, FallsExactlyEveryFrame) {
    const uint32_t frame = GetParam();
    // Uneven charges through every entry point.
    uint32_t k = 0;
    while (psx_get_cycle_count() < 3ull * frame + 100) {
        switch (k++ % 3) {
        // k has already been incremented: the first pass uses k = 1 and charges 1 + 7919 = 7920
        // cycles.
        case 0: psx_advance_cycles(1 + (k * 7919) % 20000); break;
        // The amounts cycle through 1 to 5, so the 50 charges add up to 150 cycles in small
        // pieces.
        case 1: for (int i = 0; i < 50; i++) psx_cyc_charge(1 + (k + i) % 5); break;
        default: psx_cyc_batch_flush(); psx_devices_mmio_sync(); break;
        }
    }
    // Cycles may still be batched when the loop ends; the sync delivers them before the checks.
    psx_devices_mmio_sync();
    ASSERT_EQ(g_vblank_at.size(), 3u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(g_vblank_at[i], (uint64_t)(i + 1) * frame);
    EXPECT_EQ(g_vblank_raise_count, 3u);
    EXPECT_TRUE(i_stat & 1u);
}

// With 100 cycles of the frame already gone, the first VBLANK falls at frame - 100 and the second
// one frame later. The last 100 cycles of the charge belong to the third frame, so the phase ends
// where it began.
TEST_P(VblankTiming, OneBigCatchupRaisesEachOverdueFrameAndKeepsThePhase) {
    const uint32_t frame = GetParam();
    interrupts_set_cycles_since_vblank(100);
    psx_advance_cycles(2 * frame);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_vblank_at, (std::vector<uint64_t>{frame - 100, 2ull * frame - 100}));
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 100u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), frame - 100);
}

TEST_P(VblankTiming, ConservativeSteppingKeepsTheSameFrames) {
    const uint32_t frame = GetParam();
    psx_cyc_set_conservative(1);
    while (psx_get_cycle_count() < 2ull * frame + 10) psx_advance_cycles(997);
    psx_cyc_set_conservative(0);
    EXPECT_EQ(g_vblank_at, (std::vector<uint64_t>{frame, 2ull * frame}));
}

INSTANTIATE_TEST_SUITE_P(NtscAndPal, VblankTiming,
                         ::testing::Values(PSX_VBLANK_CYCLES_NTSC, PSX_VBLANK_CYCLES_PAL));

TEST(CyclesCatchupReal, RootCounterInterruptFallsOnItsCycle) {
    psx_cycles_set_test_devices(nullptr);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    timers_write(0x1F801124, 0x0218); // counter 2: /8 clock, reset and interrupt on target
    timers_write(0x1F801128, 100);
    // Servicing after the timer is programmed moves the horizon to its event: 100 counts of 8
    // cycles make 800.
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, 800u) << "the horizon lands on the timer event";
    psx_advance_cycles(799);
    EXPECT_FALSE(i_stat & (1u << 6));
    psx_advance_cycles(1);
    EXPECT_TRUE(i_stat & (1u << 6));
    // Reaching the target also resets the counter, so it reads 0 on the cycle the interrupt is
    // raised.
    EXPECT_EQ(timers[2].counter, 0);
}

} // namespace
