// CD audio of the controller: XA-ADPCM sectors made by the closed-loop encoder in the test
// support decode to the samples the encoder reconstructed, resampled to 44.1 kHz; CD-DA tracks of
// generated PCM play into the CD input at one sector per 451,584 cycles with reports and the
// end-of-track interrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_diag.h"
#include "support/cdrom_port_harness.h"
#include "support/cdrom_test_disc.h"
#include "support/disc_builder.h"

using cdrom_test::PortHarness;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<uint32_t>;

namespace {

constexpr int kLead = 10; // data sectors before the first XA sector

uint32_t pack(int32_t l, int32_t r) { return static_cast<uint16_t>(l) | static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16; }
int16_t left(uint32_t f) { return static_cast<int16_t>(f & 0xFFFF); }

// Linear interpolation to 44.1 kHz as the drive does it, phase restarting per sector.
Frames resample(const std::vector<int16_t>& l, const std::vector<int16_t>& r, uint32_t rate)
{
    Frames out;
    const int n = static_cast<int>(l.size());
    int p = 0;
    uint32_t o = 0;
    while (p < n && out.size() < 9408) {
        const int p2 = p + 1 < n ? p + 1 : p;
        const int64_t a = l[p] + (static_cast<int64_t>(l[p2] - l[p]) * o) / 44100;
        const int64_t b = r[p] + (static_cast<int64_t>(r[p2] - r[p]) * o) / 44100;
        out.push_back(pack(static_cast<int32_t>(a), static_cast<int32_t>(b)));
        o += rate;
        while (o >= 44100) {
            ++p;
            o -= 44100;
        }
    }
    return out;
}

std::vector<int16_t> tone(int count, double freq, double amp, int phase0)
{
    std::vector<int16_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<int16_t>(amp * std::sin(2.0 * M_PI * freq * (i + phase0) / 37800.0) + 0.3 * amp * std::sin(i * 0.05));
    return v;
}

struct XaSector {
    uint8_t file, channel, submode, coding;
    std::vector<uint8_t> body;
    std::vector<int16_t> left, right; // what a decoder reconstructs
};

// Encodes one sector of the given coding from a tone; hist carries the channel history.
XaSector make_xa(uint8_t file, uint8_t channel, uint8_t coding, int seed, int32_t hist[4], uint8_t submode = 0x64)
{
    XaSector s{file, channel, submode, coding, {}, {}, {}};
    const bool stereo = coding & 1;
    std::vector<int16_t> in = tone(4032, 440.0 + seed * 37, 9000 + seed * 100, seed * 4032);
    std::vector<int16_t> dec;
    s.body = cdrom_test::xa_encode_sector(in.data(), stereo, hist, &dec);
    if (stereo) {
        for (size_t i = 0; i + 1 < dec.size(); i += 2) {
            s.left.push_back(dec[i]);
            s.right.push_back(dec[i + 1]);
        }
    } else {
        s.left = dec;
        s.right = dec;
    }
    return s;
}

// A disc: kLead data sectors, then the XA sectors in order, then 10 more data sectors.
std::string make_disc(const disc_test::TempDir& dir, const std::vector<XaSector>& xa)
{
    cdrom_test::Track t = cdrom_test::data_track(kLead);
    int32_t lba = kLead;
    for (const XaSector& s : xa) {
        const auto raw = cdrom_test::mode2_sector(lba++, s.body.data(), s.body.size(), s.file, s.channel, s.submode, s.coding);
        t.raw.insert(t.raw.end(), raw.begin(), raw.end());
    }
    uint8_t body[2328] = {};
    for (int k = 0; k < 10; ++k) {
        const auto raw = cdrom_test::mode2_sector(lba++, body, sizeof body, 0, 0, 0x08, 0);
        t.raw.insert(t.raw.end(), raw.begin(), raw.end());
    }
    return cdrom_test::write_cue_disc(dir.path(), "xa", {t}).string();
}

void setcmd(PortHarness& h, uint8_t cmd, Bytes p = {})
{
    h.command(cmd, p);
    h.run(6000);
    h.response();
    h.ack();
}

// Setloc to the first XA sector and read with the given mode.
void start_xa(PortHarness& h, uint8_t mode, uint8_t file = 1, uint8_t channel = 0)
{
    setcmd(h, 0x0D, {file, channel});
    setcmd(h, 0x0E, {mode});
    setcmd(h, 0x02, {0x00, 0x02, static_cast<uint8_t>(0x10)}); // 00:02:10 = LBA 10
    setcmd(h, 0x06);
}

TEST(CdromXa, SectorsDecodeAndResampleToTheExpectedFrames)
{
    struct Case {
        uint8_t coding;
        uint32_t rate;
        size_t frames;
    } cases[] = {{0x01, 37800, 2352}, {0x00, 37800, 4704}, {0x05, 18900, 4704}, {0x04, 18900, 9408}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.coding));
        disc_test::TempDir dir;
        int32_t hist[4] = {0, 0, 0, 0};
        std::vector<XaSector> xa;
        for (int k = 0; k < 3; ++k) xa.push_back(make_xa(1, 0, c.coding, k, hist));
        PortHarness h(make_disc(dir, xa).c_str());
        start_xa(h, 0xC8); // double speed, XA-ADPCM, filter
        h.run(451584 + 2 * 225792 + 1000);
        Frames want;
        for (const XaSector& s : xa) {
            const Frames f = resample(s.left, s.right, c.rate);
            EXPECT_EQ(f.size(), c.frames);
            want.insert(want.end(), f.begin(), f.end());
        }
        const Frames& got = PortHarness::audio();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        EXPECT_EQ(cdrom_xa_stream_active(), 1);
        EXPECT_EQ(cdrom_load_in_progress(), 0);
        EXPECT_EQ(h.flag(), 0) << "decoded XA sectors raise no DataReady";
    }
}

