// PSX_SHELLWIN_INTERP sends the whole shell RAM window to the interpreter.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/exec/code_guard.h"
#include "support/dispatch_machine.h"

namespace {

// The switch is read once, on the first query of the process.
const int k_env_set = setenv("PSX_SHELLWIN_INTERP", "1", 1);

TEST(ShellWindowSwitch, WindowIsDirtyAndTheRestGoesByTheBitmap)
{
    ASSERT_EQ(k_env_set, 0);
    CPUState c{};
    dispatch_test::reset(&c);
    g_overlay_region_floor = 0x98000;
    g_text_image_lo = 0x10000;
    EXPECT_EQ(dirty_ram_is_dirty(0x2FFFC), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x30000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x5AFFF), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x5B000), 0);
    dirty_ram_mark_executable_range(0x5B000, 4);
    EXPECT_EQ(dirty_ram_is_dirty(0x5B000), 1);
}

}  // namespace
