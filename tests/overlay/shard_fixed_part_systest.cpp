// The shard's fixed part: exports, the table copy and bail pointers, the cycle flush and its
// wrap rule, the per-instruction step, the unaligned merges and a widescreen compare.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/overlay/shard_fixed_part_probe.h"

namespace {

std::vector<uint32_t> g_charged;
void charge(uint32_t n) { g_charged.push_back(n); }
int32_t g_margin = 0;
int32_t margin() { return g_margin; }
uint32_t g_word = 0x44332211u;
uint32_t g_written = 0;
uint32_t rd32(uint32_t) { return g_word; }
void wr32(uint32_t, uint32_t v) { g_written = v; }
uint32_t g_gte_reg = 0;
uint32_t gte_rd(CPUState*, uint32_t reg)
{
    g_gte_reg = reg;
    return 7;
}

class FixedPart : public ::testing::Test {
protected:
    OverlayHostCallbacks t{};
    CPUState c{};
    void SetUp() override
    {
        g_charged.clear();
        std::memset(&t, 0, sizeof t);
        t.advance_cycles = charge;
        t.ws_x_margin = margin;
        t.gte_read_data = gte_rd;
        c.read32 = rd32;
        c.write32 = wr32;
        c.load_delay_reg = 32;
        c.read_fudge = 32;
        overlay_init(&t);
        overlay_flush_cycles();
        g_charged.clear();
    }
};

TEST_F(FixedPart, ExportsAndBailPointers)
{
    EXPECT_EQ(overlay_abi(), 22);
    EXPECT_EQ(overlay_pair_id(), 0x1122334455667788ull);
    // Null slots 9-11 leave the shard's own dummies in place.
    void* dummy0 = shard_probe_bail_pointer(0);
    ASSERT_NE(dummy0, nullptr);
    int32_t bail = 0;
    uint64_t first = 0, resolved = 0;
    t.call_bail = &bail;
    t.bail_first = &first;
    t.bail_resolved = &resolved;
    overlay_init(&t);
    EXPECT_EQ(shard_probe_bail_pointer(0), &bail);
    EXPECT_EQ(shard_probe_bail_pointer(1), &first);
    EXPECT_EQ(shard_probe_bail_pointer(2), &resolved);
    // The table is a copy: a later change of the host's table does not reach the shard.
    t.advance_cycles = nullptr;
    shard_probe_add(3);
    overlay_flush_cycles();
    EXPECT_EQ(g_charged, std::vector<uint32_t>{3});
}

TEST_F(FixedPart, FlushRules)
{
    shard_probe_add(5);
    overlay_flush_cycles();
    overlay_flush_cycles();
    EXPECT_EQ(g_charged, std::vector<uint32_t>{5}) << "two flushes in a row call the host once";
    // A 32-bit wrap hands the previous count over first.
    shard_probe_add(0xFFFFFFF0u);
    shard_probe_add(0x20u);
    EXPECT_EQ(g_charged, (std::vector<uint32_t>{5, 0xFFFFFFF0u}));
    EXPECT_EQ(shard_probe_pending(), 0x20u);
    overlay_flush_cycles();
    // With slot 3 null the pending count is cleared and lost.
    t.advance_cycles = nullptr;
    overlay_init(&t);
    shard_probe_add(9);
    overlay_flush_cycles();
    EXPECT_EQ(shard_probe_pending(), 0u);
    EXPECT_EQ(g_charged.size(), 3u);
}

// The block thunks (check with resume pc, fetch, slice gate) call their slot with the arguments
// unchanged; the check hands the pending count over first, the fetch and the gate leave it
// pending (the host hands it over where it reads the counter). A null slot has its own behaviour
// (the plain check is called, nothing is fetched, the gate answers 0), decided at init.
std::vector<std::string> g_calls;
void note_charge(uint32_t n) { g_calls.push_back("charge " + std::to_string(n)); }
void note_ci(CPUState*) { g_calls.push_back("ci"); }
void note_ci_at(CPUState*, uint32_t pc) { g_calls.push_back("ci_at " + std::to_string(pc)); }
void note_fetch(CPUState*, uint32_t pc) { g_calls.push_back("fetch " + std::to_string(pc)); }
int note_slice(CPUState*, uint32_t pc, uint32_t n, int32_t force)
{
    g_calls.push_back("slice " + std::to_string(pc) + " " + std::to_string(n) + " " + std::to_string(force));
    return 5;
}

TEST_F(FixedPart, BlockThunksFlushBeforeTheCheckAndKeepTheNullSlotRules)
{
    t.advance_cycles = note_charge;
    t.check_interrupts = note_ci;
    t.check_interrupts_at = note_ci_at;
    t.icache_fetch = note_fetch;
    t.slice_block = note_slice;
    overlay_init(&t);
    g_calls.clear();
    shard_probe_add(3);
    shard_probe_check_at(&c, 0x40);
    shard_probe_add(4);
    shard_probe_fetch(&c, 0x44);
    shard_probe_add(5);
    EXPECT_EQ(shard_probe_slice(&c, 0x48, 2), 5);
    shard_probe_fetch(&c, 0x4C);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"charge 3", "ci_at 64", "fetch 68", "slice 72 2 0", "fetch 76"}));
    EXPECT_EQ(shard_probe_pending(), 9u);
    shard_probe_check_at(&c, 0x50);
    EXPECT_EQ(g_calls.size(), 7u);
    EXPECT_EQ(g_calls[5], "charge 9") << "the fetches and the gate left 4 + 5 for the next check";

    t.check_interrupts_at = nullptr;
    t.icache_fetch = nullptr;
    t.slice_block = nullptr;
    overlay_init(&t);
    g_calls.clear();
    shard_probe_add(6);
    shard_probe_check_at(&c, 0x40);
    shard_probe_add(7);
    shard_probe_fetch(&c, 0x44);
    shard_probe_add(8);
    EXPECT_EQ(shard_probe_slice(&c, 0x48, 2), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"charge 6", "ci"}));
    EXPECT_EQ(shard_probe_pending(), 15u);
}

