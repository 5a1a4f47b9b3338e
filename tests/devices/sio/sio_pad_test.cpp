// SIO0 with pads: byte and ACK timing on both write paths, the exchange tables of the pad
// protocol (polls, configuration mode, rumble mapping, legacy answers), host requests and the
// port's control-register rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "support/sio_exchange.h"

namespace {

using sio_test::kCtrl;
using sio_test::kData;
using sio_test::kStat;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kIrq7 = 1u << PSX_IRQ_SIO;

// Both pads are connected and the port is freshly initialised for each case. The variable is
// removed before the settings are reset, so the timed receive path is the default. Tests that call
// sio_init again also connect pad 0 again before using it.
struct SioPad : ::testing::Test {
    void SetUp() override {
        unsetenv("PSX_SIO_PAD_SYNC_RX");
        sio_env_reset_for_tests();
        psx_cycles_reset_for_boot();
        interrupts_init();
        sio_init();
        // Host-side switches that sio_init leaves as they are: each case starts from their defaults.
        sio_set_legacy_cfg(0);
        sio_set_multitap_analog(0);
        sio_set_pad_connected(0, 1);
        sio_set_pad_connected(1, 1);
    }
    void TearDown() override {
        unsetenv("PSX_SIO_PAD_SYNC_RX");
        sio_env_reset_for_tests();
    }
};

// Cycles from the data write until the reply is readable and until IRQ7, stepping one cycle
// at a time the way the catch-up lands on each event.
struct Timing {
    // -1 means not seen. 0 is a real result: the reply was readable right after the write.
    int reply_at = -1, irq_at = -1;
};

Timing time_first_byte() {
    Timing t;
    sio_test::select(0);
    i_stat = 0;
    sio_write(kData, 0x01);
    if (sio_read(kStat) & 2) t.reply_at = 0;
    for (int c = 1; c <= 2000 && t.irq_at < 0; ++c) {
        // Single steps give the exact cycle of each event. One larger step could cover both the
        // reply and the ACK, but it would handle just the first.
        sio_advance(1);
        // Polling uses the peek because a real status read has a side effect: the ACK level
        // disappears after two of them.
        if (t.reply_at < 0 && (sio_peek_stat() & 2)) t.reply_at = c;
        if (i_stat & kIrq7) t.irq_at = c;
    }
    return t;
}

TEST_F(SioPad, ReplyAndInterruptTimingOnBothWritePaths) {
    const Timing timed = time_first_byte();
    EXPECT_EQ(timed.reply_at, 1088);
    // 1088 cycles for the byte plus 170 until the ACK give 1258.
    EXPECT_EQ(timed.irq_at, 1258);

    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    sio_env_reset_for_tests();
    // The port is initialised again after the setting changes, so the second measurement does not
    // start with the byte and the interrupt of the first still pending.
    sio_init();
    sio_set_pad_connected(0, 1);
    const Timing sync = time_first_byte();
    EXPECT_EQ(sync.reply_at, 0) << "the immediate path answers at once";
    // The immediate path brings forward the reply alone; the interrupt keeps its cycle.
    EXPECT_EQ(sync.irq_at, 1258);
    EXPECT_EQ(sio_read(kData), 0xFFu);
}

// Bit 12 of the control register (0x1000) enables the ACK interrupt. It counts if set at the data
// write or when the ACK arrives, so just the row without it at both moments stays silent.
TEST_F(SioPad, AckInterruptEnableIsTakenAtTheWriteOrAtTheAck) {
    struct Case {
        uint16_t ctrl_at_write, ctrl_at_ack;
        bool irq;
    } cases[] = {
        {0x1003, 0x1003, true},
        {0x0003, 0x1003, true},   // enabled only by the time the ACK comes
        {0x1003, 0x0003, true},   // captured at the write
        {0x0003, 0x0003, false},
    };
    for (const Case& c : cases) {
        sio_init();
        sio_set_pad_connected(0, 1);
        i_stat = 0;
        sio_write(kCtrl, c.ctrl_at_write);
        sio_write(kData, 0x01);
        // Stops exactly at the end of the shift, which leaves the 170 cycles before the ACK as the
        // window in which the control register is changed.
        sio_advance(1088);
        sio_write(kCtrl, c.ctrl_at_ack);
        sio_advance(170);
        EXPECT_EQ((i_stat & kIrq7) != 0, c.irq) << std::hex << c.ctrl_at_write << " " << c.ctrl_at_ack;
        EXPECT_TRUE(sio_read(kStat) & 0x80) << "the ACK level shows either way";
    }
}

TEST_F(SioPad, OneAdvanceHandlesOneEventAndDropsTheRest) {
    sio_test::select(0);
    sio_write(kData, 0x01);
    // The shift uses 1088 of the 5000 cycles. The other 3912 are discarded and do not count
    // towards the ACK, so a caller has to step from event to event.
    sio_advance(5000);
    EXPECT_TRUE(sio_peek_stat() & 2) << "the shift completed";
    EXPECT_EQ(i_stat & kIrq7, 0u);
    // The argument is a mask of interrupt lines, and 0xFFFFFFFF as a result means that no
    // interrupt is coming.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 170u) << "the ACK is still 170 cycles away";
    EXPECT_EQ(sio_cycles_to_irq(0), 0xFFFFFFFFu) << "line 7 masked: nothing to report";
    sio_advance(170);
    EXPECT_TRUE(i_stat & kIrq7);
}

TEST_F(SioPad, AckLevelStaysForTwoStatusReadsAndControlBit4ClearsIt) {
    sio_test::select(0);
    sio_write(kData, 0x01);
    sio_advance(1088);
    sio_advance(170);
    ASSERT_TRUE(i_stat & kIrq7);
    // 0x80 is the ACK level and 0x200 the interrupt request. The peek leaves the two visible reads
    // of the level unused, so the reads below still find it twice.
    EXPECT_EQ(sio_peek_stat() & 0x280, 0x280) << "ACK level and interrupt request";
    EXPECT_TRUE(sio_read(kStat) & 0x80);
    EXPECT_TRUE(sio_read(kStat) & 0x80);
    EXPECT_FALSE(sio_read(kStat) & 0x80);
    EXPECT_TRUE(sio_peek_stat() & 0x200);
    // 0x1013 is 0x1003 with bit 4, the acknowledge bit, added. Reading the status used up the
    // level but left the request, which needs this write.
    sio_write(kCtrl, 0x1013);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0);
}

