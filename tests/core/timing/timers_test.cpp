// Root counters: clock sources, target and wrap events, pulse and toggle interrupts, one-shot
// mode, register access, the deadline query and the snapshot layout. Expected values are worked
// out by hand from the counter rules.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sched/interrupts.h"
#include "core/timing/timers.h"

namespace {

constexpr uint32_t kBase = 0x1F801100;
uint32_t reg(uint32_t n, uint32_t off) { return kBase + 16 * n + off; }

constexpr uint32_t kReset = 1u << 3, kIrqTarget = 1u << 4, kIrqWrap = 1u << 5, kRepeat = 1u << 6,
                   kToggle = 1u << 7, kReq = 1u << 10, kReachedTarget = 1u << 11, kReachedWrap = 1u << 12;

struct TimersTest : ::testing::Test {
    void SetUp() override {
        timers_init();
        i_stat = 0;
        i_mask = 0;
        std::memset(g_timer_irq_fired, 0, sizeof g_timer_irq_fired);
    }
    static void setup(uint32_t n, uint32_t mode, uint32_t target, uint32_t counter = 0) {
        timers_write(reg(n, 4), mode);
        timers_write(reg(n, 8), target);
        if (counter) timers_write(reg(n, 0), counter);
    }
    static bool irq(uint32_t n) { return (i_stat >> (4 + n)) & 1u; }
};

TEST_F(TimersTest, ClockSources) {
    struct Case {
        uint32_t n, mode, cycles, counter, frac;
    } cases[] = {
        {0, 0x000, 12, 12, 0},   {0, 0x100, 12, 2, 2},     {0, 0x200, 12, 12, 0},
        {1, 0x000, 12, 12, 0},   {1, 0x100, 4292, 2, 0},   {1, 0x100, 4293, 2, 1},
        {1, 0x200, 12, 12, 0},   {2, 0x000, 17, 17, 0},    {2, 0x200, 17, 2, 1},
        {2, 0x100, 17, 17, 0},   {2, 0x300, 17, 2, 1},
    };
    for (const Case& c : cases) {
        timers_init();
        setup(c.n, c.mode, 0);
        timers_advance(c.cycles);
        EXPECT_EQ(timers[c.n].counter, c.counter) << "counter " << c.n << " mode " << std::hex << c.mode;
        EXPECT_EQ(timer_frac[c.n], c.frac) << "counter " << c.n << " mode " << std::hex << c.mode;
    }
}

TEST_F(TimersTest, AdvanceByZeroChangesNothing) {
    setup(0, 0x100 | kIrqTarget, 1);
    timers_advance(3);
    RootCounter before = timers[0];
    timers_advance(0);
    EXPECT_EQ(timers[0].counter, before.counter);
    EXPECT_EQ(timers[0].mode, before.mode);
    EXPECT_EQ(timer_frac[0], 3u);
}

TEST_F(TimersTest, ZeroTargetWithResetIsTargetAndWrapInOneStep) {
    setup(0, kReset | kIrqTarget | kIrqWrap | kRepeat, 0);
    timers_advance(0xFFFF);
    EXPECT_EQ(timers[0].counter, 0xFFFF);
    EXPECT_EQ(timers[0].mode & (kReachedTarget | kReachedWrap), 0u);
    timers_advance(1);
    EXPECT_EQ(timers[0].counter, 0);
    EXPECT_EQ(timers[0].mode & (kReachedTarget | kReachedWrap), kReachedTarget | kReachedWrap);
    EXPECT_EQ(g_timer_irq_fired[0], 2u);
    EXPECT_TRUE(irq(0));
}

TEST_F(TimersTest, TargetBehindTheCounterComesAfterTheWrap) {
    setup(1, kIrqTarget | kRepeat, 3, 5);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0xFFFEu);
    timers_advance(0xFFFA);
    EXPECT_EQ(timers[1].counter, 0xFFFF);
    timers_advance(1);
    EXPECT_EQ(timers[1].counter, 0);
    EXPECT_EQ(timers[1].mode & (kReachedTarget | kReachedWrap), kReachedWrap);
    EXPECT_FALSE(irq(1)) << "no interrupt on wrap without bit 5";
    timers_advance(2);
    EXPECT_FALSE(irq(1));
    timers_advance(1);
    EXPECT_EQ(timers[1].counter, 3);
    EXPECT_TRUE(timers[1].mode & kReachedTarget);
    EXPECT_TRUE(irq(1));
}

