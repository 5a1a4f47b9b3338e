// With PSX_FORCE_INTERP on, all RAM from 0x10000 counts as dirty (read once, so set first).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/exec/code_guard.h"

namespace {

const int s_env = [] {
    setenv("PSX_FORCE_INTERP", "1", 1);
    return 0;
}();

TEST(ForceInterp, RamAboveTheKernelAreaIsDirty)
{
    (void)s_env;
    EXPECT_EQ(dirty_ram_is_dirty(0xFFFF), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x10000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x1FFFFF), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x200000), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0) << "no text image: the dirty answer decides";
}

} // namespace
