// CD-ROM speed control (divisor, instant budget, consumer waits, warm routes, post-load boost,
// activity queries) and the diagnostic records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "host/frontend/frontend.h"
#include "support/cdrom_port_harness.h"
#include "support/cdrom_test_disc.h"
#include "support/disc_builder.h"

using cdrom_test::PortHarness;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives the emulated CD-ROM controller through PortHarness and compares the exact cycle at which
// sectors and interrupts appear with sums worked out from the drive's timing. The tests issue
// commands with setcmd and read_at_0, advance the clock, then look at the interrupt line, the
// timing records or the JSON counters. Speed settings, warm routes and histories sit behind free
// cdrom_ functions rather than in the fixture, so call order matters: a speed is chosen before the
// read it should affect. One disc image of 200 data sectors is shared by the suite.
class CdromSpeed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new disc_test::TempDir();
        cue_ = cdrom_test::write_cue_disc(dir_->path(), "sp", {cdrom_test::data_track(200)}).string();
    }
    static void TearDownTestSuite() { delete dir_; }
    // These settings are not held by the harness, and a test may leave them changed:
    // InstantBudgetFloorAndXaRealRate ends with a rate of 4096. The reset keeps that from reaching
    // the next test.
    void TearDown() override
    {
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
    }
    // Gives the command 6000 cycles to answer, drains the response and acknowledges the interrupt,
    // so that the next command does not find it still flagged. Those 6000 cycles are guest time
    // and count in later sums.
    void setcmd(PortHarness& h, uint8_t cmd, Bytes p = {})
    {
        h.command(cmd, p);
        h.run(6000);
        h.response();
        h.ack();
    }
    // Starts a read at LBA 0 and returns the cycle of the ReadN command.
    uint64_t read_at_0(PortHarness& h, uint8_t mode)
    {
        setcmd(h, 0x0E, {mode});
        setcmd(h, 0x02, {0x00, 0x02, 0x00});
        // Taken before the command is written, so the 6000 cycles run below are already part of a
        // delay measured from the returned value.
        const uint64_t t = h.now();
        h.command(0x06);
        h.run(6000);
        h.response();
        h.ack();
        return t;
    }
    static std::string stats()
    {
        char buf[1024];
        cdrom_warm_route_stats_json(buf, sizeof buf);
        return buf;
    }

    // The suite owns this object through a raw pointer, and cue_ names a file inside its
    // directory, so the path is usable only until TearDownTestSuite.
    static disc_test::TempDir* dir_;
    static std::string cue_;
};

disc_test::TempDir* CdromSpeed::dir_;
std::string CdromSpeed::cue_;

TEST_F(CdromSpeed, BootRunsAtConsoleSpeedUntilTheGameStarts)
{
    PortHarness h(cue_.c_str());
    cdrom_set_game_speed(4);
    uint64_t t = read_at_0(h, 0x00);
    // A single-speed sector period is 33,868,800 / 75 = 451,584 cycles. The first sector takes two
    // of them, 903,168, and the interrupt line rises 5000 cycles after the sector is handled. The
    // requested speed of 4 has no effect yet.
    EXPECT_EQ(h.run_until_line(2000000), t + 903168 + 5000);
    h.ack();
    setcmd(h, 0x09);
    h.run(3000000);
    h.ack();
    // Releases the speed of 4 that was held back during boot. From here the first-sector delay is
    // 903,168 / 4 = 225,792 cycles.
    EXPECT_EQ(cdrom_notify_game_started(), 4u);
    setcmd(h, 0x02, {0x00, 0x02, 0x50});
    t = h.now();
    h.command(0x06);
    // While the INT3 is flagged the accelerated clock waits for the guest (6000 cycles here).
    h.run(6000);
    h.ack();
    // Stopping one cycle short and then on the cycle itself pins the edge; waiting for the line
    // alone would also accept an interrupt that came too early.
    h.run_to(t + 6000 + 225792 + 5000 - 1);
    EXPECT_FALSE(h.line());
    h.run_to(t + 6000 + 225792 + 5000);
    EXPECT_TRUE(h.line());
}

