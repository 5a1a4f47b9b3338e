// Code-integrity guards fed by the bus: kernel blessing, code-dirty pages, text image, watch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "support/core_bus_bios.h"

namespace {

// ROM offset of the byte that is copied to RAM at 0x500. A RAM address a in the kernel window
// therefore matches ROM offset kRomOff + a - 0x500.
constexpr uint32_t kRomOff = 0x1E4D4;

// Gives each test a small kernel window with three bodies, described through process-wide globals
// that are saved first and put back afterwards. The ROM file is written once for the suite, while
// memory is set up again for each test.
class CodeGuard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = core_bus_test::make_temp_dir("codeguard");
        bios_ = core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override
    {
        saved_image_ = psx_bios_image;
        saved_bodies_ = psx_bios_kernel_bodies;
        saved_count_ = psx_bios_kernel_body_count;
        psx_bios_image.kernel_ram_base = 0x500;
        // The end is exclusive: 0x4BA0 - 0x500 = 0x46A0 bytes, the length of the copy below.
        psx_bios_image.kernel_ram_end = 0x4BA0;
        psx_bios_image.kernel_rom_offset = kRomOff;
        psx_bios_kernel_bodies = bodies_;
        psx_bios_kernel_body_count = 3;
        // Cleared before memory_init, so that a value from the surrounding shell cannot switch
        // blessing off.
        unsetenv("PSX_KERNEL_BLESS");
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        // The kernel copy in RAM as the BIOS would leave it.
        std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + kRomOff, 0x46A0);
    }
    void TearDown() override
    {
        psx_bios_image = saved_image_;
        psx_bios_kernel_bodies = saved_bodies_;
        psx_bios_kernel_body_count = saved_count_;
        unsetenv("PSX_KERNEL_BLESS");
    }
    // In these tests slot 0 is the number of bodies, slot 1 how many are blessed now and slot 2
    // how many are rejected.
    uint64_t stat(int i)
    {
        uint64_t s[6];
        psx_kernel_bless_stats(s);
        return s[i];
    }
    // Each row is an entry address followed by the start and exclusive end of its body. The third
    // entry, 0x900, lies inside its body rather than at the start.
    static constexpr PsxBiosKernelBody bodies_[3] = {{0x600, 0x600, 0x640}, {0x700, 0x700, 0x780}, {0x900, 0x8F0, 0x920}};
    PsxBiosImage saved_image_{};
    const PsxBiosKernelBody* saved_bodies_ = nullptr;
    uint32_t saved_count_ = 0;
    static std::filesystem::path dir_;
    static std::string bios_;
};
std::filesystem::path CodeGuard::dir_;
std::string CodeGuard::bios_;

TEST_F(CodeGuard, KernelBodiesAreComparedOnceThenCached)
{
    // The counters run for the whole process.
    const uint64_t v0 = kbless_verifies, h0 = kbless_native_hits;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    // Two queries cost one comparison, yet both count as native hits.
    EXPECT_EQ(kbless_verifies - v0, 1u);
    EXPECT_EQ(kbless_native_hits - h0, 2u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x604), 0) << "not a body entry";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4BA0), 0) << "outside the window";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FC), 0);
    EXPECT_EQ(stat(0), 3u);
    EXPECT_EQ(stat(1), 1u);
}

