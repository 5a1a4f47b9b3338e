// Interrupt controller: raise, the CAUSE IP2 link (also through the bus), the VBLANK distance,
// the SPU sample event gate, the savestate section and the co-simulation digest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"

namespace {

struct InterruptsTest : ::testing::Test {
    uint32_t cause = 0;
    void SetUp() override {
        psx_cycles_reset_for_boot();
        interrupts_init();
        psx_irq_set_cause_ptr(&cause);
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_set_midframe_audio_pump(nullptr);
    }
};

TEST_F(InterruptsTest, RaiseSetsStatusAndIp2FollowsTheMask) {
    cause = 0x8000007C; // other CAUSE bits must survive
    psx_irq_raise(3, 0);
    EXPECT_EQ(i_stat, 1u << 3);
    EXPECT_EQ(cause, 0x8000007Cu) << "masked: no IP2";
    psx_write_word(0x1F801074, 1u << 3); // I_MASK through the bus
    EXPECT_EQ(i_mask, 1u << 3);
    EXPECT_EQ(cause, 0x8000047Cu);
    psx_write_word(0x1F801070, ~(1u << 3)); // acknowledge through the bus
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(cause, 0x8000007Cu);
}

TEST_F(InterruptsTest, Ip2CountsOnlyTheElevenLines) {
    struct Case {
        uint32_t stat, mask;
        bool ip2;
    } cases[] = {
        {0, 0, false},           {1, 1, true},           {1u << 10, 1u << 10, true},
        {1u << 11, 1u << 11, false}, {0xFFFFF800u, 0xFFFFFFFFu, false}, {0x200, 0x1FF, false},
        {0x7FF, 0x200, true},
    };
    for (const Case& c : cases) {
        i_stat = c.stat;
        i_mask = c.mask;
        cause = c.ip2 ? 0 : PSX_CAUSE_IP2; // start from the opposite state
        psx_irq_refresh_cause_ip2();
        EXPECT_EQ((cause & PSX_CAUSE_IP2) != 0, c.ip2) << std::hex << c.stat << " " << c.mask;
    }
}

TEST_F(InterruptsTest, RaiseUsesTheLineModulo32AndCausePointerIsOptional) {
    psx_irq_raise(35, 0);
    EXPECT_EQ(i_stat, 1u << 3);
    psx_irq_set_cause_ptr(nullptr);
    i_mask = 1u << 3;
    psx_irq_refresh_cause_ip2(); // no CAUSE word registered: nothing to do
    EXPECT_EQ(cause, 0u);
    psx_irq_set_cause_ptr(&cause); // registering refreshes at once
    EXPECT_EQ(cause, PSX_CAUSE_IP2);
}

TEST_F(InterruptsTest, VblankDistance) {
    vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
    EXPECT_EQ(interrupts_cycles_to_vblank(), 564480u);
    interrupts_set_cycles_since_vblank(564000);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 480u);
    interrupts_set_cycles_since_vblank(600000); // held back past its time
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    interrupts_set_cycles_since_vblank(0);
    interrupts_advance_cycles(564479);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    interrupts_advance_cycles(1);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_TRUE(i_stat & 1u);
    interrupts_advance_cycles(2 * 564480 + 5); // two at once, phase kept
    EXPECT_EQ(g_vblank_raise_count, 3u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);
}

int g_pumps;
void count_pump() { g_pumps++; }

TEST_F(InterruptsTest, SpuSampleEventWaitsForSpuInterruptEnable) {
    g_pumps = 0;
    // No pump registered: no event.
    uint64_t rejects = g_spu_sample_pump_null_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_spu_sample_pump_null_rejects, rejects + 1);
    // With a pump but SPUCNT bit 6 clear (the SPU at reset): still none, the pump runs at VBLANK only.
    psx_set_midframe_audio_pump(count_pump);
    rejects = g_spu_sample_ctrl_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_spu_sample_ctrl_rejects, rejects + 1);
    psx_cycle_count = 768 * 5;
    psx_spu_sample_event_service();
    EXPECT_EQ(g_pumps, 0);
    interrupts_advance_cycles(vblank_cycles);
    EXPECT_EQ(g_pumps, 1);
}

TEST(InterruptsEnv, SpuSampleEventsOffOnlyForExactlyZero) {
    // The switch is read once per process, so each value runs in a freshly started child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* v : {"0", "00", ""}) {
        const bool off = std::strcmp(v, "0") == 0;
        EXPECT_EXIT(
            {
                setenv("PSX_SPU_SAMPLE_EVENTS", v, 1);
                const uint64_t before = g_spu_sample_mode_rejects;
                psx_spu_sample_event_cycles_to_next();
                std::exit(g_spu_sample_mode_rejects == before + (off ? 1 : 0) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "value '" << v << "'";
    }
}

TEST_F(InterruptsTest, SnapshotSectionLengths) {
    i_stat = 0x11;
    i_mask = 0x3FF;
    interrupts_set_cycles_since_vblank(0x01020304);
    uint8_t buf[12];
    interrupts_snapshot_write(buf);
    const uint8_t expect[12] = {0x11, 0, 0, 0, 0xFF, 0x03, 0, 0, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(buf, expect, 12), 0);
    i_stat = i_mask = 0;
    interrupts_set_cycles_since_vblank(7);
    EXPECT_EQ(interrupts_snapshot_read(buf, 10), 0);
    EXPECT_EQ(interrupts_snapshot_read(buf, 13), 0);
    EXPECT_EQ(interrupts_snapshot_read(nullptr, 12), 0);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 7u);
    EXPECT_EQ(interrupts_snapshot_read(buf, 12), 1);
    EXPECT_EQ(i_stat, 0x11u);
    EXPECT_EQ(i_mask, 0x3FFu);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0x01020304u);
    EXPECT_EQ(interrupts_snapshot_read(buf, 8), 1) << "older form without the VBLANK counter";
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(InterruptsTest, CosimDigest) {
    // FNV-1a 64 over {u32 cycles since VBLANK, u64 last SIO progress cycle, u8 in exception},
    // reference values from an independent script.
    interrupts_set_cycles_since_vblank(0x01020304);
    last_sio_progress_cycle = 0x1122334455667788ull;
    EXPECT_EQ(interrupts_cosim_hash(0xcbf29ce484222325ull), 0x2e18e35dc70512bfull);
    uint32_t since = 0, in_exc = 9;
    interrupts_cosim_dump(&since, &in_exc);
    EXPECT_EQ(since, 0x01020304u);
    EXPECT_EQ(in_exc, 0u);
    interrupts_cosim_dump(nullptr, nullptr);
}

TEST_F(InterruptsTest, InitAndResyncResetTheFrameState) {
    i_stat = 5;
    i_mask = 5;
    dispatch_count = 9;
    psx_cycle_count = 4242;
    interrupts_resync_after_restore();
    EXPECT_EQ(dispatch_count, 0u);
    EXPECT_EQ(i_stat, 5u) << "the registers come from the savestate";
    EXPECT_EQ(last_sio_progress_cycle, 4242u);
    interrupts_set_cycles_since_vblank(77);
    interrupts_init();
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    EXPECT_EQ(cause & PSX_CAUSE_IP2, 0u);
}

} // namespace
