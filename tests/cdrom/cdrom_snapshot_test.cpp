// CD-ROM snapshot: a state saved mid-read continues at the same byte and the same relative
// times when loaded at another guest time; malformed sections are refused whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "support/cdrom_port_harness.h"
#include "support/cdrom_test_disc.h"
#include "support/disc_builder.h"
#include "support/snapshot_layout.h"

using cdrom_test::PortHarness;
using Bytes = std::vector<uint8_t>;

namespace {

// The documented section layout, field by field: sizes and offsets below come from here.
constexpr snapshot_layout::Field kLayout[] = {
    {"index_reg", 1}, {"stat_reg", 1}, {"request_reg", 1}, {"irq_enable", 1}, {"irq_flag", 1},
    {"intc_request_latched", 4}, {"irq_generation", 4}, {"intc_latched_generation", 4},
    {"irq_present_remaining", 4}, {"param_fifo", 16}, {"param_count", 4}, {"response_fifo", 16},
    {"response_read", 4}, {"response_count", 4}, {"slot_data", 2340}, {"slot_read_pos", 4},
    {"slot_unread", 4}, {"slot_size", 4}, {"last_sector_buffer", 2340}, {"last_sector_lba", 4},
    {"last_sector_size", 4}, {"last_sector_frame", 4}, {"last_sector_mode", 1},
    {"last_sector_have_raw", 1}, {"last_sector_raw_mode", 1}, {"last_sector_xa_file", 1},
    {"last_sector_xa_channel", 1}, {"last_sector_xa_submode", 1}, {"last_sector_xa_coding", 1},
    {"seek_min", 1}, {"seek_sec", 1}, {"seek_sect", 1}, {"setloc_lba", 4}, {"setloc_seek_far", 4},
    {"reading", 4}, {"read_min", 4}, {"read_sec", 4}, {"read_sect", 4}, {"mode_reg", 1},
    {"read_cmd", 1}, {"read_delay", 4}, {"filter_file", 1}, {"filter_channel", 1}, {"cd_muted", 1},
    {"cdda_playing", 4}, {"cdda_track", 4}, {"cdda_lba", 4}, {"cdda_delay", 4},
    {"cdda_data_end_pending", 4}, {"xa_data_end_pending", 4}, {"cdda_sectors_played", 8},
    {"left_last", 4}, {"left_second_last", 4}, {"right_last", 4}, {"right_second_last", 4},
    {"xa_stream_file", 1}, {"xa_stream_channel", 1}, {"xa_stream_coding", 1},
    {"xa_stream_active", 4}, {"disc_speed_divisor", 4}, {"game_divisor", 4},
    {"instant_max_per_frame", 4}, {"pending_command", 1}, {"pending_active", 4},
    {"pending_remaining", 4}, {"pending_stage", 4}, {"queued_command", 1}, {"queued_params", 16},
    {"queued_count", 4}, {"queued_valid", 4}, {"pending_dataready", 1},
    {"pending_dataready_stat", 1},
};
// Summed at compile time from kLayout, so adding, dropping or resizing a field in the controller's
// section makes the size test fail until the table is changed to match.
constexpr uint32_t kBytes = snapshot_layout::bytes(kLayout);
// An offset is the total size of the fields before it. For irq_present_remaining that is five
// single bytes plus three 4-byte fields, 5 + 12 = 17.
constexpr uint32_t at(std::string_view field) { return snapshot_layout::offset(kLayout, field); }

class CdromSnapshot : public ::testing::Test {
protected:
    // One disc image serves the whole suite. Its cue path lies under dir_, so the directory object
    // is kept until the last test has finished.
    static void SetUpTestSuite()
    {
        dir_ = new disc_test::TempDir();
        cue_ = cdrom_test::write_cue_disc(dir_->path(), "s", {cdrom_test::data_track(100)}).string();
    }
    static void TearDownTestSuite() { delete dir_; }