TEST_F(CdromSpeed, InstantBudgetFloorAndXaRealRate)
{
    // With divisor 0 a sector costs 564,480 / budget cycles: 32 gives 17,640, while 4096 would
    // give 137 and is raised to 500. Divisor 2 gives 903,168 / 2 = 451,584. Mode 0xC0 combines
    // double speed with XA playback, whose unscaled first delay is also 451,584; mode 0x08 stays
    // at single speed with 903,168.
    struct Case {
        const char* name;
        int32_t divisor, budget;
        uint8_t mode;
        uint32_t first; // cycles after the ReadN, counting the 6000 the flagged INT3 holds fast reads
    } cases[] = {
        {"budget 4096 floors at 500", 0, 4096, 0x00, 6000 + 500},
        {"default budget 32", 0, 32, 0x00, 6000 + 17640},
        {"divisor 2", 2, 32, 0x00, 6000 + 451584},
        {"XA playback keeps the real rate", 4, 32, 0xC0, 451584},
        {"filter bit keeps the real rate", 4, 32, 0x08, 903168},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortHarness h(cue_.c_str());
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.budget);
        const uint64_t t = read_at_0(h, c.mode);
        CdromTimingRecord r;
        // Records are numbered from zero, so the total before the sector arrives is the index that
        // sector will get. The shortest delay, 6500, is longer than the 6000 cycles read_at_0 has
        // run, so the sector cannot be recorded yet.
        const uint64_t before = cdrom_timing_total();
        h.run_to(t + c.first + 5000 + 10);
        h.line();
        ASSERT_GT(cdrom_timing_total(), before);
        ASSERT_EQ(cdrom_timing_record(before, &r), 1);
        EXPECT_EQ(r.handled_cycle - t, c.first);
    }
    EXPECT_EQ(cdrom_get_instant_rate(), 32);
    // Out-of-range rates are clamped to 1..4096 instead of being refused.
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(99999);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
}

TEST_F(CdromSpeed, AcceleratedReadWaitsForTheGuestAtMostAConsolePeriod)
{
    PortHarness h(cue_.c_str());
    cdrom_set_speed(2);
    const uint64_t t = read_at_0(h, 0x00);
    // First sector after 903168 / 2; never acknowledged afterwards.
    const uint64_t first = h.run_until_line(1000000);
    EXPECT_EQ(first, t + 6000 + 451584 + 5000);
    const uint64_t first_fetch = t + 6000 + 451584;
    ASSERT_EQ(cdrom_get_delivered_lba(), 0);
    // The unacknowledged sector holds the accelerated clock for one console period, 451,584
    // cycles, and then the halved period of 225,792 runs. The second sector is thus due 677,376
    // cycles after the first, and the two checks sit 0x4000 = 16,384 cycles on either side of
    // that.
    h.run_to(first_fetch + 451584 + 225792 - 0x4000);
    h.line();
    EXPECT_EQ(cdrom_get_delivered_lba(), 0) << "the clock stood still while the sector was unconsumed";
    h.run_to(first_fetch + 451584 + 225792 + 0x4000);
    h.line();
    EXPECT_EQ(cdrom_get_delivered_lba(), 1);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_GT(s.accel_waits, 0u);
    EXPECT_GE(s.accel_wait_cycles, 451584u);
}

