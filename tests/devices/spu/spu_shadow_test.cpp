// Shadow mixer: engages on voices-only music once its verifier agrees, stays off on silence,
// and hands back to the canonical mix with its message when CD audio dominates the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/spu_machine.h"
#include "devices/spu/spu_diag.h"

using namespace spu_test;

namespace {

class SpuShadow : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(1);
        reset_enabled();
        // A looping tone: 8 blocks of a sine of period 56 samples, filter 0, shift 4.
        for (uint32_t b = 0; b < 8; ++b) {
            int8_t nib[28];
            for (int k = 0; k < 28; ++k)
                nib[k] = static_cast<int8_t>(std::lround(7.0 * std::sin(2 * M_PI * (28 * b + k) / 56.0)));
            put_block(0x1000 + 16 * b, 0, 4, b == 0 ? 4 : (b == 7 ? 3 : 0), nib);
        }
        setup_voice(0, 0x1000, 0x0800, 0x0F0F, 0x1FC5, 0x1800);
        setup_voice(1, 0x1000, 0x1400, 0x0F0F, 0x1FC5, 0x1800);
    }
    void TearDown() override {
        spu_shadow_set_enabled(0);
        spu_init();
    }
    // Music: notes keyed on and off so the level moves; count frames in 1024-frame calls.
    static void play(int frames, int& clock) {
        for (int done = 0; done < frames; done += 1024) {
            const int beat = clock / 6000;
            if (clock % 6000 < 1024) key_on(beat % 3 == 2 ? 3u : 1u + (beat & 1));
            if (clock % 6000 >= 3000 && clock % 6000 < 4024) key_off(3u);
            render(1024);
            clock += 1024;
        }
    }
    static SpuShadowInfo info() {
        SpuShadowInfo i;
        spu_shadow_get_info(&i);
        return i;
    }
};

TEST_F(SpuShadow, EngagesOnVoicesAndDisengagesWhenCdAudioDominates) {
    // Silence decides nothing.
    render(70000);
    EXPECT_EQ(info().engaged, 0u);
    EXPECT_EQ(info().degrade_count, 0u);

    int clock = 0;
    play(3 * 65536, clock);
    SpuShadowInfo i = info();
    ASSERT_EQ(i.engaged, 1u) << "correlation " << i.last_correlation << " ratio " << i.last_level_ratio;
    EXPECT_EQ(i.processed, 1u);
    EXPECT_GT(i.last_correlation, 0.9f);
    EXPECT_NEAR(i.last_level_ratio, 1.0f, 0.1f);

    // Loud CD audio, its level pulsing against the music's: the canonical mix follows it, the
    // shadow mix (voices only) does not.
    std::vector<uint32_t> cd(5 * 65536);
    for (size_t k = 0; k < cd.size(); ++k) {
        const double amp = 12000 + 10000 * std::sin(2 * M_PI * k / 9000.0);
        const int16_t v = static_cast<int16_t>(amp * std::sin(2 * M_PI * k / 90.0));
        cd[k] = static_cast<uint16_t>(v) | (uint32_t{static_cast<uint16_t>(v)} << 16);
    }
    spu_cd_audio_push(cd.data(), static_cast<int>(cd.size()));
    w(0x1F801DB0u, 0x7FFF);
    w(0x1F801DB2u, 0x7FFF);
    w(kSpuCnt, kEnable | 0x01);
    testing::internal::CaptureStderr();
    play(5 * 65536, clock);
    const std::string err = testing::internal::GetCapturedStderr();
    i = info();
    EXPECT_EQ(i.engaged, 0u);
    EXPECT_EQ(i.degrade_count, 1u);
    EXPECT_EQ(err.rfind("[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation ", 0), 0u) << err;
    EXPECT_NE(err.find("(driver variant or unsupported feature)\n"), std::string::npos) << err;
    EXPECT_EQ(std::string(i.last_message), err.substr(err.find("shadow/canon"), err.size() - err.find("shadow/canon") - 1));
}

TEST_F(SpuShadow, EngagedOutputIsTheShadowMix) {
    int clock = 0;
    play(3 * 65536, clock);
    ASSERT_EQ(info().engaged, 1u);
    // Both mixes of the same tones agree closely but not bit for bit.
    key_on(3u);
    render(100);
    spu_shadow_set_enabled(0);
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    spu_snapshot_write(snap.data());
    const auto canon = render(2048);
    ASSERT_EQ(spu_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    spu_shadow_set_enabled(1);
    const auto shadow = render(2048);
    int differ = 0, far = 0;
    for (int k = 0; k < 2048; ++k) {
        differ += canon[k].left != shadow[k].left;
        far += std::abs(canon[k].left - shadow[k].left) > 2000;
    }
    EXPECT_GT(differ, 100);
    EXPECT_LT(far, 50);
}

TEST(SpuShadowSwitch, EnvironmentDecidesOverTheSetting) {
    for (const auto& [value, on] : {std::pair{"no", 0}, {"0", 0}, {"yes", 1}, {"On", 1}, {"1", 1}, {"", 0}}) {
        setenv("PSX_AUDIO_SHADOW", value, 1);
        spu_shadow_set_enabled(on ? 0 : 1);
        EXPECT_EQ(spu_shadow_enabled(), on) << '"' << value << '"';
    }
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(1);
    EXPECT_EQ(spu_shadow_enabled(), 1);
    spu_shadow_set_enabled(0);
    EXPECT_EQ(spu_shadow_enabled(), 0);
}

} // namespace
