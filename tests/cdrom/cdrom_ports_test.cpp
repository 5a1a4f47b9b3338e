// Port-level tests of the CD-ROM controller: command sequences through the four byte ports with
// guest time advanced by the real device catch-up, checking response bytes, interrupt types and
// the guest cycles at which the CD-ROM line of the interrupt controller rises.
#include <gtest/gtest.h>

#include <fstream>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "support/cdrom_port_harness.h"
#include "support/cdrom_test_disc.h"
#include "support/disc_builder.h"

using cdrom_test::PortHarness;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kDataSectors = 300;
constexpr int kAudioSectors = 150;

class CdromPorts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new disc_test::TempDir();
        cue_ = cdrom_test::write_cue_disc(dir_->path(), "disc",
                                          {cdrom_test::data_track(kDataSectors),
                                           cdrom_test::audio_track(kAudioSectors, 7)})
                   .string();
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    // The interrupt line must be low one cycle before `at` and high at `at`, with this type.
    void expect_irq_at(PortHarness& h, uint64_t at, uint8_t type)
    {
        ASSERT_GT(at, h.now());
        h.run_to(at - 1);
        EXPECT_FALSE(h.line()) << "raised early, before cycle " << at;
        h.run_to(at);
        EXPECT_TRUE(h.line()) << "not raised at cycle " << at;
        EXPECT_EQ(h.flag(), type);
    }

    static disc_test::TempDir* dir_;
    static std::string cue_;
};

disc_test::TempDir* CdromPorts::dir_;
std::string CdromPorts::cue_;

