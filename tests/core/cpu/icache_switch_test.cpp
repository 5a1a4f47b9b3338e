// PSX_ICACHE is read once: "0" as first character turns the model off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cpu/icache.h"

TEST(ICacheSwitch, ZeroTurnsTheModelOffAndIsCached) {
    setenv("PSX_ICACHE", "0x", 1);
    EXPECT_EQ(psx_icache_enabled(), 0);
    setenv("PSX_ICACHE", "1", 1);
    EXPECT_EQ(psx_icache_enabled(), 0) << "read once";
    psx_icache_reset();
    EXPECT_EQ(g_psx_icache_active, 0);
}
