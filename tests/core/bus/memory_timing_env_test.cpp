// Bus timing with PSX_LOAD_DELAY=0 and PSX_MMIO_WAIT=0 (read once, so set before anything runs).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/timing/cycles.h"
#include "core/bus/memory.h"
#include "support/core_bus_bios.h"

namespace {

const int s_env = [] {
    setenv("PSX_LOAD_DELAY", "0", 1);
    setenv("PSX_MMIO_WAIT", "0", 1);
    return 0;
}();

TEST(MemoryTimingEnv, SwitchesOff)
{
    auto dir = core_bus_test::make_temp_dir("memtimingenv");
    memory_init(core_bus_test::write_counting_bios(dir, PSX_BIOS_BYTES).c_str());
    psx_cycles_reset_for_boot();
    EXPECT_EQ(psx_load_delay_enabled(), 0);

    CPUState ctx{};
    ctx.load_delay_reg = 0x20;
    ctx.read_fudge = 0x20;
    psx_write_word(0x80000010u, 77);
    uint64_t t0 = psx_get_cycle_count();
    EXPECT_EQ(psx_cyc_load_word_slow(&ctx, 0x80000010u, 4, 0), 77u);
    EXPECT_EQ(psx_get_cycle_count(), t0) << "no load-delay model: the slow load charges nothing";
    EXPECT_EQ(ctx.load_delay_reg, 0x20u);

    // lwc2 always goes through the bus timing; without MMIO wait states the SPU costs base 1 + 2.
    t0 = psx_get_cycle_count();
    (void)psx_cyc_lwc2_read(&ctx, 0x1F801C00u);
    EXPECT_EQ(psx_get_cycle_count() - t0, 3u);
    std::filesystem::remove_all(dir);
    (void)s_env;
}

} // namespace