// The decoded frames reach the SPU's CD input and its mix one per output frame: output k is
// CD frame k through the CD volume (0x7FFF) and the main volume (0x3FFF, level 0x7FFE).
TEST(CdromXa, FramesReachTheSpuMixOneFramePerOutputFrame)
{
    disc_test::TempDir dir;
    int32_t hist[4] = {0, 0, 0, 0};
    std::vector<XaSector> xa;
    for (int k = 0; k < 3; ++k) xa.push_back(make_xa(1, 0, 0x01, k, hist));
    spu_init();
    PortHarness h(make_disc(dir, xa).c_str());
    start_xa(h, 0xC8);
    h.run(451584 + 2 * 225792 + 1000);
    const Frames& got = PortHarness::audio();
    ASSERT_EQ(got.size(), 3u * 2352u);
    SpuCdAudioStats st;
    spu_cd_audio_stats(&st);
    EXPECT_EQ(st.held, got.size());
    EXPECT_EQ(st.pushed, got.size());

    for (const auto& [a, v] : {std::pair{0x1F801D80u, 0x3FFFu}, {0x1F801D82u, 0x3FFFu}, {0x1F801DB0u, 0x7FFFu},
                               {0x1F801DB2u, 0x7FFFu}, {0x1F801DAAu, 0x8001u}})
        spu_write(a, static_cast<uint16_t>(v));
    std::vector<SpuFrame> out(got.size() + 10);
    for (size_t k = 0; k < out.size(); k += 1000) spu_render(out.data() + k, static_cast<int>(std::min<size_t>(1000, out.size() - k)));
    auto mix = [](int32_t cd) { return ((((0x7FFF * cd) >> 15) * 0x7FFE) >> 15); };
    for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(out[k].left, mix(left(got[k]))) << k;
        ASSERT_EQ(out[k].right, mix(static_cast<int16_t>(got[k] >> 16))) << k;
    }
    spu_cd_audio_stats(&st);
    EXPECT_EQ(st.held, 0u);
    EXPECT_EQ(st.underflow, 10u) << "the frames past the end found the ring empty";
    spu_init();
}

