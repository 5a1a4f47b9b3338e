// Bus-timed loads: cycles charged per region and the load-delay bookkeeping they leave behind.
// Costs are 1 (the instruction's own cycle, unless absorbed) + base 2 + wait states
// (+2 when no load was pending).
#include <gtest/gtest.h>

#include "core/timing/cycles.h"
#include "core/bus/memory.h"
#include "diagnostics/debug_server.h"
#include "host/frontend/frontend.h"
#include "support/core_bus_bios.h"

namespace {

class MemoryTiming : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = core_bus_test::make_temp_dir("memtiming");
        bios_ = core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        ctx = CPUState{};
        ctx.load_delay_reg = 0x20;
        ctx.read_fudge = 0x20;
    }
    template <typename F>
    uint64_t cost(F&& f)
    {
        const uint64_t t0 = psx_get_cycle_count();
        f();
        return psx_get_cycle_count() - t0;
    }
    CPUState ctx;
    static std::filesystem::path dir_;
    static std::string bios_;
};
std::filesystem::path MemoryTiming::dir_;
std::string MemoryTiming::bios_;

TEST_F(MemoryTiming, LoadDelayDefaultsOn) { EXPECT_EQ(psx_load_delay_enabled(), 1); }

TEST_F(MemoryTiming, FirstLoadCostByRegion)
{
    struct {
        uint32_t addr;
        int size;
        uint64_t cycles;
    } rows[] = {
        {0x80000000u, 4, 8},  // RAM: 1 + 2 + 3 + 2
        {0x00600004u, 2, 8},  // RAM mirror
        {0xBFC00000u, 4, 5},  // BIOS ROM: no wait states
        {0x1F000000u, 4, 5},  // expansion 1
        {0x1F801C00u, 4, 41}, // SPU word: 36 wait states
        {0x1F801C00u, 2, 21}, // SPU halfword: 16
        {0x1F801800u, 1, 11}, // CD-ROM: 6 per byte
        {0x1F801800u, 4, 29}, // CD-ROM word: 24
        {0x1F801814u, 4, 6},  // GPU
        {0x1F801824u, 4, 6},  // MDEC
        {0x1F801044u, 4, 6},  // serial
        {0x1F801070u, 4, 6},  // interrupt status
        {0x1F8010F0u, 4, 6},  // DMA
        {0x1F801020u, 4, 6},  // memory control below 0x1F801024
        {0x1F801024u, 4, 5},  // ... and above it
        {0x1F801100u, 2, 6},  // timers
        {0x1F801064u, 4, 5},  // unserved register
        {0x1F802000u, 1, 5},  // expansion 2
        {0x1F800000u, 4, 1},  // scratchpad: only the instruction's cycle
    };
    for (auto& r : rows) {
        SetUp();
        uint64_t c = cost([&] {
            if (r.size == 4)
                (void)psx_cyc_load_word_slow(&ctx, r.addr, 8, 0);
            else if (r.size == 2)
                (void)psx_cyc_load_half_slow(&ctx, r.addr, 8, 0);
            else
                (void)psx_cyc_load_byte(&ctx, r.addr, 8, 0);
        });
        EXPECT_EQ(c, r.cycles) << std::hex << r.addr << " size " << r.size;
        EXPECT_EQ(ctx.load_delay_reg, 8u);
    }
}

