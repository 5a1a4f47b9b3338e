// SPU voices and registers: ADPCM decoding against an independent Python decoder, envelope
// timings worked out by hand, the interpolation table, pitch, interrupt 9 and the register
// rules the guest sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "core/sched/interrupts.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu_internal.h"
#include "support/core_bus_bios.h"
#include "support/spu_machine.h"
#include "devices/spu/spu_diag.h"

using namespace spu_test;

namespace {

constexpr uint32_t kIrqBit = 1u << PSX_IRQ_SPU;

// The voice's decoded block as the snapshot holds it.
std::vector<int16_t> snapshot_samples(int v) {
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    spu_snapshot_write(snap.data());
    std::vector<int16_t> s(28);
    std::memcpy(s.data(), snap.data() + 512 + 106 * v + 12, 56);
    return s;
}

TEST(SpuVoice, AdpcmBlocksDecodeAndRenderAsTheReferenceSays) {
    reset_enabled();
    // Blocks covering every filter, shifts 0, 12, 13 (acts as 12) and 15, filter 7 (acts as 0),
    // saturating values, a loop start on block 1 and end+repeat on the last block.
    struct B { uint8_t filter, shift, flags; };
    const B blocks[] = {{0, 0, 0}, {1, 4, 4}, {2, 8, 0}, {3, 12, 0}, {4, 2, 0}, {7, 13, 0}, {4, 0, 0}, {2, 15, 3}};
    std::mt19937 rng(1234);
    std::vector<uint8_t> bytes;
    const uint32_t start = 0x1000;
    for (size_t b = 0; b < std::size(blocks); ++b) {
        int8_t nib[28];
        for (int8_t& n : nib) n = static_cast<int8_t>(static_cast<int>(rng() % 16) - 8);
        if (b == 6) std::fill(std::begin(nib), std::end(nib), 7); // filter 4 at shift 0 saturates
        put_block(start + 16 * static_cast<uint32_t>(b), blocks[b].filter, blocks[b].shift, blocks[b].flags, nib);
        bytes.insert(bytes.end(), spu_get_ram() + start + 16 * b, spu_get_ram() + start + 16 * b + 16);
    }
    const auto dir = core_bus_test::make_temp_dir("spu_adpcm");
    const std::string file = (dir / "blocks.bin").string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    constexpr int kFrames = 28 * 12; // eight blocks, then four more after the loop
    const std::string out = run_python("spu_adpcm_ref.py", "\"" + file + "\" " + std::to_string(kFrames));
    std::filesystem::remove_all(dir);
    const auto stream = tagged_numbers(out, "S");
    const auto expect = tagged_numbers(out, "O");
    ASSERT_GE(stream.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(expect.size(), static_cast<size_t>(kFrames));

    setup_voice(0, start, 0x1000, kAdsr1Hold, kAdsr2Hold);
    key_on(1);
    bool saturated = false;
    for (int b = 0; b < kFrames / 28; ++b) {
        const auto f = render(28);
        const auto s = snapshot_samples(0);
        for (int k = 0; k < 28; ++k) {
            ASSERT_EQ(s[k], stream[28 * b + k]) << "block " << b << " sample " << k;
            saturated |= s[k] == 32767 || s[k] == -32768;
        }
        for (int k = 0; k < 28; ++k) {
            ASSERT_EQ(f[k].left, expect[28 * b + k]) << "frame " << 28 * b + k;
            ASSERT_EQ(f[k].right, f[k].left);
        }
    }
    EXPECT_TRUE(saturated);
    // The end block set the voice's ENDX bit and the loop jumped back to block 1.
    EXPECT_EQ(r(0x1F801D9Cu) & 1u, 1u);
    SpuEventRecord ev[8];
    const uint32_t n = spu_event_get(ev, 8);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(ev[0].kind, 1u);
    EXPECT_EQ(ev[0].address, start);
    EXPECT_EQ(ev[1].kind, 4u) << "END_LOOP";
    EXPECT_EQ(ev[1].address, start + 16);
    EXPECT_EQ(r(vreg(0, 0xE)), (start + 16) / 8) << "the loop start block set the repeat register";
}

// Envelope timings from the tick rules, worked out by hand:
//  attack r (linear): step 7-(r&3), shifted left by 11-(r>>2) below rate 44; a tick every
//  frame below rate 48, else every 2^((r>>2)-11) frames;
//  exponential attack above 0x6000: rate < 40 step/4; 40..43 step/2 every second frame;
//  from 44 the tick interval times 4.
struct AttackCase {
    uint8_t rate;
    bool exponential;
    int frames; // render frames until the level first reads 0x7FFF
};

TEST(SpuEnvelope, AttackReachesTheTopInTheWorkedOutFrameCounts) {
    const AttackCase cases[] = {
        {0, false, 3},      // 14336 per frame: 14336, 28672, clamp
        {10, false, 13},    // 5 << 9 = 2560 per frame: 13 x 2560 > 32767
        {47, false, 8192},  // 4 per frame
        {52, false, 18724}, // 7 every 4th frame: 4681 x 7 = 32767
        {0, true, 4},       // 14336, 28672, then 3584: 32256, clamp
        {41, true, 4780},   // 12 per frame to 24576 (2048 frames), then 6 every 2nd: 1366 steps
        {48, true, 16382},  // 7 every 2nd to 24577 (3511 steps), then 7 every 8th: 1170 steps
    };
    for (const AttackCase& c : cases) {
        reset_enabled();
        const uint16_t a1 = static_cast<uint16_t>((c.exponential ? 0x8000u : 0u) | (uint32_t{c.rate} << 8) | 0xFFu);
        setup_voice(2, 0x2000, 0x1000, a1, kAdsr2Hold);
        key_on(1u << 2);
        int frames = 0;
        while (r(vreg(2, 0xC)) != 0x7FFF && frames < 40000) {
            render(1);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << "rate " << int(c.rate) << (c.exponential ? " exponential" : " linear");
    }
}

TEST(SpuEnvelope, DecaySustainAndReleaseFollowTheirRates) {
    // Exponential decay at rate 0 halves the level per frame: 32767 -> 16383 -> 8191. Sustain
    // level 7 ends the decay below 0x4000 after one tick, level 3 below 0x2000 after two.
    for (const auto& [sl, frames, level] : {std::tuple{7u, 4, 16383}, std::tuple{3u, 5, 8191}}) {
        reset_enabled();
        setup_voice(0, 0x2000, 0x1000, static_cast<uint16_t>(0x0000u | sl), kAdsr2Hold);
        key_on(1);
        render(frames);
        EXPECT_EQ(r(vreg(0, 0xC)), level) << "sustain level " << sl;
    }
    // Sustain linear decreasing at rate 60: -8 every 16th frame; from 16383, 160 frames take 80.
    reset_enabled();
    setup_voice(0, 0x2000, 0x1000, 0x0007, static_cast<uint16_t>(0x4000u | (60u << 6)));
    key_on(1);
    render(4);
    ASSERT_EQ(r(vreg(0, 0xC)), 16383);
    render(160);
    EXPECT_EQ(r(vreg(0, 0xC)), 16383 - 80);
    // Linear release shift 10 (rate 40): -16 per frame, so 0x7FFF needs 2048 frames; the voice
    // stops in the frame its level reaches 0.
    reset_enabled();
    setup_voice(0, 0x2000, 0x1000, kAdsr1Hold, static_cast<uint16_t>(kAdsr2Hold | 10u));
    key_on(1);
    render(5);
    ASSERT_EQ(r(vreg(0, 0xC)), 0x7FFF);
    key_off(1);
    render(2047);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(r(vreg(0, 0xC)), 15);
    EXPECT_EQ(d.active_voices, 1u);
    render(1);
    spu_debug_info(&d);
    EXPECT_EQ(r(vreg(0, 0xC)), 0);
    EXPECT_EQ(d.active_voices, 0u);
}

TEST(SpuInterpolation, TableTapsSumToUnityAtEveryPhase) {
    const int16_t* g = spu_detail::gauss_table();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g[i], -1);
    EXPECT_EQ(g[248], 4374);
    EXPECT_EQ(g[255], 4807);
    EXPECT_EQ(g[511], 22963);
    for (int i = 0; i < 256; ++i) {
        const int sum = g[0xFF - i] + g[0x1FF - i] + g[0x100 + i] + g[i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
    // A constant sample stream at an odd pitch visits many phases; every captured voice output
    // stays at the constant times the tap sum: 28672 x 32639..32641 >> 15, then x 0x7FFF >> 15.
    reset_enabled();
    for (uint32_t b = 0; b < 64; ++b) put_flat_block(0x3000 + 16 * b, 7, 0, b == 63 ? 3 : (b == 0 ? 4 : 0));
    setup_voice(1, 0x3000, 0x0123, kAdsr1Hold, kAdsr2Hold);
    key_on(1u << 1);
    render(100); // the three zero history samples pass
    for (int k = 0; k < 1500; ++k) {
        const uint32_t pos = spu_detail::s.capture_pos;
        render(1);
        const int16_t c = ram16(0x800 + pos);
        ASSERT_TRUE(c == 28558 || c == 28559) << "frame " << k << " value " << c;
    }
}

TEST(SpuPitch, PlaybackLengthFollowsTheFourteenBitPitch) {
    // Four blocks, the last with end and no repeat: the voice stops at the fetch after the
    // last sample, the first frame whose start has consumed 112 samples.
    const struct { uint16_t pitch; int frames; } cases[] = {
        {0x1000, 113}, // one sample per frame: stop fetch at frame 112
        {0x0800, 225}, // half speed: frame 224
        {0x3FFF, 30},  // 16383 / 4096 per frame: 29 x 16383 >= 112 x 4096 first at frame 29
    };
    for (const auto& c : cases) {
        reset_enabled();
        for (uint32_t b = 0; b < 4; ++b) put_flat_block(0x4000 + 16 * b, 3, 4, b == 3 ? 1 : 0);
        setup_voice(5, 0x4000, c.pitch, kAdsr1Hold, kAdsr2Hold);
        key_on(1u << 5);
        int frames = 0;
        SpuDebugInfo d;
        do {
            render(1);
            ++frames;
            spu_debug_info(&d);
        } while (d.active_voices && frames < 1000);
        EXPECT_EQ(frames, c.frames) << std::hex << c.pitch;
    }
    // Only 14 bits count: 0x4000 does not advance at all.
    reset_enabled();
    for (uint32_t b = 0; b < 4; ++b) put_flat_block(0x4000 + 16 * b, 3, 4, b == 3 ? 1 : 0);
    setup_voice(5, 0x4000, 0x4000, kAdsr1Hold, kAdsr2Hold);
    key_on(1u << 5);
    render(1000);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.active_voices, 1u << 5);
}

class SpuIrq : public ::testing::Test {
protected:
    void SetUp() override {
        reset_enabled();
        i_stat = 0;
    }
    static bool raised() { return (i_stat & kIrqBit) != 0; }
    static void arm(uint32_t byte_address) {
        w(0x1F801DA4u, static_cast<uint16_t>(byte_address / 8));
        w(kSpuCnt, kEnable | 0x40);
    }
    static uint32_t irq_events() {
        SpuEventRecord ev[64];
        const uint32_t n = spu_event_get(ev, 64);
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i) k += ev[i].kind == 5 && ev[i].voice == 0xFF;
        return k;
    }
};

TEST_F(SpuIrq, VoiceFetchRaisesAtTheBlock) {
    for (uint32_t b = 0; b < 4; ++b) put_flat_block(0x5000 + 16 * b, 1, 4, 0);
    arm(0x5028); // inside the third block
    setup_voice(4, 0x5000, 0x1000, kAdsr1Hold, kAdsr2Hold);
    key_on(1u << 4);
    render(56);
    EXPECT_FALSE(raised()) << "blocks 0 and 1 only";
    render(1);
    EXPECT_TRUE(raised());
    EXPECT_EQ(r(kSpuStat) & 0x40u, 0x40u);
    EXPECT_EQ(irq_events(), 1u);
    // Acknowledge at the interrupt controller only: the SPU flag stays, a later hit raises nothing.
    i_stat = 0;
    spu_write(0x1F801DA4u, 0x5000 / 8);
    render(200);
    EXPECT_FALSE(raised());
    // SPUCNT bit 6 clear acknowledges; set again, the next hit raises.
    w(kSpuCnt, kEnable);
    EXPECT_EQ(r(kSpuStat) & 0x40u, 0u);
    w(0x1F801DA4u, static_cast<uint16_t>((0x5000 + 16 * 10) / 8)); // fetched at frame 280
    w(kSpuCnt, kEnable | 0x40);
    render(22);
    EXPECT_FALSE(raised());
    render(2);
    EXPECT_TRUE(raised());
    EXPECT_EQ(irq_events(), 2u);
}

TEST_F(SpuIrq, CaptureWriteRaisesOnce) {
    arm(0x800 + 0x40); // voice 1's capture buffer, position 0x40: the 33rd frame
    render(32);
    EXPECT_FALSE(raised());
    render(1);
    EXPECT_TRUE(raised());
    i_stat = 0;
    render(1024);
    EXPECT_FALSE(raised()) << "waits for the guest to clear SPUCNT bit 6";
    EXPECT_EQ(irq_events(), 1u);
    EXPECT_EQ(r(kSpuStat) & 0x800u, 0x800u * ((spu_detail::s.capture_pos >> 9) & 1u));
}

TEST_F(SpuIrq, TransfersRaiseAtTheWatchedUnit) {
    arm(0x6010);
    w(0x1F801DA6u, 0x6000 / 8);
    for (int k = 0; k < 8; ++k) w(0x1F801DA8u, 0x1111);
    EXPECT_FALSE(raised());
    w(0x1F801DA8u, 0x2222);
    EXPECT_TRUE(raised()) << "the FIFO write at 0x6010";
    EXPECT_EQ(ram16(0x6010), 0x2222);

    w(kSpuCnt, kEnable);
    i_stat = 0;
    arm(0x7008);
    w(0x1F801DA6u, 0x7000 / 8);
    spu_dma_write(1);
    spu_dma_write(2);
    EXPECT_FALSE(raised());
    spu_dma_write(3);
    EXPECT_TRUE(raised()) << "the DMA word at 0x7008";

    // Setting the transfer address to the watched unit raises by itself.
    w(kSpuCnt, kEnable);
    i_stat = 0;
    arm(0x7800);
    w(0x1F801DA6u, 0x7800 / 8);
    EXPECT_TRUE(raised());
}

TEST(SpuRegisters, VolumesDmaWrapAndKeyRules) {
    reset_enabled();
    w(vreg(3, 0), 0x1234);
    EXPECT_EQ(r(vreg(3, 0)), 0x1234) << "fixed mode reads the register";
    EXPECT_EQ(r(0x1F801E00u + 4 * 3), 0x2468) << "current volume is twice it";
    w(0x1F801D80u, 0x2000);
    EXPECT_EQ(r(0x1F801DB8u), 0x4000);
    // A DMA word at 0x7FFFE would pass the end: not stored, the address wraps to 2.
    w(0x1F801DA6u, 0x7FFF8 / 8);
    for (int k = 0; k < 3; ++k) w(0x1F801DA8u, 0x1111);
    spu_dma_write(0xAAAAAAAAu);
    spu_dma_write(0xBBBBBBBBu);
    EXPECT_EQ(ram16(0x7FFFE), 0);
    EXPECT_EQ(ram16(0x0), 0);
    EXPECT_EQ(ram16(0x2), static_cast<int16_t>(0xBBBB)) << "the address wrapped to 2";
    // Key-off of a voice that does not play records nothing.
    const uint64_t before = spu_event_total();
    key_off(1u << 7);
    EXPECT_EQ(spu_event_total(), before);
    // Key-on clears the ENDX bit and fetches the start block on the next frame.
    put_flat_block(0x100, 1, 4, 1);
    setup_voice(7, 0x100, 0x1000, kAdsr1Hold, kAdsr2Hold);
    key_on(1u << 7);
    render(1);
    EXPECT_EQ(r(0x1F801D9Cu) & 0x80u, 0x80u) << "the start block carries the end flag";
    key_on(1u << 7);
    EXPECT_EQ(r(0x1F801D9Cu) & 0x80u, 0u);
    // With the SPU disabled the output is silent and the CD ring is not drained.
    w(kSpuCnt, 0);
    const uint32_t cd[4] = {0x10001000u, 0x10001000u, 0x10001000u, 0x10001000u};
    spu_cd_audio_push(cd, 4);
    for (const SpuFrame& f : render(16)) EXPECT_EQ(f.left | f.right, 0);
    SpuCdAudioStats st;
    spu_cd_audio_stats(&st);
    EXPECT_EQ(st.held, 4u);
}

// Volume sweeps: linear increase at rate 0x13 is (7-3) << (11-4) = 512 per frame; the negative
// phase stores the level negated; voice sweeps step only while some voice plays, the main
// volume's always.
TEST(SpuRegisters, VolumeSweepsStepPerFrame) {
    reset_enabled();
    w(vreg(2, 0), 0x8000 | 0x13);
    w(vreg(2, 2), 0x8000 | 0x1000 | 0x13);
    w(0x1F801D80u, 0x0000);
    w(0x1F801D80u, 0x8000 | 0x13);
    render(10);
    EXPECT_EQ(r(vreg(2, 0)), 0) << "no voice plays: the voice sweeps wait";
    EXPECT_EQ(r(0x1F801D80u), 5120);
    put_flat_block(0x100, 1, 4, 0);
    setup_voice(5, 0x100, 0x1000, kAdsr1Hold, kAdsr2Hold);
    key_on(1u << 5);
    render(10);
    EXPECT_EQ(r(vreg(2, 0)), 5120);
    EXPECT_EQ(r(vreg(2, 2)), static_cast<uint16_t>(-5120));
    EXPECT_EQ(r(0x1F801E00u + 4 * 2), 5120) << "the current volume is the sweep level";
    render(60);
    EXPECT_EQ(r(vreg(2, 0)), 0x7FFF) << "held at the top";
    EXPECT_EQ(r(0x1F801DB8u), 0x7FFF);
}

// The output tap dumped as a WAV file reads back with Python's wave module: the frame count,
// the format and the first frames as rendered.
TEST(SpuOutput, OutputTapDumpsAsAWavFile) {
    const auto dir = core_bus_test::make_temp_dir("spu_wav");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    audio_trace_init();
    reset_enabled();
    for (uint32_t b = 0; b < 4; ++b) put_flat_block(0x100 + 16 * b, static_cast<int8_t>(b + 1), 4, b == 3 ? 3 : (b == 0 ? 4 : 0));
    setup_voice(0, 0x100, 0x0C00, kAdsr1Hold, kAdsr2Hold);
    key_on(1);
    const auto f = render(1234);
    EXPECT_EQ(audio_trace_dump_wav(0, "spu_out.wav", -1, 0), 1234);
    const std::string out = run_command(
        "python3 -c 'import wave,struct; w=wave.open(\"spu_out.wav\"); n=w.getnframes(); "
        "print(\"N\", n, w.getframerate(), w.getnchannels(), w.getsampwidth()); "
        "print(\"S\", *struct.unpack(\"<16h\", w.readframes(8)))'");
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(tagged_numbers(out, "N"), (std::vector<int32_t>{1234, 44100, 2, 2})) << out;
    const auto s = tagged_numbers(out, "S");
    ASSERT_EQ(s.size(), 16u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(s[2 * k], f[k].left);
        EXPECT_EQ(s[2 * k + 1], f[k].right);
    }
    EXPECT_NE(f[7].left, 0);
}

} // namespace