TEST(CdromXa, AnotherChannelInBetweenRestartsTheHistory)
{
    disc_test::TempDir dir;
    int32_t ha[4] = {0, 0, 0, 0}, hb[4] = {0, 0, 0, 0}, ha2[4] = {0, 0, 0, 0};
    std::vector<XaSector> xa;
    xa.push_back(make_xa(1, 0, 0x01, 1, ha));
    xa.push_back(make_xa(1, 0, 0x01, 2, ha)); // continues the history
    xa.push_back(make_xa(1, 1, 0x01, 3, hb)); // other channel: fresh history
    xa.push_back(make_xa(1, 0, 0x01, 4, ha2)); // back to channel 0: fresh again
    PortHarness h(make_disc(dir, xa).c_str());
    start_xa(h, 0xC0); // filter off: every channel plays
    h.run(451584 + 3 * 225792 + 1000);
    Frames want;
    for (const XaSector& s : xa) {
        const Frames f = resample(s.left, s.right, 37800);
        want.insert(want.end(), f.begin(), f.end());
    }
    ASSERT_EQ(PortHarness::audio().size(), want.size());
    EXPECT_TRUE(PortHarness::audio() == want);
}

// A hand-built sector: every sound unit has the given parameter byte and every nibble the same
// value, left and right apart (stereo).
XaSector constant_sector(uint8_t param, uint8_t left_nibble, uint8_t right_nibble)
{
    XaSector s{1, 0, 0x64, 0x01, std::vector<uint8_t>(2328, 0), {}, {}};
    for (int g = 0; g < 18; ++g) {
        uint8_t* grp = &s.body[static_cast<size_t>(g) * 128];
        for (int i = 0; i < 16; ++i) grp[i] = param;
        for (int i = 16; i < 128; ++i) grp[i] = static_cast<uint8_t>(right_nibble << 4 | left_nibble);
    }
    return s;
}

TEST(CdromXa, HandDerivedSamplesRangesAndVolume)
{
    struct Case {
        const char* name;
        uint8_t param, ln, rn;
        uint8_t vol[4]; // LL, LR, RL, RR as written (applied)
        int16_t want_l, want_r;
    } cases[] = {
        // range 12, filter 0: the sample is the nibble itself.
        {"range 12", 0x0C, 3, 0xD, {0x80, 0, 0, 0x80}, 3, -3},
        // ranges 13 to 15 shift by 0, not by a negative amount.
        {"range 13", 0x0D, 3, 0xD, {0x80, 0, 0, 0x80}, 3, -3},
        {"range 15", 0x0F, 7, 0x8, {0x80, 0, 0, 0x80}, 7, -8},
        // range 0: nibble 7 << 12 = 28672; LL 0xFF nearly doubles and clamps.
        {"LL 0xFF clamps", 0x00, 7, 0, {0xFF, 0, 0, 0x80}, 32767, 0},
        // LR 0x40 sends half the left into the right: 0x40 x 28672 >> 7 = 14336.
        {"LR half", 0x00, 7, 0, {0x80, 0x40, 0, 0x80}, 28672, 14336},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_test::TempDir dir;
        PortHarness h(make_disc(dir, {constant_sector(c.param, c.ln, c.rn)}).c_str());
        // Volume registers: LL port 2 index 2, LR port 3 index 2, RL port 2 index 3, RR port 1 index 3.
        h.index(2);
        h.wr(2, c.vol[0]);
        h.wr(3, c.vol[1]);
        h.index(3);
        h.wr(2, c.vol[2]);
        h.wr(1, c.vol[3]);
        h.wr(3, 0x20); // apply
        h.index(0);
        start_xa(h, 0xC8);
        h.run(451584 + 1000);
        const Frames& got = PortHarness::audio();
        ASSERT_EQ(got.size(), 2352u);
        EXPECT_EQ(got.front(), pack(c.want_l, c.want_r));
        EXPECT_EQ(got.back(), pack(c.want_l, c.want_r));
    }
}