TEST_F(CdromPorts, FirstResponsesAppearFiveThousandCyclesAfterTheCommand)
{
    struct Case {
        const char* name;
        uint8_t cmd;
        Bytes params;
        uint8_t type;
        Bytes response;
    };
    // stat after a reset with a disc mounted is 0x02 (motor on).
    const Case cases[] = {
        {"Getstat", 0x01, {}, 3, {0x02}},
        {"Test 0x20", 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
        {"Test other", 0x19, {0x04}, 3, {0x02}},
        {"Setloc", 0x02, {0x00, 0x02, 0x10}, 3, {0x02}},
        {"Setmode", 0x0E, {0x80}, 3, {0x02}},
        {"Mute", 0x0B, {}, 3, {0x02}},
        {"Demute", 0x0C, {}, 3, {0x02}},
        {"Setfilter", 0x0D, {0x01, 0x02}, 3, {0x02}},
        {"GetTN", 0x13, {}, 3, {0x02, 0x01, 0x02}},
        {"GetTD lead-out", 0x14, {0x00}, 3, {0x02, 0x00, 0x08}},  // LBA 450 + 150 = 00:08:00
        {"GetTD 0xAA", 0x14, {0xAA}, 3, {0x02, 0x00, 0x08}},
        {"GetTD no parameter", 0x14, {}, 3, {0x02, 0x00, 0x08}},
        {"GetTD track 2", 0x14, {0x02}, 3, {0x02, 0x00, 0x06}},   // LBA 300 + 150 = 00:06:00
        {"GetTD missing track", 0x14, {0x05}, 3, {0x02, 0x00, 0x02}},
        {"GetlocL before any sector", 0x10, {}, 3, {0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0}},
        {"GetlocP idle", 0x11, {}, 3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"Getparam", 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}},
        {"unknown 0x00", 0x00, {}, 5, {0x03}},
        {"unknown 0x1F", 0x1F, {}, 5, {0x03}},
        {"MotorOn while on", 0x07, {}, 5, {0x03, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortHarness h(cue_.c_str());
        h.run(1000);
        const uint64_t t = h.now();
        h.command(c.cmd, c.params);
        // Flag is set at once; the interrupt controller sees it 5000 cycles later.
        EXPECT_EQ(h.flag(), c.type);
        expect_irq_at(h, t + 5000, c.type);
        EXPECT_EQ(h.response(), c.response);
    }
}

TEST_F(CdromPorts, TheCatchUpPresentsAtTheExactCycleWithoutBeingAsked)
{
    PortHarness h(cue_.c_str());
    h.run(777);
    const uint64_t t = h.now();
    h.command(0x01);
    // No device sync in between: only the scheduler's own horizon brings the controller forward.
    EXPECT_EQ(h.run_until_line(20000), t + 5000);
    EXPECT_EQ(cdrom_cycles_to_irq(0), 0xFFFFFFFFu);
}

TEST_F(CdromPorts, SecondResponsesFollowTheTimingTable)
{
    struct Case {
        const char* name;
        Bytes setup_cmds; // commands run (and acknowledged) first
        uint8_t cmd;
        uint32_t delay;
        Bytes first;
        uint8_t type2;
        Bytes second;
    };
    const Case cases[] = {
        {"GetID", {}, 0x1A, 33868, {0x02}, 2, {0x02, 0x00, 0x20, 0x00}},
        {"Init", {}, 0x0A, 131072, {0x02}, 2, {0x02}},
        // Stop: stat &= 0x1F after clearing play -> 0x02; second: &= 0x1D -> 0x00.
        {"Stop", {}, 0x08, 30000, {0x02}, 2, {0x00}},
        // Pause when idle: 5000 cycles; stat &= 0x5F, then &= 0xDF.
        {"Pause idle", {}, 0x09, 5000, {0x02}, 2, {0x02}},
        // Setloc 00:02:10 (LBA 10) from the seek target 00:00:00 (LBA -150): far.
        {"SeekL far", {0x02}, 0x15, 1806336, {0x42}, 2, {0x22}},
        {"SeekP far", {0x02}, 0x16, 1806336, {0x42}, 2, {0x22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortHarness h(cue_.c_str());
        h.run(100);
        for (uint8_t s : c.setup_cmds) {
            h.command(s, s == 0x02 ? Bytes{0x00, 0x02, 0x10} : Bytes{});
            h.run(6000);
            h.response();
            h.ack();
        }
        const uint64_t t = h.now();
        h.command(c.cmd);
        expect_irq_at(h, t + 5000, 3);
        EXPECT_EQ(h.response(), c.first);
        h.ack();
        // Acknowledged before the response is due: it is raised at its time, visible 5000 later.
        expect_irq_at(h, t + c.delay + 5000 > h.now() + 1 ? t + c.delay + 5000 : h.now() + 5000, c.type2);
        EXPECT_EQ(h.response(), c.second);
    }
}

TEST_F(CdromPorts, MotorOnAfterStopAndReadTocUseTheirDelays)
{
    PortHarness h(cue_.c_str());
    h.command(0x08); // Stop: motor off after 30000
    h.run(5000);
    h.ack();
    h.run(40000);
    EXPECT_EQ(h.response(), Bytes{0x00});
    h.ack();
    h.run(10000);
    uint64_t t = h.now();
    h.command(0x07);
    expect_irq_at(h, t + 5000, 3);
    EXPECT_EQ(h.response(), Bytes{0x00});
    h.ack();
    expect_irq_at(h, t + 30000 + 5000, 2);
    EXPECT_EQ(h.response(), Bytes{0x02});
    h.ack();

    t = h.now();
    h.command(0x1E);
    expect_irq_at(h, t + 5000, 3);
    h.ack();
    expect_irq_at(h, t + 30000000 + 5000, 2);
    EXPECT_EQ(h.response(), Bytes{0x02});
}

TEST_F(CdromPorts, SecondResponseWaitsForTheAcknowledgement)
{
    PortHarness h(cue_.c_str());
    const uint64_t t = h.now();
    h.command(0x1A);
    h.run_to(t + 200000); // far past 33,868 without acknowledging INT3
    EXPECT_EQ(h.flag(), 3);
    EXPECT_EQ(h.response(), Bytes{0x02});
    i_stat = 0;
    const uint64_t a = h.now();
    h.ack();
    expect_irq_at(h, a + 5000, 2);
    EXPECT_EQ(h.response(), (Bytes{0x02, 0x00, 0x20, 0x00}));
}

TEST_F(CdromPorts, ANewCommandCancelsTheOutstandingSecondResponse)
{
    PortHarness h(cue_.c_str());
    h.command(0x1A);
    h.run(6000);
    h.ack();
    h.command(0x01); // before 33,868
    h.run(6000);
    h.ack();
    h.run(200000);
    EXPECT_FALSE(h.line());
    EXPECT_EQ(h.flag(), 0);
}

TEST_F(CdromPorts, CommandsWrittenWhileFlaggedWaitForTheAcknowledgement)
{
    PortHarness h(cue_.c_str());
    h.command(0x01);
    h.run(6000);
    EXPECT_EQ(h.rd(0) & 0x80, 0);
    // Queued with its own parameters; parameters written afterwards do not reach it.
    h.command(0x19, {0x20});
    EXPECT_EQ(h.rd(0) & 0x80, 0x80);
    h.wr(2, 0x99);
    EXPECT_EQ(h.response(), Bytes{0x02});
    const uint64_t a = h.now();
    h.ack();
    EXPECT_EQ(h.rd(0) & 0x80, 0);
    expect_irq_at(h, a + 5000, 3);
    EXPECT_EQ(h.response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));

    // A second queued command replaces the first.
    h.ack();
    h.command(0x01);
    h.command(0x19, {0x20});
    h.command(0x13);
    h.run(6000);
    h.response();
    h.ack();
    h.run(6000);
    EXPECT_EQ(h.response(), (Bytes{0x02, 0x01, 0x02}));
}

TEST_F(CdromPorts, StatusRegisterAndFifoFlags)
{
    PortHarness h(cue_.c_str());
    EXPECT_EQ(h.rd(0), 0x18); // parameter FIFO empty and not full, nothing else
    h.wr(0, 2);
    EXPECT_EQ(h.rd(0), 0x1A);
    h.wr(0, 0);
    for (int i = 0; i < 15; ++i) h.wr(2, static_cast<uint8_t>(i));
    EXPECT_EQ(h.rd(0), 0x10);
    h.wr(2, 15);
    EXPECT_EQ(h.rd(0), 0x00); // full
    h.wr(2, 16);              // dropped
    h.command(0x0F);
    h.run(6000);
    EXPECT_EQ(h.rd(0) & 0x38, 0x38) << "parameters cleared, response waiting";
    EXPECT_EQ(h.response().size(), 5u);
    EXPECT_EQ(h.rd(1), 0) << "empty response FIFO reads 0";
    // Flag and enable registers through port 3.
    h.wr(0, 1);
    EXPECT_EQ(h.rd(3), 0xE3);
    h.wr(0, 0);
    EXPECT_EQ(h.rd(3), 0x1F);
    h.wr(0, 1);
    h.wr(2, 0xFF);
    h.wr(0, 2);
    EXPECT_EQ(h.rd(3), 0x1F) << "enable holds 5 bits";
    // Acknowledge with bit 6 clears the parameter FIFO.
    h.wr(0, 0);
    h.wr(2, 1);
    h.wr(0, 1);
    h.wr(3, 0x40);
    EXPECT_EQ(h.rd(0) & 0x18, 0x18);
}

TEST_F(CdromPorts, MaskedInterruptReachesTheControllerOnlyWhenEnabled)
{
    PortHarness h(cue_.c_str());
    h.wr(0, 1);
    h.wr(2, 0x00);
    h.command(0x01);
    h.run(50000);
    EXPECT_FALSE(h.line());
    EXPECT_EQ(h.flag(), 3) << "still readable from the flag register";
    h.wr(0, 1);
    h.wr(2, 0x1F);
    h.wr(0, 0);
    h.run(1);
    EXPECT_TRUE(h.line());
}

TEST_F(CdromPorts, SetlocNearAndFarAndShortParameters)
{
    PortHarness h(cue_.c_str());
    h.command(0x02, {0x00, 0x02}); // two parameters: nothing changes
    h.run(6000);
    EXPECT_EQ(h.response(), Bytes{0x02});
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    h.ack();

    // Read one sector at LBA 0 so the head is there.
    h.command(0x02, {0x00, 0x02, 0x00});
    h.run(6000);
    h.ack();
    h.command(0x0E, {0x80});
    h.run(6000);
    h.ack();
    h.command(0x06);
    h.run(6000);
    h.ack();
    EXPECT_NE(h.run_until_line(600000), 0u);
    h.ack();
    h.command(0x09);
    h.run(6000);
    h.ack();
    h.run(4000000);
    h.ack();
    ASSERT_EQ(cdrom_get_delivered_lba(), 0);

    struct Case {
        Bytes msf;
        uint32_t delay;
    } cases[] = {{{0x00, 0x02, 0x16}, 2048}, {{0x00, 0x02, 0x17}, 1806336}};
    for (const Case& c : cases) {
        h.command(0x02, c.msf);
        h.run(6000);
        h.ack();
        const uint64_t t = h.now();
        h.command(0x15);
        h.run(6000);
        h.ack();
        const uint64_t at = t + c.delay > h.now() ? t + c.delay + 5000 : h.now() + 5000;
        expect_irq_at(h, at, 2);
        h.response();
        h.ack();
    }
}

TEST_F(CdromPorts, ReadNDeliversSectorsAtTheDriveRate)
{
    PortHarness h(cue_.c_str());
    h.command(0x02, {0x00, 0x02, 0x05}); // LBA 5
    h.run(6000);
    h.ack();
    h.command(0x0E, {0x80}); // double speed
    h.run(6000);
    h.ack();
    const uint64_t t = h.now();
    h.command(0x06);
    h.run(6000);
    EXPECT_EQ(h.response(), Bytes{0x22});
    h.ack();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        expect_irq_at(h, t + 451584 + static_cast<uint64_t>(k) * 225792 + 5000, 1);
        EXPECT_EQ(h.response(), Bytes{0x22});
        // The sector through the data port, with BFRD set.
        h.wr(3, 0x80);
        EXPECT_EQ(h.rd(0) & 0x40, 0x40);
        bool same = true;
        for (int i = 0; i < 2048; ++i) same &= h.rd(2) == cdrom_test::data_byte(5 + k, i);
        EXPECT_TRUE(same);
        EXPECT_EQ(h.rd(0) & 0x40, 0);
        EXPECT_EQ(h.rd(2), 0) << "exhausted data FIFO reads 0";
        h.wr(3, 0x00);
        h.ack();
    }
    // GetlocL shows the last sector: LBA 7 = 00:02:07, mode 2, data submode 0x08.
    h.command(0x10);
    h.run(6000);
    EXPECT_EQ(h.response(), (Bytes{0x00, 0x02, 0x07, 0x02, 0x00, 0x00, 0x08, 0x00}));
    h.ack();
    // GetlocP while reading: the next sector to read.
    h.command(0x11);
    h.run(6000);
    const Bytes p = h.response();
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p[5], 0x00);
    EXPECT_EQ(p[6], 0x02);
    h.ack();

    // Pause while reading: (p x 42596 / 4500 + 1124584) at double speed, p the read position.
    const uint64_t pt = h.now();
    const int32_t pos = cdrom_get_delivered_lba() + 1;
    h.command(0x09);
    h.run(6000);
    EXPECT_EQ(h.response()[0] & 0x20, 0x00);
    h.ack();
    const uint64_t pause = static_cast<uint64_t>(pos) * 42596 / 4500 + 1124584;
    expect_irq_at(h, pt + pause + 5000, 2);
}

// Pause while reading: (p x 42596 / 4500 + 1124584) cycles at double speed, twice that at
// single speed, p the position the stream reads next; the second response follows 5000 later.
TEST_F(CdromPorts, PauseWhileReadingTakesTwiceAsLongAtSingleSpeed)
{
    const struct {
        uint8_t mode;
        uint64_t factor;
    } cases[] = {{0x80, 1}, {0x00, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PortHarness h(cue_.c_str());
        h.command(0x02, {0x00, 0x02, 0x05}); // LBA 5
        h.run(6000);
        h.ack();
        h.command(0x0E, {c.mode});
        h.run(6000);
        h.ack();
        h.command(0x06);
        h.run(6000);
        h.ack();
        for (int k = 0; k < 2; ++k) { // two sectors: the head has moved on from the start
            ASSERT_NE(h.run_until_line(2000000), 0u);
            h.response();
            h.ack();
        }
        const uint64_t pt = h.now();
        const int32_t pos = cdrom_get_delivered_lba() + 1;
        ASSERT_EQ(pos, 7);
        h.command(0x09);
        h.run(6000);
        h.response();
        h.ack();
        const uint64_t pause = (static_cast<uint64_t>(pos) * 42596 / 4500 + 1124584) * c.factor;
        expect_irq_at(h, pt + pause + 5000, 2);
    }
}

// Driven without the catch-up, so that one advance can overshoot a sector the way a late
// device step does.
TEST_F(CdromPorts, SingleSpeedFirstSectorAndLatenessCarry)
{
    psx_cycles_reset_for_boot();
    interrupts_init();
    cdrom_init(cue_.c_str());
    auto step = [](uint32_t n) {
        psx_cycle_count += n;
        cdrom_advance(n);
    };
    auto flag = []() {
        cdrom_write(0x1F801800, 1);
        const uint32_t f = cdrom_read(0x1F801803) & 7;
        cdrom_write(0x1F801800, 0);
        return f;
    };
    auto ack = []() {
        cdrom_write(0x1F801800, 1);
        cdrom_write(0x1F801803, 0x1F);
        cdrom_write(0x1F801800, 0);
    };
    for (uint8_t b : {0x00, 0x02, 0x00}) cdrom_write(0x1F801802, b);
    cdrom_write(0x1F801801, 0x02);
    ack();
    cdrom_write(0x1F801801, 0x06);
    ack();
    step(903167);
    EXPECT_EQ(flag(), 0u);
    step(1);
    EXPECT_EQ(flag(), 1u);
    ack();
    step(451584 + 1000); // 1000 cycles late
    EXPECT_EQ(flag(), 1u);
    ack();
    step(451584 - 1000 - 1);
    EXPECT_EQ(flag(), 0u);
    step(1);
    EXPECT_EQ(flag(), 1u);
}

TEST_F(CdromPorts, HeldDataReadyIsPresentedAfterTheAcknowledgement)
{
    PortHarness h(cue_.c_str());
    h.command(0x02, {0x00, 0x02, 0x00});
    h.run(6000);
    h.ack();
    h.command(0x0E, {0x80});
    h.run(6000);
    h.ack();
    const uint64_t t = h.now();
    h.command(0x06);
    // INT3 stays flagged while the first sector arrives.
    h.run_to(t + 451584 + 10);
    EXPECT_EQ(h.flag(), 3);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.pending_dataready, 1);
    h.response();
    const uint64_t a = h.now();
    h.ack();
    expect_irq_at(h, a + 500 + 5000, 1);
    h.ack();

    // Two sectors while flagged: only the second is presented and one is counted lost.
    cdrom_debug_snapshot(&s);
    const uint64_t lost0 = s.int1_lost;
    h.run_to(t + 451584 + 3 * 225792 + 10);
    EXPECT_EQ(h.flag(), 1);
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_lost, lost0 + 1);
    EXPECT_EQ(s.pending_dataready, 1);
}

