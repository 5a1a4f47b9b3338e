// XA-ADPCM checked against an independent decoder: ffmpeg's CD-XA decoder reads the same raw
// sectors, and the controller's 44.1 kHz output must equal ffmpeg's samples resampled the way the
// drive resamples. Skipped where ffmpeg is not installed, unless PSX_REQUIRE_TOOLS=1 (as the test
// script sets): then that fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "cdrom/cdrom.h"
#include "support/cdrom_port_harness.h"
#include "support/cdrom_test_disc.h"
#include "support/disc_builder.h"

using cdrom_test::PortHarness;
using Bytes = std::vector<uint8_t>;

namespace {

// Encodes sine tones as XA-ADPCM sectors and sends the same raw bytes down two paths: to ffmpeg as
// a stream file and to the emulated drive as part of a disc image. The PCM from ffmpeg is split
// into left and right, resampled to 44.1 kHz sector by sector and packed with left in the low 16
// bits and right in the high 16. That sequence must equal the harness's recorded audio sample for
// sample.
uint32_t pack(int32_t l, int32_t r) { return static_cast<uint16_t>(l) | static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16; }

std::vector<uint32_t> resample(const std::vector<int16_t>& l, const std::vector<int16_t>& r, size_t from, size_t n,
                               uint32_t rate)
{
    // Interpolates linearly at position p + o / 44100. At 18,900 Hz o runs 0, 18,900, 37,800; the
    // next step, 56,700, moves p on by one and leaves 12,600. In this way 2016 samples become
    // 4704.
    std::vector<uint32_t> out;
    size_t p = 0;
    uint32_t o = 0;
    while (p < n) {
        // The last sample of a sector has no successor within it, so it is held rather than
        // blended with the next sector.
        const size_t p2 = p + 1 < n ? p + 1 : p;
        // A difference can reach 65,535, and multiplied by an o of up to 44,099 it overflows 32
        // bits.
        const int64_t a = l[from + p] + (static_cast<int64_t>(l[from + p2] - l[from + p]) * o) / 44100;
        const int64_t b = r[from + p] + (static_cast<int64_t>(r[from + p2] - r[from + p]) * o) / 44100;
        out.push_back(pack(static_cast<int32_t>(a), static_cast<int32_t>(b)));
        o += rate;
        while (o >= 44100) {
            ++p;
            o -= 44100;
        }
    }
    return out;
}

TEST(CdromXaFfmpeg, ControllerOutputMatchesAnIndependentDecoder)
{
    if (!disc_test::have_program("ffmpeg")) {
        // The test script asks for every tool the set-up script installs: a missing one is a
        // failure there, not a silent skip.
        const char* required = std::getenv("PSX_REQUIRE_TOOLS");
        if (required && std::string(required) == "1") FAIL() << "ffmpeg is not installed (PSX_REQUIRE_TOOLS=1)";
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Coding bit 0 means stereo and bit 2 selects 18,900 Hz.
    struct Case {
        uint8_t coding;
        uint32_t rate;
    } cases[] = {{0x01, 37800}, {0x00, 37800}, {0x05, 18900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.coding));
        const bool stereo = c.coding & 1;
        disc_test::TempDir dir;
        constexpr int kSectors = 4, kLead = 4;
        cdrom_test::Track t = cdrom_test::data_track(kLead);
        std::vector<uint8_t> str;
        // ADPCM predicts from earlier samples, so the encoder's history carries over between
        // sectors and starts at zero for each case.
        int32_t hist[4] = {0, 0, 0, 0};
        for (int k = 0; k < kSectors; ++k) {
            // A sector takes 4032 samples: one mono channel, or 2016 interleaved pairs. Odd
            // samples use twice the frequency, so swapped stereo channels would show.
            std::vector<int16_t> in(4032);
            for (int i = 0; i < 4032; ++i)
                in[static_cast<size_t>(i)] = static_cast<int16_t>(
                    12000 * std::sin((i + k * 4032) * 0.031 * (1 + (i & 1))) + 3000 * std::sin((i + k * 4032) * 0.0021));
            const auto body = cdrom_test::xa_encode_sector(in.data(), stereo, hist, nullptr);
            // File 1 and channel 0 match the filter set below, and submode 0x64 marks a real-time
            // Form 2 audio sector.
            const auto raw = cdrom_test::mode2_sector(kLead + k, body.data(), body.size(), 1, 0, 0x64, c.coding);
            t.raw.insert(t.raw.end(), raw.begin(), raw.end());
            str.insert(str.end(), raw.begin(), raw.end());
        }
        const auto str_path = dir / "xa.str";
        const auto pcm_path = dir / "xa.raw";
        ASSERT_TRUE(disc_test::write_bytes(str_path, str));
        ASSERT_TRUE(disc_test::run_command("ffmpeg -nostdin -v error -y -f psxstr -i " +
                                           disc_test::shell_quote(str_path.string()) + " -f s16le -acodec pcm_s16le " +
                                           disc_test::shell_quote(pcm_path.string())));
        const auto pcm = disc_test::read_bytes(pcm_path);
        const size_t channels = stereo ? 2 : 1;
        const size_t per_sector = stereo ? 2016 : 4032;
        ASSERT_EQ(pcm.size(), kSectors * per_sector * channels * 2);
        std::vector<int16_t> l, r;
        for (size_t i = 0; i + 2 * channels <= pcm.size(); i += 2 * channels) {
            const int16_t a = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
            l.push_back(a);
            r.push_back(stereo ? static_cast<int16_t>(pcm[i + 2] | pcm[i + 3] << 8) : a);
        }
        std::vector<uint32_t> want;
        for (int k = 0; k < kSectors; ++k) {
            const auto f = resample(l, r, static_cast<size_t>(k) * per_sector, per_sector, c.rate);
            want.insert(want.end(), f.begin(), f.end());
        }

        const auto cue = cdrom_test::write_cue_disc(dir.path(), "xa", {t});
        PortHarness h(cue.string().c_str());
        auto cmd = [&](uint8_t code, Bytes p = {}) {
            h.command(code, p);
            h.run(6000);
            h.response();
            h.ack();
        };
        cmd(0x0D, {0x01, 0x00});
        // 0xC8 combines double speed, XA playback and the filter. The Setloc that follows,
        // 00:02:04, is LBA 4, the first sector after the data lead.
        cmd(0x0E, {0xC8});
        cmd(0x02, {0x00, 0x02, 0x04});
        cmd(0x06);
        h.run(451584 + (kSectors - 1) * 225792 + 1000);
        ASSERT_EQ(PortHarness::audio().size(), want.size());
        EXPECT_TRUE(PortHarness::audio() == want);
    }
}

} // namespace