TEST(CdromXa, VolumeWithoutApplyHasNoEffect)
{
    disc_test::TempDir dir;
    PortHarness h(make_disc(dir, {constant_sector(0x00, 7, 0)}).c_str());
    h.index(2);
    h.wr(2, 0x00); // LL written, never applied
    h.index(0);
    start_xa(h, 0xC8);
    h.run(451584 + 1000);
    ASSERT_FALSE(PortHarness::audio().empty());
    EXPECT_EQ(left(PortHarness::audio()[0]), 28672);
}

TEST(CdromXa, XaSectorsOnTheDataPathAndTheirFilters)
{
    disc_test::TempDir dir;
    int32_t hist[4] = {0, 0, 0, 0};
    const XaSector s = make_xa(1, 2, 0x01, 1, hist);
    const std::string disc = make_disc(dir, {s});
    {
        // XA playback off, filter off: the audio sector is data and raises INT1.
        PortHarness h(disc.c_str());
        start_xa(h, 0x80);
        h.run(451584 + 6000);
        EXPECT_EQ(h.flag(), 1);
        EXPECT_EQ(cdrom_get_delivered_lba(), kLead);
        EXPECT_TRUE(PortHarness::audio().empty());
    }
    {
        // Filter bit set, playback off: dropped, nothing raised, GetlocL shows its subheader.
        PortHarness h(disc.c_str());
        start_xa(h, 0x88);
        h.run(451584 + 6000);
        EXPECT_EQ(h.flag(), 0);
        h.command(0x10);
        h.run(6000);
        EXPECT_EQ(h.response(), (Bytes{0x00, 0x02, 0x10, 0x02, 0x01, 0x02, 0x64, 0x01}));
    }
    {
        // Muted: not decoded.
        PortHarness h(disc.c_str());
        setcmd(h, 0x0B);
        start_xa(h, 0xC8, 1, 2);
        h.run(451584 + 6000);
        EXPECT_TRUE(PortHarness::audio().empty());
    }
    {
        // Filter mismatch: dropped silently.
        PortHarness h(disc.c_str());
        start_xa(h, 0xC8, 1, 3);
        h.run(451584 + 6000);
        EXPECT_TRUE(PortHarness::audio().empty());
        EXPECT_EQ(h.flag(), 0);
    }
}

TEST(CdromXa, UnsupportedCodingIsNotDecoded)
{
    disc_test::TempDir dir;
    XaSector s = constant_sector(0x0C, 1, 1);
    s.coding = 0x11; // 8-bit samples
    PortHarness h(make_disc(dir, {s}).c_str());
    start_xa(h, 0xC8);
    h.run(451584 + 6000);
    EXPECT_TRUE(PortHarness::audio().empty());
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
}

TEST(CdromXa, EndOfFileWithAutoPauseRaisesDataEndAndStops)
{
    disc_test::TempDir dir;
    XaSector s = constant_sector(0x0C, 1, 1);
    s.submode = 0xE4; // end of file, real-time, form 2, audio
    PortHarness h(make_disc(dir, {s}).c_str());
    start_xa(h, 0xCA); // auto-pause as well
    h.run(451584 + 6000);
    EXPECT_EQ(h.flag(), 4);
    EXPECT_EQ(h.response(), Bytes{0x22});
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.reading, 0);
    EXPECT_EQ(PortHarness::audio().size(), 2352u);
}

TEST(CdromXa, SilentRunsAreNotedInTheAudioTrace)
{
    disc_test::TempDir dir;
    audio_trace_init();
    PortHarness h(make_disc(dir, {constant_sector(0x0C, 0, 0)}).c_str());
    start_xa(h, 0xC8);
    h.run(451584 + 6000);
    std::vector<AudioTraceEvent> ev(64);
    ev.resize(audio_trace_events_get(ev.data(), 64));
    std::vector<uint32_t> notes;
    for (const AudioTraceEvent& e : ev)
        if (e.kind == 9) {
            EXPECT_EQ(e.value, kLead);
            notes.push_back(e.value2);
        }
    // 2016 decoded frames, then 2352 output frames flagged with 0x10000000, both from frame 0.
    EXPECT_EQ(notes, (std::vector<uint32_t>{2016u, 0x10000000u | 2352u}));
}

