/*
 * Checks that a code word written through the mod runtime lands in memory, marks its page dirty
 * and raises the code generation by exactly one.
 */
#include <gtest/gtest.h>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/bus/memory.h"
#include "mods/mod_runtime.h"
#include "support/core_bus_bios.h"

namespace {

TEST(ModRuntime, CodeWordIsStoredAndMarkedDirty)
{
    auto dir = core_bus_test::make_temp_dir("modrt");
    psx_cycles_reset_for_boot();
    memory_init(core_bus_test::write_counting_bios(dir, PSX_BIOS_BYTES).c_str());
    const uint32_t gen = g_dirty_ram_code_gen;
    psx_mod_write_code_word(0x80045678u, 0x24020001u);
    EXPECT_EQ(psx_read_word(0x80045678u), 0x24020001u);
    // 0x45 is 69, and 69 = 2 * 32 + 5, hence word 2, bit 5.
    EXPECT_EQ(dirty_ram_get_bitmap_word(2) & (1u << 5), 1u << 5); // page 0x45
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    std::filesystem::remove_all(dir);
}

} // namespace
