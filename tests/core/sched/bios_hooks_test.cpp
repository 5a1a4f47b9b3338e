// Kernel-call and boot-skip hooks against fake kernel data in a small fake memory.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sched/bios_hooks.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/fntrace.h"
#include "core/sched/interrupts.h"
#include "support/own_process.h"

namespace {

// Runs the hooks that answer kernel calls in host code against a hand-built 64 KiB memory. The
// fixture lays out an empty table of four event blocks and a pointer chain to the current TCB;
// call_b0 loads the registers, calls bios_hle_dispatch and measures the cycles charged. An answer
// of 1 means the hook did the work and 0 leaves the call to the BIOS, and the record ring tells
// what was decided. Anchors have to be set before psx_bios_hle_configure, which decides from them
// what may be turned on.
uint8_t g_mem[0x10000];

// The mask folds an address into g_mem and onto a word boundary, so 0x80001000 and 0x1000 name the
// same word. memcpy avoids reading the byte array through a uint32_t pointer.
uint32_t fake_read32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, g_mem + (a & 0xFFFCu), 4);
    return v;
}
void fake_write32(uint32_t a, uint32_t v) { std::memcpy(g_mem + (a & 0xFFFCu), &v, 4); }

// Folds to 0x1000 in g_mem. Four blocks of 28 bytes end at 0x1070, clear of the pointer words at
// 0x108..0x124 and of the word at 0x2000.
constexpr uint32_t kTable = 0x80001000u;
constexpr uint32_t kBlocks = 4;

// The first five words of a 28-byte event block; set_block leaves the other eight bytes alone. In
// status, 0 is free, 0x1000 disabled, 0x2000 enabled and 0x4000 delivered.
struct Block { uint32_t cls, status, spec, mode, func; };

class BiosHooks : public ::testing::Test {
protected:
    CPUState ctx{};
    void SetUp() override {
        std::memset(g_mem, 0, sizeof g_mem);
        psx_cycles_reset_for_boot();
        interrupts_init();
        ctx = CPUState{};
        // Set after the context is cleared, which would wipe the accessors.
        ctx.read32 = fake_read32;
        ctx.write32 = fake_write32;
        fake_write32(0x120, kTable);
        // The size is in bytes and not in blocks: 4 * 28 = 112.
        fake_write32(0x124, kBlocks * 28);
        fake_write32(0x108, 0x80002000u); // PCB -> current TCB word
        // End of the chain 0x108, 0x2000, 0x80003000; the shell test expects this value as the
        // record's tcb.
        fake_write32(0x2000, 0x80003000u);
        psx_bios_image.deliver_event_anchor = 0x80000F00u;
        psx_bios_image.shell_entry_anchor = 0x30000u;
        psx_bios_hle_configure(1, 0);
    }
    void set_block(uint32_t i, Block b) {
        const uint32_t a = kTable + 28 * i;
        fake_write32(a, b.cls);
        fake_write32(a + 4, b.status);
        fake_write32(a + 8, b.spec);
        fake_write32(a + 12, b.mode);
        fake_write32(a + 16, b.func);
    }
    uint32_t status(uint32_t i) { return fake_read32(kTable + 28 * i + 4); }
    // Calls B0 function fn; returns the hook's answer, cycles charged in *cost.
    int call_b0(uint32_t fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                uint64_t* cost = nullptr) {
        // Register 9 carries the function number and 4..7 the arguments.
        ctx.gpr[9] = fn;
        ctx.gpr[4] = a0;
        ctx.gpr[5] = a1;
        ctx.gpr[6] = a2;
        ctx.gpr[7] = a3;
        // A marker in the result register, so a handled call that set no result cannot pass on a 0
        // or 1 left by the call before.
        ctx.gpr[2] = 0xDEADBEEFu;
        // Cycles are charged in batches. This flush keeps earlier charges out of the difference,
        // and the one after the call brings in the hook's own.
        psx_cyc_batch_flush();
        const uint64_t before = psx_get_cycle_count();
        const int answer = bios_hle_dispatch(&ctx, 0xB0u);
        psx_cyc_batch_flush();
        if (cost) *cost = psx_get_cycle_count() - before;
        return answer;
    }
    // The ring's sequence number is the one the next record will get, so the newest record sits
    // one below it.
    const PsxHleRecord* last() { return psx_hle_ring_entry(psx_hle_ring_seq() - 1); }
};