TEST_F(SioPad, WritesWhileShiftingAreBufferedOnceThenDropped) {
    sio_test::select(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    sio_write(kData, 0x99);  // dropped: one shifting, one buffered
    uint64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[9], 1u);
    EXPECT_EQ(pace[10], 1u);
    sio_advance(1088);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    sio_advance(170);  // the ACK of the first byte is the next event
    // The buffered byte starts shifting when the first one ends, so the 170 cycles spent on the
    // ACK already count towards its 1088, and 918 remain.
    sio_advance(918);  // then the buffered byte (the command) completes
    EXPECT_EQ(sio_read(kData), 0x41u);
    // Bit 0 enables transmission. It is cleared here while bit 1 keeps the port selected, so the
    // write is refused for want of the enable bit.
    sio_write(kCtrl, 0x0002);  // TX disabled: further writes are counted and ignored
    const uint32_t gated = sio_get_tx_gated();
    sio_write(kData, 0x00);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
}

// first_unacked is the zero-based index of the first byte without an ACK. A completed exchange has
// it at the last byte, so a five-byte digital poll gives 4; an unknown command gives 1, as the
// address byte was still acknowledged.
struct PadCase {
    const char* name;
    int port;
    Bytes sent;
    Bytes replies;
    size_t first_unacked;
};

