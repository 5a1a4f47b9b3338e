// The RAM store sequence: what every store notifies, and that it does so before the bytes land.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/code_guard.h"
#include "core/cycles.h"
#include "core/memory.h"
#include "diagnostics/rings.h"
#include "overlay/overlay.h"
#include "support/core_bus_bios.h"

namespace {

// Sends guest stores through the word, half and byte writers and checks the traces they leave: the
// overlay flush callback, dirty page bits, executed-address bitmaps, watched page counters,
// text-modified bits, the card data watch and the ring for one word address. The suite writes one
// BIOS file into a temporary directory, and each test initialises memory again from it. Running
// counters are read before the stores and compared as differences, so the tests do not depend on
// their starting values.
class MemoryStore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Must exist before the first SetUp, which passes the BIOS path to memory_init.
        dir_ = core_bus_test::make_temp_dir("memstore");
        bios_ = core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        // A plain global that some tests set themselves, so it is cleared here to keep a value
        // from reaching the next test.
        g_debug_last_store_pc = 0;
    }
    static std::filesystem::path dir_;
    static std::string bios_;
};
std::filesystem::path MemoryStore::dir_;
std::string MemoryStore::bios_;

// One bit per page, 32 pages to a word: page 0x40 is word 2, bit 0.
bool page_bit(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1u; }

// The flush callback takes no arguments, so the address to look at and the bytes found pass
// through these two variables.
uint32_t s_probe_addr = 0;
std::vector<uint32_t> s_probe_seen;
void probe_flush()
{
    // Runs before the store: must still see the old RAM contents.
    s_probe_seen.push_back(memory_get_ram_ptr()[s_probe_addr & 0x1FFFFF]);
}

// All three stores hit the same address, so each probe sees the low byte of the store before it:
// 0x00, then 0xAA, then 0xBB.
TEST_F(MemoryStore, OverlayFlushRunsBeforeEveryStore)
{
    s_probe_addr = 0x00002000u;
    s_probe_seen.clear();
    g_overlay_flush_pending_cycles = probe_flush;
    psx_write_word(0x80002000u, 0x000000AAu);
    psx_write_half(0x80002000u, 0x00BBu);
    psx_write_byte(0x80002000u, 0xCCu);
    // Cleared before the ASSERT, which may leave the test early and would keep the callback
    // installed for later tests.
    g_overlay_flush_pending_cycles = nullptr;
    ASSERT_EQ(s_probe_seen.size(), 3u);
    EXPECT_EQ(s_probe_seen[0], 0x00u);
    EXPECT_EQ(s_probe_seen[1], 0xAAu);
    EXPECT_EQ(s_probe_seen[2], 0xBBu);
    EXPECT_EQ(psx_read_byte(0x80002000u), 0xCCu);
}

TEST_F(MemoryStore, LowPagesBecomeCodeDirty)
{
    // The generation moves when a page first turns dirty and not on each store, so the checks
    // below count pages.
    const uint32_t gen = g_dirty_ram_code_gen;
    psx_write_word(0x80003004u, 1); // page 3
    EXPECT_TRUE(page_bit(dirty_ram_bitmap, 3));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_byte(0xA0003FFFu, 1); // same page: no new generation
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_half(0x0020F000u, 1); // mirror of page 15
    EXPECT_TRUE(page_bit(dirty_ram_bitmap, 15));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);
    psx_write_word(0x80010000u, 1); // page 16: above the kernel area, no dirty bit
    EXPECT_FALSE(page_bit(dirty_ram_bitmap, 16));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);
    // memory_init forgets all of it.
    memory_init(bios_.c_str());
    EXPECT_FALSE(page_bit(dirty_ram_bitmap, 3));
}

TEST_F(MemoryStore, ExecutedPagesForgetTheirWords)
{
    const uint32_t page = 0x40; // RAM 0x40000
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    // A 4 KiB page owns 32 words of 32 bits, one bit per 4-byte instruction: 32 * 32 * 4 = 4096.
    for (uint32_t w = 0; w < 32; ++w) {
        g_dirty_ram_exec_pc_bitmap[page * 32 + w] = 0xFFFFFFFFu;
        g_dirty_ram_dispatch_pc_bitmap[page * 32 + w] = 0xFFFFFFFFu;
    }
    g_dirty_ram_exec_pc_bitmap[page * 32 + 32] = 0x1u; // next page keeps its bits
    psx_write_byte(0x80040123u, 9);
    EXPECT_FALSE(page_bit(g_dirty_ram_exec_page_bitmap, page));
    for (uint32_t w = 0; w < 32; ++w) {
        EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[page * 32 + w], 0u);
        EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[page * 32 + w], 0u);
    }
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[page * 32 + 32], 1u);
}