    static Bytes save()
    {
        // The writer receives only a pointer and no length, so the buffer must already have the
        // full section size before the call.
        Bytes b(cdrom_snapshot_bytes());
        cdrom_snapshot_write(b.data());
        return b;
    }
    static void put32(Bytes& b, size_t off, int32_t v)
    {
        // Stores the value little-endian, low byte first. The cast to unsigned gives negative
        // values their two's complement bytes, so -4 becomes FC FF FF FF.
        for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
    // Runs one command through its first response. 6000 cycles is enough to pass the 5000-cycle
    // presentation delay, and reading the response and acknowledging it leaves the port ready for
    // the next command.
    void setcmd(PortHarness& h, uint8_t cmd, Bytes p = {})
    {
        h.command(cmd, p);
        h.run(6000);
        h.response();
        h.ack();
    }

    static disc_test::TempDir* dir_;
    static std::string cue_;
};

disc_test::TempDir* CdromSnapshot::dir_;
std::string CdromSnapshot::cue_;

TEST_F(CdromSnapshot, SizeIsFixed)
{
    EXPECT_EQ(cdrom_snapshot_bytes(), kBytes);
    EXPECT_EQ(cdrom_snapshot_bytes(), CDROM_SNAPSHOT_BYTES);
    // Fields land at their documented offsets: the mode register and the Setloc target.
    PortHarness h(cue_.c_str());
    setcmd(h, 0x0E, {0xA0});
    setcmd(h, 0x02, {0x00, 0x02, 0x10});
    const Bytes s = save();
    EXPECT_EQ(s[at("mode_reg")], 0xA0);
    // The minute and second read the same in BCD and in binary here, so it is the sector that
    // proves the conversion: 0x10 goes in and 10 is stored.
    EXPECT_EQ(s[at("seek_sec")], 2);  // stored as plain numbers, given in BCD
    EXPECT_EQ(s[at("seek_sect")], 10);
    // (0 * 60 + 2) * 75 + 10 - 150 = 10. The value fits in one byte, so checking the low byte of
    // the 4-byte field is enough.
    EXPECT_EQ(s[at("setloc_lba")], 10);  // 00:02:10 less the two-second lead-in
}

TEST_F(CdromSnapshot, MidReadRoundTripContinuesAtTheSameByteAndTime)
{
    Bytes state, rest_a;
    uint64_t next_in_a = 0;
    // The inner scope ends the first harness before the second one is built. The snapshot
    // functions take no controller argument, so both harnesses act on the same global state.
    int32_t next_lba_a = -1;
    {
        PortHarness h(cue_.c_str());
        setcmd(h, 0x02, {0x00, 0x02, 0x20}); // LBA 20
        setcmd(h, 0x0E, {0x80});
        setcmd(h, 0x06);
        ASSERT_NE(h.run_until_line(1000000), 0u);
        h.ack();
        h.wr(3, 0x80);
        // Stops partway through the sector: 1000 bytes are taken here and the other 1048 of the
        // 2048 must survive the save.
        for (int i = 0; i < 1000; ++i) h.rd(2);
        h.run(1234);
        h.line();
        state = save();
        // The drain below falls inside the measured interval in both runs, so any time it takes
        // counts equally on each side.
        const uint64_t t0 = h.now();
        while (h.rd(0) & 0x40) rest_a.push_back(h.rd(2));
        const uint64_t t1 = h.run_until_line(1000000);
        ASSERT_NE(t1, 0u);
        next_in_a = t1 - t0;
        next_lba_a = cdrom_get_delivered_lba();
    }
    ASSERT_EQ(rest_a.size(), 1048u);
    {
        PortHarness h(cue_.c_str());
        h.run(987654); // another guest time
        h.line();
        ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<uint32_t>(state.size())), 1);
        const uint64_t t0 = h.now();
        Bytes rest_b;
        while (h.rd(0) & 0x40) rest_b.push_back(h.rd(2));
        EXPECT_EQ(rest_b, rest_a);
        // Checks against the disc's own pattern, since comparing the two runs alone would pass if
        // both were wrong in the same way. The size test guards the index because the EXPECT above
        // does not stop the test.
        for (size_t i = 0; i < rest_b.size() && i < 4; ++i) EXPECT_EQ(rest_b[i], cdrom_test::data_byte(20, 1000 + static_cast<int>(i)));
        const uint64_t t1 = h.run_until_line(1000000);
        ASSERT_NE(t1, 0u);
        EXPECT_EQ(t1 - t0, next_in_a);
        EXPECT_EQ(cdrom_get_delivered_lba(), next_lba_a);
    }
}

TEST_F(CdromSnapshot, SecondResponseTimeIsRelativeToTheLoad)
{
    Bytes state;
    {
        PortHarness h(cue_.c_str());
        const uint64_t t = h.now();
        h.command(0x1A);
        h.run(6000);
        h.response();
        h.ack();
        // Saves with exactly 10000 cycles left before the second response is due.
        h.run_to(t + 33868 - 10000);
        h.line();
        state = save();
    }
    PortHarness h(cue_.c_str());
    h.run(5555555);
    h.line();
    ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<uint32_t>(state.size())), 1);
    const uint64_t t = h.now();
    // The remaining 10000 cycles are followed by the 5000-cycle presentation delay, so the line
    // must still be low one cycle before 15000 and high at 15000.
    h.run_to(t + 10000 + 5000 - 1);
    EXPECT_FALSE(h.line());
    h.run_to(t + 10000 + 5000);
    EXPECT_TRUE(h.line());
    EXPECT_EQ(h.response(), (Bytes{0x02, 0x00, 0x20, 0x00}));
}