TEST_F(SioPad, ExchangeTables) {
    sio_set_pad_state_slot(0, 0xFE7F);  // low byte first on the wire
    sio_set_pad_state_slot(1, 0x1234);
    // The last two stick values go out first: the analog poll sends 33 44 before 11 22.
    sio_set_pad_analog(1, 1, 0x11, 0x22, 0x33, 0x44);
    // The rows depend on their order, because pad 0 keeps its state between them. It enters
    // configuration mode, answers with 0xF3 until the exit row, and then polls as analog because
    // of the 0x44 row. Moving a row changes the expected replies of others.
    const PadCase cases[] = {
        {"digital poll", 0, {0x01, 0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0x7F, 0xFE}, 4},
        {"analog poll", 1, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0x34, 0x12, 0x33, 0x44, 0x11, 0x22}, 8},
        {"byte past a digital poll", 0, {0x01, 0x42, 0, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0x7F, 0xFE, 0xFF}, 4},
        {"unknown command outside config", 0, {0x01, 0x45, 0}, {0xFF, 0xFF, 0xFF}, 1},
        {"not a pad", 0, {0x02, 0x42}, {0xFF, 0xFF}, 0},
        {"enter config (digital)", 0, {0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0x7F, 0xFE}, 4},
        {"query model in config", 0, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}, 8},
        {"poll in config", 0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x7F, 0xFE, 0x80, 0x80, 0x80, 0x80}, 8},
        {"46 in config", 0, {0x01, 0x46, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0x01, 0x02, 0, 0x0A}, 8},
        {"set analog and lock", 0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8},
        {"unknown config command", 0, {0x01, 0x40, 0}, {0xFF, 0xFF, 0xFF}, 1},
        {"exit config", 0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8},
        {"analog after config", 0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0x7F, 0xFE, 0x80, 0x80, 0x80, 0x80}, 8},
    };
    for (const PadCase& c : cases) {
        const sio_test::Transfer t = sio_test::transfer(c.port, c.sent);
        EXPECT_EQ(t.replies, c.replies) << c.name;
        EXPECT_EQ(t.first_unacked, c.first_unacked) << c.name;
    }
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    // Locked: a host request for digital does not apply; unlocked, it applies at the next
    // exchange's first byte.
    sio_request_pad_type(0, 0);
    // Polled twice, since a pending request would show at one exchange or the next. 0x73 is the
    // analog answer and 0x41 the digital one.
    EXPECT_EQ(sio_test::transfer(0, {0x01, 0x42}).replies[1], 0x73);
    EXPECT_EQ(sio_test::transfer(0, {0x01, 0x42}).replies[1], 0x73);
    EXPECT_EQ(sio_test::transfer(1, {0x01, 0x42}).replies[1], 0x73);
    sio_request_pad_type(1, 0);
    EXPECT_EQ(sio_test::transfer(1, {0x01, 0x42}).replies[1], 0x41);
    sio_request_pad_type(1, 0);  // already digital: nothing pending
    sio_request_pad_type(1, 1);
    EXPECT_EQ(sio_test::transfer(1, {0x01, 0x42}).replies[1], 0x73);
    // Unlocked again (0x44 with 0x02), the host's request for digital applies once more.
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
    // The 0x01 keeps analog selected while the 0x02 releases the lock. 0x44 has to stand between
    // entering and leaving configuration mode.
    sio_test::transfer(0, {0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0});
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // Still analog after the unlock: the request refused while locked was dropped, not saved for
    // later.
    EXPECT_EQ(sio_test::transfer(0, {0x01, 0x42}).replies[1], 0x73);
    sio_request_pad_type(0, 0);
    EXPECT_EQ(sio_test::transfer(0, {0x01, 0x42}).replies[1], 0x41);
}

TEST_F(SioPad, DisconnectedPadDoesNotAnswer) {
    sio_set_pad_connected(0, 0);
    const sio_test::Transfer t = sio_test::transfer(0, {0x01, 0x42, 0});
    EXPECT_EQ(t.replies, (Bytes{0xFF, 0xFF, 0xFF}));
    // Index 0: not even the address byte is acknowledged, so a program sees an empty port.
    EXPECT_EQ(t.first_unacked, 0u);
    EXPECT_EQ(sio_test::transfer(1, {0x01, 0x42}).replies[1], 0x41) << "port 2 is served";
}

