// Audio trace taps, statistics, event ring and WAV dumps (WAV files are read back with Python's
// wave module).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devices/spu/audio_trace.h"
#include "support/core_bus_bios.h"

namespace {

// Feeds hand-packed stereo frames and events into the trace, then checks the counters, the event
// ring and the dumped WAV files, which a Python process reads back. The trace state is global, so
// the fixture calls audio_trace_init before each case, and a case that changes a tap's rate sets
// it back to 44100. Frames carry the left sample in the low half and the right in the high half.
// Several cases put a frame's own number into its samples, so that a lost or shifted frame shows
// up in the dump.
uint32_t frame(int16_t l, int16_t r) { return static_cast<uint16_t>(l) | (static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16); }

// Returns 0 only when Python opens the file and the asserts hold, as a failed assert makes the
// interpreter exit non-zero. The asserts see n (the frame count) and d (the raw sample bytes).
// They sit inside a single-quoted shell argument, so they must not contain a single quote; struct
// formats use double quotes.
int python_check(const std::string& wav, const std::string& asserts)
{
    std::string cmd = "python3 -c 'import wave,struct,sys; w=wave.open(sys.argv[1]); n=w.getnframes(); "
                      "d=w.readframes(n); " + asserts + "' '" + wav + "'";
    return std::system(cmd.c_str());
}

class AudioTrace : public ::testing::Test {
protected:
    // Dumps go to the working directory: the cases run inside a temporary one.
    void SetUp() override
    {
        audio_trace_init();
        dir_ = core_bus_test::make_temp_dir("audiotrace");
        cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        // Leave the directory before deleting it, or the process would be left with a working
        // directory that no longer exists.
        std::filesystem::current_path(cwd_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, cwd_;
};

TEST_F(AudioTrace, TapCountsAndPeaks)
{
    // Four frames have a non-zero channel, but only -32768 and -257 count as loud: a magnitude of
    // exactly 256 does not. The peak of 32768 is one more than int16_t can hold.
    const uint32_t f[] = {frame(0, 0), frame(-32768, 5), frame(100, -257), frame(256, 0), frame(0, 1)};
    audio_trace_pcm(1, f, 5);
    // The null buffer, the other tap number and the zero count must all leave tap 1 at 5.
    audio_trace_pcm(1, nullptr, 3);
    audio_trace_pcm(4, f, 5);
    audio_trace_pcm(1, f, 0);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.tap_total[1], 5u);
    EXPECT_EQ(s.tap_nonzero[1], 4u);
    EXPECT_EQ(s.tap_loud[1], 2u);
    EXPECT_EQ(s.tap_peak[1], 32768);
    EXPECT_EQ(s.tap_total[0], 0u);
    EXPECT_EQ(audio_trace_tap_total(1), 5u);
    EXPECT_EQ(audio_trace_tap_total(9), 0u);
    audio_trace_init();
    EXPECT_EQ(audio_trace_tap_total(1), 0u);
}

TEST_F(AudioTrace, EventStatistics)
{
    AudioTraceStats s;
    // For kind 2 the second value is the queue level: 900 then 300 gives both water marks. Kind 6
    // is sent twice so that its counter differs from that of kind 5.
    audio_trace_event(2, 512, 900);
    audio_trace_event(2, 512, 300);
    audio_trace_event(3, 1000, 0);
    audio_trace_event(4, 0, 0);
    audio_trace_event(5, 0, 0);
    audio_trace_event(6, 0, 0);
    audio_trace_event(6, 0, 0);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 2u);
    EXPECT_EQ(s.queue_high_water, 900u);
    EXPECT_EQ(s.queue_low_water, 300u);
    EXPECT_EQ(s.pump_skips, 1u);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.mute_events, 1u);
    EXPECT_EQ(s.unmute_events, 2u);
    EXPECT_EQ(s.events_recorded, 7u);

