// Dispatch trace rings, the armed call ring, the game-start latch, and the
// parity and device traces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/exec/fntrace.h"
#include "core/exec/parity.h"
#include "support/sched_machine.h"

namespace {

// Drives the dispatch, parity and device trace recorders directly and checks what lands in their
// rings, with no guest program running. The Fntrace tests feed program counters and stack pointers
// through a CPU state and guest memory, while the Parity tests supply memory through a fake reader
// callback. The recorders keep their state in process-wide globals, so the order is reset, then
// configure or arm, then record, then read back. Fixtures restore that state around each test, and
// the plain tests disarm by hand. Environment variables are also process-wide and are unset after
// use.
class Fntrace : public ::testing::Test {
protected:
    CPUState ctx{};
    void SetUp() override {
        sched_test::reset(&ctx);
        fntrace_reset_for_tests();
        // Setting the range also clears the game-start latch, so a start seen by one test does not
        // carry into the next.
        fntrace_set_game_range(0, 0);
    }
    void TearDown() override { unsetenv("PSX_FNTRACE_ARM"); }
    void dispatch_with_sp(uint32_t pc, uint32_t sp) {
        ctx.gpr[29] = sp;
        fntrace_record(&ctx, pc);
    }
};

TEST_F(Fntrace, StackSwitchRecordsOnlyWhenSpLeavesIts64KiBRegion) {
    // The current thread is found through two loads: the word at 0x108 gives 0x80003000, and the
    // word there gives 0x80004000. The third store puts a different value behind that pointer, so
    // following one load too many would show up as 0x4000.
    ctx.write32(0x108, 0x80003000u);
    ctx.write32(0x80003000u, 0x80004000u);
    ctx.write32(0x80004000u, 0x4000u);
    dispatch_with_sp(0x80010000u, 0x801FFF00u);
    EXPECT_EQ(g_spdom_seq, 0u) << "the first sp only sets the origin";
    dispatch_with_sp(0x80010010u, 0x801F0000u);
    EXPECT_EQ(g_spdom_seq, 0u) << "XOR 0xFF00 stays in the region";
    // 0x801FFF00 XOR 0x800E0000 is 0x0011FF00, which has bits above the low 16, so this counts as
    // a switch. prev_sp is still the first value, not the 0x801F0000 of the dispatch in between.
    dispatch_with_sp(0x80010020u, 0x800E0000u);
    ASSERT_EQ(g_spdom_seq, 1u);
    EXPECT_EQ(g_spdom_ring[0].prev_sp, 0x801FFF00u) << "the origin moves only on a switch";
    EXPECT_EQ(g_spdom_ring[0].new_sp, 0x800E0000u);
    EXPECT_EQ(g_spdom_ring[0].pc, 0x80010020u);
    EXPECT_EQ(g_spdom_ring[0].thread, 0x80004000u) << "the current-thread word";
    EXPECT_EQ(g_disp_tail_seq, 3u);
    EXPECT_EQ(g_disp_tail[2].pc, 0x80010020u);
}

// Each row gives the variable's text, the expected number of armed entries, the first entry, and
// whether an unlisted pc is recorded. Words that are not numbers are skipped, duplicates are
// stored once (2148073472 is 0x80090000, hence two entries), and 4294967295 is -1 as a signed
// value, which acts like ALL without taking up an entry.
TEST_F(Fntrace, ArmFromEnvironment) {
    struct Case {
        const char* value;
        uint32_t count;
        uint32_t first;
        bool all_pcs_recorded;
    } cases[] = {
        {"ALL", 0, 0, true},
        {"0", 0, 0, false},
        {"zz, 0x80012345", 1, 0x80012345u, false},
        {"0x80010000;0x80010000 2148073472", 2, 0x80010000u, false},
        {"4294967295", 0, 0, true},
    };
    for (const Case& k : cases) {
        fntrace_reset_for_tests();
        // A single zero clears what was armed before.
        if (std::string(k.value) == "0") {
            // Arms one address and the record-everything mode, so the row proves that "0" drops
            // both and not just the list.
            fntrace_arm(static_cast<int32_t>(0x80099990u));
            fntrace_arm(-1);
        }
        setenv("PSX_FNTRACE_ARM", k.value, 1);
        fntrace_arm_from_env("PSX_FNTRACE_ARM");
        EXPECT_EQ(fntrace_arm_count(), k.count) << k.value;
        EXPECT_EQ(fntrace_arm_get(0), k.first) << k.value;
        // Empties the ring but keeps the arming, so the sequence number after the next record is
        // exactly 1 or 0.
        fntrace_clear();
        fntrace_record(&ctx, 0x80077770u);
        EXPECT_EQ(g_fntrace_seq, k.all_pcs_recorded ? 1u : 0u) << k.value;
    }
}

TEST_F(Fntrace, ArmedPcIsRecordedWithItsArguments) {
    fntrace_arm(static_cast<int32_t>(0x80012000u));
    ctx.gpr[4] = 11;
    ctx.gpr[7] = 44;
    ctx.gpr[19] = 0x5353;
    // Matching is exact: one instruction past the armed address records nothing.
    fntrace_record(&ctx, 0x80012004u);
    EXPECT_EQ(g_fntrace_seq, 0u);
    fntrace_record(&ctx, 0x80012000u);
    ASSERT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_ring[0].pc, 0x80012000u);
    EXPECT_EQ(g_fntrace_ring[0].a0, 11u);
    EXPECT_EQ(g_fntrace_ring[0].a3, 44u);
    EXPECT_EQ(g_fntrace_ring[0].s3, 0x5353u);
    // A dispatch to the low vectors freezes the log: it is itself still
    // recorded, later ones are not.
    fntrace_arm(0x40);
    fntrace_arm(static_cast<int32_t>(0x80000000u));
    fntrace_record(&ctx, 0x80000000u);
    // This address is still armed and was recorded above, so the count staying at 2 can only come
    // from the freeze.
    fntrace_record(&ctx, 0x80012000u);
    EXPECT_EQ(g_fntrace_seq, 2u);
    EXPECT_EQ(g_insn_log_frozen, 1);
}