TEST_F(TimersTest, ResetOnTargetNeverShowsTheTarget) {
    setup(2, kReset, 10);
    for (uint32_t i = 1; i <= 25; i++) {
        timers_advance(1);
        EXPECT_EQ(timers[2].counter, i % 10) << i;
    }
    EXPECT_TRUE(timers[2].mode & kReachedTarget);
    EXPECT_FALSE(timers[2].mode & kReachedWrap);
}

TEST_F(TimersTest, ReadingTheModeClearsTheReachedBits) {
    setup(0, kIrqWrap | kRepeat, 2);
    timers_advance(0x10000);
    const uint32_t first = timers_read(reg(0, 4));
    EXPECT_EQ(first & (kReachedTarget | kReachedWrap), kReachedTarget | kReachedWrap);
    EXPECT_EQ(timers_read(reg(0, 4)) & (kReachedTarget | kReachedWrap), 0u);
    EXPECT_EQ(timers_read(reg(0, 4)), first & ~(kReachedTarget | kReachedWrap));
}

TEST_F(TimersTest, ToggleModeRaisesOnEverySecondEvent) {
    setup(0, kReset | kIrqTarget | kRepeat | kToggle, 4);
    const bool expect_raise[6] = {true, false, true, false, true, false};
    for (int e = 0; e < 6; e++) {
        i_stat = 0;
        timers_advance(4);
        EXPECT_EQ(irq(0), expect_raise[e]) << "event " << e;
        EXPECT_EQ((timers[0].mode & kReq) == 0, expect_raise[e]) << "bit 10 low while the line is up, event " << e;
        EXPECT_EQ(timers[0].irq_line, expect_raise[e] ? 1u : 0u);
    }
    EXPECT_EQ(g_timer_irq_fired[0], 6u);
}

TEST_F(TimersTest, PulseOneShotFallsSilentUntilTheModeIsWritten) {
    setup(1, kReset | kIrqTarget, 3);
    timers_advance(3);
    EXPECT_TRUE(irq(1));
    EXPECT_TRUE(timers[1].mode & kReq) << "pulse mode leaves bit 10 set after the event";
    EXPECT_EQ(timers[1].mode & (kIrqTarget | kIrqWrap | kRepeat), 0u);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
    i_stat = 0;
    timers_advance(3);
    EXPECT_FALSE(irq(1));
    EXPECT_TRUE(timers[1].mode & kReachedTarget) << "the event itself still happens";
    EXPECT_EQ(g_timer_irq_fired[1], 1u);
    setup(1, kReset | kIrqTarget, 3);
    timers_advance(3);
    EXPECT_TRUE(irq(1));
}

TEST_F(TimersTest, HblankClockAndDividedDeadline) {
    setup(1, 0x100 | kIrqTarget, 2);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 2u * 2146u);
    timers_advance(2145);
    EXPECT_EQ(timers[1].counter, 0);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 2u * 2146u - 2145u);
    timers_advance(1);
    EXPECT_EQ(timers[1].counter, 1);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 2146u);
    EXPECT_EQ(timers_cycles_to_irq(~(1u << 5)), 0xFFFFFFFFu) << "line 5 not in the mask";
}

TEST_F(TimersTest, DeadlineQueryTable) {
    struct Case {
        uint32_t n, mode, target, counter, pre_cycles, expect;
    } cases[] = {
        {0, 0, 100, 0, 0, 0xFFFFFFFFu},                    // no interrupt enabled
        {0, kIrqTarget, 100, 0, 0, 100},
        {0, kIrqWrap, 100, 0xFFF0, 0, 0x10},
        {0, kIrqTarget | kIrqWrap, 0xFFF8, 0xFFF0, 0, 8},  // the nearer of the two
        {0, kIrqTarget | kIrqWrap, 0x10, 0xFFF0, 0, 0x10},
        {0, 0x100 | kIrqTarget, 1, 0, 4, 1},                // remainder 4 of 5
        {2, 0x200 | kIrqTarget, 3, 0, 5, 19},               // 3 * 8 - 5
        {2, kIrqTarget, 7, 7, 0, 0x10000},                  // target equals counter: a full turn
    };
    for (const Case& c : cases) {
        timers_init();
        setup(c.n, c.mode, c.target, c.counter);
        timers_advance(c.pre_cycles);
        EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), c.expect)
            << "counter " << c.n << " mode " << std::hex << c.mode << " target " << c.target;
    }
}

TEST_F(TimersTest, ModeWriteRestartsTheDivider) {
    setup(2, 0x200, 0);
    timers_advance(7);
    EXPECT_EQ(timer_frac[2], 7u);
    timers_write(reg(2, 4), 0x200);
    EXPECT_EQ(timer_frac[2], 0u);
    timers_advance(7);
    EXPECT_EQ(timers[2].counter, 0);
    timers_advance(1);
    EXPECT_EQ(timers[2].counter, 1);
}

