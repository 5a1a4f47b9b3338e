// The card transaction watch (unstick pulses, I_MASK hold, presentation hold, abandoned reads),
// the VBLANK held back while a card transfer makes progress, and the SIO snapshot: a round trip
// in the middle of a transfer, the older 541-byte form and refused snapshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "gpu/gpu.h"
#include "support/disc_builder.h"
#include "support/sio_exchange.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kIrq7 = 1u << PSX_IRQ_SIO;

// The mask strips the segment bits, so 0x800A6C10 becomes offset 0x0A6C10 in the 2 MB of RAM. The
// copy stores v in host byte order and needs no aligned pointer.
void put_ram_word(uint32_t addr, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFFu), &v, 4); }

// The three words a game's card manager keeps.
void manager_words(uint32_t result, uint32_t wait, uint32_t done) {
    // The tests steer the watch with these values: wait 1 with done 0 is a manager still waiting,
    // done 1 ends the episode, and result 0xFFFFFFFF is a manager that gave up. All zero stands
    // for a program that never wrote them.
    put_ram_word(0x800A6C10u, result);
    put_ram_word(0x800B4E30u, wait);
    put_ram_word(0x800B4E38u, done);
}

Bytes read_cmd(uint8_t lsb) {
    // Bytes 4 and 5 are the sector number, high byte first. The high byte is fixed at 0, so this
    // helper reaches sectors 0 to 255.
    Bytes b = {0x81, 0x52, 0x00, 0x00, 0x00, lsb};
    // A whole read is 140 bytes: these 6, 4 more before the data, 128 of data, the checksum and
    // the end byte. Tests that need an unfinished read shorten the result.
    b.resize(140, 0x00);
    return b;
}

// Each test gets its own card directory. The variable is removed before sio_env_reset_for_tests so
// that a setting from the shell or an earlier test does not carry over. The manager words are
// zeroed at both ends because nothing else in the fixture clears RAM, and a leftover wait word
// would start pulses in a test that expects none.
struct SioCard : ::testing::Test {
    disc_test::TempDir dir;
    void SetUp() override {
        unsetenv("PSX_YEL_CARD_UNSTICK");
        sio_env_reset_for_tests();
        psx_cycles_reset_for_boot();
        gpu_init();
        interrupts_init();
        sio_init();
        manager_words(0, 0, 0);
        memcard_init_slots(dir.path().string().c_str(), nullptr);
    }
    void TearDown() override {
        manager_words(0, 0, 0);
        unsetenv("PSX_YEL_CARD_UNSTICK");
        sio_env_reset_for_tests();
    }
};

// Pumps the unstick as the VBLANK and the interrupt check do, 1000 cycles apart, and returns
// the cycles at which IRQ7 was raised.
std::vector<uint64_t> pulses_over(uint64_t cycles) {
    std::vector<uint64_t> at;
    // The bound is inclusive: pulses_over(100000) pumps 101 times and leaves psx_cycle_count
    // 101000 further on. Consecutive calls therefore continue one timeline.
    for (uint64_t t = 0; t <= cycles; t += 1000) {
        sio_yel_card_unstick_pump();
        if (i_stat & kIrq7) {
            at.push_back(psx_cycle_count);
            // Clearing the bit acknowledges the pulse. Left set, it would be counted again at each
            // later step.
            i_stat &= ~kIrq7;
        }
        psx_cycle_count += 1000;
    }
    return at;
}

TEST_F(SioCard, UnstickPulsesAreSpacedAndBounded) {
    manager_words(0, 1, 0);
    sio_test::transfer(0, read_cmd(0));
    i_stat = 0;
    // Pumping every 1000 cycles rounds the 17640-cycle spacing up to 18000, so 127 pulses need
    // about 2,286,000 cycles and fit in this window of 2,560,000.
    std::vector<uint64_t> at = pulses_over(128ull * 20000);
    ASSERT_EQ(at.size(), 127u) << "the first of the 128 pulses came with the close";
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 17640u);
    // This window has room for about 11 more pulses, so an empty result shows the limit of 128 and
    // not merely the spacing.
    EXPECT_TRUE(pulses_over(200000).empty());

    // The manager reports done: the next episode ends at once.
    sio_test::transfer(0, read_cmd(0));
    // The words change after the transfer has closed, so the episode begins with a waiting manager
    // and is ended by the done word.
    manager_words(0, 1, 1);
    i_stat = 0;
    // This skips more than the 17640-cycle spacing. Without it, a missing first pulse could be
    // explained by the spacing alone.
    psx_cycle_count += 20000;
    EXPECT_TRUE(pulses_over(100000).empty());
}