TEST_F(Fntrace, GameStartLatchFiresOnceThroughAnyAlias) {
    fntrace_set_game_range(0x80010000u, 0);
    ctx.write32(0x80000004u, 0xDEADBEEFu);
    fntrace_record(&ctx, 0x80010004u);
    EXPECT_FALSE(fntrace_is_game_started());
    EXPECT_EQ(ctx.read32(0x80000004u), 0xDEADBEEFu);
    // 0xA0010000 and 0x80010000 share the physical address 0x10000, so the latch has to compare
    // addresses without their segment bits.
    fntrace_record(&ctx, 0xA0010000u); // KSEG1 alias of the entry
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_EQ(ctx.read32(0x80000004u), 0u) << "low boot scratch cleared";
    ctx.write32(0x80000004u, 0x12345678u);
    fntrace_record(&ctx, 0x80010000u);
    EXPECT_EQ(ctx.read32(0x80000004u), 0x12345678u) << "start actions run once";
    fntrace_set_game_range(0x80010000u, 0);
    EXPECT_FALSE(fntrace_is_game_started());
}

// Parity trace: memory reader over a small fake guest.
struct FakeMem {
    uint32_t cur_ptr = 0x80003000u, cur = 0x80004000u;
    // Other addresses return a value derived from the address itself, so a recorded value shows
    // which word was read: 0x80020000 reads as 0xDA580000.
    uint32_t read(uint32_t a) const {
        if (a == 0x108) return cur_ptr;
        if (a == cur_ptr) return cur;
        return a ^ 0x5A5A0000u;
    }
};
uint32_t fake_reader(void* user, uint32_t a) { return static_cast<FakeMem*>(user)->read(a); }

class Parity : public ::testing::Test {
protected:
    FakeMem mem;
    void SetUp() override {
        parity_trace_reset();
        parity_trace_arm(1);
    }
    void TearDown() override {
        parity_trace_arm(0);
        parity_trace_reset();
    }
};

TEST_F(Parity, WatchedThreadFilterStillTracksTheCurrentThread) {
    const uint32_t watch[] = {0x80020000u};
    parity_trace_config(0x80004000u + 192u, 0, 0x88, 0, watch, 1);
    // The filter drops this record, but the call still has to note 0x80004000 as the current
    // thread. The store hook below takes no memory reader, so this is where its writer_tcb comes
    // from.
    parity_trace_record(0, 0x80010000u, 1, 2, 0x80010000u, fake_reader, &mem);
    EXPECT_EQ(parity_trace_total(), 0u) << "not the watched thread";
    parity_trace_note_write(0x80020000u, 4, 0x80015000u);
    mem.cur = 0x80004000u + 192u;
    parity_trace_record(0, 0x80010000u, 1, 2, 0x80010000u, fake_reader, &mem);
    ASSERT_EQ(parity_trace_total(), 1u);
    ParityRecord r;
    ASSERT_EQ(parity_trace_get(&r, 1), 1u);
    EXPECT_EQ(r.writer_pc[0], 0x80015000u);
    EXPECT_EQ(r.writer_tcb[0], 0x80004000u) << "the current thread at the store";
    // The saved pc is read at the thread's address plus the configured 0x88: 0x80004148, which the
    // fake memory returns as 0xDA5A4148.
    EXPECT_EQ(r.tcb_saved_pc, (0x80004000u + 192u + 0x88u) ^ 0x5A5A0000u);
    EXPECT_EQ(r.watch_value[0], 0x80020000u ^ 0x5A5A0000u);
    EXPECT_EQ(r.watch_value[1], 0u);
}