TEST_F(CdromSpeed, WarmRouteMatcher)
{
    PortHarness h(cue_.c_str());
    const int32_t lbas[2] = {120, 160};
    // A Setloc to LBA 100 arms the route, which then expects 120 and 160 in that order.
    cdrom_register_warm_route(100, lbas, 2, 64);
    auto setloc = [&](int32_t lba) {
        // Disc addresses run 150 frames ahead of the LBA, with 75 frames to a second and 4500 to a
        // minute, and each part is sent as BCD. LBA 120 becomes 270, which is 00:03:45, sent as
        // 0x00, 0x03, 0x45.
        const int32_t a = lba + 150;
        auto b = [](int n) { return static_cast<uint8_t>((n / 10) << 4 | (n % 10)); };
        setcmd(h, 0x02, {b(a / 4500), b((a % 4500) / 75), b(a % 75)});
    };
    // The counters are compared as text, so these checks depend on the order and spacing of the
    // JSON fields as well as on their values.
    EXPECT_NE(stats().find("\"configured\":1,\"enabled\":1,\"armed\":0,\"active\":0,\"routes\":1,\"active_route\":-1,"
                           "\"arm_lba\":100,\"route_entries\":2,\"next_entry\":0,\"rate\":64"),
              std::string::npos)
        << stats();
    setloc(100);
    EXPECT_NE(stats().find("\"armed\":1,\"active\":0"), std::string::npos);
    setloc(120);
    EXPECT_NE(stats().find("\"armed\":0,\"active\":1,\"routes\":1,\"active_route\":0"), std::string::npos);
    EXPECT_NE(stats().find("\"matches\":1,\"mismatches\":0"), std::string::npos);
    // Route sectors come at 564480 / 64 = 8820 cycles whatever the divisor.
    const uint64_t t = h.now();
    h.command(0x06);
    h.run(6000);
    h.ack();
    const uint64_t before = cdrom_timing_total();
    h.run_to(t + 6000 + 8820 + 10);
    h.line();
    CdromTimingRecord r;
    ASSERT_EQ(cdrom_timing_record(before, &r), 1);
    EXPECT_EQ(r.handled_cycle - t, 6000u + 8820u) << "the route waits while INT3 is flagged";
    h.ack();
    // Pause goes out before the next route sector, which is 8820 cycles away, so the sector count
    // checked below stays at 1. The long run then lets Pause finish with its second interrupt.
    setcmd(h, 0x09);
    h.run(3000000);
    h.ack();
    setloc(120); // repeated: unchanged
    EXPECT_NE(stats().find("\"next_entry\":1"), std::string::npos);
    setloc(160);
    EXPECT_NE(stats().find("\"next_entry\":2"), std::string::npos);
    // LBA 190 is not on the route, so the route is dropped and a mismatch counted. The match count
    // stays at 1 although both 120 and 160 were followed: it counts activations, not entries.
    setloc(190);
    EXPECT_NE(stats().find("\"active\":0"), std::string::npos);
    EXPECT_NE(stats().find("\"matches\":1,\"mismatches\":1,\"sectors\":1"), std::string::npos) << stats();
    EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
    EXPECT_NE(stats().find("\"enabled\":0"), std::string::npos);
}

TEST_F(CdromSpeed, WarmRouteRegistrationLimits)
{
    PortHarness h(cue_.c_str());
    // LBA 0 is a valid entry, as the later registrations show, so the refusals below come from the
    // count, the arm address or the null pointer.
    int32_t many[65] = {};
    cdrom_register_warm_route(1, many, 65, 10); // 65 entries: ignored
    cdrom_register_warm_route(-1, many, 1, 10);  // negative arm: ignored
    cdrom_register_warm_route(1, nullptr, 1, 10);
    EXPECT_NE(stats().find("\"configured\":0"), std::string::npos);
    cdrom_register_warm_route(1, many, 1, 0);
    EXPECT_NE(stats().find("\"rate\":1"), std::string::npos) << "rate 0 becomes 1";
    // Initialising again discards the registered route, so the next registration starts from an
    // empty table.
    cdrom_init(nullptr);
    cdrom_register_warm_route(1, many, 64, 5000);
    EXPECT_NE(stats().find("\"route_entries\":64,\"next_entry\":0,\"rate\":4096"), std::string::npos) << stats();
    // Adds 16 routes with arm addresses 2 to 17 to the one above, which makes 17, one more than
    // the table holds.
    for (int i = 1; i < 17; ++i) cdrom_register_warm_route(1 + i, many, 1, 10);
    EXPECT_NE(stats().find("\"routes\":16"), std::string::npos) << "a seventeenth registration is ignored";
    cdrom_init(nullptr);
    EXPECT_NE(stats().find("\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0,\"active_route\":-1,"
                           "\"arm_lba\":-1,\"route_entries\":0,\"next_entry\":0,\"rate\":0"),
              std::string::npos)
        << stats();
}