TEST_F(SioCard, WithOtherProgramsTheWordsDecideNothingHarmful) {
    // Zero words (a program that never touched them): no pulse at all.
    sio_test::transfer(0, read_cmd(0));
    i_stat = 0;
    EXPECT_TRUE(pulses_over(200000).empty());
    // Arbitrary data there: pulses stay spaced and stop after 128.
    manager_words(0x12345678u, 0xDEADBEEFu, 0);
    sio_test::transfer(0, read_cmd(0));
    // i_stat is not cleared after this transfer, so a bit it left set counts as the first entry;
    // hence the bound of 128 here and not 127. Four million cycles would hold over 200 pulses at
    // this spacing, so the bound tests the limit.
    const std::vector<uint64_t> at = pulses_over(200ull * 20000);
    EXPECT_LE(at.size(), 128u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 17640u);
}

TEST_F(SioCard, SwitchOffMeansNoPulseAndNoHold) {
    setenv("PSX_YEL_CARD_UNSTICK", "0", 1);
    // SetUp has already reset the settings with the variable absent, so a second reset is needed
    // for the new value to be picked up.
    sio_env_reset_for_tests();
    manager_words(0, 1, 0);
    sio_test::transfer(0, read_cmd(0));
    i_stat = 0;
    EXPECT_TRUE(pulses_over(100000).empty());
    i_mask = kIrq7;
    psx_write_word(0x1F801074u, 0);
    EXPECT_EQ(i_mask, 0u) << "the mask write is obeyed";
}

TEST_F(SioCard, MaskHoldEndsAtTheThirtyThirdAttempt) {
    manager_words(0, 1, 0);
    sio_test::transfer(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(sio_card_handoff_armed());
    for (int i = 1; i <= 33; ++i) {
        // The mask is set again on each turn so that each write is a fresh attempt to drop IRQ7. A
        // held write leaves bit 7 on beside the written bit 0.
        i_mask = kIrq7 | 1u;
        psx_write_word(0x1F801074u, 1u);
        if (i <= 32) EXPECT_EQ(i_mask, kIrq7 | 1u) << "attempt " << i << " held";
        else EXPECT_EQ(i_mask, 1u) << "attempt 33 obeyed";
    }
    manager_words(0xFFFFFFFFu, 1, 0);  // the manager gave up: no hold
    i_mask = kIrq7;
    psx_write_word(0x1F801074u, 0);
    EXPECT_EQ(i_mask, 0u);
}

TEST_F(SioCard, PresentationHoldFollowsCardBytes) {
    EXPECT_EQ(sio_hold_present_for_card(), 0) << "no transaction";
    // The final true leaves the card selected after the last byte, so the transaction stays open.
    sio_test::transfer(0, {0x81, 0x52, 0x00, 0x00}, true);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // With the last byte at cycle C, the hold lasts through C + 5,644,799 and is gone at C +
    // 5,644,800. The two steps check both sides of that edge.
    psx_cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0) << "released 5,644,800 cycles after the last byte";
    sio_test::exchange(0x00);
    EXPECT_EQ(sio_hold_present_for_card(), 1) << "another byte holds again";
    // Deselecting ends the hold straight away, although the byte just sent had restarted the full
    // period.
    sio_test::deselect();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}

TEST_F(SioCard, AbandonedReadRaisesIrq7AtOnce) {
    sio_test::transfer(0, {0x81, 0x52, 0x00}, true);
    i_stat = 0;
    // With both registers cleared first, the bits found below must come from the deselect, which
    // sets IRQ7 in the mask as well as in the status.
    i_mask = 0;
    sio_test::deselect();
    EXPECT_TRUE(i_stat & kIrq7);
    EXPECT_TRUE(i_mask & kIrq7);
    EXPECT_TRUE(sio_card_handoff_armed());
    const McTxnRecord* ring = nullptr;
    uint32_t index = 0;
    // Starts at 1 so that the 0 expected below has to be written by the call.
    int open = 1;
    ASSERT_EQ(sio_get_card_txns(&ring, &index, &open), 1u);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(ring[0].outcome, 6);
    EXPECT_EQ(ring[0].bytes, 3);
    uint32_t count = 0;
    const CardHandoffRecord* h = sio_get_card_handoff(&index, &count);
    bool kind1 = false, kind9 = false;
    // The returned count may exceed the ring's capacity, so the loop stops at the smaller of the
    // two. The order of the records does not matter to this check.
    for (uint32_t i = 0; i < count && i < sio_card_handoff_cap(); ++i) {
        kind1 |= h[i].kind == 1;
        kind9 |= h[i].kind == 9;
    }
    EXPECT_TRUE(kind1 && kind9);
}