// A watch covers the four bytes of its word. A store hits if any of its bytes fall inside, a size
// of 0 counts as one byte, and segment aliases are equal. Four bytes from 0x8001FFFC end just
// short of the word, while four from 0x8001FFFE reach its first two bytes.
TEST_F(Parity, StoreOverlapRule) {
    const uint32_t watch[] = {0x80020000u, 0x80020010u};
    parity_trace_config(0, 0, 0x88, 0, watch, 2);
    struct Case {
        uint32_t addr, size;
        bool hits;
    } cases[] = {
        {0x80020003u, 1, true}, {0x80020003u, 0, true}, {0xA0020000u, 4, true}, {0x80020004u, 4, false},
        {0x8001FFFCu, 4, false}, {0x8001FFFEu, 4, true},
    };
    uint32_t pc = 0x80011000u;
    for (const Case& k : cases) {
        // Forgets the previous row's writer but keeps the watch list and the arming, which are set
        // only once before the loop.
        parity_trace_reset();
        parity_trace_note_write(k.addr, k.size, pc);
        parity_trace_record(0, 0, 0, 0, 0, fake_reader, &mem);
        ParityRecord r;
        ASSERT_EQ(parity_trace_get(&r, 1), 1u);
        EXPECT_EQ(r.writer_pc[0], k.hits ? pc : 0u) << std::hex << k.addr << " size " << k.size;
        EXPECT_EQ(r.writer_pc[1], 0u);
    }
}

TEST_F(Parity, TriggerFreezesAndGetCopiesTheNewestOldestFirst) {
    parity_trace_config(0, 0x800CD3F8u, 0x88, 0, nullptr, 0);
    for (uint32_t i = 0; i < 3; ++i) parity_trace_record(0, 0x100 + i, 0, 0, i, fake_reader, &mem);
    std::vector<ParityRecord> out(10);
    EXPECT_EQ(parity_trace_get(out.data(), 10), 3u);
    EXPECT_EQ(out[0].pc, 0x100u);
    EXPECT_EQ(out[2].pc, 0x102u);
    // With room for two of three records, the oldest is left out and the rest keep their order:
    // 0x101, then 0x102.
    EXPECT_EQ(parity_trace_get(out.data(), 2), 2u);
    EXPECT_EQ(out[0].pc, 0x101u);
    EXPECT_EQ(parity_trace_get(nullptr, 2), 0u);
    // The fifth argument equals the configured trigger address, so the record is stored with kind
    // 6 in place of the 3 passed in, and the ring freezes after it. The next record is dropped and
    // the total stays at 4.
    parity_trace_record(3, 0x200, 0, 0, 0x800CD3F8u, fake_reader, &mem);
    EXPECT_TRUE(parity_trace_is_frozen());
    parity_trace_record(0, 0x300, 0, 0, 7, fake_reader, &mem);
    EXPECT_EQ(parity_trace_total(), 4u);
    EXPECT_EQ(parity_trace_get(out.data(), 1), 1u);
    EXPECT_EQ(out[0].kind, 6u);
    EXPECT_STREQ(parity_kind_str(out[0].kind), "trigger");
    EXPECT_STREQ(parity_kind_str(9), "?");
    parity_trace_arm(1);
    EXPECT_TRUE(parity_trace_is_frozen()) << "arming does not unfreeze";
}

TEST(TraceArming, FromTheEnvironment) {
    parity_trace_arm(0);
    device_trace_arm(0);
    setenv("PSX_DEVTRACE", "1", 1);
    testing::internal::CaptureStdout();
    parity_traces_arm_from_env();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarnok: device-event trace ARMED\n");
    EXPECT_FALSE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
    // Must be gone before the second half, so that the device trace can only be armed there
    // through PSX_PARITY_TRACE.
    unsetenv("PSX_DEVTRACE");
    device_trace_arm(0);

    setenv("PSX_PARITY_TRACE", "1", 1);
    setenv("PSX_PARITY_WATCH", "0x80000010,0x80000020", 1);
    testing::internal::CaptureStdout();
    parity_traces_arm_from_env();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "psxvarnok: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)\n"
              "psxvarnok: device-event trace ARMED\n");
    EXPECT_TRUE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
    unsetenv("PSX_PARITY_TRACE");
    unsetenv("PSX_PARITY_WATCH");
    parity_trace_arm(0);
    device_trace_arm(0);
}

TEST(DeviceTrace, RecordsOnlyWhileArmed) {
    device_trace_reset();
    // Noted before arming, so it is discarded and not held back: the first record read later is
    // source 2.
    device_trace_note(0, 1);
    EXPECT_EQ(device_trace_total(), 0u);
    device_trace_arm(1);
    device_trace_note(2, 7);
    device_trace_note(9, 8);
    DeviceTraceRecord r[4];
    ASSERT_EQ(device_trace_get(r, 4), 2u);
    EXPECT_EQ(r[0].source, 2u);
    EXPECT_EQ(r[1].value, 8u);
    EXPECT_STREQ(device_source_str(r[1].source), "spu");
    EXPECT_STREQ(device_source_str(11), "?");
    device_trace_arm(0);
    device_trace_reset();
}

} // namespace
