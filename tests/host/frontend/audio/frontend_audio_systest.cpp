// Audio output through SDL's disk driver. Stream mode: an SPU sine (CD-audio input) paced in
// real time through the pump, the resampler and the device; the file the device wrote is
// measured in Python. Legacy mode (a paused device whose queue is the observable): the pump's
// frame arithmetic, the queue cap, the fade-in and the volume, and the per-frame decisions of
// load acceleration, movie skip and the audio gate over a scripted loading sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/exec/fntrace.h"
#include "core/bus/memory.h"
#include "devices/spu/audio_trace.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "host/frontend/frontend.h"
#include "host/frontend/audio/audio.h"
#include "host/sdl3/audio_adapter.h"
#include "support/cdrom_port_harness.h"
#include "support/cdrom_test_disc.h"
#include "support/disc_builder.h"
#include "support/spu_machine.h"

extern "C" {
void load_acceleration_frame(int* active, int* data_read, int* loading, int* run_length);
int movie_auto_skip_frame(void);
void sdl_audio_update(void);
extern int32_t g_turbo_loads_enabled, g_turbo_load_release_frames, g_turbo_audio_sink_active;
}

namespace {

constexpr uint64_t kNtscFrame = 564480;

// Constant or sine material on the SPU's CD-audio input, main and CD volume at full.
void spu_with_cd_input()
{
    spu_test::reset_enabled(spu_test::kEnable | 0x01);
    spu_test::w(0x1F801D80u, 0x3FFF);
    spu_test::w(0x1F801D82u, 0x3FFF);
    spu_test::w(0x1F801DB0u, 0x7FFF);
    spu_test::w(0x1F801DB2u, 0x7FFF);
}

void push_constant(int16_t v, int frames)
{
    std::vector<uint32_t> f(static_cast<size_t>(frames), static_cast<uint16_t>(v) | static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16);
    spu_cd_audio_push(f.data(), frames);
}

bool env_is(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v && std::string(v) == value;
}

TEST(AudioStream, SineThroughTheDeviceHasNoGapsKeepsItsPitchAndTheFillSettles)
{
    ASSERT_TRUE(env_is("SDL_AUDIODRIVER", "disk"));
    const char* out = std::getenv("SDL_DISKAUDIOFILE");
    ASSERT_TRUE(out);
    ASSERT_FALSE(audio_legacy_mode());
    psx_cycles_reset_for_boot();
    spu_with_cd_input();
    audio_trace_init();
    // The disk device sleeps whole milliseconds per 1024-frame buffer (31 at this rate), so its
    // clock runs near the wall clock but not on it.
    g_audio_freq = 32768;
    ASSERT_EQ(frontend_audio_open(), 1);
    ASSERT_NE(sdl_audio_device, 0u);
    EXPECT_EQ(g_audio_host_rate, 32768);
    EXPECT_EQ(s_drc.capacity, 12382);
    sdl_audio_update();  // starts the cycle bookkeeping

    const double period_ms = 1000.0 / 59.94;
    const int frames = 210;
    double phase = 0;
    std::vector<double> fills;
    double corr_end = 0, corr_sum = 0, max_late_ms = 0;
    // When the device took its buffers: (seconds, frames pulled so far), seen once per frame.
    std::vector<std::pair<double, double>> pulls;
    uint64_t seen_pulled = 0;
    const auto t0 = std::chrono::steady_clock::now();
    auto since_t0_ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
    for (int f = 0; f < frames; ++f) {
        max_late_ms = std::max(max_late_ms, since_t0_ms() - f * period_ms);
        std::vector<uint32_t> cd(735);
        for (uint32_t& s : cd) {
            const int16_t v = static_cast<int16_t>(std::lrint(12000 * std::sin(phase)));
            phase += 2 * M_PI * 1000.0 / 44100.0;
            s = static_cast<uint16_t>(v) | static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16;
        }
        spu_cd_audio_push(cd.data(), 735);
        psx_cycle_count += kNtscFrame;
        ++s_frame_count;
        sdl_audio_update();
        double fill = 0, target = 0, corr = 0;
        uint64_t under = 0, over = 0;
        int32_t legacy = -1, rate = 0;
        ASSERT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
        EXPECT_EQ(target, 180.0);
        EXPECT_EQ(legacy, 0);
        EXPECT_LE(std::fabs(corr), 0.005);
        if (f >= frames - 60) {
            fills.push_back(fill);
            corr_sum += corr;
        }
        corr_end = corr;
        if (s_drc.stats.frames_pulled != seen_pulled) {
            seen_pulled = s_drc.stats.frames_pulled;
            pulls.push_back({since_t0_ms() / 1000.0, static_cast<double>(seen_pulled)});
        }
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(static_cast<int64_t>((f + 1) * period_ms * 1000)));
    }
    RabStats st;
    rab_get_stats(&s_drc, &st);
    EXPECT_EQ(st.frames_pushed, uint64_t{735} * frames);
    EXPECT_EQ(audio_trace_tap_total(2), st.frames_pulled) << "the pull callback records what it plays";
    double mean = 0;
    for (double v : fills) mean += v / static_cast<double>(fills.size());
    // The device's own clock (the disk driver sleeps whole milliseconds and oversleeps on a
    // busy host): a least-squares line through when it took its buffers.
    double st_ = 0, sf = 0, stt = 0, stf = 0;
    for (const auto& [t, fr] : pulls) {
        st_ += t;
        sf += fr;
        stt += t * t;
        stf += t * fr;
    }
    const double np = static_cast<double>(pulls.size());
    ASSERT_GT(np, 50);
    const double device_rate = (np * stf - st_ * sf) / (np * stt - st_ * st_);
    // The rate correction that clock asks for: guest frames arrive at 735 per period.
    const double needed = 735.0 / (period_ms / 1000.0) / (device_rate * 44100.0 / 32768.0) - 1.0;
    std::printf("device %.0f Hz, correction needed %+.5f, reached %+.5f; fill over the last second %.1f ms; "
                "latest frame %.1f ms\n", device_rate, needed, corr_end, mean, max_late_ms);
    if (std::fabs(needed) < 0.003) {
        // Proportional control settles about 9000 x needed ms off the target.
        EXPECT_GT(mean, 145.0) << "fill over the last second";
        EXPECT_LT(mean, 235.0) << "fill over the last second";
    } else {
        // Further off (a busy host slows the disk device by percents) the correction pushes
        // the right way, up to its 0.5 % limit; it need not reach that while the fill still sits
        // near the target. Measured over the last second: one sample per guest frame covers
        // every phase of the device's 31 ms buffers, which move the fill (and a single
        // correction value) by more than a small clock error does over the run.
        const double corr_mean = corr_sum / static_cast<double>(fills.size());
        // The correction works against the fill's offset from the target ...
        const double offset = mean - 180.0;
        if (std::fabs(offset) > 6.0) {
            EXPECT_EQ(corr_mean > 0, offset > 0) << "correction " << corr_mean << ", fill " << mean << " ms";
        }
        // ... and a clock off by more than the buffers can hide over the 3.5 s run (31 ms of it
        // is 0.9 %) moves the fill, and with it the correction, its way.
        if (std::fabs(needed) > 0.009) {
            EXPECT_EQ(corr_mean > 0, needed > 0) << "correction " << corr_mean << " for " << needed;
        }
        const bool settled = mean > 145.0 && mean < 235.0;
        EXPECT_TRUE(settled || std::fabs(corr_mean) >= 0.5 * std::min(std::fabs(needed), 0.005))
            << "correction " << corr_mean << " for " << needed << ", fill " << mean << " ms";
    }
    // Within the correction's reach the ring neither overflows nor runs dry; a host too busy to
    // hand over a frame for longer than the buffered 180 ms starves any player.
    const bool on_time = max_late_ms < 120.0;
    if (needed < 0.004) {
        EXPECT_EQ(st.overruns, 0u);
    }
    if (on_time && needed > -0.004) {
        EXPECT_EQ(st.underruns, 0u);
    }
    frontend_audio_shutdown();
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_FALSE(sdl_audio_resampler_ready());