TEST_F(SioCard, TransactionRecordsTellHowEachEnded) {
    sio_test::transfer(0, read_cmd(3));
    // 0x58 is none of the card's read (0x52), write (0x57) and ID (0x53) commands; its record ends
    // with outcome 5, where the completed transfers give 1.
    sio_test::transfer(0, {0x81, 0x58, 0x00});
    sio_test::transfer(1, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    const McTxnRecord* ring = nullptr;
    ASSERT_EQ(sio_get_card_txns(&ring, nullptr, nullptr), 3u);
    EXPECT_EQ(ring[0].outcome, 1);
    EXPECT_EQ(ring[0].cmd, 0x52);
    EXPECT_EQ(ring[0].sector, 3);
    EXPECT_EQ(ring[0].bytes, 140);
    // The last byte of a completed transfer gets no ACK, so 140 bytes give 139.
    EXPECT_EQ(ring[0].acks, 139);
    EXPECT_EQ(ring[1].outcome, 5);
    EXPECT_EQ(ring[2].outcome, 1);
    EXPECT_EQ(ring[2].port, 1);
    EXPECT_EQ(ring[2].reply[4], 0x04);
}

TEST_F(SioCard, VblankWaitsForAProgressingCardTransfer) {
    const uint64_t frame = vblank_cycles;
    auto vblank_due = [&] {
        // Filling the elapsed count makes a VBLANK due on each call, including one after a
        // held-back VBLANK. The raise counter then tells whether it went through.
        cycles_since_vblank = vblank_cycles;
        const uint64_t before = g_vblank_raise_count;
        interrupts_service_scheduled_events();
        return g_vblank_raise_count != before;
    };
    EXPECT_TRUE(vblank_due()) << "no transfer: the VBLANK goes ahead";
    sio_test::transfer(0, {0x81, 0x52, 0x00, 0x00, 0x00, 0x00}, true);
    ASSERT_TRUE(sio_card_protocol_active());
    EXPECT_FALSE(vblank_due());
    // Nine frames are one short of the limit. The exchange that follows restarts the count when
    // the next service sees it, so the second wait of nine frames is held too, and one more frame
    // reaches ten.
    psx_cycle_count += 9 * frame;
    EXPECT_FALSE(vblank_due());
    sio_test::exchange(0x00);  // progress, seen at the next service
    EXPECT_FALSE(vblank_due());
    psx_cycle_count += 9 * frame;
    EXPECT_FALSE(vblank_due()) << "ten frames count from the last progress";
    psx_cycle_count += frame;
    EXPECT_TRUE(vblank_due()) << "ten frames without progress: raised though the transfer is active";
    EXPECT_TRUE(sio_card_protocol_active());
    sio_test::deselect();
}

// Snapshot

std::vector<uint8_t> snapshot() {
    // sio_snapshot_write takes no size, so the buffer must have the full sio_snapshot_bytes()
    // beforehand.
    std::vector<uint8_t> s(sio_snapshot_bytes());
    sio_snapshot_write(s.data());
    return s;
}

// Finishes a read started by the fixture: replies of the remaining bytes and IRQ7 timings.
std::vector<uint32_t> finish(size_t left) {
    std::vector<uint32_t> out;
    // The caller has already spent 388 of the byte's 1088 cycles, which leaves 700. The ACK needs
    // its own sio_advance, because one call handles one event and drops the remaining cycles.
    sio_advance(700);  // the byte in flight
    out.push_back(sio_read(sio_test::kData));
    sio_advance(SIO_ACK_DELAY_CYCLES);
    out.push_back(i_stat);
    i_stat = 0;
    for (size_t i = 0; i < left; ++i) {
        const sio_test::Byte b = sio_test::exchange(0x00);
        // The reply fills bits 0 to 7 and bit 8 records the ACK, so one comparison of the lists
        // covers both.
        out.push_back(b.reply | (b.ack ? 0x100u : 0u));
    }
    return out;
}

TEST_F(SioCard, SnapshotMidTransferContinuesIdentically) {
    EXPECT_EQ(sio_snapshot_bytes(), 557u);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{10, 38, 475, 533, 557}));
    sio_set_pad_connected(0, 1);
    Bytes start = read_cmd(1);
    // 20 bytes sent here, 1 in flight and 119 in finish() make the 140 of a whole read.
    start.resize(20);
    sio_test::transfer(0, start, true);
    sio_write(sio_test::kData, 0x00);
    sio_advance(388);  // in the middle of the 21st byte
    const std::vector<uint8_t> snap = snapshot();
    // Kept separately because finish() records and clears i_stat; the second run must start from
    // the same value as the first.
    const uint32_t istat = i_stat;
    const std::vector<uint32_t> first = finish(119);

    // Initialising in between wipes the state left by the first run, so the second can match only
    // through what the snapshot restored.
    sio_init();
    i_stat = istat;
    ASSERT_EQ(sio_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    EXPECT_EQ(snapshot(), snap);
    EXPECT_EQ(sio_get_seq(), 20u) << "the byte count comes back";
    const std::vector<uint32_t> second = finish(119);
    EXPECT_EQ(second, first);
    // 0x47 is the card's end byte for a good transfer, so the read ran to its proper end and did
    // not merely fail the same way twice.
    EXPECT_EQ(first.back() & 0xFF, 0x47u);
}