TEST_F(MemoryTiming, PendingLoadState)
{
    (void)psx_cyc_load_word_slow(&ctx, 0x80000000u, 8, 0);
    EXPECT_EQ(ctx.load_delay_reg, 8u);
    EXPECT_EQ(ctx.load_delay_absorb, 5u);
    EXPECT_EQ(ctx.read_fudge, 0x20u);
    // Back to back into another register: the pending load commits (no +2) and its credit is
    // taken by the bus.
    EXPECT_EQ(cost([&] { (void)psx_cyc_load_word_slow(&ctx, 0x80000004u, 9, 0); }), 6u);
    EXPECT_EQ(ctx.read_fudge, 8u);
    EXPECT_EQ(ctx.read_absorb[8], 0u);
    EXPECT_EQ(ctx.read_absorb_which, 0u);
    EXPECT_EQ(ctx.load_delay_reg, 9u);
    // Into the register of the pending load: its credit goes to slot 0 and the read_fudge is 0.
    EXPECT_EQ(cost([&] { (void)psx_cyc_load_word_slow(&ctx, 0xBFC00000u, 9, 0); }), 1u + 2u);
    EXPECT_EQ(ctx.read_fudge, 0u);
    EXPECT_EQ(ctx.load_delay_absorb, 2u);
    // Scratchpad leaves no credit.
    (void)psx_cyc_load_word_slow(&ctx, 0x1F800000u, 10, 0);
    EXPECT_EQ(ctx.load_delay_absorb, 0u);
    EXPECT_EQ(ctx.load_delay_reg, 10u);
}

TEST_F(MemoryTiming, AbsorbedCycleAndMaskClearing)
{
    ctx.read_absorb_which = 3;
    ctx.read_absorb[3] = 2;
    ctx.read_absorb[5] = 7;
    ctx.read_absorb[0] = 4;
    // The instruction's cycle is absorbed; the mask (bit 0 ignored) clears r5's counter.
    EXPECT_EQ(cost([&] { (void)psx_cyc_load_word_slow(&ctx, 0xBFC00000u, 8, (1u << 5) | 1u); }), 4u);
    EXPECT_EQ(ctx.read_absorb[5], 0u);
    EXPECT_EQ(ctx.read_absorb[0], 4u);
    EXPECT_EQ(ctx.read_absorb[3], 0u) << "the absorbing counter is taken by the bus";
    EXPECT_EQ(ctx.read_absorb_which, 0u);
}

TEST_F(MemoryTiming, TimingOnlyAndValues)
{
    psx_write_word(0x80000100u, 0xA1B2C3D4u);
    EXPECT_EQ(psx_cyc_load_word_slow(&ctx, 0xA0000100u, 2, 0), 0xA1B2C3D4u);
    EXPECT_EQ(psx_cyc_load_half_slow(&ctx, 0x80000102u, 2, 0), 0xA1B2u);
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x80200101u, 2, 0), 0xC3u);
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0xBFC00404u, 2, 0), 0x01u);
    SetUp();
    EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&ctx, 0x80000000u, 3, 0); }), 8u);
    EXPECT_EQ(ctx.load_delay_reg, 3u);
}

TEST_F(MemoryTiming, Lwc2Read)
{
    psx_write_word(0x80001000u, 0x01020304u);
    ctx.read_fudge = 0;
    EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x80001000u), 0x01020304u); }), 4u); // 1 + 3
    EXPECT_EQ(ctx.load_delay_reg, 32u);
    EXPECT_EQ(ctx.load_delay_absorb, 4u);
    ctx.read_fudge = 0x20;
    EXPECT_EQ(cost([&] { (void)psx_cyc_lwc2_read(&ctx, 0x801FFFFCu); }), 6u);
    EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0xBFC00008u), 2u); }), 3u);
}

TEST_F(MemoryTiming, ArmedReadWatchSeesByteLoads)
{
    // The direct RAM byte path must give way to the bus while the read watch is armed.
    psx_write_word(0x80000100u, 0x44332211u);
    s_frame_count = 3;
    debug_server_arm_ram_read_watch(0x100, 0x104, 3);
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x80000102u, 2, 0), 0x33u);
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x80000100u), 0x44332211u);
    (void)psx_cyc_load_byte(&ctx, 0x80000200u, 2, 0);
    ASSERT_EQ(debug_server_ram_read_watch_count(), 2u);
    EXPECT_EQ(debug_server_ram_read_watch_records()[0].offset, 0x102u);
    EXPECT_EQ(debug_server_ram_read_watch_records()[0].value, 0x33u);
    EXPECT_EQ(debug_server_ram_read_watch_records()[1].value, 0x44332211u);
    debug_server_arm_ram_read_watch(0, 0, 0);
    s_frame_count = 0;
}

} // namespace