TEST_F(TimersTest, RegisterAccess) {
    timers_write(reg(1, 4), 0xFFFF);
    EXPECT_EQ(timers_read(reg(1, 4)), 0x7FFu) << "only bits 0-9 are written; bit 10 is set";
    timers_write(reg(1, 0), 0x12345);
    timers_write(reg(1, 8), 0xABCDE);
    EXPECT_EQ(timers_read(reg(1, 0)), 0x2345u);
    EXPECT_EQ(timers_read(reg(1, 8)), 0xBCDEu);
    EXPECT_EQ(timers_read(reg(1, 0xC)), 0u);
    EXPECT_EQ(timers_read(reg(1, 2)), 0u);
    EXPECT_EQ(timers_read(0x1F801130), 0u);
    EXPECT_EQ(timers_read(0x1F8010FC), 0u);
    timers_write(0x1F801130, 5); // outside: ignored
    timers_write(reg(1, 0xC), 5);
    EXPECT_EQ(timers[0].counter, 0);
    EXPECT_EQ(timers[2].counter, 0);
    // A mode write restarts the counter and the toggle state.
    timers[1].irq_line = 1;
    timers_write(reg(1, 4), 0);
    EXPECT_EQ(timers[1].counter, 0);
    EXPECT_EQ(timers[1].irq_line, 0u);
    EXPECT_EQ(timers[1].mode, 0x400u);
    EXPECT_EQ(timers[1].target, 0xBCDE);
}

TEST_F(TimersTest, LongAdvancesStayExact) {
    setup(0, kReset, 1);
    timers_advance(0xFFFFFFFF);
    EXPECT_EQ(timers[0].counter, 0);
    EXPECT_TRUE(timers[0].mode & kReachedTarget);
    setup(1, kReset, 7);
    timers_advance(0xFFFFFFFF); // 4294967295 mod 7 = 3
    EXPECT_EQ(timers[1].counter, 3);
    setup(2, 0, 0);
    timers_advance(0xFFFFFFFF);
    EXPECT_EQ(timers[2].counter, 0xFFFF);
}

TEST_F(TimersTest, OlderWholeStepForm) {
    setup(0, 0, 0);
    setup(1, 0x100, 0);
    setup(2, 0x200, 0);
    timers_tick(100);
    EXPECT_EQ(timers[0].counter, 100);
    EXPECT_EQ(timers[1].counter, 263);
    EXPECT_EQ(timers[2].counter, 12);
    EXPECT_EQ(timer_frac[2], 0u) << "no remainder in the old form";
}

TEST_F(TimersTest, SnapshotLayoutAndLength) {
    for (uint32_t n = 0; n < 3; n++) {
        timers[n].counter = (uint16_t)(0x0102 + 0x0202 * n);
        timers[n].mode = 0x11111111u * (n + 1);
        timers[n].target = (uint16_t)(0xA0B0 + n);
        timers[n].irq_line = n & 1;
        timer_frac[n] = 1000 + n;
    }
    uint8_t buf[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(buf);
    const uint8_t head[] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22,
                            0x22, 0x22, 0x33, 0x33, 0x33, 0x33, 0xB0, 0xA0, 0xB1, 0xA0, 0xB2, 0xA0,
                            0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0xE9, 0x03, 0,
                            0, 0xEA, 0x03, 0, 0};
    static_assert(sizeof head == PSX_TIMERS_SNAPSHOT_BYTES);
    EXPECT_EQ(std::memcmp(buf, head, sizeof head), 0);
    timers_init();
    EXPECT_EQ(timers_snapshot_read(buf, 47), 0);
    EXPECT_EQ(timers_snapshot_read(buf, 49), 0);
    EXPECT_EQ(timers[0].mode, 0u) << "a refused snapshot changes nothing";
    EXPECT_EQ(timers_snapshot_read(buf, 48), 1);
    uint8_t again[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(again);
    EXPECT_EQ(std::memcmp(buf, again, sizeof buf), 0);
    uint32_t c, t, m;
    uint64_t f;
    timers_get_debug(2, &c, &t, &m, &f);
    EXPECT_EQ(c, 0x0506u);
    EXPECT_EQ(t, 0xA0B2u);
    EXPECT_EQ(m, 0x33333333u);
    timers_get_debug(1, nullptr, nullptr, nullptr, nullptr); // all outputs optional
}

} // namespace