TEST_F(CodeGuard, PatchedBodyIsRejectedUntilAStoreInsideIt)
{
    const uint64_t v0 = kbless_verifies, m0 = kbless_mismatches, i0 = kbless_invalidations;
    // A direct write is not seen as a store, so it cannot clear a verdict. It has to come before
    // the first query of 0x700, or a cached blessing would hide it.
    memory_get_ram_ptr()[0x720] ^= 0xFF; // patched behind the bus
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);
    EXPECT_EQ(kbless_verifies - v0, 2u) << "a rejected body is not compared again";
    EXPECT_EQ(kbless_mismatches - m0, 1u);
    EXPECT_EQ(stat(2), 1u);
    // A store inside body 0x700 restoring the ROM word resets that body only.
    const uint32_t rom_word = psx_read_word(0xBFC00000u + kRomOff + 0x220);
    // 0x720 - 0x500 = 0x220, which is the offset used to fetch the matching ROM word.
    psx_write_word(0x80000720u, rom_word);
    EXPECT_EQ(kbless_invalidations - i0, 1u);
    EXPECT_EQ(stat(1), 1u) << "body 0x600 stays blessed";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    EXPECT_EQ(kbless_verifies - v0, 3u);
    // A marked range over the window drops every verdict.
    dirty_ram_mark_executable_range(0x4000, 0x10);
    // The counter goes up once for each verdict dropped. Bodies 0x600 and 0x700 had one and 0x900
    // was never queried, so it moves from 1 to 3.
    EXPECT_EQ(kbless_invalidations - i0, 3u);
    EXPECT_EQ(stat(1), 0u);
    // Outside the window: nothing.
    psx_kernel_bless_note_range(0x10000, 0x100);
    // Gives one body a verdict again, so that there is something for the next two calls to keep or
    // drop.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    psx_kernel_bless_note_range(0x10000, 0x100);
    EXPECT_EQ(kbless_invalidations - i0, 3u);
    psx_kernel_bless_note_range(0, 0x200000);
    EXPECT_EQ(kbless_invalidations - i0, 4u);
}

TEST_F(CodeGuard, BlessingSwitchedOff)
{
    setenv("PSX_KERNEL_BLESS", "0", 1);
    memory_init(bios_.c_str());
    // The RAM copy matches the ROM again, so the refusal below can only come from the switch.
    std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + kRomOff, 0x46A0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    unsetenv("PSX_KERNEL_BLESS");
    // A table of 4097 rows switches it off as well.
    std::vector<PsxBiosKernelBody> big(4097);
    // 0x600 is a listed entry, so its refusal is due to the size of the table.
    for (uint32_t i = 0; i < big.size(); ++i) big[i] = {0x600 + i, 0x600, 0x604};
    psx_bios_kernel_bodies = big.data();
    psx_bios_kernel_body_count = 4097;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(kbless_enabled, 0);
}

TEST_F(CodeGuard, KernelWindowPastTheRomIsFatal)
{
    // Fast style forks at the statement, so the child inherits the changed globals.
    GTEST_FLAG_SET(death_test_style, "fast");
    // 0x7FF00 + 0x46A0 = 0x845A0, which is past the ROM size of 0x80000. The check runs on the
    // first query, not in the reset.
    psx_bios_image.kernel_rom_offset = 0x7FF00;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x600), ::testing::ExitedWithCode(1),
                "FATAL: psx_bios_image kbless window \\[0x7FF00,\\+0x46A0\\) exceeds the 524288-byte ROM");
}

TEST_F(CodeGuard, BitmapWordsAndGeneration)
{
    // Four words more than the bitmap holds: 2 MiB of RAM in 4 KiB pages is 512 bits, or 16 words.
    // The surplus must be dropped.
    uint32_t words[20];
    for (uint32_t i = 0; i < 20; ++i) words[i] = 0x100u + i;
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_set_bitmap_words(words, 20);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x10Fu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x100u);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    dirty_ram_set_bitmap_words(words + 4, 0);
    // A count of 0 leaves the words alone but still moves the generation on.
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0x100u);
}

TEST_F(CodeGuard, MarkRangeAndImageBaseline)
{
    dirty_ram_mark_executable_range(0x1FF000, 0x10000); // end past RAM: stops at page 511
    // Page 511 is bit 31 of word 15.
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
    dirty_ram_mark_executable_range(0x200000, 4); // ignored
    dirty_ram_mark_executable_range(0x10000, 0x20000); // pages 0x10..0x2F
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0xFFFF0000u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0x0000FFFFu);
    const uint32_t floor = g_overlay_region_floor, lo = g_text_image_lo;
    g_overlay_region_floor = 0x30000;
    g_text_image_lo = 0x18000;
    dirty_ram_clear_image_baseline(); // clears pages 0x18..0x2F
    // Pages 0x10 to 0x17 lie below the image start and stay marked, which leaves bits 16 to 23.
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0x00FF0000u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u);
    g_overlay_region_floor = floor;
    g_text_image_lo = lo;
}