TEST(BiosHlePlan, FollowsTheDecisionRules) {
    // in: tier wanted, intro wanted, skip wanted, DeliverEvent anchor, shell anchor, skip
    // permitted. out: tier on, skip on, tier unavailable, skip unavailable. The second row shows
    // that wanting the tier pulls the skip in even when the tier itself cannot run.
    struct Case { uint32_t in[6]; uint32_t out[4]; };
    const Case cases[] = {
        // tier wanted, anchor present; skip considered (no intro) and permitted with an anchor
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        // tier wanted without a DeliverEvent anchor: unavailable
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
        // real intro wanted: the tier does not pull the skip in
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
        // skip wanted on its own, no shell anchor: unavailable
        {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},
        // skip wanted but not permitted: neither on nor reported
        {{0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}},
        // nothing wanted
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
        // skip wanted explicitly even with the intro wanted
        {{0, 1, 1, 0, 1, 1}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        // No expected row holds a 9, so an output that the plan leaves unwritten fails.
        uint32_t out[4] = {9, 9, 9, 9};
        psx_bios_hle_plan(out, c.in);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[k], c.out[k]) << "in " << c.in[0] << c.in[1] << c.in[2] << c.in[3]
                                        << c.in[4] << c.in[5] << " out[" << k << "]";
    }
}