TEST_F(FixedPart, StepAtTheWrapHandsOverAllOnesAndKeepsOne)
{
    shard_probe_add(0xFFFFFFFFu);
    c.read_absorb_which = 32;
    shard_probe_step(&c, 0);
    EXPECT_EQ(g_charged, std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(shard_probe_pending(), 1u);
    // An absorb credit is taken instead of a cycle; the mask clears counters (not r0); a
    // pending load commits.
    c.read_absorb[32] = 2;
    c.read_absorb[5] = 4;
    c.read_absorb[0] = 4;
    c.load_delay_reg = 9;
    c.load_delay_absorb = 3;
    shard_probe_step(&c, (1u << 5) | 1u);
    EXPECT_EQ(shard_probe_pending(), 1u);
    EXPECT_EQ(c.read_absorb[32], 1u);
    EXPECT_EQ(c.read_absorb[5], 0u);
    EXPECT_EQ(c.read_absorb[0], 4u);
    EXPECT_EQ(c.read_absorb[9], 3u);
    EXPECT_EQ(c.read_absorb_which, 32u | 9u);
    EXPECT_EQ(c.read_fudge, 9u);
    EXPECT_EQ(c.load_delay_reg, 32u);
}

TEST_F(FixedPart, UnalignedMerges)
{
    const uint32_t old = 0xAABBCCDDu, w = g_word;
    EXPECT_EQ(shard_probe_lwl(&c, 0x103, old), w);
    EXPECT_EQ(shard_probe_lwl(&c, 0x100, old), (old & 0x00FFFFFFu) | (w << 24));
    EXPECT_EQ(shard_probe_lwr(&c, 0x100, old), w);
    EXPECT_EQ(shard_probe_lwr(&c, 0x102, old), (old & 0xFFFF0000u) | (w >> 16));
    shard_probe_swl(&c, 0x101, 0x12345678u);
    EXPECT_EQ(g_written, (w & 0xFFFF0000u) | (0x12345678u >> 16));
    shard_probe_swr(&c, 0x103, 0x12345678u);
    EXPECT_EQ(g_written, (w & 0x00FFFFFFu) | (0x12345678u << 24));
}

TEST_F(FixedPart, WidescreenCompareAndGteRegisterMask)
{
    g_margin = 0;
    EXPECT_EQ(shard_probe_sltiu(0xFFFF, 5), 0) << "0xFFFFFFFF is not below 5";
    g_margin = 3;
    EXPECT_EQ(shard_probe_sltiu(0xFFFF, 5), 1) << "2 < 11";
    EXPECT_EQ(shard_probe_gte_read_data(&c, 0x1FF), 7u);
    EXPECT_EQ(g_gte_reg, 0xFFu);
}

}  // namespace
