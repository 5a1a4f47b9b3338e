// The RAM store sequence: what every store notifies, and that it does so before the bytes land.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/bus/memory.h"
#include "diagnostics/rings.h"
#include "overlay/overlay.h"
#include "support/core_bus_bios.h"

namespace {

class MemoryStore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = core_bus_test::make_temp_dir("memstore");
        bios_ = core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        g_debug_last_store_pc = 0;
    }
    static std::filesystem::path dir_;
    static std::string bios_;
};
std::filesystem::path MemoryStore::dir_;
std::string MemoryStore::bios_;

// After a case that attached a CPU of its own: the bus's callbacks back to its own and an SR that
// isolates nothing, as before any CPU was attached.
void detach_cpu(CPUState* ctx)
{
    memory_attach_cpu(ctx);
    memory_set_sr_ptr(nullptr);
}

bool page_bit(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1u; }

uint32_t s_probe_addr = 0;
std::vector<uint32_t> s_probe_seen;
void probe_flush()
{
    // Runs before the store: must still see the old RAM contents.
    s_probe_seen.push_back(memory_get_ram_ptr()[s_probe_addr & 0x1FFFFF]);
}

// The store-guard page map is the kernel area plus the union of the three bitmaps behind it,
// after every way the code guard sets or clears their bits.
TEST_F(MemoryStore, StoreGuardPagesFollowTheirSources)
{
    static uint8_t image[0x1800];
    std::memset(image, 0, sizeof image);
    auto agrees = [] {
        for (uint32_t pg = 0; pg < PSX_PAGE_BITMAP_WORDS * 32u; ++pg) {
            const bool want = pg < 16u || page_bit(g_dirty_ram_exec_page_bitmap, pg) ||
                              page_bit(g_text_guard_bitmap, pg) || page_bit(overlay_watch_bitmap, pg);
            if ((g_store_guard_page[pg] != 0) != want) return false;
        }
        return true;
    };
    struct Step {
        const char* name;
        void (*run)();
    };
    const Step steps[] = {
        {"after init", [] {}},
        {"executed page", [] {
             dirty_ram_note_exec_page(0x41);
             // Worked by hand (4 KiB pages, the first 64 KiB are the kernel's): 0x41 and the
             // kernel area are guarded, their neighbours are not.
             EXPECT_TRUE(g_store_guard_page[0x41] && g_store_guard_page[0x0] && g_store_guard_page[0xF]);
             EXPECT_FALSE(g_store_guard_page[0x40] || g_store_guard_page[0x42] || g_store_guard_page[0x10]);
         }},
        {"store to the executed page", [] { psx_write_word(0x80041000u, 1u); }},
        {"text image", [] {
             dirty_ram_register_text_image(0x20000, image, sizeof image);
             // 0x20000..0x217FF lies on pages 0x20 and 0x21.
             EXPECT_TRUE(g_store_guard_page[0x20] && g_store_guard_page[0x21]);
             EXPECT_FALSE(g_store_guard_page[0x1F] || g_store_guard_page[0x22]);
         }},
        {"store that matches the image", [] { psx_write_word(0x80020010u, 0u); }},
        {"store that modifies the image", [] { psx_write_word(0x80020010u, 5u); }},
        {"store outside the image on its last page", [] { psx_write_word(0x80021900u, 5u); }},
        {"overlay watch", [] {
             overlay_watch_set_range(0x00030000u, 0x2000u);
             EXPECT_TRUE(g_store_guard_page[0x30] && g_store_guard_page[0x31]);
             EXPECT_FALSE(g_store_guard_page[0x2F] || g_store_guard_page[0x32]);
         }},
        {"watch cleared over an executed page", [] {
             dirty_ram_note_exec_page(0x31);
             overlay_watch_clear_range(0x00030000u, 0x2000u);
             EXPECT_TRUE(g_store_guard_page[0x31]);
             EXPECT_FALSE(g_store_guard_page[0x30]);
         }},
        {"text guard resync", [] { dirty_ram_text_guard_resync_after_restore(); }},
        {"refresh of a range", [] { code_guard_store_guard_refresh(0, 0x1FF); }},
        {"reset", [] { code_guard_reset(); }},
    };
    for (const Step& st : steps) {
        st.run();
        EXPECT_TRUE(agrees()) << st.name;
    }
}

