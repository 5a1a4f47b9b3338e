// A program booted by the compiled open BIOS from the ROM, with its translation linked in as the
// game unit and registered the way the boot order registers it: the program runs compiled, none
// of its text is interpreted, and it prints what it prints interpreted, at every boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "support/bios_boot_runner.h"
#include "support/boot_harness.h"

extern "C" {
extern const PsxBiosBackend OpenBIOS_psx_backend;
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;
}

namespace {

// Interpreted-instruction bits (one per word) set in [lo, hi).
uint32_t interpreted_words(uint32_t lo, uint32_t hi) {
    uint32_t n = 0;
    for (uint32_t a = lo; a < hi; a += 4) {
        const uint32_t w = (a & 0x1FFFFFu) >> 2;
        n += (g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31u)) & 1u;
    }
    return n;
}

TEST(BootGameUnit, BootedProgramRunsItsRegisteredGameUnitCompiled) {
    ASSERT_TRUE(boot_harness_register_game_image(BOOT_GAME_EXE, k_psx_game_dispatch, k_psx_game_dispatch_count,
                                                 k_psx_game_code_ranges, k_psx_game_code_range_count));
    // The text the translation covers: from the lowest to the end of the highest code range.
    uint32_t lo = ~0u, hi = 0;
    for (uint32_t i = 0; i < k_psx_game_code_range_count; ++i) {
        const PsxGameCodeRange& r = k_psx_game_code_ranges[i];
        lo = std::min(lo, r.start | 0x80000000u);
        hi = std::max(hi, (r.start | 0x80000000u) + r.length);
    }
    ASSERT_LT(lo, hi);

    // A second boot in the same process starts the game afresh: its image pages, marked as loaded
    // code at each boot, are clean again once the game has started.
    for (int boot = 0; boot < 2; ++boot) {
        SCOPED_TRACE(boot);
        static CPUState ctx;
        BootHarnessOptions o;
        o.bios_path = BOOT_GAME_ROM;
        o.backend = &OpenBIOS_psx_backend;
        o.cycle_limit = 400'000'000ull;
        const uint64_t hits = g_dispatch_game_hits;
        const BootHarnessResult r = boot_harness_run(&ctx, o);
        ASSERT_TRUE(r.activated);
        ASSERT_TRUE(r.exited) << r.tty;
        EXPECT_EQ(r.exit_code, 7);
        EXPECT_EQ(r.tty, std::string(kShellEmbeddedIntro) + kBoottestTty);
        EXPECT_GT(g_dispatch_game_hits, hits) << "no compiled game function ran";
        EXPECT_EQ(interpreted_words(lo, hi), 0u) << "game text was interpreted";
        EXPECT_EQ(dirty_ram_is_dirty_fast(lo & 0x1FFFFFFFu), 0) << "the game-start latch stayed closed";
    }
}

} // namespace