TEST_F(MemoryStore, WatchedPagesCountWrites)
{
    // 0x1001 bytes reach one byte into page 0x101, which is enough for the whole page to be
    // watched.
    overlay_watch_set_range(0x00100000u, 0x1001u); // pages 0x100 and 0x101
    EXPECT_EQ(overlay_watch_pagegen_sum(0x00100000u, 0x2000u), 0u);
    psx_write_word(0x80100000u, 1);
    psx_write_half(0x80101FFEu, 1);
    psx_write_byte(0x80102000u, 1); // page 0x102 is not watched
    EXPECT_EQ(overlay_page_gen[0x100], 1u);
    EXPECT_EQ(overlay_page_gen[0x101], 1u);
    EXPECT_EQ(overlay_page_gen[0x102], 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x00100000u, 0x3000u), 2u);
}

TEST_F(MemoryStore, TextModifiedOnlyByDifferingStores)
{
    static uint8_t image[0x2000];
    for (size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<uint8_t>(i * 7);
    // RAM and image start out equal, so only the stores below can make them differ.
    std::memcpy(memory_get_ram_ptr() + 0x20000, image, sizeof image);
    dirty_ram_register_text_image(0x20000, image, sizeof image);
    // Equal value: no mark.
    uint32_t same;
    std::memcpy(&same, image + 0x10, 4);
    psx_write_word(0x80020010u, same);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 1u, 0u); // page 0x20 = word 1 bit 0
    // Different halfword in the second page.
    psx_write_half(0x80021000u, static_cast<uint16_t>(~(image[0x1000] | image[0x1001] << 8)));
    // 0x80021000 lies in page 0x21, which is word 1, bit 1. The stored halfword is the inverse of
    // the image's, so it cannot be equal by chance.
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 2u, 2u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 1u, 0u);
    // Outside the image: never marked.
    psx_write_word(0x80022000u, 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 4u, 0u);
}

TEST_F(MemoryStore, CardDataWriteWatch)
{
    const uint64_t n = card_data_writes_total();
    // Waits for the byte 0x5A; 10, 3 and 1 come back in the record as card_state, data_index and
    // slot.
    card_data_writes_arm(0x5A, 10, 3, 1);
    g_debug_last_store_pc = 0x80011234u;
    psx_write_byte(0x80050000u, 0x11u); // other byte: stays armed
    EXPECT_EQ(card_data_writes_total(), n);
    psx_write_word(0x80050004u, 0x1234565Au); // low byte matches
    EXPECT_EQ(card_data_writes_total(), n + 1);
    psx_write_byte(0x80050008u, 0x5Au); // disarmed by the hit
    EXPECT_EQ(card_data_writes_total(), n + 1);
    CardDataWriteRecord r{};
    ASSERT_EQ(card_data_writes_get(&r, 1), 1u);
    EXPECT_EQ(r.offset, 0x50004u);
    EXPECT_EQ(r.value, 0x1234565Au);
    EXPECT_EQ(r.size, 4u);
    EXPECT_EQ(r.store_pc, 0x80011234u);
    EXPECT_EQ(r.card_state, 10u);
    EXPECT_EQ(r.data_index, 3u);
    EXPECT_EQ(r.slot, 1u);
}

TEST_F(MemoryStore, WordAt79D44IsRecorded)
{
    const uint64_t seq = g_d44_seq;
    psx_write_word(0x80079D44u, 0x11u);
    g_debug_last_store_pc = 0x80020000u;
    // The same RAM word through another segment, so the old value is the 0x11 stored above.
    psx_write_word(0xA0079D44u, 0x22u);
    psx_write_half(0x80079D44u, 0x33u); // only word stores are noted
    psx_write_word(0x80079D48u, 0x44u);
    ASSERT_EQ(g_d44_seq, seq + 2);
    // The sequence number modulo the ring size gives the slot; the second of the two new records
    // is seq + 1.
    const PsxD44Record& r = g_d44_ring[(seq + 1) % PSX_D44_RING_SIZE];
    EXPECT_EQ(r.old_value, 0x11u);
    EXPECT_EQ(r.new_value, 0x22u);
    EXPECT_EQ(r.store_pc, 0x80020000u);
}

} // namespace