TEST_F(CodeGuard, WatchGenerationSums)
{
    // Watches pages 510 and 511. The stores below hit page 510 once and page 511 twice, for a sum
    // of 3.
    overlay_watch_set_range(0x1FE000, 0x2000);
    psx_write_word(0x801FE000u, 1);
    psx_write_word(0x801FFFFCu, 1);
    psx_write_word(0x801FFFF8u, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FE000, 0x2000), 3u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FF000, 0xFFFFFFFFu), 2u) << "wrapping end stops at page 511";
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 4), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FE000, 0), 0u);
    // One byte is enough to stop watching the whole page, so the next store there leaves its count
    // at 2.
    overlay_watch_clear_range(0x1FF000, 1);
    psx_write_word(0x801FFFFCu, 1);
    EXPECT_EQ(overlay_page_gen[511], 2u);
    overlay_watch_invalidate_after_ram_restore();
    // A restore also raises pages that were not being watched, so results cached for any such page
    // no longer match.
    EXPECT_EQ(overlay_page_gen[0], 1u);
    EXPECT_EQ(overlay_page_gen[511], 3u);
}

TEST_F(CodeGuard, TextImageGuard)
{
    // Static because the guard goes on using this buffer instead of a copy: the bless call near
    // the end writes into it.
    static uint8_t image[0x3000];
    for (size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
    std::memcpy(memory_get_ram_ptr() + 0x40000, image, sizeof image);
    dirty_ram_register_text_image(0x40000, image, sizeof image);
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x40100), 1);

    // Changed then restored: modified stays set, the compare still passes.
    uint32_t orig;
    std::memcpy(&orig, image + 0x100, 4);
    psx_write_word(0x80040100u, ~orig);
    psx_write_word(0x80040100u, orig);
    // Bit 0 of word 2 is page 64, which starts at 0x40000.
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(2) & 1u, 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x40100), 1);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);

    // A real change within 256 bytes of the query diverges the page.
    psx_write_byte(0x80041010u, image[0x1010] ^ 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x41000), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    // The changed byte is 0x7F0 bytes away, too far for the 256-byte compare, so this refusal
    // comes from the page's recorded state.
    EXPECT_EQ(dirty_ram_text_native_ok(0x41800), 0) << "the page stays diverged";
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);

    // Ranges: the exact compare sees the byte; a range elsewhere passes; bad pairs refuse.
    PsxTextRange bad[] = {{0x80041000u, 0x20}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(bad, 1), 0);
    uint64_t count = 0;
    PsxTextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&count, &last);
    EXPECT_EQ(count, 1u);
    // Reported as a RAM address without the 0x80000000 segment bit of the range.
    EXPECT_EQ(last.mismatch, 0x41010u);
    EXPECT_EQ(last.live, static_cast<uint32_t>(image[0x1010] ^ 1));
    EXPECT_EQ(last.ref, image[0x1010]);
    // These ranges step around the diverged page 0x41, and the first one includes the word that
    // was changed and restored.
    PsxTextRange good[] = {{0x80040000u, 0x200}, {0x80042000u, 0x100}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(good, 2), 1);
    PsxTextRange zero[] = {{0x80040000u, 0}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(zero, 1), 0);
    // The range ends at 0x43100, past the image end at 0x43000.
    PsxTextRange past[] = {{0x80042F00u, 0x200}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(past, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(good, 0), 0);

    // Blessing the runtime's own bytes makes them the reference and lifts the divergence.
    uint8_t patched = image[0x1010] ^ 1;
    dirty_ram_text_bless(0x41010, &patched, 1);
    EXPECT_EQ(image[0x1010], patched);
    EXPECT_EQ(dirty_ram_text_native_ok(0x41000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(bad, 1), 1);
    dirty_ram_text_guard_resync_after_restore();
    // The resync clears the modified bits that the earlier stores had left set.
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(2), 0u);
}

} // namespace