    audio_trace_init();
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_low_water, 0u) << "unset reads as 0";
    // If 0 also served as the "unset" mark, the following 50 would replace it as the low-water.
    audio_trace_event(2, 1, 0);
    audio_trace_event(2, 1, 50);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_low_water, 0u) << "a real 0 stays the low-water";
    EXPECT_EQ(s.queue_high_water, 50u);
}

TEST_F(AudioTrace, EventRingStampsTapFramesAndNotedFrame)
{
    const uint32_t f[3] = {1, 2, 3};
    // The three frames go in before the events, so each event is stamped with a tap 0 count of 3.
    audio_trace_pcm(0, f, 3);
    audio_trace_note_frame(77);
    audio_trace_event(7, 1234, 3);
    audio_trace_event(8, -5, 0x80010000u);
    AudioTraceEvent e[4];
    ASSERT_EQ(audio_trace_events_get(e, 4), 2u);
    EXPECT_EQ(e[0].kind, 7u);
    EXPECT_EQ(e[0].value, 1234);
    EXPECT_EQ(e[0].tap0_frames, 3u);
    EXPECT_EQ(e[0].frame, 77);
    EXPECT_EQ(e[1].value, -5);
    EXPECT_EQ(e[1].value2, 0x80010000u);
    EXPECT_EQ(e[1].seq, 1u);
    // With room for both, the events came out oldest first; with room for one, the older is left
    // out.
    ASSERT_EQ(audio_trace_events_get(e, 1), 1u);
    EXPECT_EQ(e[0].kind, 8u) << "newest first when fewer are asked";
    EXPECT_EQ(audio_trace_events_get(nullptr, 4), 0u);
    EXPECT_EQ(audio_trace_events_total(), 2u);
}

TEST_F(AudioTrace, TapRates)
{
    EXPECT_EQ(audio_trace_tap_rate(2), 44100);
    audio_trace_set_tap_rate(2, 48000);
    // A rate of 0 and a tap number of 5 are both ignored: tap 2 keeps 48000 and tap 5 still reads
    // 44100.
    audio_trace_set_tap_rate(2, 0);
    audio_trace_set_tap_rate(5, 22050);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    EXPECT_EQ(audio_trace_tap_rate(5), 44100);
    audio_trace_set_tap_rate(2, 44100);
}