TEST_F(MemoryStore, OverlayFlushRunsBeforeEveryStore)
{
    s_probe_addr = 0x00002000u;
    s_probe_seen.clear();
    overlay_set_flush_pending(probe_flush);
    psx_write_word(0x80002000u, 0x000000AAu);
    psx_write_half(0x80002000u, 0x00BBu);
    psx_write_byte(0x80002000u, 0xCCu);
    overlay_set_flush_pending(nullptr);
    ASSERT_EQ(s_probe_seen.size(), 3u);
    EXPECT_EQ(s_probe_seen[0], 0x00u);
    EXPECT_EQ(s_probe_seen[1], 0xAAu);
    EXPECT_EQ(s_probe_seen[2], 0xBBu);
    EXPECT_EQ(psx_read_byte(0x80002000u), 0xCCu);
}

TEST_F(MemoryStore, LowPagesBecomeCodeDirty)
{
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
    dirty_ram_note_exec_page(page);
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
    std::memcpy(memory_get_ram_ptr() + 0x20000, image, sizeof image);
    dirty_ram_register_text_image(0x20000, image, sizeof image);
    // Equal value: no mark.
    uint32_t same;
    std::memcpy(&same, image + 0x10, 4);
    psx_write_word(0x80020010u, same);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 1u, 0u); // page 0x20 = word 1 bit 0
    // Different halfword in the second page.
    psx_write_half(0x80021000u, static_cast<uint16_t>(~(image[0x1000] | image[0x1001] << 8)));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 2u, 2u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 1u, 0u);
    // Outside the image: never marked.
    psx_write_word(0x80022000u, 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1) & 4u, 0u);
}

TEST_F(MemoryStore, CardDataWriteWatch)
{
    const uint64_t n = card_data_writes_total();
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
    psx_write_word(0xA0079D44u, 0x22u);
    psx_write_half(0x80079D44u, 0x33u); // only word stores are noted
    psx_write_word(0x80079D48u, 0x44u);
    ASSERT_EQ(g_d44_seq, seq + 2);
    const PsxD44Record& r = g_d44_ring[(seq + 1) % PSX_D44_RING_SIZE];
    EXPECT_EQ(r.old_value, 0x11u);
    EXPECT_EQ(r.new_value, 0x22u);
    EXPECT_EQ(r.store_pc, 0x80020000u);
}

// The inline store the interpreter and compiled code make (psx_store_*) against the callbacks: for
// every kind of store, the same RAM, counters and guard state, and the callbacks still called
// whenever they are not the bus's own.
struct BusState {
    std::vector<uint8_t> ram;
    uint64_t stores;
    uint32_t code_gen, d44_seq;
    std::vector<uint32_t> dirty, exec_pages, text_modified;
    uint32_t watch_gen;
    bool operator==(const BusState&) const = default;
};

BusState bus_state()
{
    const uint8_t* r = memory_get_ram_ptr();
    return {std::vector<uint8_t>(r, r + PSX_RAM_BYTES),
            g_guest_store_count,
            g_dirty_ram_code_gen,
            static_cast<uint32_t>(g_d44_seq),
            std::vector<uint32_t>(dirty_ram_bitmap, dirty_ram_bitmap + PSX_PAGE_BITMAP_WORDS),
            std::vector<uint32_t>(g_dirty_ram_exec_page_bitmap, g_dirty_ram_exec_page_bitmap + PSX_PAGE_BITMAP_WORDS),
            std::vector<uint32_t>(text_modified_bitmap, text_modified_bitmap + PSX_PAGE_BITMAP_WORDS),
            overlay_page_gen[0x100]};
}