TEST_F(CdromPorts, PlayAnswersAndNoDiscBranches)
{
    {
        PortHarness h(cue_.c_str());
        // Track 1 is data: explicit Play answers INT5 [stat|1, 0x10].
        h.command(0x03, {0x01});
        h.run(6000);
        EXPECT_EQ(h.flag(), 5);
        EXPECT_EQ(h.response(), (Bytes{0x03, 0x10}));
        h.ack();
        // By position at a data sector: INT3 with play and motor bits, nothing plays.
        h.command(0x02, {0x00, 0x02, 0x00});
        h.run(6000);
        h.ack();
        h.command(0x03);
        h.run(6000);
        EXPECT_EQ(h.response(), Bytes{0x82});
        h.ack();
        h.run(1000000);
        EXPECT_TRUE(PortHarness::audio().empty());
    }
    {
        PortHarness h(nullptr);
        cdrom_init("/nonexistent/none.cue"); // a mount that fails leaves no image
        struct Case {
            uint8_t cmd;
            uint8_t type;
            Bytes response;
        } cases[] = {
            {0x01, 3, {0x10}}, {0x06, 5, {0x11}}, {0x1B, 5, {0x11}}, {0x03, 5, {0x11}},
            {0x14, 5, {0x11, 0x80}}, {0x15, 5, {0x15}}, {0x13, 3, {0x10, 0x01, 0x01}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.cmd);
            h.command(c.cmd);
            h.run(6000);
            EXPECT_EQ(h.flag(), c.type);
            EXPECT_EQ(h.response(), c.response);
            h.ack();
        }
        h.command(0x1A);
        h.run(6000);
        h.ack();
        h.run(40000);
        EXPECT_EQ(h.flag(), 5);
        EXPECT_EQ(h.response(), (Bytes{0x18, 0x80}));
    }
}