    const std::string res = spu_test::run_command(std::string("python3 \"") + PSX_SOURCE_DIR +
                                                  "/tests/host/frontend/audio/frontend_audio_check.py\" \"" + out + "\" 32768");
    const auto n = spu_test::tagged_numbers(res, "N"), freq = spu_test::tagged_numbers(res, "F"),
               gap = spu_test::tagged_numbers(res, "G"), lead = spu_test::tagged_numbers(res, "L");
    ASSERT_EQ(n.size(), 1u) << res;
    ASSERT_EQ(freq.size(), 1u) << res;
    EXPECT_GT(n[0], 32768 * 2.5) << "about three seconds of sound after priming";
    EXPECT_NEAR(freq[0], 1000000, 6000) << "the input's 1 kHz within the drift correction's 0.5 %";
    if (on_time && needed > -0.004) {
        EXPECT_GE(gap[0], 850) << "no 5 ms window falls silent";
    }
    // Priming: the first 180 ms of input play nothing (the device pulls from the start).
    EXPECT_GE(lead[0], 32768 * 150 / 1000);
}

// A legacy-mode device that is never resumed: what the pump queues stays queued.
class AudioLegacy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(audio_legacy_mode()) << "run with PSXVARNOK_AUDIO_LEGACY=1";
        ASSERT_TRUE(sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_AUDIO));
        psx_cycles_reset_for_boot();
        spu_with_cd_input();
        audio_trace_init();
        PsxSdlAudioSpec want{44100, 0x8010, 2, 1024, 0, nullptr, nullptr}, got{};
        sdl_audio_device = psx_sdl_audio_open(&want, &got);
        ASSERT_NE(sdl_audio_device, 0u);
        EXPECT_EQ(got.frequency, 44100);
        EXPECT_EQ(got.samples, 1024);
        EXPECT_EQ(psx_sdl_audio_open(&want, &got), 0u) << "one stream at a time";
        g_audio_cycle_resync = true;
        sdl_audio_pump();  // restart the bookkeeping at the current cycle
        psx_sdl_audio_clear();
        sdl_audio_fadein_left = 0;
        host_volume_set(100);
    }
    void TearDown() override { frontend_audio_shutdown(); }

    // Bytes the next pump adds to the queue after cycles of guest time.
    static int64_t pump_after(uint64_t cycles)
    {
        const int64_t before = psx_sdl_audio_queued_size();
        psx_cycle_count += cycles;
        sdl_audio_pump();
        return static_cast<int64_t>(psx_sdl_audio_queued_size()) - before;
    }

    // The newest n frames the device was handed (audio trace tap 2), left channel.
    static std::vector<int16_t> delivered_left(int n)
    {
        const int64_t start = static_cast<int64_t>(audio_trace_tap_total(2)) - n;
        EXPECT_EQ(audio_trace_dump_wav(2, "fe_audio_tap2.wav", start, static_cast<uint64_t>(n)), n);
        std::ifstream f("fe_audio_tap2.wav", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<int16_t> left;
        for (int k = 0; k < n; ++k) {
            int16_t v;
            std::memcpy(&v, bytes.data() + 44 + 4 * k, 2);
            left.push_back(v);
        }
        return left;
    }
};