TEST_F(SioCard, CorruptedSnapshotsAreRefusedWhole) {
    sio_test::transfer(0, read_cmd(1), false);
    Bytes start = read_cmd(1);
    start.resize(30);
    sio_test::transfer(0, start, true);  // card state 10: reading data
    // Taken with a read open in its data phase, because some cases, such as the data index of 128,
    // are out of range for that state.
    const std::vector<uint8_t> good = snapshot();
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
        uint32_t width;
    } cases[] = {
        {"pad analog flag", 10, 2, 1},
        {"pad state", 13, 3, 4},
        {"selected port", 17, 2, 4},
        {"pad response index", 30, 9, 1},
        {"type request", 34, 5, 2},
        {"card state", 38, 23, 4},
        {"card port", 42, 2, 4},
        {"card data index", 179, 128, 4},  // state 10 would read past the frame
        {"card data index negative", 179, 0xFFFFFFFFu, 4},
        {"parked state", 185, 99, 4},
        {"parked data index", 185 + 137, 500, 4},
        {"device", 471, 3, 4},
        {"shift remaining", 484, 0xFFFFFFFFu, 4},
        {"shift remaining long", 484, 5000, 4},
        {"ack remaining", 505, 70000, 4},
        {"bus owner", 513, 4, 4},
        {"older countdown", 525, 0x7FFFFFFF, 4},
        {"visible reads", 529, 3, 4},
        {"flag word", 501, 2, 4},
        {"irq source", 533, 9, 1},
        {"irq port", 534, 2, 1},
        {"irq delay other than the ACK delay", 535, 169, 1},
        {"irq card state", 536, 23, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // Fields are little-endian: 128 at offset 179 with width 4 writes 80 00 00 00 to bytes 179
        // to 182. The width keeps the neighbouring fields intact, so the named one is the sole
        // reason for refusal.
        for (uint32_t i = 0; i < c.width; ++i) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(sio_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0) << c.name;
        // Comparing the whole state after each refusal catches a reader that applies some fields
        // before it meets the bad one.
        EXPECT_EQ(snapshot(), good) << c.name << ": nothing applied";
    }
    EXPECT_EQ(sio_snapshot_read(good.data(), 556), 0);
    EXPECT_EQ(sio_snapshot_read(good.data(), 0), 0);
    EXPECT_EQ(sio_snapshot_read(nullptr, 557), 0);
    EXPECT_EQ(snapshot(), good);
    // The unaltered snapshot is accepted at the end, so the refusals above came from the changes
    // and the sizes.
    EXPECT_EQ(sio_snapshot_read(good.data(), 557), 1);
}

// The exchange's byte count is any count the port reached; at its top it stays there rather
// than wrapping (a signed overflow) on the next byte.
TEST_F(SioCard, ByteCountAtItsTopStaysThere) {
    Bytes start = read_cmd(1);
    start.resize(10);
    sio_test::transfer(0, start, true);
    std::vector<uint8_t> top = snapshot();
    // Offset 517 holds the byte count; it becomes FF FF FF 7F, the largest signed 32-bit value.
    for (uint32_t i = 0; i < 4; ++i) top[517 + i] = static_cast<uint8_t>(0x7FFFFFFFu >> (8 * i));
    ASSERT_EQ(sio_snapshot_read(top.data(), static_cast<uint32_t>(top.size())), 1);
    sio_write(sio_test::kData, 0x00);
    // Long enough to pass the end of the shift at 1088 cycles, where one more completed byte would
    // be counted.
    sio_advance(2000);
    const std::vector<uint8_t> after = snapshot();
    uint32_t count = 0;
    for (uint32_t i = 0; i < 4; ++i) count |= uint32_t(after[517 + i]) << (8 * i);
    EXPECT_EQ(count, 0x7FFFFFFFu);
}

TEST_F(SioCard, OlderSnapshotWithoutRumbleTailGetsTheDefaultMap) {
    sio_set_pad_connected(0, 1);
    const std::vector<uint8_t> s = snapshot();
    // The older form is the first 541 bytes of the present one, without the last 16. The size
    // passed is what selects it.
    ASSERT_EQ(sio_snapshot_read(s.data(), 541), 1);
    // After sio_init alone the motor bytes of a poll change nothing, so the values read below show
    // that the restore supplied a map: first motor byte to small, second to large.
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0x21, 0x43});
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x21);
    EXPECT_EQ(large, 0x43);
}

}  // namespace