TEST_F(SioPad, RumbleBytesFollowTheMap) {
    // The 9s make sure that the zeros below are written by the call.
    uint8_t small = 9, large = 9;
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0xAA, 0xBB});
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(large, 0) << "map unset: motor bytes change nothing";

    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
    // The map assigns poll bytes to motors: 0x00 in the first place gives that motor byte to
    // small, 0x01 in the second gives the next to large, and 0xFF leaves a place unused. The
    // replies return the previous entries, all 0xFF here.
    const sio_test::Transfer map = sio_test::transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(map.replies, (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << "the old map";
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0xC0, 0x7E, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xC0);
    EXPECT_EQ(small, 0xC0);
    EXPECT_EQ(large, 0x7E);
    // Disconnecting silences both motors without another poll.
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
    EXPECT_EQ(large, 0);
}

TEST_F(SioPad, LegacyAnswerSet) {
    sio_set_legacy_cfg(1);
    // In this mode the queries answer without entering configuration mode. The last row shows that
    // 0x43 with 0x01 did not enter it either: the poll still answers 0x41, not 0xF3.
    const PadCase cases[] = {
        {"45 outside config", 0, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}, 8},
        {"43 answers F3", 0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8},
        {"47", 0, {0x01, 0x47, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0x02, 0, 0x01, 0}, 8},
        {"4C", 0, {0x01, 0x4C, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0x04, 0, 0}, 8},
        {"44 not in the set", 0, {0x01, 0x44, 0}, {0xFF, 0xFF, 0xFF}, 1},
        {"poll stays digital", 0, {0x01, 0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}, 4},
    };
    for (const PadCase& c : cases) {
        const sio_test::Transfer t = sio_test::transfer(c.port, c.sent);
        EXPECT_EQ(t.replies, c.replies) << c.name;
        EXPECT_EQ(t.first_unacked, c.first_unacked) << c.name;
    }
}

TEST_F(SioPad, ResetBitReturnsThePortToItsResetValues) {
    sio_test::select(0);
    sio_write(kData, 0x01);
    // Mode and baud get nonzero values first, so that reading 0 after the reset proves something.
    sio_write(0x1F801048, 0x000D);
    sio_write(0x1F80104E, 0x0088);
    sio_write(kCtrl, 0x0040);
    // Bits 0 and 2 remain: the transmitter is ready and has nothing left to send.
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    EXPECT_EQ(sio_peek_ctrl(), 0);
    EXPECT_EQ(sio_read(0x1F801048), 0u);
    EXPECT_EQ(sio_read(0x1F80104E), 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu) << "the exchange was dropped";
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "host-side inputs stay";
}

TEST_F(SioPad, NetplayCanonicalState) {
    // Both slots are first moved away from the expected result: slot 0 is analog with displaced
    // sticks, slot 1 has all buttons pressed (0 is pressed) and is disconnected.
    sio_set_pad_analog(0, 1, 1, 2, 3, 4);
    sio_set_pad_state_slot(1, 0x0000);
    sio_set_pad_connected(1, 0);
    sio_netplay_canonicalize_session_pads(2);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(sio_get_pad_connected(n), 1);
        EXPECT_EQ(sio_get_pad_analog(n), 0);
        EXPECT_EQ(sio_get_pad_buttons_slot(n), 0xFFFF);
        uint8_t st[4];
        sio_get_pad_sticks(n, st);
        // 0x80 is the centre of a stick axis.
        EXPECT_EQ(st[0], 0x80);
    }
    EXPECT_EQ(sio_get_pad_buttons_slot(2), 0xFFFF);
    EXPECT_EQ(sio_pad_on_multitap(0), 0);
    // Any nonzero argument should count as on; 5 is stored and returned as 1.
    EXPECT_EQ(sio_set_multitap_analog(5), 1);
    EXPECT_EQ(sio_get_multitap_analog(), 1);
}

}  // namespace