TEST_F(CdromPorts, LidReinsertOpensRaisesAndCloses)
{
    PortHarness h(cue_.c_str());
    h.command(0x01);
    h.run(6000);
    // Reinsert while INT3 is flagged: the lid INT5 waits for the acknowledgement.
    const uint64_t t = h.now();
    debug_force_cd_reinsert();
    EXPECT_EQ(h.flag(), 3);
    h.response();
    h.ack();
    EXPECT_EQ(h.flag(), 5);
    EXPECT_EQ(h.response(), (Bytes{0x11, 0x08}));
    EXPECT_EQ(cdrom_has_disc(), 0);
    h.ack();
    h.command(0x06);
    h.run(6000);
    EXPECT_EQ(h.flag(), 5) << "no disc while the lid is open";
    h.response();
    h.ack();
    h.run_to(t + 67737600 + 10);
    h.line(); // the close is not a scheduler event: seen at the next device sync
    EXPECT_EQ(cdrom_has_disc(), 1);
    h.command(0x01);
    h.run(6000);
    const Bytes first = h.response();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0] & 0x13, 0x12) << "bits 4 and 1 set, bit 0 clear";
    h.ack();
    h.command(0x01);
    h.run(6000);
    EXPECT_EQ(h.response()[0] & 0x10, 0) << "second Getstat no longer shows the shell open";
}

