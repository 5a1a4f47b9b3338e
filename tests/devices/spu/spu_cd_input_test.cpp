// The SPU's CD-audio ring: 352,800 frames that drop the oldest when full, counted.
#include <gtest/gtest.h>

#include <vector>

#include "devices/spu/audio_trace.h"
#include "support/spu_machine.h"
#include "devices/spu/spu_diag.h"

using namespace spu_test;

namespace {

// Frames numbered from first: left = n & 0x7FFF, right = n >> 15.
std::vector<uint32_t> numbered(uint32_t first, uint32_t count) {
    std::vector<uint32_t> f(count);
    for (uint32_t i = 0; i < count; ++i) f[i] = ((first + i) & 0x7FFFu) | (((first + i) >> 15) << 16);
    return f;
}

TEST(SpuCdInput, OverflowDropsTheOldestAndKeepsTheNewest) {
    reset_enabled();
    audio_trace_init();
    const auto big = numbered(0, PSX_SPU_CD_RING_FRAMES + 1);
    spu_cd_audio_push(big.data(), static_cast<int>(big.size()));
    SpuCdAudioStats st;
    spu_cd_audio_stats(&st);
    EXPECT_EQ(st.held, PSX_SPU_CD_RING_FRAMES);
    EXPECT_EQ(st.overflow, 1u);
    EXPECT_EQ(st.pushed, uint64_t{PSX_SPU_CD_RING_FRAMES});

    // Into the full ring: exactly as many of the oldest go as are pushed.
    const auto more = numbered(PSX_SPU_CD_RING_FRAMES + 1, 1000);
    spu_cd_audio_push(more.data(), 1000);
    spu_cd_audio_stats(&st);
    EXPECT_EQ(st.held, PSX_SPU_CD_RING_FRAMES);
    EXPECT_EQ(st.overflow, 1001u);

    // The mix takes them oldest first: frame 1001 leads (0 was cut, 1..1000 dropped). The
    // capture buffers hold the raw CD frames: left at 0x000 + pos, right at 0x400 + pos.
    w(0x1F801DAAu, kEnable | 0x01);
    render(4);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t n = static_cast<uint16_t>(ram16(2 * k)) | (static_cast<uint32_t>(static_cast<uint16_t>(ram16(0x400 + 2 * k))) << 15);
        EXPECT_EQ(n, 1001u + k);
    }
    // The newest frames survive at the end.
    std::vector<SpuFrame> rest(PSX_SPU_CD_RING_FRAMES - 4);
    spu_render(rest.data(), static_cast<int>(rest.size()));
    spu_cd_audio_stats(&st);
    EXPECT_EQ(st.held, 0u);
    const uint32_t pos = (2 * (PSX_SPU_CD_RING_FRAMES - 1)) & 0x3FFu;
    const uint32_t last = static_cast<uint16_t>(ram16(pos)) | (static_cast<uint32_t>(static_cast<uint16_t>(ram16(0x400 + pos))) << 15);
    EXPECT_EQ(last, PSX_SPU_CD_RING_FRAMES + 1000u);
    // Pushes went to audio-trace tap 1 with a CD_PUSH event each.
    EXPECT_EQ(audio_trace_tap_total(1), uint64_t{PSX_SPU_CD_RING_FRAMES} + 1000u);
    AudioTraceEvent e[4];
    const uint32_t n = audio_trace_events_get(e, 4);
    int pushes = 0;
    for (uint32_t i = 0; i < n; ++i) pushes += e[i].kind == 7;
    EXPECT_GE(pushes, 2);

    spu_cd_audio_reset();
    spu_cd_audio_stats(&st);
    EXPECT_EQ(st.held + st.pushed + st.overflow + st.underflow, 0u);
}

} // namespace