TEST_F(CdromSpeed, PostLoadBoostCapsPendingDelays)
{
    PortHarness h(cue_.c_str());
    const uint64_t t = h.now();
    h.command(0x1E); // ReadTOC: 30,000,000
    h.run(6000);
    h.ack();
    h.line();
    // Called 6000 cycles into the 30,000,000-cycle wait, it cuts what remains to 4096 cycles
    // counted from this moment, hence the sum t + 6000 + 4096 + 5000 below.
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const uint64_t at = h.run_until_line(20000);
    ASSERT_NE(at, 0u);
    EXPECT_EQ(at, t + 6000 + 4096 + 5000);
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
    // The awaited response has arrived, so the wait flag is off although 179 boosted frames
    // remain.
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

TEST_F(CdromSpeed, ActivityQueriesAndLoadInProgressWindow)
{
    PortHarness h(cue_.c_str());
    // The load window is measured in this global frame counter. Setting it to 1000 fixes the frame
    // of the last sector, so 1030 is still inside the window and 1031 is not.
    s_frame_count = 1000;
    EXPECT_EQ(cdrom_data_read_active(), 0);
    read_at_0(h, 0x80);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
    ASSERT_NE(h.run_until_line(1000000), 0u);
    h.ack();
    setcmd(h, 0x09);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    s_frame_count = 1030;
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "within 30 frames of the last sector";
    s_frame_count = 1031;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    // Mode bit 0x20 selects whole 2340-byte sectors. A read in that mode counts as a pending
    // stream, while the 0x80 read above did not.
    setcmd(h, 0x0E, {0x20});
    setcmd(h, 0x06);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
}

// ---- diagnostics ----

TEST_F(CdromSpeed, TraceRingWrapsAndCountsEveryAccess)
{
    PortHarness h(cue_.c_str());
    cdrom_debug_clear_trace();
    // The ring holds 65,536 entries and access n lands in slot n % 65,536. The last access, number
    // 65,536, overwrites slot 0, while slot 1 still holds number 1.
    for (int i = 0; i < 65537; ++i) cdrom_read(0x1F801800);
    const CdromTraceEntry* ring = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 65537u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].seq, 65536u);
    EXPECT_EQ(ring[0].kind, 'R');
    EXPECT_EQ(ring[0].value, 0x1F801800u);
    EXPECT_EQ(ring[1].seq, 1u);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

TEST_F(CdromSpeed, HistoriesTimingBurstsAndLastSector)
{
    PortHarness h(cue_.c_str());
    s_frame_count = 5000;
    const uint64_t t = read_at_0(h, 0x80);
    ASSERT_NE(h.run_until_line(1000000), 0u);
    h.ack();
    // Command history: Setmode, Setloc, ReadN in order.
    const CdromCommandRecord* cmds = nullptr;
    // The result is a running count, so count - 1 is the newest slot only while the ring has not
    // wrapped, as here after a handful of commands.
    const uint64_t nc = cdrom_debug_get_command_history(&cmds);
    ASSERT_GE(nc, 3u);
    EXPECT_EQ(cmds[nc - 1].cmd, 0x06);
    EXPECT_EQ(cmds[nc - 1].kind, 'C');
    EXPECT_EQ(cmds[nc - 2].cmd, 0x02);
    EXPECT_EQ(cmds[nc - 2].param_count, 3);
    EXPECT_EQ(cmds[nc - 2].params[1], 0x02);
    // Sector history: LBA 0 delivered, its first bytes captured.
    const CdromSectorRecord* secs = nullptr;
    const uint64_t ns = cdrom_debug_get_sector_history(&secs);
    ASSERT_GE(ns, 1u);
    EXPECT_EQ(secs[ns - 1].lba, 0);
    EXPECT_EQ(secs[ns - 1].delivered, 1);
    EXPECT_EQ(secs[ns - 1].bytes[5], cdrom_test::data_byte(0, 5));
    // Timing record of that sector: scheduled exactly, raised and presented 5000 later.
    CdromTimingRecord r;
    const uint64_t total = cdrom_timing_total();
    ASSERT_EQ(cdrom_timing_record(total - 1, &r), 1);
    // Mode 0x80 halves the first delay to 903,168 / 2 = 451,584. At speed 1 the flagged INT3 does
    // not hold the clock, so no 6000 is added.
    EXPECT_EQ(r.due_cycle, t + 451584);
    EXPECT_EQ(r.handled_cycle, t + 451584);
    EXPECT_EQ(r.flags, CDROM_TIMING_DATA | CDROM_TIMING_IRQ | CDROM_TIMING_INTC);
    EXPECT_EQ(r.intc_cycle - r.handled_cycle, 5000u);
    // Valid indices end at total - 1. The largest 64-bit value is tried too, since an index check
    // that adds to it would wrap around.
    EXPECT_EQ(cdrom_timing_record(total, &r), 0);
    EXPECT_EQ(cdrom_timing_record(~0ull, &r), 0);
    // Last sector copy: 2000 + 100 past a 2048-byte sector copies 48.
    uint8_t dst[100];
    CdromLastSectorInfo info;
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, dst, &info), 48);
    EXPECT_EQ(dst[0], cdrom_test::data_byte(0, 2000));
    EXPECT_EQ(info.last_lba, 0);
    EXPECT_EQ(info.last_size, 2048);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 1, dst, nullptr), 0);
    // Bursts: a sector 29 frames after the last joins it; 31 frames after starts a new one.
    const uint64_t bursts0 = cdrom_get_burst_total();
    s_frame_count = 5029;
    // The 400,000-cycle limit covers one double-speed period plus the interrupt delay, 230,792
    // cycles, but not two periods, so one sector is taken for each frame setting.
    ASSERT_NE(h.run_until_line(400000), 0u);
    h.ack();
    EXPECT_EQ(cdrom_get_burst_total(), bursts0);
    s_frame_count = 5060;
    ASSERT_NE(h.run_until_line(400000), 0u);
    h.ack();
    EXPECT_EQ(cdrom_get_burst_total(), bursts0 + 1);
    CdromBurstRecord b[2];
    // Bursts are returned newest first, so b[0] is the one begun at frame 5060.
    ASSERT_EQ(cdrom_get_bursts(b, 2), 2);
    EXPECT_EQ(b[0].first_frame, 5060u);
    EXPECT_EQ(b[0].sectors, 1u);
    EXPECT_EQ(b[1].first_frame, 5000u);
    EXPECT_EQ(b[1].last_frame, 5029u);
    EXPECT_EQ(b[1].sectors, 2u);
    EXPECT_EQ(b[1].divisor, 1u);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
    // Timing statistics over a fresh window.
    cdrom_timing_reset();
    ASSERT_NE(h.run_until_line(400000), 0u);
    char json[2048];
    cdrom_timing_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"records\":1,\"dropped\":0,\"data_sectors\":1,\"schedule_exact\":1"),
              std::string::npos)
        << json;
    EXPECT_NE(std::string(json).find("\"intc_exposed\":1,\"exposure_delay_avg\":5000"), std::string::npos) << json;
}