TEST_F(BiosHooks, ConfigureNeedsTheAnchors) {
    psx_bios_image.deliver_event_anchor = 0;
    // SetUp has already turned the tier on, so this also checks that a refused request turns it
    // off again.
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    psx_bios_image.deliver_event_anchor = 0x80000F00u;
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    EXPECT_NE(g_psx_bios_hle_hook, nullptr);
    psx_bios_image.shell_entry_anchor = 0;
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST_F(BiosHooks, OpenEventTakesTheFirstFreeBlock) {
    uint64_t cost = 0;
    ASSERT_EQ(call_b0(8, 0xF2000003u, 2, 0x1000, 0x80012345u, &cost), 1);
    EXPECT_EQ(ctx.gpr[2], 0xF1000000u);
    // 40 cycles plus 6 for each block looked at: 46 when block 0 is free, 58 when block 2 is the
    // first free one, 64 for a full table of four.
    EXPECT_EQ(cost, 46u);
    EXPECT_EQ(status(0), 0x1000u);
    EXPECT_EQ(fake_read32(kTable), 0xF2000003u);
    EXPECT_EQ(fake_read32(kTable + 8), 2u);
    EXPECT_EQ(fake_read32(kTable + 12), 0x1000u);
    EXPECT_EQ(fake_read32(kTable + 16), 0x80012345u);
    set_block(1, {1, 0x2000, 1, 0x2000, 0});
    ASSERT_EQ(call_b0(8, 5, 6, 0x2000, 0, &cost), 1);
    // A handle is 0xF1000000 plus the block index.
    EXPECT_EQ(ctx.gpr[2], 0xF1000002u);
    EXPECT_EQ(cost, 6u * 3 + 40);
    // Now all four are in use: 0 and 2 through the calls, 1 and 3 by hand. A full table gives
    // 0xFFFFFFFF but still counts as handled.
    set_block(3, {1, 0x1000, 1, 0x2000, 0});
    ASSERT_EQ(call_b0(8, 5, 6, 0x2000, 0, &cost), 1);
    EXPECT_EQ(ctx.gpr[2], 0xFFFFFFFFu);
    EXPECT_EQ(cost, 6u * kBlocks + 40);
    EXPECT_EQ(last()->handled, PSX_HLE_PERFORMED);
    EXPECT_EQ(last()->result, 0xFFFFFFFFu);
}

TEST_F(BiosHooks, DeliverMarksMatchingEnabledBlocksOnly) {
    set_block(0, {0xF2000000u, 0x2000, 2, 0x2000, 0});  // matches
    set_block(1, {0xF2000000u, 0x2000, 4, 0x2000, 0});  // other spec
    set_block(2, {0xF2000000u, 0x1000, 2, 0x2000, 0});  // disabled
    set_block(3, {0xF2000001u, 0x2000, 2, 0x2000, 0});  // other class
    uint64_t cost = 0;
    ASSERT_EQ(call_b0(7, 0xF2000000u, 2, 0, 0, &cost), 1);
    EXPECT_EQ(ctx.gpr[2], 0u);
    // The scan covers the whole table whether or not something matches: 12 * 4 + 36 = 84.
    EXPECT_EQ(cost, 12u * kBlocks + 36);
    // Class, spec and the enabled status all have to agree; each of the other three blocks fails
    // just one of them.
    EXPECT_EQ(status(0), 0x4000u);
    EXPECT_EQ(status(1), 0x2000u);
    EXPECT_EQ(status(2), 0x1000u);
    EXPECT_EQ(status(3), 0x2000u);
    // No match at all: same cost, nothing changes.
    ASSERT_EQ(call_b0(7, 0x12345678u, 2, 0, 0, &cost), 1);
    EXPECT_EQ(cost, 12u * kBlocks + 36);
    EXPECT_EQ(status(1), 0x2000u);
}

TEST_F(BiosHooks, TestEnableDisableClose) {
    set_block(0, {1, 0x2000, 1, 0x2000, 0});
    set_block(1, {1, 0x4000, 1, 0x2000, 0});
    uint64_t cost = 0;
    ASSERT_EQ(call_b0(11, 0xF1000000u, 0, 0, 0, &cost), 1);
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(status(0), 0x2000u);
    EXPECT_EQ(cost, 40u);
    // A delivered block answers 1 and drops back to 0x2000, so one delivery is reported once.
    ASSERT_EQ(call_b0(11, 0xF1000001u), 1);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(status(1), 0x2000u);
    // Enabling a free block leaves it free and still answers 1.
    ASSERT_EQ(call_b0(12, 0xF1000002u, 0, 0, 0, &cost), 1);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(status(2), 0u);
    EXPECT_EQ(cost, 40u);
    // Block 0 goes from 0x2000 to 0x1000, back to 0x2000 and, once closed, to 0.
    ASSERT_EQ(call_b0(13, 0xF1000000u), 1);
    EXPECT_EQ(status(0), 0x1000u);
    ASSERT_EQ(call_b0(12, 0xF1000000u), 1);
    EXPECT_EQ(status(0), 0x2000u);
    ASSERT_EQ(call_b0(9, 0xF1000000u, 0, 0, 0, &cost), 1);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(status(0), 0u);
    EXPECT_EQ(cost, 36u);
}

TEST_F(BiosHooks, HandlesPastTheTableGoToTheBios) {
    uint8_t before[sizeof g_mem];
    // The BIOS carries out a passed call itself, so the hook must not have changed a byte before
    // giving it up.
    std::memcpy(before, g_mem, sizeof g_mem);
    for (uint32_t fn : {9u, 11u, 12u, 13u}) {
        uint64_t cost = 0;
        // Index 4 is the first one past a table of four blocks, numbered 0 to 3.
        EXPECT_EQ(call_b0(fn, 0xF1000000u | kBlocks, 0, 0, 0, &cost), 0) << fn;
        EXPECT_EQ(cost, 0u);
        EXPECT_EQ(last()->handled, PSX_HLE_PASSED);
        EXPECT_EQ(last()->result, 0u);
        EXPECT_EQ(call_b0(fn, 0xF100FFFFu), 0) << fn;
    }
    EXPECT_EQ(std::memcmp(before, g_mem, sizeof g_mem), 0);
}

TEST_F(BiosHooks, OtherCallsAndMissingTablesAreLeftToTheBios) {
    // A delivered block as witness: a test call done by the hook would turn 0x4000 into 0x2000, so
    // finding 0x4000 at the end shows that none was.
    set_block(0, {1, 0x4000, 1, 0x2000, 0});
    EXPECT_EQ(call_b0(10, 0xF1000000u), 0); // WaitEvent always runs in the BIOS
    EXPECT_EQ(status(0), 0x4000u);
    EXPECT_EQ(call_b0(0x3D, 'x'), 0);
    fake_write32(0x124, 27); // too small for one block
    EXPECT_EQ(call_b0(11, 0xF1000000u), 0);
    // 0x1C000 is 4096 blocks of 28 bytes, so this size holds 4097.
    fake_write32(0x124, 28 + 0x1C000); // too large
    EXPECT_EQ(call_b0(11, 0xF1000000u), 0);
    fake_write32(0x124, kBlocks * 28);
    fake_write32(0x120, 0);
    EXPECT_EQ(call_b0(11, 0xF1000000u), 0);
    fake_write32(0x120, kTable);
    // The table is whole again, so here it is the configuration that leaves the call to the BIOS.
    psx_bios_hle_configure(0, 0);
    EXPECT_EQ(call_b0(11, 0xF1000000u), 0);
    EXPECT_EQ(status(0), 0x4000u);
    EXPECT_EQ(last()->handled, PSX_HLE_PASSED);
    ctx.gpr[9] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0xA0u), 0);
    EXPECT_EQ(last()->vector, 0xA0u);
    EXPECT_EQ(last()->fn, 0x3Fu);
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x80010000u), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq); // unrelated targets are not recorded
}