TEST_F(CdromPorts, RequestRegisterRewindsTheSectorAndVolumeRegistersNeedApply)
{
    PortHarness h(cue_.c_str());
    h.command(0x02, {0x00, 0x02, 0x03});
    h.run(6000);
    h.ack();
    h.command(0x06);
    h.run(6000);
    h.ack();
    ASSERT_NE(h.run_until_line(1000000), 0u);
    h.wr(3, 0x80);
    for (int i = 0; i < 100; ++i) h.rd(2);
    h.wr(3, 0x00);
    h.wr(3, 0x80);
    EXPECT_EQ(h.rd(2), cdrom_test::data_byte(3, 0));
    EXPECT_EQ(h.rd(2), cdrom_test::data_byte(3, 1));
    // DMA side with BFRD clear: 0, nothing consumed.
    h.wr(3, 0x00);
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);
    h.wr(3, 0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
    EXPECT_EQ(cdrom_dma_read(), static_cast<uint32_t>(cdrom_test::data_byte(3, 0)) |
                                    static_cast<uint32_t>(cdrom_test::data_byte(3, 1)) << 8 |
                                    static_cast<uint32_t>(cdrom_test::data_byte(3, 2)) << 16 |
                                    static_cast<uint32_t>(cdrom_test::data_byte(3, 3)) << 24);
}