// ---- CD-DA ----

class CdromCdda : public ::testing::Test {
protected:
    static constexpr int kData = 20, kT2 = 30, kT3 = 20;
    void SetUp() override
    {
        cue_ = cdrom_test::write_cue_disc(dir_.path(), "da",
                                          {cdrom_test::data_track(kData), cdrom_test::audio_track(kT2, 7),
                                           cdrom_test::audio_track(kT3, 9)})
                   .string();
    }
    static Frames track_frames(int sectors, uint32_t seed, int from = 0)
    {
        Frames f;
        for (int k = from; k < sectors; ++k) {
            const auto s = cdrom_test::cdda_frames(k, seed);
            f.insert(f.end(), s.begin(), s.end());
        }
        return f;
    }
    disc_test::TempDir dir_;
    std::string cue_;
};

TEST_F(CdromCdda, PlaysAtOneSectorPerPeriodAndOnIntoTheNextTrack)
{
    PortHarness h(cue_.c_str());
    const uint64_t t = h.now();
    h.command(0x03, {0x02});
    h.run(6000);
    EXPECT_EQ(h.response(), Bytes{0x82});
    h.ack();
    // CD-DA sectors are not scheduler events: look after the device sync a guest access causes.
    h.run_to(t + 451584 - 1);
    h.line();
    EXPECT_TRUE(PortHarness::audio().empty());
    h.run_to(t + 451584);
    h.line();
    EXPECT_EQ(PortHarness::audio().size(), 588u);
    h.run_to(t + 451584 * 10);
    h.line();
    EXPECT_EQ(PortHarness::audio().size(), 588u * 10);
    // Through the end of track 2 into track 3 without an interrupt, then INT4 at the disc's end.
    h.run_to(t + 451584 * (kT2 + kT3) - 1);
    EXPECT_EQ(h.flag(), 0);
    h.run_to(t + 451584 * (kT2 + kT3));
    Frames want = track_frames(kT2, 7);
    const Frames t3 = track_frames(kT3, 9);
    want.insert(want.end(), t3.begin(), t3.end());
    EXPECT_TRUE(PortHarness::audio() == want);
    EXPECT_EQ(h.flag(), 4);
    EXPECT_EQ(h.response(), Bytes{0x02}) << "play bit cleared at the end";
}

TEST_F(CdromCdda, AutoPauseStopsAtTheTrackEnd)
{
    PortHarness h(cue_.c_str());
    setcmd(h, 0x0E, {0x02});
    const uint64_t t = h.now();
    h.command(0x03, {0x02});
    h.run(6000);
    h.ack();
    h.run_to(t + 451584 * kT2 + 10);
    EXPECT_EQ(h.flag(), 4);
    EXPECT_EQ(PortHarness::audio().size(), 588u * kT2);
    h.ack();
    h.run(451584 * 3);
    EXPECT_EQ(PortHarness::audio().size(), 588u * kT2);
}

TEST_F(CdromCdda, ReportsAlternateAbsoluteAndRelativeTimes)
{
    PortHarness h(cue_.c_str());
    setcmd(h, 0x0E, {0x04});
    const uint64_t t = h.now();
    h.command(0x03, {0x02});
    h.run(6000);
    h.ack();
    auto peak = [](int k, uint32_t seed) {
        int32_t p = 0;
        for (uint32_t f : cdrom_test::cdda_frames(k, seed)) p = std::max(p, std::abs(static_cast<int32_t>(left(f))));
        return std::min(p, 0x7FFF);
    };
    // Track 2 starts at LBA 20: absolute sector 170 = 00:02:20, frame 20 (even tens: absolute).
    h.run_to(t + 451584 + 10);
    EXPECT_EQ(h.flag(), 1);
    int p = peak(0, 7);
    EXPECT_EQ(h.response(), (Bytes{0x82, 0x02, 0x01, 0x00, 0x02, 0x20, static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)}));
    h.ack();
    // No report for frames 21..29; LBA 30 is frame 30 (odd tens: relative 00:00:10, bit 7 on seconds).
    h.run_to(t + 451584 * 10 + 10);
    EXPECT_EQ(h.flag(), 0);
    h.run_to(t + 451584 * 11 + 10);
    EXPECT_EQ(h.flag(), 1);
    p = peak(10, 7);
    EXPECT_EQ(h.response(), (Bytes{0x82, 0x02, 0x01, 0x00, 0x80, 0x10, static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)}));
    // Left flagged: the report at LBA 40 is not raised.
    h.run_to(t + 451584 * 21 + 10);
    EXPECT_EQ(h.response(), Bytes{}) << "the flagged response is not replaced";
}