TEST_F(AudioLegacy, PumpTurnsGuestCyclesIntoFramesAndCapsTheQueue)
{
    EXPECT_EQ(pump_after(kNtscFrame), 735 * 4);
    EXPECT_EQ(pump_after(677376), 882 * 4) << "a PAL frame";
    EXPECT_EQ(pump_after(1000), 4) << "one frame, carry 232";
    EXPECT_EQ(pump_after(535), 0);
    EXPECT_EQ(pump_after(1), 4) << "232 + 536 = 768";
    EXPECT_EQ(pump_after(50 * kNtscFrame), 2048 * 4) << "a stall renders at most 2048 frames";
    EXPECT_EQ(pump_after(767), 0) << "and forgets the carry";

    // The cap: at 35281 queued bytes the frame's sound is dropped, at 35280 it is queued.
    std::vector<uint8_t> fill(35281, 0);
    psx_sdl_audio_clear();
    ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, fill.data(), 35280), 0);
    EXPECT_EQ(pump_after(kNtscFrame), 735 * 4);
    psx_sdl_audio_clear();
    ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, fill.data(), 35281), 0);
    EXPECT_EQ(pump_after(kNtscFrame), 0);
    AudioTraceEvent e[2];
    ASSERT_EQ(audio_trace_events_get(e, 2), 2u);
    EXPECT_EQ(e[0].kind, 3);
    EXPECT_EQ(e[0].value, 35281);
    EXPECT_EQ(e[1].kind, 2) << "the frames were still rendered";
    EXPECT_EQ(e[1].value, 735);

    // A queue that ran dry after sound was queued is an underrun.
    psx_sdl_audio_clear();
    const uint64_t under = g_legacy_underruns;
    EXPECT_EQ(pump_after(kNtscFrame), 735 * 4);
    EXPECT_EQ(g_legacy_underruns, under + 1);

    // After a state load the time spent loading never becomes owed frames.
    g_audio_cycle_resync = true;
    EXPECT_LT(pump_after(40 * kNtscFrame), 0) << "the queue is dropped, nothing rendered";
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0u);
    EXPECT_EQ(pump_after(kNtscFrame), 735 * 4);

    // The mid-frame pump follows the gate: silent while a movie is skipped, discarding while
    // the load sink runs.
    const uint64_t sunk = g_turbo_audio_sink_frames;
    s_audio_gate = 1;
    psx_cycle_count += kNtscFrame;
    sdl_audio_pump_midframe();
    EXPECT_EQ(g_turbo_audio_sink_frames, sunk);
    s_audio_gate = 2;
    const int64_t queued = psx_sdl_audio_queued_size();
    sdl_audio_pump_midframe();
    EXPECT_EQ(g_turbo_audio_sink_frames, sunk + 735) << "the time the silent call left, rendered and dropped";
    EXPECT_EQ(static_cast<int64_t>(psx_sdl_audio_queued_size()), queued);
    s_audio_gate = 0;
    psx_cycle_count += kNtscFrame;
    sdl_audio_pump_midframe();
    EXPECT_EQ(static_cast<int64_t>(psx_sdl_audio_queued_size()), queued + 2940);

    double fill_ms = -1, target = -1, corr = -1;
    uint64_t u = 0, o = 1;
    int32_t legacy = 0, rate = 0;
    g_audio_host_rate = 44100;
    EXPECT_EQ(psx_audio_out_stats(&fill_ms, &target, &u, &o, &corr, &legacy, &rate), 1);
    EXPECT_DOUBLE_EQ(fill_ms, (queued + 2940) / 176400.0 * 1000.0);
    EXPECT_EQ(target, 0.0);
    EXPECT_EQ(u, g_legacy_underruns);
    EXPECT_EQ(o, 0u);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(rate, 44100);
}

