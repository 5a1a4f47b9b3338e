// The adaptive-rate resampler: configuration checks, the table and ring it builds, the drift
// controller's bounds, and a chirp through priming, overflow, steady play, underrun and
// recovery compared with an independent Python model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/frontend/audio/resampler.h"
#include "support/spu_machine.h"
#include "support/test_files.h"

namespace {

RabConfig system_config()
{
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate = 44100.0;
    c.output_rate = 48000.0;
    return c;
}

struct Rab {
    RabState s{};
    ~Rab() { rab_free(&s); }
};

TEST(Resampler, RefusesBadConfigurationsInOrderAndLeavesTheStateAlone)
{
    struct Case {
        int channels, taps, phases;
        double in, out;
        int code;
    } cases[] = {
        {3, 32, 512, 44100, 48000, 2}, {0, 32, 512, 44100, 48000, 2}, {2, 33, 512, 44100, 48000, 3},
        {2, 2, 512, 44100, 48000, 3},  {2, 32, 8, 44100, 48000, 4},   {2, 32, 512, 44100, 0, 5},
        {2, 32, 512, -1, 48000, 5},    {2, 32, 512, NAN, 48000, 5},   {3, 33, 8, 0, 0, 2},
        {1, 4, 16, 8000, 8000, 0},
    };
    for (const Case& k : cases) {
        RabConfig c = system_config();
        c.channels = k.channels;
        c.taps = k.taps;
        c.phases = k.phases;
        c.input_rate = k.in;
        c.output_rate = k.out;
        Rab r;
        std::memset(static_cast<void*>(&r.s), 0, sizeof r.s);
        r.s.write_pos = 77;
        EXPECT_EQ(rab_init(&r.s, &c), k.code) << k.channels << " " << k.taps << " " << k.phases;
        if (k.code) {
            EXPECT_EQ(r.s.write_pos, 77u) << "a refused configuration leaves the state untouched";
        }
    }
    RabConfig c = system_config();
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    RabState s{};
    EXPECT_EQ(rab_init(&s, nullptr), 1);
    rab_free(nullptr);
}

TEST(Resampler, BuildsNormalisedTableAndSizesTheRing)
{
    Rab r;
    RabConfig c = system_config();
    ASSERT_EQ(rab_init(&r.s, &c), 0);
    // The ring holds the larger of target + 40 ms (220) and the maximum latency (280 ms) at the
    // input rate, plus the filter's 32 taps and 2 frames of margin: 12348 + 34.
    EXPECT_EQ(r.s.capacity, 280 * 44100 / 1000 + 32 + 2);
    EXPECT_EQ(r.s.read_pos, 15.0);
    EXPECT_DOUBLE_EQ(r.s.step, 44100.0 / 48000.0);
    EXPECT_EQ(r.s.gain, 0.0);
    EXPECT_EQ(r.s.primed, 0);
    for (int p = 0; p < 512; ++p) {
        double sum = 0;
        for (int k = 0; k < 32; ++k) sum += r.s.table[p * 32 + k];
        ASSERT_NEAR(sum, 1.0, 2e-6) << "phase " << p;
    }
    // The centre tap of phase 0 is the largest; the window ends at the table's edges.
    for (int k = 0; k < 32; ++k)
        if (k != 15) {
            EXPECT_LT(r.s.table[k], r.s.table[15]);
        }
    EXPECT_EQ(r.s.table[31], 0.0f) << "x = 16 lies on the window's edge";
}

TEST(Resampler, EqualRatesAtTargetStepOneAndPhaseZeroPassesTheInputThrough)
{
    Rab r;
    RabConfig c = system_config();
    c.output_rate = 44100.0;
    ASSERT_EQ(rab_init(&r.s, &c), 0);
    // 180 ms of a constant: the pull primes exactly at the target, error 0, step 1.
    std::vector<int16_t> in(2 * 7938, 0);
    for (size_t k = 0; k < in.size(); k += 2) {
        in[k] = 12000;
        in[k + 1] = -7000;
    }
    rab_push(&r.s, in.data(), 7938 - 15);
    std::vector<int16_t> out(2 * 441);
    // Fill = 7938 - 15 - 15 frames is below target: silence, no underrun counted.
    rab_pull(&r.s, out.data(), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(r.s.primed, 0);
    rab_push(&r.s, in.data(), 30);
    rab_pull(&r.s, out.data(), 441);
    EXPECT_EQ(r.s.primed, 1);
    EXPECT_EQ(r.s.step, 1.0);
    EXPECT_EQ(r.s.read_pos - std::floor(r.s.read_pos), 0.0);
    // The first output fades in over 3 ms (132.3 frames), then passes the constant through.
    EXPECT_LT(std::abs(out[0]), 120);
    EXPECT_NEAR(out[2 * 66], 6077, 2);  // gain 67 / 132.3
    EXPECT_EQ(out[2 * 200], 12000);
    EXPECT_EQ(out[2 * 200 + 1], -7000);
    EXPECT_EQ(r.s.stats.underruns, 0u);
}

TEST(Resampler, CorrectionStaysBoundedAndSlewLimitedWithADeadBandAroundTheTarget)
{
    Rab r;
    RabConfig c = system_config();
    ASSERT_EQ(rab_init(&r.s, &c), 0);
    std::vector<int16_t> block(2 * 4096, 100), out(2 * 480);
    // Keep the ring near 270 ms: the controller reads faster, at most 0.0075 per second.
    rab_push(&r.s, block.data(), 4096);
    rab_push(&r.s, block.data(), 4096);
    rab_push(&r.s, block.data(), 3700);
    double prev = 0;
    for (int n = 0; n < 400; ++n) {
        rab_pull(&r.s, out.data(), 480);  // 10 ms
        const double corr = r.s.stats.correction;
        EXPECT_LE(std::fabs(corr - prev), 0.0075 * 0.010 + 1e-12);
        EXPECT_LE(corr, 0.005);
        EXPECT_GE(corr, 0.0);
        prev = corr;
        rab_push(&r.s, block.data(), static_cast<int>(441 + (r.s.stats.fill_ms < 270 ? 5 : 0)));
    }
    EXPECT_NEAR(prev, 0.005, 1e-12) << "a lasting surplus drives the correction to its limit";

    // Inside the dead band the error is zero: a settled controller stays put.
    Rab d;
    ASSERT_EQ(rab_init(&d.s, &c), 0);
    rab_push(&d.s, block.data(), 4096);
    rab_push(&d.s, block.data(), 3871 + 15);  // 7967 frames of fill = 180.66 ms
    ASSERT_GT(rab_fill_ms(&d.s), 179.0);
    ASSERT_LT(rab_fill_ms(&d.s), 181.0);
    rab_pull(&d.s, out.data(), 1);
    EXPECT_EQ(d.s.filtered_error, 0.0);
    EXPECT_EQ(d.s.stats.correction, 0.0);
    // Just outside it the error counts.
    rab_push(&d.s, block.data(), 60);
    rab_pull(&d.s, out.data(), 1);
    EXPECT_GT(d.s.filtered_error, 0.0);
}

TEST(Resampler, ChirpAgreesWithTheReferenceThroughOverflowUnderrunAndRecovery)
{
    Rab r;
    RabConfig c = system_config();
    ASSERT_EQ(rab_init(&r.s, &c), 0);

    // 100 Hz to 18 kHz over the input, left sine and right cosine at half scale.
    const int total = 735 * 44;
    std::vector<int16_t> in(2 * static_cast<size_t>(total));
    double phase = 0;
    for (int n = 0; n < total; ++n) {
        const double f = 100.0 + (18000.0 - 100.0) * n / total;
        phase += 2 * M_PI * f / 44100.0;
        in[2 * n] = static_cast<int16_t>(std::lrint(16000 * std::sin(phase)));
        in[2 * n + 1] = static_cast<int16_t>(std::lrint(16000 * std::cos(phase)));
    }
    std::vector<std::pair<bool, int>> ops;
    auto push = [&](int blocks) { for (int k = 0; k < blocks; ++k) ops.push_back({true, 735}); };
    auto pull = [&](int n) { ops.push_back({false, n}); };
    pull(512);           // nothing yet: silence
    push(6);
    pull(800);           // below the target: silence, no underrun
    push(12);            // 18 blocks without a pull overflow the ring
    for (int k = 0; k < 12; ++k) {  // steady play
        pull(800);
        push(1);
    }
    for (int k = 0; k < 5; ++k) pull(4096);  // outrun the input: hold and fade, underruns
    push(14);            // back in
    for (int k = 0; k < 6; ++k) pull(1000);

    std::vector<int16_t> out;
    size_t in_pos = 0;
    for (const auto& [is_push, n] : ops) {
        if (is_push) {
            EXPECT_EQ(rab_push(&r.s, in.data() + 2 * in_pos, n), n);
            in_pos += static_cast<size_t>(n);
        } else {
            std::vector<int16_t> o(2 * static_cast<size_t>(n));
            EXPECT_EQ(rab_pull(&r.s, o.data(), n), n);
            out.insert(out.end(), o.begin(), o.end());
        }
    }
    ASSERT_EQ(in_pos, static_cast<size_t>(total));
    EXPECT_GT(r.s.stats.overruns, 0u);
    EXPECT_GT(r.s.stats.underruns, 0u);
    for (int k = 0; k < 2 * (512 + 800); ++k) ASSERT_EQ(out[k], 0) << "silence before priming, at " << k;

    const std::filesystem::path folder = test_files::fresh_temp_dir("psx_resampler_", "reference");
    struct Remove {
        std::filesystem::path p;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    } remove_folder{folder};
    const std::string dir = folder.string() + "/";
    const std::string ops_path = dir + "rab_ops.txt", in_path = dir + "rab_in.raw", ref_path = dir + "rab_ref.raw";
    {
        std::ofstream f(ops_path);
        for (const auto& [is_push, n] : ops) f << (is_push ? "push " : "pull ") << n << "\n";
        std::ofstream i(in_path, std::ios::binary);
        i.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 2));
    }
    const std::string res = spu_test::run_command(std::string("python3 \"") + PSX_SOURCE_DIR +
                                                  "/tests/host/frontend/audio/frontend_resampler_ref.py\" " + ops_path + " " +
                                                  in_path + " " + ref_path + " 44100 48000");
    const auto stats = spu_test::tagged_numbers(res, "S");
    ASSERT_EQ(stats.size(), 4u) << res;
    EXPECT_EQ(stats[0], static_cast<int32_t>(r.s.stats.frames_pushed));
    EXPECT_EQ(stats[1], static_cast<int32_t>(r.s.stats.frames_pulled));
    EXPECT_EQ(stats[2], static_cast<int32_t>(r.s.stats.underruns));
    EXPECT_EQ(stats[3], static_cast<int32_t>(r.s.stats.overruns));
    const auto corr = spu_test::tagged_numbers(res, "C");
    ASSERT_EQ(corr.size(), 1u);
    EXPECT_NEAR(corr[0], r.s.stats.correction * 1e9, 1.0);

    std::ifstream f(ref_path, std::ios::binary);
    std::vector<int16_t> ref(out.size());
    f.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * 2));
    ASSERT_EQ(f.gcount(), static_cast<std::streamsize>(ref.size() * 2));
    int worst = 0;
    size_t at = 0, loud = 0, differ = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        const int d = std::abs(out[k] - ref[k]);
        differ += d != 0;
        if (d > worst) {
            worst = d;
            at = k;
        }
        loud += std::abs(out[k]) > 4000;
    }
    EXPECT_LE(worst, 1) << "sample " << at << ": " << out[at] << " vs " << ref[at];
    // Single-precision taps against the reference's doubles move a sample that lies close to a
    // rounding edge by one; any other rounding rule (truncation, say) moves about half of them.
    EXPECT_LT(differ, out.size() / 100) << differ << " of " << out.size() << " samples differ";
    EXPECT_GT(loud, out.size() / 4) << "the comparison covers sound, not silence";
}

}  // namespace