TEST_F(MemoryStore, InlineStoresDoWhatTheCallbacksDo)
{
    static uint8_t image[0x1000];
    struct Case {
        const char* what;
        uint32_t address, value, size;
        int setup; // 0 none, 1 executed page, 2 text image, 3 watched page, 4 cache isolated
        bool (*reached)(const BusState&); // the guard the case is about did its work
    };

    const Case cases[] = {
        {"plain word", 0x80100010u, 0x12345678u, 4, 0, nullptr},
        {"plain half, KSEG1 mirror", 0xA0100012u, 0xBEEFu, 2, 0, nullptr},
        {"plain byte, 2 MiB mirror", 0x00300013u, 0x7Fu, 1, 0, nullptr},
        {"unaligned word address", 0x80100016u, 0xCAFEF00Du, 4, 0, nullptr},
        {"kernel area", 0x80003004u, 1, 4, 0, [](const BusState& b) { return page_bit(b.dirty.data(), 3); }},
        {"first 16 bytes", 0x80000008u, 5, 1, 0, nullptr},
        {"card-event value", 0x80100020u, 0x2000u, 4, 0, nullptr},
        {"0x79D44", 0x80079D44u, 0x55u, 4, 0, nullptr},
        {"scratchpad", 0x1F800010u, 0x99u, 4, 0, nullptr},
        {"cache control", 0xFFFE0130u, 0x804u, 4, 0, nullptr},
        {"page run interpreted", 0x80040120u, 0x42u, 4, 1,
         [](const BusState& b) { return !page_bit(b.exec_pages.data(), 0x40); }},
        {"text image, differing", 0x80020010u, 0xFFFFFFFFu, 4, 2,
         [](const BusState& b) { return page_bit(b.text_modified.data(), 0x20); }},
        {"overlay-watched page", 0x80100000u, 3, 2, 3, [](const BusState& b) { return b.watch_gen == 1; }},
        {"cache isolated", 0x80100010u, 0x1111u, 4, 4, [](const BusState& b) { return b.stores == 1 && b.ram[0x100010] == 0; }},
    };
    static CPUState ctx;  // the bus keeps the attached CPU past the case
    for (const Case& c : cases) {
        BusState st[2];
        for (int inl = 0; inl < 2; ++inl) {
            memory_init(bios_.c_str());
            memory_attach_cpu(&ctx);
            g_guest_store_count = 0;
            if (c.setup == 1) dirty_ram_note_exec_page(0x40);
            if (c.setup == 2) dirty_ram_register_text_image(0x20000, image, sizeof image);
            if (c.setup == 3) overlay_watch_set_range(0x00100000u, 0x1000u);
            if (c.setup == 4) {
                ctx.cop0[PSX_COP0_SR] |= 0x10000u;
                memory_note_sr();  // as every writer of the SR does
            }
            const uint32_t gen0 = g_dirty_ram_code_gen, d44_0 = static_cast<uint32_t>(g_d44_seq);
            if (inl) {
                if (c.size == 4) psx_store_word(&ctx, c.address, c.value);
                if (c.size == 2) psx_store_half(&ctx, c.address, c.value);
                if (c.size == 1) psx_store_byte(&ctx, c.address, c.value);
            } else {
                if (c.size == 4) psx_write_word(c.address, c.value);
                if (c.size == 2) psx_write_half(c.address, c.value);
                if (c.size == 1) psx_write_byte(c.address, c.value);
            }
            st[inl] = bus_state();
            st[inl].code_gen -= gen0; // counters that run on across resets: their steps
            st[inl].d44_seq -= d44_0;
        }
        EXPECT_EQ(st[0].stores, st[1].stores) << c.what;
        EXPECT_TRUE(st[0] == st[1]) << c.what;
        if (c.reached) {
            EXPECT_TRUE(c.reached(st[1])) << c.what;
        }
    }
    memory_init(bios_.c_str());
    detach_cpu(&ctx);
}

std::vector<uint32_t> s_seen_stores;
void record_word(uint32_t a, uint32_t v) { s_seen_stores.insert(s_seen_stores.end(), {4, a, v}); }
void record_half(uint32_t a, uint32_t v) { s_seen_stores.insert(s_seen_stores.end(), {2, a, v}); }
void record_byte(uint32_t a, uint32_t v) { s_seen_stores.insert(s_seen_stores.end(), {1, a, v}); }

TEST_F(MemoryStore, InlineStoresKeepToInstalledCallbacksAndArmedWatchers)
{
    static CPUState ctx;  // the bus keeps the attached CPU past the case
    memory_attach_cpu(&ctx);
    ctx.write32 = record_word;
    ctx.write16 = record_half;
    ctx.write8 = record_byte;
    memory_note_cpu_callbacks();
    s_seen_stores.clear();
    const uint64_t stores = g_guest_store_count;
    psx_store_word(&ctx, 0x80100010u, 7);
    psx_store_half(&ctx, 0x80100014u, 8);
    psx_store_byte(&ctx, 0x80100017u, 9);
    EXPECT_EQ(s_seen_stores, (std::vector<uint32_t>{4, 0x80100010u, 7, 2, 0x80100014u, 8, 1, 0x80100017u, 9}));
    EXPECT_EQ(g_guest_store_count, stores);
    EXPECT_EQ(memory_get_ram_ptr()[0x100010], 0u);

    // An armed watcher sends the store the full way: the overlay flush runs first.
    memory_attach_cpu(&ctx);
    s_probe_addr = 0x00100010u;
    s_probe_seen.clear();
    overlay_set_flush_pending(probe_flush);
    psx_store_word(&ctx, 0x80100010u, 0xAAu);
    psx_store_byte(&ctx, 0x80100010u, 0xBBu);
    overlay_set_flush_pending(nullptr);
    EXPECT_EQ(s_probe_seen, (std::vector<uint32_t>{0x00u, 0xAAu}));
    EXPECT_EQ(memory_get_ram_ptr()[0x100010], 0xBBu);
    detach_cpu(&ctx);
}

} // namespace