TEST_F(AudioLegacy, FadeInRisesPerFrameAndVolumeScalesByTruncation)
{
    push_constant(0x4000, 20000);
    const std::vector<SpuFrame> probe = spu_test::render(8);
    const int v = probe[7].left;
    ASSERT_GT(v, 1000);
    ASSERT_EQ(probe[7].right, v);

    sdl_audio_fadein_left = 1764;
    EXPECT_EQ(pump_after(kNtscFrame), 735 * 4);
    EXPECT_EQ(sdl_audio_fadein_left, 1029);
    const auto a = delivered_left(735);
    EXPECT_EQ(a[0], 0);
    for (int k = 0; k < 735; k += 49) EXPECT_NEAR(a[k], v * k / 1764.0, 1.0) << k;
    pump_after(kNtscFrame);
    const auto b = delivered_left(735);
    EXPECT_NEAR(b[0], v * 735 / 1764.0, 1.0) << "the fade goes on where it stopped";
    EXPECT_NEAR(b[734], v * 1469 / 1764.0, 1.0);
    pump_after(kNtscFrame);
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    EXPECT_EQ(delivered_left(735).back(), v);

    struct Case {
        int volume, expect;
    } cases[] = {{100, v}, {50, v / 2}, {33, static_cast<int>(v * 0.33)}, {0, 0}};
    for (const Case& c : cases) {
        host_volume_set(c.volume);
        pump_after(kNtscFrame);
        EXPECT_EQ(delivered_left(735)[300], c.expect) << "volume " << c.volume;
    }
}

