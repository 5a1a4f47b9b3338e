// Diagnostic rings and the shared FNV-1a hash.
#include <gtest/gtest.h>

#include <vector>

#include "core/interrupts.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "host/frontend.h"
#include "mods/fnv1a.h"

namespace {

TEST(Fnv1a64, KnownValues)
{
    // Expected values computed with a few lines of Python over the same parameters.
    EXPECT_EQ(psx_fnv1a64("", 0), 0x14650fb0739d0383ull);
    EXPECT_EQ(psx_fnv1a64("a", 1), 0x44bd8ad473cd9906ull);
    EXPECT_EQ(psx_fnv1a64("123456789", 9), 0xd24aa2b0863775feull);
    // Continuation equals one pass.
    EXPECT_EQ(psx_fnv1a64_update(psx_fnv1a64("1234", 4), "56789", 5), 0xd24aa2b0863775feull);
}

TEST(EventRing, RecordsNewestOldestFirst)
{
    const uint64_t base = event_ring_total();
    i_stat = 0x5;
    i_mask = 0x1;
    g_debug_last_store_pc = 0x80001234u;
    for (uint32_t i = 0; i < EVENT_RING_SIZE + 10; ++i) event_ring_record_aux(7, static_cast<uint8_t>(i), i);
    event_ring_record(3, 0);
    EXPECT_EQ(event_ring_total(), base + EVENT_RING_SIZE + 11);
    std::vector<EventRingRecord> out(4);
    ASSERT_EQ(event_ring_get(out.data(), 4), 4u);
    EXPECT_EQ(out[0].value, EVENT_RING_SIZE + 7);
    EXPECT_EQ(out[2].value, EVENT_RING_SIZE + 9);
    EXPECT_EQ(out[2].detail, static_cast<uint8_t>(EVENT_RING_SIZE + 9));
    EXPECT_EQ(out[3].kind, 3u);
    EXPECT_EQ(out[3].value, 0u);
    EXPECT_EQ(out[3].seq, base + EVENT_RING_SIZE + 10);
    EXPECT_EQ(out[3].i_stat, 0x5u);
    EXPECT_EQ(out[3].i_mask, 0x1u);
    EXPECT_EQ(out[3].store_pc, 0x80001234u);
    EXPECT_EQ(out[3].mode, 1u);
    // Asking for more than the ring holds gives the ring.
    std::vector<EventRingRecord> all(EVENT_RING_SIZE + 50);
    EXPECT_EQ(event_ring_get(all.data(), static_cast<uint32_t>(all.size())), EVENT_RING_SIZE);
    EXPECT_EQ(all[EVENT_RING_SIZE - 1].seq, out[3].seq);
    EXPECT_EQ(all[0].seq, out[3].seq - (EVENT_RING_SIZE - 1));
    EXPECT_EQ(event_ring_get(nullptr, 5), 0u);
    i_stat = i_mask = 0;
}

TEST(UnknownDispatch, RingAndKeyCounts)
{
    s_frame_count = 41;
    psx_unknown_dispatch_record(0x80030000u, 0x30000u, 0x80010010u, 1, 2);
    psx_unknown_dispatch_record(0x80030004u, 0x30000u, 0x80010010u, 3, 4);
    psx_unknown_dispatch_record(0x80040000u, 0u, 0x80010010u, 5, 6); // key 0 is a key too
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x30000u), 2u);
    EXPECT_EQ(psx_unknown_dispatch_key_count(0u), 1u);
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x12345u), 0u);
    UnknownDispatchRecord r[2];
    ASSERT_EQ(psx_unknown_dispatch_get(r, 2), 2u);
    EXPECT_EQ(r[0].target, 0x80030004u);
    EXPECT_EQ(r[0].a0, 3u);
    EXPECT_EQ(r[1].key, 0u);
    EXPECT_EQ(r[1].frame, 41u);
    // A full table keeps counting the keys it holds and ignores new ones.
    for (uint32_t k = 1; k <= UNKNOWN_DISPATCH_KEY_SLOTS + 5; ++k) psx_unknown_dispatch_record(0, k << 4, 0, 0, 0);
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x30000u), 2u);
    psx_unknown_dispatch_record(0, 0x30000u, 0, 0, 0);
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x30000u), 3u);
    s_frame_count = 0;
}

TEST(DebugCpu, RegisteredContextRegisters)
{
    EXPECT_EQ(debug_guest_ra(), 0u);
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80010004u;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_cpu_ptr, &cpu);
    EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    EXPECT_EQ(debug_guest_ra(), 0x80010004u);
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(debug_guest_sp(), 0u);
}

TEST(RamReadWatch, RecordsArmedWindowOfArmedFrame)
{
    s_frame_count = 7;
    debug_server_arm_ram_read_watch(0x100, 0x200, 7);
    debug_server_trace_ram_read_watch(0x0FF, 1);
    debug_server_trace_ram_read_watch(0x100, 2);
    debug_server_trace_ram_read_watch(0x1FF, 3);
    debug_server_trace_ram_read_watch(0x200, 4);
    s_frame_count = 8;
    debug_server_trace_ram_read_watch(0x150, 5);
    ASSERT_EQ(debug_server_ram_read_watch_count(), 2u);
    EXPECT_EQ(debug_server_ram_read_watch_records()[0].value, 2u);
    EXPECT_EQ(debug_server_ram_read_watch_records()[1].offset, 0x1FFu);
    EXPECT_EQ(debug_server_ram_read_watch_records()[1].kind, 4u);
    debug_server_arm_ram_read_watch(0, 0, 0);
    s_frame_count = 0;
}

TEST(CardReadSummary, KeepsTheFirst32)
{
    uint8_t data[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i);
    for (uint32_t i = 0; i < 40; ++i) card_read_summary_record(0, 0x52, i, i ^ 0xFF, 0, data);
    CardReadSummary out[40];
    ASSERT_EQ(card_read_summary_get(out, 40), CARD_READ_SUMMARY_MAX);
    EXPECT_EQ(out[31].sector, 31u);
    EXPECT_EQ(out[31].checksum, 31u ^ 0xFFu);
    EXPECT_EQ(out[5].data[15], 15u);
}

} // namespace