// A cooked 2048-byte image read with 2340-byte sectors gets a made-up header.
TEST(CdromCooked, Mode2340OnCookedImageGivesHeaderAndData)
{
    disc_test::TempDir dir;
    std::vector<uint8_t> img(20 * 2048);
    for (int l = 0; l < 20; ++l)
        for (int i = 0; i < 2048; ++i) img[static_cast<size_t>(l) * 2048 + i] = cdrom_test::data_byte(l, i);
    const auto path = dir / "cooked.iso";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    PortHarness h(path.string().c_str());
    h.command(0x02, {0x00, 0x02, 0x09});
    h.run(6000);
    h.ack();
    h.command(0x0E, {0xA0});
    h.run(6000);
    h.ack();
    h.command(0x06);
    h.run(6000);
    h.ack();
    ASSERT_NE(h.run_until_line(1000000), 0u);
    h.wr(3, 0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    Bytes got;
    while (h.rd(0) & 0x40) got.push_back(h.rd(2));
    ASSERT_EQ(got.size(), 2060u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 12), (Bytes{0x00, 0x02, 0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    bool same = true;
    for (int i = 0; i < 2048; ++i) same &= got[12 + i] == cdrom_test::data_byte(9, i);
    EXPECT_TRUE(same);
}

TEST(CdromMsf, SectorAfter74IsTheNextSecond)
{
    disc_test::TempDir dir;
    const auto cue = cdrom_test::write_cue_disc(dir.path(), "d", {cdrom_test::data_track(80)});
    PortHarness h(cue.string().c_str());
    h.command(0x02, {0x00, 0x02, 0x74}); // LBA 74
    h.run(6000);
    h.ack();
    h.command(0x0E, {0x80});
    h.run(6000);
    h.ack();
    h.command(0x06);
    h.run(6000);
    h.ack();
    for (int32_t want : {74, 75}) {
        ASSERT_NE(h.run_until_line(1000000), 0u);
        EXPECT_EQ(cdrom_get_delivered_lba(), want);
        h.ack();
    }
    h.command(0x10);
    h.run(6000);
    EXPECT_EQ(Bytes(h.response()).at(1), 0x03);
}

} // namespace

namespace {

TEST(CdromReadRestart, ReadWhileStreamingRestartsOnlyForAnotherPosition)
{
    disc_test::TempDir dir;
    const auto cue = cdrom_test::write_cue_disc(dir.path(), "r", {cdrom_test::data_track(100)});
    for (uint8_t read_cmd : {0x06, 0x1B}) {
        SCOPED_TRACE(static_cast<int>(read_cmd));
        PortHarness h(cue.string().c_str());
        auto cmd = [&](uint8_t c, Bytes p = {}) {
            h.command(c, p);
            h.run(6000);
            h.response();
            h.ack();
        };
        cmd(0x0E, {0x80});
        cmd(0x02, {0x00, 0x02, 0x10}); // LBA 10
        const uint64_t t = h.now();
        cmd(read_cmd);
        ASSERT_EQ(h.run_until_line(600000), t + 451584 + 5000);
        h.ack();
        EXPECT_EQ(cdrom_get_delivered_lba(), 10);
        // Setloc to the position being read next (LBA 11), then the read command: no restart.
        cmd(0x02, {0x00, 0x02, 0x11});
        cmd(read_cmd);
        ASSERT_EQ(h.run_until_line(300000), t + 451584 + 225792 + 5000);
        h.ack();
        EXPECT_EQ(cdrom_get_delivered_lba(), 11);
        // Setloc elsewhere: the stream restarts there with a fresh first-sector delay.
        cmd(0x02, {0x00, 0x02, 0x50}); // LBA 50
        const uint64_t r = h.now();
        h.command(read_cmd);
        h.run(6000);
        EXPECT_EQ(h.response(), Bytes{0x22});
        h.ack();
        ASSERT_EQ(h.run_until_line(600000), r + 451584 + 5000);
        EXPECT_EQ(cdrom_get_delivered_lba(), 50);
    }
}

} // namespace

namespace {

int32_t irq_generation()
{
    std::vector<uint8_t> s(cdrom_snapshot_bytes());
    cdrom_snapshot_write(s.data());
    return static_cast<int32_t>(s[9] | s[10] << 8 | s[11] << 16 | static_cast<uint32_t>(s[12]) << 24);
}

TEST(CdromGeneration, EveryCommandRaisesExactlyOnce)
{
    disc_test::TempDir dir;
    const auto cue = cdrom_test::write_cue_disc(dir.path(), "g", {cdrom_test::data_track(40)});
    PortHarness h(cue.string().c_str());
    const struct {
        uint8_t cmd;
        Bytes params;
    } cases[] = {{0x01, {}},           {0x02, {0x00, 0x02, 0x01}}, {0x03, {0x01}}, {0x06, {}}, {0x09, {}},
                 {0x0A, {}},           {0x0B, {}},                 {0x0C, {}},     {0x0D, {1, 2}},
                 {0x0E, {0x00}},       {0x0F, {}},                 {0x10, {}},     {0x11, {}},
                 {0x13, {}},           {0x14, {}},                 {0x15, {}},     {0x19, {0x20}},
                 {0x1A, {}},           {0x1E, {}},                 {0x07, {}},     {0x08, {}},
                 {0x04, {}},           {0x1B, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cmd));
        const int32_t before = irq_generation();
        h.command(c.cmd, c.params);
        EXPECT_EQ(irq_generation(), before + 1);
        h.run(6000);
        h.response();
        h.ack();
        h.command(0x01); // cancels any second response before the next case
        h.run(6000);
        h.ack();
    }
}

} // namespace