TEST_F(AudioTrace, WavDumpOfAWindow)
{
    std::vector<uint32_t> f(100);
    for (int i = 0; i < 100; ++i) f[i] = frame(static_cast<int16_t>(i), static_cast<int16_t>(-i));
    audio_trace_set_tap_rate(3, 32000);
    audio_trace_pcm(3, f.data(), 100);
    const std::string wav = "w.wav";
    // Start 10 and maximum 20 select frames 10 to 29, so the last pair, s[38] and s[39], is 29 and
    // -29.
    EXPECT_EQ(audio_trace_dump_wav(3, wav.c_str(), 10, 20), 20);
    EXPECT_EQ(python_check(wav, "assert w.getnchannels()==2 and w.getsampwidth()==2 and w.getframerate()==32000; "
                                "assert n==20, n; s=struct.unpack(\"<40h\", d); "
                                "assert s[0]==10 and s[1]==-10 and s[38]==29 and s[39]==-29, s[:4]"),
              0);
    EXPECT_EQ(audio_trace_dump_wav(3, wav.c_str(), 90, 0), 10) << "maximum 0 means all available";
    // A start of -1 means from the oldest frame, and a maximum above what is held is cut to the
    // 100 available.
    EXPECT_EQ(audio_trace_dump_wav(3, wav.c_str(), -1, 1000), 100);
    audio_trace_set_tap_rate(3, 44100);

    const std::string none = "none.wav";
    // Frame 100 is one past the newest, so nothing is left to write and no file may be created.
    EXPECT_EQ(audio_trace_dump_wav(3, none.c_str(), 100, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_EQ(audio_trace_dump_wav(2, none.c_str(), -1, 0), -1) << "empty tap";
    EXPECT_EQ(audio_trace_dump_wav(4, none.c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(3, "", -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(3, (dir_ / "no" / "dir.wav").string().c_str(), -1, 0), -1);
}

TEST_F(AudioTrace, WavDumpStaysInTheWorkingDirectory)
{
    const uint32_t f[4] = {frame(1, 2), frame(3, 4), frame(5, 6), frame(7, 8)};
    audio_trace_pcm(0, f, 4);
    // The directory exists, so "sub/x.wav" cannot fail merely for want of a place to write.
    std::filesystem::create_directories("sub");
    // "a..wav" names no other directory, yet it is refused for containing two dots in a row.
    for (const char* bad : {"sub/x.wav", "../x.wav", "..", "sub\\x.wav", "C:x.wav", "/tmp/x.wav", "a..wav"})
        EXPECT_EQ(audio_trace_dump_wav(0, bad, -1, 0), -1) << bad;
    EXPECT_FALSE(std::filesystem::exists("sub/x.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "x.wav"));
    EXPECT_EQ(audio_trace_dump_wav(0, "plain.wav", -1, 0), 4);
    EXPECT_EQ(python_check((dir_ / "plain.wav").string(), "assert n==4, n"), 0);
}

// Tap 2 is filled on the audio thread while the main thread reads its total and dumps it:
// every frame the reader sees counted is in the ring (run under the sanitizers too).
TEST_F(AudioTrace, AudioThreadTapAgainstMainThreadReader)
{
    // 102,400 frames in all, well under the ring's size, so none is overwritten and the dump must
    // hold every one.
    constexpr int kBlocks = 400, kBlock = 256;
    std::thread writer([] {
        std::vector<uint32_t> b(kBlock);
        for (int k = 0; k < kBlocks; ++k) {
            // Frame 257 is block 1, index 1, and so holds (1, 2), which the Python check works out
            // again from the frame number.
            for (int i = 0; i < kBlock; ++i) b[i] = frame(static_cast<int16_t>(k), static_cast<int16_t>(i + 1));
            audio_trace_pcm(2, b.data(), kBlock);
        }
    });
    uint64_t last = 0;
    while (last < uint64_t{kBlocks} * kBlock) {
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        EXPECT_GE(s.tap_total[2], last);
        last = s.tap_total[2];
    }
    writer.join();
    EXPECT_EQ(audio_trace_dump_wav(2, "tap2.wav", -1, 0), int64_t{kBlocks} * kBlock);
    EXPECT_EQ(python_check((dir_ / "tap2.wav").string(),
                           "s=struct.unpack(\"<%dh\" % (2*n), d); "
                           "assert all(s[2*i]==i//256 and s[2*i+1]==i%256+1 for i in range(n))"),
              0);
}

TEST_F(AudioTrace, WavDumpAfterTheRingWrapped)
{
    // 0x400000 + 5 frames: the oldest held frame is number 5.
    std::vector<uint32_t> chunk(0x10000);
    uint32_t n = 0;
    while (n < AUDIO_TRACE_TAP_FRAMES + 5) {
        uint32_t k = 0;
        // The left sample takes the low 16 bits of the number and the right the rest. The last
        // pass fills only 5 entries, ending with 0x400004, which reads back as (4, 64).
        for (; k < chunk.size() && n < AUDIO_TRACE_TAP_FRAMES + 5; ++k, ++n) chunk[k] = frame(static_cast<int16_t>(n), static_cast<int16_t>(n >> 16));
        audio_trace_pcm(0, chunk.data(), static_cast<int32_t>(k));
    }
    const std::string wav = "wrap.wav";
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), -1, 0), static_cast<int64_t>(AUDIO_TRACE_TAP_FRAMES));
    EXPECT_EQ(python_check(wav, "assert n==0x400000, n; a=struct.unpack(\"<2h\", d[:4]); b=struct.unpack(\"<2h\", d[-4:]); "
                                "assert a==(5,0), a; assert b==(4,64), b"),
              0);
    // Frame 0 has been overwritten, so the three frames are counted from frame 5.
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), 0, 3), 3) << "a start before the oldest takes the oldest";
}

} // namespace