TEST_F(CdromSnapshot, LidOpenStateClosesTwoSecondsAfterTheLoad)
{
    Bytes state;
    {
        PortHarness h(cue_.c_str());
        h.run(100);
        debug_force_cd_reinsert();
        h.run(1000000);
        h.line();
        state = save();
    }
    PortHarness h(cue_.c_str());
    h.run(3000);
    h.line();
    ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<uint32_t>(state.size())), 1);
    const uint64_t t = h.now();
    EXPECT_EQ(cdrom_has_disc(), 0);
    // 67737600 is two seconds at 33868800 cycles per second. The layout has no lid countdown
    // field, so the 1000000 cycles spent before the save are not deducted and the full wait starts
    // again at the load.
    h.run_to(t + 67737600 - 1);
    h.line();
    EXPECT_EQ(cdrom_has_disc(), 0);
    h.run_to(t + 67737600);
    h.line();
    EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST_F(CdromSnapshot, StoredSlotSizeOutOfRangeLoadsAsAnEmptySlot)
{
    PortHarness h(cue_.c_str());
    Bytes s = save();
    // 3000 exceeds the 2340-byte slot, yet unlike the malformed values in the next test it does
    // not fail the load: the slot becomes empty and the read position of 10 is dropped with it.
    put32(s, at("slot_size"), 3000);
    put32(s, at("slot_read_pos"), 10);
    ASSERT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    CdromDebugSnapshot d;
    cdrom_debug_snapshot(&d);
    EXPECT_EQ(d.slot_bytes, 0);
    EXPECT_EQ(d.slot_read_pos, 0);
}

TEST_F(CdromSnapshot, MalformedSectionsAreRefusedWhole)
{
    PortHarness h(cue_.c_str());
    setcmd(h, 0x0E, {0x80});
    const Bytes good = save();
    // The byte flag picks a one-byte or a 32-bit write, matching the width of the field. Several
    // values sit just past a limit, such as 17 for a 16-byte FIFO and 2341 for a 2340-byte buffer.
    struct Case {
        const char* name;
        size_t off;
        int32_t value;
        bool byte;
    } cases[] = {
        {"index register", at("index_reg"), 4, true},
        {"flag bits 3+", at("irq_flag"), 0x08, true},
        {"parameter count", at("param_count"), 17, false},
        {"response count", at("response_count"), 17, false},
        {"response read past count", at("response_read"), 2, false},
        {"negative slot read position", at("slot_read_pos"), -4, false},
        {"last sector size", at("last_sector_size"), 2341, false},
        {"reading not 0/1", at("reading"), 2, false},
        {"instant budget 0", at("instant_max_per_frame"), 0, false},
        {"negative divisor", at("disc_speed_divisor"), -1, false},
        {"queued count", at("queued_count"), 17, false},
        {"queued valid", at("queued_valid"), 5, false},
        {"pending active", at("pending_active"), 7, false},
        {"negative read countdown", at("read_delay"), INT32_MIN, false},
        {"negative CD-DA countdown", at("cdda_delay"), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[1] = 0x55; // a field that would change if anything were applied
        if (c.byte) bad[c.off] = static_cast<uint8_t>(c.value);
        else put32(bad, c.off, c.value);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
        // Byte equality works only because the clock does not move between these saves; otherwise
        // the remaining-cycle fields would differ. An unchanged state also lets the next case
        // start from the same point.
        EXPECT_EQ(save(), good);
    }
    EXPECT_EQ(cdrom_snapshot_read(good.data(), kBytes - 1), 0);
    EXPECT_EQ(cdrom_snapshot_read(nullptr, kBytes), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 0), 0);
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(cdrom_snapshot_read(longer.data(), static_cast<uint32_t>(longer.size())), 0);
    EXPECT_EQ(save(), good);
}

TEST_F(CdromSnapshot, SnapshotsAtDifferentTimesDifferOnlyInRemainingCycles)
{
    PortHarness h(cue_.c_str());
    h.command(0x1A); // flagged INT3 with its presentation time ahead, GetID scheduled
    h.run(100);
    h.line();
    const Bytes a = save();
    const uint64_t ta = h.now();
    // Same state later: advance the clock without running the controller.
    psx_cycle_count += 50;
    const Bytes b = save();
    psx_cycle_count = ta;
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // These ranges are irq_present_remaining and pending_remaining, written as literal
        // offsets. They must be updated by hand if a field before them is added or resized.
        const bool remaining_field = (i >= 17 && i < 21) || (i >= 4884 && i < 4888);
        if (!remaining_field) {
            EXPECT_EQ(a[i], b[i]) << "offset " << i;
        }
    }
    auto get32 = [](const Bytes& v, size_t o) {
        return static_cast<uint32_t>(v[o]) | static_cast<uint32_t>(v[o + 1]) << 8 | static_cast<uint32_t>(v[o + 2]) << 16 |
               static_cast<uint32_t>(v[o + 3]) << 24;
    };
    // The presentation delay of 5000 less the 100 cycles run gives 4900, and the 50 added to the
    // clock bring it to 4850. The GetID countdown below drops by the same 50, from 33768 to 33718.
    EXPECT_EQ(get32(a, 17), 4900u);
    EXPECT_EQ(get32(b, 17), 4850u);
    EXPECT_EQ(get32(a, 4884), 33868u - 100u);
    EXPECT_EQ(get32(b, 4884), 33868u - 150u);
}

} // namespace