TEST_F(AudioLegacy, StartUpOpensTheQueueAtTheSpuRate)
{
    frontend_audio_shutdown();
    g_audio_freq = 48000;
    ASSERT_EQ(frontend_audio_open(), 1);
    EXPECT_EQ(g_audio_host_rate, 44100) << "queued frames are 44.1 kHz frames";
    EXPECT_FALSE(sdl_audio_resampler_ready());
    g_audio_freq = 44100;
    // Without a resampler the pull callback plays silence of the length asked for.
    std::vector<uint8_t> buf(4099, 0xAA);
    sdl_drc_callback(nullptr, buf.data(), 4098);
    EXPECT_EQ(std::count(buf.begin(), buf.end() - 1, 0), 4098);
    EXPECT_EQ(buf.back(), 0xAA);
}

// One frame of the VBLANK pipeline's steps 11 to 13.
struct FrameRecord {
    int accel, loading, skipping, gate;
    int64_t queued;
};

TEST_F(AudioLegacy, LoadAccelerationAndTheAudioGateOverAScriptedLoadAndMovie)
{
    disc_test::TempDir dir;
    const std::string cue =
        cdrom_test::write_cue_disc(dir.path(), "load", {cdrom_test::data_track(2000)}).string();
    cdrom_test::PortHarness h(cue.c_str());
    spu_with_cd_input();
    g_audio_cycle_resync = true;
    sdl_audio_pump();
    psx_sdl_audio_clear();
    g_turbo_loads_enabled = 1;
    g_turbo_load_release_frames = 6;
    g_turbo_audio_sink_enabled = 1;
    g_auto_skip_fmv = 1;
    g_fmv_skip_no_xa = 1;
    g_fmv_skip_no_xa_hold = 4;
    g_fmv_skip_end_total = 0x1234;
    g_fmv_skip_total_table = static_cast<int32_t>(0x80100000u);
    g_fmv_skip_movie_id = static_cast<int32_t>(0x80100100u);
    memory_get_ram_ptr()[0x100100] = 3;

    const uint64_t sunk_before = g_turbo_audio_sink_frames;
    std::vector<FrameRecord> rec;
    auto frame = [&]() {
        h.run(kNtscFrame);
        h.ack();
        push_constant(0x2000, 2048);  // the drive resets the SPU's CD input when it seeks
        ++s_frame_count;
        FrameRecord r{};
        int data_read = 0, run = 0;
        load_acceleration_frame(&r.accel, &data_read, &r.loading, &run);
        r.skipping = movie_auto_skip_frame();
        psx_sdl_audio_clear();  // the paused device's queue would reach the cap
        sdl_audio_update();
        r.gate = s_audio_gate;
        r.queued = psx_sdl_audio_queued_size();
        rec.push_back(r);
    };

    // Reading before the game started is not loading.
    h.command(0x02, {0x00, 0x02, 0x00});
    h.run(6000);
    h.ack();
    h.command(0x06);
    for (int f = 0; f < 4; ++f) frame();
    CPUState cpu{};
    fntrace_mark_game_started(&cpu);
    for (int f = 0; f < 12; ++f) frame();
    h.command(0x09);
    for (int f = 0; f < 60; ++f) frame();
    for (int f = 0; f < 4; ++f) EXPECT_EQ(rec[f].loading + rec[f].accel, 0) << f;

    // Loading frames in a row: the fourth starts acceleration; release frames follow the last.
    int first = -1, last = -1;
    for (int f = 0; f < static_cast<int>(rec.size()); ++f)
        if (rec[f].loading) {
            if (first < 0) first = f;
            last = f;
        }
    ASSERT_EQ(first, 4);
    ASSERT_GT(last, 16) << "the drive's recent bursts keep the load going after the pause";
    ASSERT_LT(last + 8, static_cast<int>(rec.size()));
    uint64_t sunk = 0;
    for (int f = first; f <= last + 7; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(rec[f].loading, f <= last ? 1 : 0);
        const bool accel = f >= first + 3 && f <= last + 6;
        EXPECT_EQ(rec[f].accel, accel ? 1 : 0);
        EXPECT_EQ(rec[f].gate, accel ? 2 : 0);
        // The sink discards the accelerated frames' sound; the others reach the device.
        EXPECT_EQ(rec[f].queued, accel ? 0 : 735 * 4);
        sunk += accel ? 735 : 0;
    }
    EXPECT_EQ(g_turbo_audio_sink_frames - sunk_before, sunk);
    EXPECT_EQ(g_turbo_audio_sink_active, 0);
    // Sound came back with a fade-in on the first frame after the release.
    const auto back = delivered_left(735 * (static_cast<int>(rec.size()) - (last + 7)));
    EXPECT_EQ(back[0], 0);
    EXPECT_GT(back[1763], back[882]);

    // A movie: three decoded frames, then the hold of 4 runs out. The first skipping frame
    // hands over the fade-out block; the end total is written every skipping frame.
    rec.clear();
    for (int f = 0; f < 20; ++f) {
        if (f >= 2 && f <= 4) ++g_mdec_decode_count;
        psx_write_half(0x80100006u, 0);
        frame();
        EXPECT_EQ(psx_read_half(0x80100006u), rec[f].skipping ? 0x1234u : 0u) << f;
    }
    for (int f = 0; f < 20; ++f) {
        SCOPED_TRACE(f);
        const bool skipping = f >= 2 && f <= 7;
        EXPECT_EQ(rec[f].skipping, skipping ? 1 : 0);
        // Silent while skipping and 8 frames after; the fade-out block is 1764 frames.
        const bool silent = f >= 2 && f <= 15;
        EXPECT_EQ(rec[f].gate, silent ? 1 : 0);
        if (f == 2)
            EXPECT_EQ(rec[f].queued, 1764 * 4);
        else if (silent)
            EXPECT_EQ(rec[f].queued, 0);
        else if (f == 16)
            EXPECT_EQ(rec[f].queued, 2048 * 4) << "the silent frames' time is capped at 2048 frames";
        else
            EXPECT_EQ(rec[f].queued, 735 * 4);
    }
    EXPECT_EQ(sdl_audio_fadein_left, 0);

    // The gate's mute and unmute events, in order: load sink on and off, movie fade-out, and
    // the fade-in after the hangover.
    std::vector<AudioTraceEvent> ev(8192);
    ev.resize(audio_trace_events_get(ev.data(), 8192));
    std::vector<std::array<int64_t, 3>> gate;
    for (const AudioTraceEvent& e : ev)
        if (e.kind == 5 || e.kind == 6) gate.push_back({e.kind, e.value, e.value2});
    const std::vector<std::array<int64_t, 3>> want = {{5, 0, 2}, {6, 1764, 2}, {5, 1764, 0}, {6, 1764, 0}};
    EXPECT_EQ(gate, want);

    // Without a total table the skip presses Start on pad 1.
    g_fmv_skip_total_table = 0;
    sio_set_pad_state_slot(0, 0xFFFF);
    ++g_mdec_decode_count;
    frame();
    EXPECT_EQ(rec.back().skipping, 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
    g_auto_skip_fmv = 0;
    g_turbo_loads_enabled = 0;
}

}  // namespace