TEST_F(CdromSpeed, TimingRecordOlderThanTheRingIsGone)
{
    PortHarness h(cue_.c_str());
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    read_at_0(h, 0x80);
    // 500-cycle sectors acknowledged promptly until more than 4096 records exist.
    const uint64_t start = cdrom_timing_total();
    while (cdrom_timing_total() < start + 4100) {
        // Leaves the loop when no interrupt comes, so a stalled read fails at the assertion below
        // instead of spinning forever.
        if (!h.run_until_line(100000)) break;
        h.ack();
    }
    const uint64_t total = cdrom_timing_total();
    ASSERT_GE(total, start + 4100);
    CdromTimingRecord r;
    // The ring keeps 4096 records, so total - 4096 is the oldest one left. With at least 4100
    // records, total - 4097 cannot wrap below zero.
    EXPECT_EQ(cdrom_timing_record(total - 4096, &r), 1);
    EXPECT_EQ(cdrom_timing_record(total - 4097, &r), 0);
}

TEST_F(CdromSpeed, StateSummaryFields)
{
    PortHarness h(cue_.c_str());
    setcmd(h, 0x0D, {0x03, 0x04});
    setcmd(h, 0x02, {0x00, 0x02, 0x07});
    CdromDebugSnapshot s;
    // The 0xAB fill shows that the snapshot writes its whole structure: the byte ranges checked by
    // offset below would otherwise still hold 0xAB. A change to the structure's layout moves those
    // offsets.
    std::memset(&s, 0xAB, sizeof s);
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.disc_present, 1);
    EXPECT_EQ(s.seek_min, 0);
    EXPECT_EQ(s.seek_sec, 2);
    EXPECT_EQ(s.seek_sect, 7);
    EXPECT_EQ(s.filter_file, 3);
    EXPECT_EQ(s.filter_channel, 4);
    EXPECT_EQ(s.irq_enable, 0x1F);
    EXPECT_EQ(s.divisor, 1);
    // LBA 0 is a real sector, so -1 marks that none has been delivered.
    EXPECT_EQ(s.last_lba, -1);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&s);
    for (int i = 21; i < 24; ++i) EXPECT_EQ(raw[i], 0) << i;
    for (int i = 114; i < 136; ++i) EXPECT_EQ(raw[i], 0) << i;
    for (int i = 185; i < 192; ++i) EXPECT_EQ(raw[i], 0) << i;
    cdrom_debug_snapshot(nullptr);
}

} // namespace