TEST_F(BiosHooks, ShellIsSkippedOnceBeforeGameStart) {
    psx_bios_hle_configure(0, 1);
    ASSERT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    // Any value but 0, to show that the skip itself writes the result.
    ctx.gpr[2] = 0x55u;
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30000u), 1);
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(last()->handled, PSX_HLE_SHELL_SKIPPED);
    EXPECT_EQ(last()->vector, 0x30000u);
    EXPECT_EQ(last()->tcb, 0x80003000u);
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30000u), 0); // second time: the real shell
    psx_bios_hle_configure(0, 1);                     // a new configuration may skip again
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30000u), 1);
}

TEST_F(BiosHooks, RepeatedCallsShareOneRecord) {
    ctx.gpr[9] = 0x3F;
    ctx.gpr[4] = 0x1234;
    const uint64_t seq = psx_hle_ring_seq();
    for (int i = 0; i < 1000; ++i) bios_hle_dispatch(&ctx, 0xC0u);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 1000u);
    EXPECT_EQ(psx_hle_ring_entry(seq)->seq, seq);
    // Another argument makes another record, even with the same vector and function.
    ctx.gpr[4] = 0x1235;
    bios_hle_dispatch(&ctx, 0xC0u);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
    EXPECT_EQ(last()->repeat, 1u);
    // An earlier record within the last eight still absorbs a repeat.
    ctx.gpr[4] = 0x1234;
    bios_hle_dispatch(&ctx, 0xC0u);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
    EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 1001u);
    // The current sequence number has no record yet, so asking for it gives null.
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq()), nullptr);
}

TEST_F(BiosHooks, RingDropsRecordsOlderThanItsSize) {
    const uint64_t seq0 = psx_hle_ring_seq();
    for (uint32_t i = 0; i < PSX_HLE_RING_SIZE + 10; ++i) {
        // A new argument each time keeps the calls from being folded into one record.
        ctx.gpr[4] = i;
        bios_hle_dispatch(&ctx, 0xA0u);
    }
    const uint64_t end = psx_hle_ring_seq();
    ASSERT_EQ(end, seq0 + PSX_HLE_RING_SIZE + 10);
    EXPECT_EQ(psx_hle_ring_entry(end - PSX_HLE_RING_SIZE - 1), nullptr);
    ASSERT_NE(psx_hle_ring_entry(end - PSX_HLE_RING_SIZE), nullptr);
    // Ten more records than the ring holds push out arguments 0 to 9, so the oldest one left
    // carries 10.
    EXPECT_EQ(psx_hle_ring_entry(end - PSX_HLE_RING_SIZE)->a0, 10u);
    EXPECT_EQ(psx_hle_ring_entry(end - 1)->a0, PSX_HLE_RING_SIZE + 9);
}

TEST_F(BiosHooks, CallModeHandlerKeepsRaAndPhase) {
    // Mode 0x1000 delivers by calling the handler in func, where mode 0x2000 marks the block
    // 0x4000.
    set_block(0, {0xF2000003u, 0x2000, 2, 0x1000, 0x80012340u});
    // Known values in the return address and the phase; both must be back once the handler has
    // been called.
    ctx.gpr[31] = 0x80011110u;
    g_exec_phase = 1;
    ASSERT_EQ(call_b0(7, 0xF2000003u, 2), 1);
    EXPECT_EQ(ctx.gpr[31], 0x80011110u);
    EXPECT_EQ(g_exec_phase, 1);
    EXPECT_EQ(status(0), 0x2000u); // call mode stays busy
}

// Last: the game-start latch cannot be cleared again in this process.
// The game's start stays marked for the life of the process: the case marks it in a process of
// its own, and the other cases run before any game start.
TEST_F(BiosHooks, ZzNoSkipOnceTheGameStarted) {
    test_files::run_in_own_process([&] {
        psx_bios_hle_configure(0, 1);
        ASSERT_EQ(fntrace_is_game_started(), 0);
        // Boot turbo ends with the game start although the configuration stays the same.
        EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
        fntrace_mark_game_started(&ctx);
        ASSERT_EQ(fntrace_is_game_started(), 1);
        EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
        // The shell has not been skipped since the configure call, so this 0 comes from the game
        // start and not from the once-only rule.
        EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30000u), 0);
    });
}

} // namespace