TEST_F(CdromCdda, VolumeAndMuteApplyToTheSectors)
{
    PortHarness h(cue_.c_str());
    h.index(2);
    h.wr(2, 0x40); // LL = half
    h.wr(3, 0x00);
    h.index(3);
    h.wr(2, 0x00);
    h.wr(1, 0x80);
    h.wr(3, 0x20);
    h.index(0);
    h.command(0x03, {0x02});
    h.run(6000);
    h.ack();
    h.run(451584);
    h.line();
    const auto src = cdrom_test::cdda_frames(0, 7);
    ASSERT_EQ(PortHarness::audio().size(), 588u);
    for (int i = 0; i < 588; ++i) {
        const int32_t l = left(src[i]);
        ASSERT_EQ(PortHarness::audio()[i], pack((0x40 * l) >> 7, static_cast<int16_t>(src[i] >> 16))) << i;
    }
    cdrom_init(nullptr); // back to stopped; the volume matrix stays
    h.index(2);
    h.wr(2, 0x80);
    h.index(3);
    h.wr(3, 0x20);
    h.index(0);
    setcmd(h, 0x0B);
    PortHarness::audio().clear();
    h.command(0x03, {0x02});
    h.run(6000);
    h.ack();
    h.run(451584);
    h.line();
    ASSERT_EQ(PortHarness::audio().size(), 588u);
    for (uint32_t f : PortHarness::audio()) ASSERT_EQ(f, 0u);
}

TEST_F(CdromCdda, ABacklogBeyondSixteenSectorsIsDropped)
{
    psx_cycles_reset_for_boot();
    interrupts_init();
    PortHarness::audio().clear();
    cdrom_set_audio_tap([](const uint32_t* f, int n) {
        if (f) PortHarness::audio().insert(PortHarness::audio().end(), f, f + n);
    });
    cdrom_init(cue_.c_str());
    cdrom_write(0x1F801802, 0x02);
    cdrom_write(0x1F801801, 0x03);
    auto step = [](uint32_t n) {
        psx_cycle_count += n;
        cdrom_advance(n);
    };
    step(451584 * 20);
    EXPECT_EQ(PortHarness::audio().size(), 588u * 16);
    step(451583);
    EXPECT_EQ(PortHarness::audio().size(), 588u * 16);
    step(1);
    EXPECT_EQ(PortHarness::audio().size(), 588u * 17);
    cdrom_set_audio_tap(nullptr);
}

} // namespace

namespace {

TEST(CdromXaEnd, DataEndMetWhileFlaggedWaitsForTheAcknowledgement)
{
    disc_test::TempDir dir;
    XaSector s = constant_sector(0x0C, 1, 1);
    s.submode = 0xE4;
    PortHarness h(make_disc(dir, {s}).c_str());
    setcmd(h, 0x0D, {1, 0});
    setcmd(h, 0x0E, {0xC8}); // no auto-pause: the stream goes on
    setcmd(h, 0x02, {0x00, 0x02, 0x10});
    const uint64_t t = h.now();
    h.command(0x06); // its INT3 stays flagged past the end-of-file sector
    h.run_to(t + 451584 + 10);
    EXPECT_EQ(h.flag(), 3);
    h.response();
    h.ack();
    h.run(1);
    h.line();
    EXPECT_EQ(h.flag(), 4);
    EXPECT_EQ(h.response(), Bytes{0x22});
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.reading, 1);
}

} // namespace
